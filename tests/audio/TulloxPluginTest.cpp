/*
 * Plays MIDI hits into a drum synth plug-in and checks the sound, the voice state and the saved
 * settings. DrumSynth owns one plug-in instance: a test sets its parameters or applies a kit, then
 * play splits the time into blocks and block hands each one to applyToBuffer. Voices live on in
 * the plug-in between blocks, so successive calls continue the same sound. Patch tests go through
 * getPatchState and setPatchState instead and compare settings flattened by settingsOf. Many
 * comparisons are exact to the bit, so two instances given the same input must render identical
 * samples.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <thread>
#include <vector>

#include "audio/AudioPluginTestEdit.h"
#include "audio/TulloxPlugin.h"
#include "audio/TulloxPresets.h"
#include "core/Logger.h"
#include "support/AllocationCounter.h"

namespace zarpo
{
namespace
{
// Indices into channelParams and channelNames, not MIDI notes: note 36 triggers slot 0, note 38
// slot 1 and note 42 slot 2.
constexpr int kick = 0, snare = 1, closedHat = 2, crash = 6;

/** A drum synth on a device-less edit, initialised at the given rate. */
class DrumSynth
{
public:
    explicit DrumSynth (double rate = 48000.0) : DrumSynth (std::make_shared<testing::AudioPluginTestEdit>(), rate) {}

    /** Another instance on an edit that several share, which saves an engine per instance. */
    DrumSynth (std::shared_ptr<testing::AudioPluginTestEdit> edit, double rate) : env (std::move (edit)), sampleRate (rate)
    {
        plugin = env->make<TulloxPlugin>();
        // 512 is the largest block the plug-in is told to expect; play never hands it a longer
        // one.
        plugin->initialise ({ rate, 512, false });
    }

    // Drops the plug-in while env still holds the edit it was made on. On a shared edit the other
    // holders carry on unaffected.
    ~DrumSynth() { plugin = nullptr; }

    /** One block of numSamples with the messages in it, into a fresh stereo buffer. */
    juce::AudioBuffer<float> block (int numSamples, const juce::MidiBuffer& midi = {})
    {
        juce::AudioBuffer<float> out (2, numSamples);
        // A new AudioBuffer has undefined contents, so it is cleared before the plug-in sees it.
        out.clear();
        engine::PluginRenderContext rc;
        rc.destBuffer = &out;
        rc.bufferNumSamples = numSamples;
        // The context wants a non-const pointer. It points at the caller's buffer, which has to
        // live until applyToBuffer returns.
        rc.bufferForMidiMessages = const_cast<juce::MidiBuffer*> (&midi);
        plugin->applyToBuffer (rc);
        return out;
    }

    /** seconds of sound after the messages, rendered in 512-sample blocks; the messages go into
        the first block. */
    juce::AudioBuffer<float> play (const juce::MidiBuffer& midi, double seconds)
    {
        // Rounded to whole samples: 0.25 s at 22050 Hz is 5512.5 and becomes 5513.
        const auto total = (int) std::lround (seconds * sampleRate);
        juce::AudioBuffer<float> all (2, total);
        for (int start = 0; start < total; start += 512)
        {
            // The last block takes what is left: 0.6 s at 48 kHz is 28800 samples, which makes 56
            // blocks of 512 and one of 128. The blocks together cover the whole of all, which is
            // why it needs no clearing.
            const auto n = std::min (512, total - start);
            const auto out = block (n, start == 0 ? midi : juce::MidiBuffer());
            for (int ch = 0; ch < 2; ++ch)
                all.copyFrom (ch, start, out, ch, 0, n);
        }
        return all;
    }

    /** A plain, unfiltered channel whose left output is exactly its envelope: a full-level square
        panned hard left, no noise, no drive, at master level 1. */
    void makeEnvelopeProbe (int channel, int shape = 3)
    {
        auto& p = plugin->channelParams[(size_t) channel];
        // With the square, shape 3, the output flips between plus and minus the envelope, so
        // callers take its absolute value. Another shape multiplies the envelope by its own wave.
        // Tune, pitch decay, attack, hold and decay are left as they are for the caller to set.
        p.waveShape = shape;
        p.noiseLevel = 0.0f;
        p.filterCutoff = 20000.0f;
        p.drive = 0.0f;
        p.level = 1.0f;
        p.pan = -1.0f;
        plugin->masterLevel = 1.0f;
    }

    std::shared_ptr<testing::AudioPluginTestEdit> env;
    double sampleRate;
    TulloxPlugin::Ptr plugin;
};

juce::MidiBuffer noteOn (int note, int velocityByte, int samplePosition = 0)
{
    juce::MidiBuffer midi;
    // The cast selects the overload that takes a raw velocity byte from 0 to 127; the float
    // overload expects 0 to 1.
    midi.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) velocityByte), samplePosition);
    return midi;
}

