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
    if (v.activeNotes > 0 && previousSoundingNotes == 0)
        activityPulse = 1.0f;
    previousSoundingNotes = v.activeNotes;
    if (std::abs (v.phase - position) > 1.0e-4 || v.activeNotes != soundingNotes)
    {
        position = v.phase;
        soundingNotes = v.activeNotes;
        requestRepaint();
    }
}

void GeneratorNodeComponent::paintNode (juce::Graphics& g, juce::Rectangle<float> r)
{
    if (generator == nullptr)
        return;

    const auto& state = generator->getActiveGeneratorState();
    g.setFont (g.getCurrentFont().withHeight (9.0f));
    g.setColour (LF::getDimTextColour());
    g.drawText ("Scale: " + state.scaleRule.scaleName, r.removeFromTop (std::min (12.0f, r.getHeight())), juce::Justification::centredLeft, true);
    g.drawText ("Rhythm: " + state.rhythmRule.patternName, r.removeFromTop (std::min (12.0f, r.getHeight())), juce::Justification::centredLeft, true);

    const auto bars = r.removeFromTop (std::min (20.0f, r.getHeight()));
    const auto& weights = state.scaleRule.degreeWeights;
    if (! weights.empty())
    {
        const float slot = r.getWidth() / (float) weights.size();
        const float hw = bars.getHeight(), yb = bars.getBottom();
        for (size_t j = 0; j < weights.size(); ++j)
        {
            const float v = juce::jlimit (0.0f, 1.0f, std::isfinite (weights[j]) ? weights[j] : 0.0f);
            g.setColour (LF::getAccentColour().withAlpha (0.5f + 0.5f * v));
            g.fillRect (r.getX() + (float) j * slot + 1.0f, yb - hw * v, slot - 2.0f, hw * v);
        }
    }

    const auto bar = r.removeFromBottom (std::min (4.0f, r.getHeight()));
    g.setColour (LF::getSurfaceInset());
    g.fillRoundedRectangle (bar, 2.0f);
    g.setColour (LF::getAccentColour());
    g.fillRoundedRectangle (bar.withWidth (juce::jlimit (0.0f, bar.getWidth(), (float) position * bar.getWidth())), 2.0f);
}
} // namespace zarpo
