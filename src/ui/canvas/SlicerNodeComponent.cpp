#include "ui/canvas/SlicerNodeComponent.h"

#include "composition/Slicer.h"
#include "ui/canvas/WaveformNodeComponent.h"
#include "ui/lookandfeel/ZarpoLookAndFeel.h"

#include <algorithm>

namespace zarpo
{
using LF = ZarpoLookAndFeel;

SlicerNodeComponent::SlicerNodeComponent (Slicer* slicerToShow) : NodeComponent (slicerToShow), slicer (slicerToShow)
{
    setSize (160, 110);
}

juce::Colour SlicerNodeComponent::getNodeColour() const
{
    return LF::getNodeColour (8);
}

juce::Colour SlicerNodeComponent::getInputPortRingColour (int port) const
{
    return signalTypeToColour (port == 1 ? CompositionNode::SignalType::Audio : CompositionNode::SignalType::Midi);
}

void SlicerNodeComponent::updateVisualState()
{
    if (slicer == nullptr)
        return;
    if (WaveformNodeComponent::trackThumbnail (*this, &slicer->getThumbnail(), thumbnailLoaded))
        return;

    // The player publishes the set after every audio block; a slice that starts or stops
    // sounding repaints its own span.
    if (const auto sounding = slicer->activeSliceMask.load (std::memory_order_relaxed); sounding != shownSlices)
    {
        const auto changed = sounding ^ shownSlices;
        shownSlices = sounding;
        const auto content = getContentArea();
        for (int j = 0; j < maxShadedSlices; ++j)
            if ((changed & (std::uint64_t { 1 } << j)) != 0)
                repaintArea (sliceArea (content, j));
    }

    const int activity = slicer->getActivityCounter();
    if (activity != lastActivity)
    {
        lastActivity = activity;
        activityPulse = 1.0f;
    }
}

std::optional<juce::uint64> SlicerNodeComponent::getContentDigest()
{
    BoxPicture::Digest d;
    if (slicer == nullptr)
        return d.get();
    WaveformNodeComponent::addThumbnail (d, &slicer->getThumbnail());
    d.add (slicer->audioBuffer.getNumSamples()).add (slicer->sliceMarkers.size());
    for (auto marker : slicer->sliceMarkers)
        d.add (marker);
    return d.get();
}

juce::Rectangle<float> SlicerNodeComponent::sliceArea (juce::Rectangle<float> r, int j) const
{
    // A damaged file may hold markers out of order or far past the audio: the span is kept
    // inside the content and nothing is drawn backwards.
    const auto& markers = slicer->sliceMarkers;
    const auto numSamples = (double) slicer->audioBuffer.getNumSamples();
    const int numMarkers = (int) markers.size();
    if (j >= numMarkers || ! (numSamples > 0.0))
        return {};
    auto xOf = [&] (long long sample) { return r.getX() + (float) ((double) sample / numSamples) * r.getWidth(); };
    const float start = std::max (r.getX(), xOf (markers[(size_t) j]));
    const float end = std::min (r.getRight(), j + 1 < numMarkers ? xOf (markers[(size_t) j + 1]) : r.getRight());
    return end > start ? juce::Rectangle<float> (start, r.getY(), end - start, r.getHeight()) : juce::Rectangle<float>();
}

void SlicerNodeComponent::paintNode (juce::Graphics& g, juce::Rectangle<float> r)
{
    if (slicer == nullptr || ! WaveformNodeComponent::paintThumbnail (g, &slicer->getThumbnail(), r))
        return;

    // The markers and the audio change only on this thread, so they are read here without the
    // player's lock; only the sounding set comes from the audio thread.
    const auto& markers = slicer->sliceMarkers;
    const auto numSamples = (double) slicer->audioBuffer.getNumSamples();
    if (markers.empty() || ! (numSamples > 0.0))
        return;

    const auto colour = LF::getNodeColour (8);
    auto xOf = [&] (long long sample) { return r.getX() + (float) ((double) sample / numSamples) * r.getWidth(); };
    const int numMarkers = (int) markers.size();

    g.setColour (colour.withAlpha (0.6f));
    for (int j = 1; j < numMarkers; ++j)
    {
        const float x = xOf (markers[(size_t) j]);
        if (x >= r.getX() && x <= r.getRight())
            g.drawLine (x, r.getY(), x, r.getBottom(), 1.0f);
    }
}

void SlicerNodeComponent::paintMoving (juce::Graphics& g, juce::Rectangle<float> r)
{
    if (slicer == nullptr || ! (slicer->getThumbnail().getTotalLength() > 0.0))
        return;   // "No Audio" has no slices
    const auto sounding = slicer->activeSliceMask.load (std::memory_order_relaxed);
    if (sounding == 0)
        return;
    g.setColour (LF::getNodeColour (8).withAlpha (0.35f));
    for (int j = 0; j < std::min ((int) slicer->sliceMarkers.size(), maxShadedSlices); ++j)
        if ((sounding & (std::uint64_t { 1 } << j)) != 0)
            if (const auto span = sliceArea (r, j); ! span.isEmpty())
                g.fillRect (span);
}
} // namespace zarpo
