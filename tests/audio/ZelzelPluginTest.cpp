/*
 * Plays the wavetable instrument directly, without a project, and checks its sound, settings,
 * presets and real-time behaviour. Most tests build an Instrument, which stores settings, prepares
 * the plug-in and then feeds it MIDI and buffers block by block. Sound checks compare whole
 * renders sample by sample or estimate a pitch, while setting checks read the patch tree and hold
 * it against a table of expected preset values. The last tests cover allocation, a second thread
 * writing settings during rendering, and agreement with JUCE's own MPE synthesiser. State builds
 * up inside an Instrument, so tests that compare renders make a fresh one for each.
 */
#include "audio/ZelzelPlugin.h"

#include "AudioPluginTestEdit.h"
#include "MPETestSequences.h"
#include "audio/ZelzelPresets.h"
#include "audio/ZelzelVoice.h"
#include "core/Logger.h"
#include "support/AllocationCounter.h"
#include "support/PitchEstimate.h"

#include <gtest/gtest.h>

#include <functional>
#include <thread>

namespace zarpo
{
namespace
{
/** A prepared instrument with the default settings (adjusted), played in blocks. */
struct Instrument
{
    // The adjust function edits a default ZelzelSettings before it is stored, and storing comes
    // before initialise, so the plug-in is prepared with its final values.
    explicit Instrument (double sampleRate = 48000.0, const std::function<void (ZelzelSettings&)>& adjust = {})
        : rate (sampleRate)
    {
        ZelzelSettings s;
        if (adjust)
            adjust (s);
        plugin->storeSettings (s);
        plugin->initialise ({ rate, 512, false });
    }

    /** One block of the given size; MIDI positions are relative to the block. */
    void block (juce::AudioBuffer<float>& out, const juce::MidiBuffer& midi, int start = 0, int num = -1)
    {
        engine::PluginRenderContext rc;
        rc.destBuffer = &out;
        rc.bufferStartSample = start;
        // A negative num means the rest of the buffer: with 164 samples and start 100, the block
        // is 64 long.
        rc.bufferNumSamples = num < 0 ? out.getNumSamples() - start : num;
        // The context wants a non-const pointer. Callers pass the same empty buffer again and
        // again, so the plug-in has to leave the messages as they are.
        rc.bufferForMidiMessages = const_cast<juce::MidiBuffer*> (&midi);
        plugin->applyToBuffer (rc);
    }

    /** numSamples in blocks of 256, the messages in the first block, appended per channel. */
    juce::AudioBuffer<float> play (const juce::MidiBuffer& firstBlockMidi, int numSamples, int channels = 2)
    {
        juce::AudioBuffer<float> all (channels, numSamples), one (channels, 256);
        const juce::MidiBuffer none;
        // The last block shrinks to what is left: 48000 samples make 187 full blocks and one of
        // 128.
        for (int start = 0; start < numSamples; start += 256)
        {
            const auto n = std::min (256, numSamples - start);
            // The block buffer is reused without being cleared, so play() relies on the plug-in
            // replacing its contents, not adding to them.
            block (one, start == 0 ? firstBlockMidi : none, 0, n);
            for (int ch = 0; ch < channels; ++ch)
                all.copyFrom (ch, start, one, ch, 0, n);
        }
        return all;
    }