// One hit at full velocity for each note of the plug-in's table, all at sample 0, so every channel
// sounds at once.
juce::MidiBuffer allChannelsOn()
{
    juce::MidiBuffer midi;
    for (auto note : TulloxPlugin::midiNotes)
        midi.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) 127), 0);
    return midi;
}

/** Times in seconds at which the signal crosses zero upwards, linearly interpolated. */
std::vector<double> upwardCrossings (const float* x, int n, double rate)
{
    std::vector<double> times;
    // A sample of exactly 0 followed by a positive one counts, so a sine that starts at phase 0
    // gives a crossing at time 0. From -0.25 at sample 9 to 0.75 at sample 10 the crossing lies at
    // 9.25 samples. The divisor cannot be zero, since the later sample is above zero and the
    // earlier one is not.
    for (int i = 1; i < n; ++i)
        if (x[i - 1] <= 0.0f && x[i] > 0.0f)
            times.push_back ((i - 1 + (double) -x[i - 1] / ((double) x[i] - x[i - 1])) / rate);
    return times;
}

float peakOf (const juce::AudioBuffer<float>& b, double fromSeconds, double toSeconds, double rate)
{
    // Only the end is cut to the buffer, so fromSeconds has to lie inside it. Both channels are
    // read, so the buffer must be stereo.
    const auto from = (int) (fromSeconds * rate), to = std::min (b.getNumSamples(), (int) (toSeconds * rate));
    return std::max (b.getMagnitude (0, from, to - from), b.getMagnitude (1, from, to - from));
}

/** New text the program's log received since construction; empty when its file is unreadable
    (an earlier test's home held it), so the check only bites in ctest's one-test processes. */
struct LogWatch
{
    LogWatch() : file (Logger::getInstance().getLogFile()), startLength (file.getSize()) {}
    juce::String added() const { return file.existsAsFile() ? file.loadFileAsString().substring ((int) startLength) : juce::String(); }

    // Declared before startLength, whose initialiser asks this file for its size.
    juce::File file;
    juce::int64 startLength;
};

/** Every setting of every slot, read from the plug-in. */
std::vector<float> settingsOf (const TulloxPlugin& p)
{
    // The master level comes first, then thirteen values for each channel in slot order. A
    // mismatch reported at index 38 is therefore the level of slot 2: 1 + 2 * 13 + 11.
    std::vector<float> values { p.masterLevel.load() };
    for (const auto& c : p.channelParams)
        for (float v : { (float) c.waveShape.load(), c.tune.load(), c.pitchDecay.load(), c.noiseLevel.load(), c.noiseColor.load(),
                         c.attack.load(), c.hold.load(), c.decay.load(), c.filterCutoff.load(), c.filterReso.load(), c.drive.load(),
                         c.level.load(), c.pan.load() })
            values.push_back (v);
    return values;
}

// The same list taken from a kit. Both overloads must name the fields in the same order, or
// comparing a plug-in with a kit would set unlike values against each other.
std::vector<float> settingsOf (const TulloxKit& kit)
{
    std::vector<float> values { kit.masterLevel };
    for (const auto& c : kit.channels)
        for (float v : { (float) c.waveShape, c.tune, c.pitchDecay, c.noiseLevel, c.noiseColor, c.attack, c.hold, c.decay,
                         c.filterCutoff, c.filterReso, c.drive, c.level, c.pan })
            values.push_back (v);
    return values;
}
} // namespace

TEST (TulloxPlugin, IsRegisteredWithItsNamesAndStartsWithTheDefaultSettings)
{
    DrumSynth s;
    ASSERT_NE (s.plugin, nullptr);
    EXPECT_EQ (s.plugin->getPluginType(), "zarpo_tullox");
    EXPECT_EQ (s.plugin->getName(), "Tullox");
    EXPECT_EQ (s.plugin->getSelectableDescription(), "Tullox Drum Synth");
    EXPECT_TRUE (s.plugin->producesAudioWhenNoAudioInput());

    const auto patch = s.plugin->getPatchState();
    // The patch carries the float widened to double, which is not the double 0.8, so the expected
    // value is widened the same way.
    EXPECT_EQ ((double) patch["masterLevel"], (double) 0.8f);
    ASSERT_EQ (patch.getNumChildren(), 8);
    const char* names[] = { "Kick", "Snare", "Closed HH", "Open HH", "Clap", "Tom", "Crash", "Ride" };
    for (int i = 0; i < 8; ++i)
    {
        SCOPED_TRACE (names[i]);
        const auto channel = patch.getChild (i);
        EXPECT_EQ (channel.getType().toString(), "Channel");
        EXPECT_EQ ((int) channel["index"], i);
        EXPECT_EQ (channel["name"].toString(), names[i]);
        EXPECT_EQ ((int) channel["waveShape"], 0);
        // These are the defaults of a bare instance, not the Default Kit: every drive is 0 here,
        // while configureTulloxDefaults gives the kick 0.3.
        const std::pair<const char*, float> defaults[] = { { "tune", 0.0f },      { "pitchDecay", 0.06f },  { "noiseLevel", 0.0f },
                                                           { "noiseColor", 8000.0f }, { "attack", 0.001f }, { "hold", 0.0f },
                                                           { "decay", 0.4f },      { "filterCutoff", 20000.0f }, { "filterReso", 0.0f },
                                                           { "drive", 0.0f },      { "level", 0.8f },       { "pan", 0.0f } };
        for (const auto& [key, value] : defaults)
            EXPECT_EQ ((float) (double) channel[key], value) << key;
    }
}

