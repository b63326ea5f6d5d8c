// Every factory sound of the built-in instruments peaks at or below 0 dBFS at the instrument's own
// output (no mixer, no limiter):
// - a melodic preset plays the four-note chord root, major third, fifth and major seventh at
//   velocity 100 on every root from C2 to C5 (C2-E2-G2-B2 up to C5-E5-G5-B5), each held 2 s with
//   1 s of release after it (the peak comes while the chord is held), and the loudest counts;
// - a drum kit plays every drum groove of the clip library once through at the groove's own tempo
//   and velocities, then 2 s of tail, and the four pads kick, snare, closed hi-hat and crash
//   together at velocity 100.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

#include "AudioPluginTestEdit.h"
#include "audio/InternalPluginHelpers.h"
#include "audio/MeliskPlugin.h"
#include "audio/MeliskPresets.h"
#include "audio/TulloxPlugin.h"
#include "audio/TulloxPresets.h"
#include "audio/ZelzelPlugin.h"
#include "audio/ZelzelPresets.h"
#include "composition/DrumClipLibrary.h"
#include "composition/MidiImporter.h"
#include "composition/Pattern.h"
#include "engine/plugins/BuiltInPluginTypes.h"
#include "engine/plugins/FourOscPlugin.h"
#include "engine/plugins/SamplerPlugin.h"

namespace zarpo
{
namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 512;
constexpr juce::uint8 chordVelocity = 100;
const int chordShape[] = { 0, 4, 7, 11 };   // root, major third, fifth, major seventh
constexpr int lowestRoot = 36, highestRoot = 72;   // C2 to C5
const int drumPads[] = { 36, 38, 42, 49 };   // kick, snare, closed hi-hat, crash

/** A MIDI event at a sample position. */
struct Timed
{
    int sample;
    juce::MidiMessage message;
};

std::vector<Timed> chordEvents (const int* notes, int count, double holdSeconds)
{
    std::vector<Timed> events;
    for (int i = 0; i < count; ++i)
        events.push_back ({ 0, juce::MidiMessage::noteOn (1, notes[i], chordVelocity) });
    for (int i = 0; i < count; ++i)
        events.push_back ({ (int) (holdSeconds * rate), juce::MidiMessage::noteOff (1, notes[i]) });
    return events;
}

/** A drum groove's notes at its own tempo, note-offs where the clip ends them. */
std::vector<Timed> grooveEvents (const DrumClipLibrary::DrumClipInfo& clip)
{
    std::vector<Timed> events;
    const auto pattern = MidiImporter::createPatternFromMidiData (clip.data, (std::uint64_t) clip.dataSize, clip.displayName);
    if (pattern == nullptr)
        return events;
    const double samplesPerBeat = rate * 60.0 / clip.bpm;
    for (const auto& n : pattern->states[(size_t) pattern->activeState].notes)
    {
        const auto velocity = (juce::uint8) juce::jlimit (1, 127, juce::roundToInt (n.velocity * 127.0f));
        events.push_back ({ (int) std::lround (n.start * samplesPerBeat), juce::MidiMessage::noteOn (1, n.pitch, velocity) });
        events.push_back ({ (int) std::lround ((n.start + n.duration) * samplesPerBeat), juce::MidiMessage::noteOff (1, n.pitch) });
    }
    std::stable_sort (events.begin(), events.end(), [] (const Timed& a, const Timed& b) { return a.sample < b.sample; });
    return events;
}

/** The highest absolute sample of either channel while the events play and tailSeconds after the
    last of them. The plug-in is reset first, so every render starts from silence. */
float peakOf (engine::Plugin& plugin, const std::vector<Timed>& events, double tailSeconds)
{
    plugin.reset();
    const int last = events.empty() ? 0 : events.back().sample;
    const int total = last + (int) (tailSeconds * rate);
    juce::AudioBuffer<float> out (2, blockSize);
    juce::MidiBuffer midi;
    size_t next = 0;
    float peak = 0.0f;
    for (int start = 0; start < total; start += blockSize)
    {
        const int n = std::min (blockSize, total - start);
        midi.clear();
        while (next < events.size() && events[next].sample < start + n)
        {
            midi.addEvent (events[next].message, events[next].sample - start);
            ++next;
        }
        out.clear();
        engine::PluginRenderContext rc;
        rc.destBuffer = &out;
        rc.bufferStartSample = 0;
        rc.bufferNumSamples = n;
        rc.bufferForMidiMessages = &midi;
        rc.isPlaying = true;
        plugin.applyToBuffer (rc);
        for (int c = 0; c < out.getNumChannels(); ++c)
            peak = std::max (peak, out.getMagnitude (c, 0, n));
    }
    return peak;
}

/** The loudest chord of every root from C2 to C5, with the root it was played on. */
float loudestChord (engine::Plugin& plugin, int& loudestRoot)
{
    float peak = 0.0f;
    for (int root = lowestRoot; root <= highestRoot; ++root)
    {
        int notes[4];
        for (int i = 0; i < 4; ++i)
            notes[i] = root + chordShape[i];
        const auto p = peakOf (plugin, chordEvents (notes, 4, 2.0), 1.0);
        if (p > peak)
        {
            peak = p;
            loudestRoot = root;
        }
    }
    return peak;
}

/** The loudest of the kit's four-pad hit and every groove of the library. */
float kitPeak (engine::Plugin& plugin, juce::String& loudest)
{
    float peak = peakOf (plugin, chordEvents (drumPads, 4, 0.25), 2.0);
    loudest = "pads";
    for (const auto& clip : DrumClipLibrary::getClips())
    {
        const auto p = peakOf (plugin, grooveEvents (clip), 2.0);
        if (p > peak)
        {
            peak = p;
            loudest = clip.displayName;
        }
    }
    return peak;
}

juce::String decibels (float gain)
{
    return juce::String (juce::Decibels::gainToDecibels (gain, -100.0f), 2) + " dBFS";
}

class FactoryLevelsTest : public ::testing::Test
{
protected:
    FactoryLevelsTest() { engine::registerBuiltInInstrumentsAndEffects (env.engine->getPluginManager()); }

