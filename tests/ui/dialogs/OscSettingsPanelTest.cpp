/*
 * Checks that the OSC settings panel and the service behind it stay in step in both directions.
 * The fixture sets up a real service on free UDP ports and then builds the panel over it, so the
 * controls start from the service's values. Tests operate a control and read the service, or let
 * the service work and read the status and counter labels. Some open real sockets, and one sends
 * through an external program, so they skip themselves when the port is taken or the program is
 * absent. Layout and the scaled modal dialog are covered last.
 */
#include "core/OscService.h"
#include "support/MessageLoop.h"
#include "ui/MainComponent.h"
#include "ui/dialogs/ModalAnswers.h"
#include "ui/dialogs/OscSettingsPanel.h"
#include "ui/lookandfeel/ZarpoLookAndFeel.h"
#include "ui/support/PixelProbe.h"
#include "ui/support/ScopedLookAndFeel.h"
#include "ui/support/SyntheticInput.h"
#include "ui/support/UiSnapshot.h"
#include "ui/windows/ScaledDialogContent.h"

#include <gtest/gtest.h>

namespace zarpo
{
namespace
{
using namespace zarpo::testing;

/** A service on loopback ports nobody else uses, and the panel over it. */
class OscSettingsPanelTest : public ::testing::Test
{
protected:
    // The service is configured before the panel is made, because the first test expects the
    // controls to show these values without any further update.
    OscSettingsPanelTest()
    {
        service.setReceivePort (freeUdpPort());
        service.setSendHost ("127.0.0.1");
        service.setSendPort (freeUdpPort());
        panel = std::make_unique<OscSettingsPanel> (service);
        panel->setSize (420, 330);
    }

    // Dialogs go first, then the panel, both while the service they refer to is still alive.
    // Members are destroyed only after this body has run.
    ~OscSettingsPanelTest() override
    {
        closeAllModals();
        panel.reset();
    }

    juce::Colour statusColour() const { return panel->statusLabel.findColour (juce::Label::textColourId); }

