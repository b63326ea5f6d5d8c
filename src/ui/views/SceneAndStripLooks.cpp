/*
 * Finds the node a strip stands for and picks the slot colours from state flags. Both colour
 * functions keep nothing between calls, so a pulse moves only if the caller passes a new time and
 * repaints.
 */
#include "ui/views/SceneAndStripLooks.h"

#include "composition/CompositionNode.h"
#include "composition/PluginNode.h"
#include "core/ZarpoProject.h"
#include "ui/lookandfeel/ZarpoLookAndFeel.h"

#include <cmath>

namespace zarpo::viewlooks
{
using LF = ZarpoLookAndFeel;

CompositionNode* walkUpstreamThroughEffects (ZarpoProject& project, CompositionNode* node)
{
    // The cap ends the walk if effects feed each other in a ring. An effect with no input, or
    // whose source id is not found, is itself returned; null gives null.
    for (int guard = 0; node != nullptr && guard < 256; ++guard)
    {
        auto* plugin = dynamic_cast<PluginNode*> (node);
        if (plugin == nullptr || ! plugin->isEffect || plugin->getInputs().empty())
            break;
        auto* upstream = project.findNodeById (plugin->getInputs().front().sourceId);
        if (upstream == nullptr)
            break;
        node = upstream;
    }
    return node;
}

juce::Colour sceneSlotFill (bool active, bool pending, bool crossfadeTarget, bool populated, double milliseconds)
{
    const auto accent = LF::getAccentColour();
    if (active)
        return accent;
    // Alpha swings between 0.2 and 0.5 about every 785 ms here, and between 0.3 and 0.7 about
    // every 1257 ms for the target below.
    if (pending)
        return accent.withAlpha ((float) ((std::sin (milliseconds * 0.008) * 0.5 + 0.5) * 0.3 + 0.2));
    if (crossfadeTarget)
        return accent.withAlpha ((float) ((std::sin (milliseconds * 0.005) * 0.5 + 0.5) * 0.4 + 0.3));
    return populated ? LF::getSurfaceColour().brighter (0.15f) : LF::getSurfaceColour().darker (0.1f);
}

juce::Colour sceneSlotTextColour (bool active, bool populated)
{
    return active ? LF::contrastingTextFor (LF::getAccentColour()) : populated ? LF::getTextColour().withAlpha (0.8f) : LF::getDimTextColour();
}
} // namespace zarpo::viewlooks
