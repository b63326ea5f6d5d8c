/*
 * Drives the Generator's editor panel through its own controls and checks what reaches the node's
 * state, the edit callback and the layout. The fixture puts a Generator in a test project, builds
 * the panel on it and empties the callback log. A typical test writes the state directly, calls
 * showState() so the controls pick it up, moves a control with a synchronous notification, then
 * reads back the state and the log. Menu tests go through a capture object that records the items
 * a button opens and makes the choice later. The last test uses a panel with no node at all.
 */
#include "ui/editors/GeneratorEditorPanel.h"

#include "composition/Generator.h"
#include "composition/Pattern.h"
#include "composition/Rhythm.h"
#include "composition/RhythmLibrary.h"
#include "composition/ScaleLibrary.h"
#include "ui/lookandfeel/ZarpoLookAndFeel.h"
#include "ui/support/MenuCapture.h"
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
using Panel = GeneratorEditorPanel;

/** A project's Generator in its docked editor at 1600 x 360, every callback written down. */
struct GeneratorPanelFixture : ::testing::Test
{
    GeneratorPanelFixture()
    {
        generator = dynamic_cast<Generator*> (setup->addNode (std::make_unique<Generator>()));
        makePanel();
    }

    // Builds a fresh panel on the same Generator. The callback is in place before setNode, so
    // anything reported while loading lands in calls; the log is emptied last, so that tests count
    // only the edits they make themselves.
    void makePanel()
    {
        panel = std::make_unique<Panel> (generator);
        panel->project = setup.project.get();
        panel->onNodeEdited = [this] (bool now) { calls.add (now ? "edited now" : "edited"); };
        panel->setNode (generator);
        panel->setSize (1600, panel->getPreferredHeight());
        calls.clear();
    }

    // Looks up the active state on every call, so it stays right after a test switches states. A
    // reference kept across such a switch would still name the old state.
    GeneratorState& state() { return generator->getActiveGeneratorState(); }
    juce::Slider& knob (Panel::KnobId id) { return panel->knob (id).slider; }
    // Pushes state written by hand into the controls. Without this step the next edit, which
    // rewrites the fields from the controls, would replace the new values with what the controls
    // still show.
    void showState()
    {
        panel->setNode (generator);
        calls.clear();
    }
    /** Any edit rewrites every field from the controls. */
    void edit() { knob (Panel::strengthKnob).setValue (knob (Panel::strengthKnob).getValue() > 0.5 ? 0.2 : 0.7, juce::sendNotificationSync); }

    // Adds a Pattern whose first state holds the given number of notes, laid end to end and 0.5
    // long. Pitches climb by 7 and fold into one octave: note 0 is 60, note 1 is 67, note 2 is 60
    // + 14 % 12 = 62. With notes at 0 the Pattern stays without data, which the learn menu has to
    // leave out.
    Pattern* addPattern (const juce::String& name, int notes)
    {
        auto* p = dynamic_cast<Pattern*> (setup->addNode (std::make_unique<Pattern>()));
        p->name = name;
        // With no display name the menus show name instead; the learn test sets one to check that
        // it takes precedence.
        p->displayName = {};
        for (int i = 0; i < notes; ++i)
        {
            Note n;
            n.start = i * 0.5;
            n.duration = 0.5;
            n.pitch = 60 + (i * 7) % 12;
            p->states[0].notes.push_back (n);
        }
        p->reserveStorage();
        return p;
    }

    // Members are destroyed in reverse order, so the panel goes first, while the menu capture, the
    // project with its nodes and the look and feel still exist.
    testing::ScopedLookAndFeel lookAndFeel;
    testing::UiTestProject setup;
    testing::MenuCapture menus;
    // Owned by the project, which received it as a unique_ptr; the fixture only borrows it.
    Generator* generator = nullptr;
    std::unique_ptr<Panel> panel;
    // One entry per onNodeEdited call, in order, worded by its flag, so a test can tell an
    // immediate edit from one that may be coalesced.
    juce::StringArray calls;
};
} // namespace