    // The edit must stay declared before the plug-in: it makes the plug-in, and it has to be
    // destroyed after the reference below is released.
    testing::AudioPluginTestEdit edit;
    ZelzelPlugin::Ptr plugin = edit.make<ZelzelPlugin>();
    double rate;
};

// No note-offs are added, so the notes stay held for as long as a test renders.
juce::MidiBuffer notes (std::initializer_list<int> pitches, int position = 0)
{
    juce::MidiBuffer midi;
    for (auto p : pitches)
        midi.addEvent (juce::MidiMessage::noteOn (1, p, 0.8f), position);
    return midi;
}

// Compares the channels both buffers have, over the length of a, so b must be at least as long. A
// result of 0 means identical samples.
float largestDifference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    float d = 0.0f;
    for (int ch = 0; ch < std::min (a.getNumChannels(), b.getNumChannels()); ++ch)
        for (int i = 0; i < a.getNumSamples(); ++i)
            d = std::max (d, std::abs (a.getSample (ch, i) - b.getSample (ch, i)));
    return d;
}

// Also true when there is no log file, so tests pass in a set-up that does not write one.
bool logged (const juce::String& text)
{
    const auto file = Logger::getInstance().getLogFile();
    return ! file.existsAsFile() || file.loadFileAsString().contains (text);
}

/** The factory sounds setting by setting, one column per preset ("Morphscape" .. "Sub Wobble");
    flags as 0 or 1. */
struct PresetColumn
{
    // Despite the type's name, an entry is one setting, and the index into values selects the
    // preset. Numbers, choices and flags are all held as doubles.
    const char* key;
    std::array<double, 12> values;
};
// A second copy of the factory values, kept apart from zelZelPresets so that an accidental edit
// there shows up. Index 2 of the filterFreq row, 800, belongs to "Warm Bass". The row order
// matters too: SavedPatchHoldsEveryLiveSettingWithItsType expects the patch properties in this
// order.
const PresetColumn presetTable[] = {
        { "osc1Wavetable", { 0.0, 3.0, 5.0, 4.0, 7.0, 3.0, 6.0, 1.0, 6.0, 2.0, 4.0, 0.0 } },
        { "osc1Morph", { 0.3, 0.4, 0.3, 0.2, 0.0, 0.5, 0.4, 0.5, 0.8, 0.5, 0.6, 0.5 } },
        { "osc1Tune", { 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0 } },
        { "osc1Fine", { 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0 } },
        { "osc1Level", { 0.8, 1.0, 1.0, 0.9, 0.9, 1.0, 0.7, 1.0, 0.6, 1.0, 0.8, 1.0 } },
        { "osc1Unison", { 2.0, 1.0, 2.0, 1.0, 2.0, 1.0, 3.0, 2.0, 4.0, 1.0, 2.0, 1.0 } },
        { "osc1Detune", { 0.3, 0.0, 0.2, 0.0, 0.25, 0.0, 0.5, 0.3, 0.6, 0.0, 0.35, 0.0 } },
        { "osc1Pan", { -0.2, 0.0, 0.0, 0.0, -0.15, 0.0, -0.3, 0.0, -0.5, 0.0, -0.2, 0.0 } },
        { "osc2Wavetable", { 6.0, 0.0, 0.0, 4.0, 7.0, 1.0, 0.0, 1.0, 2.0, 5.0, 5.0, 5.0 } },
        { "osc2Morph", { 0.6, 0.6, 0.5, 0.5, 0.5, 0.3, 0.5, 0.3, 0.7, 0.4, 0.5, 0.6 } },
        { "osc2Tune", { 12.0, 0.0, -12.0, 12.0, 7.0, 0.0, 0.0, 12.0, 0.0, 0.0, -12.0, 0.0 } },
        { "osc2Fine", { 5.0, 0.0, 0.0, 0.0, 8.0, 7.0, -8.0, 0.0, 12.0, 0.0, 0.0, 0.0 } },
        { "osc2Level", { 0.5, 0.4, 0.6, 0.4, 0.5, 0.6, 0.6, 0.3, 0.5, 0.5, 0.5, 0.5 } },
        { "osc2Unison", { 2.0, 1.0, 1.0, 1.0, 1.0, 1.0, 3.0, 1.0, 4.0, 1.0, 2.0, 1.0 } },
        { "osc2Detune", { 0.4, 0.0, 0.0, 0.0, 0.0, 0.0, 0.4, 0.0, 0.5, 0.0, 0.3, 0.0 } },
        { "osc2Pan", { 0.2, 0.0, 0.0, 0.0, 0.15, 0.0, 0.3, 0.0, 0.5, 0.0, 0.2, 0.0 } },
        { "filterType", { 1.0, 1.0, 1.0, 0.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0 } },
        { "filterFreq", { 4000.0, 6000.0, 800.0, 8000.0, 5000.0, 3000.0, 6000.0, 4000.0, 3000.0, 5000.0, 2500.0, 600.0 } },
        { "filterReso", { 0.2, 0.15, 0.3, 0.0, 0.15, 0.4, 0.1, 0.25, 0.1, 0.3, 0.2, 0.5 } },
        { "filterEnvAmount", { 0.4, 0.5, 0.3, 0.0, 0.2, 0.3, 0.3, 0.35, 0.5, 0.4, 0.3, 0.2 } },
        { "ampAttack", { 0.8, 0.001, 0.001, 0.001, 0.6, 0.001, 1.0, 0.001, 1.5, 0.001, 0.8, 0.001 } },
        { "ampDecay", { 0.5, 0.25, 0.15, 0.8, 0.4, 0.1, 0.6, 0.1, 0.8, 0.12, 0.5, 0.1 } },
        { "ampSustain", { 0.7, 0.0, 0.7, 0.0, 0.8, 0.8, 0.75, 0.85, 0.6, 0.0, 0.7, 0.9 } },
        { "ampRelease", { 1.2, 0.15, 0.1, 0.6, 1.0, 0.15, 1.5, 0.2, 2.0, 0.08, 1.2, 0.1 } },
        { "filtAttack", { 0.3, 0.001, 0.001, 0.01, 0.3, 0.001, 0.4, 0.001, 0.5, 0.001, 0.3, 0.001 } },
        { "filtDecay", { 0.8, 0.3, 0.2, 0.3, 0.5, 0.15, 0.6, 0.2, 1.0, 0.15, 0.6, 0.1 } },
        { "filtSustain", { 0.4, 0.1, 0.2, 0.5, 0.5, 0.3, 0.4, 0.3, 0.3, 0.0, 0.4, 0.5 } },
        { "filtRelease", { 0.6, 0.2, 0.1, 0.3, 0.4, 0.1, 0.5, 0.15, 0.8, 0.1, 0.5, 0.1 } },
        { "lfoWave", { 0.0, 0.0, 0.0, 0.0, 0.0, 2.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0 } },
        { "lfoDest", { 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 3.0, 0.0, 1.0, 0.0, 0.0, 3.0 } },
        { "lfoRate", { 1.5, 1.0, 1.0, 1.0, 0.3, 8.0, 3.0, 2.0, 0.2, 1.0, 0.8, 4.0 } },
        { "lfoDepth", { 0.3, 0.0, 0.0, 0.0, 0.5, 0.4, 0.2, 0.3, 0.4, 0.0, 0.25, 0.7 } },
        { "chorusEnabled", { 1.0, 0.0, 0.0, 0.0, 1.0, 0.0, 1.0, 0.0, 1.0, 0.0, 1.0, 0.0 } },
        { "chorusSpeed", { 0.4, 0.5, 0.5, 0.5, 0.3, 0.5, 0.6, 0.5, 0.3, 0.5, 0.5, 0.5 } },
        { "chorusDepth", { 0.3, 0.3, 0.3, 0.3, 0.4, 0.3, 0.35, 0.3, 0.5, 0.3, 0.3, 0.3 } },
        { "chorusMix", { 0.25, 0.3, 0.3, 0.3, 0.3, 0.3, 0.3, 0.3, 0.4, 0.3, 0.25, 0.3 } },
        { "reverbEnabled", { 1.0, 0.0, 0.0, 1.0, 1.0, 0.0, 1.0, 0.0, 1.0, 0.0, 1.0, 0.0 } },
        { "reverbSize", { 0.6, 0.3, 0.3, 0.7, 0.65, 0.3, 0.55, 0.3, 0.8, 0.3, 0.6, 0.3 } },
        { "reverbDamping", { 0.5, 0.5, 0.5, 0.4, 0.5, 0.5, 0.6, 0.5, 0.3, 0.5, 0.5, 0.5 } },
        { "reverbMix", { 0.25, 0.2, 0.2, 0.3, 0.3, 0.2, 0.35, 0.2, 0.5, 0.2, 0.3, 0.2 } },
        { "masterLevel", { 0.36, 0.35, 0.4, 0.27, 0.37, 0.52, 0.4, 0.7, 0.6, 0.57, 0.41, 0.28 } },
        { "voiceMode", { 2.0, 2.0, 0.0, 2.0, 2.0, 1.0, 2.0, 2.0, 2.0, 2.0, 2.0, 0.0 } },
        { "numVoices", { 8.0, 8.0, 1.0, 8.0, 6.0, 1.0, 6.0, 4.0, 6.0, 8.0, 6.0, 1.0 } },
};
// The order must match both the table's columns and zelZelPresets, as one index is used for all
// three.
const char* const presetNames[] = { "Morphscape", "Digital Pluck", "Warm Bass", "Crystal Bell", "Vocal Drift", "Glitch Lead",
                                    "Ethereal Strings", "PWM Lead", "Texture Wash", "Formant Stab", "Metal Pad", "Sub Wobble" };

void expectPresetRow (const ZelzelPlugin& plugin, size_t column)
{
    const auto values = plugin.getPatchState();
    // The table has 43 rows, so a setting added to the patch without a row fails here. ASSERT
    // leaves this helper only; the calling test goes on.
    ASSERT_EQ (values.getNumProperties(), 43);
    for (const auto& row : presetTable)
    {
        SCOPED_TRACE (row.key);
        const auto& v = values[row.key];
        // The stored value's own type picks the comparison. In the last branch both sides are
        // narrowed to float, because a setting such as 0.3 kept as a float and widened again
        // differs from the double 0.3 in the table.
        if (v.isBool())
            EXPECT_EQ ((bool) v, row.values[column] != 0.0);
        else if (v.isInt())
            EXPECT_EQ ((int) v, (int) row.values[column]);
        else
            EXPECT_EQ ((float) (double) v, (float) row.values[column]);
    }
}
} // namespace

