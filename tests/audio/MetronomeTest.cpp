/*
 * Plays a Metronome block by block at made-up beat positions and checks when clicks start, which
 * are accented and what reaches the buffer. ClockRun stands in for the clock: before each
 * renderBlock it writes the position and the running flag, and afterwards it reads the metronome's
 * own fields to log a click that has started. Tests that need a stopped clock, an allocation count
 * or an invalid block call renderBlock directly, because ClockRun sets running to true and grows
 * its log.
 */
#include <gtest/gtest.h>

#include "audio/Metronome.h"
#include "support/AllocationCounter.h"

namespace zarpo
{
namespace
{
// With the tempo left alone the tests expect a beat every 22050 samples at this rate, which is 120
// beats per minute.
constexpr double rate = 44100.0;

struct Click
{
    std::int64_t sample;   // from the first block's start
    std::int64_t beat;
    bool accent;
};

/** Plays blocks as the clock would report them: the position advances by the block's length. */
struct ClockRun
{
    Metronome& m;
    double position;
    int channels = 2;
    // Uses channels as its initialiser, so it must stay declared after it. Tests fill the members
    // by position: metronome, start beat, then optionally the channel count.
    juce::AudioBuffer<float> buffer { channels, 0 };
    std::int64_t samplesDone = 0;
    std::vector<Click> clicks;

