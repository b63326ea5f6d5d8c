#include "ui/canvas/InputOutputNodeComponent.h"

#include "ui/lookandfeel/ZarpoLookAndFeel.h"

namespace zarpo
{
using LF = ZarpoLookAndFeel;

InputOutputNodeComponent::InputOutputNodeComponent (CompositionNode* nodeToShow, int width) : NodeComponent (nodeToShow)
{
    setSize (width, 90);
}

void InputOutputNodeComponent::updateVisualState()
{
    if (node == nullptr)
        return;
    if (const int activity = node->getActivityCounter(); activity != lastActivity)
    {
        lastActivity = activity;
        activityPulse = 1.0f;
        // The Link Audio box lets the base repaint while the pulse decays.
        if (! getLook().linkAudio)
            requestRepaint();
    }
}

void InputOutputNodeComponent::paintNode (juce::Graphics& g, juce::Rectangle<float> r)
{
    if (node == nullptr)
        return;

    const auto look = getLook();
    auto a = juce::Rectangle<float> (r.getX() + 8.0f, r.getY() + 4.0f, std::max (0.0f, r.getWidth() - 16.0f), std::max (0.0f, r.getHeight() - 8.0f));
    const auto row = a.removeFromTop (std::min (20.0f, a.getHeight()));
    const float bw = look.osc ? 20.0f : 16.0f;
    const juce::Rectangle<float> box (a.getX() + (a.getWidth() - bw) / 2.0f, row.getY() + (row.getHeight() - 16.0f) / 2.0f, bw, 16.0f);

    if (activityPulse > 0.0f)
    {
        g.setColour ((look.linkAudio ? LF::getAudioSignalColour() : LF::getAccentColour()).withAlpha (0.4f * activityPulse));
        g.fillRoundedRectangle (box.expanded (3.0f), 4.0f);
    }

    const auto badgeColour = look.badgeBase.brighter (0.3f);
    const auto badge = box.expanded (2.0f, 0.0f);
    g.setColour (badgeColour);
    g.fillRoundedRectangle (badge, 3.0f);
    g.setColour (LF::contrastingTextFor (badgeColour));
    g.setFont (LF::getInterStatic (look.osc ? 9.0f : 10.0f, LF::FontWeight::Bold));
    g.drawText (look.badge, badge, juce::Justification::centred, true);

    if (look.osc)
        a.removeFromTop (std::min (2.0f, a.getHeight()));

    g.setColour (LF::getTextColour().withAlpha (0.8f));
    g.setFont (look.osc ? LF::getInterStatic (10.0f, LF::FontWeight::Bold) : juce::Font (11.0f));
    g.drawText (getMainText(), a.removeFromTop (std::min (14.0f, a.getHeight())), juce::Justification::centred, true);

    g.setColour (LF::getDimTextColour());
    g.setFont (look.osc ? LF::getInterStatic (9.0f, LF::FontWeight::Regular) : juce::Font (9.0f));
    g.drawText (getDetailText(), a.removeFromTop (std::min (look.linkAudio ? 26.0f : 12.0f, a.getHeight())), juce::Justification::centred, true);
}
} // namespace zarpo