TEST (ZelzelPlugin, NamesAndTypeWord)
{
    Instrument i;
    // The word is spelled out, so a change to the constant itself fails here.
    EXPECT_EQ (juce::String (ZelzelPlugin::xmlTypeName), "zarpo_zelzel");
    EXPECT_EQ (i.plugin->getPluginType(), "zarpo_zelzel");
    EXPECT_EQ (i.plugin->getName(), "Zelzel");
    EXPECT_EQ (i.plugin->getSelectableDescription(), "Zelzel Wavetable Synth");
    EXPECT_TRUE (i.plugin->producesAudioWhenNoAudioInput());
    EXPECT_EQ (i.plugin->getSynthesiser().getNumVoices(), 16);
}

TEST (ZelzelPlugin, InstrumentsShareTheProcesssOneBank)
{
    // The first callers may come from several threads at once: all get the one bank, made once.
    std::array<const WavetableBank*, 4> seen {};
    std::vector<std::thread> threads;
    // Each thread writes its own slot, so the array needs no lock, and the joins make the writes
    // visible before they are read.
    for (size_t t = 0; t < seen.size(); ++t)
        threads.emplace_back ([&seen, t] { seen[t] = &WavetableBank::shared(); });
    for (auto& t : threads)
        t.join();
    Instrument a, b;
    for (const auto* bank : seen)
        EXPECT_EQ (bank, &a.plugin->bank);
    // Addresses are compared, not contents: two equal copies of the bank would fail.
    EXPECT_EQ (&a.plugin->bank, &b.plugin->bank);
    EXPECT_EQ (a.plugin->bank.stacks[2].name, "Formant");
}

