/*
 * Drives the MIDI settings panel through its own controls and checks the effect in the input
 * manager and the binding manager behind it. The fixture builds both managers over a fake device
 * list, and a test then makes a panel, clicks or moves something, and reads the manager or the
 * panel back. State a test wants shown from the start, such as an open or unplugged device, has to
 * be set before makePanel. The later tests check pixel geometry, the modal dialog around the
 * panel, and a rendered snapshot.
 */
#include "core/MidiCCBindingManager.h"
#include "core/MidiInputManager.h"
#include "support/FakeMidiInputDevices.h"
#include "support/TempHome.h"
#include "ui/MainComponent.h"
#include "ui/dialogs/MidiSettingsPanel.h"
#include "ui/dialogs/ModalAnswers.h"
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

// The name serves as both target id and display name, so a test can tell by displayName which
// binding is left after a deletion. Channel and target type are the same for each binding made
// here.
MidiCCBinding binding (int cc, const char* name)
{
    MidiCCBinding b;
    b.ccNumber = cc;
    b.channel = 2;
    b.targetType = "volume";
    b.targetId = name;
    b.displayName = name;
    return b;
}

/** Two keyboards of the fake device list (a third refuses to open), and three learnt controllers. */
class MidiSettingsPanelTest : public ::testing::Test
{
protected:
    MidiSettingsPanelTest()
    {
        // Plug-in order matters: tests address the toggles by index, so "Keystation 49" is toggle
        // 0, "Pad Controller" is toggle 1, and a device added later by a test becomes toggle 2.
        devices.plugIn ("kbd-1", "Keystation 49");
        devices.plugIn ("pad-2", "Pad Controller");
        for (const auto& b : { binding (7, "Drums Volume"), binding (10, "Bass Pan"), binding (74, "Macro 1") })
            bindings.getBindings().push_back (b);
    }

    // The body of a destructor runs before the members go, so a dialog left open by a failed
    // assertion is closed while the managers it was given still exist.
    ~MidiSettingsPanelTest() override { closeAllModals(); }

    std::unique_ptr<MidiSettingsPanel> makePanel (int width = 420, int height = 520)
    {
        auto panel = std::make_unique<MidiSettingsPanel> (inputs, bindings);
        panel->setSize (width, height);
        return panel;
    }

    // Finds a row component by its position in the scrolled content, since the list hands out no
    // row directly here: row 1 is the visible child whose top is at 1 * bindingRowHeight. Returns
    // null when no visible child starts there, so callers must check before clicking.
    juce::Component* bindingRow (MidiSettingsPanel& panel, int row)
    {
        if (auto* content = panel.bindingList.getViewport()->getViewedComponent())
            for (auto* child : content->getChildren())
                if (child->isVisible() && child->getY() == row * MidiSettingsPanel::bindingRowHeight)
                    return child;
        return nullptr;
    }

    // Members are built from top to bottom and destroyed in reverse. The device list must stay
    // above the input manager, which is constructed from it, and the look-and-feel, being first,
    // outlasts the rest.
    ScopedLookAndFeel lookAndFeel;
    TempHome home;
    FakeMidiInputDevices devices;
    MidiInputManager inputs { devices };
    MidiCCBindingManager bindings;
};
} // namespace

