/*
 * Keeps the undo steps as a row of full tree copies and moves currentIndex along it; undo and redo
 * hand out fresh copies, so a caller can change them without touching the history. Long texts are
 * shared out and given back per snapshot, so snapshots leave through dropSnapshots or, all at
 * once, through clear.
 */
#include "core/UndoHistory.h"

namespace zarpo
{
void UndoHistory::pushSnapshot (const juce::ValueTree& tree)
{
    if (currentIndex >= 0 && snapshots[(size_t) currentIndex].tree.isEquivalentTo (tree))
        return;

    const auto kept = currentIndex + 1;
    if (kept < (int) snapshots.size())
    {
        dropSnapshots (kept, (int) snapshots.size());
        if (savedIndex >= kept)
            savedIndex = -1;
    }

    Snapshot snapshot { tree.createCopy(), {} };
    snapshot.sharedTexts = texts.share (snapshot.tree);
    snapshots.push_back (std::move (snapshot));
    currentIndex = (int) snapshots.size() - 1;

    if (const auto excess = (int) snapshots.size() - depthLimit; excess > 0)
    {
        dropSnapshots (0, excess);
        currentIndex -= excess;
        // Indexes shift with the dropped front: with an excess of 1, a saved index of 5 becomes 4,
        // while 0 or -1 gives -1, meaning no saved snapshot.
        savedIndex = savedIndex - excess < 0 ? -1 : savedIndex - excess;
    }
    if (onChange)
        onChange();
}

juce::ValueTree UndoHistory::undo()
{
    if (! canUndo())
        return {};
    --currentIndex;
    if (onChange)
        onChange();
    return snapshots[(size_t) currentIndex].tree.createCopy();
}

juce::ValueTree UndoHistory::redo()
{
    if (! canRedo())
        return {};
    ++currentIndex;
    if (onChange)
        onChange();
    return snapshots[(size_t) currentIndex].tree.createCopy();
}

void UndoHistory::clear()
{
    snapshots.clear();
    texts.clear();
    currentIndex = -1;
    savedIndex = -1;
}

void UndoHistory::dropSnapshots (int first, int end)
{
    for (int i = first; i < end; ++i)
        texts.release (snapshots[(size_t) i].sharedTexts);
    snapshots.erase (snapshots.begin() + first, snapshots.begin() + end);
}
} // namespace zarpo
