#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace zarpo::testing
{
/** Counts the repaints a component asks for, whether or not it is on screen. It takes the place
    of the component's cached image, which the component owns and deletes, so the component must
    not be painted while it is counted. */
class RepaintCounter : public juce::CachedComponentImage
{
public:
    /** Installs a counter on the component, starting at 0; the component owns it. */
    static RepaintCounter& installOn (juce::Component& component)
    {
        auto* counter = new RepaintCounter();
        component.setCachedComponentImage (counter);
        counter->reset();
        return *counter;
    }

    int count() const noexcept { return requests; }
    void reset() noexcept { requests = 0; }

    void paint (juce::Graphics&) override {}
    bool invalidateAll() override { ++requests; return true; }
    bool invalidate (const juce::Rectangle<int>&) override { ++requests; return true; }
    void releaseResources() override {}

private:
    RepaintCounter() = default;
    int requests = 0;
};
} // namespace zarpo::testing
