#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <unordered_map>
#include <vector>

namespace zarpo
{
/** The long texts of undo snapshots (a node's embedded audio) kept once per content, however many
    snapshots hold them; a text is let go when no snapshot refers to it any more. [msg] */
class SnapshotTextStore
{
public:
    /** Texts shorter than this stay in their snapshot as they are. */
    static constexpr size_t minSharedBytes = 16 * 1024;

    /** Every text property of at least minSharedBytes in the tree, at any depth, becomes the
        store's text of the same content (the tree's values and order are unchanged). Returns the
        entries taken, one per text, to hand back to release with the snapshot. */
    std::vector<int> share (juce::ValueTree& tree);
    /** Gives back what share took; entries no snapshot holds any more are dropped. */
    void release (const std::vector<int>& entryIds);
    void clear();

    /** The bytes of the texts kept (UTF-8, each content once). */
    size_t getNumBytes() const noexcept { return numBytes; }
    int getNumTexts() const noexcept { return (int) entries.size(); }

private:
    struct Entry
    {
        juce::String text;
        juce::uint64 hash = 0;
        size_t sizeBytes = 0;
        int references = 0;
    };

    void shareIn (juce::ValueTree& tree, std::vector<int>& taken);
    int entryFor (const juce::String& text);

    std::unordered_map<int, Entry> entries;
    std::unordered_map<const char*, int> byAddress;
    std::unordered_multimap<juce::uint64, int> byHash;
    int nextId = 0;
    size_t numBytes = 0;
};
} // namespace zarpo
