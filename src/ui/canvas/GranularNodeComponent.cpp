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

    // The player publishes the set after every audio block; the dots row and the position line
    // repaint when they change, the thumbnail stays in the picture.
    const auto content = getContentArea();
    const int dots = std::min (std::popcount (granular->activeGrainMask.load (std::memory_order_relaxed)), maxGrainDots);
    if (dots != shownDots)
    {
        shownDots = dots;
        repaintArea (dotsArea (content));
    }
    if (const auto p = currentPosition(); p != shownPosition)
    {
        if (shownPosition)
            repaintArea (lineArea (content, *shownPosition));
        if (p)
            repaintArea (lineArea (content, *p));
        shownPosition = p;
    }

    const int activity = granular->getActivityCounter();
    if (activity != lastActivity)
    {
        lastActivity = activity;
        activityPulse = 1.0f;
    }
}

std::optional<float> GranularNodeComponent::currentPosition() const
{
    // A modulation gone wild (not a number) must not reach the rasteriser.
    if (const auto* position = granular != nullptr ? granular->findParam ("position") : nullptr)
        if (const float e = position->getEffectiveValue(); std::isfinite (e))
            return e;
    return std::nullopt;
}

juce::Rectangle<float> GranularNodeComponent::dotsArea (juce::Rectangle<float> r)
{
    return { r.getX(), r.getY() + r.getHeight() - 8.0f, r.getWidth(), 4.0f };
}

std::optional<juce::uint64> GranularNodeComponent::getContentDigest()
{
    BoxPicture::Digest d;
    if (granular != nullptr)
        WaveformNodeComponent::addThumbnail (d, &granular->getThumbnail());
    return d.get();
}

void GranularNodeComponent::paintNode (juce::Graphics& g, juce::Rectangle<float> r)
{
    if (granular != nullptr)
        WaveformNodeComponent::paintThumbnail (g, &granular->getThumbnail(), r);
}

void GranularNodeComponent::paintMoving (juce::Graphics& g, juce::Rectangle<float> r)
{
    if (granular == nullptr || ! (granular->getThumbnail().getTotalLength() > 0.0))
        return;   // "No Audio" has no position

    const auto colour = LF::getNodeColour (11);
    if (const auto p = currentPosition())
    {
        const float x = r.getX() + *p * r.getWidth();
        g.setColour (colour.withAlpha (0.7f));
        g.drawLine (x, r.getY(), x, r.getBottom(), 1.5f);
    }

    const int dots = std::min (std::popcount (granular->activeGrainMask.load (std::memory_order_relaxed)), maxGrainDots);
    if (dots == 0)
        return;
    const float spacing = r.getWidth() / (float) (dots + 1);
    g.setColour (colour);
    for (int i = 1; i <= dots; ++i)
        g.fillEllipse (r.getX() + (float) i * spacing - 2.0f, r.getY() + r.getHeight() - 8.0f, 4.0f, 4.0f);
}
} // namespace zarpo