TEST (TulloxPlugin, NotesFindTheirChannelsAndShapesGiveTheirValues)
{
    struct NoteRow { int note, channel; };
    // The rows with -1 are notes without a drum: 37 sits between two drum notes, 35 is just below
    // the first, and 0 and 127 are the ends of the MIDI range.
    const NoteRow notes[] = { { 36, 0 }, { 38, 1 }, { 42, 2 }, { 46, 3 }, { 39, 4 }, { 45, 5 }, { 49, 6 }, { 51, 7 },
                              { 37, -1 }, { 35, -1 }, { 0, -1 }, { 127, -1 } };
    for (const auto& row : notes)
        EXPECT_EQ (TulloxPlugin::getChannelForNote (row.note), row.channel) << row.note;

    struct ShapeRow { const char* name; int shape; float phase, expected; };
    // Phase counts cycles from 0 to 1. The triangle starts at 0 and climbs four units per cycle,
    // so phase 0.1 gives 0.4; at 0.9 it is on its way back up to 0, at -0.4. The saw's 0.5 at
    // phase 0.75 fits 2 * phase - 1.
    const ShapeRow shapes[] = {
        { "sine at a quarter", 0, 0.25f, 1.0f },     { "sine at the start", 0, 0.0f, 0.0f },
        { "triangle rising", 1, 0.1f, 0.4f },        { "triangle falling", 1, 0.5f, 0.0f },
        { "triangle rising again", 1, 0.9f, -0.4f }, { "saw", 2, 0.75f, 0.5f },
        { "square high", 3, 0.49f, 1.0f },           { "square low from half", 3, 0.5f, -1.0f },
        { "shape 4 is silent", 4, 0.3f, 0.0f },      { "negative shape is silent", -1, 0.3f, 0.0f },
    };
    for (const auto& row : shapes)
    {
        SCOPED_TRACE (row.name);
        EXPECT_NEAR (TulloxPlugin::generateOscSample (row.shape, row.phase), row.expected, 1.0e-6f);
    }
}

TEST (TulloxPlugin, DefaultKickSweepsDownTwoOctavesInSixtyMillisecondsAndEndsAfterItsDecay)
{
    DrumSynth s;
    configureTulloxDefaults (*s.plugin);
    const auto out = s.play (noteOn (36, 127), 0.6);
    const auto* left = out.getReadPointer (0);
    const auto crossings = upwardCrossings (left, out.getNumSamples(), s.sampleRate);
    // An ASSERT, because the next check indexes the first two crossings.
    ASSERT_GT (crossings.size(), 10u);

    // The first cycle starts two octaves above note 36; the sweep lowers it by a few hertz.
    EXPECT_NEAR (1.0 / (crossings[1] - crossings[0]), 261.63, 8.0);

    // From 60 ms on the kick sits on note 36 itself.
    std::vector<double> late;
    for (auto t : crossings)
        if (t > 0.06 && t < 0.35)
            late.push_back (t);
    ASSERT_GE (late.size(), 10u);
    // The average over all late cycles: n crossings enclose n - 1 periods. That is far steadier
    // than a single period and allows a tolerance of 0.3 Hz around note 36, which is 440 *
    // 2^(-33/12) = 65.41 Hz.
    EXPECT_NEAR ((double) (late.size() - 1) / (late.back() - late.front()), 65.41, 0.3);
    // Looks at each cycle that ends before 50 ms; its mean frequency must still be clearly above
    // the final 65.41 Hz.
    for (size_t i = 0; i + 1 < crossings.size() && crossings[i + 1] < 0.05; ++i)
        EXPECT_GT (1.0 / (crossings[i + 1] - crossings[i]), 80.0) << "still sweeping at " << crossings[i];

    // Drive 0.3 squares the sine off: one cycle's RMS is far above a sine's 0.707 of its peak.
    const auto from = (int) (late[2] * s.sampleRate), to = (int) (late[3] * s.sampleRate);
    // The span is one cycle, about 734 samples at 48 kHz, so the decay hardly changes the level
    // within it.
    EXPECT_GT (out.getRMSLevel (0, from, to - from) / out.getMagnitude (0, from, to - from), 0.85f);

    // Attack 1 ms, decay 0.4 s: sounding just before the end, silent after it.
    EXPECT_GT (peakOf (out, 0.36, 0.39, s.sampleRate), 1.0e-3f);
    // The sound is over at 0.401 s. Exactly 0 is expected, so the voice has to stop and not merely
    // fade towards silence.
    EXPECT_EQ (peakOf (out, 0.41, 0.6, s.sampleRate), 0.0f);
}

