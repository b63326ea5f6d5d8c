/*
 * Checks that the audio input panel writes its controls into the node and tells its owner through
 * the right callback. The fixture puts a node with a track into a test project and replaces the
 * panel's device list with its own, so no sound hardware is involved. Device and mono changes
 * arrive as "device" and gain changes as "edited", all in one list. Tests prepare the node first
 * and then call open(), which builds the panel.
 */
#include "ui/editors/AudioInputEditorPanel.h"

#include "composition/AudioInputNode.h"
#include "ui/editors/LinkAudioInputEditorPanel.h"
#include "ui/support/ScopedLookAndFeel.h"
#include "ui/support/SyntheticInput.h"
#include "ui/support/UiSnapshot.h"
#include "ui/support/UiTestProject.h"

#include <gtest/gtest.h>

namespace zarpo
{
namespace
{
/** An audio input node with its track, over an engine that offers two named inputs. */
class AudioInputPanelTest : public ::testing::Test
{
protected:
    AudioInputPanelTest()
    {
        // The lister reads the member list at the time of each call, so a test can change the
        // inputs while the panel is open.
        AudioInputEditorPanel::setInputLister ([this] (const AudioInputNode&) { return inputs; });
        node = dynamic_cast<AudioInputNode*> (setup->addNode (std::make_unique<AudioInputNode>()));
        // The tests need a node with a track, so one is wired up here if adding the node did not
        // already do it.
        if (node->track == nullptr)
            setup->wireUpAudioInput (node);
        node->inputDevice = "Line 1-2";
    }

    // The lister is static and captures this fixture, so it has to be cleared before the fixture
    // goes away.
    ~AudioInputPanelTest() override { AudioInputEditorPanel::setInputLister ({}); }

    AudioInputEditorPanel& open (bool pluginForm = false)
    {
        panel = std::make_unique<AudioInputEditorPanel> (node);
        panel->project = setup.project.get();
        panel->onNodeEdited = [this] (bool now) { calls.add (now ? "edited now" : "edited"); };
        panel->onInputDeviceChanged = [this] (CompositionNode* n) { calls.add (n == node ? "device" : "other"); };
        panel->setPluginForm (pluginForm);
        panel->setNode (node);
        // The size is set last, because the preferred height depends on the form chosen above.
        panel->setSize (600, panel->getPreferredHeight());
        return *panel;
    }

    testing::ScopedLookAndFeel lookAndFeel;
    testing::UiTestProject setup;
    juce::StringArray inputs { "Line 1-2", "Mic 3" };
    AudioInputNode* node = nullptr;
    // Declared after the project, so the panel is destroyed while its node still exists.
    std::unique_ptr<AudioInputEditorPanel> panel;
    juce::StringArray calls;
};
} // namespace

TEST_F (AudioInputPanelTest, ChoosingADeviceOrMonoTellsTheWindowOnce)
{
    ASSERT_NE (node->track, nullptr);
    open();
    EXPECT_EQ (panel->deviceBox.getText(), "Line 1-2");
    testing::saveShot (testing::snapshotOf (*panel), "AudioInputEditorPanel", "standalone");

    // Id 2 is the second entry of the input list, "Mic 3". The single "device" below shows that
    // one choice is reported once.
    panel->deviceBox.setSelectedId (2, juce::sendNotificationSync);
    EXPECT_EQ (node->inputDevice, "Mic 3");
    EXPECT_EQ (calls, juce::StringArray ("device"));
    testing::clickButton (panel->monoToggle);
    EXPECT_TRUE (node->monoInput);
    EXPECT_EQ (calls, juce::StringArray ({ "device", "device" }));
}

TEST_F (AudioInputPanelTest, GainIsClampedByTheNodeAndMarksTheProjectChanged)
{
    open();
    panel->gainSlider.setValue (-12.5, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (node->gainDb, -12.5f);
    EXPECT_EQ (calls, juce::StringArray ("edited"));
    panel->gainSlider.setValue (20.0, juce::sendNotificationSync);
    // The slider was asked for 20 dB, and the node must end at its upper limit of 6.
    EXPECT_FLOAT_EQ (node->gainDb, 6.0f);
}

TEST_F (AudioInputPanelTest, NoInputsAndAStoredDeviceThatIsGone)
{
    node->inputDevice = "Gone";
    open();
    EXPECT_EQ (panel->deviceBox.getText(), "Line 1-2"); // shown, not written
    EXPECT_EQ (node->inputDevice, "Gone");

    inputs.clear();
    // The list was emptied behind the panel's back, so the panel has to be told to read it again.
    panel->inputDeviceChanged();
    EXPECT_EQ (panel->deviceBox.getNumItems(), 0);
    EXPECT_EQ (panel->deviceBox.getTextWhenNothingSelected(), "No audio inputs  -  enable one in Audio Settings");
    // Neither a missing device nor an empty list may count as an edit; merely opening the panel
    // would otherwise change the project.
    EXPECT_TRUE (calls.isEmpty());
}

TEST_F (AudioInputPanelTest, ThePluginFormShowsOnlyTheGain)
{
    // The plugin form hides the device and mono controls, leaves the gain and has a fixed height
    // of 100.
    open (true);
    EXPECT_EQ (panel->getPreferredHeight(), 100);
    EXPECT_FALSE (panel->deviceBox.isVisible());
    EXPECT_FALSE (panel->monoToggle.isVisible());
    EXPECT_TRUE (panel->gainSlider.isVisible());
    EXPECT_EQ (panel->hintLabel.getText(), "Routes host audio input to connected nodes");
    testing::saveShot (testing::snapshotOf (*panel), "AudioInputEditorPanel", "plugin");
}
} // namespace zarpo
