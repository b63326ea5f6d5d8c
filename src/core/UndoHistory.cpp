#include "core/UndoHistory.h"

namespace zarpo
{
void UndoHistory::pushSnapshot (const juce::ValueTree& tree)
{
    if (currentIndex >= 0 && snapshots[(size_t) currentIndex].isEquivalentTo (tree))
        return;

    const auto kept = currentIndex + 1;
    if (kept < (int) snapshots.size())
    {
        snapshots.erase (snapshots.begin() + kept, snapshots.end());
        if (savedIndex >= kept)
            savedIndex = -1;
    }

    snapshots.push_back (tree.createCopy());
    currentIndex = (int) snapshots.size() - 1;

    if (const auto excess = (int) snapshots.size() - depthLimit; excess > 0)
    {
        snapshots.erase (snapshots.begin(), snapshots.begin() + excess);
        currentIndex -= excess;
        savedIndex = savedIndex - excess < 0 ? -1 : savedIndex - excess;
    }
}

juce::ValueTree UndoHistory::undo()
{
    if (! canUndo())
        return {};
    --currentIndex;
    return snapshots[(size_t) currentIndex].createCopy();
}

juce::ValueTree UndoHistory::redo()
{
    if (! canRedo())
        return {};
    ++currentIndex;
    return snapshots[(size_t) currentIndex].createCopy();
}

void UndoHistory::clear()
{
    snapshots.clear();
    currentIndex = -1;
    savedIndex = -1;
}
} // namespace zarpo
