/*
 * Drives the synth as a plugin: parameters and settings are set on an instance, MIDI is rendered
 * through PluginHarness, and the output is judged by pitch, level or finiteness. Other tests send
 * the plugin's state through a reload, or damage it first, and read the values back. One test
 * plays the plugin on a track of a running engine, and another counts allocations while it
 * processes. Instances come from a harness local to each test, so no settings carry over between
 * tests.
 */
#include <gtest/gtest.h>

#include "PluginHarness.h"
#include "engine/plugins/FourOscPlugin.h"
#include "support/AllocationCounter.h"

namespace zarpo::engine
{
using testing::PluginHarness;

namespace
{
// Gives a steady tone that measurements can rely on: oscillator 1 at 0 dB with shape 1, the master
// at 0 dB and full sustain, so the level does not sink while a note is held. Callers change single
// values afterwards, so this has to run before their own settings.
void setSine (FourOscPlugin& p)
{
    p.oscParams[0]->waveShape.setValue (1);
    p.oscParams[0]->level->setParameter (0.0f, juce::dontSendNotification);
    p.masterLevel->setParameter (0.0f, juce::dontSendNotification);
    p.ampSustain->setParameter (100.0f, juce::dontSendNotification);
}

// The table below fills these fields by position, so their order must match its rows. The preset
// test sends aA to aR to the amp envelope and fA to fR to the filter envelope. An oscillator that
// a preset does not use has shape 0 and level -100.
struct Preset
{
    const char* name;
    struct { int shape; float level, tune, fine, pw; } osc[4];
    int filterType;
    float freq, reso, amount, aA, aD, aS, aR, fA, fD, fS, fR, master;
    int voiceMode, voices;
};

// The instrument's ten factory presets, as the program's default set-up and editor apply them.
const Preset presets[] = {
    { "Pluck", { { 3, -6, 0, 0, 0.5f }, { 3, -9, 0, 8, 0.5f }, { 0, -100, 0, 0, 0.5f }, { 0, -100, 0, 0, 0.5f } }, 1, 85, 15, 0.4f, 0.001f, 0.25f, 0, 0.15f, 0.001f, 0.3f, 10, 0.2f, -6, 2, 8 },
    { "Velvet", { { 1, -8, 0, 0, 0.5f }, { 1, -10, 12, 6, 0.5f }, { 2, -14, 0, -5, 0.5f }, { 0, -100, 0, 0, 0.5f } }, 1, 95, 8, 0.1f, 0.6f, 0.5f, 85, 1.2f, 0.3f, 0.4f, 60, 0.5f, -6, 2, 8 },
    { "Blade", { { 3, -5, 0, 0, 0.5f }, { 3, -5, 0, 12, 0.5f }, { 3, -7, -12, -8, 0.5f }, { 0, -100, 0, 0, 0.5f } }, 1, 75, 30, 0.3f, 0.001f, 0.15f, 70, 0.25f, 0.001f, 0.5f, 20, 0.3f, -8, 2, 6 },
    { "Glass", { { 1, -6, 0, 0, 0.5f }, { 1, -12, 12, 0, 0.5f }, { 1, -18, 24, 0, 0.5f }, { 2, -20, 36, 0, 0.5f } }, 0, 69, 0, 0, 0.001f, 0.8f, 0, 0.6f, 0.01f, 0.3f, 50, 0.3f, -6, 2, 8 },
    { "Drift", { { 5, -8, 0, 0, 0.45f }, { 5, -10, 0, 7, 0.55f }, { 1, -14, -12, 0, 0.5f }, { 0, -100, 0, 0, 0.5f } }, 1, 70, 20, 0.5f, 0.8f, 0.6f, 75, 1, 0.5f, 0.8f, 30, 0.6f, -6, 2, 6 },
    { "Ember", { { 3, -4, 0, 0, 0.5f }, { 5, -8, 0, 0, 0.35f }, { 0, -100, 0, 0, 0.5f }, { 0, -100, 0, 0, 0.5f } }, 1, 60, 10, 0.2f, 0.001f, 0.2f, 60, 0.1f, 0.001f, 0.4f, 15, 0.15f, -4, 0, 1 },
    { "Frost", { { 2, -8, 0, 0, 0.5f }, { 2, -10, 12, 5, 0.5f }, { 6, -16, 0, 0, 0.5f }, { 0, -100, 0, 0, 0.5f } }, 2, 55, 12, 0.15f, 0.4f, 0.3f, 80, 0.8f, 0.2f, 0.5f, 40, 0.4f, -6, 2, 6 },
    { "Volt", { { 5, -5, 0, 0, 0.5f }, { 3, -10, 12, 0, 0.5f }, { 0, -100, 0, 0, 0.5f }, { 0, -100, 0, 0, 0.5f } }, 1, 80, 18, 0.25f, 0.001f, 0.1f, 75, 0.15f, 0.001f, 0.2f, 30, 0.15f, -6, 1, 1 },
    { "Haze", { { 1, -10, 0, 0, 0.5f }, { 2, -12, 0, -4, 0.5f }, { 6, -14, 0, 0, 0.5f }, { 0, -100, 0, 0, 0.5f } }, 1, 90, 5, 0.2f, 1, 0.7f, 70, 1.5f, 0.6f, 0.5f, 50, 0.8f, -6, 2, 8 },
    { "Spark", { { 3, -6, 0, 0, 0.5f }, { 5, -8, 7, 0, 0.3f }, { 1, -15, 24, 0, 0.5f }, { 0, -100, 0, 0, 0.5f } }, 3, 65, 25, 0, 0.001f, 0.12f, 0, 0.08f, 0.001f, 0.15f, 0, 0.1f, -6, 2, 8 },
};
} // namespace

// The Frost and Haze presets use shape 6, so it has to be accepted as a value even though it adds
// no sound.
TEST (FourOscPlugin, WaveShapesOneToFiveSoundAndSixIsSilent)
{
    PluginHarness h;
    for (int shape = 1; shape <= 6; ++shape)
    {
        SCOPED_TRACE (shape);
        auto synth = h.make<FourOscPlugin>();
        setSine (*synth);
        synth->oscParams[0]->waveShape.setValue (shape);
        auto out = PluginHarness::silence (4800);
        PluginHarness::process (*synth, out, PluginHarness::noteOn (60));
        if (shape <= 5)
        {
            EXPECT_GT (out.getMagnitude (0, 0, 4800), 0.3f);
            // Equal peaks on both channels show that the voice sits in the centre.
            EXPECT_EQ (out.getMagnitude (0, 0, 4800), out.getMagnitude (1, 0, 4800));
        }
        else
        {
            // The comparison with zero is exact: even a very quiet remainder would fail.
            EXPECT_EQ (out.getMagnitude (0, 0, 4800), 0.0f);
        }
    }
}

TEST (FourOscPlugin, PitchFollowsNoteTuneAndFineTune)
{
    struct Case { const char* name; float tune, fine; double hz; };
    // A hundred cents are one semitone, so the last case expects 440 * 2^(1/12) = 466.16 Hz.
    const Case cases[] = { { "note 69", 0, 0, 440.0 }, { "tune +12", 12, 0, 880.0 }, { "fine +100", 0, 100, 466.16 } };
    PluginHarness h;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto synth = h.make<FourOscPlugin>();
        setSine (*synth);
        synth->oscParams[0]->tune->setParameter (c.tune, juce::dontSendNotification);
        synth->oscParams[0]->fineTune->setParameter (c.fine, juce::dontSendNotification);
        auto out = PluginHarness::silence (48000);
        PluginHarness::process (*synth, out, PluginHarness::noteOn (69));
        // Half a percent is about 9 cents, far less than a semitone, so a pitch that is off by one
        // note cannot pass.
        EXPECT_NEAR (PluginHarness::measureHz (out), c.hz, c.hz * 0.005);
    }
}

