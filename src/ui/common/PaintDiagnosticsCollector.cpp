/*
 * A scoped timer measures from its construction to its destruction and hands the seconds to the
 * collector, which adds them to its counters if the component is watched. drain() copies the
 * counters out and starts a new period. The collector also listens to the watched components, so a
 * deleted one leaves both the list and the slowest slot.
 */
#include "ui/common/PaintDiagnosticsCollector.h"

#include "ui/common/UiTime.h"

#include <algorithm>

namespace zarpo
{
PaintDiagnosticsCollector::ScopedPaintTimer::ScopedPaintTimer (PaintDiagnosticsCollector* c, juce::Component& comp) noexcept
    : collector (c), component (comp)
{
    if (collector != nullptr)
        startMs = UiTime::getMillisecondCounterHiRes();
}

PaintDiagnosticsCollector::ScopedPaintTimer::~ScopedPaintTimer()
{
    if (collector != nullptr)
        collector->componentPainted (component, (UiTime::getMillisecondCounterHiRes() - startMs) / 1000.0);
}

PaintDiagnosticsCollector::~PaintDiagnosticsCollector() { unregisterAll(); }

void PaintDiagnosticsCollector::registerComponent (juce::Component& component)
{
    if (isWatching (component))
        return;
    component.addComponentListener (this);
    watched.push_back (&component);
}

void PaintDiagnosticsCollector::unregisterAll()
{
    for (auto* c : watched)
        if (c != nullptr)
            c->removeComponentListener (this);
    watched.clear();
}

PaintDiagnosticsCollector::Stats PaintDiagnosticsCollector::drain() noexcept
{
    const auto result = stats;
    stats = {};
    return result;
}

bool PaintDiagnosticsCollector::isWatching (const juce::Component& component) const noexcept
{
    return std::find (watched.begin(), watched.end(), &component) != watched.end();
}

void PaintDiagnosticsCollector::componentPainted (juce::Component& component, double seconds) noexcept
{
    if (! isWatching (component))
        return;
    const auto micros = seconds * 1'000'000.0;
    ++stats.paintCount;
    stats.totalMicros += micros;
    // Strictly greater, so on a tie the earlier paint stays the slowest.
    if (micros > stats.maxMicros)
    {
        stats.maxMicros = micros;
        stats.slowest = &component;
    }
}

void PaintDiagnosticsCollector::componentBeingDeleted (juce::Component& component)
{
    std::erase (watched, &component);
    // Only the pointer goes: maxMicros keeps its value, so drain() can return a longest time with
    // no component beside it.
    if (stats.slowest == &component)
        stats.slowest = nullptr;
}
} // namespace zarpo
