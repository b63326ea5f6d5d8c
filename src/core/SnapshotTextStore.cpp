/*
 * Replaces long text properties in a ValueTree with one reference-counted string per content, so
 * equal texts share a buffer. The tree walk asks entryFor for each long text, which looks it up by
 * buffer address, then by hash, and adds an entry if both miss. Each id handed out stands for one
 * reference, and release must get the same ids back to free the text.
 */
#include "core/SnapshotTextStore.h"

#include <cstring>

namespace zarpo
{
namespace
{
/** A 64-bit hash of the bytes, eight at a time. */
juce::uint64 hashOf (const char* data, size_t size) noexcept
{
    constexpr juce::uint64 prime = 0x100000001b3ull;
    juce::uint64 hash = 0xcbf29ce484222325ull ^ (juce::uint64) size;
    size_t i = 0;
    for (; i + 8 <= size; i += 8)
    {
        juce::uint64 word;
        std::memcpy (&word, data + i, sizeof (word));
        hash = (hash ^ word) * prime;
        // Multiplication carries upwards only, so the high bits are folded back into the low ones.
        hash ^= hash >> 29;
    }
    for (; i < size; ++i)
        hash = (hash ^ (juce::uint8) data[i]) * prime;
    return hash ^ (hash >> 32);
}
} // namespace

std::vector<int> SnapshotTextStore::share (juce::ValueTree& tree)
{
    std::vector<int> taken;
    shareIn (tree, taken);
    return taken;
}

void SnapshotTextStore::shareIn (juce::ValueTree& tree, std::vector<int>& taken)
{
    for (int i = 0; i < tree.getNumProperties(); ++i)
    {
        const auto name = tree.getPropertyName (i);
        const auto& value = tree.getProperty (name);
        if (! value.isString())
            continue;
        // Only the start of a short text is looked at; a long one is measured only when new.
        const auto text = value.toString();
        if (::strnlen (text.toRawUTF8(), minSharedBytes) < minSharedBytes)
            continue;

        const auto id = entryFor (text);
        // Pushed even when the property already holds the store's buffer, since entryFor has
        // counted a reference for it.
        taken.push_back (id);
        const auto& stored = entries.at (id).text;
        if (stored.getCharPointer() != text.getCharPointer())
        {
            // An equal value is never replaced, so the property goes through another type; it
            // keeps its place among the others.
            tree.setProperty (name, juce::var(), nullptr);
            tree.setProperty (name, stored, nullptr);
        }
    }
    for (auto child : tree)
        shareIn (child, taken);
}

int SnapshotTextStore::entryFor (const juce::String& text)
{
    const auto* address = text.toRawUTF8();
    // The entry's string keeps its buffer alive, so a known address cannot have been reused for
    // another text.
    if (const auto known = byAddress.find (address); known != byAddress.end())
    {
        ++entries.at (known->second).references;
        return known->second;
    }

    const auto sizeBytes = std::strlen (address);
    const auto hash = hashOf (address, sizeBytes);
    for (auto [it, end] = byHash.equal_range (hash); it != end; ++it)
    {
        auto& entry = entries.at (it->second);
        // Different texts can share a hash, so the content decides.
        if (entry.sizeBytes == sizeBytes && entry.text == text)
        {
            ++entry.references;
            return it->second;
        }
    }

    const auto id = nextId++;
    entries.emplace (id, Entry { text, hash, sizeBytes, 1 });
    byAddress.emplace (address, id);
    byHash.emplace (hash, id);
    numBytes += sizeBytes;
    return id;
}

void SnapshotTextStore::release (const std::vector<int>& entryIds)
{
    for (const auto id : entryIds)
    {
        const auto found = entries.find (id);
        // A text found in two properties gives ids such as 4, 4: the first pass leaves one
        // reference, the second drops the entry.
        if (found == entries.end() || --found->second.references > 0)
            continue;

        // Both indexes are cleared first, because their keys are read from the entry.
        byAddress.erase (found->second.text.toRawUTF8());
        for (auto [it, end] = byHash.equal_range (found->second.hash); it != end; ++it)
            if (it->second == id)
            {
                byHash.erase (it);
                break;
            }
        numBytes -= found->second.sizeBytes;
        entries.erase (found);
    }
}

void SnapshotTextStore::clear()
{
    // nextId keeps counting, so ids taken before this match no later entry.
    entries.clear();
    byAddress.clear();
    byHash.clear();
    numBytes = 0;
}
} // namespace zarpo
