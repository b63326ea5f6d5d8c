#pragma once

#include <juce_events/juce_events.h>

/** Which thread is the message thread, asked from any thread. */
namespace zarpo::messagethread
{
/** Whether the caller runs on the message thread; false without a message manager. Takes no
    lock, unlike the framework's own test (the id is set once, as the program starts), so the
    clock thread may ask on every step. [any] */
inline bool isCurrent() noexcept
{
    const auto* manager = juce::MessageManager::getInstanceWithoutCreating();
    return manager != nullptr && manager->getCurrentMessageThread() == juce::Thread::getCurrentThreadId();
}
} // namespace zarpo::messagethread
