/*
 * Feeds MIDI messages to a source and follows them to its output. A message that passes the mode,
 * controller and channel checks sets a target value, and process then moves the output towards
 * that target with optional smoothing. Learning diverts one controller message to set the
 * controller number, and changing the mode clears the output.
 */
#include "modulation/MidiSource.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace zarpo;

// Pitch wheel values map as (v - 8192) / 8192, so the top value 16383 stays just below 1. A
// note-off leaves the last velocity standing. Note messages carry no channel here, so with a
// channel filter set they never match.
TEST (MidiSource, MessagesMapByModeControllerAndChannel)
{
    using Mode = MidiSource::Mode;
    struct Case { const char* name; Mode mode; int channelFilter; std::function<void (MidiSource&)> send; float expected; };
    const Case cases[] = {
        { "CC 1 on any channel", Mode::CC, -1, [] (MidiSource& m) { m.receiveMidiCC (1, 127, 9); }, 1.0f },
        { "other controller", Mode::CC, -1, [] (MidiSource& m) { m.receiveMidiCC (2, 127, 9); }, 0.0f },
        { "CC on the wrong channel", Mode::CC, 3, [] (MidiSource& m) { m.receiveMidiCC (1, 127, 4); }, 0.0f },
        { "CC in another mode", Mode::Aftertouch, -1, [] (MidiSource& m) { m.receiveMidiCC (1, 127, 1); }, 0.0f },
        { "velocity on any channel", Mode::NoteVelocity, -1, [] (MidiSource& m) { m.receiveMidiNote (60, 0.5f, true); m.receiveMidiNote (60, 0.0f, false); }, 0.5f },
        { "velocity with a channel filter never follows", Mode::NoteVelocity, 1, [] (MidiSource& m) { m.receiveMidiNote (60, 0.5f, true); }, 0.0f },
        { "channel pressure", Mode::Aftertouch, 2, [] (MidiSource& m) { m.receiveMidiAftertouch (127, 2); }, 1.0f },
        { "pitch wheel low", Mode::PitchWheel, -1, [] (MidiSource& m) { m.receiveMidiPitchWheel (0, 1); }, -1.0f },
        { "pitch wheel centre", Mode::PitchWheel, -1, [] (MidiSource& m) { m.receiveMidiPitchWheel (8192, 1); }, 0.0f },
        { "pitch wheel high", Mode::PitchWheel, -1, [] (MidiSource& m) { m.receiveMidiPitchWheel (16383, 1); }, 8191.0f / 8192.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        MidiSource midi;
        midi.setMode (c.mode);
        midi.setCCNumber (1);
        midi.setChannel (c.channelFilter);
        c.send (midi);
        // With the default smoothing a single 1 ms tick carries the whole target to the output.
        midi.process (0.001);
        EXPECT_FLOAT_EQ (midi.getValue(), c.expected);
    }
}

// The value 100 that came with the learned controller is discarded, so the output doesn't jump
// while the user assigns a knob.
TEST (MidiSource, LearningTakesTheControllerNotItsValue)
{
    MidiSource midi;
    midi.setCCNumber (1);
    midi.startLearning();
    midi.receiveMidiCC (7, 100, 1);
    EXPECT_EQ (midi.ccNumber.load(), 7);
    EXPECT_FALSE (midi.learning.load());
    EXPECT_FLOAT_EQ (midi.targetValue.load(), 0.0f);

    midi.setMode (MidiSource::Mode::PitchWheel);
    midi.startLearning();
    midi.receiveMidiCC (9, 100, 1);                 // not in CC mode: the learn stays armed
    EXPECT_TRUE (midi.learning.load());
}

// The time constant is half the smoothing value in seconds, and a tick covers 1 - exp(-dt /
// constant) of the way: at 0.5, a 0.25 s tick gives 1 - exp(-1), about 0.632. Very small values
// skip the filter.
TEST (MidiSource, SmoothingSetsTheTimeConstant)
{
    struct Case { const char* name; float smoothing; float expected; };
    const Case cases[] = {
        { "0.5 gives 0.25 s", 0.5f, 1.0f - std::exp (-1.0f) },
        { "0.0005 jumps", 0.0005f, 1.0f },
        { "above 1 counts as 1 (0.5 s)", 3.0f, 1.0f - std::exp (-0.5f) },
        { "below 0 jumps", -1.0f, 1.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        MidiSource midi;
        // Writing the field goes round the setter's clamp, so process has to limit the range
        // itself.
        midi.smoothing = c.smoothing;
        midi.targetValue = 1.0f;
        midi.process (0.25);
        EXPECT_NEAR (midi.getValue(), c.expected, 1e-5f);
    }

    MidiSource midi;
    midi.setSmoothing (7.0f);
    EXPECT_FLOAT_EQ (midi.smoothing.load(), 1.0f);
}

TEST (MidiSource, ModeChangeAndResetZeroTheOutput)
{
    MidiSource midi;
    midi.setCCNumber (1);
    midi.receiveMidiCC (1, 127, 1);
    midi.process (0.01);
    midi.setMode (MidiSource::Mode::Aftertouch);
    // The zero shows at once, without a tick in between.
    EXPECT_FLOAT_EQ (midi.getValue(), 0.0f);
    midi.startLearning();
    midi.reset();
    EXPECT_FALSE (midi.learning.load());
}

TEST (MidiSource, StateRoundTrips)
{
    MidiSource midi;
    midi.setMode (MidiSource::Mode::PitchWheel);
    midi.setCCNumber (74);
    midi.setChannel (5);
    midi.setSmoothing (0.3f);
    MidiSource loaded;
    loaded.setState (midi.getState());
    EXPECT_TRUE (loaded.getState().isEquivalentTo (midi.getState()));
}