    void blocks (int count, int blockSize = 512)
    {
        buffer.setSize (channels, blockSize, false, false, true);
        for (int b = 0; b < count; ++b)
        {
            m.beatPosition = position;
            m.running = true;
            // Needed to spot a new click after the render. Its start is worked back from how much
            // of it has played: beat 1 falls 34 samples into the block at 22016, so 478 have
            // played and 22016 + 512 - 478 gives 22050. This holds only while the click outlasts
            // the block.
            const auto beatBefore = m.lastBeat;
            buffer.clear();
            m.renderBlock (buffer, 0, blockSize, rate);
            // Arming alone leaves lastBeat below the position; a started click puts it at or above.
            if (m.lastBeat != beatBefore && (double) m.lastBeat >= std::ceil (position))
                clicks.push_back ({ samplesDone + blockSize - m.clickPosition, m.lastBeat, m.currentClick == &m.accentClick });
            // Advances at the tempo in force now; 512 samples at 120 beats per minute are about
            // 0.0232 beats.
            position += blockSize * m.tempo.load() / 60.0 / rate;
            samplesDone += blockSize;
        }
    }
};
} // namespace

TEST (Metronome, ClicksHaveTheirLengthsAndStartSilent)
{
    const auto accent = Metronome::synthClick (rate, 1800.0, 35.0, 0.6f);
    const auto normal = Metronome::synthClick (rate, 1200.0, 25.0, 0.35f);
    // Lengths are cut to whole samples: 35 ms is 1543.5 and 25 ms is 1102.5.
    EXPECT_EQ (accent.size(), 1543u);
    EXPECT_EQ (normal.size(), 1102u);
    EXPECT_EQ (accent[0], 0.0f);
    EXPECT_LE (juce::FloatVectorOperations::findMaximum (accent.data(), (int) accent.size()), 0.6f);
    // 1 ms at a rate of 10 Hz is a hundredth of a sample, yet a click keeps at least one.
    EXPECT_EQ (Metronome::synthClick (10.0, 1.0, 1.0, 1.0f).size(), 1u);
}

TEST (Metronome, EnabledFromBeatZeroClicksEveryBeatWithBarAccents)
{
    Metronome m;
    m.enabled = true;
    ClockRun run { m, 0.0 };
    run.blocks (700);   // a little over 8 beats

    ASSERT_GE (run.clicks.size(), 8u);
    for (size_t i = 0; i < 8; ++i)
    {
        SCOPED_TRACE (i);
        EXPECT_EQ (run.clicks[i].beat, (std::int64_t) i);
        EXPECT_NEAR ((double) run.clicks[i].sample, 22050.0 * (double) i, 1.0);
        EXPECT_EQ (run.clicks[i].accent, i % 4 == 0);
    }
}

TEST (Metronome, FirstClickDependsOnWhereTheStartLies)
{
    struct Row
    {
        const char* name;
        double start;
        std::int64_t firstBeat;
        bool accent;
    };
    // A start exactly on a beat sounds that beat; a start even slightly later waits for the next
    // one.
    const Row rows[] = {
        { "exactly on beat 0", 0.0, 0, true },
        { "just after beat 0", 0.002, 1, false },
        { "inside beat 2", 2.3, 3, false },
        { "exactly on beat 4", 4.0, 4, true },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        Metronome m;
        m.enabled = true;
        ClockRun run { m, row.start };
        run.blocks (100);
        ASSERT_FALSE (run.clicks.empty());
        EXPECT_EQ (run.clicks.front().beat, row.firstBeat);
        EXPECT_EQ (run.clicks.front().accent, row.accent);
    }
}

TEST (Metronome, CountInClicksEvenWhenSwitchedOff)
{
    Metronome m;
    m.enabled = false;
    ClockRun run { m, -4.0 };
    run.blocks (700);   // on to about beat 4.1

    std::vector<std::int64_t> beats;
    for (auto& c : run.clicks)
        beats.push_back (c.beat);
    // The run goes on past beat 0, so the list also shows that beat 0 closes the count-in and
    // later beats stay silent while switched off.
    EXPECT_EQ (beats, (std::vector<std::int64_t> { -4, -3, -2, -1, 0 }));
    EXPECT_TRUE (run.clicks[0].accent);
    EXPECT_TRUE (run.clicks[4].accent);
    EXPECT_NEAR ((double) run.clicks[1].sample, 22050.0, 1.0);
}

TEST (Metronome, AtMostOneClickStartsPerBlock)
{
    Metronome m;
    m.enabled = true;
    m.tempo = 6000.0;   // a beat every 441 samples
    ClockRun run { m, 0.0 };
    // A block of 1024 samples spans about 2.3 beats here, so a beat is due in each of the four.
    run.blocks (4, 1024);
    EXPECT_EQ (run.clicks.size(), 4u);
    for (size_t i = 1; i < run.clicks.size(); ++i)
        EXPECT_NE (run.clicks[i].sample / 1024, run.clicks[i - 1].sample / 1024);
}

TEST (Metronome, SwitchingOffLetsTheSoundingClickFinish)
{
    Metronome m;
    m.enabled = true;
    ClockRun run { m, 0.0 };
    // Starts the 1543 sample accent at sample 0, leaving about two thirds of it to play when the
    // metronome is switched off.
    run.blocks (1);
    ASSERT_NE (m.currentClick, nullptr);
    m.enabled = false;
    run.blocks (1);
    EXPECT_GT (run.buffer.getMagnitude (0, 0, 512), 0.0f);
    // Covers more than two further beats, none of which may start a click. The buffer is cleared
    // for every block, so the last check sees only the final one.
    run.blocks (100);
    EXPECT_EQ (run.clicks.size(), 1u);
    EXPECT_EQ (run.buffer.getMagnitude (0, 0, 512), 0.0f);
}

TEST (Metronome, EveryChannelGetsTheClickAndVolumeScalesIt)
{
    Metronome loud, quiet;
    loud.enabled = quiet.enabled = true;
    quiet.volume = 0.0f;
    ClockRun a { loud, 0.0, 4 };
    ClockRun b { quiet, 0.0, 4 };
    a.blocks (1);
    b.blocks (1);
    for (int ch = 0; ch < 4; ++ch)
    {
        EXPECT_GT (a.buffer.getMagnitude (ch, 0, 512), 0.1f);
        EXPECT_EQ (a.buffer.getSample (ch, 100), a.buffer.getSample (0, 100));
    }
    EXPECT_EQ (b.buffer.getMagnitude (0, 512), 0.0f);
    // 200 blocks are about 4.6 beats, enough to pass beat 4.
    b.blocks (200);
    EXPECT_GE (quiet.lastBeat, 4);   // beat tracking goes on while silent
}

TEST (Metronome, StopDisarmsAndASeekBackwardsReArms)
{
    Metronome m;
    m.enabled = true;
    ClockRun run { m, 0.0 };
    run.blocks (200);
    ASSERT_GE (m.lastBeat, 3);

    // Beat 1 lies below lastBeat, so without arming again it would count as already played.
    run.position = 1.0;   // a section jump back to beat 1
    run.clicks.clear();
    run.blocks (10);
    ASSERT_FALSE (run.clicks.empty());
    EXPECT_EQ (run.clicks.front().beat, 1);

    // Rendered directly, since blocks() would set running again. The click from beat 1 has ended
    // by now: 10 blocks are 5120 samples.
    m.running = false;
    juce::AudioBuffer<float> buffer (2, 512);
    buffer.clear();
    m.renderBlock (buffer, 0, 512, rate);
    EXPECT_FALSE (m.armed);
    EXPECT_EQ (buffer.getMagnitude (0, 512), 0.0f);
}

TEST (Metronome, StagedClicksAreAdoptedAndTheBlockAllocatesNothing)
{
    Metronome m;
    m.enabled = true;
    m.stageClicks (rate);
    EXPECT_TRUE (m.stagedPending.load());

    ClockRun run { m, 0.0 };
    // Sized before counting begins, so that any allocation seen belongs to renderBlock. The first
    // render adopts the staged clicks and the second continues with them.
    run.buffer.setSize (2, 512);
    {
        testing::ScopedAllocationCount count;
        m.beatPosition = 0.0;
        m.running = true;
        m.renderBlock (run.buffer, 0, 512, rate);
        m.beatPosition = 512.0 * 2.0 / rate;
        m.renderBlock (run.buffer, 0, 512, rate);
        EXPECT_EQ (count.get().total(), 0);
    }
    EXPECT_FALSE (m.stagedPending.load());
    EXPECT_EQ (m.clickSampleRate, rate);
    EXPECT_EQ (m.accentClick.size(), 1543u);

    // Staging again at another rate swaps once more; the old set is released on this thread.
    m.stageClicks (48000.0);
    m.renderBlock (run.buffer, 0, 512, 48000.0);
    EXPECT_EQ (m.clickSampleRate, 48000.0);
    // 35 ms at 48 kHz is 1680 samples, so the length confirms that the new set is in use.
    EXPECT_EQ (m.accentClick.size(), 1680u);
}

TEST (Metronome, NothingHappensWithoutRateOrSamples)
{
    Metronome m;
    m.enabled = true;
    m.running = true;
    juce::AudioBuffer<float> buffer (2, 64);
    buffer.clear();
    m.renderBlock (buffer, 0, 64, 0.0);
    m.renderBlock (buffer, 0, 0, rate);
    // Still unarmed, so neither a rate of 0 nor an empty block is taken as the start of playback.
    EXPECT_FALSE (m.armed);
    EXPECT_EQ (buffer.getMagnitude (0, 64), 0.0f);
}
} // namespace zarpo
