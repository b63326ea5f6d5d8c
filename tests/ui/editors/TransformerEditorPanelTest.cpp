/*
 * Opens the transformer editor panel on real nodes of a test project, moves its controls, and
 * compares the nodes' stored fields, the panel's widgets and the logged callbacks with expected
 * values. The fixture owns the project, the open panel and a string log that the panel's two
 * callbacks append to. Opening a panel with combo boxes posts a deferred write-back, so a test
 * that counts edits delivers the posted messages and clears the log before it acts. The last test
 * runs without the fixture: a clock thread plays two nodes while one panel keeps switching between
 * them.
 */
#include "ui/editors/TransformerEditorPanel.h"

#include "composition/Pattern.h"
#include "composition/Rhythm.h"
#include "composition/ScaleLibrary.h"
#include "composition/transformers/Arpeggiator.h"
#include "composition/transformers/ChordGenerator.h"
#include "composition/transformers/EuclideanRhythm.h"
#include "composition/transformers/Humanize.h"
#include "composition/transformers/MarkovChain.h"
#include "composition/transformers/NoteFilter.h"
#include "composition/transformers/ProbabilityGate.h"
#include "composition/transformers/RandomTranspose.h"
#include "composition/transformers/ScaleQuantizer.h"
#include "composition/transformers/StyleLearner.h"
#include "composition/transformers/TransposeTransformer.h"
#include "composition/transformers/VelocityScaler.h"
#include "ui/support/MenuCapture.h"
#include "ui/support/ScopedLookAndFeel.h"
#include "ui/support/SyntheticInput.h"
#include "ui/support/UiSnapshot.h"
#include "ui/support/UiTestProject.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace zarpo
{
namespace
{
/** A project with the panel docked as the main window docks it: built, handed the project and
    its callbacks, then given the node again. */
class TransformerPanelTest : public ::testing::Test
{
protected:
    template <typename Kind>
    Kind* add()
    {
        // The node moves into the project, so the pointer handed back is borrowed and must not be
        // deleted. The cast recovers the concrete type and gives null if the node is of another
        // kind.
        return dynamic_cast<Kind*> (setup->addNode (std::make_unique<Kind>()));
    }

    /** The panel at its preferred height unless a height is given. */
    TransformerEditorPanel& open (CompositionNode* node, int height = 0)
    {
        // Replacing the panel destroys the previous one, so references taken from knob() or
        // combo() before a call to open() must not be used after it.
        panel = std::make_unique<TransformerEditorPanel> (node);
        panel->project = setup.project.get();
        panel->onNodeEdited = [this] (bool now) { calls.add (now ? "edited now" : "edited"); };
        panel->onStatusMessage = [this] (const juce::String& text) { calls.add ("status " + text); };
        panel->setNode (node);
        // The preferred height is read after setNode, so it belongs to the rows of this node.
        panel->setSize (900, height > 0 ? height : panel->getPreferredHeight());
        return *panel;
    }

    /** The knob or combo box of the row with this caption. */
    juce::Slider& knob (const juce::String& caption)
    {
        // The array has one slot per row, and the slot is null where the row holds a combo box.
        for (auto* k : panel->knobs)
            if (k != nullptr && k->captionLabel.getText() == caption)
                return k->slider;
        // ADD_FAILURE records the failure without leaving the function, which still has to return
        // some reference.
        ADD_FAILURE() << "no knob " << caption;
        return panel->knobs.getFirst()->slider;
    }

    juce::ComboBox& combo (const juce::String& caption)
    {
        // Combos and captions share the row index. A null combo marks a knob row, whose caption
        // sits in the knob itself.
        for (int i = 0; i < panel->combos.size(); ++i)
            if (panel->combos[i] != nullptr && panel->captions[i]->getText() == caption)
                return *panel->combos[i];
        ADD_FAILURE() << "no combo " << caption;
        return *panel->combos.getFirst();
    }

    // The synchronous notification runs the panel's handler before setValue returns, so a test can
    // read the node on the next line. JUCE notifies only when the value really changes, so a test
    // has to turn a knob away from its present value.
    void turn (const juce::String& caption, double value) { knob (caption).setValue (value, juce::sendNotificationSync); }

    void shoot (const char* name) { testing::saveShot (testing::snapshotOf (*panel), "TransformerEditorPanel", name); }

    // Members are destroyed in reverse order: the panel goes before the project whose nodes it
    // edits, and the look and feel goes last.
    testing::ScopedLookAndFeel lookAndFeel;
    testing::UiTestProject setup;
    std::unique_ptr<TransformerEditorPanel> panel;
    // Holds the callbacks in the order they came: "edited now" for a discrete edit, "edited" for
    // one that may coalesce, and "status " followed by the text for a status message.
    juce::StringArray calls;
};
} // namespace

// Each row is turned to a value, several of them out of range, and the stored field is checked:
// Octaves turned to 9 stores 4, Min Semi turned to -30 stores -24. Every turn must log exactly one
// coalescing edit.
TEST_F (TransformerPanelTest, KnobsWriteTheirFieldsClampedAndAskForACoalescedSnapshot)
{
    struct Case
    {
        const char* caption;
        double turnedTo;
        // Reads the field when called, after the turn, and converts it to double so that fields of
        // different types fit one table.
        std::function<double()> stored;
    };
    auto* gate = add<ProbabilityGate>();
    auto* arp = add<Arpeggiator>();
    auto* rnd = add<RandomTranspose>();
    auto* markov = add<MarkovChain>();
    const std::vector<std::pair<CompositionNode*, std::vector<Case>>> kinds = {
        { gate, { { "Probability", 0.55, [gate] { return (double) gate->probability; } } } },
        { arp, { { "Rate", 0.0, [arp] { return arp->rate.load(); } },       // the floor of 0.0625 beats
                 { "Gate", 0.01, [arp] { return (double) arp->gateLength; } }, // the floor of 0.1
                 { "Octaves", 9.0, [arp] { return (double) arp->octaveRange.load(); } } } },
        { rnd, { { "Min Semi", -30.0, [rnd] { return (double) rnd->minSemitones.load(); } } } },
        { markov, { { "Order", 3.0, [markov] { return (double) markov->order.load(); } } } },
    };
    // Runs parallel to the table above: expected[k][c] belongs to row c of kind k. Shorter rows
    // are padded with zeros that the loop does not reach.
    const double expected[][3] = { { 0.55 }, { 0.0625, 0.1, 4.0 }, { -24.0 }, { 3.0 } };

    for (std::size_t k = 0; k < kinds.size(); ++k)
    {
        open (kinds[k].first);
        // The arpeggiator and the Markov chain have combo boxes whose write-back is still posted
        // here. Left pending, it could add an "edited now" to a later row's log.
        testing::deliverPostedMessages();
        for (std::size_t c = 0; c < kinds[k].second.size(); ++c)
        {
            const auto& row = kinds[k].second[c];
            SCOPED_TRACE (row.caption);
            calls.clear();
            turn (row.caption, row.turnedTo);
            EXPECT_NEAR (row.stored(), expected[k][c], 1e-6);
            EXPECT_EQ (calls, juce::StringArray ("edited"));
        }
    }
    // The gate plays its parameter, so the knob moves that too.
    EXPECT_NEAR (gate->findParam ("probability")->value, 0.55f, 1e-6f);
}

TEST_F (TransformerPanelTest, TheKnobReadoutNamesTheCaptionAndEndsWithTheDrag)
{
    open (add<ProbabilityGate>());
    auto& slider = knob ("Probability");
    // Calling an empty std::function throws, so the test stops here if the panel set no handler.
    ASSERT_TRUE (slider.onDragEnd != nullptr);
    slider.onDragEnd();
    // The end of a drag sends an empty status text, which the log shows as the bare prefix.
    // Nothing else is logged, so neither opening this panel nor ending the drag counts as an edit.
    EXPECT_EQ (calls, juce::StringArray ("status "));
    EXPECT_EQ (slider.getTitle(), "Probability");
    EXPECT_EQ (slider.getTooltip(), "Chance that each incoming note passes through");
}

// The order of the turns matters, since hits and rotation are limited by the steps at that moment.
// With 8 steps, 12 hits become 8; lowering the steps to 5 then leaves the 8 hits alone.
TEST_F (TransformerPanelTest, EuclideanCountsClampAgainstTheCurrentStepsAndRebuild)
{
    auto* e = add<EuclideanRhythm>();
    open (e);
    turn ("Steps", 8.0);
    turn ("Hits", 12.0);
    EXPECT_EQ (e->hits.load(), 8);
    turn ("Steps", 5.0);
    EXPECT_EQ (e->hits.load(), 8); // only moving "Hits" clamps it
    // The length comes from the pattern, so it shows that the pattern was rebuilt and not only
    // that the steps field changed.
    EXPECT_EQ (e->getPatternLength(), 5);
    turn ("Rotation", 7.0);
    // Rotation wraps instead of stopping at an end: 7 modulo 5 steps is 2, where a clamp to the
    // last step would give 4.
    EXPECT_EQ (e->rotation.load(), 2);
    turn ("Step Len", 0.0);
    EXPECT_DOUBLE_EQ (e->stepLength.load(), 0.0625);
}

TEST_F (TransformerPanelTest, CombosWriteBackOnceWhenOpenedAndStoreTheChoice)
{
    auto* arp = add<Arpeggiator>();
    open (arp);
    // Nothing is logged yet because the write-back is posted, not made during open().
    EXPECT_TRUE (calls.isEmpty());
    testing::deliverPostedMessages();
    EXPECT_EQ (calls, juce::StringArray ("edited now")); // the one write-back, value unchanged
    EXPECT_EQ (arp->pattern.load(), 0);

    calls.clear();
    // Item ids start at 1, since JUCE keeps 0 for "nothing selected", so id 4 stores pattern 3.
    combo ("Pattern").setSelectedId (4, juce::sendNotificationSync); // "Down/Up"
    EXPECT_EQ (combo ("Pattern").getText(), "Down/Up");
    EXPECT_EQ (arp->pattern.load(), 3);
    EXPECT_EQ (calls, juce::StringArray ("edited now"));
    shoot ("arpeggiator");
}

TEST_F (TransformerPanelTest, ScaleAndRootSelectTheQuantizersValues)
{
    const auto categories = ScaleLibrary::getScaleNamesByCategory();
    // The test indexes categories[1] below, so it has to stop here if there are fewer than two.
    ASSERT_GE (categories.size(), 2u);
    auto* q = add<ScaleQuantizer>();
    q->scaleName = categories[1].second[0];
    q->rootNote = 7;
    open (q);
    // Ids run on from one category to the next. With 5 scales in the first category, the first
    // scale of the second would have id 6.
    EXPECT_EQ (combo ("Scale").getSelectedId(), (int) categories[0].second.size() + 1);
    EXPECT_EQ (combo ("Scale").getText(), categories[1].second[0]);
    // Root 7 is seven semitones above C, which is G.
    EXPECT_EQ (combo ("Root").getText(), "G");
    testing::deliverPostedMessages();
    // The deferred write-back has run by now and must have stored the same scale and root that the
    // node already had.
    EXPECT_EQ (q->scaleName, categories[1].second[0]);
    EXPECT_EQ (q->rootNote.load(), 7);

    q->scaleName = "No Such Scale";
    open (q);
    testing::deliverPostedMessages();
    // Id 0 means that no item is selected. The write-back then has no scale to store and must
    // leave the unknown name in place.
    EXPECT_EQ (combo ("Scale").getSelectedId(), 0);
    EXPECT_EQ (q->scaleName, "No Such Scale"); // kept until the user picks one
}

TEST_F (TransformerPanelTest, ClearModelEmptiesTheMarkovChain)
{
    auto* m = add<MarkovChain>();
    std::vector<Note> notes;
    // Each start is the size of the vector before the push, so the five pitches start at 0, 1, 2,
    // 3 and 4 and follow each other without gaps.
    for (int pitch : { 60, 62, 64, 65, 67 })
        notes.push_back ({ (double) notes.size(), 1.0, pitch });
    m->learnFromNotes (notes);
    ASSERT_FALSE (m->isModelEmpty());
    open (m);
    testing::deliverPostedMessages();
    auto& model = combo ("Model");
    EXPECT_EQ (model.getText(), "Learned");
    shoot ("markov-chain");

    calls.clear();
    // Item 1 only shows the model's state, so choosing it logs no edit. Item 2 works as a command:
    // it clears the model, and the box falls back to item 1, which then reads "Empty".
    model.setSelectedId (1, juce::sendNotificationSync);
    EXPECT_TRUE (calls.isEmpty());
    model.setSelectedId (2, juce::sendNotificationSync);
    EXPECT_TRUE (m->isModelEmpty());
    EXPECT_EQ (model.getSelectedId(), 1);
    EXPECT_EQ (model.getText(), "Empty");
    EXPECT_EQ (calls, juce::StringArray ("edited now"));
}

TEST_F (TransformerPanelTest, StyleLearnerShowsItsModelAndClearsIt)
{
    auto* s = add<StyleLearner>();
    open (s, 300);
    EXPECT_EQ (panel->modelStatusLabel->getText(), "No model loaded");

    std::vector<Note> notes;
    // Steps of 7 modulo 12 give the pitches 60, 67, 62, 69 and so on. All twelve occur before the
    // sequence repeats at the thirteenth note.
    for (int i = 0; i < 16; ++i)
        notes.push_back ({ i * 0.5, 0.5, 60 + (i * 7) % 12, 0.8f });
    s->learnFromNotes (notes);
    // The count is taken from the model, so the expected label follows whatever the learner made
    // of the notes.
    const auto contexts = (int) s->getModel().styleTransitions.size();
    ASSERT_GT (contexts, 0);
    // The notes went straight to the node, past the panel, so a new panel is opened to show the
    // learned model.
    open (s, 300);
    EXPECT_EQ (panel->modelStatusLabel->getText(), juce::String (contexts) + " contexts learned");
    shoot ("style-learner");

    // Takes the Mode box's write-back out of the log, so that the click alone accounts for the
    // edit checked below.
    testing::deliverPostedMessages();
    calls.clear();
    testing::clickButton (*panel->clearModelButton);
    EXPECT_EQ (panel->modelStatusLabel->getText(), "Model cleared");
    EXPECT_EQ (calls, juce::StringArray ("edited now"));
}

TEST_F (TransformerPanelTest, LoadFromNodeListsOnlyNodesWithDataAndLearnsARhythmAsQuarterNotes)
{
    testing::MenuCapture menus;
    auto* s = add<StyleLearner>();
    auto* emptyPattern = add<Pattern>();
    auto* rhythm = add<Rhythm>();
    ASSERT_NE (emptyPattern, nullptr);
    open (s, 300);
    testing::deliverPostedMessages();

    testing::clickButton (*panel->loadFromNodeButton);
    ASSERT_EQ (menus.count(), 1);
    // The pattern has no notes and the rhythm no hits, so neither is offered, and a single
    // disabled line takes their place.
    ASSERT_EQ (menus.last().items.size(), 1u);
    EXPECT_EQ (menus.last().items[0].text, "(No patterns or rhythms with data)");
    EXPECT_FALSE (menus.last().items[0].enabled);
    menus.dismiss();

    auto& kick = rhythm->states[0].lanes[0];
    ASSERT_EQ (kick.midiNote, 36);
    kick.hits = { { 0.0, 1.0f }, { 2.0, 0.5f } };
    rhythm->displayName = "Drums";
    const auto learnt = TransformerEditorPanel::notesFromRhythmHits (*rhythm);
    ASSERT_EQ (learnt.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i)
    {
        SCOPED_TRACE (i);
        EXPECT_DOUBLE_EQ (learnt[i].start, i == 0 ? 0.0 : 2.0);
        EXPECT_FLOAT_EQ (learnt[i].velocity, i == 0 ? 1.0f : 0.5f);
        // A hit has only a time and a strength. The conversion adds a fixed length of 0.25, the
        // lane's MIDI note and channel 1.
        EXPECT_DOUBLE_EQ (learnt[i].duration, 0.25);
        EXPECT_EQ (learnt[i].pitch, 36);
        EXPECT_EQ (learnt[i].channel, 1);
    }

    testing::clickButton (*panel->loadFromNodeButton);
    // The pattern is still empty, so the rhythm is the only entry, listed under its display name.
    EXPECT_EQ (menus.lastTexts(), juce::StringArray ("Rhythm: Drums"));
    calls.clear();
    menus.choose (1);
    EXPECT_EQ (panel->modelStatusLabel->getText(), "Learned from Drums");
    EXPECT_EQ (calls, juce::StringArray ("edited now"));
}

TEST_F (TransformerPanelTest, EnabledSwitchAndTheFourRowLayout)
{
    auto* filter = add<NoteFilter>();
    open (filter);
    testing::clickButton (panel->enabledToggle);
    EXPECT_FALSE (filter->isEnabled());
    EXPECT_EQ (calls, juce::StringArray ("edited now"));

    const auto content = panel->getContentBounds();
    EXPECT_EQ (panel->enabledToggle.getBounds(), juce::Rectangle<int> (content.getRight() - 80, content.getY(), 80, 24));
    ASSERT_EQ (panel->knobs.size(), 4);
    for (int i = 0; i < 4; ++i)
    {
        SCOPED_TRACE (i);
        // Rows repeat every 48 px and are 46 px high, which leaves the 2 px gap that the bottom
        // check below adds back.
        EXPECT_EQ (panel->knobs[i]->getBounds(), juce::Rectangle<int> (content.getX(), content.getY() + 48 * i, 152, 46));
    }
    EXPECT_EQ (panel->knobs[3]->getBottom() + 2, content.getBottom()); // four rows and their gaps fill it
    // Four rows take 192 px and the fixed parts 44 px, 236 px in all.
    EXPECT_EQ (panel->getPreferredHeight(), 28 + 16 + 4 * 48);
    shoot ("note-filter");

    // A height dragged for a shorter kind grows to the next kind's minimum.
    panel->userHeight = 120;
    // The learner is set on the existing panel and not through open(), because a new panel would
    // not carry the height of 120 that has to grow.
    auto* learnerNode = add<StyleLearner>();
    panel->setNode (learnerNode);
    EXPECT_EQ (panel->userHeight, panel->getMinimumHeight());

    // The learner grows to show its action row and status whole.
    open (learnerNode);
    // A full height of 32 px shows that neither control is squeezed at the learner's preferred
    // height.
    EXPECT_EQ (panel->loadFromNodeButton->getHeight(), 32);
    EXPECT_EQ (panel->modelStatusLabel->getHeight(), 32);
    EXPECT_LE (panel->modelStatusLabel->getBottom(), panel->getContentBounds().getBottom());
}

TEST_F (TransformerPanelTest, EveryKindGetsItsRowsAndOtherNodesOnlyTheSwitch)
{
    struct Case
    {
        CompositionNode* node;
        juce::StringArray rows;
    };
    // Rows are listed from top to bottom, and the comparison below depends on that order. The
    // Pattern stands for nodes without rows of their own.
    const Case cases[] = {
        { add<ProbabilityGate>(), { "Probability" } },
        { add<TransposeTransformer>(), { "Semitones" } },
        { add<VelocityScaler>(), { "Scale", "Offset" } },
        { add<NoteFilter>(), { "Min Pitch", "Max Pitch", "Min Vel", "Max Vel" } },
        { add<ChordGenerator>(), { "Chord", "Inversion" } },
        { add<Arpeggiator>(), { "Pattern", "Rate", "Octaves", "Gate" } },
        { add<EuclideanRhythm>(), { "Steps", "Hits", "Rotation", "Step Len" } },
        { add<Humanize>(), { "Timing", "Velocity" } },
        { add<ScaleQuantizer>(), { "Scale", "Root" } },
        { add<RandomTranspose>(), { "Min Semi", "Max Semi" } },
        { add<MarkovChain>(), { "Order", "Mode", "Temp", "Model" } },
        { add<StyleLearner>(), { "Order", "Mode", "Temp", "Similarity" } },
        { add<Pattern>(), {} },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.node->name);
        open (c.node);
        juce::StringArray rows;
        // A null knob means that the row is a combo box, whose caption is kept in the separate
        // list.
        for (int i = 0; i < panel->knobs.size(); ++i)
            rows.add (panel->knobs[i] != nullptr ? panel->knobs[i]->captionLabel.getText() : panel->captions[i]->getText());
        EXPECT_EQ (rows, c.rows);
        EXPECT_TRUE (panel->enabledToggle.isVisible());
    }
}

