/*
 * Checks the device and channel choice of the MIDI output panel, and the channel choice of the
 * MIDI input panel. The output fixture supplies both the device list and the function that opens a
 * device, so no system MIDI port is needed. Choosing an entry stores an identifier in the node,
 * and the status label shows whether a device could be opened. Tests prepare the list or the node
 * first and then call open, which builds a new panel from that state.
 */
#include "ui/editors/MidiOutputEditorPanel.h"

#include "composition/MidiInputNode.h"
#include "composition/MidiOutputDevice.h"
#include "composition/MidiOutputNode.h"
#include "core/HostMidiCollector.h"
#include "ui/editors/MidiInputEditorPanel.h"
#include "ui/lookandfeel/ZarpoLookAndFeel.h"
#include "ui/support/ScopedLookAndFeel.h"
#include "ui/support/SyntheticInput.h"
#include "ui/support/UiSnapshot.h"
#include "ui/support/UiTestProject.h"

#include <gtest/gtest.h>

namespace zarpo
{
namespace
{
class SilentDevice final : public MidiOutputDevice
{
public:
    // Drops the message: the tests need a device that opens, not one that plays.
    void sendMessageNow (const juce::MidiMessage&) override {}
};

/** Two system outputs of the same name, told apart only by identifier; only listed ones open. */
class MidiOutputPanelTest : public ::testing::Test
{
protected:
    MidiOutputPanelTest()
    {
        // The lister reads the member at each call, so a test can change devices before it opens
        // the panel. It captures this fixture and is set through a static call, which is why the
        // destructor replaces it with an empty one.
        MidiOutputEditorPanel::setDeviceLister ([this] { return devices; });
        node = dynamic_cast<MidiOutputNode*> (setup->addNode (std::make_unique<MidiOutputNode>()));
        node->deviceOpener = [this] (const juce::String& identifier) -> std::unique_ptr<MidiOutputDevice>
        {
            opened.add (identifier);
            for (const auto& device : devices)
                if (device.identifier == identifier)
                    return std::make_unique<SilentDevice>();
            // An identifier that is not listed opens nothing, which the panel shows as
            // "Disconnected".
            return nullptr;
        };
    }

    ~MidiOutputPanelTest() override { MidiOutputEditorPanel::setDeviceLister ({}); }

    // May be called again within a test. The new panel replaces the old one and starts from what
    // the node has stored, as when the user reopens the editor.
    MidiOutputEditorPanel& open()
    {
        panel = std::make_unique<MidiOutputEditorPanel> (node);
        panel->project = setup.project.get();
        panel->onNodeEdited = [this] (bool now) { calls.add (now ? "edited now" : "edited"); };
        panel->setNode (node);
        panel->setSize (700, 160);
        return *panel;
    }

    juce::StringArray items() const
    {
        juce::StringArray texts;
        for (int i = 0; i < panel->deviceBox.getNumItems(); ++i)
            texts.add (panel->deviceBox.getItemText (i) + "=" + juce::String (panel->deviceBox.getItemId (i)));
        return texts;
    }

