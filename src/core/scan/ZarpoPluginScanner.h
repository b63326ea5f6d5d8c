#pragma once

#include "core/scan/ScanCoordinator.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <memory>

namespace zarpo
{
/** The known-plug-in list's scanner: every file is examined in a worker process, so a plug-in
    that crashes is blacklisted and one that hangs is skipped, and neither takes the program
    down. [the scan job's thread; requestCancel from any] */
class ZarpoPluginScanner : public juce::KnownPluginList::CustomScanner
{
public:
    /** workerAvailable is false in the plug-in builds: no process is started there, and every
        file is handled with nothing found. */
    explicit ZarpoPluginScanner (bool workerAvailable = true);
    ~ZarpoPluginScanner() override;

    bool findPluginTypesFor (juce::AudioPluginFormat& format, juce::OwnedArray<juce::PluginDescription>& result,
                             const juce::String& fileOrIdentifier) override;
    void scanFinished() override;

    /** The audio engine's abort-scan callback: the running wait ends at once. [any] */
    void requestCancel() noexcept { cancelRequested = true; }

    /** How long one file may take in the worker before it is skipped (30000 ms by default). */
    void setReplyTimeoutMs (int milliseconds) noexcept { replyTimeoutMs = milliseconds; }
    int getReplyTimeoutMs() const noexcept { return replyTimeoutMs; }

    /** The running worker's process id, or 0 when there is none (or it has not introduced itself). */
    int getWorkerProcessId() const;

    /** Where the folders the user scans for each format are kept (the plug-in list's settings);
        each request carries its format's folders, so the worker knows plug-ins that live there
        under an identifier rather than a file. Without it, the format's default folders. [msg,
        before a scan; the settings file must outlive the scanner] */
    void setSearchPathSettings (juce::PropertiesFile* settings) noexcept { searchPathSettings = settings; }

    /** A file passed over without a result: the scan was cancelled, or the worker gave no answer
        in time (neither blacklists it). */
    struct Skip
    {
        enum class Reason { Cancelled, TimedOut };

        int serial = 0;   // 0: nothing skipped yet; grows by one with every skip
        juce::String formatName, fileOrIdentifier;
        Reason reason = Reason::Cancelled;
    };

    /** The latest skip. [any] */
    Skip getLastSkip() const;

    std::atomic<bool> cancelRequested { false };

private:
    const bool workerAvailable;
    std::atomic<int> replyTimeoutMs { 30000 };
    std::atomic<juce::PropertiesFile*> searchPathSettings { nullptr };
    Skip lastSkip;
    mutable juce::CriticalSection skipLock;
    std::unique_ptr<ScanCoordinator> coordinator;
    mutable juce::CriticalSection coordinatorLock; // guards the pointer for getWorkerProcessId

    void resetCoordinator();
    juce::FileSearchPath searchPathFor (juce::AudioPluginFormat& format) const;
    void noteSkip (const juce::AudioPluginFormat& format, const juce::String& fileOrIdentifier, Skip::Reason reason);

    JUCE_DECLARE_NON_COPYABLE (ZarpoPluginScanner)
};
} // namespace zarpo
