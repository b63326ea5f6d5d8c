#include "ui/views/ScenePanel.h"

#include "core/SceneManager.h"
#include "ui/support/ScopedLookAndFeel.h"
#include "ui/support/UiTestProject.h"

#include <gtest/gtest.h>

namespace zarpo
{
using testing::ScopedLookAndFeel;
using testing::UiTestProject;

TEST (ScenePanel, SlotsFollowTheSceneManager)
{
    ScopedLookAndFeel lookAndFeel;
    UiTestProject project;
    ScenePanel panel;
    int recalls = 0;
    panel.onSceneRecalled = [&] { ++recalls; };
    panel.setProject (project.project.get());

    auto& scenes = project->getSceneManager();
    scenes.captureScene (2, *project.project);
    scenes.renameScene (2, "Drop");
    scenes.recallSceneImmediate (2, *project.project);

    EXPECT_EQ (panel.getSlotButton (2).getButtonText(), "Drop");
    EXPECT_TRUE (panel.getSlotButton (2).getToggleState());
    EXPECT_EQ (panel.getSlotButton (3).getButtonText(), "4");
    EXPECT_FALSE (panel.getSlotButton (3).getToggleState());
    EXPECT_GE (recalls, 1);

    // Detached, the panel shows empty slots and hears nothing more.
    panel.setProject (nullptr);
    EXPECT_EQ (panel.getSlotButton (2).getButtonText(), "3");
    const int before = recalls;
    scenes.clearScene (2);
    EXPECT_EQ (recalls, before);
}

TEST (ScenePanel, FadeSelectorGivesBeats)
{
    ScopedLookAndFeel lookAndFeel;
    ScenePanel panel;
    EXPECT_DOUBLE_EQ (panel.getSelectedCrossfadeBeats(), 4.0); // "4 beats" at the start
    const std::pair<int, double> cases[] = { { 1, 0.0 }, { 2, 1.0 }, { 3, 2.0 }, { 5, 8.0 }, { 6, 16.0 } };
    for (const auto& [id, beats] : cases)
    {
        SCOPED_TRACE (id);
        panel.getFadeSelector().setSelectedId (id, juce::dontSendNotification);
        EXPECT_DOUBLE_EQ (panel.getSelectedCrossfadeBeats(), beats);
    }
    panel.getFadeSelector().setSelectedId (0, juce::dontSendNotification);
    EXPECT_DOUBLE_EQ (panel.getSelectedCrossfadeBeats(), 0.0);
}
} // namespace zarpo
