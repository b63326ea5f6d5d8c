/*
 * Compares each block's work with its duration and switches helpers on or off, using a separate
 * threshold and counter for each direction.
 */
#include "engine/LiveLoadGauge.h"

#include <chrono>

namespace zarpo::engine
{
void LiveLoadGauge::setShare (double share) noexcept
{
    onShare = share > 0.0 ? share : 0.0;
    offShare = onShare * 0.4;
    // A positive share starts without helpers, so setShare has to come before continueFrom or the
    // inherited state is lost.
    helping = onShare <= 0.0;
}

// Real-time: [audio] -----------------------------------------------------------------------------
std::int64_t LiveLoadGauge::now() noexcept
{
    return std::chrono::duration_cast<std::chrono::nanoseconds> (std::chrono::steady_clock::now().time_since_epoch()).count();
}

void LiveLoadGauge::record (std::int64_t workNanos, std::int64_t blockNanos) noexcept
{
    if (onShare <= 0.0 || blockNanos <= 0)
        return;
    const double share = (double) workNanos / (double) blockNanos;
    if (! helping)
    {
        blocksOver = share > onShare ? blocksOver + 1 : 0;
        if (blocksOver >= blocksToTurnOn)
        {
            helping = true;
            quietNanos = 0;
        }
        return;
    }
    // One block at or above offShare restarts the count; with 10 ms blocks, 50 quiet ones in a row
    // are needed.
    quietNanos = share < offShare ? quietNanos + blockNanos : 0;
    if ((double) quietNanos >= secondsToTurnOff * 1.0e9)
    {
        helping = false;
        blocksOver = 0;
    }
}

void LiveLoadGauge::continueFrom (const LiveLoadGauge& previous) noexcept
{
    // With a share of zero, helping must stay true whatever the previous gauge held.
    if (onShare <= 0.0)
        return;
    helping = previous.helping;
    blocksOver = previous.blocksOver;
    quietNanos = previous.quietNanos;
}
} // namespace zarpo::engine
