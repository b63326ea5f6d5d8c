/*
 * Checks the toolbar of a live main component: where its controls sit at two window widths, which
 * buttons are underlined while their panels are open, how the key boxes drive the project's master
 * key, and what an unavailable command reports. Layout is compared with exact rectangles and
 * underlines with exact pixels from a snapshot. Clicks and box changes go through the controls,
 * and the results are read back from the component and its project.
 */
#include "ui/MainComponent.h"

#include "composition/ScaleLibrary.h"
#include "core/ZarpoProject.h"
#include "support/TempHome.h"
#include "ui/lookandfeel/ZarpoLookAndFeel.h"
#include "ui/support/ScopedLookAndFeel.h"
#include "ui/support/SyntheticInput.h"
#include "ui/support/UiSnapshot.h"

#include <gtest/gtest.h>

using zarpo::MainComponent;
using zarpo::ZarpoLookAndFeel;

namespace
{
// Gives each test a fresh main component, so panels, key and history start from their defaults.
class MainComponentToolbarTest : public ::testing::Test
{
protected:
    zarpo::testing::TempHome home;
    zarpo::testing::ScopedLookAndFeel lookAndFeel;
    MainComponent main;

    /** Whether the 2 px strip just under the button is painted in the accent colour. */
    bool hasAccentBar (const juce::Image& shot, const juce::Component& button) const
    {
        // getBottom is the first row below the button: with y 28 and height 28 the rows read are
        // 56 and 57. Bounds are used directly as picture coordinates, so the snapshot must be
        // unscaled and the button placed directly in the main component.
        return shot.getPixelAt (button.getBounds().getCentreX(), button.getBottom()) == ZarpoLookAndFeel::getAccentColour()
            && shot.getPixelAt (button.getBounds().getCentreX(), button.getBottom() + 1) == ZarpoLookAndFeel::getAccentColour();
    }
};

using Rect = juce::Rectangle<int>;
} // namespace

TEST_F (MainComponentToolbarTest, TheToolbarRowAtBothWindowSizes)
{
    struct Placed
    {
        const char* name;
        // A reference, so the checks see the control's current bounds after each resize.
        juce::Component& component;
        int x, width;
    };
    // Neighbours are 4 px apart: Modules ends at 8 + 95 = 103 and Instruments starts at 107. Where
    // a separator stands the gap is 25 px, as between Effects, ending at 301, and Qwerty at 326.
    const Placed leftRow[] = {
        { "Modules", main.modulesButton, 8, 95 },     { "Instruments", main.instrumentsButton, 107, 110 },
        { "Effects", main.effectsButton, 221, 80 },    { "Qwerty", main.qwertyButton, 326, 85 },
        { "Mixer", main.mixerButton, 415, 70 },        { "Presets", main.presetsButton, 489, 80 },
        { "Mod Matrix", main.modMatrixButton, 573, 110 }, { "Key root", main.keyRootBox, 708, 50 },
        { "Key scale", main.keyScaleBox, 762, 140 },
    };
    // The same window is resized from wide to narrow; the left row must not move, while the
    // right-hand controls follow the width.
    for (const auto width : { 1600, 1024 })
    {
        SCOPED_TRACE (width);
        main.setSize (width, width == 1600 ? 1000 : 700);
        for (const auto& p : leftRow)
        {
            SCOPED_TRACE (p.name);
            EXPECT_EQ (p.component.getBounds(), Rect (p.x, 28, p.width, 28));
            EXPECT_TRUE (p.component.isVisible());
        }
        // Each separator lies 12 px after the control before it: 301 + 12 = 313 and 683 + 12 =
        // 695.
        EXPECT_EQ (main.getToolbarSeparatorXs(), (std::vector<int> { 313, 695 }));
        EXPECT_EQ (main.panicButton.getBounds(), Rect (width - 8 - 70, 28, 70, 28));
        // At 1024 px the CPU readout gets only what the row has left after the key boxes.
        EXPECT_EQ (main.getCpuLabel().getBounds(), width == 1600 ? Rect (1463, 28, 55, 28) : Rect (902, 28, 40, 28));
    }
}

