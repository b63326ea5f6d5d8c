/*
 * Exercises the base plug-in panel on a node that hosts no plug-in: when the MIDI effect toggle
 * shows, how gain and pan edits reach the node, and what a change of mode does to flags,
 * connections and track. The fixture wires the panel's callbacks to a list of strings, and the
 * tests compare that list with the reports they expect, in order. They call timerCallback()
 * themselves after changing the node, so no test waits for a running timer.
 */
#include "ui/editors/PluginEditorPanel.h"

#include "composition/PluginNode.h"
#include "engine/Edit.h"
#include "ui/support/ScopedLookAndFeel.h"
#include "ui/support/SyntheticInput.h"
#include "ui/support/UiSnapshot.h"
#include "ui/support/UiTestProject.h"

#include <gtest/gtest.h>

namespace zarpo
{
namespace
{
struct PluginEditorPanelTest : ::testing::Test
{
    PluginEditorPanelTest()
    {
        node = dynamic_cast<PluginNode*> (setup->addNode (std::make_unique<PluginNode>()));
        node->name = "Arp";
        node->isEffect = true;
        panel = std::make_unique<PluginEditorPanel> (node);
        wire (*panel);
        panel->setBounds (0, 0, 600, 210);
    }

    // The callbacks capture the fixture, so a panel wired here must not outlive it. The immediate
    // flag picks between the two "edited" strings, which lets a test tell the kinds of report
    // apart.
    void wire (PluginEditorPanel& p)
    {
        p.project = setup.project.get();
        p.onNodeEdited = [this] (bool immediate) { calls.add (immediate ? "edited now" : "edited"); };
        p.onMidiEffectModeChanged = [this] (PluginNode* n) { calls.add (n == node ? "mode" : "mode of another"); };
    }

    // Sets the button silently and then calls the handler directly, so the handler runs once per
    // click and takes the new mode from the button's state.
    void click (bool on)
    {
        panel->useAsMidiEffectButton.setToggleState (on, juce::dontSendNotification);
        panel->midiEffectModeSwitched();
    }

    // Members are destroyed in reverse order: the panel goes before the project its node was added
    // to, and the look and feel outlasts both.
    testing::ScopedLookAndFeel lookAndFeel;
    testing::UiTestProject setup;
    PluginNode* node = nullptr;
    std::unique_ptr<PluginEditorPanel> panel;
    juce::StringArray calls;
};
} // namespace

TEST_F (PluginEditorPanelTest, TheToggleShowsForNonEffectsAndFollowsTheNodeWithinATick)
{
    struct Case { const char* word; bool effect; bool shown; };
    // The toggle needs both an empty internal type and a node that is not an effect. "reverb"
    // hides it although its effect flag is false.
    const Case cases[] = { { "", false, true }, { "", true, false }, { "reverb", false, false }, { "pravino", true, false } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.word) + (c.effect ? " effect" : ""));
        node->internalType = c.word;
        node->isEffect = c.effect;
        panel->timerCallback();
        EXPECT_EQ (panel->useAsMidiEffectButton.isVisible(), c.shown);
        EXPECT_EQ (panel->shouldShowMidiEffectToggle(), c.shown);
    }

    // Hides the toggle first, so the next tick has to reveal it, tick it and place it without a
    // new setBounds().
    node->internalType = {};
    node->isEffect = true;
    panel->timerCallback();
    ASSERT_FALSE (panel->useAsMidiEffectButton.isVisible());
    node->isEffect = false;
    node->isMidiEffect = true;
    panel->timerCallback();
    EXPECT_TRUE (panel->useAsMidiEffectButton.isVisible());
    EXPECT_TRUE (panel->useAsMidiEffectButton.getToggleState());
    EXPECT_EQ (panel->useAsMidiEffectButton.getY(), panel->openButton.getBottom() + 4);
    EXPECT_EQ (panel->useAsMidiEffectButton.getX(), panel->getContentBounds().reduced (6).getX() + 20);
    EXPECT_TRUE (calls.isEmpty());
    testing::saveShot (testing::snapshotOf (*panel), "InstrumentEditors", "hosted_plugin_with_toggle");
}

