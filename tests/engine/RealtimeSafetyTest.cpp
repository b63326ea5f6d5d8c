#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include "engine/support/HeadlessEngine.h"
#include "support/AllocationCounter.h"

namespace zarpo::engine::testing
{
// The strongest test of the engine: a busy edit rebuilt under a running audio thread, with MIDI
// and meter readers on their own threads. The audio thread must neither allocate nor free, nothing
// may be destroyed off the message thread, and every block must still play a plan.
TEST (EditPlaybackContext, AudioThreadNeverAllocatesWhileThePlanIsRebuiltUnderIt)
{
    constexpr int numTracks = 16, numBlocks = 2000, blocksPerRebuild = 4, blockSize = 64;
    HeadlessEngine h (48000.0, blockSize);
    TestSource::destroyedOffMessageThread = 0;
    const int destroyedBefore = TestSource::destroyedTotal.load();

    std::vector<AudioTrack*> tracks;
    for (int i = 0; i < numTracks; ++i)
    {
        auto& t = h.track ({ TestMidi::xmlTypeName, TestSource::xmlTypeName, AuxSendPlugin::xmlTypeName }, "T" + juce::String (i));
        h.first<TestSource> (t)->setValues (i == 0 ? 0.25f : 0.01f, i == 0 ? 0.25f : 0.01f);
        auto* send = h.first<AuxSendPlugin> (t);
        send->setBusNumber (i % 2);
        send->setGainDb (-12.0f);
        tracks.push_back (&t);
    }
    for (int bus = 0; bus < 2; ++bus)
        h.first<TestSource> (*tracks[(size_t) (numTracks - 2 + bus)])->getOwnerTrack()->pluginList.insertPlugin (h.make (AuxReturnPlugin::xmlTypeName), 0);
    for (int i = 1; i + 1 < numTracks - 2; i += 3)
        h.route (*tracks[(size_t) i], *tracks[(size_t) (i + 1)]);

    std::vector<std::unique_ptr<LevelMeasurer::Client>> clients;
    for (auto* t : tracks)
    {
        clients.push_back (std::make_unique<LevelMeasurer::Client>());
        t->getLevelMeterPlugin()->measurer.addClient (*clients.back());
    }

    h.run (8);   // warm up: the first plan is compiled and swapped in
    const int firstPlan = h.edit->getTransport().getCurrentPlaybackContext()->getPlanVersion();

    std::atomic<int> blocksDone { 0 }, rebuildsDone { 0 };
    std::atomic<bool> audioFinished { false };
    std::vector<float> blockMinimum ((size_t) numBlocks, 0.0f);
    zarpo::testing::AllocationCounts audioCounts;

    std::thread audio ([&]
    {
        juce::AudioBuffer<float> block (2, blockSize);
        juce::MidiBuffer midi;
        midi.ensureSize (256);
        zarpo::testing::ScopedAllocationCount count;
        for (int b = 0; b < numBlocks; ++b)
        {
            // Keep pace with the message thread: one rebuild every few blocks of audio time.
            while (rebuildsDone.load() < b / blocksPerRebuild - 1)
                std::this_thread::yield();
            block.clear();
            h.host().processBlock (block, midi);
            float minimum = 1.0e9f;
            for (int i = 0; i < blockSize; ++i)
                minimum = std::min (minimum, block.getSample (0, i));
            blockMinimum[(size_t) b] = minimum;
            blocksDone.store (b + 1);
        }
        audioCounts = count.get();
        audioFinished = true;
    });

    std::vector<std::thread> midiThreads;
    for (int m = 0; m < 2; ++m)
        midiThreads.emplace_back ([&, m]
        {
            // A few messages per block, as a busy clock thread sends them.
            for (int i = 0, lastBlock = -1; ! audioFinished.load();)
            {
                const int block = blocksDone.load();
                if (block == lastBlock)
                {
                    std::this_thread::yield();
                    continue;
                }
                lastBlock = block;
                for (int k = 0; k < 8; ++k, ++i)
                {
                    auto* t = tracks[(size_t) ((i + m * 7) % numTracks)];
                    t->injectLiveMidiMessage (i % 2 == 0 ? juce::MidiMessage::noteOn (m + 1, 60 + i % 12, (juce::uint8) 90)
                                                         : juce::MidiMessage::noteOff (m + 1, 60 + (i - 1) % 12));
                }
            }
        });
    std::thread meterReader ([&]
    {
        while (! audioFinished.load())
        {
            for (auto& c : clients)
                c->getAndClearAudioLevel (0);
            std::this_thread::yield();
        }
    });

    // The message thread: insert and remove a plug-in and move one between tracks, as a MIDI-effect
    // move does, then recompile.
    Plugin::Ptr inserted;
    int rebuilds = 0;
    for (int lastRebuildAt = 0; ! audioFinished.load();)
    {
        if (blocksDone.load() < lastRebuildAt + blocksPerRebuild)
        {
            std::this_thread::yield();
            continue;
        }
        lastRebuildAt = blocksDone.load();
        auto* target = tracks[(size_t) (rebuilds % numTracks)];
        switch (rebuilds % 3)
        {
            case 0:
                inserted = h.make (TestSource::xmlTypeName);
                target->pluginList.insertPlugin (inserted, 1);
                break;
            case 1:
                if (inserted != nullptr)
                    inserted->removeFromParent();
                inserted = nullptr;
                break;
            default:
            {
                auto midiEffect = target->pluginList.findFirstOfType<TestMidi>();
                if (midiEffect != nullptr)
                    tracks[(size_t) ((rebuilds + 1) % numTracks)]->pluginList.insertPlugin (midiEffect, 0);
                break;
            }
        }
        h.edit->dispatchPendingUpdates();
        rebuildsDone.store (++rebuilds);
    }

    audio.join();
    for (auto& t : midiThreads)
        t.join();
    meterReader.join();

    EXPECT_EQ (audioCounts.allocations, 0);
    EXPECT_EQ (audioCounts.frees, 0);
    EXPECT_GT (rebuilds, 100);
    EXPECT_GT (h.edit->getTransport().getCurrentPlaybackContext()->getPlanVersion() - firstPlan, rebuilds / 2);

    int silentBlocks = 0;
    for (auto minimum : blockMinimum)
        silentBlocks += minimum < 0.2f ? 1 : 0;
    EXPECT_EQ (silentBlocks, 0);

    for (size_t i = 0; i < tracks.size(); ++i)
        tracks[i]->getLevelMeterPlugin()->measurer.removeClient (*clients[i]);
    inserted = nullptr;
    h.edit->getTransport().freePlaybackContext();
    h.edit->purgeGraveyard (true);
    h.edit->getPluginCache().purgeUnused (true);
    EXPECT_GT (TestSource::destroyedTotal.load() - destroyedBefore, 0);
    EXPECT_EQ (TestSource::destroyedOffMessageThread.load(), 0);
}
} // namespace zarpo::engine::testing
