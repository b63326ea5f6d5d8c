/*
 * Plays generated click and tone files through wave clips, rendered offline or run live, and
 * checks where the sound lands, how loud it is and at what pitch; held MIDI notes are checked in
 * the same way. Click levels encode the beat, so a list of onsets shows the order in which the
 * source was read. Tests of live changes depend on their order: a first run() gets playback going,
 * the change follows, and a later run() shows its effect.
 */
#include <gtest/gtest.h>

#include "support/AllocationCounter.h"
#include "support/ClipTestSupport.h"

namespace zarpo::engine::testing
{
namespace
{
constexpr double rate = 48000.0;

// 4 s, 8 beats: a 2 ms click on every beat whose level tells the beat: 0.1 * (beat + 1).
std::vector<float> clickFile()
{
    std::vector<float> s ((size_t) (4 * rate), 0.0f);
    for (int beat = 0; beat < 8; ++beat)
        for (int i = 0; i < 96; ++i)
            s[(size_t) (beat * rate / 2 + i)] = 0.1f * (beat + 1);
    return s;
}

// At 1000 Hz the 4 s hold exactly 4000 cycles, so a loop wraps without a jump in phase and
// frequencyOf() can measure across it.
std::vector<float> toneFile (double hz)
{
    std::vector<float> s ((size_t) (4 * rate));
    for (size_t i = 0; i < s.size(); ++i)
        s[i] = 0.5f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * hz * (double) i / rate);
    return s;
}

struct Click
{
    double time;
    float level;
};

// Onsets where the left channel rises above 0.05 after 50 ms of quiet.
std::vector<Click> findClicks (const juce::AudioBuffer<float>& audio)
{
    std::vector<Click> clicks;
    // Starts at a full second of quiet, so that a click on sample 0 counts as an onset.
    int quiet = (int) rate;
    for (int i = 0; i < audio.getNumSamples(); ++i)
    {
        const auto x = std::abs (audio.getSample (0, i));
        // 50 ms are 2400 samples: long enough that the swings within one click are not taken for
        // new onsets, short enough to separate beats 0.5 s apart.
        if (x > 0.05f && quiet >= (int) (0.05 * rate))
        {
            // The level is the peak of the next 200 samples. At speed 0.5 the 96-sample click
            // grows to 192, which the window still covers.
            float peak = 0;
            for (int k = i; k < std::min (audio.getNumSamples(), i + 200); ++k)
                peak = std::max (peak, std::abs (audio.getSample (0, k)));
            clicks.push_back ({ i / rate, peak });
        }
        quiet = x > 0.05f ? 0 : quiet + 1;
    }
    return clicks;
}

// Counts upward zero crossings, one per cycle of a plain tone, and divides by the window's length.
// One crossing more or less moves the result by 1 / (to - from), a third of a hertz over 3 s. The
// window must lie inside the audio.
double frequencyOf (const juce::AudioBuffer<float>& audio, double from, double to)
{
    int crossings = 0;
    const int a = (int) (from * rate), b = (int) (to * rate);
    for (int i = a + 1; i < b; ++i)
        if (audio.getSample (0, i - 1) < 0.0f && audio.getSample (0, i) >= 0.0f)
            ++crossings;
    return crossings / (to - from);
}

struct Lane
{
    double speed = 1.0;
    TimeStretcher::Mode mode = TimeStretcher::disabled;
    bool reversed = false;
    // Left empty, the clip keeps its default loop over the whole source: 4 / 0.75 = 16/3 s at
    // speed 0.75.
    std::optional<TimeRange> loop;
    // Far more repeats than the renders need, so the clip does not end early unless a test lowers
    // this.
    int loops = 1000;
};

WaveAudioClip* addLane (HeadlessEngine& h, const juce::File& file, const Lane& lane)
{
    auto& t = h.track ({}, "Loop");
    auto* clip = t.insertWaveClip ("Loop", file, { { 0.0, 4.0 }, 0.0 }, false);
    clip->setSpeedRatio (lane.speed);
    clip->setAutoTempo (false);
    clip->setAutoPitch (false);
    // Gives back another mode when the build lacks the one asked for, so the clip's mode can
    // differ from lane.mode. Tests that compare modes must allow for that.
    clip->setTimeStretchMode (TimeStretcher::checkModeIsAvailable (lane.mode));
    clip->setUsesProxy (false);
    clip->setIsReversed (lane.reversed);
    clip->setNumberOfLoops (lane.loops);
    if (lane.loop)
        clip->setLoopRange (*lane.loop);
    return clip;
}
} // namespace

