/*
 * Packs CLAP events one after another into a fixed buffer of 8-byte words and serves them through
 * CLAP's C callbacks. The callback structs carry the list's own address in ctx, and the static
 * functions cast it back, so the object must stay at its address while a plug-in holds them.
 */
#include "juce_clap_hosting/EventList.h"

#include <cstring>

namespace clap::helpers
{
EventList::EventList (uint32_t heapBytes, uint32_t maxEvents)
    : heap ((heapBytes + 7) / 8), offsets (maxEvents)
{
    inputEvents = { this, &EventList::clapSize, &EventList::clapGet };
    outputEvents = { this, &EventList::clapTryPush };
}

// Real-time: [audio] ------------------------------------------------------------------------------
bool EventList::tryPush (const clap_event_header_t* event) noexcept
{
    if (event == nullptr || event->size < sizeof (clap_event_header_t))
        return false;
    // Rounding up to whole words keeps the next event aligned: 20 bytes take 3 words.
    const size_t words = (event->size + 7) / 8;
    // Both limits are tested before anything is written, so a refused push leaves the list
    // unchanged.
    if (count >= offsets.size() || usedWords + words > heap.size())
        return false;

    offsets[count++] = (uint32_t) usedWords;
    std::memcpy (heap.data() + usedWords, event, event->size);
    usedWords += words;
    return true;
}

void EventList::clear() noexcept
{
    // Only the counters are reset; the storage stays, and later pushes overwrite what earlier get
    // calls pointed to.
    count = 0;
    usedWords = 0;
}

const clap_event_header_t* EventList::get (uint32_t index) const noexcept
{
    if (index >= count)
        return nullptr;
    return reinterpret_cast<const clap_event_header_t*> (heap.data() + offsets[index]);
}

uint32_t EventList::clapSize (const clap_input_events_t* list)
{
    return static_cast<const EventList*> (list->ctx)->size();
}

const clap_event_header_t* EventList::clapGet (const clap_input_events_t* list, uint32_t index)
{
    return static_cast<const EventList*> (list->ctx)->get (index);
}

bool EventList::clapTryPush (const clap_output_events_t* list, const clap_event_header_t* event)
{
    return static_cast<EventList*> (list->ctx)->tryPush (event);
}
} // namespace clap::helpers