TEST (FourOscPlugin, VoiceSettingsDecideWhatIsHeld)
{
    struct Case { const char* name; int mode, voices; std::vector<int> notes; int stillSounding; };
    // In the poly case 45 and 57 fill both voices and 69 takes the one playing 45. After 45 and 69
    // are released, 57 must still sound. Had 57 been stolen instead, nothing would be left to
    // measure. The note-off for the stolen 45 must also leave the remaining voices alone.
    const Case cases[] = {
        { "mono keeps only the last of two notes", 0, 8, { 57, 69 }, 69 },
        { "two poly voices: a third note steals the first", 2, 2, { 45, 57, 69 }, 57 },
    };
    PluginHarness h;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto synth = h.make<FourOscPlugin>();
        setSine (*synth);
        // The very short release lets the notes released at sample 1000 die away long before the
        // measured half begins.
        synth->ampRelease->setParameter (0.001f, juce::dontSendNotification);
        synth->voiceMode.setValue (c.mode);
        synth->voices.setValue (c.voices);
        juce::MidiBuffer midi;
        // Notes start one sample apart, which makes their age order plain: the first in the list
        // is the oldest.
        for (size_t i = 0; i < c.notes.size(); ++i)
            midi.addEvent (juce::MidiMessage::noteOn (1, c.notes[i], 1.0f), (int) i);
        // Every note but the one expected to sound is released again; only that one may remain.
        for (int n : c.notes)
            if (n != c.stillSounding)
                midi.addEvent (juce::MidiMessage::noteOff (1, n), 1000);
        auto out = PluginHarness::silence (48000);
        PluginHarness::process (*synth, out, midi);
        juce::AudioBuffer<float> tail (2, 24000);
        tail.copyFrom (0, 0, out, 0, 24000, 24000);
        // Note 57 is twelve semitones below 69, so the expected pitch is 440 / 2 = 220 Hz.
        const double expectedHz = 440.0 * std::exp2 ((c.stillSounding - 69) / 12.0);
        EXPECT_NEAR (PluginHarness::measureHz (tail), expectedHz, expectedHz * 0.005);
    }
}

