#pragma once

#include <juce_events/juce_events.h>

#include <functional>

namespace zarpo
{
/** Tells the host that the project changed, at most once per interval: the first request is
    passed on at once, those that follow within the interval become one more notice at its end.
    [msg] only: the audio thread never asks. */
class HostChangeNotice : private juce::Timer
{
public:
    static constexpr int intervalMs = 100;

    /** notify is what tells the host; it runs on the message thread. */
    explicit HostChangeNotice (std::function<void()> notify);
    ~HostChangeNotice() override;

    /** The project changed. [msg] */
    void request();

private:
    void timerCallback() override;

    std::function<void()> notifyHost;
    bool waiting = false;   // a request came while the interval ran
};
} // namespace zarpo
