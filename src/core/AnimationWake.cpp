/*
 * Holds one handler for the whole process in an atomic; notify loads it once, so the pointer it
 * tests is the one it calls.
 */
#include "core/AnimationWake.h"

#include <juce_events/juce_events.h>

#include <atomic>

namespace zarpo::AnimationWake
{
namespace
{
std::atomic<Handler> installed { nullptr };
} // namespace

void setHandler (Handler handler) noexcept { installed.store (handler); }

void notify()
{
    if (auto* handler = installed.load(); handler != nullptr && juce::MessageManager::existsAndIsCurrentThread())
        handler();
}
} // namespace zarpo::AnimationWake
