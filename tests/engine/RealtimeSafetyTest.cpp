/*
 * Renders 2000 blocks on an audio thread while the message thread edits the plug-in lists and
 * recompiles the plan, three threads inject MIDI and one reads meters. Three atomics tie them
 * together: blocksDone and rebuildsDone hold audio and rebuilds in step, and audioFinished ends
 * the other loops. The audio thread leaves its findings in storage made beforehand, and they are
 * read only after the threads are joined. The edit is filled before the threads start, and taken
 * down on the message thread after they end.
 */
#include <atomic>
#include <cmath>
#include <thread>

#include <gtest/gtest.h>

#include "engine/plugins/BuiltInPluginTypes.h"
#include "engine/plugins/FourOscPlugin.h"
#include "engine/plugins/SamplerPlugin.h"
#include "engine/support/ClipTestSupport.h"
#include "engine/support/HeadlessEngine.h"
#include "support/AllocationCounter.h"

namespace zarpo::engine::testing
{
namespace
{
/** A short decaying tone, for the sampler's sounds and the wave clips. */
std::vector<float> toneSamples (double hz, double seconds)
{
    // Samples at 48 kHz: 2.0 seconds give 96000 of them.
    std::vector<float> samples ((size_t) (seconds * 48000.0));
    // The decay follows the position within the tone, not the time, so a tone of any length ends
    // at exp(-3), about 5 % of its starting level.
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = (float) (0.3 * std::sin (juce::MathConstants<double>::twoPi * hz * (double) i / 48000.0)
                              * std::exp (-3.0 * (double) i / (double) samples.size()));
    return samples;
}
} // namespace

// The strongest test of the engine: a busy edit with every built-in type, aux buses, wave clips in
// each mode and a MIDI clip, rebuilt under a running audio thread, with MIDI and meter readers on
// their own threads. The audio thread must neither allocate nor free, nothing may be destroyed off
// the message thread, and every block must still play a plan.
TEST (EditPlaybackContext, AudioThreadNeverAllocatesWhileThePlanIsRebuiltUnderIt)
{
    // At 48 kHz, 2000 blocks of 64 samples are 128000 samples, about 2.7 seconds of audio, with
    // room for about 500 rebuilds.
    constexpr int numTracks = 16, numBlocks = 2000, blocksPerRebuild = 4, blockSize = 64, numMidiThreads = 3;
    HeadlessEngine h (48000.0, blockSize);
    registerBuiltInInstrumentsAndEffects (h.engine->getPluginManager());
    TestSource::destroyedOffMessageThread = 0;
    // The totals are static and may already hold counts from other tests, so this one is compared
    // by difference, while the off-thread count is set to zero above.
    const int destroyedBefore = TestSource::destroyedTotal.load();
    const auto tone = writeWav (h, "tone.wav", toneSamples (440.0, 2.0));
    const auto low = writeWav (h, "low.wav", toneSamples (110.0, 1.0));

    // Track 0 is the witness: a steady 0.25 on the right channel, where every other track is
    // panned away, so a block that lost its plan shows as a dip.
    const std::vector<std::vector<juce::String>> chains = {
        { "test_midi", "test_source", "auxsend" },
        { "test_midi", "4osc", "reverb" },
        { "test_midi", "sampler", "delay", "auxsend" },
        { "test_midi", "4osc", "4bandEq", "compressor" },
        { "test_midi", "test_source", "chorus", "phaser" },
        { "test_midi", "test_source", "lowpass", "auxsend" },
        { "test_midi" },                                   // wave clip, mode 0
        { "test_midi" },                                   // wave clip, mode 4
        { "test_midi", "4osc" },                           // MIDI clip
        { "test_midi", "test_source", "auxsend" },
        { "test_midi", "test_source", "auxsend" },
        { "test_midi", "test_source", "auxsend" },
        { "test_midi", "test_source", "auxsend" },
        { "test_midi", "test_source", "auxsend" },
        { "test_midi", "auxreturn", "reverb" },
        { "test_midi", "auxreturn" },
    };
    std::vector<AudioTrack*> tracks;
    for (int i = 0; i < numTracks; ++i)
    {
        auto& t = h.track ({}, "T" + juce::String (i));
        int index = 0;
        // The rising index keeps the chain in the order written and puts it ahead of whatever the
        // track already holds.
        for (auto& type : chains[(size_t) i])
            t.pluginList.insertPlugin (h.make (type), index++);
        if (auto* source = h.first<TestSource> (t))
            source->setValues (i == 0 ? 0.25f : 0.01f, i == 0 ? 0.25f : 0.01f);
        if (auto* send = h.first<AuxSendPlugin> (t))
        {
            // Even tracks send to bus 0 and odd ones to bus 1. The returns follow the same rule,
            // so track 14 sums the sends of tracks 0, 2, 10 and 12, and track 15 those of 5, 9, 11
            // and 13.
            send->setBusNumber (i % 2);
            send->setGainDb (-12.0f);
        }
        if (auto* ret = h.first<AuxReturnPlugin> (t))
            ret->setBusNumber (i % 2);
        if (auto* synth = h.first<FourOscPlugin> (t))
            synth->filterType.setValue (1);
        if (auto* sampler = h.first<SamplerPlugin> (t))
        {
            // The two ranges, 0 to 71 and 72 to 127, meet without a gap or an overlap.
            sampler->setSoundParams (sampler->addSound (tone.getFullPathName(), "Tone", 0.0, 2.0, 0.0f), 60, 0, 71);
            sampler->setSoundParams (sampler->addSound (low.getFullPathName(), "Low", 0.0, 1.0, -6.0f), 84, 72, 127);
        }
        t.getVolumePlugin()->setPan (i == 0 ? 1.0f : -1.0f);
        tracks.push_back (&t);
    }
    for (int mode = 0; mode < 2; ++mode)
    {
        // Tracks 6 and 7 have no instrument in their chains; these clips give them their sound.
        // The first plays with time-stretching disabled, the second through a stretcher.
        auto* clip = tracks[(size_t) (6 + mode)]->insertWaveClip ("Loop", tone, { { 0.0, 4.0 }, 0.0 }, false);
        clip->setSpeedRatio (0.75);
        clip->setTimeStretchMode (mode == 0 ? TimeStretcher::disabled
                                            : TimeStretcher::checkModeIsAvailable (TimeStretcher::soundtouchBetter));
        clip->setNumberOfLoops (1000);
    }
    juce::MidiMessageSequence notes;
    for (int i = 0; i < 24; ++i)
    {
        // Notes start 0.1 s apart and last 0.08 s, so each ends before the next begins. The last
        // one ends at 2.38 s, inside the 2.5 s clip.
        notes.addEvent (juce::MidiMessage::noteOn (1, 48 + i % 12, (juce::uint8) 100), i * 0.1);
        notes.addEvent (juce::MidiMessage::noteOff (1, 48 + i % 12), i * 0.1 + 0.08);
    }
    tracks[8]->insertMIDIClip ("Notes", { 0.0, 2.5 })->mergeInMidiSequence (notes);
    // Routes track 9 into 10 and 11 into 12. Track 13 is left alone, because its neighbour 14 is
    // an aux return.
    for (int i = 9; i + 1 < 14; i += 2)
        h.route (*tracks[(size_t) i], *tracks[(size_t) (i + 1)]);
    h.edit->getTransport().play (false);

    std::vector<std::unique_ptr<LevelMeasurer::Client>> clients;
    for (auto* t : tracks)
    {
        // Clients are stored in track order; the removal at the end pairs them by index.
        clients.push_back (std::make_unique<LevelMeasurer::Client>());
        t->getLevelMeterPlugin()->measurer.addClient (*clients.back());
    }

    h.run (8);   // warm up: the first plan is compiled and swapped in
    // The baseline for the version check at the end, taken after the warm-up so that the first
    // plan does not count as a rebuild.
    const int firstPlan = h.edit->getTransport().getCurrentPlaybackContext()->getPlanVersion();

    std::atomic<int> blocksDone { 0 }, rebuildsDone { 0 };
    std::atomic<bool> audioFinished { false };
    // Sized in full here, so the audio thread only writes into existing elements and does not
    // allocate for its own bookkeeping.
    std::vector<float> blockMinimum ((size_t) numBlocks, 0.0f), blockLeftPeak ((size_t) numBlocks, 0.0f);
    zarpo::testing::AllocationCounts audioCounts;

    std::thread audio ([&]
    {
        juce::AudioBuffer<float> block (2, blockSize);
        juce::MidiBuffer midi;
        midi.ensureSize (256);
        // Counting starts after the block and the MIDI buffer have their memory, so their set-up
        // is not charged to the engine.
        zarpo::testing::ScopedAllocationCount count;
        // Audio may run a little ahead of the rebuilds but not away from them. Blocks 0 to 7 wait
        // for nothing, block 8 waits for 8 / 4 - 1 = 1 rebuild, and block 12 for 2. The message
        // thread needs only four finished blocks since its last rebuild, so the two waits cannot
        // block each other.
        for (int b = 0; b < numBlocks; ++b)
        {
            // Keep pace with the message thread: one rebuild every few blocks of audio time.
            while (rebuildsDone.load() < b / blocksPerRebuild - 1)
                std::this_thread::yield();
            block.clear();
            h.host().processBlock (block, midi);
            float minimum = 1.0e9f;
            // Takes the lowest sample of the right channel, not its peak, so a gap of a single
            // sample within the block still shows.
            for (int i = 0; i < blockSize; ++i)
                minimum = std::min (minimum, block.getSample (1, i));
            blockMinimum[(size_t) b] = minimum;
            blockLeftPeak[(size_t) b] = block.getMagnitude (0, 0, blockSize);
            // Stored after the block's results, as the count that the MIDI and message threads
            // pace themselves by.
            blocksDone.store (b + 1);
        }
        // A snapshot taken before the buffers above are released, so freeing them is not counted.
        audioCounts = count.get();
        audioFinished = true;
    });

    std::vector<std::thread> midiThreads;
    // The thread number is captured by value; the loop changes m while the threads already run.
    for (int m = 0; m < numMidiThreads; ++m)
        midiThreads.emplace_back ([&, m]
        {
            // A few messages per block, as a busy clock thread sends them.
            for (int i = 0, lastBlock = -1; ! audioFinished.load();)
            {
                // Sends one burst of eight messages for each new block count it sees. Blocks that
                // pass unseen are not made up for.
                const int block = blocksDone.load();
                if (block == lastBlock)
                {
                    std::this_thread::yield();
                    continue;
                }
                lastBlock = block;
                for (int k = 0; k < 8; ++k, ++i)
                {
                    // The threads start at tracks 0, 7 and 14 and step through all sixteen, so
                    // they mostly reach different tracks at one time.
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
        // Counted from the block reached now, not from the one that was due, so a slow rebuild is
        // not followed by a burst of catching up.
        lastRebuildAt = blocksDone.load();
        auto* target = tracks[(size_t) (rebuilds % numTracks)];
        // Three rebuilds make a round: insert a source, take that source out, move a MIDI plug-in
        // to the next track. Since 3 and 16 share no factor, each of the three edits is aimed at
        // each track once in 48 rebuilds.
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
                // A track may already have lost its MIDI plug-in to an earlier move, hence the
                // null check; the plan is rebuilt either way.
                if (midiEffect != nullptr)
                    tracks[(size_t) ((rebuilds + 1) % numTracks)]->pluginList.insertPlugin (midiEffect, 0);
                break;
            }
        }
        h.edit->dispatchPendingUpdates();
        // Raised only after the pending updates were dispatched, so a waiting audio thread goes on
        // once this edit has been handled.
        rebuildsDone.store (++rebuilds);
    }

    // After the joins, the plain vectors and the counts written by the audio thread can be read
    // without locks.
    audio.join();
    for (auto& t : midiThreads)
        t.join();
    meterReader.join();

    EXPECT_EQ (audioCounts.allocations, 0);
    EXPECT_EQ (audioCounts.frees, 0);
    // The audio loop's wait demands 1999 / 4 - 1 = 498 rebuilds before its last block, well above
    // this floor.
    EXPECT_GT (rebuilds, 100);
    // Half leaves slack for rebuilds that bring no new version: 500 rebuilds need more than 250
    // versions.
    EXPECT_GT (h.edit->getTransport().getCurrentPlaybackContext()->getPlanVersion() - firstPlan, rebuilds / 2);

    int silentBlocks = 0;
    // The witness holds 0.25, so a limit of 0.2 leaves room for small deviations, while a block
    // without a plan would read 0.
    for (auto minimum : blockMinimum)
        silentBlocks += minimum < 0.2f ? 1 : 0;
    EXPECT_EQ (silentBlocks, 0);
    EXPECT_GT (*std::max_element (blockLeftPeak.begin(), blockLeftPeak.end()), 0.05f) << "the instruments and clips sound";

    // Each client leaves its measurer before the vector that owns it is destroyed.
    for (size_t i = 0; i < tracks.size(); ++i)
        tracks[i]->getLevelMeterPlugin()->measurer.removeClient (*clients[i]);
    // Lets go of the last reference, then the playback context, then the graveyard and the unused
    // cache entries, so that plug-ins are destroyed here on the message thread, before the two
    // counters are checked.
    inserted = nullptr;
    h.edit->getTransport().freePlaybackContext();
    h.edit->purgeGraveyard (true);
    h.edit->getPluginCache().purgeUnused (true);
    EXPECT_GT (TestSource::destroyedTotal.load() - destroyedBefore, 0);
    EXPECT_EQ (TestSource::destroyedOffMessageThread.load(), 0);
}
} // namespace zarpo::engine::testing
