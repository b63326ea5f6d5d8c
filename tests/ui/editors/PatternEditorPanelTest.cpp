/*
 * Exercises the docked pattern editor against a real project, from layout and texts through
 * editing and state switching to teardown. A shared fixture puts the editor on a Pattern with
 * three notes and records its callbacks in one list, so a test acts on a control and then compares
 * both the pattern's data and the exact order of reports. In that list "edited" is a change that
 * may be merged with its neighbours, and "edited now" one that closes an undo step at once. The
 * panel has to go before the project, which owns the Pattern it points at.
 */
#include "ui/editors/PatternEditorPanel.h"

#include "composition/Pattern.h"
#include "composition/Rhythm.h"
#include "ui/editors/LaneSettingsContent.h"
#include "ui/editors/PianoRollGrid.h"
#include "ui/lookandfeel/ZarpoLookAndFeel.h"
#include "ui/support/PixelProbe.h"
#include "ui/support/ScopedLookAndFeel.h"
#include "ui/support/SyntheticInput.h"
#include "ui/support/UiSnapshot.h"
#include "ui/support/UiTestProject.h"

#include <gtest/gtest.h>

namespace zarpo
{
namespace
{
Note noteAt (double start, int pitch, double duration = 1.0)
{
    Note n;
    n.start = start;
    n.pitch = pitch;
    n.duration = duration;
    return n;
}

/** A project's Pattern in its docked editor at 1400 x 400, wired as the main window wires it;
    every callback the panel makes is written down in `calls`. */
struct PatternPanelFixture : ::testing::Test
{
    PatternPanelFixture()
    {
        pattern = dynamic_cast<Pattern*> (setup->addNode (std::make_unique<Pattern>()));
        auto& state = pattern->states[0];
        state.notes = { noteAt (0.0, 60), noteAt (1.0, 64), noteAt (2.0, 67) };
        state.length = 4.0;
        // Storage is reserved after the notes were written directly into the state; the tests that
        // append notes do the same.
        pattern->reserveStorage();
        panel = std::make_unique<PatternEditorPanel> (pattern);
        wire (*panel);
        // The node is set again after wiring, so the panel loads it with its project and callbacks
        // in place. Whatever this and the resize report is dropped by the clear below, and each
        // test starts with an empty list.
        panel->setNode (pattern);
        panel->setSize (1400, 400);
        calls.clear();
    }

    void wire (PatternEditorPanel& p)
    {
        p.project = setup.project.get();
        p.onNodeEdited = [this] (bool now) { calls.add (now ? "edited now" : "edited"); };
        p.onStatusMessage = [this] (const juce::String& text) { calls.add ("status " + text); };
        // The node passed along is compared with the fixture's pattern, so a report about a wrong
        // node shows up as other text in the list.
        p.onRoutingChanged = [this] (CompositionNode* n) { calls.add (n == pattern ? "routing" : "routing other"); };
        p.onRecordArmChanged = [this] (CompositionNode* n, bool armed) { calls.add ((n == pattern ? "armed " : "other ") + juce::String ((int) armed)); };
    }

    // Looks up the active index on each call, so after a switch it returns the new state. A
    // reference kept from before the switch would still mean the old one.
    Pattern::PatternState& state() { return pattern->states[(size_t) pattern->getActiveStateIndex()]; }
    juce::Slider& mutationSlider (int i) { return panel->mutationSliders[(size_t) i]; }
    void toggleMutate() { testing::clickButton (panel->mutateToggle); }

