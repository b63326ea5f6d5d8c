#pragma once

namespace zarpo
{
class CompositionNode;
class ZarpoProject;

/** Whether a node's sound reaches the Mixer, worked out over the whole graph. [msg] */
namespace mixerreach
{
/** Whether the node's audio reaches a Mixer through any chain of audio connections. */
bool reachesMixer (const ZarpoProject& project, const CompositionNode& node);

/** Mutes every effect's track, and every instrument's track that plays into effects, exactly when
    the node's audio does not reach the Mixer; an instrument on its own, and an effect that a Mixer
    bus or a sound source other than a plug-in node feeds, are left to that routing. Called after each change to
    the graph, so the order in which connections were made or removed never matters. */
void updatePluginTrackMutes (ZarpoProject& project);
} // namespace mixerreach
} // namespace zarpo