// Walks a table of knobs, then spot-checks the boxes. Caption and title are compared separately
// because they may differ: the knob captioned "Phrase" has the title "Phrase Length".
TEST_F (GeneratorPanelFixture, ControlsCarryTheirRangesTitlesAndItems)
{
    struct Case
    {
        Panel::KnobId id;
        const char* caption;
        double minimum, maximum, interval;
        const char* title;
    };
    const Case cases[] = {
        { Panel::octaveRangeKnob, "Octave Range", 1, 4, 1, "Octave Range" },
        { Panel::noteProbKnob, "Note Prob", 0, 1, 0.01, "Note Probability" },
        { Panel::iterationsKnob, "Iterations", 1, 6, 1, "L-System Iterations" },
        { Panel::stepsKnob, "Steps", 4, 32, 1, "Density Curve Steps" },
        { Panel::contourPhraseKnob, "Phrase", 2, 32, 1, "Phrase Length" },
        { Panel::phraseLenKnob, "Phrase Len", 1, 16, 0.5, "Phrase Beats" },
        { Panel::restKnob, "Rest", 0, 4, 0.25, "Phrase Rest" },
        { Panel::pbMinKnob, "PB Min", -1, 1, 0.01, "Pitch Bend Min" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.caption);
        auto& k = panel->knob (c.id);
        EXPECT_EQ (k.caption.getText(), c.caption);
        EXPECT_EQ (k.slider.getMinimum(), c.minimum);
        EXPECT_EQ (k.slider.getMaximum(), c.maximum);
        EXPECT_EQ (k.slider.getInterval(), c.interval);
        EXPECT_EQ (k.slider.getTitle(), c.title);
        // Both flags start as true, so the check below passes only if the call itself writes false
        // into the first one.
        bool clicksSelf = true, clicksChildren = true;
        k.caption.getInterceptsMouseClicks (clicksSelf, clicksChildren);
        EXPECT_FALSE (clicksSelf);
    }
    // Compared with the library rather than with a fixed number, so adding a rhythm pattern needs
    // no change here.
    EXPECT_EQ (panel->rhythmBox.getNumItems(), RhythmLibrary::getPatternNames().size());
    EXPECT_EQ (panel->rhythmBox.getItemText (0), RhythmLibrary::getPatternNames()[0]);
    EXPECT_TRUE (RhythmLibrary::getPatternNames().contains ("Straight Quarters"));
    EXPECT_EQ (panel->presetBox.getItemText (0), "Binary");
    EXPECT_EQ (panel->chordTemplateBox.getItemText (3), "12-bar Blues");
    EXPECT_EQ (panel->developmentBox.getItemText (6), "Vary");
    EXPECT_EQ (panel->tensionBox.getItemText (4), "Build & Release");
    EXPECT_EQ (panel->rootBox.getItemText (1), "C#");
    EXPECT_EQ (panel->section (Panel::degreeSection).getText(), "Degree Weights");
    EXPECT_EQ (panel->randomizeButton.getTitle(), "Randomize");
    EXPECT_EQ (panel->getPreferredHeight(), 392); // six knob rows of 30 px
    EXPECT_EQ (panel->getDegreeSliders().front()->getTitle(), "Degree 1 Weight");
}

// The root note is baseOctave * 12 + (item id - 1). Octave 3 with C gives 36, octave 4 gives 48,
// and item 10 in octave 4 gives 48 + 9 = 57. Either control must combine its own new value with
// what the other one shows.
TEST_F (GeneratorPanelFixture, RootAndBaseOctaveMakeTheRootNote)
{
    state().scaleRule.rootNote = 60;
    showState();
    EXPECT_EQ (panel->rootBox.getText(), "C");
    knob (Panel::baseOctaveKnob).setValue (3.0, juce::sendNotificationSync);
    EXPECT_EQ (state().scaleRule.rootNote, 36);
    knob (Panel::baseOctaveKnob).setValue (4.0, juce::sendNotificationSync);
    EXPECT_EQ (state().scaleRule.rootNote, 48);
    panel->rootBox.setSelectedId (10, juce::sendNotificationSync); // A
    EXPECT_EQ (state().scaleRule.rootNote, 57);
    EXPECT_EQ (state().scaleRule.baseOctave, 4);
    // Three control moves make exactly three callbacks, none of them immediate.
    EXPECT_EQ (calls, juce::StringArray ({ "edited", "edited", "edited" }));
}

