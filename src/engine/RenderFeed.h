#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace zarpo::engine
{
class AudioTrack;

/** Something that plays along with an offline render, block by block, on the render's thread:
    before each block it may change what the edit's plug-ins do (gains, states, parameters), and
    during the block it hands each rendered track the notes that start in it, at their samples.
    The render never calls it from two threads. [export] */
struct RenderFeed
{
    virtual ~RenderFeed() = default;

    /** Before the block of numSamples that starts at startSeconds of edit time. */
    virtual void beginBlock (double startSeconds, int numSamples, double sampleRate) = 0;

    /** Adds the block's notes for the track, at positions 0 to numSamples - 1. */
    virtual void addBlockMidi (const AudioTrack& track, juce::MidiBuffer& buffer, int numSamples) noexcept = 0;
};
} // namespace zarpo::engine
