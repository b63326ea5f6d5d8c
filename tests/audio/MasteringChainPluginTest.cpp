/*
 * Drives a MasteringChainPlugin inside a test edit and checks its four stages, what it hands to
 * the Link Audio tap, the metronome and the analysis FIFO, its presets and its saved state. The
 * fixture gives each test a fresh plugin at 44100 Hz with blocks of 512; a test typically isolates
 * a stage, sets the plugin's values directly, renders a block and reads the buffer or the meters.
 * Filter changes travel through slots: a control call stages coefficients and marks the slot
 * pending, and a later render takes them over, so the order of update and render matters.
 */
#include <gtest/gtest.h>

#include "audio/AudioPluginTestEdit.h"
#include "audio/LinkAudioMasterTap.h"
#include "audio/MasteringChainPlugin.h"
#include "audio/Metronome.h"
#include "support/AllocationCounter.h"

namespace zarpo
{
namespace
{
using Stage = MasteringChainPlugin::Stage;
using EQBandType = MasteringChainPlugin::EQBandType;

// The values lie from -0.8 up to just under 0.8; a random 0.25, for example, becomes -0.4. The
// seed makes each run repeat the same signal, and both channels draw from one generator in turn,
// so left and right differ.
juce::AudioBuffer<float> noise (int channels, int samples, int seed)
{
    juce::Random r (seed);
    juce::AudioBuffer<float> b (channels, samples);
    for (int ch = 0; ch < channels; ++ch)
        for (int i = 0; i < samples; ++i)
            b.setSample (ch, i, r.nextFloat() * 1.6f - 0.8f);
    return b;
}

/** A tap that only counts the blocks it is handed. */
class CountingTap : public LinkAudioMasterTap
{
public:
    // The counter and the flag belong to the test, because the plugin owns the tap and may delete
    // it before the test reads them. Both must outlive the tap, whose destructor still writes the
    // flag.
    CountingTap (int& counter, bool& destroyedFlag)
        : LinkAudioMasterTap ("Zarpo", 16384), blocks (counter), destroyed (destroyedFlag) {}
    ~CountingTap() override { destroyed = true; }

    void processBlock (const juce::AudioBuffer<float>&, int, int numSamples, double, double quantum) override
    {
        ++blocks;
        lastQuantum = quantum;
        lastNumSamples = numSamples;
    }

    int& blocks;
    bool& destroyed;
    double lastQuantum = 0.0;
    int lastNumSamples = 0;
};

class MasteringChainPluginTest : public ::testing::Test
{
protected:
    MasteringChainPluginTest() { plugin->initialise ({ 44100.0, 512, false }); }

    // Sets all four flags, so it undoes earlier choices; a test that wants a second stage must
    // switch it on after this call.
    void onlyStage (Stage stage)
    {
        for (int s = 0; s < 4; ++s)
            plugin->setStageBypassed ((Stage) s, s != (int) stage);
    }