TEST_F (MidiSettingsPanelTest, OneTogglePerDeviceShowingWhetherItIsOpen)
{
    inputs.enableDevice ("pad-2");
    auto panel = makePanel();
    const auto& toggles = panel->getDeviceToggles();
    ASSERT_EQ (toggles.size(), 2u);
    EXPECT_EQ (toggles[0].toggle->getButtonText(), "Keystation 49");
    EXPECT_FALSE (toggles[0].toggle->getToggleState());
    EXPECT_TRUE (toggles[1].toggle->getToggleState());
    EXPECT_FALSE (panel->noDevicesLabel.isVisible());

    // The two clicks go in opposite directions: the first device starts closed and gets opened,
    // the second was opened before the panel existed and gets closed.
    clickButton (*toggles[0].toggle);
    EXPECT_TRUE (inputs.isDeviceEnabled ("kbd-1"));
    clickButton (*panel->getDeviceToggles()[1].toggle);
    EXPECT_FALSE (inputs.isDeviceEnabled ("pad-2"));

    // The fake list now holds three devices while the panel still shows two, until the Refresh
    // click makes it read the list again.
    devices.plugIn ("new-3", "Late Arrival");
    EXPECT_EQ (panel->getDeviceToggles().size(), 2u) << "devices appear only on Refresh";
    clickButton (panel->refreshButton);
    EXPECT_EQ (panel->getDeviceToggles().size(), 3u);
}

TEST_F (MidiSettingsPanelTest, ADeviceThatWillNotOpenShowsOffAtOnce)
{
    devices.plugIn ("broken-9", "Broken Port");
    devices.refuseToOpen ("broken-9");
    auto panel = makePanel();
    // This reference is used again after the click, so the test also relies on the click leaving
    // the same toggle object in place.
    auto& toggle = *panel->getDeviceToggles()[2].toggle;
    clickButton (toggle);
    EXPECT_FALSE (inputs.isDeviceEnabled ("broken-9"));
    EXPECT_FALSE (toggle.getToggleState());
}

TEST_F (MidiSettingsPanelTest, WithoutDevicesOnlyTheNoticeShows)
{
    devices.unplug ("kbd-1");
    devices.unplug ("pad-2");
    auto panel = makePanel();
    EXPECT_TRUE (panel->getDeviceToggles().empty());
    EXPECT_TRUE (panel->noDevicesLabel.isVisible());
    // The notice takes the very bounds the first device toggle has when there are devices: 12
    // pixels in from each side, which leaves 420 - 24 = 396.
    EXPECT_EQ (panel->noDevicesLabel.getBounds(), juce::Rectangle<int> (12, 34, 396, 24));
}

TEST_F (MidiSettingsPanelTest, SlidersPassWholeOctavesAndHundredthsOfVelocity)
{
    auto panel = makePanel();
    // A new panel shows octave 3 and velocity 0.8 from an input manager nobody has changed.
    EXPECT_EQ (panel->baseOctaveSlider.getValue(), 3.0);
    EXPECT_NEAR (panel->velocitySlider.getValue(), 0.8, 1.0e-6);

    // The inputs cover both ends, rounding and overflow. Octave 3.7 becomes 4 and 12.0 is held at
    // the top value 8, while velocity 0.333 becomes 0.33 and 0.005 goes up to 0.01.
    struct Case { double octaveIn; int octave; double velocityIn; float velocity; };
    for (const auto& c : { Case { 0.0, 0, 0.0, 0.0f }, Case { 3.7, 4, 0.333, 0.33f }, Case { 8.0, 8, 1.0, 1.0f },
                           Case { 12.0, 8, 0.005, 0.01f } })
    {
        SCOPED_TRACE (c.octaveIn);
        // A synchronous notification runs the slider's callback before setValue returns, so the
        // manager can be read straight afterwards without pumping messages.
        panel->baseOctaveSlider.setValue (c.octaveIn, juce::sendNotificationSync);
        panel->velocitySlider.setValue (c.velocityIn, juce::sendNotificationSync);
        EXPECT_EQ (inputs.getBaseOctave(), c.octave);
        EXPECT_NEAR (inputs.getQwertyVelocity(), c.velocity, 1.0e-6f);
    }
}