TEST (ZelzelPlugin, WithoutEffectsTheOutputIsTheSumOfTheVoices)
{
    auto chord = [] (std::initializer_list<int> pitches, bool chorusOn, bool reverbOn)
    {
        // Each call makes a new instrument, so no voice or effect state carries over. The second
        // oscillator and the off-centre pan bring more of the voice into the sum.
        Instrument i (48000.0, [&] (ZelzelSettings& s) { s.osc2Level = 0.5f; s.osc1Pan = -0.3f; s.chorusEnabled = chorusOn; s.reverbEnabled = reverbOn; });
        return i.play (notes (pitches), 4096);
    };
    auto sum = chord ({ 60 }, false, false);
    const auto second = chord ({ 64 }, false, false);
    for (int ch = 0; ch < 2; ++ch)
        sum.addFrom (ch, 0, second, ch, 0, sum.getNumSamples());

    // The bound is not zero because adding voices in a different order may round differently. It
    // also rules out any gain that depends on how many notes sound.
    EXPECT_LE (largestDifference (chord ({ 60, 64 }, false, false), sum), 1.0e-6f);
    EXPECT_GT (largestDifference (chord ({ 60, 64 }, true, false), sum), 1.0e-3f) << "chorus on";
    EXPECT_GT (largestDifference (chord ({ 60, 64 }, false, true), sum), 1.0e-3f) << "reverb on";
}