TEST (WaveAudioClip, LoopsSpeedAndDirectionPlaceTheClicks)
{
    struct Row
    {
        const char* name;
        Lane lane;
        double period;                    // seconds between clicks
        std::vector<int> beats;           // the first clicks' beats, in order
        double loopStart, loopLength;
    };
    // Beats are 0.5 s apart in the source, so at speed 0.75 the period is 0.5 / 0.75 = 2/3 s. The
    // 8 s render then holds 12 clicks, and the eleven listed cross the wrap from beat 7 back to
    // beat 0.
    const Row rows[] = {
        { "tempo 90: S = 0.75, default loop", { 0.75 }, 2.0 / 3.0, { 0, 1, 2, 3, 4, 5, 6, 7, 0, 1, 2 }, 0.0, 16.0 / 3.0 },
        { "tempo 60: S = 0.5", { 0.5 }, 1.0, { 0, 1, 2, 3, 4, 5, 6, 7 }, 0.0, 8.0 },
        // sampleStart 2, loopStart 1, loopEnd 6 beats at S = 1: the loop covers beats 2 to 6.
        { "region", { 1.0, TimeStretcher::disabled, false, TimeRange { 1.0, 3.0 } }, 0.5, { 2, 3, 4, 5, 2, 3, 4, 5, 2 }, 1.0, 2.0 },
        { "reversed", { 1.0, TimeStretcher::disabled, true }, 0.5, { 7, 6, 5, 4, 3, 2, 1 }, 0.0, 4.0 },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        HeadlessEngine h;
        auto* clip = addLane (h, writeWav (h, "click.wav", clickFile()), row.lane);
        EXPECT_NEAR (clip->getLoopStart(), row.loopStart, 1e-9);
        EXPECT_NEAR (clip->getLoopLength(), row.loopLength, 1e-9);
        EXPECT_TRUE (clip->isLooping());
        EXPECT_NEAR (clip->getSourceLength(), 4.0, 1e-9);

        const auto clicks = findClicks (renderAll (h, { 0.0, 8.0 }));
        ASSERT_GE (clicks.size(), row.beats.size());
        const double first = clicks[0].time;
        for (size_t i = 0; i < row.beats.size(); ++i)
        {
            SCOPED_TRACE ("click " + std::to_string (i));
            EXPECT_NEAR (clicks[i].time - first, (double) i * row.period, 4.0 / rate);
            // Cubic interpolation overshoots a step by up to 6.25 %; neighbours differ by 14 % or more.
            const auto ratio = clicks[i].level / (0.1f * (row.beats[i] + 1));
            // A click from the wrong beat falls outside these bounds: beat 6 in place of beat 7
            // gives 0.7 / 0.8 = 0.875, and beat 7 in place of beat 6 gives 1.14.
            EXPECT_TRUE (ratio > 0.95f && ratio < 1.07f) << "level " << clicks[i].level;
        }
        // The source's last click ends at 3.502 s, so in reverse it starts 4 - 3.502 = 0.498 s
        // into the clip and the first onset is not at 0.
        if (! row.lane.reversed)
            EXPECT_NEAR (first, 0.0, 1.0 / rate);
    }
}