TEST (TulloxPlugin, OnlyNoteOnsOfTheTableWithAVelocityTrigger)
{
    struct Row { const char* name; juce::MidiMessage message; };
    // The controller and aftertouch rows carry the same data bytes as a full note-on for the kick,
    // 36 and 127, so only the kind of message can tell them apart. A note-on with velocity 0
    // counts as a note-off in MIDI.
    const Row rows[] = {
        { "note 37 is not a drum", juce::MidiMessage::noteOn (1, 37, (juce::uint8) 127) },
        { "velocity 0", juce::MidiMessage::noteOn (1, 36, (juce::uint8) 0) },
        { "note-off", juce::MidiMessage::noteOff (1, 36, (juce::uint8) 64) },
        { "controller", juce::MidiMessage::controllerEvent (1, 36, 127) },
        { "poly aftertouch on a drum note", juce::MidiMessage::aftertouchChange (1, 36, 127) },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        // A new synth for each row, so that a voice wrongly started by one message cannot fail the
        // rows after it.
        DrumSynth s;
        configureTulloxDefaults (*s.plugin);
        juce::MidiBuffer midi;
        midi.addEvent (row.message, 0);
        const auto out = s.play (midi, 0.05);
        EXPECT_EQ (peakOf (out, 0.0, 0.05, s.sampleRate), 0.0f);
    }
}

TEST (TulloxPlugin, TwoHitsInOneBlockSoundAsTheLastOneFromTheBlocksFirstSample)
{
    DrumSynth twice, once;
    configureTulloxDefaults (*twice.plugin);
    configureTulloxDefaults (*once.plugin);

    // The positions 10 and 300 must have no effect: the result has to equal a single hit of
    // velocity 110 at sample 0, with no trace of the softer first hit.
    juce::MidiBuffer two;
    two.addEvent (juce::MidiMessage::noteOn (1, 38, (juce::uint8) 30), 10);
    two.addEvent (juce::MidiMessage::noteOn (1, 38, (juce::uint8) 110), 300);
    const auto a = twice.play (two, 0.1);
    const auto b = once.play (noteOn (38, 110, 0), 0.1);

    // Two silent buffers would also compare equal, so sound is required first. The eight samples
    // looked at end before position 10, which shows that the block's start is used and not the
    // message's place.
    ASSERT_GT (b.getMagnitude (0, 0, 8), 0.0f);   // sounding within the first samples
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < a.getNumSamples(); ++i)
            ASSERT_EQ (a.getSample (ch, i), b.getSample (ch, i)) << "channel " << ch << " sample " << i;
}

TEST (TulloxPlugin, AHitDuringTheDecayRisesFromThePresentLevelWithPhaseSweepAndFiltersReset)
{
    DrumSynth s;
    // A sine instead of the square, because it is 0 at phase 0 and so shows that the phase was
    // reset.
    s.makeEnvelopeProbe (kick, 0);
    auto& p = s.plugin->channelParams[kick];
    p.attack = 0.01f;            // 480 samples
    p.decay = 1.0f;
    p.filterCutoff = 200.0f;     // a tone filter with plenty of state
    s.play (noteOn (36, 127), 0.1);

    // A copy, since the next block moves the voice on and the old level is needed for comparison.
    const auto before = s.plugin->getChannelVoice (kick);
    ASSERT_EQ (before.envelopeStage, TulloxPlugin::EnvelopeStage::Decay);
    // Leaves room above the present level for an attack step of 1/480, about 0.002, without
    // reaching the top.
    ASSERT_LT (before.envelopeLevel, 0.95f);
    // Without something stored in the filter, the reset checked below would prove nothing.
    ASSERT_NE (before.toneFilter.z2, 0.0);

    // A block of one sample, so that the voice can be read after exactly one step.
    const auto first = s.block (1, noteOn (36, 127));
    const auto& after = s.plugin->getChannelVoice (kick);
    // A sine from phase 0 through emptied filters starts at exactly 0.
    EXPECT_EQ (first.getSample (0, 0), 0.0f);
    EXPECT_EQ (after.envelopeStage, TulloxPlugin::EnvelopeStage::Attack);
    // The attack climbs from where the decay had got to. Starting again from 0 would give just
    // 1/480 here and an audible jump.
    EXPECT_FLOAT_EQ (after.envelopeLevel, before.envelopeLevel + 1.0f / 480.0f);
    // The sweep starts over: the first step ran at four times the base frequency.
    const auto baseHz = 440.0 * std::pow (2.0, (36 - 69) / 12.0);
    // Phase is counted in cycles: 4 * 65.41 / 48000 is about 0.00545 after one sample.
    EXPECT_NEAR (after.phase, 4.0 * baseHz / 48000.0, 1.0e-9);
    // The probe leaves the pitch decay at its default of 0.06 s, which is 2880 samples, so the
    // sweep value drops from 1 by 1/2880 per sample.
    EXPECT_NEAR (after.pitchSweep, 1.0f - 1.0f / (0.06f * 48000.0f), 1.0e-6f);
}

