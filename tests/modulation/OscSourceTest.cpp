/*
 * Checks how an OSC value becomes a modulation value. A received value first has to match the
 * source's address, is then scaled from the source's range to a target, and process moves the
 * output to that target before getValue is read.
 */
#include "modulation/OscSource.h"

#include <gtest/gtest.h>

#include <limits>

using namespace zarpo;

TEST (OscSource, ValuesMapFromTheRange)
{
    struct Case { const char* name; float lo, hi; bool bipolar; float in, expected; };
    // With the range 0 to 10, an input of 5 lies at 0.5, which bipolar output turns into 2 * 0.5 -
    // 1 = 0. A reversed range counts backwards: (2.5 - 10) / (0 - 10) = 0.75. An empty range has
    // no width to divide by and reads as position 0, or -1 when bipolar.
    const Case cases[] = {
        { "bipolar middle", 0.0f, 10.0f, true, 5.0f, 0.0f },
        { "bipolar above", 0.0f, 10.0f, true, 20.0f, 1.0f },
        { "bipolar below", 0.0f, 10.0f, true, -3.0f, -1.0f },
        { "unipolar quarter", 0.0f, 8.0f, false, 2.0f, 0.25f },
        { "reversed range", 10.0f, 0.0f, false, 2.5f, 0.75f },
        { "empty range", 3.0f, 3.0f, false, 7.0f, 0.0f },
        { "empty range bipolar", 3.0f, 3.0f, true, 7.0f, -1.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        OscSource osc;
        osc.address = "/x";
        osc.rangeMin = c.lo;
        osc.rangeMax = c.hi;
        osc.bipolar = c.bipolar;
        osc.receiveOscValue ("/x", c.in);
        osc.process (0.01);
        EXPECT_FLOAT_EQ (osc.getValue(), c.expected);
    }
}

TEST (OscSource, OnlyItsAddressOrALearnReachesIt)
{
    OscSource osc;
    osc.receiveOscValue ("/x", 0.5f);                  // empty address follows nothing
    EXPECT_FLOAT_EQ (osc.targetValue.load(), 0.0f);
    osc.startLearning();
    // The message that teaches the address does not set the target. Learning ends with it, so
    // /fader/2 cannot take over afterwards.
    osc.receiveOscValue ("/fader/1", 0.9f);
    EXPECT_EQ (osc.address, "/fader/1");
    EXPECT_FLOAT_EQ (osc.targetValue.load(), 0.0f);
    osc.receiveOscValue ("/fader/2", 0.9f);
    EXPECT_FLOAT_EQ (osc.targetValue.load(), 0.0f);
    osc.receiveOscValue ("/fader/1", 0.9f);
    EXPECT_FLOAT_EQ (osc.targetValue.load(), 0.9f);
}

TEST (OscSource, AValueThatIsNotANumberIsIgnored)
{
    OscSource osc;
    osc.address = "/x";
    osc.receiveOscValue ("/x", 0.4f);
    osc.receiveOscValue ("/x", std::numeric_limits<float>::quiet_NaN());
    osc.receiveOscValue ("/x", std::numeric_limits<float>::infinity());
    osc.process (0.01);
    EXPECT_FLOAT_EQ (osc.getValue(), 0.4f);
}

TEST (OscSource, StateRoundTrips)
{
    OscSource osc;
    osc.address = "/a/b";
    osc.rangeMin = -2.0f;
    osc.bipolar = true;
    osc.smoothing = 0.2f;
    OscSource loaded;
    loaded.setState (osc.getState());
    EXPECT_TRUE (loaded.getState().isEquivalentTo (osc.getState()));
}
