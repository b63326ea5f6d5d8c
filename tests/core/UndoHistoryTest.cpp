/*
 * Exercises an undo history of juce::ValueTree project snapshots: pushing, undo and redo, the
 * saved mark, the cap on snapshots and the sharing of long texts. The test trees differ mainly in
 * tempo, so the tempo read from the tree that undo or redo returns tells which snapshot came back.
 * The current index and the saved index matter together: the history is dirty when they differ,
 * and both have to follow when snapshots are dropped.
 */
#include "core/UndoHistory.h"

#include <gtest/gtest.h>

#include <set>

using zarpo::UndoHistory;

namespace
{
// Each call builds a new tree, so two calls with one tempo give separate objects of equal content.
// Later code reaches the CompositionNode with getChild (0).getChild (0), which relies on Nodes
// being the first child and the node the first inside it.
juce::ValueTree projectWithTempo (double bpm)
{
    juce::ValueTree tree ("ZarpoProject");
    tree.setProperty ("tempo", bpm, nullptr);
    juce::ValueTree nodes ("Nodes");
    nodes.appendChild (juce::ValueTree ("CompositionNode"), nullptr);
    tree.appendChild (nodes, nullptr);
    return tree;
}

double tempoOf (const juce::ValueTree& tree)
{
    return tree.getProperty ("tempo");
}

/** Snapshots at 100, 101 and 102 BPM. */
UndoHistory historyOfThree()
{
    UndoHistory history;
    for (double bpm : { 100.0, 101.0, 102.0 })
        history.pushSnapshot (projectWithTempo (bpm));
    return history;
}
} // namespace

TEST (UndoHistory, AnEquivalentTreeIsKeptOnce)
{
    UndoHistory history;
    history.pushSnapshot (projectWithTempo (120.0));
    history.pushSnapshot (projectWithTempo (120.0));
    EXPECT_EQ (history.getNumSnapshots(), 1);
    EXPECT_EQ (history.getCurrentIndex(), 0);

    // A difference deep in a child is a new snapshot.
    auto changed = projectWithTempo (120.0);
    changed.getChild (0).getChild (0).setProperty ("name", "Lead", nullptr);
    history.pushSnapshot (changed);
    EXPECT_EQ (history.getNumSnapshots(), 2);
}

TEST (UndoHistory, SnapshotsAreCopiesTheCallerCannotChange)
{
    UndoHistory history;
    auto tree = projectWithTempo (100.0);
    history.pushSnapshot (tree);
    // A ValueTree is a handle on shared data, so without a deep copy in pushSnapshot this edit
    // would reach the stored snapshot and the undo below would give 150.
    tree.setProperty ("tempo", 150.0, nullptr);
    history.pushSnapshot (projectWithTempo (110.0));

    auto restored = history.undo();
    EXPECT_DOUBLE_EQ (tempoOf (restored), 100.0);
    // The returned tree has to be a copy as well: after this edit, a redo and a second undo must
    // still find 100.
    restored.setProperty ("tempo", 90.0, nullptr);
    history.redo();
    EXPECT_DOUBLE_EQ (tempoOf (history.undo()), 100.0);
}

