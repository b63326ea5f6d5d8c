/*
 * Drives a whole MainComponent in a temporary home and checks what it shows: theme colours, the
 * status line after an audio failure, the tooltip window and the choice of a MIDI output. The
 * fixture builds home, look and feel and main component anew for each test; the tests call the
 * component's methods directly and then read colours, texts or the pixels of a snapshot. The
 * active theme is static state of ZarpoLookAndFeel that outlives a test, so the fixture resets it
 * at the end.
 */
#include "ui/MainComponent.h"

#include "support/TempHome.h"
#include "ui/ZarpoEngine.h"
#include "ui/modulation/ModulationMatrixPanel.h"
#include "ui/views/ScenePanel.h"
#include "ui/lookandfeel/ZarpoLookAndFeel.h"
#include "ui/support/ScopedLookAndFeel.h"
#include "ui/support/UiSnapshot.h"

#include <gtest/gtest.h>

using zarpo::MainComponent;
using zarpo::ZarpoLookAndFeel;

namespace
{
/** A second window of the program's that notes each look-and-feel change. */
struct OtherWindow : juce::Component
{
    int changes = 0;
    void lookAndFeelChanged() override { ++changes; }
};

class MainComponentViewTest : public ::testing::Test
{
protected:
    ~MainComponentViewTest() override { ZarpoLookAndFeel::resetThemeForTesting(); }

    // Members are destroyed in reverse order, so the main component goes first, while the look and
    // feel and the temporary home it was built with still exist.
    zarpo::testing::TempHome home;
    zarpo::testing::ScopedLookAndFeel lookAndFeel;
    MainComponent main;
};
} // namespace

TEST_F (MainComponentViewTest, EachThemeRecoloursEveryWindowAndTheToolbar)
{
    OtherWindow other;
    other.setSize (200, 100);
    other.addToDesktop (0);
    main.setSize (1600, 1000);
    // The pictures show the modulation panel with two source cards as well.
    main.toggleModPanel();
    main.getModPanel()->addSourceOfType (zarpo::ModSource::Type::LFO);
    main.getModPanel()->addSourceOfType (zarpo::ModSource::Type::Random);
    const juce::String names[] = { "dark", "light", "high-contrast", "midnight" };
    // Counting down ends on theme 0, dark; id doubles as the index into names.
    for (int id = 3; id >= 0; --id)
    {
        SCOPED_TRACE (names[id]);
        // The other window is no child of main, so a growing count shows that applyTheme reaches
        // separate desktop windows and not just its own tree.
        const auto changesBefore = other.changes;
        main.applyTheme (id);
        EXPECT_EQ (ZarpoLookAndFeel::getActiveThemeId(), id);
        EXPECT_GT (other.changes, changesBefore);
        const auto accent = ZarpoLookAndFeel::getAccentColour();
        // The expected text colour is worked out against what lies behind it: the accent at 15 %
        // opacity laid over the theme's surface.
        EXPECT_EQ (main.modulesButton.findColour (juce::TextButton::textColourOffId),
                   ZarpoLookAndFeel::readableOn (accent, ZarpoLookAndFeel::getSurfaceColour().overlaidWith (accent.withAlpha (0.15f))));
        EXPECT_EQ (main.getStatusLabel().findColour (juce::Label::textColourId), ZarpoLookAndFeel::getDimTextColour());
        EXPECT_EQ (lookAndFeel.lookAndFeel.findColour (juce::ResizableWindow::backgroundColourId), ZarpoLookAndFeel::getBackgroundColour());
        const auto shot = zarpo::testing::snapshotOf (main);
        // The scene row's empty slots take the new surface, so their numbers stay readable.
        const auto slotCorner = main.getLocalPoint (&main.getScenePanel()->getSlotButton (0), juce::Point<int> (6, 4));
        EXPECT_EQ (shot.getPixelAt (slotCorner.x, slotCorner.y), ZarpoLookAndFeel::getSurfaceColour().darker (0.1f));
        EXPECT_EQ (shot.getPixelAt (700, 40), ZarpoLookAndFeel::getSurfaceColour());
        if (id < 3)
            zarpo::testing::saveShot (shot, "MainComponent", "window-theme-" + names[id]);
    }
    other.removeFromDesktop();
}

TEST_F (MainComponentViewTest, AnAudioFailureReadsWholeOnTheStatusLine)
{
    main.setSize (1600, 1000);
    auto* bundle = main.getEngineBundle();
    ASSERT_NE (bundle, nullptr);
    bundle->audioInitFailed = true;
    bundle->audioBackendInfo = "ALSA default device: no such device";
    // Called by hand, the timer callback puts the changed bundle fields on the status line without
    // a wait for the timer.
    main.timerCallback();
    auto& label = main.getStatusLabel();
    EXPECT_TRUE (main.getStatusText().contains ("Audio Settings"));
    // Only the width inside the label's border can hold text.
    const auto room = (float) label.getBorderSize().subtractedFrom (label.getLocalBounds()).getWidth();
    EXPECT_LE (label.getFont().getStringWidthFloat (main.getStatusText()), room) << "one line at the label's own size";
    EXPECT_GE (label.getFont().getHeight(), 11.0f);
    EXPECT_TRUE (label.getTooltip().contains (bundle->audioBackendInfo)) << "the details stay at hand";
    zarpo::testing::saveShot (zarpo::testing::snapshotOf (main), "MainComponent", "audio-failure-status");
}

TEST_F (MainComponentViewTest, TooltipsComeAndGo)
{
    EXPECT_TRUE (main.areTooltipsEnabled());
    ASSERT_NE (main.getTooltipWindow(), nullptr);
    main.toggleTooltips();
    EXPECT_EQ (main.getTooltipWindow(), nullptr);
    main.toggleTooltips();
    ASSERT_NE (main.getTooltipWindow(), nullptr);
}

TEST_F (MainComponentViewTest, TheMidiOutputChoiceSkipsControlPortsAndPrefersMidiNames)
{
    struct Case
    {
        const char* name;
        juce::StringArray devices;
        // Index into devices, or -1 when no port qualifies. In the fourth case "Control MIDI" is
        // passed over despite its MIDI name, and "Midi Through Port-0" at index 1 beats "USB MIDI"
        // at 2, so letter case does not matter and order does.
        int chosen;
    };
    const Case cases[] = {
        { "none", {}, -1 },
        { "only control ports", { "Surface Control", "DAW CONTROL" }, -1 },
        { "a MIDI name wins over an earlier other", { "Synth", "USB MIDI Interface" }, 1 },
        { "the first MIDI name", { "Control MIDI", "Midi Through Port-0", "USB MIDI" }, 1 },
        { "otherwise the first that is no control port", { "Keystation Control", "Synth A", "Synth B" }, 1 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (MainComponent::chooseMidiOutput (c.devices), c.chosen);
    }
}
