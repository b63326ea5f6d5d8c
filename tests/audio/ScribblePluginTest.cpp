/*
 * Renders a ScribblePlugin block by block over a ramp source and reads position, speed and gain
 * straight off the output values. The fixture owns the source, the markers and the lock, and hands
 * the plugin their addresses. Tests write the public controls (position, speed, active flag),
 * render, then compare the output, the capture buffer or the data view with worked values. A press
 * needs a usable source and a prepared capture first, which the fixture's constructor provides.
 * The last test renders on a second thread while the first one changes controls, capture and
 * source.
 */
#include "audio/ScribblePlugin.h"

#include "audio/AudioPluginTestEdit.h"
#include "support/AllocationCounter.h"
#include "support/ProgramLog.h"
#include "support/WaveFiles.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

using zarpo::ScribblePlugin;
using zarpo::testing::renderBlock;

namespace
{
/** A scrubber at 44.1 kHz with a 60-second capture, on a source whose sample i is i + 1
    (channel 1: -(i + 1)), so every output sample tells which position was read and how loud. */
struct ScribblePluginFixture : ::testing::Test
{
    zarpo::testing::AudioPluginTestEdit edit;
    juce::ReferenceCountedObjectPtr<ScribblePlugin> tap;
    juce::AudioBuffer<float> source;
    std::vector<long long> markers;
    juce::SpinLock lock;
    juce::AudioBuffer<float> out { 2, 512 };

    ScribblePluginFixture()
    {
        zarpo::registerScribbleType (edit.engine->getPluginManager());
        tap = edit.make<ScribblePlugin>();
        // The capture is prepared at the same rate as the device, so a later initialise at 44.1
        // kHz finds no rate change and leaves the capture as it is.
        tap->initialise ({ 44100.0, 512, false });
        tap->prepareCapture (44100.0);
        setSource (2, 44100);
    }

    // Rewrites the fixture's own buffer and markers, then passes their addresses. The resize and
    // the writes do not take the lock, so call this only while no other thread is rendering.
    void setSource (int channels, int samples, double rate = 44100.0, const std::vector<long long>* sliceStarts = nullptr)
    {
        source.setSize (channels, samples);
        // Starting at 1 rather than 0 tells source position 0 apart from silence. A float holds
        // whole numbers of this size exactly, so the ramp itself adds no rounding.
        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < samples; ++i)
                source.setSample (c, i, c == 0 ? (float) (i + 1) : -(float) (i + 1));
        if (sliceStarts != nullptr)
            markers = *sliceStarts;
        tap->setSlicerData (&source, sliceStarts != nullptr ? &markers : nullptr, rate, &lock);
    }

    /** The pointer at a source sample: the fraction the editor would write for it. */
    double fractionAt (double sample) const { return sample / (double) (source.getNumSamples() - 1); }

    // Calling this again without clearing scrubActive moves the pointer within the running
    // gesture. A fresh gesture needs the flag cleared and a block rendered in between.
    void press (double fraction, double speed = 1.0)
    {
        tap->scrubPosition = fraction;
        tap->scrubSpeed = speed;
        tap->scrubActive = true;
    }

    /** One block of the given length, the track's own signal in it beforehand. */
    const juce::AudioBuffer<float>& render (int samples, float trackSignal = 0.0f)
    {
        // The old contents are not kept and the allocation is reused where it is large enough, so
        // both channels are filled again before each block.
        out.setSize (2, samples, false, false, true);
        for (int c = 0; c < 2; ++c)
            juce::FloatVectorOperations::fill (out.getWritePointer (c), trackSignal, samples);
        renderBlock (*tap, out);
        return out;
    }

    /** Channel 0 of the given samples, rendered in blocks of at most 512. */
    std::vector<float> play (int samples)
    {
        std::vector<float> heard;
        while ((int) heard.size() < samples)
        {
            // The last block may be short: 13230 samples are 25 blocks of 512 and one of 430.
            // Segment edges therefore fall inside blocks, the first at offset 314 of the ninth
            // block.
            const int n = std::min (512, samples - (int) heard.size());
            render (n);
            heard.insert (heard.end(), out.getReadPointer (0), out.getReadPointer (0) + n);
        }
        return heard;
    }

    /** The gain of sample j of a segment of the given length: 64 samples up from 0, 64 down. */
    static float fade (int j, int length)
    {
        // For a length of 4410, j = 0 gives 0, j = 32 gives 0.5 and the last sample, j = 4409,
        // gives 1/64, so the fade-out never quite reaches 0. The two ramps are multiplied because
        // they would overlap in a segment shorter than 127 samples.
        const float in = j < 64 ? (float) j / 64.0f : 1.0f;
        const float outGain = length - j <= 64 ? (float) (length - j) / 64.0f : 1.0f;
        return in * outGain;
    }
};
} // namespace

