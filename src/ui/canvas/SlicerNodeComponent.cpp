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

    // The player publishes the set after every audio block; while anything sounds the shading moves.
    if (slicer->activeSliceMask.load (std::memory_order_relaxed) != 0)
        requestRepaint();

    const int activity = slicer->getActivityCounter();
    if (activity != lastActivity)
    {
        lastActivity = activity;
        activityPulse = 1.0f;
        requestRepaint();
    }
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

    const auto sounding = slicer->activeSliceMask.load (std::memory_order_relaxed);
    g.setColour (colour.withAlpha (0.35f));
    for (int j = 0; j < std::min (numMarkers, maxShadedSlices); ++j)
    {
        if ((sounding & (std::uint64_t { 1 } << j)) == 0)
            continue;
        // A damaged file may hold markers out of order or far past the audio: the span is kept
        // inside the content and nothing is drawn backwards.
        const float start = std::max (r.getX(), xOf (markers[(size_t) j]));
        const float end = std::min (r.getRight(), j + 1 < numMarkers ? xOf (markers[(size_t) j + 1]) : r.getRight());
        if (end > start)
            g.fillRect (juce::Rectangle<float> (start, r.getY(), end - start, r.getHeight()));
    }

    g.setColour (colour.withAlpha (0.6f));
    for (int j = 1; j < numMarkers; ++j)
    {
        const float x = xOf (markers[(size_t) j]);
        if (x >= r.getX() && x <= r.getRight())
            g.drawLine (x, r.getY(), x, r.getBottom(), 1.0f);
    }
}
} // namespace zarpo