TEST_F (PluginEditorPanelTest, GainAndPanSlidersWriteTheNode)
{
    EXPECT_EQ (panel->gainLabel.getText(), "Gain");
    EXPECT_EQ (panel->gainSlider.getTextBoxWidth(), 50);
    panel->gainSlider.setValue (-7.5, juce::sendNotificationSync);
    panel->panSlider.setValue (-0.4, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (node->gainDb, -7.5f);
    EXPECT_FLOAT_EQ (node->pan, -0.4f);
    EXPECT_EQ (calls, juce::StringArray ({ "edited", "edited" }));
    testing::SyntheticMouse (panel->panSlider).doubleClick (panel->panSlider.getLocalBounds().getCentre().toFloat());
    EXPECT_FLOAT_EQ (node->pan, 0.0f);

    // The knob shows value plus modulation, held to its range: -7.5 + 20 = 12.5 stops at 6. The
    // node keeps its own -7.5.
    node->findParam ("gain")->modulation = 20.0f;
    panel->timerCallback();
    EXPECT_DOUBLE_EQ (panel->gainSlider.getValue(), 6.0);
    EXPECT_FLOAT_EQ (node->gainDb, -7.5f);
}

TEST_F (PluginEditorPanelTest, TheMidiEffectRoundTripMovesTheTrackRoleAndTheFlags)
{
    auto* track = setup->getEdit()->insertNewAudioTrack();
    ASSERT_NE (track, nullptr);
    node->track = track;
    auto* source = setup->addNode (std::make_unique<PluginNode>());
    // The same connection is stored at both ends, so the test can see that the switch removes it
    // from both.
    const NodeConnection c { source->id, node->id, 0, 0 };
    source->addOutput (c);
    node->addInput (c);

    click (true);
    EXPECT_TRUE (node->isMidiEffect);
    EXPECT_FALSE (node->isEffect);
    EXPECT_TRUE (node->getInputs().empty());
    EXPECT_TRUE (source->getOutputs().empty());
    ASSERT_EQ (node->holdingTrack.get(), track);
    EXPECT_EQ (track->getName(), "Arp [MIDI FX]");
    EXPECT_TRUE (track->isMuted());
    EXPECT_EQ (calls, juce::StringArray ({ "mode", "edited now" }));

    calls.clear();
    click (false);
    EXPECT_FALSE (node->isMidiEffect);
    EXPECT_FALSE (node->isEffect);   // no hosted plug-in: the stored flag, cleared on the way in
    // Leaving the mode releases the track and restores its name, but the dropped connections do
    // not come back.
    EXPECT_EQ (node->holdingTrack, nullptr);
    EXPECT_EQ (track->getName(), "Arp");
    EXPECT_FALSE (track->isMuted());   // muted only as an effect
    EXPECT_TRUE (node->getInputs().empty());
    EXPECT_EQ (calls, juce::StringArray ({ "mode", "edited now" }));

    calls.clear();
    click (false);   // no change of mode still reports
    EXPECT_EQ (calls, juce::StringArray ({ "mode", "edited now" }));
}

TEST_F (PluginEditorPanelTest, WithoutATrackOrAProjectOnlyTheFlagsOrNothingChange)
{
    node->isEffect = false;
    click (true);
    EXPECT_TRUE (node->isMidiEffect);
    EXPECT_EQ (node->holdingTrack, nullptr);

    // Without a project the switch stops before it touches the flag, so the node stays a MIDI
    // effect and nothing is reported.
    calls.clear();
    panel->project = nullptr;
    click (false);
    EXPECT_TRUE (node->isMidiEffect);
    EXPECT_TRUE (calls.isEmpty());

    testing::clickButton (panel->openButton);   // no hosted plug-in: nothing to open
    EXPECT_TRUE (calls.isEmpty());
}
} // namespace zarpo
