#include "modulation/AutomationSource.h"
#include "modulation/ModulationMatrix.h"
#include "ui/arrangement/ArrangementPanel.h"
#include "ui/arrangement/AutomationLanePanel.h"
#include "ui/support/ScopedLookAndFeel.h"
#include "ui/support/SyntheticInput.h"
#include "ui/support/UiSnapshot.h"
#include "ui/support/UiTestProject.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace zarpo
{
// A clock thread plays the song (reading the sections every tick) and records automation while
// the song strip and two lanes paint and edit; under the thread sanitizer this shows the panels
// change the song under the clock lock and read the curves through the sources' locked copies.
TEST (SongStripUnderClock, PanelsPaintAndEditWhileTheClockPlaysAndRecords)
{
    testing::ScopedLookAndFeel lookAndFeel;
    testing::UiTestProject project;
    auto& song = project->getSongArrangement();
    for (int i = 0; i < 8; ++i)
        song.addSection (ArrangementPanel::makeNewSection (i));
    song.setSongMode (true);
    project->updateArrangementTransport();

    auto& matrix = project->getModulationMatrix();
    auto* recorded = matrix.addAutomation ("Recorded");
    matrix.addRoute (recorded->id, "global:tempo", 0.0f);
    auto* drawn = matrix.addAutomation ("Drawn");
    drawn->addBreakpoint (0.0, 0.0f);
    drawn->addBreakpoint (64.0, 1.0f);

    ArrangementPanel strip (project.project.get());
    strip.setSize (900, 44);
    AutomationLanePanel recordingLane (recorded), drawnLane (drawn);
    for (auto* lane : { &recordingLane, &drawnLane })
    {
        lane->setSize (600, 140);
        lane->setProject (project.project.get());
    }
    testing::clickButton (recordingLane.recButton);
    ASSERT_TRUE (recorded->isRecording());

    project->getClock().startAtBeat (0.0);
    std::atomic<bool> stop { false };
    std::thread clock ([&]
    {
        auto& c = project->getClock();
        // A millisecond's tick about every millisecond, as the real clock runs: a clock spinning
        // free records a breakpoint per tick, millions while a slow (sanitized) build paints.
        while (! stop.load())
        {
            c.processTick (0.001);
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }
    });

    testing::SyntheticMouse onStrip (strip), onLane (drawnLane);
    const juce::ModifierKeys shift (juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::shiftModifier);
    for (int round = 0; round < 20; ++round)
    {
        const float edge = 38.0f + 8.0f * strip.getZoom() - 2.0f;   // the first section's right edge
        onStrip.press ({ edge, 20.0f });
        onStrip.drag ({ edge + (float) (round % 3) * 30.0f, 20.0f });
        onStrip.release ({ edge, 20.0f });
        testing::clickButton (strip.getAddButton());
        testing::clickButton (strip.getEnableToggle());
        testing::clickButton (strip.getEnableToggle());
        strip.autoFollowPlayhead();

        const float x = 40.0f + (float) ((round * 53) % 500);
        onLane.doubleClick ({ x, 80.0f });
        onLane.press ({ x, 80.0f });
        onLane.drag ({ x + 30.0f, 60.0f });
        onLane.release ({ x + 30.0f, 60.0f });
        onLane.press ({ x + 100.0f, 100.0f }, shift);
        onLane.drag ({ x + 140.0f, 50.0f });
        onLane.release ({ x + 140.0f, 50.0f });
        onLane.press ({ x + 30.0f, 60.0f }, juce::ModifierKeys::rightButtonModifier);

        recordingLane.refresh();
        drawnLane.updateViewRange();
        testing::snapshotOf (strip);
        testing::snapshotOf (recordingLane);
        testing::snapshotOf (drawnLane);
    }
    testing::clickButton (recordingLane.recButton);   // stops and thins while the clock plays
    stop.store (true);
    clock.join();
    EXPECT_FALSE (recorded->isRecording());
    EXPECT_GE (song.getNumSections(), 8);
    testing::saveShot (testing::snapshotOf (strip), "ArrangementPanel", "after-playing");
    project->stop();
}
} // namespace zarpo
