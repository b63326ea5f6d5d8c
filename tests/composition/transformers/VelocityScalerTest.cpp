/*
 * Sends one note-on and one note-off through a velocity scaler and checks that the note-on leaves
 * as velocity times scale plus offset, held within 0 to 1. A second test carries scale and offset
 * through saved XML into a fresh object.
 */
#include "composition/transformers/VelocityScaler.h"

#include "composition/transformers/NoteCapture.h"

#include <gtest/gtest.h>

using namespace zarpo;
using namespace zarpo::testing;

TEST (VelocityScaler, ScalesAndOffsetsNoteOnVelocitiesWithinZeroToOne)
{
    struct Case { const char* name; float scale, offset, in, expected; };
    // First row: 0.25 * 2 - 1 = -0.5, raised to 0. Third row: 0.9 * 2 + 0.5 = 2.3, cut to 1.
    const Case cases[] = {
        { "clamped from below", 2.0f, -1.0f, 0.25f, 0.0f },
        { "in range", 2.0f, -1.0f, 0.9f, 0.9f * 2.0f - 1.0f },
        { "clamped from above", 2.0f, 0.5f, 0.9f, 1.0f },
        { "defaults leave it", 1.0f, 0.0f, 0.37f, 0.37f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        VelocityScaler v;
        v.setParamValue ("scale", c.scale);
        v.setParamValue ("offset", c.offset);
        NoteCapture out (v);
        v.receiveNoteEvent (noteOn (60, c.in));
        v.receiveNoteEvent (noteOff (60));
        // Stops here on a wrong count, since the next lines index both events.
        ASSERT_EQ (out.events.size(), 2u);
        EXPECT_FLOAT_EQ (out.events[0].event.note.velocity, c.expected);
        EXPECT_EQ (out.events[1].event.note.velocity, 0.0f);    // note-offs pass unchanged
    }
}

TEST (VelocityScaler, SavedStateRoundTrips)
{
    VelocityScaler v;
    v.scale = 1.5f;
    v.offset = -0.25f;
    VelocityScaler loaded;
    loaded.setState (throughXml (v.getState()));
    EXPECT_EQ (loaded.scale, 1.5f);
    EXPECT_EQ (loaded.offset, -0.25f);
    EXPECT_EQ (savedText (loaded), savedText (v));
}