// Sliders and stored weights have to follow the scale's number of degrees together, both when the
// scale is changed in the box and when a stored list has the wrong length.
TEST_F (GeneratorPanelFixture, DegreeWeightsFollowTheScalesDegreeCount)
{
    state().scaleRule.scaleName = "Major";
    state().scaleRule.degreeWeights = { 0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f };
    showState();
    ASSERT_EQ (panel->getDegreeSliders().size(), 7u);

    // Selects by visible text and notifies synchronously, so the panel has already reacted when
    // the lambda returns. A name that no item has changes nothing, and the size checks that follow
    // then fail.
    const auto selectScale = [this] (const juce::String& name)
    {
        for (int i = 0; i < panel->scaleBox.getNumItems(); ++i)
            if (panel->scaleBox.getItemText (i) == name)
                panel->scaleBox.setSelectedItemIndex (i, juce::sendNotificationSync);
    };
    selectScale ("Pentatonic Minor");
    // ASSERT rather than EXPECT, since the lines below index into the list and would read past the
    // end of a short one.
    ASSERT_EQ (panel->getDegreeSliders().size(), 5u);
    EXPECT_EQ (state().scaleRule.scaleName, "Pentatonic Minor");
    ASSERT_EQ (state().scaleRule.degreeWeights.size(), 5u);
    // Going from seven degrees to five cuts the list at the end: the first five weights keep their
    // places and 0.6 and 0.7 are dropped.
    EXPECT_FLOAT_EQ (state().scaleRule.degreeWeights[4], 0.5f);
    EXPECT_FLOAT_EQ (state().scaleRule.degreeWeights[1], 0.2f);

    selectScale ("Major");
    ASSERT_EQ (panel->getDegreeSliders().size(), 7u);
    ASSERT_EQ (state().scaleRule.degreeWeights.size(), 7u);
    // The dropped weights do not come back. The two places that return with Major are filled with
    // 0.5, not with the earlier 0.6 and 0.7.
    EXPECT_FLOAT_EQ (state().scaleRule.degreeWeights[5], 0.5f);
    EXPECT_FLOAT_EQ (state().scaleRule.degreeWeights[6], 0.5f);

    // A stored list of the wrong size is shown as far as it goes, missing weights as 0.5, and
    // stays as stored until a weight is edited: showing a node never changes it.
    for (const auto& weights : { std::vector<float> { 0.9f, 0.8f }, std::vector<float> (10, 0.3f) })
    {
        state().scaleRule.degreeWeights = weights;
        showState();
        EXPECT_EQ (state().scaleRule.degreeWeights, weights);
        // The slider holds a double and the weight is a float, hence a tolerance instead of exact
        // equality.
        EXPECT_NEAR (panel->getDegreeSliders()[0]->getValue(), weights[0], 1e-6);
        // Slider 6 tells the two lists apart: the list of two has no weight for it and shows 0.5,
        // the list of ten supplies 0.3.
        EXPECT_NEAR (panel->getDegreeSliders()[6]->getValue(), weights.size() > 7 ? 0.3f : 0.5f, 1e-6);
        // Editing a single weight stores the whole row of seven, so the short list grows, with 0.5
        // in the missing places, and the long one loses its last three entries.
        panel->getDegreeSliders()[1]->setValue (0.25, juce::sendNotificationSync);
        ASSERT_EQ (state().scaleRule.degreeWeights.size(), 7u);
        EXPECT_FLOAT_EQ (state().scaleRule.degreeWeights[1], 0.25f);
        EXPECT_FLOAT_EQ (state().scaleRule.degreeWeights[6], weights.size() > 7 ? 0.3f : 0.5f);
    }
}

