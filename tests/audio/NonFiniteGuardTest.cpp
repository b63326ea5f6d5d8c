#include "engine/NonFiniteGuard.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "AudioPluginTestEdit.h"
#include "audio/MasteringChainPlugin.h"
#include "engine/plugins/WideVectors.h"
#include "audio/MeliskPlugin.h"
#include "audio/MixerChannelPlugin.h"
#include "audio/TulloxPlugin.h"
#include "audio/ZelzelPlugin.h"
#include "engine/MessageThreadNotifier.h"
#include "engine/plugins/BuiltInPluginTypes.h"
#include "engine/plugins/SamplerPlugin.h"
#include "support/AllocationCounter.h"
#include "support/WaveFiles.h"

// A NaN or an infinity that reaches a built-in processor costs at most the block it came in:
// the block is silenced, the state cleared, and the next blocks sound as a fresh instance would.
namespace zarpo
{
namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 512;
constexpr int samplerKey = 60;
constexpr float nan = std::numeric_limits<float>::quiet_NaN();
constexpr float inf = std::numeric_limits<float>::infinity();

using Make = std::function<engine::Plugin::Ptr (testing::AudioPluginTestEdit&)>;
using Touch = std::function<void (engine::Plugin&)>;

/** One built-in processor: how it is made, and how a setting can carry a NaN into its state. */
struct Kind
{
    const char* name;
    bool instrument;
    Make make;
    Touch poisonSetting, healSetting;   // empty when no setting can hold a NaN
    int note = 60;
};

template <class T>
T& as (engine::Plugin& p)
{
    return dynamic_cast<T&> (p);
}

Make byType (const char* type)
{
    return [type] (testing::AudioPluginTestEdit& env) { return env.edit->getPluginCache().createNewPlugin (type, {}); };
}

/** A sine on both channels, continuous across blocks. */
void fillSine (juce::AudioBuffer<float>& b, int blockIndex)
{
    for (int ch = 0; ch < b.getNumChannels(); ++ch)
        for (int i = 0; i < b.getNumSamples(); ++i)
            b.setSample (ch, i, 0.5f * (float) std::sin (juce::MathConstants<double>::twoPi * 440.0 * (blockIndex * blockSize + i) / rate));
}

void render (engine::Plugin& p, juce::AudioBuffer<float>& b, juce::MidiBuffer& midi)
{
    engine::PluginRenderContext rc;
    rc.destBuffer = &b;
    rc.bufferNumSamples = b.getNumSamples();
    rc.bufferForMidiMessages = &midi;
    rc.isPlaying = true;
    p.applyToBuffer (rc);
}

/** What a block gives for the kind: an effect hears the sine, an instrument starts the note
    when asked. */
void renderBlock (const Kind& kind, engine::Plugin& p, juce::AudioBuffer<float>& b, int blockIndex, bool startNote)
{
    // Room reserved once, so that a test counting allocations counts only the processor's.
    thread_local juce::MidiBuffer midi = []
    {
        juce::MidiBuffer m;
        m.ensureSize (1024);
        return m;
    }();
    midi.clear();
    if (kind.instrument)
    {
        b.clear();
        if (startNote)
            midi.addEvent (juce::MidiMessage::noteOn (1, kind.note, 0.8f), 0);
    }
    else
    {
        fillSine (b, blockIndex);
    }
    render (p, b, midi);
}

double rms (const juce::AudioBuffer<float>& b)
{
    double sum = 0.0;
    for (int ch = 0; ch < b.getNumChannels(); ++ch)
        for (int i = 0; i < b.getNumSamples(); ++i)
            sum += (double) b.getSample (ch, i) * b.getSample (ch, i);
    return std::sqrt (sum / (b.getNumChannels() * b.getNumSamples()));
}

double rmsOfDifference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    juce::AudioBuffer<float> d;
    d.makeCopyOf (a);
    for (int ch = 0; ch < d.getNumChannels(); ++ch)
        d.addFrom (ch, 0, b, ch, 0, b.getNumSamples(), -1.0f);
    return rms (d);
}

class NonFiniteGuardTest : public ::testing::Test
{
protected:
    NonFiniteGuardTest()
    {
        engine::registerBuiltInInstrumentsAndEffects (env.engine->getPluginManager());
        toneFile = folder.getFolder().getChildFile ("tone.wav");
        testing::writeWaveFile (toneFile, 1, rate, (int) rate, [] (int, int i)
                                { return 0.5f * (float) std::sin (juce::MathConstants<double>::twoPi * 440.0 * i / rate); });
        env.engine->setLogSink ([this] (int level, const char*, int, const juce::String& message)
                                { if (level == (int) engine::EngineLogLevel::warn) warnings.add (message); });
    }