TEST_F (MainComponentToolbarTest, OnlyTheButtonsOfOpenPanelsCarryAnAccentBar)
{
    main.setSize (1600, 1000);
    auto shot = zarpo::testing::snapshotOf (main);
    // The baseline with the panels closed; without it, a bar that is always painted would pass the
    // check after the click.
    for (auto* button : { &main.mixerButton, &main.presetsButton, &main.modMatrixButton, &main.qwertyButton })
        EXPECT_FALSE (hasAccentBar (shot, *button)) << button->getButtonText();

    zarpo::testing::clickButton (main.modMatrixButton);
    EXPECT_TRUE (main.isModPanelVisible());
    EXPECT_TRUE (main.modMatrixButton.getToggleState());
    shot = zarpo::testing::snapshotOf (main);
    zarpo::testing::saveShot (shot, "MainComponent", "toolbar-mod-matrix-open");
    EXPECT_TRUE (hasAccentBar (shot, main.modMatrixButton));
    EXPECT_FALSE (hasAccentBar (shot, main.mixerButton));
    EXPECT_FALSE (hasAccentBar (shot, main.presetsButton));

    zarpo::testing::clickButton (main.modMatrixButton);
    EXPECT_FALSE (main.isModPanelVisible());
    EXPECT_FALSE (main.modMatrixButton.getToggleState());
    // Takes a new snapshot, since the earlier picture still shows the bar.
    EXPECT_FALSE (hasAccentBar (zarpo::testing::snapshotOf (main), main.modMatrixButton));
}

TEST_F (MainComponentToolbarTest, TheRootBoxSwitchesTheMasterKeyAndTheScaleBox)
{
    auto& project = *main.getProject();
    EXPECT_EQ (main.keyRootBox.getText(), "---");
    EXPECT_FALSE (main.keyScaleBox.isEnabled());
    EXPECT_EQ (main.keyScaleBox.getText(), "Major");
    // Twelve roots plus the "---" entry that switches the key off.
    EXPECT_EQ (main.keyRootBox.getNumItems(), 13);
    for (int i = 0; i < main.keyScaleBox.getNumItems(); ++i)
        EXPECT_NE (main.keyScaleBox.getItemText (i), "Chromatic");
    // Together with the loop above, this shows that Chromatic is the one library scale left out.
    EXPECT_EQ (main.keyScaleBox.getNumItems(), zarpo::ScaleLibrary::getScaleNames().size() - 1);

    // The synchronous notification runs the box's handler inside setText, so the project can be
    // read on the next line. Roots count semitones from C, which makes D 2.
    main.keyRootBox.setText ("D", juce::sendNotificationSync);
    EXPECT_TRUE (project.isMasterKeyEnabled());
    EXPECT_EQ (project.getMasterKeyRoot(), 2);
    EXPECT_EQ (project.getMasterKeyScale(), "Major");
    EXPECT_TRUE (main.keyScaleBox.isEnabled());

    // Taken by position, so the test depends on no scale name; index 1 is the second entry.
    // Changing the scale must leave the root at 2.
    main.keyScaleBox.setText (main.keyScaleBox.getItemText (1), juce::sendNotificationSync);
    EXPECT_EQ (project.getMasterKeyScale(), main.keyScaleBox.getItemText (1));
    EXPECT_EQ (project.getMasterKeyRoot(), 2);

    main.keyRootBox.setText ("---", juce::sendNotificationSync);
    EXPECT_FALSE (project.isMasterKeyEnabled());
    EXPECT_FALSE (main.keyScaleBox.isEnabled());
}

TEST_F (MainComponentToolbarTest, CommandsOfPanelsStillToComeSayNotAvailableAndChangeNothing)
{
    // Kept to show that the click adds or removes no nodes.
    const auto before = main.getProject()->getNodes().size();
    for (auto* button : { &main.panicButton })
    {
        SCOPED_TRACE (button->getTitle());
        // Cleared first, so the message read below can only have come from this click.
        main.getStatusLabel().setText ({}, juce::dontSendNotification);
        zarpo::testing::clickButton (*button);
        EXPECT_EQ (main.getStatusText(), "Not available yet");
        EXPECT_EQ (main.getProject()->getNodes().size(), before);
        EXPECT_FALSE (main.getUndoHistory().isDirty());
    }
}
