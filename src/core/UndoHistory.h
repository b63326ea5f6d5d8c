#pragma once

#include "core/SnapshotTextStore.h"

#include <juce_data_structures/juce_data_structures.h>

#include <functional>
#include <vector>

namespace zarpo
{
/** The main window's undo history: up to 100 (or the given depth) deep copies of project trees,
    oldest first, with the snapshot that matches the project now and the one last saved. Long
    texts (a node's embedded audio) are held once per content for all snapshots. [msg] */
class UndoHistory
{
public:
    static constexpr int maxSnapshots = 100;

    /** depth is how many snapshots are kept; the main window keeps maxSnapshots. */
    explicit UndoHistory (int depth = maxSnapshots) noexcept : depthLimit (depth < 1 ? 1 : depth) {}

    /** Records a deep copy unless it is equivalent to the current snapshot. Snapshots after the
        current one (after an undo) are dropped first; the oldest go past 100. */
    void pushSnapshot (const juce::ValueTree& tree);
    /** A copy of the snapshot before the current one, or an invalid tree (nothing changes) at the
        first. */
    juce::ValueTree undo();
    /** A copy of the snapshot after the current one, or an invalid tree at the last. */
    juce::ValueTree redo();

    bool canUndo() const noexcept { return currentIndex > 0; }
    bool canRedo() const noexcept { return currentIndex < (int) snapshots.size() - 1; }
    void clear();
    void markSaved() noexcept { savedIndex = currentIndex; }
    bool isDirty() const noexcept { return savedIndex != currentIndex; }

    /** Called after a snapshot is recorded and after an undo or a redo moved. */
    std::function<void()> onChange;

    int getNumSnapshots() const noexcept { return (int) snapshots.size(); }
    /** -1 while empty. */
    int getCurrentIndex() const noexcept { return currentIndex; }
    /** -1 when no snapshot is marked saved (or the saved one was dropped). */
    int getSavedIndex() const noexcept { return savedIndex; }

    /** The bytes of the long texts the snapshots share, each content counted once. */
    size_t getSharedTextBytes() const noexcept { return texts.getNumBytes(); }
    int getNumSharedTexts() const noexcept { return texts.getNumTexts(); }

private:
    struct Snapshot
    {
        juce::ValueTree tree;
        std::vector<int> sharedTexts;
    };

    void dropSnapshots (int first, int end);

    int depthLimit;
    SnapshotTextStore texts;
    std::vector<Snapshot> snapshots;
    int currentIndex = -1;
    int savedIndex = -1;
};
} // namespace zarpo