// The clock thread plays a Euclidean rhythm and a quantizer while the panel rebuilds and turns
// their knobs; under the thread sanitizer this shows the pattern and the scale name are swapped
// under the lock the clock holds.
TEST (TransformerEditorUnderClock, RebuildsWhileTheClockPlays)
{
    testing::ScopedLookAndFeel lookAndFeel;
    // Both nodes point to this one lock, so holding it through either of them keeps the panel from
    // changing the other.
    juce::CriticalSection clockLock;
    EuclideanRhythm euclid;
    ScaleQuantizer quantizer;
    euclid.connectionLock = &clockLock;
    quantizer.connectionLock = &clockLock;
    std::atomic<int> sent { 0 };
    euclid.onNoteEvent = [&] (const NoteEvent&) { sent.fetch_add (1); };
    quantizer.onNoteEvent = [&] (const NoteEvent&) { sent.fetch_add (1); };

    std::atomic<bool> stop { false };
    std::thread clock ([&]
    {
        NoteEvent on;
        on.note.pitch = 61;
        while (! stop.load())
        {
            // Taken through the rhythm, but it covers the quantizer too because the lock is
            // shared. It is released at the end of each pass, which gives the panel its chance to
            // rebuild.
            const CompositionNode::ScopedConnectionLock lock (euclid);
            euclid.receiveNoteEvent (on);
            euclid.process (0.13);
            quantizer.receiveNoteEvent (on);
            // The quantizer gets a matching note-off in the same pass, so no note is held when the
            // panel changes the scale.
            auto off = on;
            off.noteOn = false;
            quantizer.receiveNoteEvent (off);
        }
    });

    TransformerEditorPanel panel (&euclid);
    panel.setSize (900, 180);
    const auto scales = ScaleLibrary::getScaleNamesByCategory();
    for (int round = 0; round < 50; ++round)
    {
        panel.setNode (&euclid);
        // Values run from 0 to 6 above each knob's minimum as the rounds go on. No null check is
        // needed, since all rows of the rhythm are knobs.
        for (auto* k : panel.knobs)
            k->slider.setValue (k->slider.getMinimum() + (round % 7), juce::sendNotificationSync);
        panel.setNode (&quantizer);
        // Row 0 is the scale box, and the modulo walks through its items and starts over at the
        // end.
        panel.combos[0]->setSelectedItemIndex (round % panel.combos[0]->getNumItems(), juce::sendNotificationSync);
        // Runs the boxes' posted write-back inside the round, while the clock is still playing.
        testing::deliverPostedMessages();
    }
    // The thread must be joined before the nodes and the lock it uses go out of scope. Destroying
    // a joinable std::thread would also end the program.
    stop = true;
    clock.join();
    // Without this check the test would pass even if the clock had never played a note.
    EXPECT_GT (sent.load(), 0);
}
} // namespace zarpo
