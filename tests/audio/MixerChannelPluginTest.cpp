/*
 * Renders buffers holding one constant value through the mixer channel plugin and compares
 * samples, peaks and slot state with values worked out by hand. With a constant input, an output
 * sample divided by that constant is the sum of the gains heard on that side. A test activates a
 * slot, sets its fields, renders a block and reads back, in that order. The fixture gives each
 * test its own edit and plugin.
 */
#include <gtest/gtest.h>

#include "audio/AudioPluginTestEdit.h"
#include "audio/MixerChannelPlugin.h"
#include "support/AllocationCounter.h"

namespace zarpo
{
namespace
{
juce::AudioBuffer<float> constantBuffer (int channels, int samples, float value)
{
    juce::AudioBuffer<float> b (channels, samples);
    for (int ch = 0; ch < channels; ++ch)
        juce::FloatVectorOperations::fill (b.getWritePointer (ch), value, samples);
    return b;
}

class MixerChannelPluginTest : public ::testing::Test
{
protected:
    // Declared before the plugin, whose initialiser uses it; destruction in reverse order also
    // drops the plugin pointer before the edit goes.
    testing::AudioPluginTestEdit env;
    MixerChannelPlugin::Ptr plugin = env.make<MixerChannelPlugin>();
};
} // namespace

TEST_F (MixerChannelPluginTest, IsRegisteredUnderItsTypeWordAndNames)
{
    ASSERT_NE (plugin, nullptr);
    EXPECT_EQ (plugin->getPluginType(), "zarpo_mixer_channel");
    EXPECT_EQ (plugin->getName(), "Mixer Channel");
    EXPECT_EQ (plugin->getSelectableDescription(), "Mixer Channel Plugin");
    EXPECT_FALSE (plugin->isSynth());
    EXPECT_FALSE (plugin->producesAudioWhenNoAudioInput());
}

TEST_F (MixerChannelPluginTest, SlotSettingsGiveTheConstantPowerGains)
{
    struct Row
    {
        const char* name;
        float gain, pan;
        bool muted, soloed, anySoloed;
        float expectLeft, expectRight;
    };
    // Pan -1 to 1 maps to an angle from 0 to pi/2, cosine for left and sine for right: centre
    // gives cos(pi/4) = 0.7071. In the 0.0001 row a slot that did contribute would give 0.5 *
    // 0.0000707 = 0.000035, well above the 1e-6 tolerance, so the row tells silence from a very
    // quiet signal.
    const Row rows[] = {
        { "centre at unity is -3 dB each side", 1.0f, 0.0f, false, false, false, 0.70710677f, 0.70710677f },
        { "hard left keeps left, silences right", 1.0f, -1.0f, false, false, false, 1.0f, 0.0f },
        { "hard right", 1.0f, 1.0f, false, false, false, 0.0f, 1.0f },
        { "half gain centre", 0.5f, 0.0f, false, false, false, 0.35355338f, 0.35355338f },
        { "gain exactly 0.0001 does not contribute", 0.0001f, 0.0f, false, false, false, 0.0f, 0.0f },
        { "muted is silent", 1.0f, 0.0f, true, false, false, 0.0f, 0.0f },
        { "another channel soloed silences this one", 1.0f, 0.0f, false, false, true, 0.0f, 0.0f },
        { "soloed is heard while soloing", 1.0f, 0.0f, false, true, true, 0.70710677f, 0.70710677f },
        { "soloed and muted is silent", 1.0f, 0.0f, true, true, true, 0.0f, 0.0f },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        auto p = env.make<MixerChannelPlugin>();
        p->setSlotActive (3, true);
        p->slots[3].gain = row.gain;
        p->slots[3].pan = row.pan;
        p->slots[3].muted = row.muted;
        p->slots[3].soloed = row.soloed;
        // This flag is held apart from the slots' own soloed flags, so a row can stand for a solo
        // on some other channel.
        p->anySoloed = row.anySoloed;

        auto buffer = constantBuffer (2, 64, 0.5f);
        testing::renderBlock (*p, buffer);
        EXPECT_NEAR (buffer.getSample (0, 10), 0.5f * row.expectLeft, 1.0e-6f);
        EXPECT_NEAR (buffer.getSample (1, 10), 0.5f * row.expectRight, 1.0e-6f);

        // Peaks show the signal after the slot's gain and pan, heard or not.
        const float theta = (row.pan + 1.0f) * juce::MathConstants<float>::pi * 0.25f;
        // The muted row expects output 0 yet a peak of 0.5 * 0.7071 = 0.3536: mute, solo and the
        // small-gain cut-off act on the output only.
        EXPECT_NEAR (p->slotPeaks[3].left.load(), 0.5f * std::cos (theta) * row.gain, 1.0e-6f);
        EXPECT_NEAR (p->slotPeaks[3].right.load(), 0.5f * std::sin (theta) * row.gain, 1.0e-6f);
    }
}

TEST_F (MixerChannelPluginTest, FreshPluginSilencesItsTrack)
{
    auto buffer = constantBuffer (2, 32, 0.25f);
    testing::renderBlock (*plugin, buffer);
    EXPECT_EQ (buffer.getMagnitude (0, 32), 0.0f);
}

TEST_F (MixerChannelPluginTest, TwoCentredSlotsSumTheirGains)
{
    plugin->setSlotActive (0, true);
    plugin->setSlotActive (5, true);
    auto buffer = constantBuffer (2, 16, 1.0f);
    testing::renderBlock (*plugin, buffer);
    EXPECT_NEAR (buffer.getSample (0, 0), 1.4142135f, 1.0e-5f);
    EXPECT_NEAR (buffer.getSample (1, 0), 1.4142135f, 1.0e-5f);
}

TEST_F (MixerChannelPluginTest, MonoBufferScalesOnlyChannelZeroAndHasNoRightPeak)
{
    plugin->setSlotActive (0, true);
    auto buffer = constantBuffer (1, 16, 1.0f);
    testing::renderBlock (*plugin, buffer);
    EXPECT_NEAR (buffer.getSample (0, 0), 0.70710677f, 1.0e-6f);
    EXPECT_EQ (plugin->slotPeaks[0].right.load(), 0.0f);
}

TEST_F (MixerChannelPluginTest, OnlyTheBlockRangeIsTouchedAndExtraChannelsStay)
{
    plugin->setSlotActive (0, true);
    auto buffer = constantBuffer (3, 64, 1.0f);
    // Start 16 and length 16 cover samples 16 to 31, so 15 and 32 are the nearest neighbours that
    // must stay. Channel 2 is read at 20, inside the range, to show that it is left alone even
    // there.
    testing::renderBlock (*plugin, buffer, 16, 16);
    EXPECT_EQ (buffer.getSample (0, 15), 1.0f);
    EXPECT_NEAR (buffer.getSample (0, 16), 0.70710677f, 1.0e-6f);
    EXPECT_EQ (buffer.getSample (0, 32), 1.0f);
    EXPECT_EQ (buffer.getSample (2, 20), 1.0f);
}

TEST_F (MixerChannelPluginTest, SlotIndicesOutsideTheRangeAreIgnored)
{
    plugin->setSlotActive (16, true);
    plugin->setSlotActive (-1, true);
    EXPECT_FALSE (plugin->isSlotActive (16));
    EXPECT_FALSE (plugin->isSlotActive (-1));
    EXPECT_FALSE (plugin->hasActiveSlot());
}

TEST_F (MixerChannelPluginTest, ReleasingASlotRestoresItsDefaults)
{
    plugin->setSlotActive (2, true);
    plugin->slots[2].gain = 0.1f;
    plugin->slots[2].pan = 0.7f;
    plugin->slots[2].muted = true;
    plugin->slots[2].soloed = true;
    auto buffer = constantBuffer (2, 8, 1.0f);
    // Gives the left peak a value to clear, about 0.1 * cos(1.335) = 0.023 even though the slot is
    // muted. Without this block the zero peak below would prove nothing.
    testing::renderBlock (*plugin, buffer);
    plugin->releaseSlot (2);

    EXPECT_FALSE (plugin->isSlotActive (2));
    EXPECT_EQ (plugin->slots[2].gain.load(), 1.0f);
    EXPECT_EQ (plugin->slots[2].pan.load(), 0.0f);
    EXPECT_FALSE (plugin->slots[2].muted.load());
    EXPECT_FALSE (plugin->slots[2].soloed.load());
    EXPECT_EQ (plugin->slotPeaks[2].left.load(), 0.0f);
}

TEST_F (MixerChannelPluginTest, BlockAllocatesNothing)
{
    plugin->setSlotActive (0, true);
    auto buffer = constantBuffer (2, 512, 0.5f);
    // Opened last, so that making the plugin and the buffer is not counted.
    testing::ScopedAllocationCount count;
    testing::renderBlock (*plugin, buffer);
    EXPECT_EQ (count.get().total(), 0);
}
} // namespace zarpo