TEST (TulloxPlugin, ToneFilterIsOffFrom19999Hz)
{
    DrumSynth reference;
    configureTulloxDefaults (*reference.plugin);
    // The reference runs at 20000 Hz, where the filter is off, and every row is compared with it
    // sample by sample.
    reference.plugin->channelParams[closedHat].filterCutoff = 20000.0f;
    const auto unfiltered = reference.play (noteOn (42, 127), 0.05);

    struct Row { const char* name; float cutoff; bool filtered; };
    const Row rows[] = { { "19999 Hz is off", 19999.0f, false }, { "19998 Hz filters", 19998.0f, true } };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        DrumSynth s;
        configureTulloxDefaults (*s.plugin);
        s.plugin->channelParams[closedHat].filterCutoff = row.cutoff;
        const auto out = s.play (noteOn (42, 127), 0.05);
        float largestDifference = 0.0f;
        for (int i = 0; i < out.getNumSamples(); ++i)
            largestDifference = std::max (largestDifference, std::abs (out.getSample (0, i) - unfiltered.getSample (0, i)));
        // Off has to mean bypassed: at 19999 Hz the output must match to the bit. One hertz lower,
        // the difference must be larger than rounding alone could explain.
        if (row.filtered)
            EXPECT_GT (largestDifference, 1.0e-3f);
        else
            EXPECT_EQ (largestDifference, 0.0f);
    }
}

TEST (TulloxPlugin, HoldKeepsFullLevelForWholeSamplesFromTheAttacksLastSample)
{
    struct Row { const char* name; float hold; int samplesAtFullLevel; };
    // The sample on which the attack reaches the top counts as the first held one, so 0.1 s gives
    // 4800 samples and not 4801. 0.10001 s is 4800.48 samples and is rounded up to 4801.
    const Row rows[] = {
        { "0.1 s at 48 kHz", 0.1f, 4800 },
        { "a fraction of a sample adds one", 0.10001f, 4801 },
        { "no hold: only the sample the attack ends on", 0.0f, 1 },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        DrumSynth s;
        s.makeEnvelopeProbe (kick);
        s.plugin->channelParams[kick].hold = row.hold;
        s.plugin->channelParams[kick].decay = 0.5f;
        const auto out = s.play (noteOn (36, 127), 0.2);

        int first = -1, count = 0;
        for (int i = 0; i < out.getNumSamples(); ++i)
        {
            // The square is plus or minus 1 at full gain, so a magnitude of exactly 1 marks a
            // sample where the envelope stands at the top.
            if (std::abs (out.getSample (0, i)) == 1.0f)
            {
                if (first < 0)
                    first = i;
                ++count;
            }
        }
        EXPECT_EQ (count, row.samplesAtFullLevel);
        // 1 ms at 48 kHz: the attack's 48th step reaches full level.
        EXPECT_NEAR (first, 47, 1);
        EXPECT_LT (std::abs (out.getSample (0, first - 1)), 1.0f);
        // The decay begins straight after the hold: with first at 47 and 4800 held samples, sample
        // 4847 is already lower.
        EXPECT_LT (std::abs (out.getSample (0, first + count)), 1.0f);
    }
}

TEST (TulloxPlugin, MonoDestinationStaysSilent)
{
    DrumSynth s;
    configureTulloxDefaults (*s.plugin);
    juce::AudioBuffer<float> mono (1, 256);
    // Filled with 0.5 beforehand, so silence can only result if the plug-in clears the buffer
    // itself. The block helper is always stereo, hence the context built by hand.
    juce::FloatVectorOperations::fill (mono.getWritePointer (0), 0.5f, 256);
    const auto midi = allChannelsOn();
    engine::PluginRenderContext rc;
    rc.destBuffer = &mono;
    rc.bufferNumSamples = 256;
    rc.bufferForMidiMessages = const_cast<juce::MidiBuffer*> (&midi);
    s.plugin->applyToBuffer (rc);
    EXPECT_EQ (mono.getMagnitude (0, 0, 256), 0.0f);
}

TEST (TulloxPlugin, RenderingEightSoundingChannelsAllocatesNothing)
{
    DrumSynth s;
    applyTulloxKit (*s.plugin, tulloxPresets[4]);   // "Industrial": tone filters and drive on every channel
    const auto midi = allChannelsOn();
    juce::AudioBuffer<float> out (2, 512);
    engine::PluginRenderContext rc;
    rc.destBuffer = &out;
    rc.bufferNumSamples = 512;

    // The total is copied out of the inner scope, so whatever the assertions allocate is not
    // counted. The start value of -1 cannot pass for a result.
    std::int64_t counted = -1;
    {
        testing::ScopedAllocationCount count;
        for (int b = 0; b < 8; ++b)
        {
            // Hits arrive in blocks 0 and 4; the others pass a null MIDI buffer, which
            // applyToBuffer has to accept.
            rc.bufferForMidiMessages = b % 4 == 0 ? const_cast<juce::MidiBuffer*> (&midi) : nullptr;
            s.plugin->applyToBuffer (rc);
        }
        counted = count.get().total();
    }
    EXPECT_EQ (counted, 0);
    // Shows that the count was taken with all voices running and not over silence.
    for (int c = 0; c < TulloxPlugin::numChannels; ++c)
        EXPECT_TRUE (s.plugin->getChannelVoice (c).active) << c;
}

