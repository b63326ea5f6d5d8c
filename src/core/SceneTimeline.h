#pragma once

#include <array>
#include <atomic>
#include <cstdint>

namespace zarpo
{
/** The clock's half of scene recalls: which recall waits for a bar line, the step that takes it,
    and the clock beats a crossfade runs on, handed to the message thread without a lock, a post
    or an allocation. One thread steps it at a time (the clock thread while playing). */
class SceneTimeline
{
public:
    /** A recall the clock took, as the message thread reads it. */
    struct Change
    {
        int index = -1;
        double crossfadeBeats = 0.0;
        double beat = 0.0;             // the clock's beat at the step that took it
        double fadeStartBeats = 0.0;   // getElapsedBeats() as that step began
        bool atBarLine = false;        // a waiting recall met its bar line (not one taken at once)
    };

    static constexpr int capacity = 8;

    /** The recall that waits for the next bar line, replacing one already waiting. [msg] */
    void setPending (int index, double crossfadeBeats) noexcept { pending.store (pack (index, crossfadeBeats)); }
    void clearPending() noexcept { pending.store (none); }
    /** -1 when none waits. [any] */
    int getPendingIndex() const noexcept { return indexOf (pending.load()); }

    /** A recall asked for off the message thread: taken by the next step, or by takeAsked. [any] */
    void ask (int index, double crossfadeBeats) noexcept { asked.store (pack (index, crossfadeBeats)); }
    /** The asked recall, once; false when none. [any] */
    bool takeAsked (int& index, double& crossfadeBeats) noexcept;
    void dropAsked() noexcept { asked.store (none); }

    /** One clock step: beat is the clock's beat as the step begins, stepBeats its length. An asked
        recall of 0 beats is taken here and ends the waiting one; one with beats waits like any other. A waiting recall is
        taken by the first step in a later bar than the step before it. [clock] */
    void step (double beat, int beatsPerBar, double stepBeats) noexcept;

    /** The clock beats of every step so far; a fade's progress is read from it. [any] */
    double getElapsedBeats() const noexcept { return elapsedBeats.load (std::memory_order_acquire); }

    /** The oldest change not yet read, in the order taken; false when none. A reader that fell
        more than the capacity behind loses the oldest. [msg] */
    bool takeChange (Change& change) noexcept;
    /** With the clock stopped: unread changes are dropped, and the last one taken at a bar line
        waits again unless another recall waits already. [msg] */
    void returnUnreadChanges() noexcept;
    /** A new pass from the start (an export's): nothing waits, nothing is asked, changes not yet
        read are dropped and the next step crosses no bar line. Only while no other thread steps
        or reads it. */
    void restart() noexcept;

private:
    static constexpr std::uint64_t none = ~std::uint64_t { 0 };
    static std::uint64_t pack (int index, double crossfadeBeats) noexcept;
    static int indexOf (std::uint64_t word) noexcept { return word == none ? -1 : (int) (word & 0xff); }
    static double beatsOf (std::uint64_t word) noexcept { return word == none ? 0.0 : (double) (word >> 8) / 65536.0; }
    void publish (std::uint64_t word, double beat, bool atBarLine) noexcept;

    struct Slot
    {
        std::atomic<std::uint64_t> word { none };
        std::atomic<double> beat { 0.0 };
        std::atomic<double> fadeStartBeats { 0.0 };
        std::atomic<bool> atBarLine { false };
    };

    std::atomic<std::uint64_t> pending { none };
    std::atomic<std::uint64_t> asked { none };
    std::atomic<double> elapsedBeats { 0.0 };
    double lastStepBeat = -1.0;                      // the stepping thread's own
    std::array<Slot, capacity> slots;
    std::atomic<std::uint64_t> written { 0 };        // changes published so far
    std::uint64_t read = 0;                          // msg
};
} // namespace zarpo