TEST (WaveAudioClip, StretchKeepsThePitchInMode4AndResamplingDropsIt)
{
    if (TimeStretcher::checkModeIsAvailable (TimeStretcher::soundtouchBetter) != TimeStretcher::soundtouchBetter)
        GTEST_SKIP() << "built without SoundTouch (Debian package libsoundtouch-dev)";
    struct Row
    {
        const char* name;
        double speed;
        TimeStretcher::Mode mode;
        double expectedHz;
    };
    const Row rows[] = { { "S = 0.75, mode 0 resamples", 0.75, TimeStretcher::disabled, 750.0 },
                         { "S = 0.75, mode 4 stretches", 0.75, TimeStretcher::soundtouchBetter, 1000.0 },
                         { "S = 1.5, mode 0 resamples", 1.5, TimeStretcher::disabled, 1500.0 },
                         { "S = 1.5, mode 4 stretches", 1.5, TimeStretcher::soundtouchBetter, 1000.0 } };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        HeadlessEngine h;
        auto* clip = addLane (h, writeWav (h, "tone.wav", toneFile (1000.0)), { row.speed, row.mode });
        EXPECT_EQ (clip->getTimeStretchMode(), row.mode);
        const auto audio = renderAll (h, { 0.0, 5.0 });
        // The window opens at 1 s, after the stretcher has started, and at speed 1.5 it spans the
        // loop wrap at 4 / 1.5 = 2.67 s. One percent is 10 Hz at 1000 Hz, far less than the 250 Hz
        // between the modes at speed 0.75.
        EXPECT_NEAR (frequencyOf (audio, 1.0, 4.0), row.expectedHz, row.expectedHz * 0.01);
        // A sine with a peak of 0.5 has an RMS of 0.354; silence in half of the measured second
        // would bring it down to 0.25.
        EXPECT_GT (audio.getRMSLevel (0, (int) rate, (int) rate), 0.25f);
    }
}

// The stretcher is fed across loop wraps in loop order, and started early by its measured lead.
TEST (WaveAudioClip, StretchedLoopPointsStayWithin10msOfResampledOnes)
{
    if (TimeStretcher::checkModeIsAvailable (TimeStretcher::soundtouchBetter) != TimeStretcher::soundtouchBetter)
        GTEST_SKIP() << "built without SoundTouch (Debian package libsoundtouch-dev)";
    std::vector<Click> clicks[2];
    for (int m = 0; m < 2; ++m)
    {
        HeadlessEngine h;
        Lane lane { 0.75, m == 0 ? TimeStretcher::disabled : TimeStretcher::soundtouchBetter };
        lane.loops = 4;
        addLane (h, writeWav (h, "click.wav", clickFile()), lane);
        // Four loops of 16/3 s fill the render exactly, and eight clicks in each give the 32
        // expected below.
        clicks[m] = findClicks (renderAll (h, { 0.0, 4 * 16.0 / 3.0 }));
    }
    ASSERT_EQ (clicks[0].size(), 32u);
    ASSERT_EQ (clicks[1].size(), clicks[0].size());
    for (size_t i = 0; i < clicks[0].size(); ++i)
    {
        EXPECT_NEAR (clicks[1][i].time, clicks[0][i].time, 0.010) << "click " << i;
        EXPECT_NEAR (clicks[1][i].level, 0.1f * (float) (i % 8 + 1), 0.02f) << "click " << i;
    }
}

TEST (WaveAudioClip, GainAndMuteScaleTheOutput)
{
    HeadlessEngine h;
    auto* clip = addLane (h, writeWav (h, "tone.wav", toneFile (1000.0)), {});
    // At 48 samples per cycle the sine reaches its peak right on sample 12, so the magnitude is
    // the full 0.5.
    const auto full = renderAll (h, { 0.0, 1.0 }).getMagnitude (0, 0, 48000);
    // 10^(-6.0206 / 20) = 0.5. The check below uses the ratio of two renders, so a gain common to
    // both cancels out.
    clip->setGainDB (-6.0206f);
    const auto half = renderAll (h, { 0.0, 1.0 }).getMagnitude (0, 0, 48000);
    clip->setMuted (true);
    const auto muted = renderAll (h, { 0.0, 1.0 }).getMagnitude (0, 0, 48000);
    EXPECT_NEAR (full, 0.5f, 0.01f);
    EXPECT_NEAR (half / full, 0.5f, 0.001f);
    EXPECT_EQ (muted, 0.0f);
}

