#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <vector>

namespace zarpo
{
/** One section of the song: bars from its start bar, optionally recalling a scene and a seed. */
struct SongSection
{
    juce::String name;
    int startBar = 0;           // running sum of the lengths before it
    int lengthBars = 4;
    int sceneIndex = -1;        // -1: none
    double crossfadeBeats = 0.0;
    std::uint64_t randomSeed = 0;   // 0: none
    float energy = 0.5f;
};

/** The project's song: at most 64 bar-length sections played in order in song mode. [msg] */
class SongArrangement
{
public:
    static constexpr int maxSections = 64;

    /** Appends a section after the last one (its start bar follows); false when 64 exist. */
    bool addSection (SongSection section);
    void clearSections();
    int getNumSections() const noexcept { return (int) sections.size(); }

    /** The first section covering the bar, or -1. [clock] */
    int getSectionIndexAtBar (int bar) const noexcept;
    /** Null for an index out of range. [clock] */
    const SongSection* getSection (int index) const noexcept;
    /** All sections' bars times beatsPerBar; 0 without sections. */
    double getTotalBeats (int beatsPerBar) const noexcept;

    bool isSongMode() const noexcept { return songMode; }
    void setSongMode (bool shouldBeOn) noexcept { songMode = shouldBeOn; }

private:
    std::vector<SongSection> sections;
    bool songMode = false;
};
} // namespace zarpo