    testing::ScopedLookAndFeel lookAndFeel;
    testing::UiTestProject setup;
    // The names are equal on purpose: a lookup by name would always find "usb-1".
    juce::Array<juce::MidiDeviceInfo> devices { juce::MidiDeviceInfo ("Synth", "usb-1"), juce::MidiDeviceInfo ("Synth", "usb-2") };
    MidiOutputNode* node = nullptr;
    std::unique_ptr<MidiOutputEditorPanel> panel;
    juce::StringArray calls, opened;
};
} // namespace

TEST_F (MidiOutputPanelTest, DevicesAreListedByPositionAndChosenByIdentifier)
{
    open();
    EXPECT_EQ (items(), juce::StringArray ({ "Synth=1", "Synth=2" })); // no host entry standalone
    // Device ids are the list position plus one, so id 2 picks the second entry, "usb-2".
    panel->deviceBox.setSelectedId (2, juce::sendNotificationSync);
    EXPECT_EQ (node->getDeviceIdentifier(), "usb-2");
    EXPECT_EQ (panel->statusLabel.getText(), "Connected");
    EXPECT_EQ (panel->statusLabel.findColour (juce::Label::textColourId), ZarpoLookAndFeel::getStatusSuccess());
    EXPECT_EQ (calls, juce::StringArray ("edited now"));

    open();
    EXPECT_EQ (panel->deviceBox.getSelectedId(), 2); // the second "Synth", not the first of that name
    testing::saveShot (testing::snapshotOf (*panel), "MidiOutputEditorPanel", "connected");

    calls.clear();
    panel->channelBox.setSelectedId (16, juce::sendNotificationSync);
    EXPECT_EQ (node->midiChannel.load(), 16);
    EXPECT_EQ (calls, juce::StringArray ("edited now"));
}

TEST_F (MidiOutputPanelTest, WithoutDevicesOnlyThePlaceholderShowsAndChangesNothing)
{
    devices.clear();
    open();
    EXPECT_EQ (items(), juce::StringArray ("(No devices found)=1"));
    // The placeholder has id 1, the same as a first real device would have. Selecting it must
    // still store nothing and report no edit.
    panel->deviceBox.setSelectedId (1, juce::sendNotificationSync);
    EXPECT_TRUE (node->getDeviceIdentifier().isEmpty());
    EXPECT_TRUE (calls.isEmpty());
    EXPECT_EQ (panel->statusLabel.getText(), "Disconnected");
}

TEST_F (MidiOutputPanelTest, AStoredDeviceThatIsGoneShowsAsMissing)
{
    node->setDeviceIdentifier ("usb-9");
    open();
    EXPECT_EQ (panel->deviceBox.getText(), "(missing) usb-9");
    EXPECT_EQ (node->getDeviceIdentifier(), "usb-9"); // kept until the user picks another
    EXPECT_EQ (panel->statusLabel.getText(), "Disconnected");
    // Listing the devices again must not drop the missing entry or the stored identifier behind
    // it.
    testing::clickButton (panel->refreshButton);
    EXPECT_EQ (panel->deviceBox.getText(), "(missing) usb-9");
    testing::saveShot (testing::snapshotOf (*panel), "MidiOutputEditorPanel", "missing-device");

    panel->deviceBox.setSelectedId (1, juce::sendNotificationSync);
    EXPECT_EQ (node->getDeviceIdentifier(), "usb-1");
    EXPECT_EQ (calls, juce::StringArray ("edited now"));
}

TEST_F (MidiOutputPanelTest, WithAHostSinkTheHostComesFirstAndConnects)
{
    HostMidiCollector collector;
    setup->setHostMidiSink (&collector);
    // Both steps come before open, so the panel finds the host sink on the project and the node
    // already connected to it.
    setup->installHostSinkOnNode (node);
    open();
    EXPECT_EQ (items(), juce::StringArray ({ "Host (DAW)=1000", "Synth=1", "Synth=2" }));
    // The host entry has the id 1000, well away from the device ids that count up from 1, so
    // listing it first does not shift them.
    EXPECT_EQ (panel->deviceBox.getSelectedId(), MidiOutputEditorPanel::hostItemId);
    EXPECT_EQ (node->getDeviceIdentifier(), "#host");
    EXPECT_EQ (panel->statusLabel.getText(), "Connected");
    // The collector is local and is destroyed before the fixture's project, so the project has to
    // let go of it here.
    setup->setHostMidiSink (nullptr);
}

TEST (MidiInputEditorPanel, ChannelAllIsZeroAndChannelsKeepTheirNumber)
{
    testing::ScopedLookAndFeel lookAndFeel;
    // Declared before the panel, which holds its address, and therefore destroyed after it.
    MidiInputNode node;
    node.midiChannel = 5;
    MidiInputEditorPanel panel (&node);
    juce::StringArray calls;
    panel.onNodeEdited = [&] (bool now) { calls.add (now ? "edited now" : "edited"); };
    panel.setSize (600, 120);
    EXPECT_EQ (panel.channelBox.getText(), "5");
    EXPECT_EQ (panel.infoLabel.getText(), "Receives from all enabled MIDI input devices");

    const std::pair<const char*, int> cases[] = { { "All", 0 }, { "16", 16 }, { "1", 1 } };
    for (const auto& [text, stored] : cases)
    {
        SCOPED_TRACE (text);
        // Items are found by their text, so the check does not depend on item order: "All" must
        // store 0, and "16" must store 16.
        for (int i = 0; i < panel.channelBox.getNumItems(); ++i)
            if (panel.channelBox.getItemText (i) == text)
                panel.channelBox.setSelectedItemIndex (i, juce::sendNotificationSync);
        EXPECT_EQ (node.midiChannel.load(), stored);
    }
    // The channel goes from 5 to 0, 16 and 1, a real change each time, so each case reports one
    // edit.
    EXPECT_EQ (calls.size(), 3);
    testing::saveShot (testing::snapshotOf (panel), "MidiInputEditorPanel", "channel");
}
} // namespace zarpo