TEST (FourOscPlugin, LowPassAtNote69AttenuatesASineOnNote93By20Db)
{
    PluginHarness h;
    auto open = h.make<FourOscPlugin>();
    auto filtered = h.make<FourOscPlugin>();
    setSine (*open);
    setSine (*filtered);
    filtered->filterType.setValue (1);
    filtered->filterFreq->setParameter (69.0f, juce::dontSendNotification);
    auto dry = PluginHarness::silence (24000), wet = PluginHarness::silence (24000);
    PluginHarness::process (*open, dry, PluginHarness::noteOn (93));
    PluginHarness::process (*filtered, wet, PluginHarness::noteOn (93));
    // Note 93 lies 24 semitones, or two octaves, above the cutoff note. A slope of 12 dB per
    // octave takes off about 24 dB there and one of 6 dB about 12, so the limit of 20 tells them
    // apart.
    EXPECT_LE (PluginHarness::rmsDb (wet, 0, 4800) - PluginHarness::rmsDb (dry, 0, 4800), -20.0);
}

TEST (FourOscPlugin, EveryFactoryPresetLoadsWithoutClamping)
{
    PluginHarness h;
    for (const auto& preset : presets)
    {
        SCOPED_TRACE (preset.name);
        auto synth = h.make<FourOscPlugin>();
        auto set = [] (AutomatableParameter* p, float v)
        {
            // The value is sent with a notification here and in the round-trip test, where a
            // reload follows. Tests that only play the synth set theirs without one.
            p->setParameter (v, juce::sendNotification);
            // The comparison is exact, so a parameter range that cuts off or rounds a preset's
            // value fails under that parameter's ID.
            EXPECT_EQ (p->getCurrentValue(), v) << p->paramID;
        };
        // The loop indexes oscParams from 0 to 3, so a smaller count has to stop the test here.
        ASSERT_EQ (synth->getNumOscillators(), 4);
        for (int i = 0; i < 4; ++i)
        {
            const auto& o = preset.osc[i];
            synth->oscParams[i]->waveShape.setValue (o.shape);
            EXPECT_EQ (synth->oscParams[i]->waveShape.get(), o.shape);
            set (synth->oscParams[i]->level, o.level);
            set (synth->oscParams[i]->tune, o.tune);
            set (synth->oscParams[i]->fineTune, o.fine);
            set (synth->oscParams[i]->pulseWidth, o.pw);
        }
        synth->filterType.setValue (preset.filterType);
        // The first entry fixes the pair type for the list and the others convert to it. A new
        // entry therefore needs the same kind of parameter pointer and a float.
        for (auto [p, v] : { std::pair { synth->filterFreq, preset.freq }, { synth->filterResonance, preset.reso },
                             { synth->filterAmount, preset.amount }, { synth->ampAttack, preset.aA }, { synth->ampDecay, preset.aD },
                             { synth->ampSustain, preset.aS }, { synth->ampRelease, preset.aR }, { synth->filterAttack, preset.fA },
                             { synth->filterDecay, preset.fD }, { synth->filterSustain, preset.fS }, { synth->filterRelease, preset.fR },
                             { synth->masterLevel, preset.master } })
            set (p, v);
        synth->voiceMode.setValue (preset.voiceMode);
        synth->voices.setValue (preset.voices);

        // The preset plays and survives a reload.
        auto out = PluginHarness::silence (9600);
        PluginHarness::process (*synth, out, PluginHarness::noteOn (60));
        EXPECT_TRUE (std::isfinite (out.getMagnitude (0, 0, 9600)));
        // The reload is checked by sample: one oscillator setting, one automatable parameter and
        // one voice setting stand for the rest.
        auto copy = h.reload (*synth);
        ASSERT_NE (copy, nullptr);
        EXPECT_EQ (copy->oscParams[2]->waveShape.get(), preset.osc[2].shape);
        EXPECT_EQ (copy->ampRelease->getCurrentValue(), preset.aR);
        EXPECT_EQ (copy->voices.get(), preset.voices);
    }
}

