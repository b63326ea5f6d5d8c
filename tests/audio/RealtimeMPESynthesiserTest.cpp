/*
 * Plays the same MIDI through juce::MPESynthesiser and RealtimeMPESynthesiser and requires the
 * same voice callbacks in the same order. Recording voices turn each callback into a line of text
 * with the block's start, the voice's index and the note's state, so a different choice of voice,
 * a missed steal or a wrong bend shows up as the first line that differs. Further tests check the
 * list of held keys and count allocations while notes start, stop and steal.
 */
#include "audio/RealtimeMPESynthesiser.h"

#include "MPETestSequences.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace zarpo
{
namespace
{
/** Writes every callback with the whole note it sees; a stopped note tails off for 150 samples,
    so released voices are still sounding when the next key comes. */
class RecordingVoice : public juce::MPESynthesiserVoice
{
public:
    /** Writes nothing without a log. */
    RecordingVoice (int voiceIndex, std::vector<std::string>* l, const int& now) : index (voiceIndex), log (l), clock (now) {}

    void noteStarted() override { write ("start"); }
    void noteStopped (bool allowTailOff) override
    {
        write (allowTailOff ? "stop tail" : "stop cut");
        if (allowTailOff)
            tailLeft = 150;
        else
            clearCurrentNote();
    }
    void notePressureChanged() override { write ("pressure"); }
    void notePitchbendChanged() override { write ("bend"); }
    void noteTimbreChanged() override { write ("timbre"); }
    void noteKeyStateChanged() override { write ("key"); }
    void renderNextBlock (juce::AudioBuffer<float>&, int, int numSamples) override
    {
        // The left-hand test keeps a voice without a tail from writing "silent" at every block.
        // With 64-sample calls the tail runs 150, 86, 22, -42, so the third call ends it. The line
        // is written before the note is cleared, while it can still name the note.
        if (tailLeft > 0 && (tailLeft -= numSamples) <= 0)
        {
            write ("silent");
            clearCurrentNote();
        }
    }
    void renderNextBlock (juce::AudioBuffer<double>&, int, int) override {}

private:
    void write (const char* what)
    {
        // Leaves before any string is built, since formatting and push_back would allocate and be
        // counted against the synthesiser.
        if (log == nullptr)
            return;
        const auto& n = getCurrentlyPlayingNote();
        if (! n.isValid())   // a voice without a note: only what a panic writes into it is set
        {
            log->push_back (juce::String::formatted ("@%d v%d %s none key%d off%d", clock, index, what, (int) n.keyState, n.noteOffVelocity.as14BitInt()).toStdString());
            return;
        }
        log->push_back (juce::String::formatted ("@%d v%d %s id%d ch%d n%d vel%d bend%d total%.4f pr%d tb%d tb0%d key%d off%d", clock, index, what,
                                                (int) n.noteID, (int) n.midiChannel, (int) n.initialNote, n.noteOnVelocity.as14BitInt(),
                                                n.pitchbend.as14BitInt(), (double) n.totalPitchbendInSemitones, n.pressure.as14BitInt(),
                                                n.timbre.as14BitInt(), n.initialTimbre.as14BitInt(), (int) n.keyState, n.noteOffVelocity.as14BitInt())
                           .toStdString());
    }

    int index;
    std::vector<std::string>* log;
    // Refers to the counter in Played, as log points to its list, so the voice sees each new block
    // start unasked. Played must therefore stay in place for as long as its voices can be called.
    const int& clock;
    int tailLeft = 0;
};

/** A synthesiser of recording voices in the instruments' mode (one channel range, stealing on),
    played in blocks of 64 samples with the block's start as the log's clock. */
struct Played
{
    Played (juce::MPESynthesiser& s, int numVoices, juce::Range<int> channels = { 1, 17 }, bool recording = true) : synth (s)
    {
        // JUCE needs a rate before it renders, and addVoice hands the current one to each voice it
        // takes over.
        synth.MPESynthesiserBase::setCurrentPlaybackSampleRate (48000.0);
        for (int v = 0; v < numVoices; ++v)
            synth.addVoice (new RecordingVoice (v, recording ? &log : nullptr, now));
        // Bends span 24 semitones each way. The range excludes its end: { 1, 17 } is channels 1 to
        // 16, { 2, 4 } is channels 2 and 3.
        synth.enableLegacyMode (24, channels);
        synth.setVoiceStealingEnabled (true);
    }

    void play (const juce::MidiBuffer& midi, int numSamples)
    {
        // Event times count from the start of the buffer, so each call passes the whole buffer and
        // its own window: 100 samples give windows of 64 and 36. The clock starts again at 0 on
        // every play, and afterwards keeps its last value, which stamps the lines of a later
        // panic.
        for (now = 0; now < numSamples; now += 64)
            synth.renderNextBlock (out, midi, now, std::min (64, numSamples - now));
    }

    juce::MPESynthesiser& synth;
    juce::AudioBuffer<float> out { 2, 20000 };
    std::vector<std::string> log;
    int now = 0;
};

// The shared part is compared first, so a failure names the first callback that differs; the sizes
// then catch a log that stops early or runs on. Two empty logs would match, hence the check that
// the framework wrote something.
void expectSameLogs (const std::vector<std::string>& ours, const std::vector<std::string>& framework)
{
    EXPECT_FALSE (framework.empty());
    const auto common = std::min (ours.size(), framework.size());
    for (size_t i = 0; i < common; ++i)
        ASSERT_EQ (ours[i], framework[i]) << "callback " << i;
    EXPECT_EQ (ours.size(), framework.size());
}
} // namespace

TEST (RealtimeMPESynthesiser, PlaysEveryNoteOnTheFrameworksVoiceWithTheFrameworksExpression)
{
    struct Setup
    {
        const char* name;
        int numVoices;
        juce::Range<int> channels;
    };
    const Setup setups[] = {
        { "sixteen voices, all channels", 16, { 1, 17 } },
        { "four voices, so most keys steal", 4, { 1, 17 } },
        { "one voice", 1, { 1, 17 } },
        { "channels 2 to 3 only", 6, { 2, 4 } },
    };
    for (const auto& setup : setups)
        for (const auto& sequence : testing::mpeTestSequences())
        {
            SCOPED_TRACE (std::string (setup.name) + ": " + sequence.name);
            juce::MPESynthesiser framework;
            RealtimeMPESynthesiser ours;
            Played reference (framework, setup.numVoices, setup.channels), played (ours, setup.numVoices, setup.channels);
            reference.play (sequence.midi, sequence.lengthSamples);
            played.play (sequence.midi, sequence.lengthSamples);

            // Then a panic with keys still held and pedals down: every voice and key goes.
            framework.turnOffAllVoices (false);
            ours.turnOffAllVoices (false);
            expectSameLogs (played.log, reference.log);
            EXPECT_EQ (ours.getHeldNotes().getNumPlayingNotes(), 0);

            // The tracker forgot the keys the panic released: a note-off of one changes nothing.
            const auto before = played.log.size();
            juce::MidiBuffer again;
            again.addEvent (juce::MidiMessage::noteOff (1, 40), 0);
            // The panic left no tails to run out, so only the note-off itself could add a line
            // here.
            played.play (again, 64);
            EXPECT_EQ (played.log.size(), before);
        }
}

TEST (RealtimeMPESynthesiser, KeepsHeldKeysInStrikingOrderWithTheirState)
{
    RealtimeMPESynthesiser synth;
    Played played (synth, 4);
    juce::MidiBuffer midi;
    // Events at the same time keep the order they were added in. The pedal goes down on channel 1
    // after key 60 and before key 64, so 60 outlives its note-off as sustained and 64 starts out
    // both down and sustained. The full bend on channel 2 moves only key 62, by the whole 24
    // semitones.
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0);
    midi.addEvent (juce::MidiMessage::noteOn (2, 62, (juce::uint8) 100), 0);
    midi.addEvent (juce::MidiMessage::controllerEvent (1, 64, 127), 0);
    midi.addEvent (juce::MidiMessage::noteOn (1, 64, (juce::uint8) 100), 0);
    midi.addEvent (juce::MidiMessage::noteOff (1, 60), 0);
    midi.addEvent (juce::MidiMessage::pitchWheel (2, 16383), 0);
    played.play (midi, 64);

    const auto& held = synth.getHeldNotes();
    ASSERT_EQ (held.getNumPlayingNotes(), 3);
    EXPECT_EQ (held.getNote (0).initialNote, 60);
    EXPECT_EQ (held.getNote (0).keyState, juce::MPENote::sustained);
    EXPECT_EQ (held.getNote (1).initialNote, 62);
    EXPECT_NEAR (held.getNote (1).totalPitchbendInSemitones, 24.0f, 0.01f);
    EXPECT_EQ (held.getNote (2).initialNote, 64);
    EXPECT_EQ (held.getNote (2).keyState, juce::MPENote::keyDownAndSustained);
    EXPECT_FALSE (held.getNote (3).isValid());
}

