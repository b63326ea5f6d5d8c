/*
 * Plays MIDI through the Zelzel and Melisk plugins and checks what rendering may do: take no lock,
 * leave the heap alone and stand resets from another thread. A table pairs a factory with an
 * accessor for each synth, so both tests loop over the same rows. Each test initialises a plugin
 * in a fresh edit, feeds MIDI blocks through renderBlock and reads the voices with activeVoices.
 * In the reset test two threads share the plugin, and the main thread renders it itself after the
 * audio thread has been joined.
 */
#include "AudioPluginTestEdit.h"
#include "audio/MeliskPlugin.h"
#include "audio/ZelzelPlugin.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>

namespace zarpo
{
namespace
{
constexpr int blockSize = 256;

/** Zelzel or Melisk, made and prepared in a fresh edit. */
struct VoiceSynth
{
    const char* name;
    std::function<engine::Plugin::Ptr (testing::AudioPluginTestEdit&)> make;
    // Casts down to the concrete plugin without a check, so it may be given a plugin from the same
    // row's make and no other.
    std::function<RealtimeMPESynthesiser& (engine::Plugin&)> synthesiser;
};

const VoiceSynth voiceSynths[] = {
    { "Zelzel", [] (testing::AudioPluginTestEdit& e) -> engine::Plugin::Ptr { return e.make<ZelzelPlugin>().get(); },
      [] (engine::Plugin& p) -> RealtimeMPESynthesiser& { return static_cast<ZelzelPlugin&> (p).getSynthesiser(); } },
    { "Melisk", [] (testing::AudioPluginTestEdit& e) -> engine::Plugin::Ptr { return e.make<MeliskPlugin>().get(); },
      [] (engine::Plugin& p) -> RealtimeMPESynthesiser& { return static_cast<MeliskPlugin&> (p).getSynthesiser(); } },
};

void renderBlock (engine::Plugin& plugin, juce::AudioBuffer<float>& out, const juce::MidiBuffer& midi)
{
    engine::PluginRenderContext rc;
    rc.destBuffer = &out;
    rc.bufferStartSample = 0;
    rc.bufferNumSamples = out.getNumSamples();
    // The context takes a non-const pointer. The plugin must not write through it: the reset test
    // passes a buffer that is itself const, and changing that is undefined behaviour.
    rc.bufferForMidiMessages = const_cast<juce::MidiBuffer*> (&midi);
    plugin.applyToBuffer (rc);
}

int activeVoices (const RealtimeMPESynthesiser& synth)
{
    int n = 0;
    for (int v = 0; v < synth.getNumVoices(); ++v)
        n += synth.voiceAt (v)->isActive() ? 1 : 0;
    return n;
}

/** What each block of the played phrase carries: chords on two channels, more keys than voices,
    bends, the pedal, releases, and all-notes-off on both channels at the end. */
juce::MidiBuffer phraseBlock (int block)
{
    juce::MidiBuffer m;
    switch (block)
    {
        case 0:
            for (int k = 0; k < 6; ++k)
                m.addEvent (juce::MidiMessage::noteOn (1 + k % 2, 48 + 3 * k, (juce::uint8) 100), 7 * k);
            break;
        case 2:
            m.addEvent (juce::MidiMessage::pitchWheel (1, 12000), 10);
            m.addEvent (juce::MidiMessage::pitchWheel (2, 3000), 90);
            break;
        case 3:
            m.addEvent (juce::MidiMessage::controllerEvent (1, 64, 127), 0);
            // Notes 60 to 75 at samples 5 to 140, on top of six held keys: 22 strikes for 16
            // voices. Notes 60 and 63 fall on the channels where block 0 already holds them, so a
            // repeated key is covered too.
            for (int k = 0; k < 16; ++k)
                m.addEvent (juce::MidiMessage::noteOn (1 + k % 2, 60 + k, (juce::uint8) 80), 5 + 9 * k);
            break;
        case 5:
            // The pedal is down on channel 1 but not on channel 2, so these releases cover both
            // cases.
            for (int k = 0; k < 6; ++k)
                m.addEvent (juce::MidiMessage::noteOff (1 + k % 2, 48 + 3 * k), 11 * k);
            m.addEvent (juce::MidiMessage::pitchWheel (1, 8192), 200);
            break;
        case 7:
            m.addEvent (juce::MidiMessage::controllerEvent (1, 64, 0), 0);
            // Releases 60 to 67; 68 to 75 stay down until all-notes-off in block 9.
            for (int k = 0; k < 8; ++k)
                m.addEvent (juce::MidiMessage::noteOff (1 + k % 2, 60 + k), 20 + k);
            break;
        case 9:
            m.addEvent (juce::MidiMessage::allNotesOff (1), 30);
            m.addEvent (juce::MidiMessage::allNotesOff (2), 31);
            break;
        default:
            break;
    }
    return m;
}
} // namespace

TEST (VoiceSynthAudioThread, PlayingNotesTakesNoMutexAndAllocatesNothing)
{
    // Without working counters a zero would prove nothing, so the test skips instead of passing.
    if (! testing::countsSystemCalls())
        GTEST_SKIP() << "a sanitizer owns the mutex functions";

    for (const auto& synth : voiceSynths)
    {
        SCOPED_TRACE (synth.name);
        testing::AudioPluginTestEdit edit;
        auto plugin = synth.make (edit);
        ASSERT_NE (plugin, nullptr);
        plugin->initialise ({ 48000.0, blockSize, false });

        std::vector<juce::MidiBuffer> phrase;
        // Adding events can allocate, so the phrase and the output buffer are built before
        // counting starts.
        for (int b = 0; b < 12; ++b)
            phrase.push_back (phraseBlock (b));
        juce::AudioBuffer<float> out (2, blockSize);
        float loudest = 0.0f;
        int mostVoices = 0;
        testing::AllocationCounts counted;
        {
            testing::ScopedAllocationCount count;
            for (auto& midi : phrase)
            {
                renderBlock (*plugin, out, midi);
                loudest = std::max (loudest, out.getMagnitude (0, blockSize));
                mostVoices = std::max (mostVoices, activeVoices (synth.synthesiser (*plugin)));
            }
            // Copied out while the counter lives, so that the expectations, which may allocate,
            // stay outside the count.
            counted = count.get();
        }
        EXPECT_GT (loudest, 0.01f) << "the phrase sounds";
        EXPECT_EQ (mostVoices, 16) << "the phrase uses every voice, so later keys steal";
        EXPECT_EQ (counted.mutexLocks, 0);
        EXPECT_EQ (counted.allocations, 0);
        EXPECT_EQ (counted.frees, 0);
    }
}

TEST (VoiceSynthAudioThread, ResetFromTheMessageThreadWhilePlayingStopsEveryVoiceByTheNextBlock)
{
    for (const auto& synth : voiceSynths)
    {
        SCOPED_TRACE (synth.name);
        testing::AudioPluginTestEdit edit;
        auto plugin = synth.make (edit);
        ASSERT_NE (plugin, nullptr);
        plugin->initialise ({ 48000.0, blockSize, false });

        // The audio thread strikes a chord each block while this thread resets, many times over
        // (run under ThreadSanitizer: the voices are touched by the audio thread alone).
        std::atomic<int> blocks { 0 };
        std::atomic<bool> stop { false };
        std::thread audio ([&]
        {
            juce::AudioBuffer<float> out (2, blockSize);
            juce::MidiBuffer chord;
            for (int k = 0; k < 4; ++k)
                chord.addEvent (juce::MidiMessage::noteOn (1, 60 + 4 * k, (juce::uint8) 100), k);
            while (! stop.load())
            {
                renderBlock (*plugin, out, chord);
                ++blocks;
            }
        });
        for (int r = 0; r < 200; ++r)
        {
            const int seen = blocks.load();
            plugin->reset();
            // A block may be under way when seen is read, and it gives the first count; the second
            // comes from a block that started later. With seen at 10 the loop waits for 12, and
            // block 12 ran wholly after the reading.
            while (blocks.load() < seen + 2)
                std::this_thread::yield();
        }
        stop = true;
        // After the join this thread alone touches the plugin and may render it. A std::thread
        // destroyed while joinable would end the program, so no early return may come before this.
        audio.join();

        // Then one reset with the keys still down: the next block starts in silence.
        juce::AudioBuffer<float> out (2, blockSize);
        const juce::MidiBuffer none;
        plugin->reset();
        renderBlock (*plugin, out, none);
        EXPECT_EQ (activeVoices (synth.synthesiser (*plugin)), 0);
        EXPECT_EQ (out.getMagnitude (0, blockSize), 0.0f);
    }
}
} // namespace zarpo