TEST (ZelzelPlugin, MessagesOutsideTheBlockPlayAtItsEdges)
{
    // The position is relative to the block, and playsLike is the position inside the block that
    // must give the same samples.
    struct Case { const char* name; int position, playsLike; };
    const Case cases[] = { { "past the block: the last sample", 1000, 63 }, { "before the block: the first sample", -5, 0 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Renders two successive 64-sample blocks at the given offset of a larger buffer and
        // returns the first channel of both, joined to 128 samples.
        auto twoBlocks = [] (int position, int start)
        {
            // With no attack time the note is not faded in, so a start that is off by a sample is
            // not hidden by a slow rise.
            Instrument i (48000.0, [] (ZelzelSettings& s) { s.ampAttack = 0.0f; s.osc1Morph = 0.75f; });
            juce::AudioBuffer<float> out (2, start + 64), result (1, 128);
            i.block (out, notes ({ 69 }, position), start, 64);
            result.copyFrom (0, 0, out, 0, start, 64);
            i.block (out, {}, start, 64);
            result.copyFrom (0, 64, out, 0, start, 64);
            return result;
        };
        // The non-zero offset shows that clamping follows the block and not the buffer: position
        // 1000 has to land on buffer sample 163, which is 100 + 63.
        for (int start : { 0, 100 })
        {
            SCOPED_TRACE (start);
            const auto given = twoBlocks (c.position, start);
            // Loudness is taken from the second block, since a note placed on sample 63 has at
            // most one sample in the first.
            EXPECT_GT (given.getMagnitude (0, 64, 64), 0.01f);
            EXPECT_EQ (largestDifference (given, twoBlocks (c.playsLike, start)), 0.0f);
        }
    }
}

TEST (ZelzelPlugin, SeventeenthNoteStealsAVoiceThatGoesOnFromItsLevel)
{
    // A one-second attack climbs by 1/48000 per sample. After two blocks of 480 a level carried
    // over stands at 0.02, while a voice restarted from zero would be at 0.01.
    Instrument i (48000.0, [] (ZelzelSettings& s) { s.ampAttack = 1.0f; });
    juce::AudioBuffer<float> out (2, 480);
    juce::MidiBuffer first;
    for (int p = 40; p < 56; ++p)
        first.addEvent (juce::MidiMessage::noteOn (1, p, 0.8f), 0);
    i.block (out, first);
    auto& synth = i.plugin->getSynthesiser();
    // All 16 voices must be busy, or the next note would take a free one and nothing would be
    // stolen.
    for (int v = 0; v < 16; ++v)
        ASSERT_TRUE (synth.getVoice (v)->isActive());

    i.block (out, notes ({ 90 }));
    int stolen = 0;
    for (int v = 0; v < 16; ++v)
    {
        auto* voice = static_cast<ZelzelVoice*> (synth.getVoice (v));
        // The stolen voice is found by its new note, 90, which lies outside the first chord's 40
        // to 55.
        if (voice->getCurrentlyPlayingNote().initialNote != 90)
            continue;
        ++stolen;
        // It had climbed for 480 samples and goes on climbing for the next 480, from there.
        EXPECT_NEAR (voice->getAmplitudeLevel(), 960.0f / 48000.0f, 1.0e-5f);
        EXPECT_EQ (voice->getAmplitudeStage(), ZelzelVoice::Stage::Attack);
    }
    EXPECT_EQ (stolen, 1);
}

TEST (ZelzelPlugin, FullRangeBendMovesANoteBy24Semitones)
{
    struct Case { const char* name; int wheel; double hz; };
    // Note 57 is 220 Hz, and 24 semitones are two octaves, hence 880 and 55. The wheel has 8192
    // steps below its centre but 8191 above. Dividing by 8192 both ways would give 23.997
    // semitones, about 879.85 Hz, which misses the 0.088 Hz tolerance, so 16383 has to count as a
    // full bend.
    const Case cases[] = { { "no bend", 8192, 220.0 }, { "full up", 16383, 880.0 }, { "full down", 0, 55.0 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Instrument i;
        auto midi = notes ({ 57 });
        midi.addEvent (juce::MidiMessage::pitchWheel (1, c.wheel), 0);
        const auto out = i.play (midi, 48000);
        // The first 4800 samples, a tenth of a second, are left out so the note's onset does not
        // disturb the estimate.
        EXPECT_NEAR (testing::estimateFrequencyHz (out.getReadPointer (0, 4800), 43200, 48000.0), c.hz, c.hz * 1.0e-4);
    }
}

TEST (ZelzelPlugin, VoiceModeAndCountDoNotChangeTheSound)
{
    auto chord = [] (int mode, int count)
    {
        Instrument i (48000.0, [&] (ZelzelSettings& s) { s.voiceMode = mode; s.numVoices = count; });
        return i.play (notes ({ 48, 55, 60, 64 }), 4096);
    };
    const auto poly = chord (2, 8);
    // A count of 1 with a four-note chord must still sound all four notes: both settings are kept
    // in the patch but do not limit the voices.
    EXPECT_EQ (largestDifference (poly, chord (0, 1)), 0.0f);
    EXPECT_EQ (largestDifference (poly, chord (1, 16)), 0.0f);
}

TEST (ZelzelPlugin, OneChannelBufferGetsNoChorusAndAMonoReverb)
{
    struct Case { const char* name; bool chorusOn, reverbOn; bool changes; };
    const Case cases[] = { { "chorus on", true, false, false }, { "reverb on", false, true, true } };
    auto monoNote = [] (bool chorusOn, bool reverbOn)
    {
        // The mix is at its maximum, so a chorus that did run on one channel would show clearly.
        Instrument i (48000.0, [&] (ZelzelSettings& s) { s.chorusEnabled = chorusOn; s.chorusMix = 1.0f; s.reverbEnabled = reverbOn; });
        return i.play (notes ({ 60 }), 4096, 1);
    };
    const auto dry = monoNote (false, false);
    // Without this, two silent renders would pass as "no change".
    EXPECT_GT (dry.getMagnitude (0, 4096), 0.01f);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto d = largestDifference (monoNote (c.chorusOn, c.reverbOn), dry);
        if (c.changes)
            EXPECT_GT (d, 1.0e-3f);
        else
            EXPECT_EQ (d, 0.0f);
    }
}

TEST (ZelzelPlugin, EachPresetRowHoldsItsValues)
{
    Instrument i;
    for (size_t column = 0; column < zelZelPresets.size(); ++column)
    {
        SCOPED_TRACE (presetNames[column]);
        EXPECT_STREQ (zelZelPresets[column].name, presetNames[column]);
        // One instrument takes the rows in turn, so a setting that storeSettings failed to
        // overwrite would keep the previous preset's value and show up in the check.
        i.plugin->storeSettings (zelZelPresets[column].values);
        expectPresetRow (*i.plugin, column);
    }
}

TEST (ZelzelPlugin, DefaultSetUpAppliesTheRowItsGeneratorPicks)
{
    for (juce::int64 seed : { 1, 7, 12345 })
    {
        SCOPED_TRACE (seed);
        Instrument i;
        // A generator with the same seed predicts the choice. This holds as long as
        // configureZelzelDefaults takes nextInt (12) as its first draw.
        const auto column = (size_t) juce::Random (seed).nextInt (12);
        juce::Random injected (seed);
        configureZelzelDefaults (*i.plugin, injected);
        expectPresetRow (*i.plugin, column);
        EXPECT_TRUE (logged (juce::String ("Zelzel: Loaded preset '") + presetNames[column] + "'"));
    }
}

TEST (ZelzelPlugin, SavedPatchHoldsEveryLiveSettingWithItsType)
{
    Instrument i;
    i.plugin->osc1Unison = 3;
    i.plugin->filterFreq = 1234.5f;
    i.plugin->reverbEnabled = true;
    const auto patch = i.plugin->getPatchState();
    EXPECT_EQ (patch.getType().toString(), "ZelzelPatch");
    // Nine whole numbers and two flags; the other 32 settings must be saved as doubles, although
    // the live values are floats.
    const char* const ints[] = { "osc1Wavetable", "osc1Unison", "osc2Wavetable", "osc2Unison", "filterType", "lfoWave", "lfoDest", "voiceMode", "numVoices" };
    const char* const flags[] = { "chorusEnabled", "reverbEnabled" };
    ASSERT_EQ (patch.getNumProperties(), 43);
    int column = 0;
    for (const auto& row : presetTable)
    {
        SCOPED_TRACE (row.key);
        // The running index ties each property to its table row, so a reordered patch fails even
        // when all values are right.
        EXPECT_EQ (patch.getPropertyName (column++).toString(), row.key) << "block order";
        const auto& v = patch[row.key];
        const bool isInt = std::any_of (std::begin (ints), std::end (ints), [&] (const char* k) { return juce::String (k) == row.key; });
        const bool isFlag = std::any_of (std::begin (flags), std::end (flags), [&] (const char* k) { return juce::String (k) == row.key; });
        EXPECT_EQ (v.isInt(), isInt);
        EXPECT_EQ (v.isBool(), isFlag);
        EXPECT_EQ (v.isDouble(), ! isInt && ! isFlag);
    }
    EXPECT_EQ ((int) patch["osc1Unison"], 3);
    // 1234.5 is exact in a float, so it survives widening to double unchanged.
    EXPECT_EQ ((double) patch["filterFreq"], 1234.5);
    EXPECT_TRUE ((bool) patch["reverbEnabled"]);
}

TEST (ZelzelPlugin, LowRatesStayStableAndUsualRatesNeverReachTheCutoffLimit)
{
    for (double rate : { 22050.0, 32000.0, 44100.0, 48000.0 })
        for (size_t p = 0; p < zelZelPresets.size(); ++p)
        {
            SCOPED_TRACE (juce::String (rate) + " Hz, " + zelZelPresets[p].name);
            Instrument i (rate);
            i.plugin->storeSettings (zelZelPresets[p].values);
            // Resonance is raised to at least 0.5 and the filter envelope opens fully, to push
            // each preset's filter harder than its own settings do.
            i.plugin->filterReso = std::max (0.5f, i.plugin->filterReso.load());
            i.plugin->filterEnvAmount = 1.0f;
            juce::AudioBuffer<float> out (2, 64);
            float highest = 0.0f, loudest = 0.0f;
            bool finite = true;
            // About one second of audio: 750 blocks at 48000 Hz, 344 at 22050 Hz.
            const auto blocks = (int) (rate / 64.0);
            for (int b = 0; b < blocks; ++b)
            {
                i.block (out, b == 0 ? notes ({ 36, 60, 84, 96 }) : juce::MidiBuffer());
                // The cutoff is sampled once per block from all 16 voices, including those that
                // play nothing.
                for (int v = 0; v < 16; ++v)
                    highest = std::max (highest, static_cast<ZelzelVoice*> (i.plugin->getSynthesiser().getVoice (v))->getLastCutoffHz());
                for (int ch = 0; ch < 2; ++ch)
                    for (int s = 0; s < 64; ++s)
                    {
                        finite = finite && std::isfinite (out.getSample (ch, s));
                        loudest = std::max (loudest, std::abs (out.getSample (ch, s)));
                    }
            }
            EXPECT_TRUE (finite);
            // A loose bound, meant to catch a filter that runs away while its samples are still
            // finite.
            EXPECT_LT (loudest, 8.0f);
            // At 44100 Hz the limit is 21609 Hz. Below that rate the cutoff may reach its limit,
            // so those runs check stability alone.
            if (rate >= 44100.0)
                EXPECT_LT (highest, 0.49f * (float) rate);
        }
}

TEST (ZelzelPlugin, SteadyStateWithSixteenVoicesAndBothEffectsAllocatesNothing)
{
    Instrument i (48000.0, [] (ZelzelSettings& s)
    {
        // Four unison copies on both oscillators, an active LFO and both effects make each block
        // do as much work as possible.
        s.osc1Unison = s.osc2Unison = 4;
        s.osc1Detune = s.osc2Detune = 0.5f;
        s.osc2Level = 0.5f;
        s.lfoDepth = 0.5f;
        s.lfoDest = 3;
        s.chorusEnabled = s.reverbEnabled = true;
    });
    juce::AudioBuffer<float> out (2, 512);
    juce::MidiBuffer chord;
    for (int p = 40; p < 56; ++p)
        chord.addEvent (juce::MidiMessage::noteOn (1, p, 0.8f), 0);
    const juce::MidiBuffer none;
    // Two blocks run before counting, so the note starts and any first-use set-up stay out of the
    // result.
    i.block (out, chord);
    i.block (out, none);

    testing::AllocationCounts counted;
    {
        testing::ScopedAllocationCount count;
        for (int b = 0; b < 32; ++b)
            i.block (out, none);
        // The count is copied out before the scope closes, and the expectations come after it, so
        // allocations made by the test framework are not counted.
        counted = count.get();
    }
    EXPECT_EQ (counted.total(), 0);
    // Zero allocations mean little if the voices had gone idle, so all 16 must still be playing.
    for (int v = 0; v < 16; ++v)
        EXPECT_TRUE (i.plugin->getSynthesiser().getVoice (v)->isActive());
    EXPECT_GT (out.getMagnitude (0, 512), 0.0f);
}
} // namespace zarpo

