#pragma once

#include <array>
#include <cstdint>

namespace zarpo
{
/** Per incoming pitch, what its open note-ons left for their note-offs, oldest first. [clock]

    Overlapping notes of one pitch pair first with first. Fixed storage: nothing allocates. A pitch
    that already holds Capacity open entries forgets its oldest one; pitches outside 0..127 keep
    nothing. */
template <typename Entry, int Capacity = 16>
class PerPitchFifo
{
public:
    static_assert (Capacity > 0 && Capacity <= 255);

    void push (int pitch, const Entry& entry) noexcept
    {
        if (! isValidPitch (pitch))
            return;

        auto& ring = rings[(std::size_t) pitch];
        if (ring.count == Capacity)
        {
            ring.first = (std::uint8_t) ((ring.first + 1) % Capacity);
            --ring.count;
        }
        ring.entries[(std::size_t) ((ring.first + ring.count) % Capacity)] = entry;
        ++ring.count;
    }

    /** Takes the oldest entry of the pitch into out; false when it holds none. */
    bool pop (int pitch, Entry& out) noexcept
    {
        if (! isValidPitch (pitch))
            return false;

        auto& ring = rings[(std::size_t) pitch];
        if (ring.count == 0)
            return false;

        out = ring.entries[ring.first];
        ring.first = (std::uint8_t) ((ring.first + 1) % Capacity);
        --ring.count;
        return true;
    }

    int size (int pitch) const noexcept
    {
        return isValidPitch (pitch) ? rings[(std::size_t) pitch].count : 0;
    }

    void clear() noexcept
    {
        for (auto& ring : rings)
            ring.first = ring.count = 0;
    }

private:
    static bool isValidPitch (int pitch) noexcept { return pitch >= 0 && pitch < 128; }

    struct Ring
    {
        std::array<Entry, (std::size_t) Capacity> entries {};
        std::uint8_t first = 0, count = 0;
    };

    std::array<Ring, 128> rings {};
};
} // namespace zarpo
