/*
 * Draws a rhythm's active state as rows of dots with a playhead moving over them. paintNode draws
 * the dots, or "Empty" when no lane has a hit, and getContentDigest covers the same hits, length
 * and colours. updateVisualState copies the playing position on each call and repaints the line's
 * old and new places, and paintMoving draws the line from that copy.
 */
#include "ui/canvas/RhythmNodeComponent.h"

#include "composition/Rhythm.h"
#include "ui/lookandfeel/ZarpoLookAndFeel.h"

#include <cmath>

namespace zarpo
{
namespace
{
// The index is clamped, so -1 reads the first state and one past the end reads the last.
const auto& activeStateOf (const Rhythm& rhythm)
{
    return rhythm.states[(size_t) juce::jlimit (0, Rhythm::maxStates - 1, rhythm.getActiveStateIndex())];
}

template <typename State>
bool hasHits (const State& state)
{
    for (auto& lane : state.lanes)
        if (! lane.hits.empty())
            return true;
    return false;
}
} // namespace

using LF = ZarpoLookAndFeel;

RhythmNodeComponent::RhythmNodeComponent (Rhythm* rhythmToShow) : NodeComponent (rhythmToShow), rhythm (rhythmToShow)
{
    setSize (160, 150);
}

int RhythmNodeComponent::getNumOutputPorts() const
{
    if (rhythm == nullptr)
        return 1;
    return rhythm->states[(size_t) juce::jlimit (0, Rhythm::maxStates - 1, rhythm->getActiveStateIndex())].outputRouting == 1 ? 8 : 1;
}

juce::Point<float> RhythmNodeComponent::getOutputPortPosition (int port) const
{
    return NodeComponent::getOutputPortPosition (port);
}

juce::Colour RhythmNodeComponent::getNodeColour() const
{
    return LF::getNodeColour (6);
}

void RhythmNodeComponent::updateVisualState()
{
    if (rhythm == nullptr)
        return;
    const auto v = rhythm->getVisualState();
    // Set again on each call while notes sound, so the pulse starts over from full until the last
    // note ends.
    if (v.activeNotes > 0)
        activityPulse = 1.0f;
    // Has to run before position is overwritten, because the line's old place needs repainting
    // too.
    if (std::abs (v.position - position) > 1.0e-9)
        repaintLine (getContentArea(), position, v.position);
    position = v.position;
    soundingNotes = v.activeNotes;
}

std::optional<juce::uint64> RhythmNodeComponent::getContentDigest()
{
    BoxPicture::Digest d;
    if (rhythm == nullptr)
        return d.get();
    const auto& state = activeStateOf (*rhythm);
    d.add (rhythm->getActiveStateIndex()).add (state.length);
    for (auto& lane : state.lanes)
    {
        // The count marks where each lane ends, so moving a hit to another lane changes the digest
        // even if its start and velocity stay the same.
        d.add (lane.hits.size());
        for (auto& hit : lane.hits)
            d.add (hit.start).add (hit.velocity);
    }
    d.add (LF::getDimTextColour()).add (LF::getTextColour());
    return d.get();
}

void RhythmNodeComponent::paintNode (juce::Graphics& g, juce::Rectangle<float> r)
{
    if (rhythm == nullptr)
        return;

    const auto& state = activeStateOf (*rhythm);
    if (! hasHits (state))
    {
        g.setColour (LF::getDimTextColour());
        g.setFont (g.getCurrentFont().withHeight (10.0f));
        g.drawText ("Empty", r, juce::Justification::centred, true);
        return;
    }

    const float lh = r.getHeight() / 8.0f;
    // With 80 units of height a lane is 10 high and a dot 3, so lane 0 starts at 73.5 and lane 7
    // at 3.5. At a height of 8 or less the dot size is not above zero and no dots are drawn.
    const float c = std::min (3.0f, lh - 1.0f);
    const double length = state.length;
    if (c > 0.0f && length > 0.0 && std::isfinite (length))
        for (int i = 0; i < Rhythm::numLanes; ++i)
        {
            const float top = r.getY() + (float) (7 - i) * lh + (lh - c) / 2.0f;
            for (auto& hit : state.lanes[(size_t) i].hits)
            {
                const auto fraction = hit.start / length;
                if (! (fraction >= 0.0 && fraction < 1.0))
                    continue;   // not a number, or outside the rhythm's span (a damaged file)
                // Velocity 0 still shows at half strength; 0.6 gives an alpha of 0.8.
                g.setColour (LF::getTextColour().withAlpha (juce::jlimit (0.0f, 1.0f, 0.5f + 0.5f * hit.velocity)));
                g.fillRect (r.getX() + (float) fraction * r.getWidth(), top, c, c);
            }
        }
}

void RhythmNodeComponent::paintMoving (juce::Graphics& g, juce::Rectangle<float> r)
{
    if (rhythm == nullptr)
        return;
    // At position 0 there is no line, and an empty rhythm keeps its text uncrossed.
    if (hasHits (activeStateOf (*rhythm)) && position > 0.0)
    {
        const float x = r.getX() + (float) position * r.getWidth();
        g.setColour (LF::getPlayheadLine().withAlpha (0.7f));
        g.drawLine (x, r.getY(), x, r.getBottom(), 2.0f);
    }
}
} // namespace zarpo
