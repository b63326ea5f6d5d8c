/*
 * Examines the files of a plug-in scan in a worker process that is kept from one file to the next
 * and replaced after a failure. findPluginTypesFor readies a coordinator, sends one request and
 * blocks until a reply, a cancel, a time-out or the loss of the worker. The coordinator pointer
 * changes only under coordinatorLock, because getWorkerProcessId reads it under that lock.
 */
#include "core/scan/ZarpoPluginScanner.h"

#include "core/Logger.h"

namespace zarpo
{
ZarpoPluginScanner::ZarpoPluginScanner (bool workerAvailableToUse)
    : workerAvailable (workerAvailableToUse)
{
}

ZarpoPluginScanner::~ZarpoPluginScanner()
{
    resetCoordinator();
}

bool ZarpoPluginScanner::findPluginTypesFor (juce::AudioPluginFormat& format,
                                             juce::OwnedArray<juce::PluginDescription>& result,
                                             const juce::String& fileOrIdentifier)
{
    // A worker can also die between two files. Dropping its coordinator first keeps that loss from
    // being counted against the next file.
    if (coordinator != nullptr && coordinator->connectionLost)
        resetCoordinator();

    if (coordinator == nullptr)
    {
        auto created = std::make_unique<ScanCoordinator>();
        const juce::ScopedLock sl (coordinatorLock);
        coordinator = std::move (created);
    }

    if (! coordinator->workerLaunched)
    {
        coordinator->connectionLost = false;
        // Without a worker the file counts as handled with nothing found: returning false would
        // blacklist a file that was never examined.
        if (! workerAvailable || ! coordinator->launchWorker())
        {
            resetCoordinator();
            return true;
        }
    }

    const int requestId = juce::Random().nextInt();

    // The dialog's Cancel asks the scan job to exit, the engine's abort sets the flag: either
    // ends the wait within one poll.
    const auto stopping = [this] { return cancelRequested.load() || shouldExit(); };

    // The order of the tests matters: a cancel before sending leaves sent false, so no skip is
    // noted, while one just after sending falls through and is noted as Cancelled.
    bool sent = false, timedOut = false;
    if (! stopping() && (sent = coordinator->sendScanRequest (format, fileOrIdentifier, requestId, searchPathFor (format))) && ! stopping())
        if (coordinator->waitForReply (requestId, result, cancelRequested, replyTimeoutMs.load(), stopping, &timedOut))
            return true;

    // Read before the reset, which destroys the coordinator and its flag.
    const bool lost = coordinator->connectionLost;
    resetCoordinator();   // ends a worker that is still examining the file at once
    if (sent && ! lost)
        noteSkip (format, fileOrIdentifier, timedOut ? Skip::Reason::TimedOut : Skip::Reason::Cancelled);
    return ! lost;
}

void ZarpoPluginScanner::scanFinished()
{
    // Cleared so that an earlier cancel does not stop the next scan at its first file.
    cancelRequested = false;
    resetCoordinator();
}

int ZarpoPluginScanner::getWorkerProcessId() const
{
    const juce::ScopedLock sl (coordinatorLock);
    return coordinator != nullptr ? coordinator->getWorkerProcessId() : 0;
}

ZarpoPluginScanner::Skip ZarpoPluginScanner::getLastSkip() const
{
    const juce::ScopedLock sl (skipLock);
    return lastSkip;
}

void ZarpoPluginScanner::noteSkip (const juce::AudioPluginFormat& format, const juce::String& fileOrIdentifier, Skip::Reason reason)
{
    ZARPO_LOG (LogLevel::Warn, "Plugin scan skipped %s (%s): %s", fileOrIdentifier.toRawUTF8(), format.getName().toRawUTF8(),
               reason == Skip::Reason::Cancelled ? "cancelled while it was examined" : "no answer in time");
    const juce::ScopedLock sl (skipLock);
    // The serial tells apart two skips of the same file: the first makes it 1, the second 2,
    // though the other fields may be equal.
    lastSkip = { lastSkip.serial + 1, format.getName(), fileOrIdentifier, reason };
}

juce::FileSearchPath ZarpoPluginScanner::searchPathFor (juce::AudioPluginFormat& format) const
{
    if (auto* settings = searchPathSettings.load())
        return juce::PluginListComponent::getLastSearchPath (*settings, format);
    return format.getDefaultLocationsToSearch();
}

void ZarpoPluginScanner::resetCoordinator()
{
    // Ending a worker can take seconds, and getWorkerProcessId must not wait that long for the
    // lock, so only the move happens inside it.
    std::unique_ptr<ScanCoordinator> old;
    {
        const juce::ScopedLock sl (coordinatorLock);
        old = std::move (coordinator);
    }
    old.reset(); // ends the worker outside the lock
}
} // namespace zarpo