    ScopedLookAndFeel lookAndFeel;
    OscService service;
    std::unique_ptr<OscSettingsPanel> panel;
};
} // namespace

TEST_F (OscSettingsPanelTest, ShowsTheServiceAndWritesEachControlIntoIt)
{
    EXPECT_FALSE (panel->enableToggle.getToggleState());
    EXPECT_EQ ((int) panel->receivePortSlider.getValue(), service.getReceivePort());
    EXPECT_EQ (panel->sendHostEditor.getText(), "127.0.0.1");
    EXPECT_EQ (panel->statusLabel.getText(), "Disconnected");
    EXPECT_EQ (panel->countersLabel.getText(), "In: 0  Out: 0");
    EXPECT_EQ (panel->receivePortSlider.getMinimum(), 1024.0);
    EXPECT_EQ (panel->receivePortSlider.getMaximum(), 65535.0);

    // The port is changed while the service is off and the service is enabled afterwards, so the
    // status text proves that it listens on the new port and not on the one from the fixture.
    const int port = freeUdpPort();
    panel->receivePortSlider.setValue (port, juce::sendNotificationSync);
    EXPECT_EQ (service.getReceivePort(), port);
    clickButton (panel->enableToggle);
    ASSERT_TRUE (service.isEnabled());
    EXPECT_EQ (panel->statusLabel.getText(), "Listening on port " + juce::String (port));
    EXPECT_EQ (statusColour(), ZarpoLookAndFeel::getStatusSuccess());

    // Ports are whole numbers: 20000.4 reaches the service as 20000, even while it is running.
    panel->sendPortSlider.setValue (20000.4, juce::sendNotificationSync);
    EXPECT_EQ (service.getSendPort(), 20000);
}

TEST_F (OscSettingsPanelTest, ListeningOnPort9000InTheSuccessColour)
{
    {
        // The inner block is needed: the probe's socket closes at its end, which frees port 9000
        // again for the service to bind a few lines later.
        juce::DatagramSocket probe;
        if (! probe.bindToPort (9000))
            GTEST_SKIP() << "another program holds port 9000";
    }
    panel->receivePortSlider.setValue (9000, juce::sendNotificationSync);
    clickButton (panel->enableToggle);
    EXPECT_EQ (panel->statusLabel.getText(), "Listening on port 9000");
    EXPECT_EQ (statusColour(), ZarpoLookAndFeel::getStatusSuccess());
}

TEST_F (OscSettingsPanelTest, TheHostChangesOnReturnOrWhenTheEditorLetsGo)
{
    // Typing alone must leave the old host in place, so a half-typed address is not used. Return
    // or loss of focus is what hands the text to the service.
    struct Case { const char* name; const char* typed; bool pressReturn, loseFocus; const char* host; };
    const Case cases[] {
        { "typed only", "10.0.0.9", false, false, "127.0.0.1" },
        { "Return", "localhost", true, false, "localhost" },
        { "focus lost", "192.168.1.20", false, true, "192.168.1.20" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Puts the service back to the same start for each case; otherwise "focus lost" would
        // begin with the "localhost" written by the case before it.
        service.setSendHost ("127.0.0.1");
        panel->sendHostEditor.setText (c.typed, true);
        if (c.pressReturn)
            pressKey (panel->sendHostEditor, juce::KeyPress (juce::KeyPress::returnKey));
        // The callback is called directly, so the test needs no real keyboard focus, which a
        // window that is not on screen may not get.
        if (c.loseFocus)
            panel->sendHostEditor.onFocusLost();
        // Lets anything the editor has posted arrive before the check. A text change delivered
        // late would otherwise go unnoticed in the "typed only" case.
        deliverPostedMessages();
        EXPECT_EQ (service.getSendHost(), c.host);
    }
}

TEST_F (OscSettingsPanelTest, ResetStopsARunningServiceWithoutTheControlsCallingItAgain)
{
    panel->sendHostEditor.setText ("10.1.1.1", false);
    panel->sendHostEditor.onReturnKey();
    clickButton (panel->enableToggle);
    ASSERT_TRUE (service.isEnabled());

    int controlCalls = 0;
    // Wraps a callback so that it counts and then still does its work. The original is taken by
    // value before the control's member is overwritten, so the wrapper calls the old function and
    // not itself; the counter is held by reference and must outlive the clicks.
    const auto counting = [&controlCalls] (std::function<void()> original)
    {
        return [&controlCalls, original] { ++controlCalls; original(); };
    };
    panel->enableToggle.onClick = counting (panel->enableToggle.onClick);
    panel->receivePortSlider.onValueChange = counting (panel->receivePortSlider.onValueChange);
    panel->sendPortSlider.onValueChange = counting (panel->sendPortSlider.onValueChange);
    // The editor gets a bare counter with nothing behind it, to show whether reset announces its
    // text as a change.
    panel->sendHostEditor.onTextChange = counting ([] {});

    clickButton (panel->resetButton);
    // Zero calls means that reset changes the controls silently. If they notified, each one would
    // write into the service again while it is being reset.
    EXPECT_EQ (controlCalls, 0);
    EXPECT_FALSE (service.isEnabled());
    EXPECT_EQ (service.getReceivePort(), 9000);
    EXPECT_EQ (service.getSendHost(), "127.0.0.1");
    EXPECT_EQ (service.getSendPort(), 9001);
    EXPECT_FALSE (panel->enableToggle.getToggleState());
    EXPECT_EQ ((int) panel->receivePortSlider.getValue(), 9000);
    EXPECT_EQ (panel->sendHostEditor.getText(), "127.0.0.1");
    EXPECT_EQ ((int) panel->sendPortSlider.getValue(), 9001);
    EXPECT_EQ (panel->statusLabel.getText(), "Disconnected");
}

TEST_F (OscSettingsPanelTest, CountsLoopbackTrafficFromOscsend)
{
    if (! juce::File ("/usr/bin/oscsend").existsAsFile())
        GTEST_SKIP() << "oscsend (liblo-tools) is not installed";
    clickButton (panel->enableToggle);
    // The receiver must be open before anything is sent: UDP does not keep or repeat a datagram
    // that reaches a closed port, and the count would stay short.
    ASSERT_TRUE (service.isReceiverConnected());

    for (int i = 0; i < 3; ++i)
    {
        juce::ChildProcess process;
        ASSERT_TRUE (process.start (juce::StringArray { "/usr/bin/oscsend", "127.0.0.1", juce::String (service.getReceivePort()),
                                                        "/panel/test", "f", "0.5" }));
        process.waitForProcessToFinish (10000);
        // Waits for each message before sending the next, so the count has to pass through 1, 2
        // and 3 and a lost message fails at its own step.
        ASSERT_TRUE (pumpUntil ([&] { return service.getMessagesReceived() == i + 1; }));
    }
    // Nothing has to listen on the send port, since UDP sends without a connection; the outgoing
    // counter is what is checked.
    service.sendMessage (juce::OSCMessage ("/panel/out", 1.0f));
    ASSERT_TRUE (pumpUntil ([&] { return service.getMessagesSent() == 1; }));

    // Refreshes the label by hand, so its text doesn't depend on when the panel would next do so
    // itself.
    panel->updateCounters();
    EXPECT_EQ (panel->countersLabel.getText(), "In: 3  Out: 1");

    auto image = snapshotOf (*panel);
    saveShot (image, "OscSettingsPanel", "enabled-with-counters");
    EXPECT_TRUE (regionHolds (image, panel->statusLabel.getBounds(), ZarpoLookAndFeel::getStatusSuccess(), 40));
}

TEST_F (OscSettingsPanelTest, LaysOutTheFieldsUnderTheirHeaders)
{
    // The button sits in the bottom right corner inside the 12-pixel margin: 324 + 84 = 408 and
    // 292 + 26 = 318, against a panel of 420 by 330.
    EXPECT_EQ (panel->resetButton.getBounds(), juce::Rectangle<int> (324, 292, 84, 26));
    EXPECT_EQ (panel->enableToggle.getBounds(), juce::Rectangle<int> (12, 12, 396, 28));
    EXPECT_EQ (panel->connectionHeader.getBounds(), juce::Rectangle<int> (12, 60, 396, 14));
    EXPECT_EQ (panel->receivePortSlider.getBounds(), juce::Rectangle<int> (170, 84, 170, 24));
    EXPECT_EQ (panel->sendHostEditor.getBounds(), juce::Rectangle<int> (170, 118, 220, 24));
    EXPECT_EQ (panel->sendPortSlider.getBounds(), juce::Rectangle<int> (170, 152, 170, 24));
    EXPECT_EQ (panel->statusHeader.getBounds(), juce::Rectangle<int> (12, 204, 396, 14));
    EXPECT_EQ (panel->statusLabel.getBounds(), juce::Rectangle<int> (12, 226, 396, 20));
    EXPECT_EQ (panel->countersLabel.getBounds(), juce::Rectangle<int> (12, 246, 396, 18));
    ASSERT_EQ (panel->getDividers().size(), 2u);
    // The divider runs through the middle of its header, which starts at 60 and is 14 high: 60 + 7
    // = 67.
    EXPECT_EQ (panel->getDividers()[0].getY(), 67);

    // Far too small for the fields, this size checks that running out of room gives heights of
    // zero at worst and no negative ones.
    panel->setSize (200, 60);
    for (auto* child : panel->getChildren())
        EXPECT_GE (child->getHeight(), 0);
}

TEST_F (OscSettingsPanelTest, TheDialogIsTitledAndScaled)
{
    globalUIScale() = 1.5f;
    OscSettingsPanel::showAsDialog (&service, nullptr);
    // Restored before the assertions, so an early exit leaves later tests at scale 1.
    globalUIScale() = 1.0f;
    auto* window = dynamic_cast<juce::DialogWindow*> (topModal());
    ASSERT_NE (window, nullptr);
    EXPECT_EQ (window->getName(), "OSC Settings");
    auto* scaled = dynamic_cast<ScaledDialogContent*> (window->getContentComponent());
    ASSERT_NE (scaled, nullptr);
    EXPECT_EQ (scaled->getChildComponent (0)->getBounds(), juce::Rectangle<int> (0, 0, 420, 330));
    EXPECT_FLOAT_EQ (scaled->getScale(), 1.5f);
    // The first dialog is still open here, so the check is that the top modal window stays the
    // same one, not that there is none.
    OscSettingsPanel::showAsDialog (nullptr, nullptr);
    EXPECT_EQ (topModal(), window) << "no service, no dialog";
}
} // namespace zarpo