TEST (TulloxPlugin, KitsAndPatchesAppliedWhileAnotherThreadRendersStayFinite)
{
    DrumSynth s;
    const auto hits = allChannelsOn();
    // Written only by the audio thread and read here only after join, so a plain bool is enough.
    bool finite = true;
    std::thread audio ([&]
    {
        juce::AudioBuffer<float> out (2, 256);
        engine::PluginRenderContext rc;
        rc.destBuffer = &out;
        rc.bufferNumSamples = 256;
        for (int b = 0; b < 400; ++b)
        {
            // Fresh hits every eighth block, 50 in all, keep the voices sounding while the
            // settings change beneath them.
            rc.bufferForMidiMessages = b % 8 == 0 ? const_cast<juce::MidiBuffer*> (&hits) : nullptr;
            s.plugin->applyToBuffer (rc);
            finite = finite && std::isfinite (out.getMagnitude (0, 0, 256)) && std::isfinite (out.getMagnitude (1, 0, 256));
        }
    });
    // A kit or patch may be half applied for a block; every value on its own is whole.
    for (int round = 0; round < 4; ++round)
        for (const auto& kit : tulloxPresets)
        {
            applyTulloxKit (*s.plugin, kit);
            s.plugin->setPatchState (s.plugin->getPatchState());
            s.plugin->masterLevel.exchange (0.5f);
        }
    // Has to come before the end of the test as well as before the check, because the thread uses
    // the locals above by reference.
    audio.join();
    EXPECT_TRUE (finite);
}

//==============================================================================
TEST (TulloxPlugin, EveryKitStaysBoundedAtLowAndUsualSampleRates)
{
    auto edit = std::make_shared<testing::AudioPluginTestEdit>();
    for (double rate : { 22050.0, 32000.0, 44100.0, 48000.0 })
    {
        for (const auto& kit : tulloxPresets)
        {
            SCOPED_TRACE (juce::String (kit.name) + " at " + juce::String (rate));
            // Shares the edit but is a new plug-in for each kit and rate, so no voice or setting
            // carries over between cases.
            DrumSynth s (edit, rate);
            applyTulloxKit (*s.plugin, kit);
            const auto hits = allChannelsOn();
            float peak = 0.0f;
            bool finite = true;
            // Two seconds of hits on every channel, one every quarter second.
            for (int quarter = 0; quarter < 8; ++quarter)
            {
                // The same synth plays on from quarter to quarter, so hits also land on voices
                // that are still sounding and any build-up in the filters would show.
                const auto out = s.play (hits, 0.25);
                for (int ch = 0; ch < 2; ++ch)
                    for (int i = 0; i < out.getNumSamples(); ++i)
                    {
                        // Tracked apart from the peak, because std::max (peak, x) keeps peak when
                        // x is not a number and the fault would go unseen.
                        finite = finite && std::isfinite (out.getSample (ch, i));
                        peak = std::max (peak, std::abs (out.getSample (ch, i)));
                    }
            }
            EXPECT_TRUE (finite);
            // A wide bound that catches a filter running away, not a limit on loudness; the check
            // after it makes sure that something was heard.
            EXPECT_LT (peak, 16.0f);
            EXPECT_GT (peak, 0.01f);
        }
    }
}

TEST (TulloxPlugin, AtUsualSampleRatesNoKitOrEditorCutoffReachesTheFilterLimit)
{
    // Kit values are added to these, and each must come back unchanged. The limit fits 0.49 of the
    // sample rate, so at 44.1 kHz it lies at 21609 Hz, above the highest cutoff here.
    std::vector<double> cutoffs { 16000.0, 20000.0 };   // the editor's highest noise colour and tone cutoff
    for (const auto& kit : tulloxPresets)
        for (const auto& c : kit.channels)
        {
            cutoffs.push_back (c.noiseColor);
            cutoffs.push_back (c.filterCutoff);
        }
    for (double rate : { 44100.0, 48000.0 })
        for (auto hz : cutoffs)
            EXPECT_EQ (TulloxPlugin::limitFilterFrequency (hz, rate), hz) << hz << " Hz at " << rate;

    // Low rates do reach the limit: 0.49 * 22050 is 10804.5 and 0.49 * 32000 is 15680. Negative
    // frequencies become 0.
    EXPECT_DOUBLE_EQ (TulloxPlugin::limitFilterFrequency (14000.0, 22050.0), 10804.5);
    EXPECT_DOUBLE_EQ (TulloxPlugin::limitFilterFrequency (16000.0, 32000.0), 15680.0);
    EXPECT_EQ (TulloxPlugin::limitFilterFrequency (-5.0, 48000.0), 0.0);
}