TEST (WaveAudioClip, UnreadableFilePlaysSilenceAndKeepsItsSettings)
{
    HeadlessEngine h;
    auto bad = h.engine->getTemporaryFileManager().getTempFile ("broken.wav");
    bad.replaceWithText ("RIFF not really");
    auto* clip = addLane (h, bad, { 0.75 });
    ASSERT_NE (clip, nullptr);
    EXPECT_FALSE (clip->isSourceLoaded());
    EXPECT_EQ (clip->getAudioFile(), bad);
    EXPECT_DOUBLE_EQ (clip->getSpeedRatio(), 0.75);
    EXPECT_EQ (renderAll (h, { 0.0, 1.0 }).getMagnitude (0, 48000), 0.0f);
}

TEST (WaveAudioClip, StateRoundTripKeepsEveryFieldAndDamagedValuesFallBack)
{
    HeadlessEngine h;
    const auto file = writeWav (h, "click.wav", clickFile());
    auto* clip = addLane (h, file, { 0.75, TimeStretcher::soundtouchBetter, true, TimeRange { 1.0, 3.0 } });
    clip->setGainDB (-3.0f);
    clip->setMuted (true);
    // Brings the tree up to date with the clip before it is written out; the copy gets the same
    // call before the trees are compared.
    h.edit->flushState();
    const auto text = h.edit->state.toXmlString();

    auto copy = Edit::createFromState (*h.engine, juce::ValueTree::fromXml (text), {});
    ASSERT_NE (copy, nullptr);
    auto clips = copy->getAudioTracks()[0]->getClips();
    ASSERT_EQ (clips.size(), 1);
    auto* back = dynamic_cast<WaveAudioClip*> (clips[0]);
    ASSERT_NE (back, nullptr);
    EXPECT_EQ (back->getAudioFile(), file);
    EXPECT_TRUE (back->isSourceLoaded());
    EXPECT_DOUBLE_EQ (back->getSpeedRatio(), 0.75);
    // Compared with the first clip and not with mode 4, because addLane() may have put in another
    // mode.
    EXPECT_EQ (back->getTimeStretchMode(), clip->getTimeStretchMode());
    EXPECT_TRUE (back->getIsReversed());
    EXPECT_EQ (back->getNumberOfLoops(), 1000);
    EXPECT_DOUBLE_EQ (back->getLoopStart(), 1.0);
    EXPECT_DOUBLE_EQ (back->getLoopLength(), 2.0);
    EXPECT_FLOAT_EQ (back->getGainDB(), -3.0f);
    EXPECT_TRUE (back->isMuted());
    EXPECT_EQ (back->itemID, clip->itemID);
    copy->flushState();
    EXPECT_TRUE (copy->state.getChildWithName ("TRACK").getChildWithName ("WAVECLIP")
                     .isEquivalentTo (h.edit->state.getChildWithName ("TRACK").getChildWithName ("WAVECLIP")));
    copy.reset();

    // Damaged fields take their defaults.
    auto damaged = juce::ValueTree::fromXml (text);
    // A ValueTree refers to shared data, so changing wave changes damaged, from which the next
    // edit is made.
    auto wave = damaged.getChildWithName ("TRACK").getChildWithName ("WAVECLIP");
    wave.setProperty ("speed", "fast", nullptr);
    wave.setProperty ("loopLength", -5, nullptr);
    wave.setProperty ("gainDb", "nan", nullptr);
    wave.setProperty ("end", "x", nullptr);
    auto loaded = Edit::createFromState (*h.engine, damaged, {});
    auto* d = dynamic_cast<WaveAudioClip*> (loaded->getAudioTracks()[0]->getClips()[0]);
    ASSERT_NE (d, nullptr);
    EXPECT_DOUBLE_EQ (d->getSpeedRatio(), 1.0);
    // At the saved speed of 0.75 the default would be 4 / 0.75 = 5.33 s, so this also shows that
    // the fallback speed is the one used.
    EXPECT_DOUBLE_EQ (d->getLoopLength(), 4.0);   // the default range at speed 1
    EXPECT_FLOAT_EQ (d->getGainDB(), 0.0f);
}

