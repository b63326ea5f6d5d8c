/*
 * Checks the editor of a drum instrument with eight channels, of which the knobs show one at a
 * time while the plugin holds all eight. Tests act on the panel or store into the plugin directly,
 * then compare whole channels as arrays of 13 floats. The rule behind most of them is that the
 * shown controls belong to the selected channel alone: they are written there before another
 * channel is shown, and must not reach another channel or a newly set node. The fixture supplies
 * the panel, its plugin and the log of edit callbacks.
 */
#include "ui/editors/TulloxEditorPanel.h"

#include "ui/editors/InstrumentEditorFixture.h"
#include "ui/lookandfeel/ZarpoLookAndFeel.h"
#include "ui/support/SyntheticInput.h"
#include "ui/support/UiSnapshot.h"

#include <gtest/gtest.h>

#include <array>

namespace zarpo
{
namespace
{
using ChannelValues = std::array<float, 13>;

// Reads a channel into a fixed order that the tests index by number: 0 is the wave shape, 1 the
// tune, 11 the level and 12 the pan. The wave shape is a small whole number, so it survives the
// conversion to float exactly.
ChannelValues valuesOf (const TulloxPlugin& drums, int channel)
{
    const auto& c = drums.channelParams[(size_t) channel];
    return { (float) c.waveShape.load(), c.tune.load(), c.pitchDecay.load(), c.noiseLevel.load(), c.noiseColor.load(),
             c.attack.load(), c.hold.load(), c.decay.load(), c.filterCutoff.load(), c.filterReso.load(), c.drive.load(),
             c.level.load(), c.pan.load() };
}

struct TulloxEditorPanelTest : ::testing::Test
{
    testing::InstrumentEditorFixture<TulloxEditorPanel> f { "tullox" };
    TulloxEditorPanel& panel() { return *f.panel; }
    TulloxPlugin& drums() { return *f.panel->drums; }
};
} // namespace

TEST_F (TulloxEditorPanelTest, TheKitsAreTheEightOfTheTable)
{
    EXPECT_EQ (panel().getBuiltInPresetNames(), juce::StringArray ({ "Default Kit", "808 Classic", "909 Analog", "Minimal Techno",
                                                                     "Industrial", "Lo-Fi", "Trap", "Electro" }));
    // A channel other than the first is selected beforehand, to show that loading a kit keeps the
    // selection.
    panel().selectChannel (2);
    f.calls.clear();
    // Kits are counted from 0 in the order of the names above, so 4 is "Industrial".
    panel().loadPreset (4);

    const char* names[] = { "Kick", "Snare", "HH Metal", "Noise", "Clang", "Stomp", "Crash", "Scrape" };
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ (panel().channelButtons[(size_t) i].getButtonText(), names[i]);
    EXPECT_FLOAT_EQ (drums().masterLevel.load(), 0.51f);
    EXPECT_EQ (panel().getSelectedChannel(), 2);
    // "HH Metal": Square, 24, 0.001, 0.6, 3000, 0.001, 0, 0.08, 6000, 0.5, 0.5, 0.6, 0.2
    EXPECT_EQ (valuesOf (drums(), 2), (ChannelValues { 3, 24, 0.001f, 0.6f, 3000, 0.001f, 0, 0.08f, 6000, 0.5f, 0.5f, 0.6f, 0.2f }));
    // The first stored value, 3, is the wave shape; box ids are one higher, so "Square" has id 4.
    EXPECT_EQ (panel().waveBox.getText(), "Square");
    EXPECT_NEAR (panel().cutoffKnob.slider.getValue(), 6000.0, 0.5);
    EXPECT_NEAR (panel().masterKnob.slider.getValue(), 0.51, 0.001);
    // The kit rewrites eight channels and the master level but reports one discrete edit, so it
    // can be undone in one step.
    EXPECT_EQ (f.calls, juce::StringArray ({ "edited now" }));

    panel().loadPreset (2);
    panel().selectChannel (0);
    testing::saveShot (testing::snapshotOf (panel(), 1200, 170), "InstrumentEditors", "tullox_909_channel1");
}

TEST_F (TulloxEditorPanelTest, SwitchingChannelsWritesTheShownOneFirst)
{
    panel().selectChannel (1);
    const auto fifth = valuesOf (drums(), 4);
    // The knobs move without notification, so the plugin does not have 3.5 and 1.25 yet. Only the
    // write made by selectChannel can bring them there.
    panel().tuneKnob.slider.setValue (3.5, juce::dontSendNotification);
    panel().decayKnob.slider.setValue (1.25, juce::dontSendNotification);

    panel().selectChannel (4);
    EXPECT_FLOAT_EQ (drums().channelParams[1].tune.load(), 3.5f);
    EXPECT_FLOAT_EQ (drums().channelParams[1].decay.load(), 1.25f);
    // Fails if the old knob values were written after the selection had moved on, since they would
    // then land in the fifth channel.
    EXPECT_EQ (valuesOf (drums(), 4), fifth);
    EXPECT_NEAR (panel().tuneKnob.slider.getValue(), fifth[1], 0.05);
    EXPECT_EQ (panel().channelButtons[4].findColour (juce::TextButton::buttonColourId),
               ZarpoLookAndFeel::getAccentColour().withAlpha (0.4f));
    EXPECT_NE (panel().channelButtons[1].findColour (juce::TextButton::buttonColourId),
               ZarpoLookAndFeel::getAccentColour().withAlpha (0.4f));

    // Channels run from 0 to 7, so the first index past the end and the first below zero are both
    // ignored and the selection stays at 4.
    panel().selectChannel (8);
    panel().selectChannel (-1);
    EXPECT_EQ (panel().getSelectedChannel(), 4);
}

TEST_F (TulloxEditorPanelTest, AChannelKnobWritesTheWholeChannelAndMasterWritesNoChannel)
{
    panel().selectChannel (3);
    // Stored behind the panel's back, so the three knobs still show the old values. Moving the
    // hold knob must overwrite all three, because it writes the whole channel from the controls.
    for (auto* field : { &drums().channelParams[3].tune, &drums().channelParams[3].noiseColor, &drums().channelParams[3].pan })
        field->store (-0.5f);
    f.calls.clear();
    panel().holdKnob.slider.setValue (0.2, juce::sendNotificationSync);
    // Lists the controls in the order of valuesOf. The box's id is lowered by one to match the
    // stored wave shape.
    const ChannelValues shown { (float) panel().waveBox.getSelectedId() - 1, (float) panel().tuneKnob.slider.getValue(),
                                (float) panel().pitchDecayKnob.slider.getValue(), (float) panel().noiseLevelKnob.slider.getValue(),
                                (float) panel().noiseColorKnob.slider.getValue(), (float) panel().attackKnob.slider.getValue(), 0.2f,
                                (float) panel().decayKnob.slider.getValue(), (float) panel().cutoffKnob.slider.getValue(),
                                (float) panel().resoKnob.slider.getValue(), (float) panel().driveKnob.slider.getValue(),
                                (float) panel().levelKnob.slider.getValue(), (float) panel().channelPanKnob.slider.getValue() };
    EXPECT_EQ (valuesOf (drums(), 3), shown);
    EXPECT_EQ (f.calls, juce::StringArray ({ "edited" }));

    // The tune now differs from its knob again. If the master knob also wrote the channel, the
    // knob's value would replace the -0.5.
    drums().channelParams[3].tune.store (-0.5f);
    panel().masterKnob.slider.setValue (0.33, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (drums().masterLevel.load(), 0.33f);
    EXPECT_FLOAT_EQ (drums().channelParams[3].tune.load(), -0.5f);
}

TEST_F (TulloxEditorPanelTest, RandomizingTouchesOnlyTheSelectedChannel)
{
    panel().selectChannel (3);
    std::array<ChannelValues, 8> before;
    for (int i = 0; i < 8; ++i)
        before[(size_t) i] = valuesOf (drums(), i);
    const float master = drums().masterLevel.load();
    for (int seed = 0; seed < 50; ++seed)
    {
        // A fixed seed for each round makes a failure repeatable.
        juce::Random random (seed);
        panel().randomizePatch (random);
        const auto v = valuesOf (drums(), 3);
        EXPECT_TRUE (v[0] >= 0 && v[0] <= 3);
        // The upper limits of tune, level and pan are exclusive, while the wave shape may take
        // both of its ends.
        EXPECT_TRUE (v[1] >= -12 && v[1] < 24);
        EXPECT_TRUE (v[11] >= 0.4f && v[11] < 0.9f);
        EXPECT_TRUE (v[12] >= -0.5f && v[12] < 0.5f);
    }
    EXPECT_NE (valuesOf (drums(), 3), before[3]);
    // Compared after all fifty rounds, so a stray write in any of them that stayed would show.
    for (int i : { 0, 1, 2, 4, 5, 6, 7 })
        EXPECT_EQ (valuesOf (drums(), i), before[(size_t) i]) << i;
    EXPECT_FLOAT_EQ (drums().masterLevel.load(), master);
    EXPECT_EQ (f.calls.strings.getLast(), "edited now");
}

TEST_F (TulloxEditorPanelTest, ANewNodeStartsAtChannelOneWithoutTheOldControls)
{
    auto* other = f.setup->loadInternalPluginAsNode ("tullox");
    auto& otherDrums = *dynamic_cast<TulloxPlugin*> (other->plugin.get());
    const auto first = valuesOf (otherDrums, 0);
    const auto sixth = valuesOf (otherDrums, 5);
    panel().selectChannel (5);
    // This value exists only in the control. Writing the shown channel after the node had changed
    // would put it into the new plugin.
    panel().tuneKnob.slider.setValue (-20.0, juce::dontSendNotification);

    panel().setNode (other);
    EXPECT_EQ (panel().getSelectedChannel(), 0);
    // Both candidates for a stray write are checked: channel 0, which is selected now, and channel
    // 5, which was selected before.
    EXPECT_EQ (valuesOf (otherDrums, 0), first);
    EXPECT_EQ (valuesOf (otherDrums, 5), sixth);
    EXPECT_NEAR (panel().tuneKnob.slider.getValue(), first[1], 0.05);

    // This node gets the type name but no plugin, so there are no channel names to show and the
    // buttons fall back to "Ch 1" to "Ch 8".
    auto* bare = dynamic_cast<PluginNode*> (f.setup->addNode (std::make_unique<PluginNode>()));
    bare->internalType = "tullox";
    TulloxEditorPanel empty (bare);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ (empty.channelButtons[(size_t) i].getButtonText(), "Ch " + juce::String (i + 1));
}
} // namespace zarpo
