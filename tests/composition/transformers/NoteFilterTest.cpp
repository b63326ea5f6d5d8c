/*
 * Feeds note events to a NoteFilter and reads what it lets through from a NoteCapture attached to
 * it. Note-ons are judged against inclusive pitch and velocity bounds, note-offs pass whatever
 * their pitch. The last test sends the saved state through XML into a second filter.
 */
#include "composition/transformers/NoteFilter.h"

#include "composition/transformers/NoteCapture.h"

#include <gtest/gtest.h>

using namespace zarpo;
using namespace zarpo::testing;

TEST (NoteFilter, KeepsNoteOnsInsideTheInclusiveWindowAndEveryNoteOff)
{
    struct Case { const char* name; int pitch; float velocity; bool passes; };
    const Case cases[] = {
        { "on both lower bounds", 60, 0.2f, true },
        { "on the upper pitch bound", 72, 1.0f, true },
        { "pitch above", 73, 0.5f, false },
        { "pitch below", 59, 0.5f, false },
        { "velocity below", 66, 0.19f, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        NoteFilter f;
        f.minPitch = 60;
        f.maxPitch = 72;
        f.minVelocity = 0.2f;
        NoteCapture out (f);
        f.receiveNoteEvent (noteOn (c.pitch, c.velocity));
        f.receiveNoteEvent (noteOff (c.pitch));
        EXPECT_EQ (out.pitches (true).size(), c.passes ? 1u : 0u);
        EXPECT_EQ (out.pitches (false), std::vector<int> { c.pitch });
    }
}

TEST (NoteFilter, BoundsInTheWrongOrderDropEveryNoteOn)
{
    NoteFilter f;
    // No pitch can meet both limits: 60 is below 80 and 90 is above 40. The filter does not swap
    // the two.
    f.minPitch = 80;
    f.maxPitch = 40;
    NoteCapture out (f);
    for (int p = 0; p < 128; ++p)
        f.receiveNoteEvent (noteOn (p));
    EXPECT_TRUE (out.events.empty());
}

TEST (NoteFilter, SavedStateRoundTrips)
{
    NoteFilter f;
    f.minPitch = 10;
    f.maxPitch = 20;
    f.minVelocity = 0.125f;
    f.maxVelocity = 0.75f;
    NoteFilter loaded;
    loaded.setState (throughXml (f.getState()));
    EXPECT_EQ (loaded.minPitch, 10);
    EXPECT_EQ (loaded.maxVelocity, 0.75f);
    // Comparing the whole saved text also covers maxPitch and minVelocity, which are not compared
    // above.
    EXPECT_EQ (savedText (loaded), savedText (f));
}