    /** Every built-in effect and instrument, the mixer channel and the mastering chain; the
        instruments with their effects on, so that they too keep lines a NaN could live in. */
    std::vector<Kind> kinds()
    {
        const auto file = toneFile;
        auto chainSetting = [] (float frequency)
        {
            return [frequency] (engine::Plugin& p)
            {
                auto& chain = as<MasteringChainPlugin> (p);
                chain.eqBands[3].frequency = frequency;
                chain.updateEQCoefficients (3);
            };
        };
        auto zelzelLevel = [] (float level)
        {
            return [level] (engine::Plugin& p)
            {
                auto& z = as<ZelzelPlugin> (p);
                auto s = z.loadSettings();
                s.osc1Level = level;
                z.storeSettings (s);
            };
        };
        auto meliskLevel = [] (float level)
        {
            return [level] (engine::Plugin& p)
            {
                auto& m = as<MeliskPlugin> (p);
                auto s = m.loadSettings();
                s.masterLevel = level;
                m.storeSettings (s);
            };
        };
        auto tulloxTune = [] (float semitones)
        {
            return [semitones] (engine::Plugin& p)
            {
                for (auto& c : as<TulloxPlugin> (p).channelParams)
                    c.tune = semitones;
            };
        };

        return {
            { "reverb", false, byType ("reverb"), {}, {} },
            { "delay", false, byType ("delay"), {}, {} },
            { "eq", false, byType ("4bandEq"), {}, {} },
            { "compressor", false, byType ("compressor"), {}, {} },
            { "chorus", false, byType ("chorus"), {}, {} },
            { "phaser", false, byType ("phaser"), {}, {} },
            { "filter", false, byType ("lowpass"), {}, {} },
            { "mixer channel", false, [] (testing::AudioPluginTestEdit& env)
              {
                  auto p = env.make<MixerChannelPlugin>();
                  p->setSlotActive (0, true);
                  return engine::Plugin::Ptr (p.get());
              }, {}, {} },
            { "mastering chain", false, [] (testing::AudioPluginTestEdit& env) { return engine::Plugin::Ptr (env.make<MasteringChainPlugin>().get()); },
              chainSetting (nan), chainSetting (1000.0f) },
            { "pravino", true, byType ("4osc"), {}, {} },
            { "kavrik", true, [file] (testing::AudioPluginTestEdit& env)
              {
                  auto p = env.edit->getPluginCache().createNewPlugin ("sampler", {});
                  auto& sampler = as<engine::SamplerPlugin> (*p);
                  const int i = sampler.addSound (file.getFullPathName(), "Tone", 0.0, 1.0, 0.0f);
                  sampler.setSoundParams (i, samplerKey, 0, 127);
                  return p;
              }, {}, {} },
            { "zelzel", true, [] (testing::AudioPluginTestEdit& env)
              {
                  auto p = env.make<ZelzelPlugin>();
                  auto s = p->loadSettings();
                  s.chorusEnabled = s.reverbEnabled = true;
                  p->storeSettings (s);
                  return engine::Plugin::Ptr (p.get());
              }, zelzelLevel (nan), zelzelLevel (1.0f) },
            { "melisk", true, [] (testing::AudioPluginTestEdit& env)
              {
                  auto p = env.make<MeliskPlugin>();
                  p->setLyricText (0, "la");   // every note sings the same syllable
                  auto s = p->loadSettings();
                  s.breathiness = 0.0f;        // and no breath noise, whose generator runs on
                  s.chorusEnabled = s.reverbEnabled = true;
                  p->storeSettings (s);
                  return engine::Plugin::Ptr (p.get());
              }, meliskLevel (nan), meliskLevel (0.7f) },
            { "tullox", true, [] (testing::AudioPluginTestEdit& env) { return engine::Plugin::Ptr (env.make<TulloxPlugin>().get()); },
              tulloxTune (nan), tulloxTune (0.0f), 36 },
        };
    }

    engine::Plugin::Ptr makeReady (const Kind& kind)
    {
        auto p = kind.make (env);
        if (p != nullptr)
            p->initialiseIfNeeded ({ rate, blockSize, false });
        return p;
    }

    testing::AudioPluginTestEdit env;
    testing::ScopedTempDirectory folder;
    juce::File toneFile;
    juce::StringArray warnings;
};

