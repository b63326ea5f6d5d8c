// One message block from the scan channel, read as the coordinator reads a worker's reply and as
// the worker reads a request.
#include "FuzzInput.h"

#include "core/scan/ScanCoordinator.h"
#include "core/scan/ScanMessages.h"

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, size_t size)
{
    zarpo::fuzz::initialiseOnce();
    const juce::MemoryBlock block (data, size);

    if (auto element = zarpo::scan::readMessage (block))
    {
        const auto id = zarpo::scan::messageId (*element);
        (void) element->getStringAttribute ("type");
        (void) element->getStringAttribute ("file");

        zarpo::ScanCoordinator coordinator;
        coordinator.workerLaunched = true;
        coordinator.handleMessageFromWorker (block);

        // A set cancel flag makes the wait look through the replies once and return.
        const std::atomic<bool> cancel { true };
        juce::OwnedArray<juce::PluginDescription> results;
        coordinator.waitForReply (id, results, cancel, 1);
        for (auto* description : results)
            (void) description->createIdentifierString();
    }
    return 0;
}