//==============================================================================
TEST (TulloxPlugin, EveryKitComesBackWholeThroughItsPatchOnAFreshInstance)
{
    auto edit = std::make_shared<testing::AudioPluginTestEdit>();
    for (const auto& kit : tulloxPresets)
    {
        SCOPED_TRACE (kit.name);
        // target keeps its bare defaults until the patch arrives, so anything the patch left out
        // would show wherever the kit differs from them.
        DrumSynth source (edit, 48000.0), target (edit, 48000.0);
        applyTulloxKit (*source.plugin, kit);
        target.plugin->setPatchState (source.plugin->getPatchState());
        EXPECT_EQ (settingsOf (*target.plugin), settingsOf (kit));
        for (size_t slot = 0; slot < 8; ++slot)
            EXPECT_EQ (target.plugin->channelNames[slot], kit.channels[slot].name);
    }
}

TEST (TulloxPlugin, DefaultKitMatchesItsTableAndIndustrialPlaysQuieter)
{
    DrumSynth s;
    // Two settings are moved off their table values first, to show that applying the defaults
    // overwrites what was there.
    s.plugin->masterLevel = 0.1f;
    s.plugin->channelParams[kick].level = 0.2f;
    configureTulloxDefaults (*s.plugin);
    EXPECT_EQ (settingsOf (*s.plugin), settingsOf (tulloxPresets[0]));
    EXPECT_STREQ (tulloxPresets[0].name, "Default Kit");
    EXPECT_FLOAT_EQ (s.plugin->channelParams[kick].drive.load(), 0.3f);
    EXPECT_FLOAT_EQ (s.plugin->channelParams[crash].noiseColor.load(), 12000.0f);

    const char* kitNames[] = { "Default Kit", "808 Classic", "909 Analog", "Minimal Techno", "Industrial", "Lo-Fi", "Trap", "Electro" };
    const float masterLevels[] = { 0.8f, 0.67f, 0.68f, 0.8f, 0.51f, 0.68f, 0.64f, 0.59f };
    // Runs over all presets but indexes the two tables above, so a new kit needs an entry in both.
    for (size_t k = 0; k < tulloxPresets.size(); ++k)
    {
        EXPECT_STREQ (tulloxPresets[k].name, kitNames[k]);
        EXPECT_FLOAT_EQ (tulloxPresets[k].masterLevel, masterLevels[k]) << kitNames[k];
    }
    EXPECT_STREQ (tulloxPresets[1].channels[6].name, "Cowbell");
}

TEST (TulloxPlugin, PatchChildrenOutsideTheSlotsOrBeyondTheEighthChangeNothing)
{
    auto channel = [] (juce::var index, const char* name)
    {
        juce::ValueTree c ("Channel");
        if (! index.isVoid())
            c.setProperty ("index", index, nullptr);
        c.setProperty ("name", name, nullptr);
        // Differs from the default level of 0.8, so a child that was wrongly accepted would change
        // the level as well as the name.
        c.setProperty ("level", 0.1, nullptr);
        return c;
    };

    // Each tree is built by a function when its row runs, which lets the third row make and
    // discard a synth of its own.
    struct Row { const char* name; std::function<juce::ValueTree()> tree; };
    const Row rows[] = {
        { "index 9", [&] { juce::ValueTree t ("TulloxPatch"); t.setProperty ("masterLevel", 0.8, nullptr); t.appendChild (channel (9, "Far"), nullptr); return t; } },
        { "index -1", [&] { juce::ValueTree t ("TulloxPatch"); t.setProperty ("masterLevel", 0.8, nullptr); t.appendChild (channel (-1, "Far"), nullptr); return t; } },
        { "a ninth child", [&]
          {
              // The first eight children restore the kit as it is; the ninth would change slot 0.
              DrumSynth kit;
              configureTulloxDefaults (*kit.plugin);
              auto t = kit.plugin->getPatchState();
              t.appendChild (channel (0, "Ninth"), nullptr);
              return t;
          } },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        DrumSynth s;
        configureTulloxDefaults (*s.plugin);
        const auto before = s.plugin->getPatchState();
        s.plugin->setPatchState (row.tree());
        // Compares the complete tree, so a change in any slot, in a name or in the master level is
        // caught, and the message prints the patch that differed.
        EXPECT_TRUE (s.plugin->getPatchState().isEquivalentTo (before)) << s.plugin->getPatchState().toXmlString();
    }
}