TEST_F (MidiSettingsPanelTest, AClickInTheLast31PixelsDeletesABindingAndFurtherLeftSelects)
{
    auto panel = makePanel();
    ASSERT_EQ (panel->bindingList.getModel()->getNumRows(), 3);
    auto* row = bindingRow (*panel, 1);
    ASSERT_NE (row, nullptr);
    const float width = (float) row->getWidth();

    // The boundary is tested from both sides on the same row. At width - 32 the click selects row
    // 1 and leaves three bindings; one pixel further right, at width - 31, it deletes.
    SyntheticMouse (*row).click ({ width - 32.0f, 12.0f });
    EXPECT_EQ (bindings.getBindings().size(), 3u);
    EXPECT_EQ (panel->bindingList.getSelectedRow(), 1);

    SyntheticMouse (*row).click ({ width - 31.0f, 12.0f });
    ASSERT_EQ (bindings.getBindings().size(), 2u);
    // Row 1 was "Bass Pan", so once it is erased "Macro 1" moves from index 2 to index 1.
    EXPECT_EQ (bindings.getBindings()[1].displayName, "Macro 1");
    EXPECT_EQ (panel->bindingList.getModel()->getNumRows(), 2) << "the list follows the manager";

    clickButton (panel->clearAllButton);
    EXPECT_TRUE (bindings.getBindings().empty());
    EXPECT_EQ (panel->bindingList.getModel()->getNumRows(), 0);
    clickButton (panel->clearAllButton);
    EXPECT_TRUE (bindings.getBindings().empty()) << "nothing to clear, nothing happens";
}

TEST_F (MidiSettingsPanelTest, LaysOutTheThreeSectionsAndSqueezesRowsInAShortDialog)
{
    auto panel = makePanel();
    const auto& dividers = panel->getDividers();
    ASSERT_EQ (dividers.size(), 3u);
    // The right edges share one margin: 420 - 12 = 408, which is also where the Refresh and Clear
    // All buttons end (324 + 84).
    EXPECT_EQ (dividers[0].getY(), 19);
    EXPECT_EQ (dividers[0].getRight(), 408);
    EXPECT_EQ (panel->getDeviceToggles()[0].toggle->getBounds(), juce::Rectangle<int> (12, 34, 396, 24));
    EXPECT_EQ (panel->refreshButton.getBounds(), juce::Rectangle<int> (324, 90, 84, 26));
    EXPECT_EQ (panel->baseOctaveSlider.getBounds(), juce::Rectangle<int> (170, 160, 170, 24));
    EXPECT_EQ (panel->velocitySlider.getBounds(), juce::Rectangle<int> (170, 194, 180, 24));
    EXPECT_EQ (panel->clearAllButton.getBounds(), juce::Rectangle<int> (324, 482, 84, 26));
    // The frame around the list runs from 12 to 408, and the list is inset by one pixel on each
    // side: it starts at 13 and is 394 wide, so it ends at 407.
    EXPECT_EQ (panel->bindingList.getBounds(), juce::Rectangle<int> (13, 269, 394, 204));

    struct Case { const char* name; int width, height; };
    for (const auto& c : { Case { "short", 420, 150 }, Case { "tiny", 30, 20 }, Case { "nothing", 0, 0 } })
    {
        SCOPED_TRACE (c.name);
        panel->setSize (c.width, c.height);
        // Reducing by 12 stops at zero size instead of going negative. The 150-pixel height gives
        // a bottom of 138, but 20 and 0 both leave an empty area whose top and bottom are at 12,
        // which is the floor used below.
        const auto inner = panel->getLocalBounds().reduced (12);
        EXPECT_GE (panel->bindingList.getWidth(), 0);
        EXPECT_GE (panel->bindingList.getHeight(), 0);
        for (auto* child : panel->getChildren())
        {
            EXPECT_GE (child->getHeight(), 0);
            // The list sits one pixel inside its frame, so it may start one pixel below the area.
            EXPECT_LE (child->getBottom(), std::max (inner.getBottom(), 12) + (child == &panel->bindingList ? 1 : 0));
        }
    }
}

