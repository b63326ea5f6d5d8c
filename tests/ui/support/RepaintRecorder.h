#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace zarpo::testing
{
/** Keeps every area a component asks to repaint, in its own coordinates, whether or not it is on
    screen. Like RepaintCounter it takes the place of the component's cached image, which the
    component owns and deletes, so the component must not be painted while it records. */
class RepaintRecorder : public juce::CachedComponentImage
{
public:
    static RepaintRecorder& installOn (juce::Component& component)
    {
        auto* recorder = new RepaintRecorder (component);
        component.setCachedComponentImage (recorder);
        recorder->reset();
        return *recorder;
    }

    /** The areas in the order asked, overlaps kept. */
    const juce::Array<juce::Rectangle<int>>& areas() const noexcept { return asked; }
    juce::int64 pixels() const noexcept
    {
        juce::int64 sum = 0;
        for (const auto& r : asked)
            sum += (juce::int64) r.getWidth() * r.getHeight();
        return sum;
    }
    void reset() noexcept { asked.clearQuick(); }

    void paint (juce::Graphics&) override {}
    bool invalidateAll() override { return invalidate (owner.getLocalBounds()); }
    bool invalidate (const juce::Rectangle<int>& area) override
    {
        asked.add (area);
        return true;
    }
    void releaseResources() override {}

private:
    explicit RepaintRecorder (juce::Component& c) : owner (c) {}
    juce::Component& owner;
    juce::Array<juce::Rectangle<int>> asked;
};
} // namespace zarpo::testing
