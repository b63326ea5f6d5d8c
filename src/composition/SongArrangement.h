#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <atomic>
#include <cstdint>
#include <vector>

namespace zarpo
{
/** One section of the song: bars from its start bar, optionally recalling a scene and a seed. */
struct SongSection
{
    juce::String name;
    int startBar = 0;               // running sum of the lengths before it
    int lengthBars = 8;
    int sceneIndex = -1;            // scene slot recalled on entry; -1: none
    double crossfadeBeats = 0.0;    // crossfade of that recall
    std::uint64_t randomSeed = 0;   // reseeds the project on entry; 0: none
    float energy = 0.5f;            // handed to the conductor on entry
    int roleId = -1;                // a SectionRole value; -1: none
};

/** The project's song: bar-length sections played in order in song mode.
    Every change runs while the caller holds the project's clock lock, so the clock thread's
    reads never see half a change. [msg] */
class SongArrangement
{
public:
    static constexpr int maxSections = 64;

    /** Appends a copy after the last section; false (nothing changes) when 64 or more exist. */
    bool addSection (const SongSection& section);
    /** Inserts a copy at the index clamped to 0..count, unless 64 or more exist. */
    void insertSection (int index, const SongSection& section);
    /** Ignored for an index out of range. */
    void removeSection (int index);
    /** Moves a section so it ends up at index to; ignored for bad or equal indices. */
    void moveSection (int from, int to);
    /** Removes every section; song mode is not changed. */
    void clearSections();
    /** Sets every start bar to the running sum of the lengths before it; call after editing a length. */
    void rebuildStartBars();

    int getNumSections() const noexcept { return (int) sections.size(); }
    const std::vector<SongSection>& getSections() const noexcept { return sections; }

    /** Null for an index out of range. Callers edit fields in place through the mutable form. [clock] read-only */
    SongSection* getSection (int index) noexcept;
    const SongSection* getSection (int index) const noexcept;

    /** The first section whose stored start bar and length cover the bar, or -1. Allocation-free. [clock] */
    int getSectionIndexAtBar (int bar) const noexcept;
    /** Sum of all lengths in bars. */
    int getTotalBars() const noexcept;
    /** Total bars times beatsPerBar; 0 without sections. [clock] */
    double getTotalBeats (int beatsPerBar) const noexcept;
    /** Seconds at the tempo in BPM; 0 for a tempo of 0 or less. */
    double getTotalDurationSeconds (double tempoBpm, int beatsPerBar) const noexcept;

    /** Song mode; read on the clock thread. [any] */
    bool isSongMode() const noexcept { return songMode.load (std::memory_order_relaxed); }
    void setSongMode (bool shouldBeOn) noexcept { songMode.store (shouldBeOn, std::memory_order_relaxed); }

    /** The saved "SongArrangement" tree, every key written. */
    juce::ValueTree getState() const;
    /** Loads a saved tree: defaults for missing keys, start bars kept as stored, every section
        loaded (even past 64). A tree of another type changes nothing. */
    void setState (const juce::ValueTree& state);

private:
    std::vector<SongSection> sections;
    std::atomic<bool> songMode { false };
};
} // namespace zarpo
