/*
 * Checks the small random shifts of timing and velocity given to each note-on. A second engine
 * with the same seed repeats the draws, so the tests can demand exact values and also detect an
 * extra, missing or swapped draw.
 */
#include "composition/transformers/Humanize.h"

#include "composition/RandomDraws.h"
#include "composition/transformers/NoteCapture.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace zarpo;
using namespace zarpo::testing;

TEST (Humanize, MovesTimingThenVelocityByTwoDrawsPerNoteOn)
{
    Humanize h;
    h.setRandomSeed (7);
    NoteCapture out (h);

    std::mt19937_64 reference (7);
    for (int i = 0; i < 50; ++i)
    {
        h.receiveNoteEvent (noteOn (60, 0.5f));
        h.receiveNoteEvent (noteOff (60));

        const float r1 = random::uniformFloat (reference, -1.0f, 1.0f);
        const float r2 = random::uniformFloat (reference, -1.0f, 1.0f);
        // The note-off was recorded last, so its note-on is the one before it. Note-offs must draw
        // nothing, or the reference would fall out of step in the next round.
        const auto& got = out.events[out.events.size() - 2].event.note;
        EXPECT_EQ (got.timingOffset, (double) (r1 * 0.1f) * 0.05);
        EXPECT_EQ (got.velocity, 0.5f + r2 * 0.1f * 0.2f);
        EXPECT_LE (std::abs (got.timingOffset), 0.005);
        EXPECT_LE (std::abs (got.velocity - 0.5f), 0.02f + 1e-6f);
    }
}

TEST (Humanize, ZeroAmountsChangeNothingButStillDrawAndNeverSilence)
{
    Humanize h;
    h.setParamValue ("timing", 0.0f);
    h.setParamValue ("velocity", 0.0f);
    h.setRandomSeed (3);
    NoteCapture out (h);

    h.receiveNoteEvent (noteOn (60, 0.5f));
    h.receiveNoteEvent (noteOn (61, 0.005f));
    EXPECT_EQ (out.events[0].event.note.timingOffset, 0.0);
    EXPECT_EQ (out.events[0].event.note.velocity, 0.5f);
    // The floor of 0.01 applies even when the velocity amount is zero.
    EXPECT_EQ (out.events[1].event.note.velocity, 0.01f);

    std::mt19937_64 reference (3);
    // Two note-ons at two draws each use four engine outputs. Drawing regardless of the amounts
    // keeps later random values the same when an amount is edited.
    reference.discard (4);
    EXPECT_EQ (h.getRandomEngine()(), reference());
}

TEST (Humanize, SavedStateRoundTrips)
{
    Humanize h;
    h.timingAmount = 0.5f;
    h.velocityAmount = 0.25f;
    Humanize loaded;
    loaded.setState (throughXml (h.getState()));
    EXPECT_EQ (loaded.timingAmount, 0.5f);
    EXPECT_EQ (loaded.velocityAmount, 0.25f);
    EXPECT_EQ (savedText (loaded), savedText (h));
}
