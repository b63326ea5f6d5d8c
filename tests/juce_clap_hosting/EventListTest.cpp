/*
 * Fills an EventList with CLAP note events until it refuses one, then reads them back through the
 * C-style input interface and writes one more through the output interface. The list keeps both a
 * byte budget and an event budget, and whichever runs out first ends the filling.
 */
#include "juce_clap_hosting/EventList.h"

#include <gtest/gtest.h>

namespace clap::helpers
{
TEST (EventList, KeepsEventsInOrderAndRefusesWhatDoesNotFit)
{
    auto note = [] (uint32_t time, int16_t key)
    {
        clap_event_note_t e {};
        e.header = { sizeof (e), time, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_NOTE_ON, 0 };
        e.key = key;
        return e;
    };
    struct Case { const char* name; uint32_t bytes, events; uint32_t accepted; };
    const Case cases[] = {
        { "room for three events", 4096, 3, 3 },
        { "room for 120 bytes", 120, 8, 3 },   // 40-byte notes
        { "room for 100 bytes", 100, 8, 2 },
    };
    for (const auto& c : cases)
    {
        // Five notes are offered in each case. At 40 bytes a note, 100 bytes hold two, and the 20
        // left over can't take a third.
        SCOPED_TRACE (c.name);
        EventList list (c.bytes, c.events);
        uint32_t accepted = 0;
        for (int16_t key = 0; key < 5; ++key)
        {
            const auto e = note ((uint32_t) key, key);
            accepted += list.tryPush (&e.header) ? 1 : 0;
        }
        EXPECT_EQ (accepted, c.accepted);
        const auto* in = list.clapInputEvents();
        ASSERT_EQ (in->size (in), c.accepted);
        for (uint32_t i = 0; i < c.accepted; ++i)
            EXPECT_EQ (reinterpret_cast<const clap_event_note_t*> (in->get (in, i))->key, (int16_t) i);
        // One past the last event gives null rather than stale storage.
        EXPECT_EQ (in->get (in, c.accepted), nullptr);

        // Clearing gives back the room, so a list that was full accepts a note again.
        list.clear();
        const auto* out = list.clapOutputEvents();
        const auto e = note (0, 60);
        EXPECT_TRUE (out->try_push (out, &e.header));
        EXPECT_EQ (list.size(), 1u);
    }

    EventList list;
    clap_event_header_t truncated { 8, 0, 0, CLAP_EVENT_NOTE_ON, 0 };   // smaller than a header
    EXPECT_FALSE (list.tryPush (&truncated));
    EXPECT_FALSE (list.tryPush (nullptr));
}
} // namespace clap::helpers