TEST (WaveAudioClip, OnlyMode4PrimesSoundTouchAndItsLeadTableIsMeasuredOncePerRate)
{
    // Priming and measuring SoundTouch costs about a tenth of a second per clip on the message
    // thread: a resampling clip must not pay it, and clips sharing a rate share the measurement.
    const bool haveSoundTouch = TimeStretcher::isSoundTouchAvailable();
    struct Row
    {
        const char* name;
        int mode, clips, prepares;
    };
    // Two clips compiled twice make 2 * 2 = 4 prepares; a build without SoundTouch makes none.
    const Row rows[] = {
        { "mode 0", 0, 1, 0 },
        { "mode 3 resamples", 3, 1, 0 },
        { "mode 4, two clips", 4, 2, haveSoundTouch ? 4 : 0 },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        HeadlessEngine h;
        const auto file = writeWav (h, "click.wav", clickFile());
        const int preparesBefore = TimeStretcher::getNumPrepares();
        const int tablesBefore = TimeStretcher::getNumMeasuredLeadTables();
        for (int i = 0; i < row.clips; ++i)
            addLane (h, file, { 0.75 })->setTimeStretchMode ((TimeStretcher::Mode) row.mode);
        // Compiled twice, each time from nothing.
        h.settle();
        // Dropping the context makes the next settle() build the lanes anew instead of keeping
        // what the first compile prepared.
        h.edit->getTransport().freePlaybackContext();
        h.settle();
        EXPECT_EQ (TimeStretcher::getNumPrepares() - preparesBefore, row.prepares);
        // At most one, not exactly one: an earlier row or test may already have measured the table
        // for this rate.
        EXPECT_LE (TimeStretcher::getNumMeasuredLeadTables() - tablesBefore, 1);
    }
}

TEST (WaveAudioClip, ChoosingMode4WhilePlayingStretchesAtOnce)
{
    if (TimeStretcher::checkModeIsAvailable (TimeStretcher::soundtouchBetter) != TimeStretcher::soundtouchBetter)
        GTEST_SKIP() << "built without SoundTouch (Debian package libsoundtouch-dev)";
    HeadlessEngine h;
    auto* clip = addLane (h, writeWav (h, "tone.wav", toneFile (1000.0)), { 0.75 });
    h.edit->getTransport().play (false);
    h.run (10);
    clip->setTimeStretchMode (TimeStretcher::soundtouchBetter);
    // run() calls settle() first, so the new mode is compiled here; 750 blocks of 64 samples are 1
    // s.
    h.run (750);   // past the stretcher's start-up
    const auto audio = h.run (1500);
    // 1500 blocks are 2 s, so the window stays inside the buffer. Still resampled, the tone would
    // read 750 Hz.
    EXPECT_NEAR (frequencyOf (audio, 0.0, 1.9), 1000.0, 10.0);
}

TEST (WaveAudioClip, SteadyPlaybackAllocatesNothing)
{
    for (auto mode : { TimeStretcher::disabled, TimeStretcher::soundtouchBetter })
    {
        SCOPED_TRACE ((int) mode);
        HeadlessEngine h;
        registerClipTestPlugins (h);
        auto* clip = addLane (h, writeWav (h, "click.wav", clickFile()), { 0.75, TimeStretcher::checkModeIsAvailable (mode) });
        auto& keys = h.track ({ "test_note_impulse" }, "Keys");
        juce::MidiMessageSequence seq;
        for (int i = 0; i < 40; ++i)
        {
            seq.addEvent (juce::MidiMessage::noteOn (1, 60 + i % 12, (juce::uint8) 100), i * 0.05);
            seq.addEvent (juce::MidiMessage::noteOff (1, 60 + i % 12), i * 0.05 + 0.04);
        }
        keys.insertMIDIClip ("_zarpo_export", { 0.0, 1.5 })->mergeInMidiSequence (seq);
        h.edit->getTransport().play (false);
        // Compiles the plan and plays the first blocks outside the count, so that one-off
        // allocations at the start are not charged to steady playback.
        h.run (8);

        // Made before counting starts and then reused; run() allocates its own buffers and would
        // spoil the count.
        juce::AudioBuffer<float> block (2, h.blockSize);
        juce::MidiBuffer midi;
        auto runBlocks = [&] (int numBlocks)
        {
            zarpo::testing::ScopedAllocationCount count;
            for (int b = 0; b < numBlocks; ++b)
            {
                block.clear();
                h.host().processBlock (block, midi);
            }
            return count.get().total();
        };
        // 4 s each: loop wraps, the MIDI clip's notes and its end.
        EXPECT_EQ (runBlocks (3000), 0);
        // A tempo change retunes the lane, and a jump re-seeks and chases, between blocks.
        clip->setSpeedRatio (1.0);
        h.edit->getTransport().setPosition (0.5);
        EXPECT_EQ (runBlocks (3000), 0);
    }
}