TEST (RealtimeMPESynthesiser, NoteStartsStopsAndStealingAllocateNothing)
{
    RealtimeMPESynthesiser synth;
    Played played (synth, 16, { 1, 17 }, false);

    struct Case
    {
        const char* name;
        std::function<void (juce::MidiBuffer&)> fill;
    };
    std::vector<Case> cases;
    for (int keys = 1; keys <= 16; ++keys)
        cases.push_back ({ "a chord, struck and released", [keys] (juce::MidiBuffer& m)
        {
            for (int k = 0; k < keys; ++k)
                m.addEvent (juce::MidiMessage::noteOn (1, 40 + k, (juce::uint8) 90), k);
            for (int k = 0; k < keys; ++k)
                m.addEvent (juce::MidiMessage::noteOff (1, 40 + k), 200 + k);
        } });
    // Keys come 5 samples apart and the pedal holds channel 1 only, so the 17th key finds all 16
    // voices sounding and has to steal. Every third key is released early and gets a second
    // note-off after the pedal lifts, which must do no harm.
    cases.push_back ({ "40 keys on 16 voices with bends, pressure and the pedal", [] (juce::MidiBuffer& m)
    {
        m.addEvent (juce::MidiMessage::controllerEvent (1, 64, 127), 0);
        for (int k = 0; k < 40; ++k)
        {
            m.addEvent (juce::MidiMessage::noteOn (1 + k % 2, 30 + k, (juce::uint8) 90), 5 * k);
            m.addEvent (juce::MidiMessage::pitchWheel (1 + k % 2, 300 * k), 5 * k + 1);
            m.addEvent (juce::MidiMessage::channelPressureChange (1 + k % 2, k), 5 * k + 2);
            if (k % 3 == 0)
                m.addEvent (juce::MidiMessage::noteOff (1 + k % 2, 30 + k), 5 * k + 3);
        }
        m.addEvent (juce::MidiMessage::controllerEvent (1, 64, 0), 300);
        for (int k = 0; k < 40; ++k)
            m.addEvent (juce::MidiMessage::noteOff (1 + k % 2, 30 + k), 310 + k);
    } });
    // 16 * 128 = 2048 keys is the most that MIDI can tell apart, so a list of held keys that grew
    // on demand would allocate here.
    cases.push_back ({ "every channel and note number held at once", [] (juce::MidiBuffer& m)
    {
        for (int ch = 1; ch <= 16; ++ch)
            for (int n = 0; n < 128; ++n)
                m.addEvent (juce::MidiMessage::noteOn (ch, n, (juce::uint8) 90), 0);
        for (int ch = 1; ch <= 16; ++ch)
            m.addEvent (juce::MidiMessage::allNotesOff (ch), 100);
    } });

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        juce::MidiBuffer midi;
        midi.ensureSize (200000);
        c.fill (midi);
        // Copied out so that counting ends before the checks, whose messages may allocate. The
        // synthesiser is shared by all cases, so each must also end with no key held.
        testing::AllocationCounts counted;
        {
            testing::ScopedAllocationCount count;
            played.play (midi, 1024);
            counted = count.get();
        }
        EXPECT_EQ (counted.total(), 0);
        EXPECT_EQ (synth.getHeldNotes().getNumPlayingNotes(), 0);
    }
}
} // namespace zarpo
