#include "ui/arrangement/AutomationLanePanel.h"

#include "modulation/AutomationSource.h"
#include "modulation/ModulationMatrix.h"
#include "ui/arrangement/ArrangementPanel.h"
#include "ui/lookandfeel/ZarpoLookAndFeel.h"
#include "ui/support/PixelProbe.h"
#include "ui/support/ScopedLookAndFeel.h"
#include "ui/support/SyntheticInput.h"
#include "ui/support/UiSnapshot.h"
#include "ui/support/UiTestProject.h"

#include <gtest/gtest.h>

namespace zarpo
{
using namespace zarpo::testing;

namespace
{
struct LaneFixture
{
    LaneFixture()
    {
        source = matrix.addAutomation ("Sweep");
        lane = std::make_unique<AutomationLanePanel> (source);
        lane->setSize (400, 120);
    }

    ScopedLookAndFeel lookAndFeel;
    ModulationMatrix matrix;
    AutomationSource* source = nullptr;
    std::unique_ptr<AutomationLanePanel> lane;
};
} // namespace

TEST (AutomationLanePanel, ControlsDriveTheSource)
{
    LaneFixture f;
    EXPECT_EQ (f.lane->getTitle(), "Automation Editor");
    EXPECT_EQ (f.lane->getDescription(), "Parameter automation editor");
    EXPECT_EQ (f.lane->recButton.getTooltip(), "Arm automation recording");
    EXPECT_EQ (f.lane->clearButton.getTooltip(), "Clear all breakpoints");
    EXPECT_EQ (f.lane->openButton.getTooltip(), "Open in editor window");
    EXPECT_EQ (f.lane->openButton.getButtonText(), juce::String::charToString (0xe89d));

    clickButton (f.lane->recButton);
    EXPECT_TRUE (f.source->isRecording());
    clickButton (f.lane->recButton);
    EXPECT_FALSE (f.source->isRecording());

    ASSERT_EQ (f.lane->interpolationBox.getNumItems(), 3);
    EXPECT_EQ (f.lane->interpolationBox.getSelectedId(), 1);
    struct Case { const char* text; int id; };
    for (const auto& c : { Case { "Step", 2 }, Case { "Smooth", 3 }, Case { "Linear", 1 } })
    {
        SCOPED_TRACE (c.text);
        EXPECT_EQ (f.lane->interpolationBox.getItemText (c.id - 1), c.text);
        f.lane->interpolationBox.setSelectedId (c.id, juce::sendNotificationSync);
        EXPECT_EQ (f.source->interpolation.load(), c.id - 1);
    }

    f.source->addBreakpoint (2.0, 0.5f);
    f.source->addBreakpoint (40.0, -0.5f);
    EXPECT_DOUBLE_EQ (f.lane->getVisibleBeats(), 44.0);
    saveShot (snapshotOf (*f.lane), "AutomationLanePanel", "two-breakpoints");
    clickButton (f.lane->clearButton);
    EXPECT_EQ (f.source->getNumBreakpoints(), 0);
    EXPECT_DOUBLE_EQ (f.lane->getVisibleBeats(), 32.0);
    f.source->addBreakpoint (10.0, 0.5f);
    EXPECT_DOUBLE_EQ (f.lane->getVisibleBeats(), 32.0);
}

TEST (AutomationLanePanel, DrawsTheBreakpointsOverTheVisibleBeats)
{
    LaneFixture f;
    f.source->addBreakpoint (0.0, 0.0f);
    f.source->addBreakpoint (16.0, 1.0f); // half of the 32 beats shown
    const auto image = snapshotOf (*f.lane);
    const auto lane = f.lane->getLaneBounds();
    const auto colour = f.source->getColour();
    const int midX = lane.getX() + lane.getWidth() / 2;
    EXPECT_TRUE (regionHolds (image, { midX - 4, lane.getY(), 8, 5 }, colour, 30));     // the point at 16 beats, value 1
    EXPECT_TRUE (regionLacks (image, { lane.getRight() - 40, lane.getY(), 30, 10 }, colour, 30));
}

TEST (AutomationLanePanel, FollowsRecordingWithAProjectAndDisablesOnceTheSourceIsGone)
{
    UiTestProject project;
    ScopedLookAndFeel lookAndFeel;
    auto* source = project->getModulationMatrix().addAutomation ("Lane");
    AutomationLanePanel lane (source);
    lane.setSize (300, 100);
    source->startRecording();
    lane.setProject (project.project.get());
    lane.refresh();
    EXPECT_TRUE (lane.recButton.getToggleState());
    source->stopRecording();
    lane.refresh();
    EXPECT_FALSE (lane.recButton.getToggleState());

    project->getModulationMatrix().removeSource (source->id);
    EXPECT_EQ (lane.getSource(), nullptr);
    lane.refresh();
    EXPECT_FALSE (lane.recButton.isEnabled());
    EXPECT_FALSE (lane.interpolationBox.isEnabled());
    EXPECT_DOUBLE_EQ (lane.getVisibleBeats(), 32.0);
    lane.interpolationBox.setSelectedId (2, juce::sendNotificationSync);
    snapshotOf (lane);
}

TEST (ArrangementPanel, FillsItsBoundsWithTheInsetSurface)
{
    ScopedLookAndFeel lookAndFeel;
    ArrangementPanel panel (nullptr);
    const auto image = snapshotOf (panel, 200, 40);
    EXPECT_EQ (countNear (image, { 0, 0, 200, 40 }, ZarpoLookAndFeel::getSurfaceInset(), 2), 200 * 40);
    UiTestProject project;
    project->getSongArrangement().setSongMode (true);
    panel.setProject (project.project.get());
    EXPECT_EQ (panel.getProject(), project.project.get());
    EXPECT_TRUE (panel.getEnableToggle().getToggleState());
    project->getSongArrangement().setSongMode (false);
    panel.refreshEnableState();
    EXPECT_FALSE (panel.getEnableToggle().getToggleState());
}
} // namespace zarpo