    template <class T>
    juce::ReferenceCountedObjectPtr<T> prepared()
    {
        auto plugin = env.make<T>();
        if (plugin != nullptr)
            plugin->initialiseIfNeeded ({ rate, blockSize, false });
        return plugin;
    }

    static void expectAtMostFullScale (const juce::String& name, float peak)
    {
        EXPECT_LE (peak, 1.0f) << name << " peaks at " << decibels (peak);
        EXPECT_GT (peak, 0.01f) << name << " is silent";
    }

    testing::AudioPluginTestEdit env;
};
} // namespace

// One case per preset, so the presets' renders run side by side.
class PresetLevelsTest : public FactoryLevelsTest, public ::testing::WithParamInterface<int>
{
protected:
    void expectChordsAtMostFullScale (const juce::String& name, engine::Plugin& plugin)
    {
        int root = 0;
        const auto peak = loudestChord (plugin, root);
        expectAtMostFullScale (name + " (loudest on " + juce::MidiMessage::getMidiNoteName (root, true, true, 4) + ")", peak);
    }
};

using WavetablePresetLevelsTest = PresetLevelsTest;
using VocalPresetLevelsTest = PresetLevelsTest;
using FourOscillatorPresetLevelsTest = PresetLevelsTest;

TEST_P (WavetablePresetLevelsTest, ChordsStayBelowFullScale)
{
    const auto& preset = zelZelPresets[(size_t) GetParam()];
    auto synth = prepared<ZelzelPlugin>();
    ASSERT_NE (synth, nullptr);
    synth->storeSettings (preset.values);
    expectChordsAtMostFullScale (juce::String ("Zelzel ") + preset.name, *synth);
}

