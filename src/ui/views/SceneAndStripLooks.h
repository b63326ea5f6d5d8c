#pragma once

#include <juce_graphics/juce_graphics.h>

namespace zarpo
{
class CompositionNode;
class ZarpoProject;

/** What the scene slots, the mixer strips and the performance view's pads and strips share. [msg] */
namespace viewlooks
{
/** The node a strip names: up through effect plug-ins, by their first input, to the first node
    that makes the sound (the node itself when it is no effect). */
CompositionNode* walkUpstreamThroughEffects (ZarpoProject& project, CompositionNode* node);

/** A scene slot's fill: the accent when active, a pulsing accent while pending (faster) or while
    the crossfade's target, lighter when it holds a scene, darker when empty. */
juce::Colour sceneSlotFill (bool active, bool pending, bool crossfadeTarget, bool populated, double milliseconds);

/** A scene slot's text: full when active, a little dimmer when it holds a scene, dim when empty. */
juce::Colour sceneSlotTextColour (bool active, bool populated);
} // namespace viewlooks
} // namespace zarpo