    testing::ScopedLookAndFeel lookAndFeel;
    // Declared before the panel and therefore destroyed after it: the project owns the Pattern,
    // and `pattern` is only a borrowed pointer.
    testing::UiTestProject setup;
    Pattern* pattern = nullptr;
    std::unique_ptr<PatternEditorPanel> panel;
    juce::StringArray calls;
};
} // namespace

TEST_F (PatternPanelFixture, LaysOutTheRowsFromTheTopAndTheBottomOfTheContent)
{
    struct Case
    {
        const char* name;
        juce::Component* component;
        juce::Rectangle<int> bounds;
    };
    auto& p = *panel;
    // Rows are stacked from both ends and the grid takes the rest. From the top, the toolbar ends
    // at 86 and the grid starts at 90. From the bottom edge at 392, the strips start at 366, the
    // velocity lane at 302 and the mutation row at 278, so the grid ends at 274 and is 184 high.
    // Three strips are 344 wide with gaps of 2 px; the last one is 346 and ends exactly at 1392.
    const Case cases[] = {
        { "state selector", &p.stateSelector, { 8, 36, 1384, 24 } },
        { "routing", &p.routingButton, { 8, 62, 65, 24 } },
        { "length label", &p.lengthLabel, { 81, 62, 50, 24 } },
        { "length slider", &p.lengthSlider, { 135, 62, 140, 24 } },
        { "transform", &p.transformButton, { 283, 62, 84, 24 } },
        { "midi", &p.midiButton, { 371, 62, 54, 24 } },
        { "library", &p.libraryButton, { 1322, 62, 70, 24 } },
        { "fit", &p.fitButton, { 1286, 62, 32, 24 } },
        { "clear", &p.clearButton, { 1242, 62, 42, 24 } },
        { "randomize", &p.randomizeButton, { 1208, 62, 32, 24 } },
        { "record", &p.recordButton, { 1154, 62, 50, 24 } },
        { "grid", &p.getGrid(), { 8, 90, 1384, 184 } },
        { "mutate", &p.mutateToggle, { 8, 278, 70, 20 } },
        { "first mutation slider", &p.mutationSliders[0], { 82, 278, 205, 20 } },
        { "its label", &p.mutationLabels[0], { 94, 278, 193, 20 } },
        { "last mutation slider", &p.mutationSliders[5], { 1127, 278, 205, 20 } },
        { "reset", &p.resetButton, { 1336, 278, 50, 20 } },
        { "velocity lane", &p.velocityLane, { 8, 302, 1384, 60 } },
        { "strip 1", p.laneStrips[0].get(), { 8, 366, 344, 26 } },
        { "strip 3", p.laneStrips[2].get(), { 700, 366, 344, 26 } },
        { "strip 4", p.laneStrips[3].get(), { 1046, 366, 346, 26 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (c.component->getBounds(), c.bounds);
        EXPECT_TRUE (c.component->isVisible());
    }
    EXPECT_FALSE (p.quantizeGridBox.isVisible());
    EXPECT_EQ (p.getPreferredHeight(), 400);

    // A panel far too small for its rows only shrinks them: nothing gets a negative size.
    p.setSize (150, 90);
    for (auto* child : p.getChildren())
    {
        EXPECT_GE (child->getWidth(), 0);
        EXPECT_GE (child->getHeight(), 0);
    }
    EXPECT_EQ (p.getGrid().getHeight(), 0);
}

TEST_F (PatternPanelFixture, ControlsCarryTheirTextsAndTitles)
{
    struct Case
    {
        juce::Component* component;
        const char* title;
        const char* tooltip;
    };
    auto& p = *panel;
    const Case cases[] = {
        { &p.routingButton, "Toggle Routing View", "Toggle between merged output and per-lane routing" },
        { &p.lengthSlider, "Pattern Length", "" },
        { &p.transformButton, "Transform menu", "Transform the pattern: transpose, reverse, stretch, quantize, import" },
        { &p.midiButton, "MIDI menu", "Click for the MIDI menu; drag to a DAW or Finder to export the clip" },
        { &p.recordButton, "Record MIDI", "Arm the pattern to record incoming MIDI" },
        { &p.randomizeButton, "Randomize", "Randomize the pattern" },
        { &p.clearButton, "Clear Pattern", "Delete all notes in the pattern" },
        { &p.fitButton, "Fit to View", "Fit the pattern's notes into the visible grid" },
        { &p.libraryButton, "MIDI Library", "" },
        { &p.quantizeGridBox, "Quantize Grid", "" },
        { &p.mutateToggle, "Enable Mutation", "" },
        { &p.mutationSliders[0], "Pitch Drift", "" },
        { &p.mutationSliders[5], "Drift Accumulation", "" },
        { &p.resetButton, "Reset Mutations", "" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.title);
        EXPECT_EQ (c.component->getTitle(), c.title);
        // Titles are checked on every row, tooltips only where the component can hold one. An
        // empty string in the table is a real expectation: that control must have no tooltip.
        if (auto* tip = dynamic_cast<juce::SettableTooltipClient*> (c.component))
            EXPECT_EQ (tip->getTooltip(), c.tooltip);
    }
    EXPECT_EQ (p.recordButton.getButtonText(), juce::String::charToString ((juce::juce_wchar) 0xE061) + " Rec");
    EXPECT_EQ (p.randomizeButton.getButtonText(), "!!!");

    juce::StringArray labels, items;
    for (auto& label : p.mutationLabels)
    {
        labels.add (label.getText());
        bool self = true, children = true;
        // The labels lie on top of the sliders they name, so they must let clicks through, or part
        // of each slider could not be grabbed.
        label.getInterceptsMouseClicks (self, children);
        EXPECT_FALSE (self);
        EXPECT_GT (p.getIndexOfChildComponent (&label), p.getIndexOfChildComponent (&p.mutationSliders[5])) << "above the sliders";
    }
    EXPECT_EQ (labels, juce::StringArray ({ "Pitch", "Timing", "Velocity", "Drop", "Add", "Drift" }));
    // Item ids start at 1 because a ComboBox uses 0 for "nothing selected". Id and text are joined
    // so that a shift in either one shows.
    for (int i = 0; i < p.quantizeGridBox.getNumItems(); ++i)
        items.add (juce::String (p.quantizeGridBox.getItemId (i)) + " " + p.quantizeGridBox.getItemText (i));
    EXPECT_EQ (items, juce::StringArray ({ "1 Off", "2 1/4", "3 1/8", "4 1/16" }));
    EXPECT_EQ (p.quantizeGridBox.getSelectedId(), 1);
}

TEST_F (PatternPanelFixture, TheLengthSliderStoresWhatItShowsButKeepsALongerModelLength)
{
    panel->lengthSlider.setValue (1.0, juce::sendNotificationSync);
    EXPECT_DOUBLE_EQ (state().length, 1.0);
    EXPECT_EQ (calls, juce::StringArray ("edited")) << "a slider move is a coalesced edit";

    calls.clear();
    state().length = 40.0; // as after a stretch
    // The slider ends at 32, so a length of 40 can only be shown as 32. The refresh must not
    // notify: if it did, the slider's callback would write 32 back and cut the pattern short. The
    // next change by hand does replace the 40.
    panel->updateFromPattern();
    EXPECT_DOUBLE_EQ (panel->lengthSlider.getValue(), 32.0);
    EXPECT_DOUBLE_EQ (state().length, 40.0) << "showing it does not shorten the pattern";
    EXPECT_TRUE (calls.isEmpty());

    panel->lengthSlider.setValue (12.5, juce::sendNotificationSync);
    EXPECT_DOUBLE_EQ (state().length, 12.5);

    // The readout names the value while the user drags and clears the line at the end.
    calls.clear();
    panel->lengthSlider.onDragEnd();
    EXPECT_EQ (calls, juce::StringArray ("status "));
}

TEST_F (PatternPanelFixture, TurningMutateOnCapturesTheBaselineEachTimeAndOnlyThen)
{
    toggleMutate();
    EXPECT_TRUE (state().mutation.enabled);
    EXPECT_EQ (state().mutationBaseline.size(), 3u);
    EXPECT_EQ (calls, juce::StringArray ("edited"));

    // A fourth note makes the moment of capture readable from the size of the baseline: 3 means
    // the old one is still in place, 4 that the notes were taken again.
    state().notes.push_back (noteAt (3.0, 72));
    pattern->reserveStorage();
    mutationSlider (3).setValue (0.4, juce::sendNotificationSync);
    EXPECT_EQ (state().mutationBaseline.size(), 3u) << "a slider move while on captures nothing";

    toggleMutate();
    EXPECT_FALSE (state().mutation.enabled);
    toggleMutate();
    EXPECT_EQ (state().mutationBaseline.size(), 4u) << "off and on again captures the notes anew";
    // Three toggles and one slider move, with the list not cleared in between, make four coalesced
    // reports.
    EXPECT_EQ (calls, juce::StringArray ({ "edited", "edited", "edited", "edited" }));

    // Every change writes all seven values at once, each slider into its own field.
    for (int i = 0; i < 6; ++i)
        mutationSlider (i).setValue (0.1 * (i + 1), juce::dontSendNotification);
    panel->applyMutationChanges();
    const auto& m = state().mutation;
    const float written[] = { m.pitchDrift, m.timingDrift, m.velocityDrift, m.noteDrop, m.noteAdd, m.driftAccumulation };
    for (int i = 0; i < 6; ++i)
        EXPECT_NEAR (written[i], 0.1 * (i + 1), 1e-6) << i;

    // Reset brings back the baseline and is one undo step at once.
    calls.clear();
    // With the notes gone, the four that come back can only be from the baseline.
    state().notes.clear();
    testing::clickButton (panel->resetButton);
    EXPECT_EQ (state().notes.size(), 4u);
    EXPECT_EQ (calls, juce::StringArray ("edited now"));
}

TEST_F (PatternPanelFixture, SwitchingStateRetargetsEveryControlAndIsOneUndoStepAtOnce)
{
    const int second = pattern->addState();
    ASSERT_EQ (second, 1);
    // Every value differs from that of the first state, so a control that was not refreshed would
    // show a stale one.
    auto& other = pattern->states[1];
    other.notes = { noteAt (0.5, 40) };
    other.length = 6.0;
    other.outputRouting = 1;
    other.mutation.enabled = true;
    other.mutation.noteAdd = 0.75f;
    pattern->reserveStorage();
    // The state was added behind the selector's back; it has to be told before its next button can
    // lead there.
    panel->stateSelector.updateFromNode();
    // Index 1 exists in the first state but not in the second, which has a single note. The
    // selection must therefore not survive the switch.
    panel->getGrid().selectedNotes = { 1 };

    testing::clickButton (panel->stateSelector.nextButton);
    EXPECT_EQ (pattern->getActiveStateIndex(), 1);
    EXPECT_DOUBLE_EQ (panel->lengthSlider.getValue(), 6.0);
    EXPECT_EQ (panel->routingButton.getButtonText(), "Per-Lane");
    EXPECT_TRUE (panel->mutateToggle.getToggleState());
    // 0.75 is exact as a float, so the widened value can be compared without a tolerance.
    EXPECT_DOUBLE_EQ (mutationSlider (4).getValue(), 0.75);
    EXPECT_TRUE (panel->getGrid().selectedNotes.empty()) << "the grid shows the new state afresh";
    EXPECT_EQ (calls, juce::StringArray ("edited now"));

    testing::clickButton (panel->stateSelector.prevButton);
    EXPECT_EQ (panel->routingButton.getButtonText(), "Merged");
    EXPECT_DOUBLE_EQ (panel->lengthSlider.getValue(), 4.0);
}

TEST_F (PatternPanelFixture, ChildrenReportThroughThePanel)
{
    auto& grid = panel->getGrid();
    testing::SyntheticMouse onGrid (grid);
    const auto area = grid.getGridArea();
    onGrid.click ({ area.getX() + 300.0f, area.getY() + 4.0f }); // adds a note on the top row
    EXPECT_EQ (state().notes.size(), 4u);
    EXPECT_EQ (calls, juce::StringArray ("edited now"));

    calls.clear();
    // The children's callbacks are called by hand, which checks only how the panel passes them on:
    // a lane change is coalesced, a finished velocity edit is immediate and a status text goes
    // through unchanged.
    panel->laneStrips[2]->onLaneChanged();
    panel->velocityLane.onValuesChanged();
    panel->velocityLane.onStatusMessage ("Velocity: 100");
    EXPECT_EQ (calls, juce::StringArray ({ "edited", "edited now", "status Velocity: 100" }));

    // The strips see the project's transport: while it plays the Pattern switches lanes on the beat.
    EXPECT_FALSE (panel->laneStrips[0]->isTransportPlaying());
    setup->play();
    EXPECT_TRUE (panel->laneStrips[0]->isTransportPlaying());
    setup->stop();

    // The record toggle belongs to the button and reports each change with the pattern.
    calls.clear();
    testing::clickButton (panel->recordButton);
    testing::clickButton (panel->recordButton);
    EXPECT_EQ (calls, juce::StringArray ({ "armed 1", "armed 0" }));
    EXPECT_EQ (panel->recordButton.findColour (juce::TextButton::buttonOnColourId), ZarpoLookAndFeel::getRecordActive().withAlpha (0.8f));

    // Fit brings the notes into the rows and is no edit.
    calls.clear();
    state().notes = { noteAt (0.0, 60), noteAt (1.0, 72) };
    testing::clickButton (panel->fitButton);
    // Fitting leaves three rows free on either side: pitches 60 to 72 are 13 rows, plus 6 makes
    // 19, and the lowest visible row is 60 - 3 = 57.
    EXPECT_EQ (grid.visibleNoteCount, 19);
    EXPECT_EQ (grid.lowestVisibleNote, 57);
    EXPECT_TRUE (calls.isEmpty());
}

TEST_F (PatternPanelFixture, ANodeThatIsNoPatternLeavesEveryControlInert)
{
    auto* rhythm = setup->addNode (std::make_unique<Rhythm>());
    // The rhythm is a valid node of the same project, but not a Pattern. The panel and its
    // children must then drop their pointers instead of keeping the old pattern.
    panel->setNode (rhythm);
    EXPECT_EQ (panel->pattern, nullptr);
    EXPECT_EQ (panel->getGrid().pattern, nullptr);
    EXPECT_EQ (panel->laneStrips[1]->pattern, nullptr);

    // The old pattern is still alive in the project, so comparing its whole saved state shows
    // whether a control went on writing to it.
    const auto before = pattern->getState().toXmlString();
    panel->lengthSlider.setValue (9.0, juce::sendNotificationSync);
    mutationSlider (0).setValue (0.5, juce::sendNotificationSync);
    for (juce::Button* b : { (juce::Button*) &panel->mutateToggle, (juce::Button*) &panel->resetButton, (juce::Button*) &panel->recordButton,
                             (juce::Button*) &panel->fitButton, (juce::Button*) &panel->routingButton, (juce::Button*) &panel->randomizeButton,
                             (juce::Button*) &panel->clearButton, (juce::Button*) &panel->libraryButton })
        testing::clickButton (*b);
    panel->updateFromPattern();
    panel->applyMutationChanges();
    panel->getGrid().onNotesChanged();
    testing::snapshotOf (*panel);
    EXPECT_TRUE (calls.isEmpty()) << calls.joinIntoString (", ");
    EXPECT_EQ (pattern->getState().toXmlString(), before);

    // This panel has neither a node nor callbacks, so the clicks and the painting must get by
    // without both.
    PatternEditorPanel empty (nullptr);
    empty.setSize (600, 300);
    testing::clickButton (empty.resetButton);
    testing::clickButton (empty.stateSelector.nextButton);
    testing::snapshotOf (empty);
}

TEST_F (PatternPanelFixture, ALaneCallOutLeftOpenWhenThePanelGoesWritesNothing)
{
    panel->laneStrips[1]->showSettingsPopup();
    // A SafePointer turns null when the component is deleted, so it can tell whether the
    // call-out's content is still there after its panel has gone.
    juce::Component::SafePointer<LaneSettingsContent> content = panel->laneStrips[1]->openSettings;
    ASSERT_NE (content.getComponent(), nullptr);
    // The panel goes first because it points into the project. From the next line on, the
    // fixture's `pattern` refers to freed memory and must not be used.
    panel.reset();
    setup.project.reset();
    if (content != nullptr)
        content->velocitySlider.setValue (0.5, juce::sendNotificationSync); // would write into the freed Pattern
    // The content may outlive the panel for a while; once the posted messages have been handled it
    // has to be gone.
    testing::deliverPostedMessages();
    EXPECT_EQ (content.getComponent(), nullptr);
}

TEST_F (PatternPanelFixture, PicturesOfTheEditor)
{
    // A four-bar phrase with a loop, two lanes playing and a selection.
    auto& s = state();
    s.length = 16.0;
    s.loopStart = 4.0;
    s.loopEnd = 12.0;
    s.notes.clear();
    const int melody[] = { 60, 62, 64, 67, 69, 67, 64, 62, 60, 64, 67, 72, 71, 67, 65, 62 };
    for (int i = 0; i < 16; ++i)
    {
        // Every fourth note lasts a full beat and the others half of one. Velocity climbs from 0.4
        // to 0.4 + 0.035 * 15 = 0.925, so it stays below 1, and the sine keeps the pitch bend
        // between -1 and 1.
        auto n = noteAt (i, melody[i], i % 4 == 3 ? 1.0 : 0.5);
        n.velocity = 0.4f + 0.035f * (float) i;
        n.pitchBend = std::sin ((float) i * 0.7f);
        s.notes.push_back (n);
    }
    pattern->reserveStorage();
    pattern->lanes[1].enabled = true;
    pattern->lanes[1].speedRatio = 2.0f;
    pattern->lanes[0].position = 6.5;
    pattern->lanes[1].position = 10.25;
    s.mutation.pitchDrift = 0.3f;
    s.mutation.noteDrop = 0.15f;
    // The state was changed directly, so setting the node again brings the controls up to date
    // before the picture is taken.
    panel->setNode (pattern);
    panel->getGrid().selectedNotes = { 4, 5, 6 };
    panel->getGrid().fitToContent();
    // Called by hand, so the picture does not depend on the timer firing in time.
    panel->getGrid().timerCallback();

    const auto velocity = testing::snapshotOf (*panel, 1400, 400);
    testing::saveShot (velocity, "PatternEditorPanel", "velocity");
    // The stems and the toolbar paint where the layout put them.
    EXPECT_TRUE (testing::regionHolds (velocity, { 8, 302, 1384, 60 }, ZarpoLookAndFeel::getAccentColour(), 40));
    EXPECT_GT (testing::inkCount (velocity, { 8, 62, 420, 24 }, ZarpoLookAndFeel::getBackgroundColour()), 0);

    for (int i = 0; i < 4; ++i)
        testing::clickButton (panel->velocityLane.modeButton);
    // Each click moves the lane on to another mode, and four of them lead to "PB". The check stops
    // the test before a picture of another mode is saved as pitch-bend.
    ASSERT_EQ (panel->velocityLane.modeButton.getButtonText(), "PB");
    testing::saveShot (testing::snapshotOf (*panel, 1400, 400), "PatternEditorPanel", "pitch-bend");
}
} // namespace zarpo
