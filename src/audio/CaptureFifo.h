#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace zarpo::capturefifo
{
/** Writes a block range (channels 0 and 1; a missing source channel is written as silence) into a
    two-channel FIFO. When the free space is short the oldest samples are dropped first, so the
    newest audio wins; a block longer than the whole FIFO empties it and is not written. Dropping moves the read
    side, so it only happens while readLock can be taken without waiting: when the reader holds
    it, this block is skipped. Never allocates or waits. [audio] */
void write (juce::AbstractFifo&, juce::AudioBuffer<float>& storage, juce::SpinLock& readLock,
            const juce::AudioBuffer<float>& source, int startSample, int numSamples) noexcept;

/** Reads numSamples per channel into dest (2 channels, at least numSamples long) when that many
    are ready; false otherwise. Holds readLock while it copies. [msg] */
bool read (juce::AbstractFifo&, const juce::AudioBuffer<float>& storage, juce::SpinLock& readLock,
           juce::AudioBuffer<float>& dest, int numSamples);

/** Empties the FIFO, waiting for a reader that is copying. [msg] */
void reset (juce::AbstractFifo&, juce::SpinLock& readLock);
} // namespace zarpo::capturefifo
