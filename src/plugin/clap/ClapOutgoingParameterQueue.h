#pragma once

#include "juce_clap_hosting/ClapAbi.h"

#include <juce_core/juce_core.h>

#include <array>

namespace zarpo::clapwrap
{
/** The processor's own parameter changes and gestures on their way to the host, in the order they
    happened. Any thread may push (writers serialise on a spin lock held for a few copies); one
    reader at a time drains: the audio thread in process, or the main thread in flush. Nothing
    allocates; a full queue drops the newest entry. */
class ClapOutgoingParameterQueue
{
public:
    enum class Kind : uint8_t { value, gestureBegin, gestureEnd };

    struct Entry
    {
        Kind kind = Kind::value;
        clap_id id = CLAP_INVALID_ID;
        void* cookie = nullptr;
        double value = 0.0;   // the plain value, for value entries
    };

    /** [any] false when the queue is full. */
    bool push (const Entry& entry) noexcept
    {
        const juce::SpinLock::ScopedLockType lock (writerLock);
        const auto scope = fifo.write (1);
        if (scope.blockSize1 + scope.blockSize2 == 0)
            return false;
        entries[(size_t) (scope.blockSize1 > 0 ? scope.startIndex1 : scope.startIndex2)] = entry;
        return true;
    }

    /** [the one reader] Pushes every queued entry as a CLAP event at frame 0; entries the list
        refuses are dropped. */
    void drainInto (const clap_output_events_t& out) noexcept
    {
        const auto ready = fifo.getNumReady();
        if (ready == 0)
            return;
        fifo.read (ready).forEach ([this, &out] (int index)
        {
            const auto& entry = entries[(size_t) index];
            if (out.try_push == nullptr)
                return;
            if (entry.kind == Kind::value)
            {
                clap_event_param_value_t event {};
                event.header = { (uint32_t) sizeof (event), 0, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_VALUE, 0 };
                event.param_id = entry.id;
                event.cookie = entry.cookie;
                event.note_id = -1;
                event.port_index = -1;
                event.channel = -1;
                event.key = -1;
                event.value = entry.value;
                out.try_push (&out, &event.header);
            }
            else
            {
                clap_event_param_gesture_t event {};
                event.header = { (uint32_t) sizeof (event), 0, CLAP_CORE_EVENT_SPACE_ID,
                                 (uint16_t) (entry.kind == Kind::gestureBegin ? CLAP_EVENT_PARAM_GESTURE_BEGIN
                                                                              : CLAP_EVENT_PARAM_GESTURE_END), 0 };
                event.param_id = entry.id;
                out.try_push (&out, &event.header);
            }
        });
    }

    bool isEmpty() const noexcept { return fifo.getNumReady() == 0; }

private:
    static constexpr int capacity = 1024;
    juce::SpinLock writerLock;
    juce::AbstractFifo fifo { capacity };
    std::array<Entry, capacity> entries {};
};
} // namespace zarpo::clapwrap
