/*
 * Answers time queries and delayed calls from the installed source or, with none, from JUCE.
 */
#include "ui/common/UiTime.h"

namespace zarpo
{
namespace
{
UiTime::Source* installed = nullptr;
} // namespace

juce::uint32 UiTime::getMillisecondCounter()
{
    // Both counters read the same source function, so they agree under a source; here the fraction
    // is cut, and 1234.9 gives 1234.
    if (installed != nullptr)
        return (juce::uint32) installed->getMillisecondCounterHiRes();
    return juce::Time::getMillisecondCounter();
}

double UiTime::getMillisecondCounterHiRes()
{
    if (installed != nullptr)
        return installed->getMillisecondCounterHiRes();
    return juce::Time::getMillisecondCounterHiRes();
}

void UiTime::callAfterDelay (int milliseconds, std::function<void()> call)
{
    if (installed != nullptr)
        installed->callAfterDelay (milliseconds, std::move (call));
    else
        juce::Timer::callAfterDelay (milliseconds, std::move (call));
}

void UiTime::setSource (Source* source) noexcept { installed = source; }
} // namespace zarpo
