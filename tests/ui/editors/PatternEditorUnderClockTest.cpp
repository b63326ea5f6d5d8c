#include "composition/Pattern.h"
#include "ui/editors/PatternEditorPanel.h"
#include "ui/editors/PianoRollGrid.h"
#include "ui/support/ScopedLookAndFeel.h"
#include "ui/support/SyntheticInput.h"
#include "ui/support/UiSnapshot.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace zarpo
{
// The clock thread plays and mutates a large Pattern while the grid and the stem lane edit it;
// run under the thread sanitizer this proves the editors take the locks the clock respects, also
// where the ruler, the toolbar and the mutation row write the loop, the length and the mutation
// settings the clock reads, copy the notes or put the copy back.
TEST (PatternEditorUnderClock, EditsWhileTheClockPlaysAndMutates)
{
    testing::ScopedLookAndFeel lookAndFeel;
    juce::CriticalSection clockLock; // the project's shared clock lock
    Pattern pattern;
    pattern.connectionLock = &clockLock;
    auto& state = pattern.states[0];
    state.length = 16.0;
    for (int i = 0; i < 2000; ++i)
    {
        Note n;
        n.start = 16.0 * i / 2000.0;
        n.duration = 0.25;
        n.pitch = 48 + (i * 5) % 12;
        state.notes.push_back (n);
    }
    state.mutation.enabled = true;
    state.mutation.pitchDrift = 0.3f;
    state.mutation.noteAdd = 0.5f;
    state.mutation.noteDrop = 0.1f;
    pattern.loadLaneConfigsFromState();
    pattern.lanes[1].enabled = true;
    pattern.lanes[1].speedRatio = 2.0f;
    pattern.reserveStorage();

    PatternEditorPanel panel (&pattern);
    panel.setSize (1400, 400);
    auto& grid = panel.getGrid();

    std::atomic<bool> stop { false };
    std::thread clock ([&]
    {
        while (! stop.load())
        {
            CompositionNode::ScopedConnectionLock lock (pattern);
            pattern.process (0.37); // a loop every few dozen steps, each wrap mutates
        }
    });

    testing::SyntheticMouse onGrid (grid);
    testing::SyntheticMouse onLane (panel.velocityLane);
    const float bottom = grid.getGridArea().getBottom();
    for (int round = 0; round < 20; ++round)
    {
        const float x = 40.0f + (float) ((round * 97) % 1300);
        onGrid.press ({ x, bottom - 5.0f }); // adds a note and stretches it
        onGrid.drag ({ x + 40.0f, bottom - 5.0f });
        onGrid.release ({ x + 40.0f, bottom - 5.0f });
        onGrid.press ({ x + 5.0f, bottom - 5.0f }); // moves whichever note lies there
        onGrid.drag ({ x + 60.0f, bottom - 25.0f });
        onGrid.release ({ x + 60.0f, bottom - 25.0f });
        onGrid.click ({ x + 10.0f, bottom - 25.0f }, juce::ModifierKeys::rightButtonModifier);
        onLane.press ({ x, 10.0f });
        onLane.drag ({ x + 30.0f, 30.0f });
        onLane.release ({ x + 30.0f, 30.0f });
        grid.selectedNotes = { round, round + 3 };
        testing::pressKey (grid, juce::KeyPress (juce::KeyPress::deleteKey));
        const auto rulerAt = [&] (double beat) { return juce::Point<float> ((float) grid.beatToX (beat) + 1.0f, 20.0f); };
        onGrid.press (rulerAt (state.loopStart)); // drags the loop start along the ruler
        onGrid.drag (rulerAt (round % 3));
        onGrid.release (rulerAt (round % 3));
        panel.lengthSlider.setValue (round % 2 == 0 ? 12.0 : 16.0, juce::sendNotificationSync);
        panel.mutationSliders[1].setValue (0.01 * round, juce::sendNotificationSync);
        testing::clickButton (panel.mutateToggle); // off, then on again: the baseline is copied anew
        testing::clickButton (panel.mutateToggle);
        testing::clickButton (panel.resetButton);  // the notes are replaced by that copy
        grid.timerCallback();
        testing::snapshotOf (panel);
    }
    stop = true;
    clock.join();

    CompositionNode::ScopedConnectionLock lock (pattern);
    for (const auto& n : pattern.states[0].notes)
    {
        EXPECT_GE (n.pitch, 0);
        EXPECT_LE (n.pitch, 127);
        EXPECT_GE (n.start, 0.0);
    }
}
} // namespace zarpo