enum class Poison
{
    NaNSample,
    InfinitySample,
    NaNSetting
};

TEST_F (NonFiniteGuardTest, EveryBuiltInSoundsLikeAFreshOneWithinTwoBlocksOfANonFiniteValue)
{
    struct Row
    {
        const char* name;
        Poison poison;
    };
    const Row rows[] = { { "one NaN sample", Poison::NaNSample },
                         { "one +inf sample", Poison::InfinitySample },
                         { "a NaN setting, then the setting back", Poison::NaNSetting } };

    for (const auto& kind : kinds())
        for (const auto& row : rows)
        {
            if (row.poison == Poison::NaNSetting && ! kind.poisonSetting)
                continue;
            SCOPED_TRACE (juce::String (kind.name) + ", " + row.name);
            auto hit = makeReady (kind), fresh = makeReady (kind);
            ASSERT_NE (hit, nullptr);
            ASSERT_NE (fresh, nullptr);

            // Block 0 carries the fault into the processor that is hit: a bad sample in what it is
            // given, or a bad setting while it sounds.
            juce::AudioBuffer<float> b (2, blockSize), f (2, blockSize);
            if (row.poison == Poison::NaNSetting)
            {
                kind.poisonSetting (*hit);
                renderBlock (kind, *hit, b, 0, true);
                kind.healSetting (*hit);
            }
            else
            {
                if (kind.instrument)
                    b.clear();
                else
                    fillSine (b, 0);
                b.setSample (0, 100, row.poison == Poison::NaNSample ? nan : inf);
                juce::MidiBuffer none;
                render (*hit, b, none);
            }
            EXPECT_TRUE (engine::NonFiniteGuard::isFinite (b, 0, blockSize)) << "the bad block itself";

            // From block 1 the same sine (or a new note) goes into both. By block 2 the one that was
            // hit sounds like the fresh one, and goes on doing so for longer than the longest delay
            // line (the delay's 150 ms) takes to bring back what it held.
            int firstBad = -1, firstDifferent = -1;
            for (int block = 1; block <= 40; ++block)
            {
                renderBlock (kind, *hit, b, block, block == 1);
                renderBlock (kind, *fresh, f, block, block == 1);
                if (block < 2)
                    continue;
                if (! engine::NonFiniteGuard::isFinite (b, 0, blockSize))
                {
                    firstBad = block;
                    break;
                }
                if (block == 2)
                {
                    EXPECT_GT (rms (f), 1.0e-3) << "the fresh instance is silent";
                    EXPECT_GT (rms (b), 0.5 * rms (f)) << "silent after the fault";
                }
                // Within -20 dB: the wavetable synth's random generators run on from where they were.
                if (firstDifferent < 0 && rmsOfDifference (b, f) > 0.1 * rms (f) + 1.0e-5)
                    firstDifferent = block;
            }
            EXPECT_EQ (firstBad, -1) << "not finite in this block";
            EXPECT_EQ (firstDifferent, -1) << "not what a fresh instance gives from this block on";
        }
}

TEST_F (NonFiniteGuardTest, DefaultMasteringChainRecoversFromOneNaNAndStaysClean)
{
    auto chain = env.make<MasteringChainPlugin>();
    ASSERT_NE (chain, nullptr);
    chain->initialise ({ rate, blockSize, false });
    chain->analysisEnabled = true;

    juce::AudioBuffer<float> b (2, blockSize);
    juce::MidiBuffer midi;
    fillSine (b, 0);
    b.setSample (1, 7, nan);
    render (*chain, b, midi);

    int nonFiniteBlocks = 0, silentBlocks = 0;
    for (int block = 1; block <= 200; ++block)
    {
        fillSine (b, block);
        render (*chain, b, midi);
        nonFiniteBlocks += engine::NonFiniteGuard::isFinite (b, 0, blockSize) ? 0 : 1;
        silentBlocks += block >= 2 && rms (b) < 0.05 ? 1 : 0;
    }
    EXPECT_EQ (nonFiniteBlocks, 0);
    EXPECT_EQ (silentBlocks, 0);

    // Nor do the meters or the analysis keep it.
    EXPECT_TRUE (std::isfinite (chain->correlation.load()));
    std::array<MasteringChainPlugin::WaveformSample, MasteringChainPlugin::historySize> history;
    chain->getWaveformHistory (history.data(), (int) history.size());
    for (const auto& s : history)
        ASSERT_TRUE (std::isfinite (s.inputPeak.load()) && std::isfinite (s.outputPeak.load()) && std::isfinite (s.gainReductionDb.load()));
    juce::AudioBuffer<float> analysis (2, 1024);
    while (chain->readAnalysisChunk (analysis, 1024))
        ASSERT_TRUE (engine::NonFiniteGuard::isFinite (analysis, 0, 1024));
    EXPECT_EQ (chain->getSilencedBlocks(), 1);
}

