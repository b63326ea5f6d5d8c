#pragma once

#include "core/SceneManager.h"
#include "engine/RenderFeed.h"

#include <bitset>
#include <cstdint>
#include <map>
#include <utility>
#include <vector>

namespace zarpo
{
class CompositionNode;
class MarkovChain;
class ZarpoProject;

/** Plays the project's song into offline renders, as it plays live: before each block the clock
    runs over the block in 1 ms steps on the render's thread, so section changes, scene recalls
    and their crossfades, seeds and gains happen at their beats inside the render, and the notes
    meant for each track reach it at their samples.

    Each render starts from the song's first section as a fresh play does, whatever was played
    before, so every file of an export is the same performance. What a render changes (the scenes'
    part of the project, the active slot, the seeds, the conductor, learning models) is put back
    when this object goes. One thread only, which owns the project meanwhile. [export] */
class SongRender : public engine::RenderFeed
{
public:
    /** Stops the project and keeps what the renders will change. */
    explicit SongRender (ZarpoProject& project);
    ~SongRender() override;

    /** Rewinds to the song's start and plays silently up to startSeconds, where the next block
        begins. */
    void startAt (double startSeconds);

    void beginBlock (double startSeconds, int numSamples, double sampleRate) override;
    void addBlockMidi (const engine::AudioTrack& track, juce::MidiBuffer& buffer, int numSamples) noexcept override;

private:
    void putProjectBack();
    void playUntil (double seconds);
    void forgetNotes();
    bool songRecallsScenes() const;

    ZarpoProject& project;
    bool restoreScenes = false;
    SceneManager::Scene before;
    int activeSceneBefore = -1;
    std::uint64_t projectSeedBefore = 0;
    std::vector<std::pair<CompositionNode*, std::uint64_t>> nodeSeedsBefore;
    std::vector<std::pair<MarkovChain*, juce::ValueTree>> learnedBefore;
    int chordDegreeBefore = 1;
    float energyBefore = 0.5f, targetEnergyBefore = 0.5f, densityBefore = 1.0f;

    double nextMs = 0.0;            // the next 1 ms step of the clock, in ms of edit time
    double blockStart = -1.0, blockRate = 44100.0;   // -1: no block of this render yet
    bool firstBlock = false;
    std::map<const engine::AudioTrack*, std::bitset<128>> held;   // notes each track was last left with

    JUCE_DECLARE_NON_COPYABLE (SongRender)
};
} // namespace zarpo
