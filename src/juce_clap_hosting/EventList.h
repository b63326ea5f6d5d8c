#pragma once

#include "juce_clap_hosting/ClapAbi.h"

#include <cstdint>
#include <vector>

namespace clap::helpers
{
/** A list of CLAP events that a plug-in reads as its input list and writes as its output list.
    Storage is reserved at construction and never grows, so pushing is real-time safe: a push that
    finds the list full is refused. [one thread at a time] */
class EventList
{
public:
    /** Room for heapBytes bytes of event data (events are kept 8-byte aligned) and maxEvents events. */
    explicit EventList (uint32_t heapBytes = 4096, uint32_t maxEvents = 128);

    EventList (const EventList&) = delete;
    EventList& operator= (const EventList&) = delete;

    /** Copies the event (its header's size bytes). False when it does not fit or is malformed. */
    bool tryPush (const clap_event_header_t* event) noexcept;
    void clear() noexcept;

    uint32_t size() const noexcept { return (uint32_t) count; }
    bool empty() const noexcept { return count == 0; }
    /** The index-th event, or null past the end. */
    const clap_event_header_t* get (uint32_t index) const noexcept;

    const clap_input_events_t* clapInputEvents() const noexcept { return &inputEvents; }
    const clap_output_events_t* clapOutputEvents() const noexcept { return &outputEvents; }

private:
    static uint32_t clapSize (const clap_input_events_t*);
    static const clap_event_header_t* clapGet (const clap_input_events_t*, uint32_t);
    static bool clapTryPush (const clap_output_events_t*, const clap_event_header_t*);

    std::vector<uint64_t> heap;        // 8-byte words, sized once
    std::vector<uint32_t> offsets;     // word offsets of the events, sized once
    size_t count = 0;
    size_t usedWords = 0;
    clap_input_events_t inputEvents;
    clap_output_events_t outputEvents;
};
} // namespace clap::helpers
