#pragma once

#include "core/project/SourceTrackRouting.h"

namespace zarpo
{
class Granular;
class GranularPlugin;
class MasterBus;
class NodeTrackPlugins;
class NodeTracks;
class ProjectModulation;
class ZarpoProject;

namespace engine
{
class AudioTrack;
}

/** The project's aspect of Granular nodes on the engine: one track per node, the grain player first. [msg] */
class GranularTracks
{
public:
    // Tracks are routed by the node's outputs; each operation does nothing without an edit.

    GranularTracks (ZarpoProject& owner, MasterBus& masterBus, NodeTracks& nodeTracks, NodeTrackPlugins& trackPlugins,
                    ProjectModulation& projectModulation) noexcept
        : project (owner), tracks (nodeTracks), modulation (projectModulation), routing (owner, masterBus, nodeTracks, trackPlugins)
    {
    }

    /** Builds the node's track afresh with a player pointed at its audio and settings, muted.
        Null does nothing. */
    void wireUpGranular (Granular* node);
    /** Hands the player the audio again and routes the track into the first effect the node
        feeds, else to the master; muted without outputs. */
    void updateGranularRouting (Granular* node);
    /** Deletes the node's tracks; the node and the per-tick copy let go of its player first. */
    void removeGranularTracks (Granular& node);

    /** The node's audio, mode, envelope and effective grain parameters into the player. */
    static void copyNodeSettings (Granular& node, GranularPlugin& player);

private:
    /** The node's player and track swapped in under the clock lock; the old ones go after it. */
    void holdPlayer (Granular& node, engine::AudioTrack* track);

    ZarpoProject& project;
    NodeTracks& tracks;
    ProjectModulation& modulation;
    SourceTrackRouting routing;
};
} // namespace zarpo