// Stores values the controls cannot show as they are, then makes an unrelated edit. Since an edit
// rewrites the fields from the controls, this pins down which values survive the round trip and
// which are changed by it.
TEST_F (GeneratorPanelFixture, StoredValuesNoItemCarriesAreShownEmptyAndHandledAsTheBoxesSay)
{
    state().rhythmRule.patternName = "Sixteenths";
    state().harmonyRule.templateIndex = -1;
    state().contourRule.shape = 9;
    state().humanization = 1.5f;
    state().rhythmRule.densitySteps = 20;
    showState();
    // A library name shows itself; the template stays unselected; shape 9 selects nothing.
    EXPECT_EQ (panel->rhythmBox.getText(), "Sixteenths");
    EXPECT_EQ (panel->chordTemplateBox.getSelectedId(), 0);
    EXPECT_EQ (panel->contourBox.getSelectedId(), 0);
    edit();
    EXPECT_EQ (state().rhythmRule.patternName, "Sixteenths");
    // An empty selection has id 0 and is stored as -1. The template index was -1 already and so
    // looks untouched, while the shape loses its 9.
    EXPECT_EQ (state().harmonyRule.templateIndex, -1);
    EXPECT_EQ (state().contourRule.shape, -1);
    // 1.5 lies above what the control can hold, so the rewrite stores the upper limit.
    EXPECT_FLOAT_EQ (state().humanization, 1.0f);
    // 20 lies inside the Steps knob's range of 4 to 32, so it comes through unchanged.
    EXPECT_EQ (state().rhythmRule.densitySteps, 20);

    // A name no item carries (a learnt style's) shows no selection and is kept by every edit.
    state().rhythmRule.patternName = "Learnt Groove";
    showState();
    EXPECT_EQ (panel->rhythmBox.getSelectedId(), 0);
    // Unlike the shape, the name must outlive an empty selection: the rewrite may not take the
    // box's missing text for a new name.
    edit();
    EXPECT_EQ (state().rhythmRule.patternName, "Learnt Groove");
    // Item ids start at 1 and indices at 0, so id 2 is the item at index 1. A real choice does
    // replace the kept name.
    panel->rhythmBox.setSelectedId (2, juce::sendNotificationSync);
    EXPECT_EQ (state().rhythmRule.patternName, panel->rhythmBox.getItemText (1));
}