TEST_P (VocalPresetLevelsTest, ChordsStayBelowFullScale)
{
    const auto& preset = meliskPresets[(size_t) GetParam()];
    auto singer = prepared<MeliskPlugin>();
    ASSERT_NE (singer, nullptr);
    singer->storeSettings (preset.values);
    singer->setLyricText (singer->getActiveStateIndex(), preset.lyric);
    expectChordsAtMostFullScale (juce::String ("Melisk ") + preset.name, *singer);
}

TEST_P (FourOscillatorPresetLevelsTest, ChordsStayBelowFullScale)
{
    const auto& preset = pravinoPresets[(size_t) GetParam()];
    auto synth = prepared<engine::FourOscPlugin>();
    ASSERT_NE (synth, nullptr);
    auto set = [] (engine::AutomatableParameter* p, float v) { p->setParameter (v, juce::dontSendNotification); };
    for (int i = 0; i < 4; ++i)
    {
        auto& osc = *synth->oscParams[i];
        const auto& values = preset.oscillators[(size_t) i];
        osc.waveShape.setValue (values.waveShape);
        set (osc.level, values.levelDb);
        set (osc.tune, values.tuneSemitones);
        set (osc.fineTune, values.fineTuneCents);
        set (osc.pulseWidth, values.pulseWidth);
    }
    synth->filterType.setValue (preset.filterType);
    set (synth->filterFreq, preset.filterFreq);
    set (synth->filterResonance, preset.filterResonance);
    set (synth->filterAmount, preset.filterAmount);
    set (synth->ampAttack, preset.ampAttack);
    set (synth->ampDecay, preset.ampDecay);
    set (synth->ampSustain, preset.ampSustain);
    set (synth->ampRelease, preset.ampRelease);
    set (synth->filterAttack, preset.filterAttack);
    set (synth->filterDecay, preset.filterDecay);
    set (synth->filterSustain, preset.filterSustain);
    set (synth->filterRelease, preset.filterRelease);
    synth->voiceMode.setValue (preset.voiceMode);
    synth->voices.setValue (preset.voices);
    set (synth->masterLevel, preset.masterLevelDb);
    expectChordsAtMostFullScale (juce::String ("Pravino ") + preset.name, *synth);
}

INSTANTIATE_TEST_SUITE_P (EveryPreset, WavetablePresetLevelsTest, ::testing::Range (0, (int) zelZelPresets.size()));
INSTANTIATE_TEST_SUITE_P (EveryPreset, VocalPresetLevelsTest, ::testing::Range (0, (int) meliskPresets.size()));
INSTANTIATE_TEST_SUITE_P (EveryPreset, FourOscillatorPresetLevelsTest, ::testing::Range (0, (int) pravinoPresets.size()));

// One case per kit, so the kits' renders run side by side.
class DrumSynthKitLevelsTest : public FactoryLevelsTest, public ::testing::WithParamInterface<int>
{
};

TEST_P (DrumSynthKitLevelsTest, GroovesAndPadsStayBelowFullScale)
{
    const auto& kit = tulloxPresets[(size_t) GetParam()];
    auto drums = prepared<TulloxPlugin>();
    ASSERT_NE (drums, nullptr);
    applyTulloxKit (*drums, kit);
    juce::String loudest;
    const auto peak = kitPeak (*drums, loudest);
    expectAtMostFullScale (juce::String ("Tullox ") + kit.name + " (loudest: " + loudest + ")", peak);
}

INSTANTIATE_TEST_SUITE_P (EveryKit, DrumSynthKitLevelsTest, ::testing::Range (0, (int) tulloxPresets.size()));

TEST_F (FactoryLevelsTest, SampleKitGroovesStayBelowFullScale)
{
    auto sampler = env.make<engine::SamplerPlugin>();
    ASSERT_NE (sampler, nullptr);
    configureKavrikDefaults (*sampler);
    ASSERT_EQ (sampler->getNumSounds(), 8);
    sampler->initialiseIfNeeded ({ rate, blockSize, false });
    juce::String loudest;
    const auto peak = kitPeak (*sampler, loudest);
    expectAtMostFullScale ("Kavrik (loudest: " + loudest + ")", peak);
}
} // namespace zarpo
