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

juce::Rectangle<float> InputOutputNodeComponent::badgeBox (juce::Rectangle<float> r) const
{
    auto a = juce::Rectangle<float> (r.getX() + 8.0f, r.getY() + 4.0f, std::max (0.0f, r.getWidth() - 16.0f), std::max (0.0f, r.getHeight() - 8.0f));
    const auto row = a.removeFromTop (std::min (20.0f, a.getHeight()));
    const float bw = getLook().osc ? 20.0f : 16.0f;
    return { a.getX() + (a.getWidth() - bw) / 2.0f, row.getY() + (row.getHeight() - 16.0f) / 2.0f, bw, 16.0f };
}

void InputOutputNodeComponent::repaintPulse()
{
    NodeComponent::repaintPulse();
    repaintArea (badgeBox (getContentArea()).expanded (3.0f));
}

std::optional<juce::uint64> InputOutputNodeComponent::getContentDigest()
{
    BoxPicture::Digest d;
    if (node == nullptr)
        return d.get();
    const auto look = getLook();
    d.add (look.badge).add (look.badgeBase).add (look.osc).add (look.linkAudio).add (getMainText()).add (getDetailText());
    d.add (LF::getTextColour()).add (LF::getDimTextColour());
    return d.get();
}

void InputOutputNodeComponent::paintMoving (juce::Graphics& g, juce::Rectangle<float> r)
{
    if (node == nullptr || activityPulse <= 0.0f)
        return;
    // The glow sits behind the badge: its square is covered with the box's surface, lit, and
    // the content drawn on it again.
    const auto glow = badgeBox (r).expanded (3.0f);
    juce::Graphics::ScopedSaveState saved (g);
    g.reduceClipRegion (glow.getSmallestIntegerContainer());
    g.setColour (LF::getSurfaceColour());
    g.fillRect (glow.getSmallestIntegerContainer());
    g.setColour ((getLook().linkAudio ? LF::getAudioSignalColour() : LF::getAccentColour()).withAlpha (0.4f * activityPulse));
    g.fillRoundedRectangle (glow, 4.0f);
    const auto font = g.getCurrentFont();
    paintNode (g, r);
    g.setFont (font);
}
} // namespace zarpo
