/*
 * Draws a generator's box: its scale and rhythm names, a column per degree weight and a bar
 * showing the playing position. updateVisualState polls the generator and keeps the position that
 * paintMoving later draws, while paintNode reads names and weights straight from the generator's
 * active state. Both paints and the bar's repaint take their layout from rowsOf, and without a
 * generator nothing is drawn.
 */
#include "ui/canvas/GeneratorNodeComponent.h"

#include "composition/Generator.h"
#include "ui/lookandfeel/ZarpoLookAndFeel.h"

#include <cmath>

namespace zarpo
{
using LF = ZarpoLookAndFeel;

GeneratorNodeComponent::GeneratorNodeComponent (Generator* generatorToShow) : NodeComponent (generatorToShow), generator (generatorToShow)
{
    setSize (160, 110);
}

juce::Colour GeneratorNodeComponent::getNodeColour() const
{
    return LF::getNodeColour (1);
}

void GeneratorNodeComponent::updateVisualState()
{
    if (generator == nullptr)
        return;
    const auto v = generator->getVisualState();
    // Only the step from silence to sound starts a pulse; going from two notes to three does not.
    // The previous count must therefore be stored after this test.
    if (v.activeNotes > 0 && previousSoundingNotes == 0)
        activityPulse = 1.0f;
    previousSoundingNotes = v.activeNotes;
    // Compared with the last accepted phase, so slow movement adds up: steps of 0.00004 repaint on
    // the third.
    if (std::abs (v.phase - position) > 1.0e-4)
    {
        position = v.phase;
        repaintArea (rowsOf (getContentArea()).bar);
    }
    soundingNotes = v.activeNotes;
}

GeneratorNodeComponent::Rows GeneratorNodeComponent::rowsOf (juce::Rectangle<float> r)
{
    Rows rows;
    rows.scale = r.removeFromTop (std::min (12.0f, r.getHeight()));
    rows.rhythm = r.removeFromTop (std::min (12.0f, r.getHeight()));
    rows.bars = r.removeFromTop (std::min (20.0f, r.getHeight()));
    // Copied before the bar is cut off, so rest includes the bar's row. A height of 60 leaves 16
    // here, the lowest 4 being the bar; a height of 30 leaves bars 6 and the bar nothing.
    rows.rest = r;
    rows.bar = r.removeFromBottom (std::min (4.0f, r.getHeight()));
    return rows;
}

std::optional<juce::uint64> GeneratorNodeComponent::getContentDigest()
{
    BoxPicture::Digest d;
    if (generator == nullptr)
        return d.get();
    const auto& state = generator->getActiveGeneratorState();
    // These are the values paintNode draws from, so whatever it newly reads belongs here too. The
    // weight count goes in ahead of the weights themselves.
    d.add (state.scaleRule.scaleName).add (state.rhythmRule.patternName).add (state.scaleRule.degreeWeights.size());
    for (auto w : state.scaleRule.degreeWeights)
        d.add (w);
    d.add (LF::getDimTextColour()).add (LF::getAccentColour());
    return d.get();
}

void GeneratorNodeComponent::paintNode (juce::Graphics& g, juce::Rectangle<float> r)
{
    if (generator == nullptr)
        return;

    const auto& state = generator->getActiveGeneratorState();
    const auto rows = rowsOf (r);
    g.setFont (g.getCurrentFont().withHeight (9.0f));
    g.setColour (LF::getDimTextColour());
    g.drawText ("Scale: " + state.scaleRule.scaleName, rows.scale, juce::Justification::centredLeft, true);
    g.drawText ("Rhythm: " + state.rhythmRule.patternName, rows.rhythm, juce::Justification::centredLeft, true);

    const auto& weights = state.scaleRule.degreeWeights;
    if (! weights.empty())
    {
        const float slot = rows.rest.getWidth() / (float) weights.size();
        const float hw = rows.bars.getHeight(), yb = rows.bars.getBottom();
        for (size_t j = 0; j < weights.size(); ++j)
        {
            // A weight that is not finite counts as 0, since clamping alone would not catch a NaN.
            // A weight of 0.5 gives an alpha of 0.75 and half the row's height.
            const float v = juce::jlimit (0.0f, 1.0f, std::isfinite (weights[j]) ? weights[j] : 0.0f);
            g.setColour (LF::getAccentColour().withAlpha (0.5f + 0.5f * v));
            g.fillRect (rows.rest.getX() + (float) j * slot + 1.0f, yb - hw * v, slot - 2.0f, hw * v);
        }
    }
}

void GeneratorNodeComponent::paintMoving (juce::Graphics& g, juce::Rectangle<float> r)
{
    if (generator == nullptr)
        return;
    const auto bar = rowsOf (r).bar;
    g.setColour (LF::getSurfaceInset());
    g.fillRoundedRectangle (bar, 2.0f);
    g.setColour (LF::getAccentColour());
    // Clamped so a phase outside 0..1 stays within the track; 0.25 on a 120 pixel bar fills 30.
    g.fillRoundedRectangle (bar.withWidth (juce::jlimit (0.0f, bar.getWidth(), (float) position * bar.getWidth())), 2.0f);
}
} // namespace zarpo
