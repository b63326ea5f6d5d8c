#pragma once

#include <juce_events/juce_events.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

namespace zarpo
{
/** Hands a later launch's command line to the program that already runs, over a local socket
    only this user can reach. [msg; the listening thread posts to msg] */
class InstanceChannel : private juce::Thread
{
public:
    /** Listens beside the settings; received command lines reach onCommandLine on the
        message thread. Listens on nothing when the folder or socket cannot be made. */
    explicit InstanceChannel (std::function<void (const juce::String&)> onCommandLine);
    ~InstanceChannel() override;

    /** What a launch does first, before the framework starts: hands its command line to the
        running program (answer: no channel, the launch should end), or else starts listening at
        once, so that a launch a moment later already finds this one. The two steps are taken
        under a lock, so two launches at the same moment never both listen. The lines received
        wait until setHandler gives them a place to go. [any thread before the framework starts] */
    static std::unique_ptr<InstanceChannel> handOverOrListen (const juce::String& commandLine);

    /** Received command lines reach the handler on the message thread; the lines that arrived
        before it was set follow at once. Null drops later lines. [msg] */
    void setHandler (std::function<void (const juce::String&)> handler);

    bool isListening() const noexcept { return listenSocket >= 0; }

    /** Sends the command line to the running program; false when none answers. */
    static bool sendToRunningInstance (const juce::String& commandLine);

    /** Where the running program listens. */
    static juce::File socketFile();

private:
    InstanceChannel();
    void listen();
    void run() override;
    void deliver (const juce::String& commandLine);

    std::mutex handlerLock;
    std::function<void (const juce::String&)> onCommandLine;
    bool handlerSet = false;
    juce::StringArray waiting;
    std::shared_ptr<bool> alive = std::make_shared<bool> (true);
    int listenSocket = -1;
    int wakePipe[2] = { -1, -1 };
};
} // namespace zarpo
