/*
 * Moves two-channel audio from the audio thread to a reader through a ring buffer whose indices
 * the AbstractFifo keeps and whose samples lie in storage. write normally touches only the write
 * side and takes readLock just to discard old samples. read and reset hold the same lock, so the
 * read side has one user at a time.
 */
#include "audio/CaptureFifo.h"

namespace zarpo::capturefifo
{
namespace
{
// Copies one of the two contiguous pieces a FIFO range may split into; a piece that is not needed
// has length 0.
void copyRegion (juce::AudioBuffer<float>& storage, int destStart, const juce::AudioBuffer<float>& source,
                 int sourceStart, int length) noexcept
{
    if (length <= 0)
        return;

    const int sourceChannels = juce::jmin (2, source.getNumChannels());
    for (int ch = 0; ch < 2; ++ch)
    {
        if (ch < sourceChannels)
            storage.copyFrom (ch, destStart, source, ch, sourceStart, length);
        else
            storage.clear (ch, destStart, length);
    }
}
} // namespace

void write (juce::AbstractFifo& fifo, juce::AudioBuffer<float>& storage, juce::SpinLock& readLock,
            const juce::AudioBuffer<float>& source, int startSample, int numSamples) noexcept
{
    if (numSamples < 1)
        return;

    const int shortfall = numSamples - fifo.getFreeSpace();
    if (shortfall > 0)
    {
        // With 60 samples free and a block of 100, the shortfall is 40 and the 40 oldest samples
        // go. The lock ends with this scope, before the copying.
        const juce::SpinLock::ScopedTryLockType lock (readLock);
        if (! lock.isLocked())
            return;

        fifo.finishedRead (juce::jmin (shortfall, fifo.getNumReady()));
    }

    int start1 = 0, size1 = 0, start2 = 0, size2 = 0;
    fifo.prepareToWrite (numSamples, start1, size1, start2, size2);
    // Still too little room after dropping: nothing is written, as a partial block would leave a
    // gap in the audio.
    if (size1 + size2 < numSamples)
        return;

    copyRegion (storage, start1, source, startSample, size1);
    copyRegion (storage, start2, source, startSample + size1, size2);
    fifo.finishedWrite (size1 + size2);
}

bool read (juce::AbstractFifo& fifo, const juce::AudioBuffer<float>& storage, juce::SpinLock& readLock,
           juce::AudioBuffer<float>& dest, int numSamples)
{
    const juce::SpinLock::ScopedLockType lock (readLock);
    // All or nothing: a refused read consumes no samples, so the caller can ask again later.
    if (numSamples < 1 || fifo.getNumReady() < numSamples || dest.getNumChannels() < 2
        || dest.getNumSamples() < numSamples)
        return false;

    int start1 = 0, size1 = 0, start2 = 0, size2 = 0;
    fifo.prepareToRead (numSamples, start1, size1, start2, size2);
    for (int ch = 0; ch < 2; ++ch)
    {
        if (size1 > 0)
            dest.copyFrom (ch, 0, storage, ch, start1, size1);
        if (size2 > 0)
            dest.copyFrom (ch, size1, storage, ch, start2, size2);
    }
    // Released only after the copy, since write may reuse this space from here on.
    fifo.finishedRead (size1 + size2);
    return true;
}

void reset (juce::AbstractFifo& fifo, juce::SpinLock& readLock)
{
    const juce::SpinLock::ScopedLockType lock (readLock);
    fifo.reset();
}
} // namespace zarpo::capturefifo