TEST_F (ScribblePluginFixture, HoldingStillRepeatsOneSegmentWithFadesAtItsEdges)
{
    // 0.5 * 44099 lies halfway between two samples, so the read is interpolated: samples 22049 and
    // 22050 hold 22050 and 22051, and their middle is 22050.5, which is the position plus 1.
    press (0.5);   // source sample 22049.5
    const int segment = 4410;   // 100 ms of the 44.1 kHz source
    const auto heard = play (3 * segment);
    for (int k = 0; k < (int) heard.size(); ++k)
    {
        const int j = k % segment;
        ASSERT_NEAR (heard[(size_t) k], (22049.5f + (float) j + 1.0f) * fade (j, segment), 0.01f) << "sample " << k;
    }
    EXPECT_EQ (heard[segment], 0.0f);                          // each repeat starts from silence
    // At j = 4409 the ramp reads 22049.5 + 4409 + 1 = 26459.5, and the gain there is 1/64.
    EXPECT_NEAR (heard[segment - 1], 26459.5f / 64.0f, 0.01f);  // and ends one step above it
}

TEST_F (ScribblePluginFixture, ThePointerHeightSetsTheSpeedAndTheSourceRateIsConverted)
{
    struct Case
    {
        const char* name;
        double height;       // 0 at the top of the display, 1 at the bottom
        double sourceRate;
        double step;         // source samples per output sample
    };
    // The step is the speed times source rate over device rate. The speed is 2 to the power (0.5 -
    // height) * 4, so height 0 gives 4, height 1 gives 0.25, and a 22050 Hz source at speed 1
    // gives 22050 / 44100 = 0.5.
    const Case cases[] = {
        { "top: four times faster", 0.0, 44100.0, 4.0 },
        { "middle: as recorded", 0.5, 44100.0, 1.0 },
        { "bottom: four times slower", 1.0, 44100.0, 0.25 },
        { "a 22.05 kHz source in the middle", 0.5, 22050.0, 0.5 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // A released block ends the previous case's gesture, so that the next press starts a new
        // segment under the pointer instead of waiting for the running one.
        tap->scrubActive = false;
        render (64);
        setSource (2, 44100, c.sourceRate);
        press (fractionAt (10000.0), std::pow (2.0, (0.5 - c.height) * 4.0));
        const auto heard = play (2000);
        // Sample 64 is the first one at full gain. The last one checked is 1907, still ahead of
        // any fade-out or repeat; at the top speed it reads 10000 + 7628 + 1 = 17629.
        for (int j = 64; j < 2000; j += 97)
            ASSERT_NEAR (heard[(size_t) j], 10000.0 + j * c.step + 1.0, 0.01) << "sample " << j;
    }
}

TEST_F (ScribblePluginFixture, AnotherSliceStartsAtItsMarkerAndTheSameSliceUnderThePointer)
{
    const std::vector<long long> starts { 0, 10000, 20000, 30000 };
    setSource (2, 40000, 44100.0, &starts);
    tap->segmentMs = 10.0f;   // 441 samples: one block per segment below

    struct Step
    {
        const char* name;
        double pointer;         // source sample under the pointer
        double segmentStart;    // where the segment is heard to start
    };
    // Positions 15000 and 17000 both lie in slice 1 (10000 to 19999), so the segment follows the
    // pointer. Position 25000 enters slice 2 and snaps to 20000, while 26000 stays in slice 2 and
    // is followed again.
    const Step steps[] = {
        { "the press starts under the pointer", 15000.0, 15000.0 },
        { "within the slice: under the pointer", 17000.0, 17000.0 },
        { "into the next slice: its marker", 25000.0, 20000.0 },
        { "within that slice again: under the pointer", 26000.0, 26000.0 },
        { "back into the first slice: its marker", 5000.0, 0.0 },
    };
    // The press is never released between steps, so each one after the first is a pointer move.
    // Releasing would turn every step into a fresh press, and the marker rule would not be
    // reached. Since a block is exactly one segment, each move takes effect at sample 0 of its
    // block.
    for (const auto& s : steps)
    {
        SCOPED_TRACE (s.name);
        press (fractionAt (s.pointer));
        render (441);
        EXPECT_EQ (out.getSample (0, 0), 0.0f);
        EXPECT_NEAR (out.getSample (0, 64), s.segmentStart + 64.0 + 1.0, 0.01);
        // Sample 200 is clear of both fades, as the fade-out of a 441-sample segment starts after
        // sample 377.
        EXPECT_NEAR (out.getSample (0, 200), s.segmentStart + 200.0 + 1.0, 0.01);
    }
}

TEST_F (ScribblePluginFixture, AReleaseSilencesFromTheNextBlockWithoutAFade)
{
    press (0.5);
    // A nonzero track signal goes in so that silence afterwards proves the buffer was overwritten,
    // not merely left without anything added.
    render (512, 0.25f);
    EXPECT_NEAR (out.getSample (0, 511), 22049.5f + 512.0f, 0.01f);   // full level up to the boundary
    tap->scrubActive = false;
    render (512, 0.25f);
    EXPECT_EQ (out.getMagnitude (0, 512), 0.0f);   // the track's own signal is replaced too

    press (0.25);   // a new press starts afresh under the pointer
    render (512);
    EXPECT_EQ (out.getSample (0, 0), 0.0f);
    // The new segment starts at 0.25 * 44099 = 11024.75. Sample 100 is past the fade-in and reads
    // 100 further on, plus 1 for the ramp.
    EXPECT_NEAR (out.getSample (0, 100), 0.25f * 44099.0f + 101.0f, 0.01f);
}

TEST_F (ScribblePluginFixture, TwoGesturesAreCapturedBackToBackOnBothChannels)
{
    press (0.1);
    // 1000 samples render as blocks of 512 and 488, so the write position has to advance by the
    // actual block length.
    const auto first = play (1000);
    tap->scrubActive = false;
    // Had the released blocks moved the write position, the second gesture would not begin at
    // index 1000, directly behind the first.
    play (1024);   // released: nothing captured
    press (0.8);
    const auto second = play (700);

    ASSERT_EQ (tap->getCaptureWritePos(), 1700);
    const auto& capture = tap->getCaptureBuffer();
    ASSERT_EQ (capture.getNumChannels(), 2);
    for (int i = 0; i < 1700; ++i)
    {
        const float expected = i < 1000 ? first[(size_t) i] : second[(size_t) i - 1000];
        ASSERT_EQ (capture.getSample (0, i), expected) << i;
        // The source's channel 1 is the negative of channel 0. Exact equality holds because the
        // capture takes the output as heard, fades included.
        ASSERT_EQ (capture.getSample (1, i), -expected) << i;
    }
    EXPECT_EQ (capture.getSample (0, 1700), 0.0f);
}

TEST_F (ScribblePluginFixture, TheCaptureStopsAtSixtySecondsWhileTheSoundGoesOn)
{
    tap->prepareCapture (1000.0);   // 60,000 samples: a short way to reach the end
    ASSERT_EQ (tap->getCaptureBuffer().getNumSamples(), 60000);
    press (0.5);
    // The end of the capture falls inside a block: 117 blocks make 59904 samples, so only the
    // first 96 samples of the next one still fit.
    const auto heard = play (61000);
    EXPECT_EQ (tap->getCaptureWritePos(), 60000);
    EXPECT_EQ (tap->getCaptureBuffer().getSample (0, 59999), heard[59999]);
    // 60500 is sample 3170 of its segment (13 * 4410 = 57330), far from both fades, so the level
    // is about 25220.
    EXPECT_GT (std::abs (heard[60500]), 1000.0f);
    EXPECT_DOUBLE_EQ (tap->getCaptureSampleRate(), 1000.0);
}

TEST_F (ScribblePluginFixture, AMonoSourceSoundsAndIsCapturedOnBothChannels)
{
    setSource (1, 44100);
    press (0.5);
    render (512);
    const auto& capture = tap->getCaptureBuffer();
    // The fade-in starts at gain 0, which would fail the check for a positive level, so the
    // comparison begins at full gain.
    for (int i = 64; i < 512; ++i)
    {
        ASSERT_GT (out.getSample (0, i), 0.0f);
        ASSERT_EQ (out.getSample (1, i), out.getSample (0, i)) << i;
        ASSERT_EQ (capture.getSample (0, i), out.getSample (0, i)) << i;
        ASSERT_EQ (capture.getSample (1, i), out.getSample (0, i)) << i;
    }
}

TEST_F (ScribblePluginFixture, OnlyARateChangeAboveOneHertzClearsTheCaptureAtInitialise)
{
    struct Case
    {
        const char* name;
        double rate;
        bool cleared;
    };
    // A rate of 0 differs from 44100 by far more than one hertz and still keeps the capture, so it
    // counts as "no rate" and not as a change.
    const Case cases[] = {
        { "half a hertz: kept", 44100.5, false },
        { "no rate: kept", 0.0, false },
        { "48 kHz: cleared", 48000.0, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        tap->initialise ({ 44100.0, 512, false });
        // This also puts the write position back to 0. Without it the second case would go on from
        // the 1024 samples the first one kept.
        tap->prepareCapture (44100.0);
        press (0.5);
        play (1024);
        // The gesture ends before the rate changes. The released block captures nothing, so the
        // position stays at 1024.
        tap->scrubActive = false;
        render (64);

        tap->initialise ({ c.rate, 512, false });
        const auto& capture = tap->getCaptureBuffer();
        EXPECT_EQ (tap->getCaptureWritePos(), c.cleared ? 0 : 1024);
        EXPECT_DOUBLE_EQ (tap->getCaptureSampleRate(), c.cleared ? c.rate : 44100.0);
        EXPECT_EQ (capture.getNumSamples(), c.cleared ? 48000 * 60 : 44100 * 60);
        // Comparing with the flag checks both directions: a cleared capture must be silent where
        // the gesture was, and a kept one must still hold sound.
        EXPECT_EQ (capture.getMagnitude (0, 0, 1024) == 0.0f, c.cleared);
    }
}

TEST_F (ScribblePluginFixture, ABusyNodeLockOrNoUsableSourceGivesSilenceAndCapturesNothing)
{
    struct Case
    {
        const char* name;
        int sourceSamples;     // 0: no source at all
        bool holdNodeLock;
    };
    const Case cases[] = {
        { "busy node lock", 44100, true },
        { "no source", 0, false },
        { "a source of one sample", 1, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        tap->prepareCapture (44100.0);
        if (c.sourceSamples > 0)
            setSource (2, c.sourceSamples);
        else
            tap->setSlicerData (nullptr, nullptr, 44100.0, nullptr);
        // The fraction is given directly because fractionAt would divide by zero for the source of
        // one sample.
        press (0.5);
        // The lock is held by the rendering thread itself. A juce::SpinLock is not re-entrant, so
        // a plugin that waited for it would hang here; it has to try the lock and give up.
        if (c.holdNodeLock)
            lock.enter();
        render (512, 0.25f);
        if (c.holdNodeLock)
            lock.exit();
        EXPECT_EQ (out.getMagnitude (0, 512), 0.0f);
        EXPECT_EQ (out.getMagnitude (1, 0, 512), 0.0f);
        EXPECT_EQ (tap->getCaptureWritePos(), 0);
        tap->scrubActive = false;
        render (64);
    }

    // Once the node lets go, the same press sounds.
    setSource (2, 44100);
    press (0.5);
    render (512);
    EXPECT_GT (out.getMagnitude (0, 512), 0.0f);
}

TEST_F (ScribblePluginFixture, ALoadedFileBecomesTheSourceAndAnUnreadableOneKeepsIt)
{
    zarpo::testing::ScopedTempDirectory temp;
    const auto wav = temp.getFolder().getChildFile ("take.wav");
    ASSERT_TRUE (zarpo::testing::writeWaveFile (wav, 1, 22050.0, 2000, [] (int, int i) { return (float) i / 4096.0f; }));
    const auto junk = temp.getFolder().getChildFile ("junk.wav");
    ASSERT_TRUE (junk.replaceWithText ("not audio at all"));

    tap->loadFromFile (wav);
    const auto loaded = tap->getAudioDataView();
    ASSERT_NE (loaded.buffer, nullptr);
    EXPECT_EQ (loaded.buffer->getNumSamples(), 2000);
    EXPECT_EQ (loaded.buffer->getNumChannels(), 1);
    EXPECT_EQ (loaded.markers, nullptr);
    EXPECT_DOUBLE_EQ (loaded.sampleRate, 22050.0);
    EXPECT_NE (loaded.lock, nullptr);

    press (1000.0 / 1999.0);   // sample 1000, read at half speed on the 44.1 kHz device
    render (512);
    // 200 output samples at half speed move the read position by 100. Channel 1 is checked because
    // a mono file must sound there too.
    EXPECT_NEAR (out.getSample (1, 200), (1000.0f + 100.0f) / 4096.0f, 1.0e-4f);

    // One file exists but holds no audio, the other does not exist. Both must leave the buffer,
    // its length and its rate in place and name the file in the log.
    for (const auto& bad : { junk, temp.getFolder().getChildFile ("missing.wav") })
    {
        SCOPED_TRACE (bad.getFileName());
        tap->loadFromFile (bad);
        const auto kept = tap->getAudioDataView();
        EXPECT_EQ (kept.buffer, loaded.buffer);
        EXPECT_EQ (kept.buffer->getNumSamples(), 2000);
        EXPECT_DOUBLE_EQ (kept.sampleRate, 22050.0);
        EXPECT_TRUE (zarpo::testing::programLogContains ("ScribblePlugin::loadFromFile  -  failed to read '" + bad.getFileName() + "'"));
    }
    EXPECT_TRUE (zarpo::testing::programLogContains ("ScribblePlugin::loadFromFile  -  loaded 2000 samples, 1 ch, SR=22050"));

    // A node's audio set after the file takes over, and an unreadable file leaves it too.
    setSource (2, 44100);
    tap->loadFromFile (junk);
    // The view gives the address of the node's own buffer, not of a copy, so that buffer has to
    // stay alive while it is the source.
    EXPECT_EQ (tap->getAudioDataView().buffer, &source);
}

TEST (ScribblePlugin, SliceIndexIsTheLastMarkerAtOrBeforeThePosition)
{
    const std::vector<long long> none;
    const std::vector<long long> three { 100, 200, 300 };
    struct Case
    {
        const char* name;
        const std::vector<long long>* markers;
        long long position;
        int slice;
    };
    // A marker belongs to the slice it starts. A position before the first marker counts as slice
    // 0, and -1 is kept for a missing or empty list.
    const Case cases[] = {
        { "no marker list", nullptr, 150, -1 },
        { "an empty list", &none, 150, -1 },
        { "before the first marker", &three, 50, 0 },
        { "on the first marker", &three, 100, 0 },
        { "just before the second", &three, 199, 0 },
        { "on the second", &three, 200, 1 },
        { "past the last", &three, 100000, 2 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (ScribblePlugin::findSliceIndex (c.markers, c.position), c.slice);
    }
}

// The editor's thread writes the controls and exchanges the capture and the file while the audio
// thread renders: the blocks allocate nothing and (under the thread sanitizer) race with nothing.
TEST_F (ScribblePluginFixture, RenderingAllocatesNothingWhileTheEditorPreparesLoadsAndScrubs)
{
    zarpo::testing::ScopedTempDirectory temp;
    const auto wav = temp.getFolder().getChildFile ("take.wav");
    ASSERT_TRUE (zarpo::testing::writeWaveFile (wav, 2, 48000.0, 48000, [] (int c, int i) { return c == 0 ? 0.25f : -(float) (i % 7) / 8.0f; }));
    // 5 ms is about 220 samples, so every 512-sample block crosses segment edges while the
    // controls change.
    tap->segmentMs = 5.0f;
    press (0.5);
    renderBlock (*tap, out);   // warm

    std::atomic<bool> editorDone { false };
    std::atomic<int> blocks { 0 };
    zarpo::testing::AllocationCounts counts;
    std::thread audio ([&] {
        // The block is created before the counter, which keeps its own allocation out of the
        // count.
        juce::AudioBuffer<float> block (2, 512);
        zarpo::testing::ScopedAllocationCount count;
        // Both conditions must be met to stop, so at least 200 blocks are counted even if the
        // editor's loop finishes first.
        while (! editorDone.load() || blocks.load() < 200)
        {
            renderBlock (*tap, block);
            blocks.fetch_add (1);
        }
        counts = count.get();
    });

    // Nothing between the thread's start and its join may return early, as a failing ASSERT would:
    // destroying a joinable std::thread ends the program.
    for (int round = 0; round < 12; ++round)
    {
        tap->prepareCapture (round % 2 == 0 ? 44100.0 : 48000.0);
        // The file is loaded in rounds 0, 3, 6 and 9 and the fixture's source returns in rounds 2,
        // 5, 8 and 11, so both kinds of source are swapped in under a running render.
        if (round % 3 == 0)
            tap->loadFromFile (wav);
        if (round % 3 == 2)
            tap->setSlicerData (&source, nullptr, 44100.0, &lock);
        for (int i = 0; i < 50; ++i)
        {
            tap->scrubPosition = (double) i / 50.0;
            tap->scrubSpeed = 0.25 + (double) (i % 8) * 0.5;
            tap->scrubActive = i % 10 != 9;
            tap->segmentMs = 2.0f + (float) (i % 5);
            (void) tap->getCaptureWritePos();
        }
    }
    editorDone = true;
    audio.join();
    // The audio thread writes the counts; the join makes reading them here free of a race.
    EXPECT_EQ (counts.total(), 0);
    EXPECT_GE (blocks.load(), 200);
}