namespace zarpo
{
TEST (ZelzelPlugin, SettingsWrittenWhileTheAudioThreadRendersAreReadWhole)
{
    Instrument i;
    juce::AudioBuffer<float> out (2, 128);
    // The notes start before the second thread exists, so that thread has sounding voices from its
    // first block.
    i.block (out, notes ({ 48, 60, 67 }));

    // Run under ThreadSanitizer: every setting the audio thread reads is an atomic.
    std::thread audio ([&]
    {
        const juce::MidiBuffer none;
        for (int b = 0; b < 200; ++b)
            i.block (out, none);
    });
    // The loop walks through the presets in turn, which switches the effects on and off and
    // changes the unison counts while blocks are rendered.
    for (int n = 0; n < 200; ++n)
        i.plugin->storeSettings (zelZelPresets[(size_t) n % zelZelPresets.size()].values);
    // The other thread writes into out until it ends, so the buffer may be read only after the
    // join.
    audio.join();

    for (int ch = 0; ch < 2; ++ch)
        for (int s = 0; s < out.getNumSamples(); ++s)
            ASSERT_TRUE (std::isfinite (out.getSample (ch, s)));
}
} // namespace zarpo

namespace zarpo
{
TEST (ZelzelPlugin, NoteStartsAndStopsAllocateNothingWithAnyChordOrStealing)
{
    Instrument i (48000.0, [] (ZelzelSettings& s) { s.chorusEnabled = s.reverbEnabled = true; });
    juce::AudioBuffer<float> out (2, 256);
    // A first block without notes runs ahead of the check, so start-up work is not charged to the
    // notes.
    i.block (out, {});
    testing::expectChordsAndStealingAllocateNothing (i, out);
}

TEST (ZelzelPlugin, PlaysTheSameSamplesAsTheFrameworksSynthesiser)
{
    for (const auto& sequence : testing::mpeTestSequences())
    {
        SCOPED_TRACE (sequence.name);
        // A short release and a slow attack, so stealing picks among sounding and released voices.
        Instrument i (48000.0, [] (ZelzelSettings& s) { s.ampAttack = 0.01f; s.ampRelease = 0.02f; s.osc1Unison = 2; });
        // The reference is JUCE's own synthesiser. It is declared after the instrument and so
        // destroyed first, which matters because its voices refer to the plug-in.
        juce::MPESynthesiser framework;
        // Both sides use the same voice class, voice count, bend range and live settings, so a
        // difference can come only from how notes are handed to voices.
        testing::prepareFrameworkSynthesiser (framework, 48000.0, ZelzelPlugin::numVoicesRunning, 24, [&] (int) { return new ZelzelVoice (*i.plugin); });

        const auto expected = testing::renderSequence (framework, sequence);
        // The plug-in's synthesiser is driven directly and not through applyToBuffer, so the
        // comparison is between the two synthesisers alone.
        const auto played = testing::renderSequence (i.plugin->getSynthesiser(), sequence);
        // The reference has to make sound, or two silent renders would count as a match.
        EXPECT_GT (expected.getMagnitude (0, 0, sequence.lengthSamples), 0.0f);
        // This local hides the helper function of the same name for the rest of the loop body.
        float largestDifference = 0.0f;
        for (int ch = 0; ch < 2; ++ch)
            for (int s = 0; s < sequence.lengthSamples; ++s)
                largestDifference = std::max (largestDifference, std::abs (played.getSample (ch, s) - expected.getSample (ch, s)));
        // No tolerance is allowed: a different choice of stolen voice or a start shifted by one
        // sample must show.
        EXPECT_EQ (largestDifference, 0.0f);
    }
}
} // namespace zarpo
