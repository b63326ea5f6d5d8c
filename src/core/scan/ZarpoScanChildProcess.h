#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>
#include <optional>

namespace zarpo
{
/** The scan worker: a second run of the program that examines the files its coordinator sends,
    one at a time, and quits when the coordinator goes away. [msg; channel callbacks on the channel's thread] */
class ZarpoScanChildProcess : public juce::ChildProcessWorker,
                              private juce::AsyncUpdater
{
public:
    ZarpoScanChildProcess();
    ~ZarpoScanChildProcess() override;

    /** When the command line asks for a worker, creates one that joins its coordinator. The worker
        then lives until the process ends; returns false (and creates nothing) otherwise. */
    static bool startIfRequested (const juce::String& commandLine);

    /** For a program whose first argument is the worker's ("--PluginScan:..."): runs the worker
        until its coordinator goes away and ends the process. Returns 1 when joining failed, and
        nothing (doing nothing) for any other command line. */
    static std::optional<int> runIfWorkerCommandLine (int argc, char** argv);

    void handleMessageFromCoordinator (const juce::MemoryBlock& message) override;
    void handleConnectionLost() override;

    /** Examines one "SCAN" request and sends its "FOUND" reply. */
    void handleScanMessage (const juce::XmlElement& request);

    /** The "FOUND" reply to a request, examined with the given formats; null for anything that
        is not a "SCAN". */
    static std::unique_ptr<juce::XmlElement> examine (juce::AudioPluginFormatManager& formats, const juce::XmlElement& request);

    /** The format named by type, ignoring letter case; null when none is. */
    static juce::AudioPluginFormat* findFormat (juce::AudioPluginFormatManager& formats, const juce::String& type);

    /** Marks an LV2 description as an instrument when its category or its channels say so. */
    static void correctLv2Instrument (juce::PluginDescription& description);

    /** The formats a worker examines with, in the main process's order. */
    static void addScanFormats (juce::AudioPluginFormatManager& formats);

private:
    class BackgroundScanner;

    void handleAsyncUpdate() override;

    juce::AudioPluginFormatManager formatManager;
    juce::CriticalSection requestLock;
    juce::OwnedArray<juce::XmlElement> pendingRequests;
    std::atomic<bool> connectionLost { false };
    std::unique_ptr<BackgroundScanner> backgroundScanner;

    JUCE_DECLARE_NON_COPYABLE (ZarpoScanChildProcess)
};
} // namespace zarpo
