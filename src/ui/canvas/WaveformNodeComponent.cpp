/*
 * Draws an audio thumbnail with a playhead line for each enabled lane, and repaints only what
 * changed between frames. updateVisualState is the frame step: it first lets trackThumbnail follow
 * the loading audio, and otherwise compares the lanes' positions with lanePositions, the copy that
 * paintMoving draws from. The thumbnail belongs to the still picture, whose content digest changes
 * as more of it loads, while the playheads are painted apart from it. The thumbnail helpers are
 * static and take a null thumbnail, so they work without a Waveform.
 */
#include "ui/canvas/WaveformNodeComponent.h"

#include "composition/Pattern.h"
#include "composition/Waveform.h"
#include "ui/lookandfeel/ZarpoLookAndFeel.h"

#include <cmath>

namespace zarpo
{
using LF = ZarpoLookAndFeel;

WaveformNodeComponent::WaveformNodeComponent (Waveform* waveformToShow) : NodeComponent (waveformToShow), waveform (waveformToShow)
{
    setSize (160, 110);
}

int WaveformNodeComponent::getNumOutputPorts() const
{
    return waveform != nullptr && waveform->outputRouting == 1 ? 4 : 1;
}

juce::Point<float> WaveformNodeComponent::getOutputPortPosition (int port) const
{
    return NodeComponent::getOutputPortPosition (port);
}

juce::Colour WaveformNodeComponent::getNodeColour() const
{
    return LF::getNodeColour (7);
}

bool WaveformNodeComponent::trackThumbnail (NodeComponent& box, juce::AudioThumbnail* thumbnail, bool& loaded)
{
    // A thumbnail that starts loading again clears the flag, so its progress is followed anew.
    if (loaded && thumbnail != nullptr && ! thumbnail->isFullyLoaded())
        loaded = false;
    if (loaded || thumbnail == nullptr)
        return false;
    // The flag is set before the repaint below, so the frame that finds loading finished still
    // repaints once and shows the last part.
    if (thumbnail->isFullyLoaded())
        loaded = true;
    if (thumbnail->getTotalLength() > 0.0)
    {
        box.repaint();
        return true;
    }
    return false;
}

bool WaveformNodeComponent::paintThumbnail (juce::Graphics& g, juce::AudioThumbnail* thumbnail, juce::Rectangle<float> r)
{
    // The negated comparison also catches a length that is not a number.
    if (thumbnail == nullptr || ! (thumbnail->getTotalLength() > 0.0))
    {
        g.setColour (LF::getDimTextColour());
        g.setFont (juce::Font (10.0f));
        g.drawText ("No Audio", r, juce::Justification::centred, true);
        return false;
    }
    g.setColour (LF::getWaveformFill());
    thumbnail->drawChannels (g, r.toNearestInt(), 0.0, thumbnail->getTotalLength(), 1.0f);
    return true;
}

void WaveformNodeComponent::updateVisualState()
{
    if (waveform == nullptr)
        return;
    // After a thumbnail repaint lanePositions stays as it was, so a later frame still finds any
    // playhead movement.
    if (trackThumbnail (*this, &waveform->getThumbnail(), thumbnailLoaded))
        return;

    const auto positions = waveform->getLaneVisualStates();
    bool changed = false;
    for (size_t i = 0; i < positions.size(); ++i)
        changed = changed || std::abs (positions[i] - lanePositions[i]) > 1.0e-9;
    if (changed)
    {
        // Both old and new positions are passed on, since a line has to vanish from one place and
        // appear at the other.
        const auto content = getContentArea();
        for (size_t i = 0; i < positions.size(); ++i)
            if (std::abs (positions[i] - lanePositions[i]) > 1.0e-9)
                repaintLine (content, lanePositions[i], positions[i]);
        // Copied only after the loop above, which still needs the old positions.
        std::copy (positions.begin(), positions.end(), lanePositions.begin());
    }
}

void WaveformNodeComponent::addThumbnail (BoxPicture::Digest& d, juce::AudioThumbnail* thumbnail)
{
    // The presence flag goes in even for null, so a missing thumbnail and an existing one add
    // different data.
    d.add (thumbnail != nullptr);
    if (thumbnail != nullptr)
        d.add (thumbnail->getHashCode()).add (thumbnail->getTotalLength()).add (thumbnail->getNumSamplesFinished()).add (thumbnail->getNumChannels());
    d.add (LF::getWaveformFill()).add (LF::getDimTextColour());
}

std::optional<juce::uint64> WaveformNodeComponent::getContentDigest()
{
    BoxPicture::Digest d;
    if (waveform != nullptr)
        addThumbnail (d, &waveform->getThumbnail());
    return d.get();
}

void WaveformNodeComponent::paintNode (juce::Graphics& g, juce::Rectangle<float> r)
{
    if (waveform != nullptr)
        paintThumbnail (g, &waveform->getThumbnail(), r);
}

void WaveformNodeComponent::paintMoving (juce::Graphics& g, juce::Rectangle<float> r)
{
    auto* thumbnail = waveform != nullptr ? &waveform->getThumbnail() : nullptr;
    if (thumbnail == nullptr || ! (thumbnail->getTotalLength() > 0.0))
        return;   // "No Audio" has no playheads
    for (size_t i = 0; i < lanePositions.size(); ++i)
    {
        const double p = lanePositions[i];
        // A lane at exactly 0 gets no line. Positions are fractions of the width: 0.25 in an area
        // 120 wide lands 30 from its left edge.
        if (! waveform->lanes[i].enabled || ! (p > 0.0))
            continue;
        const float x = r.getX() + (float) p * r.getWidth();
        g.setColour (juce::Colour (Pattern::laneColours[i]).withAlpha (0.7f));
        g.drawLine (x, r.getY(), x, r.getBottom(), 2.0f);
    }
}
} // namespace zarpo