TEST_F (MidiSettingsPanelTest, TheDialogIsTitledAndScaledByTheInterfaceScale)
{
    struct Case { float scale; bool wrapped; int width, height; };
    // A scale of 1.005 counts as unscaled, so the panel is the window's content itself. At 1.5 it
    // is wrapped, and 420 by 520 is drawn as 630 by 780.
    for (const auto& c : { Case { 1.0f, false, 420, 520 }, Case { 1.005f, false, 420, 520 }, Case { 1.5f, true, 630, 780 } })
    {
        SCOPED_TRACE (c.scale);
        globalUIScale() = c.scale;
        MidiSettingsPanel::showAsDialog (&inputs, &bindings, nullptr);
        // The global scale is put back before the first assertion, so a failure that leaves the
        // test early can't carry 1.5 into the next one. The dialog must therefore have taken its
        // scale while opening.
        globalUIScale() = 1.0f;
        auto* window = dynamic_cast<juce::DialogWindow*> (topModal());
        ASSERT_NE (window, nullptr);
        EXPECT_EQ (window->getName(), "MIDI Settings");
        EXPECT_FALSE (window->isResizable());
        auto* content = window->getContentComponent();
        auto* scaled = dynamic_cast<ScaledDialogContent*> (content);
        EXPECT_EQ (scaled != nullptr, c.wrapped);
        if (scaled != nullptr)
        {
            // The window may stretch its content to its own frame; the wrapped panel keeps its size.
            auto* panel = dynamic_cast<MidiSettingsPanel*> (scaled->getChildComponent (0));
            ASSERT_NE (panel, nullptr);
            EXPECT_EQ (panel->getBounds(), juce::Rectangle<int> (0, 0, 420, 520));
            // The scaling lives in the panel's transform and not in its bounds, so the drawn size
            // is found by sending the bottom right corner through it.
            const auto drawn = juce::Point<float> (420.0f, 520.0f).transformedBy (panel->getTransform());
            EXPECT_EQ (juce::roundToInt (drawn.x), c.width);
            EXPECT_EQ (juce::roundToInt (drawn.y), c.height);
        }
        else
        {
            EXPECT_NE (dynamic_cast<MidiSettingsPanel*> (content), nullptr);
        }
        EXPECT_TRUE (pressKey (*window, juce::KeyPress (juce::KeyPress::escapeKey))) << "Escape closes it";
        // Closing is finished by queued messages. Without this the old window could still be modal
        // here, and the next case could pick it up as its own.
        deliverPostedMessages();
        EXPECT_EQ (topModal(), nullptr);
    }
}

TEST_F (MidiSettingsPanelTest, PaintsTheBindingsInTheirFrame)
{
    inputs.enableDevice ("kbd-1");
    auto panel = makePanel();
    panel->bindingList.selectRow (0);
    auto image = snapshotOf (*panel);
    saveShot (image, "MidiSettingsPanel", "two-devices-three-bindings");

    const auto list = panel->bindingList.getBounds();
    // Samples the name text of row 0, in a strip 120 pixels wide that starts 8 pixels inside the
    // list.
    EXPECT_TRUE (regionHolds (image, list.withHeight (24).withTrimmedLeft (8).withWidth (120), ZarpoLookAndFeel::getTextColour(), 60));
    // Looks at row 1, which is not the selected one, from 32 to 8 pixels before the right edge,
    // inside the strip where a click deletes.
    EXPECT_TRUE (regionHolds (image, { list.getRight() - 32, list.getY() + 24, 24, 24 }, ZarpoLookAndFeel::getDimTextColour(), 40))
        << "the delete glyph";
    // Three rows of 24 take 72 of the list's 204 pixels; the remainder, less a 2-pixel border,
    // must hold no text colour.
    EXPECT_TRUE (regionLacks (image, list.withTrimmedTop (3 * 24).reduced (2), ZarpoLookAndFeel::getTextColour(), 20))
        << "nothing below the last binding";
}
} // namespace zarpo
