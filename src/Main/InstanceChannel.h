#pragma once

#include <juce_events/juce_events.h>

#include <atomic>
#include <functional>
#include <memory>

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

    bool isListening() const noexcept { return listenSocket >= 0; }

    /** Sends the command line to the running program; false when none answers. */
    static bool sendToRunningInstance (const juce::String& commandLine);

    /** Where the running program listens. */
    static juce::File socketFile();

private:
    void run() override;

    std::function<void (const juce::String&)> onCommandLine;
    std::shared_ptr<bool> alive = std::make_shared<bool> (true);
    int listenSocket = -1;
    int wakePipe[2] = { -1, -1 };
};
} // namespace zarpo