TEST (UndoHistory, APushAfterUndoDropsTheRedoSnapshots)
{
    struct Case
    {
        const char* name;
        int savedAt;          // -1: never saved
        bool dirtyAfterPush;
        int savedAfterPush;
    };
    const Case cases[] = {
        { "saved snapshot among the dropped ones", 2, true, -1 },
        { "saved snapshot kept", 0, true, 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto history = historyOfThree();
        // For savedAt 2 the loop does not run, as the history starts at index 2; for savedAt 0 it
        // undoes twice. The redo loop after the mark brings both cases back to index 2.
        while (history.getCurrentIndex() > c.savedAt)
            history.undo();
        history.markSaved();
        while (history.canRedo())
            history.redo();

        history.undo();
        history.undo();
        EXPECT_TRUE (history.canRedo());
        // The push happens at index 0, so indices 1 and 2 go and the new snapshot becomes index 1.
        // A mark on 2 goes with its snapshot and reads -1, while a mark on 0 stays; the history is
        // dirty either way, since current is 1.
        history.pushSnapshot (projectWithTempo (130.0));

        EXPECT_EQ (history.getNumSnapshots(), 2);
        EXPECT_EQ (history.getCurrentIndex(), 1);
        EXPECT_FALSE (history.canRedo());
        EXPECT_EQ (history.getSavedIndex(), c.savedAfterPush);
        EXPECT_EQ (history.isDirty(), c.dirtyAfterPush);
        EXPECT_DOUBLE_EQ (tempoOf (history.undo()), 100.0);
    }
}

TEST (UndoHistory, KeepsTheNewestHundredAndMovesBothIndicesDown)
{
    UndoHistory history;
    history.pushSnapshot (projectWithTempo (0.0));
    history.markSaved();
    // With the first push this makes 101 snapshots, one over the cap. Tempo 0 drops out, so the
    // current index is 99 instead of 100 and the saved mark, which was on tempo 0, becomes -1.
    for (int i = 1; i <= 100; ++i)
        history.pushSnapshot (projectWithTempo (i));

    EXPECT_EQ (history.getNumSnapshots(), 100);
    EXPECT_EQ (history.getCurrentIndex(), 99);
    EXPECT_EQ (history.getSavedIndex(), -1);
    EXPECT_TRUE (history.isDirty());

    // The oldest left is the second one pushed.
    while (history.canUndo())
        history.undo();
    EXPECT_EQ (history.getCurrentIndex(), 0);
    EXPECT_DOUBLE_EQ (tempoOf (history.redo()), 2.0);

    // A saved index that survives the trim moves with its snapshot.
    UndoHistory moved;
    for (int i = 0; i < 100; ++i)
        moved.pushSnapshot (projectWithTempo (i));
    moved.undo();
    moved.undo();
    moved.markSaved();   // index 97, tempo 97
    moved.redo();
    moved.redo();
    moved.pushSnapshot (projectWithTempo (500.0));
    // The push of 500 is the 101st and drops tempo 0, so tempo 97 moves from index 97 to 96. Going
    // back to 96 has to read as clean.
    EXPECT_EQ (moved.getSavedIndex(), 96);
    while (moved.getCurrentIndex() > 96)
        moved.undo();
    EXPECT_FALSE (moved.isDirty());
}

TEST (UndoHistory, UndoAtTheFirstAndRedoAtTheLastChangeNothing)
{
    auto history = historyOfThree();
    EXPECT_FALSE (history.redo().isValid());
    EXPECT_EQ (history.getCurrentIndex(), 2);

    history.undo();
    history.undo();
    EXPECT_FALSE (history.canUndo());
    EXPECT_FALSE (history.undo().isValid());
    EXPECT_EQ (history.getCurrentIndex(), 0);

    UndoHistory empty;
    EXPECT_FALSE (empty.undo().isValid());
    EXPECT_FALSE (empty.redo().isValid());
    EXPECT_FALSE (empty.canRedo());
    EXPECT_FALSE (empty.isDirty());
}

TEST (UndoHistory, UndoingBackToTheSavedSnapshotIsClean)
{
    auto history = historyOfThree();
    history.undo();
    history.markSaved();
    EXPECT_FALSE (history.isDirty());
    history.redo();
    // Dirty depends on where the history stands, not on how it got there: saved index 1 against
    // current 2 is dirty, and back at 1 it is clean.
    EXPECT_TRUE (history.isDirty());
    history.undo();
    EXPECT_FALSE (history.isDirty());

    history.clear();
    EXPECT_EQ (history.getNumSnapshots(), 0);
    EXPECT_EQ (history.getCurrentIndex(), -1);
    EXPECT_EQ (history.getSavedIndex(), -1);
    EXPECT_FALSE (history.canUndo());
}

namespace
{
/** A text of the given length, made afresh on every call (its own storage, equal content). */
juce::String longText (int length, char fill = 'A')
{
    return juce::String::repeatedString (juce::String::charToString (fill), length);
}

/** A project tree whose one node embeds the text, with the tempo telling the edits apart. */
juce::ValueTree projectWithAudio (double bpm, const juce::String& audioText)
{
    auto tree = projectWithTempo (bpm);
    auto node = tree.getChild (0).getChild (0);
    // The long text sits between two short properties, so a text put back in the wrong place would
    // change the key order.
    node.setProperty ("name", "Loop", nullptr);
    node.setProperty ("embeddedAudio", audioText, nullptr);
    node.setProperty ("embeddedAudioName", "Loop", nullptr);
    return tree;
}

// The String shares its storage with the property it came from, so its raw pointer identifies the
// stored text.
juce::String audioTextOf (const juce::ValueTree& tree)
{
    return tree.getChild (0).getChild (0)["embeddedAudio"].toString();
}
} // namespace

TEST (UndoHistory, ALongTextIsHeldOnceHoweverManySnapshotsCarryIt)
{
    constexpr int textBytes = 100000;
    UndoHistory history;
    for (int edit = 0; edit < 30; ++edit)
        history.pushSnapshot (projectWithAudio (100.0 + edit, longText (textBytes)));

    EXPECT_EQ (history.getNumSnapshots(), 30);
    EXPECT_EQ (history.getNumSharedTexts(), 1);
    EXPECT_EQ (history.getSharedTextBytes(), (size_t) textBytes);

    // Every snapshot hands back the one stored text, equal to what was pushed.
    std::set<const char*> storage;
    // The set holds addresses, not characters, so one entry after 29 undos means one storage. The
    // history keeps the text alive once the temporary tree and String are gone.
    while (history.canUndo())
        storage.insert (audioTextOf (history.undo()).toRawUTF8());
    EXPECT_EQ (storage.size(), 1u);
    EXPECT_EQ (audioTextOf (history.redo()), longText (textBytes));

    // Short texts stay with their snapshot.
    UndoHistory shortOnes;
    shortOnes.pushSnapshot (projectWithAudio (100.0, longText (100)));
    EXPECT_EQ (shortOnes.getNumSharedTexts(), 0);
}

TEST (UndoHistory, AStoredTextGoesWithTheLastSnapshotThatHoldsIt)
{
    constexpr int textBytes = 50000;
    UndoHistory history;
    history.pushSnapshot (projectWithAudio (100.0, longText (textBytes, 'A')));
    history.pushSnapshot (projectWithAudio (101.0, longText (textBytes, 'B')));
    history.pushSnapshot (projectWithAudio (102.0, longText (textBytes, 'B')));
    EXPECT_EQ (history.getNumSharedTexts(), 2);
    EXPECT_EQ (history.getSharedTextBytes(), 2u * textBytes);

    // The redo snapshots go with a new push after an undo: "B" is no longer held.
    history.undo();
    history.undo();
    history.pushSnapshot (projectWithAudio (103.0, longText (textBytes, 'A')));
    EXPECT_EQ (history.getNumSharedTexts(), 1);
    EXPECT_EQ (history.getSharedTextBytes(), (size_t) textBytes);
    EXPECT_EQ (audioTextOf (history.undo()), longText (textBytes, 'A'));

    // The oldest snapshots go past the cap, and their texts with them.
    UndoHistory capped;
    for (int i = 0; i < UndoHistory::maxSnapshots + 5; ++i)
        capped.pushSnapshot (projectWithAudio (i, longText (textBytes, (char) ('a' + i % 10)) + juce::String (i)));
    // The fill letter repeats every ten pushes; the number appended to it keeps the texts
    // distinct, so each snapshot left holds one of its own.
    EXPECT_EQ (capped.getNumSharedTexts(), UndoHistory::maxSnapshots);

    capped.clear();
    EXPECT_EQ (capped.getNumSharedTexts(), 0);
    EXPECT_EQ (capped.getSharedTextBytes(), 0u);
}

TEST (UndoHistory, ASharedTextLeavesTheTreeAsItWas)
{
    const auto pushed = projectWithAudio (120.0, longText (40000));
    UndoHistory history;
    history.pushSnapshot (pushed);
    history.pushSnapshot (projectWithTempo (121.0));

    const auto back = history.undo();
    EXPECT_TRUE (back.isEquivalentTo (pushed));
    // isEquivalentTo does not mind the order of properties; the XML text does.
    EXPECT_EQ (back.toXmlString(), pushed.toXmlString());   // the keys keep their order
}

TEST (UndoHistory, SaysWhenItRecordsUndoesOrRedoesAndOnlyThen)
{
    UndoHistory history;
    int changes = 0;
    history.onChange = [&changes] { ++changes; };
    history.pushSnapshot (projectWithTempo (100.0));
    history.pushSnapshot (projectWithTempo (100.0));   // equivalent: nothing recorded
    EXPECT_EQ (changes, 1);
    history.pushSnapshot (projectWithTempo (101.0));
    EXPECT_EQ (changes, 2);
    history.undo();
    history.undo();                                     // at the first: nothing moves
    EXPECT_EQ (changes, 3);
    history.redo();
    history.redo();                                     // at the last: nothing moves
    EXPECT_EQ (changes, 4);
    history.markSaved();
    history.clear();
    // Two recorded pushes, one undo and one redo make 4; markSaved and clear do not call onChange.
    EXPECT_EQ (changes, 4);
}
