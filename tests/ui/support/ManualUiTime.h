#pragma once

#include "ui/common/UiTime.h"

#include <functional>
#include <vector>

namespace zarpo::testing
{
/** A hand-stepped UI clock, installed for its lifetime: delayed calls run when advance() passes them. */
class ManualUiTime : public UiTime::Source
{
public:
    ManualUiTime() { UiTime::setSource (this); }
    ~ManualUiTime() override { UiTime::setSource (nullptr); }

    double getMillisecondCounterHiRes() override { return nowMs; }
    void callAfterDelay (int milliseconds, std::function<void()> call) override
    {
        pending.push_back ({ nowMs + milliseconds, std::move (call) });
    }

    /** Moves the clock on, running every delayed call that falls due, in the order they fall due. */
    void advance (double milliseconds);
    int pendingCalls() const noexcept { return (int) pending.size(); }

private:
    struct Pending { double dueMs; std::function<void()> call; };
    double nowMs = 1000.0;
    std::vector<Pending> pending;
};
} // namespace zarpo::testing