TEST (TulloxPlugin, PatchRestoreFillsMissingKeysWithDefaultsAndALaterChildWins)
{
    DrumSynth s;
    configureTulloxDefaults (*s.plugin);
    // A level unlike both the default and anything the patches below contain, so it can show that
    // slot 2 was left alone.
    s.plugin->channelParams[closedHat].level = 0.3f;

    {
        SCOPED_TRACE ("only masterLevel");
        juce::ValueTree onlyMaster ("TulloxPatch");
        onlyMaster.setProperty ("masterLevel", 0.5, nullptr);
        auto expected = settingsOf (*s.plugin);
        // Element 0 is the master level; with no channel children in the patch, everything after
        // it must stay as it was.
        expected[0] = 0.5f;
        s.plugin->setPatchState (onlyMaster);
        EXPECT_EQ (settingsOf (*s.plugin), expected);
    }
    {
        SCOPED_TRACE ("a channel without level, name and index");
        juce::ValueTree patch ("TulloxPatch");
        // Neither child has an index, so each takes the slot of its position: first goes to slot 0
        // and second to slot 1.
        juce::ValueTree first ("Channel"), second ("Channel");
        second.setProperty ("tune", 3.0, nullptr);
        second.setProperty ("decay", 0.9, nullptr);
        patch.appendChild (first, nullptr);
        patch.appendChild (second, nullptr);
        juce::ValueTree again ("Channel");
        // Third by position, but its index sends it to slot 1, which second has already filled.
        again.setProperty ("index", 1, nullptr);
        again.setProperty ("name", "Second Snare", nullptr);
        again.setProperty ("tune", -2.0, nullptr);
        patch.appendChild (again, nullptr);
        s.plugin->setPatchState (patch);

        EXPECT_FLOAT_EQ (s.plugin->masterLevel.load(), 0.8f);   // missing masterLevel
        const auto& hat = s.plugin->channelParams[closedHat];
        EXPECT_FLOAT_EQ (hat.level.load(), 0.3f);               // slot 2 was not named
        const auto& first0 = s.plugin->channelParams[kick];
        EXPECT_FLOAT_EQ (first0.level.load(), 0.8f);            // the default, not the kit's
        EXPECT_FLOAT_EQ (first0.drive.load(), 0.0f);            // the default, not the kit's 0.3
        EXPECT_EQ (s.plugin->channelNames[kick], "Kick");       // a missing name keeps the present one
        const auto& second1 = s.plugin->channelParams[snare];
        EXPECT_FLOAT_EQ (second1.tune.load(), -2.0f);           // the later child for slot 1 wins
        // Children for the same slot are not merged: the 0.9 of the earlier child is gone, and the
        // key missing from the later one takes its default.
        EXPECT_FLOAT_EQ (second1.decay.load(), 0.4f);
        EXPECT_EQ (second1.waveShape.load(), 0);
        EXPECT_EQ (s.plugin->channelNames[snare], "Second Snare");
    }
}

TEST (TulloxPlugin, DamagedPatchValuesTakeDefaultsOrTheEditorsRange)
{
    struct Row { const char* name; const char* key; juce::var value; float expected; };
    // Finite values outside the range go to its nearest end, while infinity and not-a-number take
    // the default. Text converts to 0, which is finite, so "abc" ends at the lowest decay of 0.01
    // and not at the default of 0.4.
    const Row rows[] = {
        { "resonance above 1", "filterReso", 5.0, 1.0f },
        { "negative noise colour", "noiseColor", -100.0, 200.0f },
        { "cutoff far above the range", "filterCutoff", 1.0e9, 20000.0f },
        { "infinite tune", "tune", std::numeric_limits<double>::infinity(), 0.0f },
        { "level not a number", "level", std::numeric_limits<double>::quiet_NaN(), 0.8f },
        { "text for a number", "decay", "abc", 0.01f },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        DrumSynth s;
        juce::ValueTree patch ("TulloxPatch");
        juce::ValueTree c ("Channel");
        // The only child, at position 0, but its index puts it in slot 2, which is why the result
        // is read from child 2.
        c.setProperty ("index", 2, nullptr);
        c.setProperty (row.key, row.value, nullptr);
        patch.appendChild (c, nullptr);
        s.plugin->setPatchState (patch);
        EXPECT_FLOAT_EQ ((float) (double) s.plugin->getPatchState().getChild (2)[row.key], row.expected);
    }
}

TEST (TulloxPlugin, InvalidPatchChangesNothingAndLogsNothingWhileAValidOneIsLogged)
{
    DrumSynth s;
    configureTulloxDefaults (*s.plugin);
    const auto before = s.plugin->getPatchState();

    LogWatch invalid;
    // A default-constructed ValueTree has no type and is invalid; restoring it must leave every
    // setting as it was.
    s.plugin->setPatchState (juce::ValueTree());
    EXPECT_TRUE (s.plugin->getPatchState().isEquivalentTo (before));
    EXPECT_FALSE (invalid.added().contains ("TulloxPlugin"));

    // A second watch, so that only text logged from here on is looked at.
    LogWatch valid;
    s.plugin->setPatchState (before);
    // Without a readable log file added returns an empty string, which would fail the check below
    // for no fault of the plug-in.
    if (valid.file.existsAsFile())
    {
        EXPECT_TRUE (valid.added().contains ("TulloxPlugin: Patch state restored"));
    }
}
} // namespace zarpo
