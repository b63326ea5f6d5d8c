/*
 * Exercises three small controls through mouse gestures and direct calls: a splitter that reports
 * a new width while dragged, a button that hands a file to an external drag, and a selector that
 * steps through a pattern's states. Each test watches callbacks together with the control's public
 * state, so it sees both what is reported and what is left alone. The external drag is replaced by
 * a hook shared by all such buttons, so the tests that set it clear it again at the end.
 */
#include "composition/Pattern.h"
#include "ui/support/SyntheticInput.h"
#include "ui/widgets/FileDragButton.h"
#include "ui/widgets/PanelSplitter.h"
#include "ui/widgets/StateSelector.h"

#include <gtest/gtest.h>

#include <memory>

namespace zarpo
{
using namespace zarpo::testing;

TEST (PanelSplitter, DragLeftWidensWithinTheLimits)
{
    struct Case { const char* name; int minWidth, maxWidth; float dragX; int reported; };
    // Each case starts at width 400, and moving left adds width: 100 px left gives 500, 400 px
    // left gives 800 and is cut to 700. With the limits crossed, the minimum is tested first: 400
    // is below 500 and becomes 500, but 400 is not below 350, so the maximum of 300 applies.
    const Case cases[] {
        { "100 px left", 320, 700, -100.0f, 500 },
        { "400 px left", 320, 700, -400.0f, 700 },
        { "100 px right", 320, 700, 100.0f, 320 },
        { "minimum above maximum, below the minimum", 500, 300, 0.0f, 500 },
        { "minimum above maximum, above the minimum", 350, 300, 0.0f, 300 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        PanelSplitter splitter;
        splitter.setSize (6, 300);
        splitter.currentWidth = 400;
        splitter.minWidth = c.minWidth;
        splitter.maxWidth = c.maxWidth;
        std::vector<int> reports;
        splitter.onWidthChanged = [&] (int w) { reports.push_back (w); };
        SyntheticMouse mouse (splitter);
        mouse.press ({ 3.0f, 100.0f });
        // The drag takes two steps and nobody writes the width back in between, so the last report
        // must reflect the full distance from the starting 400, not the sum of both steps.
        mouse.drag ({ 3.0f + c.dragX / 2.0f, 100.0f });
        mouse.drag ({ 3.0f + c.dragX, 100.0f });
        ASSERT_EQ (reports.size(), 2u); // every drag step reports
        EXPECT_EQ (reports.back(), c.reported);
        EXPECT_EQ (splitter.currentWidth, 400); // the owner writes it back, not the splitter
    }
}

TEST (FileDragButton, DragsOnceBeyondSevenPixels)
{
    int asked = 0, drags = 0;
    // Holds the completion callback the button passes to the hook, so the test decides when the
    // external drag ends.
    std::function<void()> finish;
    // The lambda captures local variables by reference and the hook outlives any single button, so
    // it has to be removed before this test returns.
    FileDragButton::setExternalDragForTesting ([&] (const juce::StringArray& files, juce::Component&, std::function<void()> done)
    {
        ++drags;
        EXPECT_EQ (files.size(), 1);
        finish = std::move (done);
        return true;
    });
    const auto file = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("pattern.mid");

    struct Case { const char* name; float distance; bool drags; };
    for (const auto& c : { Case { "7 px", 7.0f, false }, Case { "8 px", 8.0f, true } })
    {
        SCOPED_TRACE (c.name);
        // The counters live outside the loop because the hook refers to them, so they start afresh
        // for each distance.
        asked = drags = 0;
        FileDragButton button ("MIDI");
        button.setSize (60, 24);
        button.fileProvider = [&] { ++asked; return file; };
        SyntheticMouse mouse (button);
        mouse.press ({ 10.0f, 10.0f });
        mouse.drag ({ 10.0f + c.distance, 10.0f });
        EXPECT_EQ (drags, c.drags ? 1 : 0);
        EXPECT_EQ (asked, c.drags ? 1 : 0);
        EXPECT_EQ (button.dragInProgress, c.drags);
        if (! c.drags)
            continue;
        mouse.drag ({ 40.0f, 10.0f }); // during the drag: the provider is not asked again
        EXPECT_EQ (asked, 1);
        EXPECT_EQ (drags, 1);
        // Completing the drag is what clears the flag; the drag step before it neither clears it
        // nor starts a second drag.
        finish();
        EXPECT_FALSE (button.dragInProgress);
    }

    // An empty file drags nothing and asks again on the next drag; a mouse-up clears the flag;
    // a completion after the button is gone does nothing.
    {
        asked = drags = 0;
        FileDragButton button ("WAV");
        button.fileProvider = [&] { ++asked; return juce::File(); };
        SyntheticMouse mouse (button);
        mouse.press ({ 0.0f, 0.0f });
        mouse.drag ({ 20.0f, 0.0f });
        mouse.drag ({ 30.0f, 0.0f });
        EXPECT_EQ (asked, 2);
        EXPECT_EQ (drags, 0);
        EXPECT_FALSE (button.dragInProgress);
    }
    {
        auto button = std::make_unique<FileDragButton> ("WAV");
        button->fileProvider = [&] { return file; };
        SyntheticMouse mouse (*button);
        mouse.press ({ 0.0f, 0.0f });
        mouse.drag ({ 20.0f, 0.0f });
        mouse.release ({ 20.0f, 0.0f });
        EXPECT_FALSE (button->dragInProgress);
        button.reset();
        // Runs the completion kept from the deleted button's drag, which must notice that its
        // button no longer exists.
        finish();
    }
    FileDragButton::setExternalDragForTesting ({});
}

TEST (FileDragButton, ReleaseAfterADragOutIsNoClick)
{
    // This hook finishes the drag at once, so the drag is already over when the mouse is released.
    // Suppressing the click therefore cannot rely on a drag still being in progress.
    FileDragButton::setExternalDragForTesting ([] (const juce::StringArray&, juce::Component&, std::function<void()> done)
    {
        done();
        return true;
    });
    const auto file = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("clip.wav");

    struct Case { const char* name; float distance; int clicks; };
    const Case cases[] {
        { "a plain press and release", 0.0f, 1 },
        { "a wobble within the drag threshold", 5.0f, 1 },
        { "a drag out, released back over the button", 20.0f, 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        FileDragButton button ("WAV");
        button.setSize (60, 24);
        button.setVisible (true); // a hidden button takes no press
        button.fileProvider = [&] { return file; };
        int clicks = 0;
        button.onClick = [&] { ++clicks; };
        SyntheticMouse mouse (button);
        mouse.press ({ 10.0f, 10.0f });
        if (c.distance > 0.0f)
            mouse.drag ({ 10.0f + c.distance, 10.0f });
        // The release is back at the press point inside the button, where it would normally count
        // as a click; only the distance dragged in between decides.
        mouse.release ({ 10.0f, 10.0f });
        EXPECT_EQ (clicks, c.clicks);

        // The next press on the same button clicks again.
        mouse.click ({ 10.0f, 10.0f });
        // Suppression lasts for one gesture only: after a drag out, the count goes from 0 to 1
        // with the next press.
        EXPECT_EQ (clicks, c.clicks + 1);
    }
    FileDragButton::setExternalDragForTesting ({});
}

TEST (StateSelector, LabelAndEnablingFollowTheNode)
{
    struct Case { const char* name; int states; int active; juce::String label; bool prev, next, dup, add, del; };
    // The label is the state's letter followed by its one-based position and the total, so index 1
    // of 3 reads "B (2/3)". Delete needs more than one state, add and duplicate need fewer than
    // 16, and previous and next stop at the ends without wrapping.
    const Case cases[] {
        { "one state", 1, 0, "A (1/1)", false, false, true, true, false },
        { "second of three", 3, 1, "B (2/3)", true, true, true, true, true },
        { "sixteen states", 16, 15, "P (16/16)", true, false, false, false, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Pattern node;
        while (node.getNumStates() < c.states)
            node.addState();
        node.setActiveState (c.active);
        StateSelector selector;
        selector.setNode (&node);
        EXPECT_EQ (selector.stateLabel.getText(), c.label);
        EXPECT_EQ (selector.prevButton.isEnabled(), c.prev);
        EXPECT_EQ (selector.nextButton.isEnabled(), c.next);
        EXPECT_EQ (selector.dupButton.isEnabled(), c.dup);
        EXPECT_EQ (selector.addButton.isEnabled(), c.add);
        EXPECT_EQ (selector.deleteButton.isEnabled(), c.del);
    }

    // Without a node the selector falls back to a dash and offers no adding.
    StateSelector empty;
    empty.setNode (nullptr);
    EXPECT_EQ (empty.stateLabel.getText(), "-");
    EXPECT_FALSE (empty.addButton.isEnabled());
}

TEST (StateSelector, OperationsReportOnlyWhatTheNodeDid)
{
    Pattern node;
    StateSelector selector;
    selector.setNode (&node);
    std::vector<int> reports;
    selector.onStateChanged = [&] (int i) { reports.push_back (i); };

    selector.deleteCurrentState(); // the only state: refused, still reported
    EXPECT_EQ (reports, std::vector<int> { 0 });
    EXPECT_EQ (node.getNumStates(), 1);

    selector.addNewState();
    selector.duplicateCurrentState();
    EXPECT_EQ (selector.stateLabel.getText(), "C (3/3)");
    selector.goToPrevState();
    selector.goToNextState();
    selector.goToNextState(); // past the end: nothing
    // In order: the refused delete reports 0, add 1, duplicate 2, previous 1 and next 2. The
    // second next is at the end already and adds nothing.
    EXPECT_EQ (reports, (std::vector<int> { 0, 1, 2, 1, 2 }));

    // Fills the node behind the selector's back, so its label still reads "C (3/3)". That stale
    // text is what reveals below whether a refused operation refreshed it.
    while (node.getNumStates() < 16)
        node.addState();
    reports.clear();
    selector.addNewState();
    selector.duplicateCurrentState();
    EXPECT_TRUE (reports.empty()); // refused: no refresh, no report
    EXPECT_EQ (selector.stateLabel.getText(), "C (3/3)");
    selector.setNode (nullptr);
}

TEST (StateSelector, LettersAndTheFixedRow)
{
    struct Case { int index; const char* text; };
    // Letters cover indices 0 to 25. Anything outside falls back to the one-based number, so 26
    // gives "27" and -1 gives "0".
    for (const auto& c : { Case { 0, "A" }, Case { 15, "P" }, Case { 25, "Z" }, Case { 26, "27" }, Case { -1, "0" } })
    {
        SCOPED_TRACE (c.index);
        EXPECT_EQ (StateSelector::stateIndexToLetter (c.index), c.text);
    }

    StateSelector selector;
    selector.setSize (208, 24);
    EXPECT_EQ (selector.prevButton.getBounds(), juce::Rectangle<int> (2, 0, 24, 24));
    EXPECT_EQ (selector.stateLabel.getBounds(), juce::Rectangle<int> (28, 0, 56, 24));
    EXPECT_EQ (selector.deleteButton.getBounds(), juce::Rectangle<int> (174, 0, 32, 24));
    // Too narrow for the whole row: 2 px margins leave 116 px, and what precedes the duplicate
    // button uses 112 of them. It shrinks to 4 px and the delete button, last in the row, gets
    // zero width, not a negative one.
    selector.setSize (120, 24);
    EXPECT_EQ (selector.deleteButton.getWidth(), 0);
    EXPECT_EQ (selector.dupButton.getWidth(), 116 - 112);
}
} // namespace zarpo
