/*
 * Checks that a file cache hands out one shared buffer while a file stays the same and drops
 * buffers nobody holds, and that a range written by one thread is read whole by another. The first
 * test replaces a small WAV file on disk while its old buffer is still held. The second runs a
 * writer against a polling reader.
 */
#include <gtest/gtest.h>

#include "engine/AudioFileCache.h"
#include "engine/SeqLockedRange.h"

#include <thread>

namespace zarpo::engine
{
namespace
{
juce::File writeTone (const juce::File& file, int numSamples, float level)
{
    // A FileOutputStream on an existing file carries on at its end, so without this the second
    // tone would land behind the first.
    file.deleteFile();
    juce::AudioBuffer<float> buffer (1, numSamples);
    for (int i = 0; i < numSamples; ++i)
        buffer.setSample (0, i, level * (float) std::sin (0.05 * i));
    juce::WavAudioFormat wav;
    // The writer owns the stream and completes the WAV header when it is destroyed at return, so
    // callers get a finished file.
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (new juce::FileOutputStream (file), 8000.0, 1, 16, {}, 0));
    writer->writeFromAudioSampleBuffer (buffer, 0, numSamples);
    return file;
}
} // namespace

TEST (AudioFileCache, ClipsOfOneFileShareOneBufferUntilTheFileChanges)
{
    juce::TemporaryFile folder;
    folder.getFile().createDirectory();
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    AudioFileCache cache (formats);

    const auto file = writeTone (folder.getFile().getChildFile ("a.wav"), 4000, 0.5f);
    auto first = cache.get (file);
    auto second = cache.get (file);
    ASSERT_NE (first, nullptr);
    EXPECT_EQ (first.get(), second.get());
    EXPECT_EQ (first->samples.getNumChannels(), 2);   // mono copied to both sides
    EXPECT_EQ (first->samples.getNumSamples(), 4000);
    EXPECT_EQ (cache.getNumCachedFiles(), 1);

    // Another size (or time) is another file: the old buffer stays with whoever holds it.
    writeTone (file, 6000, 0.25f);
    auto changed = cache.get (file);
    ASSERT_NE (changed, nullptr);
    EXPECT_NE (changed.get(), first.get());
    EXPECT_EQ (changed->samples.getNumSamples(), 6000);
    EXPECT_EQ (first->samples.getNumSamples(), 4000);

    // Buffers nobody holds are let go at the next lookup.
    first = nullptr;
    second = nullptr;
    changed = nullptr;
    EXPECT_EQ (cache.get (folder.getFile().getChildFile ("missing.wav")), nullptr);
    EXPECT_EQ (cache.getNumCachedFiles(), 0);

    const auto junk = folder.getFile().getChildFile ("junk.wav");
    junk.replaceWithText ("RIFF but nothing more");
    EXPECT_EQ (cache.get (junk), nullptr);
}

TEST (SeqLockedRange, AReaderNeverSeesHalfOfAWrite)
{
    SeqLockedRange range (0.0, 0.0);
    constexpr int lastWrite = 200000;
    std::atomic<bool> torn { false };
    std::thread reader ([&]
    {
        double start = -1.0, length = -1.0;
        // Both halves of a written pair are equal, so 7 with 6 would be a torn read. Skipped pairs
        // do no harm: the last one stays in place and ends the loop.
        while (start != (double) lastWrite)
            if (range.tryRead (start, length) && start != length)
                torn = true;
    });
    for (int k = 1; k <= lastWrite; ++k)
        range.write ((double) k, (double) k);
    reader.join();
    EXPECT_FALSE (torn);
}
} // namespace zarpo::engine
