#pragma once

namespace zarpo
{
class CompositionNode;
class PluginNode;
class ZarpoProject;

/** What a node's outputs reach in the project's graph. [msg, clock] under the clock lock */
namespace nodeoutputs
{
/** Whether one of the node's outputs goes into the Mixer. */
bool feedsMixer (const ZarpoProject& project, const CompositionNode& node);
/** Whether one of the node's outputs goes into an effect plug-in node. */
bool feedsEffect (const ZarpoProject& project, const CompositionNode& node);
/** A plug-in node that is neither an effect nor a MIDI effect. */
bool isInstrument (const PluginNode& node) noexcept;
} // namespace nodeoutputs
} // namespace zarpo
