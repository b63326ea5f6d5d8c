/*
 * Draws a plug-in node's box in two layers and keeps them current. paintNode draws what stands
 * still, the badge or icon and the name, or a warning when the plug-in is missing, and
 * getContentDigest sums up the values that layer depends on. updateVisualState starts an activity
 * pulse, repaintPulse marks the square it lights, and paintMoving draws the glow there with icon
 * and name over it. The icon, the glow and its repaint share the geometry of glowArea.
 */
#include "ui/canvas/PluginNodeComponent.h"

#include "composition/PluginNode.h"
#include "ui/lookandfeel/ZarpoLookAndFeel.h"

namespace zarpo
{
using LF = ZarpoLookAndFeel;

PluginNodeComponent::PluginNodeComponent (PluginNode* pluginToShow) : NodeComponent (pluginToShow), plugin (pluginToShow)
{
    setSize (160, 90);
}

int PluginNodeComponent::getNumInputPorts() const
{
    if (plugin == nullptr || plugin->isMidiEffect)
        return 1;
    return plugin->acceptsControlInput() ? 2 : 1;
}

juce::Colour PluginNodeComponent::getNodeColour() const
{
    // The MIDI test comes first, so a node with both flags set takes the MIDI colour; paintIcon
    // tests in the same order, which keeps badge and box in step.
    if (plugin != nullptr && plugin->isMidiEffect)
        return LF::getMidiSignalColour();
    if (plugin != nullptr && plugin->isEffect)
        return LF::getEffectsBadgeColour();
    return LF::getNodeColour (4);
}

juce::Colour PluginNodeComponent::getInputPortRingColour (int port) const
{
    if (plugin == nullptr)
        return LF::getMidiSignalColour();
    if (port == 1 && plugin->acceptsControlInput())
        return LF::getControlSignalColour();
    return signalTypeToColour (plugin->getInputSignalType());
}

juce::Colour PluginNodeComponent::getOutputPortRingColour (int port) const
{
    if (plugin != nullptr && plugin->isMidiEffect)
        return LF::getMidiSignalColour();
    return NodeComponent::getOutputPortRingColour (port);
}

void PluginNodeComponent::updateVisualState()
{
    if (plugin == nullptr)
        return;
    if (const int activity = plugin->getActivityCounter(); activity != lastActivity)
    {
        // Stored for built-in nodes as well, though they do not pulse. Several steps of the
        // counter between two calls give one pulse.
        lastActivity = activity;
        if (plugin->internalType.isEmpty())
            activityPulse = 1.0f;
    }
}

void PluginNodeComponent::repaintPulse()
{
    NodeComponent::repaintPulse();
    repaintArea (glowArea (getContentArea()));
}

std::optional<juce::uint64> PluginNodeComponent::getContentDigest()
{
    BoxPicture::Digest d;
    if (plugin == nullptr)
        return d.get();
    const bool missing = plugin->isPluginMissing();
    d.add (missing).add (plugin->isMidiEffect).add (plugin->isEffect).add (plugin->internalType.isEmpty());
    // Just the name that will be drawn goes in; a built-in node shows none, so none is added.
    if (missing)
        d.add (plugin->getMissingPluginName()).add (LF::getStatusError());
    else if (plugin->internalType.isEmpty())
        d.add (plugin->getPluginName());
    // Colours count as content: a change of theme has to change the digest even when the plug-in
    // stays the same.
    d.add (LF::getTextColour()).add (LF::getMidiSignalColour()).add (LF::getEffectsBadgeColour());
    return d.get();
}

juce::Rectangle<float> PluginNodeComponent::glowArea (juce::Rectangle<float> r)
{
    // A content of 140 x 50 at (10, 30) gives an inner width of 124 and a row of 20, so the
    // 16-unit icon starts at (72, 36) and the glow, 3 units larger on each side, at (69, 33). The
    // size is fixed: in a very low box the icon moves up past the content's top instead of
    // shrinking.
    const float innerWidth = std::max (0.0f, r.getWidth() - 16.0f), innerHeight = std::max (0.0f, r.getHeight() - 8.0f);
    const float rowHeight = std::min (20.0f, innerHeight);
    const float ix = r.getX() + 8.0f + (innerWidth - 16.0f) / 2.0f;
    const float iy = r.getY() + 4.0f + (rowHeight - 16.0f) / 2.0f;
    return { ix - 3.0f, iy - 3.0f, 22.0f, 22.0f };
}

juce::String PluginNodeComponent::getTooltip()
{
    if (plugin != nullptr && plugin->isPluginMissing())
        return "Missing plug-in: " + plugin->getMissingPluginName() + " (its saved settings are kept)";
    return NodeComponent::getTooltip();
}

// Needs a plugin that is not null; paintNode checks that before calling.
void PluginNodeComponent::paintMissing (juce::Graphics& g, juce::Rectangle<float> r)
{
    const auto error = LF::getStatusError();
    g.setColour (error);
    g.drawRoundedRectangle (r.reduced (1.5f), 4.0f, 2.0f);

    const juce::Rectangle<float> badge (r.getCentreX() - 30.0f, r.getY() + 6.0f, 60.0f, 16.0f);
    g.fillRoundedRectangle (badge, 3.0f);
    g.setColour (LF::contrastingTextFor (error));
    g.setFont (LF::getInterStatic (9.0f, LF::FontWeight::Bold));
    drawCentredWhole (g, "MISSING", badge);

    g.setColour (error.brighter (0.4f));
    g.setFont (g.getCurrentFont().withHeight (11.0f));
    g.drawText (plugin->getMissingPluginName(), juce::Rectangle<float> (r.getX() + 8.0f, badge.getBottom() + 2.0f, std::max (0.0f, r.getWidth() - 16.0f), 14.0f),
                juce::Justification::centred, true);
}

void PluginNodeComponent::paintIcon (juce::Graphics& g, juce::Rectangle<float> r) const
{
    // Taking off glowArea's margin of 3 gives back the 16 x 16 icon square. Both badges are wider
    // but centred on it: 28 wide from ix - 6 and 20 wide from ix - 2 each have their middle at ix
    // + 8.
    const auto icon = glowArea (r).reduced (3.0f);
    const float ix = icon.getX(), iy = icon.getY();
    auto paintBadge = [&] (juce::Colour base, juce::Rectangle<float> box, float fontHeight, const char* text) {
        const auto k = base.brighter (0.3f);
        g.setColour (k);
        g.fillRoundedRectangle (box, 3.0f);
        g.setColour (LF::contrastingTextFor (k));
        g.setFont (LF::getInterStatic (fontHeight, LF::FontWeight::Bold));
        drawCentredWhole (g, text, box);
    };

    if (plugin != nullptr && plugin->isMidiEffect)
        paintBadge (LF::getMidiSignalColour(), { ix - 6.0f, iy, 28.0f, 16.0f }, 9.0f, "MIDI FX");
    else if (plugin != nullptr && plugin->isEffect)
        paintBadge (LF::getEffectsBadgeColour(), { ix - 2.0f, iy, 20.0f, 16.0f }, 10.0f, "FX");
    else
    {
        g.setColour (LF::getTextColour().withAlpha (0.8f));
        g.drawRoundedRectangle (ix, iy, 16.0f, 16.0f, 2.0f, 1.5f);
        juce::Path play;
        play.addTriangle (ix + 4.0f, iy + 4.0f, ix + 4.0f, iy + 12.0f, ix + 10.0f, iy + 8.0f);
        g.fillPath (play);
    }
}

void PluginNodeComponent::paintNode (juce::Graphics& g, juce::Rectangle<float> r)
{
    if (plugin != nullptr && plugin->isPluginMissing())
    {
        paintMissing (g, r);
        return;
    }

    // Read before paintIcon runs, because a badge sets its own font on g.
    const auto nameFont = g.getCurrentFont().withHeight (11.0f);
    paintIcon (g, r);
    paintName (g, r, nameFont);
}

void PluginNodeComponent::paintName (juce::Graphics& g, juce::Rectangle<float> r, const juce::Font& nameFont) const
{
    const juce::Rectangle<float> inner (r.getX() + 8.0f, r.getY() + 4.0f, std::max (0.0f, r.getWidth() - 16.0f), std::max (0.0f, r.getHeight() - 8.0f));
    const float rowHeight = std::min (20.0f, inner.getHeight());
    if (plugin != nullptr && plugin->internalType.isEmpty())
    {
        // A badge leaves its own text colour and font behind; the name uses the box's.
        g.setColour (LF::getTextColour().withAlpha (0.8f));
        g.setFont (nameFont);
        // In a box of normal height this begins 24 units below the content's top, while the glow
        // square ends at 25. A content height of 28 or less leaves the name no height.
        g.drawText (plugin->getPluginName(),
                    juce::Rectangle<float> (r.getX() + 8.0f, r.getY() + 4.0f + rowHeight, inner.getWidth(), std::min (14.0f, inner.getHeight() - rowHeight)),
                    juce::Justification::centred, true);
    }
}

void PluginNodeComponent::paintMoving (juce::Graphics& g, juce::Rectangle<float> r)
{
    // A missing plug-in has no icon here, and covering the square would wipe out part of its
    // warning.
    if (activityPulse <= 0.0f || plugin == nullptr || plugin->isPluginMissing())
        return;
    // The glow sits behind the icon: its square is covered with the box's surface, lit, and
    // the icon drawn on it again.
    const auto glow = glowArea (r);
    juce::Graphics::ScopedSaveState saved (g);
    // The clip matches the fill below. The "MIDI FX" badge is wider than the square, and its ends
    // stay as paintNode left them.
    g.reduceClipRegion (glow.getSmallestIntegerContainer());
    g.setColour (LF::getSurfaceColour());
    g.fillRect (glow.getSmallestIntegerContainer());
    g.setColour (LF::getAccentColour().withAlpha (0.4f * activityPulse));
    g.fillRoundedRectangle (glow, 4.0f);
    const auto nameFont = LF::getInterStatic (headerFontHeight, LF::FontWeight::SemiBold).withHeight (11.0f);
    paintIcon (g, r);
    paintName (g, r, nameFont);   // its top may reach into the square
}
} // namespace zarpo