    // Declared before the plugin, which is made from it: members are built in this order and
    // destroyed in the reverse one, so the edit outlives the fixture's reference to the plugin.
    testing::AudioPluginTestEdit env;
    MasteringChainPlugin::Ptr plugin = env.make<MasteringChainPlugin>();
};
} // namespace

TEST_F (MasteringChainPluginTest, IsRegisteredAndNamed)
{
    ASSERT_NE (plugin, nullptr);
    EXPECT_EQ (plugin->getPluginType(), "zarpo_mastering_chain");
    EXPECT_EQ (plugin->getName(), "Mastering Chain");
    EXPECT_EQ (plugin->getSelectableDescription(), "Mastering Chain Plugin");
    EXPECT_FALSE (plugin->producesAudioWhenNoAudioInput());
}

TEST_F (MasteringChainPluginTest, GlobalBypassIsBitIdenticalAndFeedsNothing)
{
    int tapBlocks = 0;
    bool destroyed = false;
    plugin->setLinkAudioTap (std::make_unique<CountingTap> (tapBlocks, destroyed));
    Metronome metronome;
    metronome.enabled = true;
    metronome.running = true;
    plugin->metronome = &metronome;
    plugin->analysisEnabled = true;
    plugin->globalBypassed = true;

    auto input = noise (2, 512, 1);
    auto buffer = input;
    testing::renderBlock (*plugin, buffer);

    // memcmp compares the bits, so even a zero that changed its sign would count as a change.
    for (int ch = 0; ch < 2; ++ch)
        EXPECT_EQ (std::memcmp (buffer.getReadPointer (ch), input.getReadPointer (ch), 512 * sizeof (float)), 0);
    EXPECT_EQ (plugin->analysisFifo.getNumReady(), 0);
    EXPECT_EQ (tapBlocks, 0);
    EXPECT_FALSE (metronome.armed);

    // The same objects now receive a block, which shows that the zeros above came from the bypass
    // and not from an incomplete setup. The FIFO gains 512 entries for two channels of 512
    // samples, so it holds one per frame.
    plugin->globalBypassed = false;
    testing::renderBlock (*plugin, buffer);
    EXPECT_EQ (tapBlocks, 1);
    EXPECT_EQ (plugin->analysisFifo.getNumReady(), 512);
    EXPECT_TRUE (metronome.armed);

    // The tap must go before the test ends, since its destructor writes to a local variable here
    // while the plugin lives on in the fixture.
    plugin->setLinkAudioTap (nullptr);
    EXPECT_TRUE (destroyed);
    EXPECT_FALSE (plugin->hasLinkAudioTap());
}

// The delay is one sample shorter than the lookahead length: with 132, the impulse at index 0
// comes out at index 131. At 0.5 it stays below the limiting level, so its height must not change,
// and the opposite signs show that the channels are not mixed.
TEST_F (MasteringChainPluginTest, MaximizerDelaysAnImpulseBy131SamplesAt44100)
{
    onlyStage (Stage::Maximizer);
    EXPECT_EQ (plugin->lookaheadLength, 132);
    juce::AudioBuffer<float> buffer (2, 512);
    buffer.clear();
    buffer.setSample (0, 0, 0.5f);
    buffer.setSample (1, 0, -0.5f);
    testing::renderBlock (*plugin, buffer);

    EXPECT_FLOAT_EQ (buffer.getSample (0, 131), 0.5f);
    EXPECT_FLOAT_EQ (buffer.getSample (1, 131), -0.5f);
    // The two ranges, 0 to 130 and 132 to 511, cover the rest of the block, so nothing may leak
    // out before or after the impulse.
    EXPECT_EQ (buffer.getMagnitude (0, 0, 131), 0.0f);
    EXPECT_EQ (buffer.getMagnitude (0, 132, 380), 0.0f);
}

TEST_F (MasteringChainPluginTest, FullScaleSineSettlesAtTheThreshold)
{
    onlyStage (Stage::Maximizer);
    juce::AudioBuffer<float> buffer (2, 512);
    // The phase runs on across blocks. Restarting it in each block would put a jump into the sine
    // and disturb the settled gain.
    double phase = 0.0;
    float peak = 0.0f;
    for (int block = 0; block < 200; ++block)
    {
        for (int i = 0; i < 512; ++i)
        {
            const auto v = (float) std::sin (phase);
            phase += juce::MathConstants<double>::twoPi * 1000.0 / 44100.0;
            buffer.setSample (0, i, v);
            buffer.setSample (1, i, v);
        }
        testing::renderBlock (*plugin, buffer);
        // The first 100 blocks, about 1.16 seconds, are left out of the peak while the gain
        // settles.
        if (block >= 100)
            peak = std::max (peak, buffer.getMagnitude (0, 0, 512));
    }
    // A full-scale sine lowered by 3 dB peaks at 10^(-3/20), about 0.708, which agrees with the
    // gain reduction meter. The peak meter has to show the level after limiting, not the 1.0 that
    // went in.
    EXPECT_NEAR (peak, 0.708f, 0.005f);
    EXPECT_LT (peak, 0.966f);
    EXPECT_NEAR (plugin->blockGainReduction.load(), -3.0f, 0.1f);
    EXPECT_NEAR (plugin->blockPeakLeft.load(), peak, 0.005f);
}

TEST_F (MasteringChainPluginTest, CeilingAtMinus100DbSilences)
{
    onlyStage (Stage::Maximizer);
    plugin->maximizerCeiling = -100.0f;
    auto buffer = noise (2, 512, 2);
    testing::renderBlock (*plugin, buffer);
    // The plain formula would leave a factor of 10^(-100/20) = 0.00001, so an exact zero means
    // that -100 dB is treated as silence. The block is longer than the delay of 131 samples, so
    // the noise itself reaches the output.
    EXPECT_EQ (buffer.getMagnitude (0, 512), 0.0f);
}

TEST_F (MasteringChainPluginTest, CrossoversRebuildOnlyWhenMovedByATenthOfAHertz)
{
    plugin->updateImagerCrossovers();
    for (auto& slot : plugin->imagerSlots)
        EXPECT_FALSE (slot.pending);

    // This is 0.05 Hz away from the default of 1500, too little to stage a new filter.
    plugin->imagerCrossovers[1] = 1500.05f;
    plugin->updateImagerCrossovers();
    EXPECT_FALSE (plugin->imagerSlots[1].pending);

    plugin->imagerCrossovers[0] = 200.1f;
    plugin->updateImagerCrossovers();
    EXPECT_TRUE (plugin->imagerSlots[0].pending);
    EXPECT_FALSE (plugin->imagerSlots[1].pending);
    EXPECT_FALSE (plugin->imagerSlots[2].pending);
    EXPECT_EQ (plugin->imagerSlots[0].count, 5);

    // Rendering with the imager on takes over the staged coefficients and clears the flag. The
    // other stages are not needed for that.
    auto buffer = noise (2, 64, 3);
    onlyStage (Stage::Imager);
    testing::renderBlock (*plugin, buffer);
    EXPECT_FALSE (plugin->imagerSlots[0].pending);
}

TEST_F (MasteringChainPluginTest, EQCoefficientsFollowTheBandType)
{
    // A high-pass has no use for gain, so 12 dB and 0 dB must give the same coefficients. A type
    // outside the enumeration gives null, which callers have to expect.
    auto hpLoud = MasteringChainPlugin::makeEQCoefficients (EQBandType::HighPass, 44100.0, 100.0f, 12.0f, 1.0f);
    auto hpFlat = MasteringChainPlugin::makeEQCoefficients (EQBandType::HighPass, 44100.0, 100.0f, 0.0f, 1.0f);
    ASSERT_NE (hpLoud, nullptr);
    EXPECT_EQ (hpLoud->coefficients, hpFlat->coefficients);
    EXPECT_EQ (MasteringChainPlugin::makeEQCoefficients ((EQBandType) 7, 44100.0, 100.0f, 0.0f, 1.0f), nullptr);

    // A peak cut to -100 dB must stay a finite filter: a zero factor would divide by zero.
    auto deep = MasteringChainPlugin::makeEQCoefficients (EQBandType::Peak, 44100.0, 1000.0f, -100.0f, 1.0f);
    ASSERT_NE (deep, nullptr);
    for (auto c : deep->coefficients)
        EXPECT_TRUE (std::isfinite (c));

    // Storing the gain changes only the parameter; updateEQCoefficients turns it into a filter,
    // which the render below then runs.
    plugin->eqBands[3].gain = -100.0f;
    plugin->updateEQCoefficients (3);
    onlyStage (Stage::EQ);
    auto buffer = noise (2, 512, 4);
    testing::renderBlock (*plugin, buffer);
    for (int i = 0; i < 512; ++i)
        ASSERT_TRUE (std::isfinite (buffer.getSample (0, i)));
}

TEST_F (MasteringChainPluginTest, StagedBandOfAnotherSizeIsDropped)
{
    auto& slot = plugin->eqSlots[2];
    {
        // The braces give the lock back before consumeCoeffs is called. A SpinLock is not
        // re-entrant, so the same thread could not take it a second time.
        const juce::SpinLock::ScopedLockType lock (slot.lock);
        slot.count = 3;
        slot.coefficients.fill (0.0f);
        slot.pending = true;
    }
    // This is a copy of the values, so the comparison below would also notice coefficients
    // overwritten in place. The filter uses five, and the three staged ones must be discarded with
    // the flag cleared, or they would be tried again in later blocks.
    const auto before = plugin->eqFilters[2].left.coefficients->coefficients;
    MasteringChainPlugin::consumeCoeffs (slot, plugin->eqFilters[2].left, plugin->eqFilters[2].right);
    EXPECT_FALSE (slot.pending);
    EXPECT_EQ (plugin->eqFilters[2].left.coefficients->coefficients, before);
}

// With the EQ bypassed and the other three stages on, one channel must come back bit for bit. Even
// the maximizer's delay must not be applied, because it would shift the samples.
TEST_F (MasteringChainPluginTest, MonoBufferOnlyRunsTheEQ)
{
    onlyStage (Stage::Imager);
    plugin->setStageBypassed (Stage::Dynamics, false);
    plugin->setStageBypassed (Stage::Maximizer, false);
    auto input = noise (1, 512, 5);
    auto buffer = input;
    testing::renderBlock (*plugin, buffer);
    EXPECT_EQ (std::memcmp (buffer.getReadPointer (0), input.getReadPointer (0), 512 * sizeof (float)), 0);
}

TEST_F (MasteringChainPluginTest, ImagerWithAllWidthsZeroMakesTheOutputMono)
{
    onlyStage (Stage::Imager);
    // Width 0 removes the difference between left and right in each band. The noise differs
    // between the channels, so equal samples and a correlation of 1 can only come from the imager.
    for (auto& w : plugin->imagerWidths)
        w = 0.0f;
    auto buffer = noise (2, 512, 6);
    testing::renderBlock (*plugin, buffer);
    for (int i = 0; i < 512; ++i)
        ASSERT_EQ (buffer.getSample (0, i), buffer.getSample (1, i));
    EXPECT_NEAR (plugin->correlation.load(), 1.0f, 1.0e-4f);
}

TEST_F (MasteringChainPluginTest, CompressorLeavesALevelAtTheThresholdAloneWithoutKnee)
{
    onlyStage (Stage::Dynamics);
    for (auto& band : plugin->dynamicsBands)
    {
        // The noise stays within 0.8 and is halved to 0.4, about -8 dB, which is below the
        // threshold of 0 dB. The knee is set to 0 because a soft knee can reduce the gain before
        // the threshold is reached.
        band.knee = 0.0f;
        band.threshold = 0.0f;   // above the level of a 0.5 test signal
    }
    auto buffer = noise (2, 512, 7);
    buffer.applyGain (0.5f);
    testing::renderBlock (*plugin, buffer);
    for (auto& gr : plugin->dynamicsGainReduction)
        EXPECT_EQ (gr.load(), 0.0f);
}

TEST_F (MasteringChainPluginTest, RatioBelowOneFromAFileDoesNotBoost)
{
    auto unity = env.make<MasteringChainPlugin>();
    // The fixture initialises only its own plugin. Both start from fresh filter and envelope
    // states, without which the exact comparison of samples below would not hold.
    unity->initialise ({ 44100.0, 512, false });
    for (auto* p : { plugin.get(), unity.get() })
    {
        for (int s = 0; s < 4; ++s)
            p->setStageBypassed ((Stage) s, s != (int) Stage::Dynamics);
        for (auto& band : p->dynamicsBands)
        {
            // A ratio of 0 must act like 1, which means no compression. Used as it stands, it
            // would divide by zero in the usual 1 / ratio slope, and a ratio between 0 and 1 would
            // raise loud passages.
            band.ratio = p == unity.get() ? 1.0f : 0.0f;
            band.threshold = -40.0f;
        }
    }
    auto buffer = noise (2, 4096, 8);
    auto expected = buffer;
    testing::renderBlock (*plugin, buffer);
    testing::renderBlock (*unity, expected);
    for (int i = 0; i < 4096; ++i)
        ASSERT_EQ (buffer.getSample (0, i), expected.getSample (0, i));
    for (auto& gr : plugin->dynamicsGainReduction)
        EXPECT_NEAR (gr.load(), 0.0f, 1.0e-4f);
}

TEST_F (MasteringChainPluginTest, WaveformHistoryCopiesAtMost512OldestFirst)
{
    onlyStage (Stage::Maximizer);
    auto buffer = noise (2, 512, 9);
    for (int b = 0; b < 300; ++b)
        testing::renderBlock (*plugin, buffer);

    std::vector<MasteringChainPlugin::WaveformSample> out (600);
    const int pos = plugin->getWaveformHistory (out.data(), 600);
    // One history point covers 215 samples: 300 blocks hold 153600 samples, which make 714 full
    // points, and 714 % 512 = 202 is the next place to write. The ring has wrapped by then, so
    // that place is also the oldest entry, and the newest, copied to out[511], sits just before it
    // at 201.
    EXPECT_EQ (pos, (300 * 512 / 215) % 512);
    EXPECT_EQ (out[511].inputPeak.load(), plugin->waveformHistory[(size_t) ((pos + 511) % 512)].inputPeak.load());
    EXPECT_EQ (out[512].inputPeak.load(), 0.0f);   // beyond 512 nothing is copied
    EXPECT_EQ (plugin->getWaveformHistory (out.data(), 0), pos);
}

TEST_F (MasteringChainPluginTest, StageFlagOutsideTheRangeReadsBypassedAndIsIgnored)
{
    // The four stages are 0 to 3, so 4 is the first value outside.
    plugin->setStageBypassed ((Stage) 4, false);
    EXPECT_TRUE (plugin->isStageBypassed ((Stage) 4));
    EXPECT_FALSE (plugin->isStageBypassed (Stage::EQ));
}

TEST_F (MasteringChainPluginTest, PresetTablesApplyAndRejectBadIndices)
{
    int count = 0;
    EXPECT_STREQ (MasteringChainPlugin::getEQPresets (count)[3].name, "Low Cut 80Hz");
    EXPECT_EQ (count, 10);
    EXPECT_STREQ (MasteringChainPlugin::getImagerPresets (count)[2].name, "Mono Bass");
    EXPECT_STREQ (MasteringChainPlugin::getDynamicsPresets (count)[9].name, "Brick Wall");
    EXPECT_STREQ (MasteringChainPlugin::getMaximizerPresets (count)[9].name, "Slam");

    // A gain no longer at its default makes a wrongly applied preset visible. The table has ten
    // entries, so 10 is the first index past it, and the state compared covers all stages.
    plugin->eqBands[4].gain = 7.0f;
    const auto before = plugin->getMasteringState();
    plugin->applyEQPreset (10);
    plugin->applyEQPreset (-1);
    plugin->applyImagerPreset (10);
    plugin->applyDynamicsPreset (-1);
    plugin->applyMaximizerPreset (10);
    EXPECT_TRUE (plugin->getMasteringState().isEquivalentTo (before));

    plugin->applyEQPreset (3);
    EXPECT_EQ (plugin->eqBands[0].type.load(), EQBandType::HighPass);
    EXPECT_EQ (plugin->eqBands[0].frequency.load(), 80.0f);
    EXPECT_EQ (plugin->eqBands[0].q.load(), 0.7f);
    // A preset sets the bands it does not shape as well, so the 7 dB given to this band above must
    // be gone.
    EXPECT_EQ (plugin->eqBands[4].gain.load(), 0.0f);
    EXPECT_EQ (plugin->eqBands[4].frequency.load(), 2500.0f);
    EXPECT_TRUE (plugin->eqSlots[0].pending);

    plugin->imagerCrossovers[0] = 300.0f;
    plugin->applyImagerPreset (2);
    EXPECT_EQ (plugin->imagerCrossovers[0].load(), 200.0f);
    EXPECT_EQ (plugin->imagerWidths[0].load(), 0.0f);
    // The applied value is the frequency the filters were last built for. It has to follow the
    // preset at once, or the next update would compare against a stale number.
    EXPECT_EQ (plugin->imagerAppliedCrossovers[0], 200.0f);

    plugin->dynamicsCrossovers[2] = 5000.0f;
    plugin->applyDynamicsPreset (8);
    EXPECT_EQ (plugin->dynamicsBands[1].makeup.load(), 2.0f);
    EXPECT_EQ ((float) (double) plugin->getMasteringState().getChildWithName ("Dynamics").getProperty ("crossover_2"), 8000.0f);

    plugin->applyMaximizerPreset (3);
    EXPECT_EQ (plugin->maximizerCeiling.load(), -1.0f);
    EXPECT_EQ (plugin->maximizerRelease.load(), 120.0f);
}

TEST_F (MasteringChainPluginTest, SavedTreeRoundTrips)
{
    plugin->globalBypassed = true;
    plugin->setStageBypassed (Stage::Dynamics, true);
    plugin->eqBands[5].gain = -4.5f;
    plugin->eqBands[5].enabled = false;
    plugin->imagerWidths[3] = 1.7f;
    plugin->imagerCrossovers[1] = 1234.5f;
    plugin->dynamicsBands[2].attack = 33.3f;
    plugin->maximizerThreshold = -7.1f;
    const auto saved = plugin->getMasteringState();
    EXPECT_EQ (saved.getType().toString(), "MasteringChain");

    auto other = env.make<MasteringChainPlugin>();
    // Properties read from XML are strings, so loading has to turn them back into numbers and
    // flags. Comparing the tree that the second plugin writes itself checks both directions.
    other->setMasteringState (juce::ValueTree::fromXml (saved.toXmlString()));
    EXPECT_TRUE (other->getMasteringState().isEquivalentTo (saved));
    EXPECT_TRUE (other->isStageBypassed (Stage::Dynamics));
    EXPECT_FALSE (other->eqBands[5].enabled.load());
}

TEST_F (MasteringChainPluginTest, DamagedOrPartialTreesChangeOnlyWhatTheyHold)
{
    const auto defaults = plugin->getMasteringState();
    // A tree of another type and an invalid tree are both ignored as a whole.
    plugin->setMasteringState (juce::ValueTree ("SomethingElse"));
    plugin->setMasteringState ({});
    EXPECT_TRUE (plugin->getMasteringState().isEquivalentTo (defaults));

    juce::ValueTree tree ("MasteringChain");
    juce::ValueTree eq ("EQBands");
    // The odd child name shows that bands are matched by position and not by name. Only three are
    // given, so band 3 and those after it keep their values, as do sections that the tree lacks.
    for (int i = 0; i < 3; ++i)
        eq.appendChild (juce::ValueTree ("Whatever").setProperty ("frequency", 555.0, nullptr), nullptr);
    tree.appendChild (eq, nullptr);
    tree.appendChild (juce::ValueTree ("Imager").setProperty ("width_0", "not a number", nullptr), nullptr);
    plugin->setMasteringState (tree);

    EXPECT_EQ (plugin->eqBands[2].frequency.load(), 555.0f);
    EXPECT_EQ (plugin->eqBands[2].type.load(), EQBandType::Peak);
    EXPECT_EQ (plugin->eqBands[0].type.load(), EQBandType::Peak);   // a band without "type" is a peak
    EXPECT_EQ (plugin->eqBands[3].frequency.load(), 1000.0f);
    EXPECT_EQ (plugin->eqBands[7].type.load(), EQBandType::LowPass);
    EXPECT_EQ (plugin->imagerCrossovers[1].load(), 1500.0f);
    EXPECT_EQ (plugin->dynamicsBands[0].threshold.load(), -20.0f);

    juce::ValueTree many ("MasteringChain");
    juce::ValueTree manyBands ("EQBands");
    // These are more children than the plugin has bands. The surplus must be dropped, so band 7
    // ends with its own gain of 7.
    for (int i = 0; i < 10; ++i)
        manyBands.appendChild (juce::ValueTree ("Band").setProperty ("gain", (double) i, nullptr), nullptr);
    many.appendChild (manyBands, nullptr);
    plugin->setMasteringState (many);
    EXPECT_EQ (plugin->eqBands[7].gain.load(), 7.0f);
}

TEST_F (MasteringChainPluginTest, EveryStageOnAllocatesNothingPerBlock)
{
    Metronome metronome;
    metronome.enabled = true;
    metronome.running = true;
    // The clicks are prepared before counting starts. The presets below are staged but not yet
    // taken over, so the first counted block also covers the exchange of filter coefficients.
    metronome.stageClicks (44100.0);
    plugin->metronome = &metronome;
    plugin->analysisEnabled = true;
    plugin->applyEQPreset (9);
    plugin->applyImagerPreset (8);
    plugin->applyDynamicsPreset (1);
    auto buffer = noise (2, 512, 10);
    for (int b = 0; b < 20; ++b)
    {
        testing::ScopedAllocationCount count;
        testing::renderBlock (*plugin, buffer);
        ASSERT_EQ (count.get().total(), 0) << "block " << b;
        // Moves the metronome on by one block at 2 beats per second: 512 * 2 / 44100 is about
        // 0.023 beats.
        metronome.beatPosition = metronome.beatPosition.load() + 512.0 * 2.0 / 44100.0;
    }
}
TEST_F (MasteringChainPluginTest, EQBandsAboveNyquistStayStableFilters)
{
    // 20 kHz is a valid band frequency, but lies above half of a 32 kHz or 22.05 kHz rate.
    for (double rate : { 32000.0, 22050.0 })
        for (auto type : { EQBandType::HighPass, EQBandType::LowShelf, EQBandType::Peak, EQBandType::HighShelf, EQBandType::LowPass })
        {
            SCOPED_TRACE (juce::String (rate) + " Hz, band type " + juce::String ((int) type));
            auto c = MasteringChainPlugin::makeEQCoefficients (type, rate, 20000.0f, 6.0f, 0.7f);
            ASSERT_NE (c, nullptr);
            ASSERT_EQ (c->coefficients.size(), 5u);   // b0 b1 b2 a1 a2, normalised
            const float a1 = c->coefficients[3], a2 = c->coefficients[4];
            for (auto value : c->coefficients)
                EXPECT_TRUE (std::isfinite (value));
            // A second-order filter is stable when both poles lie inside the unit circle, which is
            // the case exactly when |a2| < 1 and |a1| < 1 + a2. With a1 = -1.5 and a2 = 0.6, for
            // example, 1.5 < 1.6 holds.
            EXPECT_LT (std::abs (a2), 1.0f);
            EXPECT_LT (std::abs (a1), 1.0f + a2);
        }
}
} // namespace zarpo
