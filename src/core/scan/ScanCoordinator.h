#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <functional>

namespace zarpo
{
/** The main process's end of the scan channel: starts the worker, sends requests and collects
    the worker's replies. Destroying it ends the worker process, killing and reaping it when it
    has not quit once the channel is closed, and at once when it is still examining a file. [msg or the scan job's thread; replies on the channel's] */
class ScanCoordinator : public juce::ChildProcessCoordinator
{
public:
    ScanCoordinator();
    ~ScanCoordinator() override;

    /** Starts the program's own executable as the worker; stores and returns the result. */
    bool launchWorker();

    /** Asks the worker to examine one file. searchPath names the folders the user scans for the
        format, so the worker also knows plug-ins there that are not files (LV2 URIs). */
    bool sendScanRequest (const juce::AudioPluginFormat& format, const juce::String& fileOrIdentifier, int requestId,
                          const juce::FileSearchPath& searchPath = {});

    /** Waits for the reply to requestId (50 ms waits; timeoutMs 0 or below waits for ever). False on
        a lost worker, a cancel (the flag, or shouldStop when given), a worker that was never
        launched, or a time-out (then timedOut, when given, is set). shouldStop is asked on the
        waiting thread. */
    bool waitForReply (int requestId, juce::OwnedArray<juce::PluginDescription>& results,
                       const std::atomic<bool>& cancel, int timeoutMs,
                       const std::function<bool()>& shouldStop = {}, bool* timedOut = nullptr);

    void handleMessageFromWorker (const juce::MemoryBlock& message) override;
    void handleConnectionLost() override;

    /** The worker's process id once it has introduced itself, else 0. */
    int getWorkerProcessId() const noexcept { return workerProcessId.load(); }

    std::atomic<bool> workerLaunched { false };
    std::atomic<bool> connectionLost { false };

private:
    void endWorkerProcess();
    bool workerHasEnded();

    juce::OwnedArray<juce::XmlElement> replies;
    juce::CriticalSection replyLock;
    juce::WaitableEvent replyEvent;
    std::atomic<int> workerProcessId { 0 };
    std::atomic<bool> examining { false };   // a request was sent and its reply not yet taken
    bool processStarted = false;
    juce::WaitableEvent introduced { true };

    JUCE_DECLARE_NON_COPYABLE (ScanCoordinator)
};
} // namespace zarpo
