#pragma once

#include <cstdint>

namespace zarpo::engine
{
/** Decides, block by block, whether a live block calls the render workers.

    Waking workers costs more than it saves while the tracks take a small share of the block:
    each wake-up is a system call and a worker's way through the block, and most projects take a
    few per cent of one core. So a live plan runs on the audio thread alone until its tracks take
    more than `onShare` of the block's duration in `blocksToTurnOn` blocks running, then on every
    thread the plan may use until they take less than `offShare` for half a second of audio. The
    wide band between the two keeps the choice from flapping, and the run of blocks keeps one
    block that was preempted (a wall-clock time, not the thread's CPU time) from waking anyone.

    The audio thread times its own renders with the steady clock (a vDSO call, no system call):
    alone, the block's steps in one piece; with helpers, each step on the thread that ran it,
    summed, so the figure stays the work and not the wall time of the parallel block. A gauge
    lives in its plan and a new plan carries on from the one it replaces, so an edit to a heavy
    project does not drop it back to one thread for its first blocks. [audio] */
class LiveLoadGauge
{
public:
    static constexpr double defaultOnShare = 0.3;
    static constexpr int blocksToTurnOn = 3;
    static constexpr double secondsToTurnOff = 0.5;

    /** onShare 0: every block calls the helpers. The off share is 40 % of the on share. [msg] */
    void setShare (double onShare) noexcept;

    /** True while blocks should call the helpers. */
    bool wantsHelpers() const noexcept { return helping; }

    /** Records one block: the nanoseconds its steps took, summed over the threads that ran them,
        and the nanoseconds of audio it holds. */
    void record (std::int64_t workNanos, std::int64_t blockNanos) noexcept;

    /** Takes over the state of the plan this one replaces (its shares stay its own). */
    void continueFrom (const LiveLoadGauge&) noexcept;

    /** The steady clock in nanoseconds. */
    static std::int64_t now() noexcept;

private:
    double onShare = defaultOnShare, offShare = defaultOnShare * 0.4;
    bool helping = false;
    int blocksOver = 0;
    std::int64_t quietNanos = 0;
};
} // namespace zarpo::engine
