#pragma once

#include "core/tuning/Tuning.h"

#include <atomic>
#include <memory>
#include <vector>

namespace zarpo
{
/** Hands a whole tuning from the message thread to readers on any thread: a reader sees the old
    or the new tuning, never a freed one, and neither blocks nor allocates. */
class PublishedTuning
{
public:
    explicit PublishedTuning (std::unique_ptr<const Tunings::Tuning> initial);
    ~PublishedTuning();

    /** Makes the tuning current. The one it replaces is freed here once no reader can still hold
        it, else at a later replacement or destruction. [msg] */
    void replace (std::unique_ptr<const Tunings::Tuning> next);

    /** The current tuning, for the thread that replaces it. [msg] */
    const Tunings::Tuning& get() const noexcept { return *owned; }

    /** Calls read with the current tuning; it must neither block nor keep the reference. [any] */
    template <typename Read>
    auto read (Read&& readTuning) const noexcept
    {
        readers.fetch_add (1);
        const auto& tuning = *current.load();
        auto result = readTuning (tuning);
        readers.fetch_sub (1);
        return result;
    }

private:
    // shared: counted by readers, looked at by msg before it frees a replaced tuning
    mutable std::atomic<int> readers { 0 };
    // shared: written by msg, read by any thread
    std::atomic<const Tunings::Tuning*> current { nullptr };
    // msg only
    std::unique_ptr<const Tunings::Tuning> owned;
    std::vector<std::unique_ptr<const Tunings::Tuning>> retired;
};
} // namespace zarpo
