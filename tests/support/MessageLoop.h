#pragma once

#include <functional>

#include <juce_events/juce_events.h>

namespace zarpo::testing
{
/** Runs the message loop until done() holds; false when it did not within the limit. The limit
    only ends a test that would hang; nothing is measured by it. */
inline bool pumpUntil (const std::function<bool()>& done, juce::uint32 limitMs = 10000)
{
    const auto limit = juce::Time::getMillisecondCounter() + limitMs;
    while (! done())
    {
        if (juce::Time::getMillisecondCounter() > limit)
            return false;
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    }
    return true;
}

/** A UDP port on this machine that was free a moment ago. */
inline int freeUdpPort()
{
    juce::DatagramSocket probe;
    probe.bindToPort (0);
    const auto port = probe.getBoundPort();
    probe.shutdown();
    return port;
}
} // namespace zarpo::testing
