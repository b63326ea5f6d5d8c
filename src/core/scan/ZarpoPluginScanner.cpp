#include "core/scan/ZarpoPluginScanner.h"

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
        if (! workerAvailable || ! coordinator->launchWorker())
        {
            resetCoordinator();
            return true;
        }
    }

    const int requestId = juce::Random().nextInt();

    const auto stopping = [this] { return cancelRequested.load() || shouldExit(); };

    if (! stopping() && coordinator->sendScanRequest (format, fileOrIdentifier, requestId) && ! stopping())
        if (coordinator->waitForReply (requestId, result, cancelRequested, replyTimeoutMs.load()))
            return true;

    const bool lost = coordinator->connectionLost;
    resetCoordinator();
    return ! lost;
}

void ZarpoPluginScanner::scanFinished()
{
    cancelRequested = false;
    resetCoordinator();
}

int ZarpoPluginScanner::getWorkerProcessId() const
{
    const juce::ScopedLock sl (coordinatorLock);
    return coordinator != nullptr ? coordinator->getWorkerProcessId() : 0;
}

void ZarpoPluginScanner::resetCoordinator()
{
    std::unique_ptr<ScanCoordinator> old;
    {
        const juce::ScopedLock sl (coordinatorLock);
        old = std::move (coordinator);
    }
    old.reset(); // ends the worker outside the lock
}
} // namespace zarpo
