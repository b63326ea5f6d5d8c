#include "ui/canvas/GranularNodeComponent.h"

#include "composition/Granular.h"
#include "ui/canvas/WaveformNodeComponent.h"
#include "ui/lookandfeel/ZarpoLookAndFeel.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace zarpo
{
using LF = ZarpoLookAndFeel;

GranularNodeComponent::GranularNodeComponent (Granular* granularToShow) : NodeComponent (granularToShow), granular (granularToShow)
{
    setSize (160, 110);
}

juce::Colour GranularNodeComponent::getNodeColour() const
{
    return LF::getNodeColour (11);
}

void GranularNodeComponent::updateVisualState()
{
    if (granular == nullptr)
        return;
    // Unlike the other audio boxes, a loading thumbnail's repaint does not end the frame's update.
    WaveformNodeComponent::trackThumbnail (*this, &granular->getThumbnail(), thumbnailLoaded);

    // The player publishes the set after every audio block; while any grain sounds the dots move.
    if (granular->activeGrainMask.load (std::memory_order_relaxed) != 0)
        requestRepaint();

    const int activity = granular->getActivityCounter();
    if (activity != lastActivity)
    {
        lastActivity = activity;
        activityPulse = 1.0f;
        requestRepaint();
    }
}

void GranularNodeComponent::paintNode (juce::Graphics& g, juce::Rectangle<float> r)
{
    if (granular == nullptr || ! WaveformNodeComponent::paintThumbnail (g, &granular->getThumbnail(), r))
        return;

    const auto colour = LF::getNodeColour (11);
    if (const auto* position = granular->findParam ("position"))
    {
        // A modulation gone wild (not a number) must not reach the rasteriser.
        if (const float e = position->getEffectiveValue(); std::isfinite (e))
        {
            const float x = r.getX() + e * r.getWidth();
            g.setColour (colour.withAlpha (0.7f));
            g.drawLine (x, r.getY(), x, r.getBottom(), 1.5f);
        }
    }

    const auto sounding = granular->activeGrainMask.load (std::memory_order_relaxed);
    if (sounding == 0)
        return;
    const int dots = std::min (std::popcount (sounding), maxGrainDots);
    const float spacing = r.getWidth() / (float) (dots + 1);
    g.setColour (colour);
    for (int i = 1; i <= dots; ++i)
        g.fillEllipse (r.getX() + (float) i * spacing - 2.0f, r.getY() + r.getHeight() - 8.0f, 4.0f, 4.0f);
}
} // namespace zarpo