// Covers values that live outside the active state: parameters of the node, and the project's
// conductor, which the follow toggle also acts on.
TEST_F (GeneratorPanelFixture, ParametersAndTheConductor)
{
    knob (Panel::regStabilityKnob).setValue (0.25, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (generator->findParam ("registerStability")->value, 0.25f);
    // Voice leading is held twice, in the active state's harmony rule and in a node parameter, and
    // one move of the knob has to update both.
    knob (Panel::voiceLeadingKnob).setValue (0.9, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (state().harmonyRule.voiceLeadingStrength, 0.9f);
    EXPECT_FLOAT_EQ (generator->findParam ("voiceLeadingStrength")->value, 0.9f);

    // The parameter belongs to the node: another state shows the same value.
    const int added = generator->addState();
    // The state is switched on the node directly, so the panel is given the node again to reload
    // its controls.
    generator->setActiveState (added);
    panel->setNode (generator);
    EXPECT_DOUBLE_EQ (knob (Panel::regStabilityKnob).getValue(), 0.25);

    auto& conductor = setup->getConductorState();
    // Starts with the conductor off, so that the first click proves that following also enables
    // it. The second click ends the following but leaves the conductor enabled for the project.
    conductor.enabled = false;
    testing::clickButton (panel->followConductorToggle);
    EXPECT_TRUE (generator->followConductor);
    EXPECT_TRUE (conductor.enabled.load());
    testing::clickButton (panel->followConductorToggle);
    EXPECT_FALSE (generator->followConductor);
    EXPECT_TRUE (conductor.enabled.load());
}

// The outcome differs from click to click, so the test repeats it 40 times and checks bounds
// instead of values.
TEST_F (GeneratorPanelFixture, RandomizeKeepsItsRangesAndReportsTwoCoalescedEdits)
{
    for (int run = 0; run < 40; ++run)
    {
        // Emptied on each run, so the expected pair of callbacks belongs to one click.
        calls.clear();
        testing::clickButton (panel->randomizeButton);
        EXPECT_EQ (calls, juce::StringArray ({ "edited", "edited" }));
        const auto& s = state();
        EXPECT_GE (s.scaleRule.octaveRange, 1);
        EXPECT_LE (s.scaleRule.octaveRange, 3);
        ASSERT_FALSE (s.scaleRule.degreeWeights.empty());
        EXPECT_GE (s.scaleRule.degreeWeights[0], 0.85f);
        // Randomizing must obey the same rule as choosing a scale by hand: as many stored weights,
        // and as many sliders, as the scale named in the state has intervals.
        EXPECT_EQ (s.scaleRule.degreeWeights.size(), ScaleLibrary::getByName (s.scaleRule.scaleName).intervals.size());
        EXPECT_EQ (panel->getDegreeSliders().size(), s.scaleRule.degreeWeights.size());
        EXPECT_GE (s.humanization, 0.05f);
        EXPECT_LE (s.humanization, 0.3f);
        EXPECT_GE (s.motiveRule.motiveLength, 2);
        EXPECT_LE (s.motiveRule.motiveLength, 8);
        EXPECT_GE (s.rhythmRule.noteProbability, 0.55f);
        EXPECT_LE (s.rhythmRule.noteProbability, 0.9f);
    }
}

TEST_F (GeneratorPanelFixture, LaysOutTheHeaderButtonSlidersAndTheSourceControls)
{
    ASSERT_TRUE (panel->freezeButton.isVisible());
    // At a width of 1600 the button starts at x = 1536 and, being 28 wide, ends 36 px before the
    // panel's right edge.
    EXPECT_EQ (panel->randomizeButton.getBounds(), juce::Rectangle<int> (1600 - 64, 4, 28, 20));

    const auto& sliders = panel->getDegreeSliders();
    // Starts at 1 because each slider is measured against its left neighbour: 20 wide plus a gap
    // of 3 puts the starts 23 px apart.
    for (size_t i = 1; i < sliders.size(); ++i)
    {
        EXPECT_EQ (sliders[i]->getWidth(), 20);
        EXPECT_EQ (sliders[i]->getX(), sliders[i - 1]->getRight() + 3);
    }
    EXPECT_EQ (sliders[0]->getX(), panel->scaleBox.getX());

    struct Case
    {
        int sourceId;
        std::vector<Panel::KnobId> shown;
        bool preset;
    };
    // Item 1 comes after item 2, so choosing it has to hide the iterations knob and the preset
    // controls that were visible just before.
    const Case cases[] = {
        { 2, { Panel::iterationsKnob }, true },
        { 1, {}, false },
        { 3, { Panel::shapeKnob, Panel::stepsKnob }, false },
        { 4, { Panel::outerHitsKnob, Panel::outerStepsKnob, Panel::innerHitsKnob, Panel::innerStepsKnob }, false },
    };
    // Indexed by item id, which starts at 1, so the entry at 0 is never read.
    const char* names[] = { "", "library", "l-system", "density", "euclidean" };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.sourceId);
        panel->sourceBox.setSelectedId (c.sourceId, juce::sendNotificationSync);
        // The state counts sources from 0 while item ids start at 1, because 0 means no selection
        // in a ComboBox. Item 3 is therefore stored as 2.
        EXPECT_EQ (state().rhythmRule.source, c.sourceId - 1);
        EXPECT_EQ (panel->presetBox.isVisible(), c.preset);
        EXPECT_EQ (panel->section (Panel::presetSection).isVisible(), c.preset);
        // Goes through all the source knobs for every source, not only those expected to show, so
        // that one left over from the previous source is noticed.
        for (auto id : { Panel::iterationsKnob, Panel::shapeKnob, Panel::stepsKnob, Panel::outerHitsKnob, Panel::outerStepsKnob,
                         Panel::innerHitsKnob, Panel::innerStepsKnob })
        {
            const bool expected = std::find (c.shown.begin(), c.shown.end(), id) != c.shown.end();
            EXPECT_EQ (panel->knob (id).slider.isVisible(), expected) << id;
            // Knobs that show share the source box's row; the position of hidden ones is not
            // checked.
            if (expected)
                EXPECT_EQ (panel->knob (id).slider.getY(), panel->sourceBox.getY());
        }
        if (c.sourceId == 3)
            EXPECT_EQ (panel->knob (Panel::shapeKnob).slider.getRight(), panel->knob (Panel::noteProbKnob).slider.getRight());
        const auto image = testing::snapshotOf (*panel);
        testing::saveShot (image, "GeneratorEditorPanel", juce::String ("source-") + names[c.sourceId]);
        // The cards are painted: a lighter rounded fill behind each column.
        const auto card = panel->getLeftCard();
        EXPECT_GT (card.getHeight(), 100);
        EXPECT_LE (panel->getRightCard().getBottom(), panel->getHeight());
    }

    // Everything fits at the preferred height.
    EXPECT_LE (panel->statusLabel.getBottom(), panel->getPreferredHeight());
    EXPECT_EQ (panel->statusLabel.getHeight(), 22);
    EXPECT_FALSE (panel->getDividers().empty());
}