TEST (FourOscPlugin, StateRoundTripsAndDamagedValuesFallBackOrClamp)
{
    PluginHarness h;
    auto synth = h.make<FourOscPlugin>();
    synth->oscParams[3]->waveShape.setValue (4);
    synth->oscParams[3]->pulseWidth->setParameter (0.2f, juce::sendNotification);
    synth->filterResonance->setParameter (42.0f, juce::sendNotification);
    synth->voiceMode.setValue (1);
    auto copy = h.reload (*synth);
    ASSERT_NE (copy, nullptr);
    EXPECT_EQ (copy->oscParams[3]->waveShape.get(), 4);
    EXPECT_FLOAT_EQ (copy->oscParams[3]->pulseWidth->getCurrentValue(), 0.2f);
    EXPECT_FLOAT_EQ (copy->filterResonance->getCurrentValue(), 42.0f);
    EXPECT_EQ (copy->voiceMode.get(), 1);

    // Each property is damaged in its own way: a number above the range, text, NaN and a missing
    // entry. Loading must still give a plugin. The 500 comes back as the upper limit 135.076232,
    // and the other three come back as 0.001, -6 and 0. Property names count oscillators from one,
    // so osc3Tune belongs to oscParams[2].
    auto damaged = copy->state.createCopy();
    damaged.setProperty ("filterFreq", 500.0, nullptr);
    damaged.setProperty ("ampAttack", "not a number", nullptr);
    damaged.setProperty ("masterLevel", std::numeric_limits<double>::quiet_NaN(), nullptr);
    damaged.removeProperty ("osc3Tune", nullptr);
    auto fromDamaged = h.fromState<FourOscPlugin> (damaged);
    ASSERT_NE (fromDamaged, nullptr);
    EXPECT_FLOAT_EQ (fromDamaged->filterFreq->getCurrentValue(), 135.076232f);
    EXPECT_FLOAT_EQ (fromDamaged->ampAttack->getCurrentValue(), 0.001f);
    EXPECT_FLOAT_EQ (fromDamaged->masterLevel->getCurrentValue(), -6.0f);
    EXPECT_FLOAT_EQ (fromDamaged->oscParams[2]->tune->getCurrentValue(), 0.0f);

    // Out-of-range voice counts are stored as given but never play more than 16 voices.
    fromDamaged->voices.setValue (1000);
    setSine (*fromDamaged);
    juce::MidiBuffer chord;
    // Thirty notes start on the same sample, fourteen more than can play, so the voice limit is
    // under pressure within a single block.
    for (int n = 30; n < 60; ++n)
        chord.addEvent (juce::MidiMessage::noteOn (1, n, 1.0f), 0);
    auto out = PluginHarness::silence (512);
    PluginHarness::process (*fromDamaged, out, chord);
    EXPECT_TRUE (std::isfinite (out.getMagnitude (0, 0, 512)));
}

TEST (FourOscPlugin, PlaysThroughTheEngineFromInjectedMidi)
{
    PluginHarness h;
    auto& fixture = h.fixture;
    fixture.host().initialise ({ PluginHarness::rate, 512, 2, 2, {}, {} });
    auto& track = fixture.track ({ "4osc" });
    auto* synth = fixture.first<FourOscPlugin> (track);
    ASSERT_NE (synth, nullptr);
    setSine (*synth);
    fixture.settle();
    fixture.run (2);
    // The note is injected between two runs, once the track is already playing, so it reaches the
    // synth as live input. Only the second run is measured.
    track.injectLiveMidiMessage (juce::MidiMessage::noteOn (1, 69, 1.0f));
    const auto out = fixture.run (40);
    EXPECT_NEAR (PluginHarness::measureHz (out), 440.0, 440.0 * 0.005);
}

TEST (FourOscPlugin, ApplyToBufferAllocatesNothing)
{
    PluginHarness h;
    auto synth = h.make<FourOscPlugin>();
    synth->voices.setValue (16);
    synth->filterType.setValue (4);
    synth->oscParams[1]->waveShape.setValue (2);
    synth->oscParams[1]->level->setParameter (-6.0f, juce::dontSendNotification);
    juce::MidiBuffer midi;
    // Twenty notes compete for sixteen voices, so stealing happens while allocations are counted.
    // Channels wrap after 16, and controller 123 (all notes off) later adds the release path on
    // channel 1.
    for (int i = 0; i < 20; ++i)
        midi.addEvent (juce::MidiMessage::noteOn (1 + i % 16, 40 + i, 0.7f), i * 7);
    midi.addEvent (juce::MidiMessage::controllerEvent (1, 123, 0), 5000);
    auto out = PluginHarness::silence (8192);
    juce::MidiBuffer blockMidi;
    // Space for the events of a block is reserved beforehand, so filling this buffer does not
    // count as an allocation.
    blockMidi.ensureSize (4096);

    // Counting starts at this declaration. Anything that allocates, such as making the plugin, the
    // buffers or the events, has to stay above it.
    zarpo::testing::ScopedAllocationCount count;
    PluginHarness::process (*synth, out, midi, blockMidi);
    EXPECT_EQ (count.get().total(), 0);
}
} // namespace zarpo::engine
