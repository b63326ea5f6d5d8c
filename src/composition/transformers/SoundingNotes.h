#pragma once

#include "composition/Note.h"

#include <array>
#include <cstddef>

namespace zarpo
{
/** The notes a clocked transformer has started and not yet ended, in start order, each with the
    beats it still has to sound. Fixed storage for 128 notes: nothing allocates. [clock] */
class SoundingNotes
{
public:
    static constexpr std::size_t capacity = 128;

    /** Takes deltaBeats off every note, then removes each note whose time is up and hands it to
        ended, in start order. A note whose remaining time is not a number counts as up. */
    template <typename Ended>
    void advance (double deltaBeats, Ended&& ended)
    {
        for (std::size_t i = 0; i < count; ++i)
            entries[i].remainingBeats -= deltaBeats;

        // Each note leaves the list before it is handed on, so the list is whole during the call.
        for (std::size_t i = 0; i < count;)
        {
            if (entries[i].remainingBeats > 0.0)
            {
                ++i;
                continue;
            }
            const Note note = entries[i].note;
            removeAt (i);
            ended (note);
        }
    }

    /** Removes the note of this pitch, if one sounds, and hands it to ended. */
    template <typename Ended>
    void endPitch (int pitch, Ended&& ended)
    {
        for (std::size_t i = 0; i < count; ++i)
        {
            if (entries[i].note.pitch == pitch)
            {
                const Note note = entries[i].note;
                removeAt (i);
                ended (note);
                return;
            }
        }
    }

    /** Removes every note, handing each to ended in start order. */
    template <typename Ended>
    void endAll (Ended&& ended)
    {
        while (count > 0)
        {
            const Note note = entries[0].note;
            removeAt (0);
            ended (note);
        }
    }

    /** Appends a note. When the list is full its oldest note is handed to ended first, so no
        started note is ever forgotten without its end. */
    template <typename Ended>
    void add (const Note& note, double remainingBeats, Ended&& ended)
    {
        if (count == capacity)
        {
            const Note oldest = entries[0].note;
            removeAt (0);
            ended (oldest);
        }
        entries[count++] = { note, remainingBeats };
    }

    std::size_t size() const noexcept { return count; }
    bool isEmpty() const noexcept { return count == 0; }
    const Note& getNote (std::size_t index) const noexcept { return entries[index].note; }
    double getRemainingBeats (std::size_t index) const noexcept { return entries[index].remainingBeats; }

private:
    void removeAt (std::size_t index) noexcept
    {
        for (std::size_t i = index + 1; i < count; ++i)
            entries[i - 1] = entries[i];
        --count;
    }

    struct Entry
    {
        Note note;
        double remainingBeats = 0.0;
    };

    std::array<Entry, capacity> entries {};
    std::size_t count = 0;
};
} // namespace zarpo