TEST_F (NonFiniteGuardTest, TheCheckAndTheClearingAllocateNothingOnTheAudioThread)
{
    for (const auto& kind : kinds())
    {
        SCOPED_TRACE (kind.name);
        auto p = makeReady (kind);
        ASSERT_NE (p, nullptr);
        juce::AudioBuffer<float> b (2, blockSize);
        // A bad sample into each, and, for the instruments (whose settings are plain values), a
        // bad setting that makes their voices give NaN, so that every clearing runs.
        auto round = [&]
        {
            for (int block = 0; block < 6; ++block)
            {
                renderBlock (kind, *p, b, block, block % 3 == 0);
                if (block % 2 != 0)
                    continue;
                b.setSample (1, 3, block % 4 == 0 ? nan : -inf);
                juce::MidiBuffer midi;
                render (*p, b, midi);
                if (kind.instrument && kind.poisonSetting)
                {
                    kind.poisonSetting (*p);
                    renderBlock (kind, *p, b, block, true);
                    kind.healSetting (*p);
                }
            }
        };
        round();   // the first notes may set up what voices keep

        testing::ScopedAllocationCount allocations;
        round();
        EXPECT_EQ (allocations.get().total(), 0);
    }
}

TEST_F (NonFiniteGuardTest, OneWarnPerStreamNotPerBlock)
{
    auto reverb = env.edit->getPluginCache().createNewPlugin ("reverb", {});
    ASSERT_NE (reverb, nullptr);
    reverb->initialiseIfNeeded ({ rate, blockSize, false });
    juce::AudioBuffer<float> b (2, blockSize);
    juce::MidiBuffer midi;
    auto badBlocks = [&] (int count)
    {
        for (int i = 0; i < count; ++i)
        {
            fillSine (b, i);
            b.setSample (0, i, nan);
            render (*reverb, b, midi);
            engine::MessageThreadNotifier::deliverPending();
        }
    };

    badBlocks (5);
    ASSERT_EQ (warnings.size(), 1);
    EXPECT_TRUE (warnings[0].startsWith ("Reverb: "));
    EXPECT_TRUE (warnings[0].contains ("not a number")) << warnings[0];
    badBlocks (5);
    EXPECT_EQ (warnings.size(), 1);

    // A new stream (the device restarted at another rate) reports its first bad block again.
    reverb->initialiseIfNeeded ({ 44100.0, blockSize, false });
    badBlocks (3);
    EXPECT_EQ (warnings.size(), 2);
}

TEST (NonFiniteGuard, FindsEveryNonFiniteSampleAndNothingElse)
{
    struct Row
    {
        const char* name;
        float value;
        bool finite;
    };
    const Row rows[] = { { "zero", 0.0f, true },
                         { "largest float", std::numeric_limits<float>::max(), true },
                         { "negative largest", -std::numeric_limits<float>::max(), true },
                         { "smallest subnormal", std::numeric_limits<float>::denorm_min(), true },
                         { "quiet NaN", nan, false },
                         { "negative NaN", -nan, false },
                         { "signalling NaN", std::numeric_limits<float>::signaling_NaN(), false },
                         { "+inf", inf, false },
                         { "-inf", -inf, false } };
    // Both the four-lane and the eight-lane (AVX2) checks, with bad samples in and after whole vectors.
    for (bool wide : { true, false })
    {
        for (const auto& row : rows)
            for (int at : { 0, 5, 7, 8, 63, 64, 1000 })
            {
                engine::widevectors::setAllowed (wide);
                SCOPED_TRACE (juce::String (row.name) + " at " + juce::String (at) + (wide ? " (wide)" : " (narrow)"));
                std::vector<float> samples (1001, 0.25f);
                samples[(size_t) at] = row.value;
                EXPECT_EQ (engine::NonFiniteGuard::isFinite (samples.data(), (int) samples.size()), row.finite);
                EXPECT_EQ (engine::NonFiniteGuard::isFinite (samples.data(), at), true) << "only the samples before it";
                engine::widevectors::setAllowed (true);
            }
    }
}
} // namespace
} // namespace zarpo
