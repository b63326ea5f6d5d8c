#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

namespace zarpo
{
/** Sums the paint times of a chosen set of components and remembers the slowest, until drained. [msg] */
class PaintDiagnosticsCollector : private juce::ComponentListener
{
public:
    struct Stats
    {
        int paintCount = 0;
        double maxMicros = 0.0;
        double totalMicros = 0.0;
        juce::Component* slowest = nullptr;
    };

    /** Times one paint of a component and reports it to the collector when that watches the
        component. Placed at the top of the component's paint; a null collector times nothing. */
    class ScopedPaintTimer
    {
    public:
        ScopedPaintTimer (PaintDiagnosticsCollector* collector, juce::Component& component) noexcept;
        ~ScopedPaintTimer();

    private:
        PaintDiagnosticsCollector* collector;
        juce::Component& component;
        double startMs = 0.0;
        JUCE_DECLARE_NON_COPYABLE (ScopedPaintTimer)
    };

    PaintDiagnosticsCollector() = default;
    ~PaintDiagnosticsCollector() override;

    /** Watches the component; a second registration does nothing. */
    void registerComponent (juce::Component& component);
    /** Stops watching every component; the counters stay. */
    void unregisterAll();
    /** The counters since the last drain; then zeros and no slowest component. */
    Stats drain() noexcept;

    /** One finished paint of a component, in seconds; ignored unless the component is watched.
        A few sums, no allocation. */
    void componentPainted (juce::Component& component, double seconds) noexcept;

    bool isWatching (const juce::Component& component) const noexcept;

private:
    void componentBeingDeleted (juce::Component& component) override;

    std::vector<juce::Component*> watched;
    Stats stats;

    JUCE_DECLARE_NON_COPYABLE (PaintDiagnosticsCollector)
};
} // namespace zarpo