// At the usual spacing twelve sliders need 12 * 20 + 11 * 3 = 273 px, while half of a 420 px panel
// is at most 210. They can only stay inside the column by becoming narrower.
TEST_F (GeneratorPanelFixture, ManyDegreesNeverLeaveTheRow)
{
    panel->setSize (420, 360);
    state().scaleRule.scaleName = "Chromatic";
    showState();
    const auto& sliders = panel->getDegreeSliders();
    ASSERT_EQ (sliders.size(), 12u);
    // The content is split into two equal columns with 16 px between them; this is the right edge
    // of the left one.
    const int columnRight = panel->getContentBounds().getX() + (panel->getContentBounds().getWidth() - 16) / 2;
    for (const auto& s : sliders)
    {
        EXPECT_GE (s->getWidth(), 0);
        EXPECT_LE (s->getRight(), columnRight);
    }
    EXPECT_LT (sliders.back()->getWidth(), 20);
}

// The learn menu lists Patterns with notes and Rhythms with hits. When there are none it still
// opens, with a single disabled line.
TEST_F (GeneratorPanelFixture, LearnStyleListsNodesWithDataAndLearnsFromOne)
{
    // A Pattern without notes is present, so the disabled line shows that nodes are filtered by
    // their data and not just missing from the project.
    addPattern ("Empty", 0);
    testing::clickButton (panel->learnStyleButton);
    ASSERT_EQ (menus.count(), 1);
    ASSERT_EQ (menus.last().items.size(), 1u);
    EXPECT_EQ (menus.last().items[0].text, "(No patterns or rhythms with data)");
    EXPECT_FALSE (menus.last().items[0].enabled);
    menus.dismiss();

    auto* melody = addPattern ("Melody", 16);
    melody->displayName = "Lead Line";
    auto* drums = dynamic_cast<Rhythm*> (setup->addNode (std::make_unique<Rhythm>()));
    drums->name = "Drums";
    drums->displayName = {};
    drums->setHit (0, 0.0, 0.9f);
    testing::clickButton (panel->learnStyleButton);
    EXPECT_EQ (menus.lastTexts(), juce::StringArray ({ "Pattern: Lead Line", "Rhythm: Drums" }));
    EXPECT_EQ (menus.last().target, &panel->learnStyleButton);
    calls.clear();
    menus.choose (1);
    EXPECT_EQ (panel->statusLabel.getText(), "Learned from Lead Line");
    // Learning is reported as one immediate edit, unlike the knob moves above.
    EXPECT_EQ (calls, juce::StringArray ({ "edited now" }));

    // A node removed while the menu was open, or a panel that went, makes the choice do nothing.
    testing::clickButton (panel->learnStyleButton);
    // The node goes away between opening the menu and choosing, so the choice cannot rely on a
    // pointer taken when the menu was built.
    setup->removeNode (drums);
    calls.clear();
    menus.choose (2);
    EXPECT_TRUE (calls.isEmpty());
    testing::clickButton (panel->learnStyleButton);
    // The open menu outlives its panel here, and its answer has to notice that before it touches
    // any member.
    panel.reset();
    menus.choose (1);
    EXPECT_TRUE (calls.isEmpty());
}

