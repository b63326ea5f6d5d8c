/*
 * Runs delayed calls by moving a stored time forward instead of waiting.
 */
#include "ui/support/ManualUiTime.h"

#include <algorithm>

namespace zarpo::testing
{
void ManualUiTime::advance (double milliseconds)
{
    const auto target = nowMs + milliseconds;
    for (;;)
    {
        // Searched afresh each turn: a call at 1010 that schedules another 10 ms later still gets
        // it run when the target is 1020.
        auto next = std::min_element (pending.begin(), pending.end(), [] (const Pending& a, const Pending& b) { return a.dueMs < b.dueMs; });
        if (next == pending.end() || next->dueMs > target)
            break;
        nowMs = std::max (nowMs, next->dueMs);
        auto call = std::move (next->call);
        pending.erase (next);
        if (call)
            call();
    }
    nowMs = target;
}
} // namespace zarpo::testing
