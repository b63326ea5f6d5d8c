/*
 * Checks how the panel of a Link Audio input node follows the channels on a bus and writes the
 * user's choice back to the node. The fixture installs its own session and bus factories before it
 * creates the node, so channels appear and vanish through calls on the shared bus. A test changes
 * the bus, refreshes the panel, then reads back its rows, status text and selection. Edits made in
 * the panel go to the node and are logged as text in calls.
 */
#include "ui/editors/LinkAudioInputEditorPanel.h"

#include "audio/InProcessLinkAudioBus.h"
#include "audio/ZarpoLinkAudio.h"
#include "composition/LinkAudioInputNode.h"
#include "ui/support/ScopedLookAndFeel.h"
#include "ui/support/SyntheticInput.h"
#include "ui/support/UiSnapshot.h"
#include "ui/support/UiTestProject.h"

#include <gtest/gtest.h>

namespace zarpo
{
namespace
{
/** A Link Audio input node whose project's Link Audio session runs on an in-process bus. */
class LinkAudioPanelTest : public ::testing::Test
{
protected:
    LinkAudioPanelTest()
    {
        // The bus factory captures this fixture and is installed through a static call, so the
        // destructor has to take it back. It goes in before a test switches Link Audio on.
        ZarpoLinkAudio::setFactories ([] (double) { return std::make_unique<testing::FakeLinkSession>(); },
                                      [this] { return bus; });
        node = dynamic_cast<LinkAudioInputNode*> (setup->addNode (std::make_unique<LinkAudioInputNode>()));
        panel.onNodeEdited = [this] (bool now) { calls.add (now ? "edited now" : "edited"); };
        panel.setNode (node);
        // As the main window does right after creating the panel.
        panel.project = panel.linkProject = setup.project.get();
        panel.refreshList();
        panel.setSize (600, 180);
    }

    ~LinkAudioPanelTest() override
    {
        // The link mode goes off first, while the factories and the bus are still there.
        setup->setLinkMode (ZarpoProject::LinkMode::Off);
        ZarpoLinkAudio::setFactories ({}, {});
    }

    juce::StringArray rowTexts() const
    {
        juce::StringArray texts;
        // A channel without a peer name keeps the separator, so peer "" with channel "Drum Bus"
        // gives "|Drum Bus".
        for (const auto& row : panel.getRows())
            texts.add (row.peerName + "|" + row.channelName);
        return texts;
    }

    testing::ScopedLookAndFeel lookAndFeel;
    std::shared_ptr<InProcessLinkAudioBus> bus = std::make_shared<InProcessLinkAudioBus>();
    testing::UiTestProject setup;
    LinkAudioInputNode* node = nullptr;
    // Declared after setup and therefore destroyed before it, while the node the panel points to
    // still exists.
    LinkAudioInputEditorPanel panel { nullptr };
    juce::StringArray calls;
};
} // namespace

TEST_F (LinkAudioPanelTest, ChannelsShowOnceLinkAudioIsOn)
{
    bus->announce ({ 1, "Studio Mac", "Main" });
    bus->announce ({ 2, "", "Drum Bus" });
    EXPECT_EQ (panel.statusLabel.getText(), "Link Audio is not enabled.");
    EXPECT_TRUE (panel.getRows().empty());
    EXPECT_EQ (panel.getTimerInterval(), 500);

    setup->setLinkMode (ZarpoProject::LinkMode::LinkAudio);
    panel.timerCallback(); // the next of the twice-a-second refreshes
    EXPECT_EQ (rowTexts(), juce::StringArray ({ "Studio Mac|Main", "|Drum Bus" }));
    EXPECT_EQ (panel.statusLabel.getText(), "2 channel(s) available.");
    testing::saveShot (testing::snapshotOf (panel), "LinkAudioInputEditorPanel", "channels");

    bus->withdrawAll();
    panel.refreshList();
    EXPECT_EQ (panel.statusLabel.getText(), "No Link Audio channels in session.");
}

TEST_F (LinkAudioPanelTest, SubscribingKeepsTheRowSelectedAndSurvivesAVanishedChannel)
{
    bus->announce ({ 1, "Studio Mac", "Main" });
    bus->announce ({ 2, "Laptop", "Keys" });
    setup->setLinkMode (ZarpoProject::LinkMode::LinkAudio);
    panel.refreshList();

    testing::clickButton (panel.subscribeButton); // nothing selected yet
    EXPECT_TRUE (calls.isEmpty());
    panel.channelList.selectRow (1);
    testing::clickButton (panel.subscribeButton);
    EXPECT_EQ (node->linkPeer, "Laptop");
    EXPECT_EQ (node->linkChannel, "Keys");
    EXPECT_EQ (calls, juce::StringArray ("edited now"));

    panel.channelList.selectRow (0); // picked but not subscribed: the refresh goes back
    panel.refreshList();
    EXPECT_EQ (panel.channelList.getSelectedRow(), 1);

    panel.gainSlider.setValue (-6.0, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (node->gainDb, -6.0f);
    EXPECT_EQ (calls, juce::StringArray ({ "edited now", "edited" }));

    bus->withdrawAll();
    bus->announce ({ 1, "Studio Mac", "Main" });
    // With "Keys" gone there is no row to go back to, so the selection stays at -1. The node keeps
    // its stored peer and channel names all the same, so a channel that drops out does not cost
    // the user the subscription.
    panel.channelList.deselectAllRows();
    panel.refreshList();
    EXPECT_EQ (panel.channelList.getSelectedRow(), -1);
    EXPECT_EQ (node->linkPeer, "Laptop");
    EXPECT_EQ (node->linkChannel, "Keys");
}
} // namespace zarpo