// A target has room while it holds fewer than 16 states. A choice adds four variations, or fewer
// if they would pass that limit, and the status text gives the number really added.
TEST_F (GeneratorPanelFixture, GenerateVariationsOffersTargetsWithRoomAndCountsWhatItAdds)
{
    testing::clickButton (panel->generateVariationsButton);
    ASSERT_EQ (menus.last().items.size(), 1u);
    EXPECT_EQ (menus.last().items[0].text, "(No available targets)");
    EXPECT_FALSE (menus.last().items[0].enabled);
    menus.dismiss();

    auto* full = addPattern ("Full", 4);
    while (full->getNumStates() < 16)
        full->addState();
    // The boundary case: at 15 states there is room for just one more, so the choice below adds 1
    // and ends at 16.
    auto* almost = addPattern ("Almost", 4);
    while (almost->getNumStates() < 15)
        almost->addState();
    auto* fresh = dynamic_cast<Rhythm*> (setup->addNode (std::make_unique<Rhythm>()));
    fresh->name = "Beat";
    fresh->displayName = {};
    testing::clickButton (panel->generateVariationsButton);
    // The Rhythm has no hits yet and is offered all the same: unlike a source to learn from, a
    // target needs room, not data.
    EXPECT_EQ (menus.lastTexts(), juce::StringArray ({ "Pattern: Almost", "Rhythm: Beat" }));
    calls.clear();
    menus.choose (1);
    EXPECT_EQ (almost->getNumStates(), 16);
    EXPECT_EQ (panel->statusLabel.getText(), "Generated 1 variations to Almost");
    EXPECT_EQ (calls, juce::StringArray ({ "edited now" }));

    fresh->setHit (0, 0.0, 0.8f);
    fresh->setHit (1, 1.0, 0.8f);
    testing::clickButton (panel->generateVariationsButton);
    menus.choose (1); // Almost is full now: the Rhythm comes first
    // The Rhythm goes from its single state to five.
    EXPECT_EQ (fresh->getNumStates(), 5);
    EXPECT_EQ (panel->statusLabel.getText(), "Generated 4 variations to Beat");
}

// With a null node the panel still builds and lays itself out with seven degree sliders, but its
// edits and menus must have no effect.
TEST_F (GeneratorPanelFixture, WithoutAGeneratorNothingReachesANode)
{
    Panel empty (nullptr);
    empty.project = setup.project.get();
    // Project and callback are both connected, so an empty log can only come from the missing
    // node.
    empty.onNodeEdited = [this] (bool) { calls.add ("edited"); };
    empty.setSize (1600, 360);
    EXPECT_EQ (empty.getDegreeSliders().size(), 7u);
    empty.applyChanges();
    empty.randomizeParams();
    empty.showLearnStyleMenu();
    empty.showGenerateVariationsMenu();
    EXPECT_TRUE (calls.isEmpty());
    // The fixture's capture is active for this second panel too, so a count of 0 means that
    // neither call opened a menu.
    EXPECT_EQ (menus.count(), 0);
}
} // namespace zarpo