TEST (MidiClip, StopDuringAHeldNoteDeliversItsNoteOff)
{
    HeadlessEngine h;
    registerClipTestPlugins (h);
    auto& keys = h.track ({ "test_note_impulse" }, "Keys");
    auto* clip = keys.insertMIDIClip ("_zarpo_export", { 0.0, 10.0 });
    juce::MidiMessageSequence seq;
    // At velocity 127 NoteImpulse adds 1.0 on the left for the note-on and 1.0 on the right for
    // the note-off, so each channel tells of one event.
    seq.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 127), 0.0);
    seq.addEvent (juce::MidiMessage::noteOff (1, 60), 9.0);
    clip->mergeInMidiSequence (seq);
    h.edit->getTransport().play (false);
    const auto playing = h.run (20);
    EXPECT_GT (playing.getMagnitude (0, 0, playing.getNumSamples()), 0.9f);
    EXPECT_EQ (playing.getMagnitude (1, 0, playing.getNumSamples()), 0.0f);

    h.edit->getTransport().stop (false, false);
    // The transport has stopped but the host still calls for blocks, and the note-off has to come
    // out in one of these.
    const auto stopped = h.run (4);
    EXPECT_GT (stopped.getMagnitude (1, 0, stopped.getNumSamples()), 0.9f);

    // A jump back while playing ends the note and chases it again at the new place.
    h.edit->getTransport().play (false);
    h.run (4);
    // 5 s lies inside the note, which is held from 0 to 9 s, so there is one to start again.
    h.edit->getTransport().setPosition (5.0);
    const auto jumped = h.run (4);
    EXPECT_GT (jumped.getMagnitude (1, 0, jumped.getNumSamples()), 0.9f);
    EXPECT_GT (jumped.getMagnitude (0, 0, jumped.getNumSamples()), 0.9f);
}
} // namespace zarpo::engine::testing

namespace zarpo::engine::testing
{
TEST (MidiClip, RemovedFromALivePlanWhileItsNoteSoundsEndsTheNoteInTheNextBlock)
{
    HeadlessEngine h;
    registerClipTestPlugins (h);
    auto& keys = h.track ({ "test_note_impulse" }, "Keys");
    auto* clip = keys.insertMIDIClip ("_zarpo_export", { 0.0, 10.0 });
    juce::MidiMessageSequence seq;
    seq.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 127), 0.0);
    seq.addEvent (juce::MidiMessage::noteOff (1, 60), 9.0);
    clip->mergeInMidiSequence (seq);
    h.edit->getTransport().play (false);
    const auto playing = h.run (20);
    ASSERT_GT (playing.getMagnitude (0, 0, playing.getNumSamples()), 0.9f);
    ASSERT_EQ (playing.getMagnitude (1, 0, playing.getNumSamples()), 0.0f);

    // This takes away the clip that held the note-off, so the change of plan itself has to end the
    // note.
    clip->removeFromParent();
    h.settle();
    // The host hands a block out one block late: two blocks hold the first one of the new plan.
    const auto next = h.run (2);
    EXPECT_GT (next.getMagnitude (1, 0, next.getNumSamples()), 0.9f);
    // Silence on both channels shows that the note-off came only once and that nothing starts the
    // note again.
    const auto later = h.run (20);
    EXPECT_EQ (later.getMagnitude (0, 0, later.getNumSamples()), 0.0f);
    EXPECT_EQ (later.getMagnitude (1, 0, later.getNumSamples()), 0.0f);
}
} // namespace zarpo::engine::testing
