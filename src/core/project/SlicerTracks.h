#pragma once

#include "core/project/SourceTrackRouting.h"

namespace zarpo
{
class MasterBus;
class NodeTrackPlugins;
class NodeTracks;
class Slicer;
class ZarpoProject;

namespace engine
{
class AudioTrack;
}

/** The project's aspect of Slicer nodes on the engine: one track per node with the slice player
    first, routed by the node's outputs. Each operation does nothing without an edit. [msg] */
class SlicerTracks
{
public:
    SlicerTracks (ZarpoProject& owner, MasterBus& masterBus, NodeTracks& nodeTracks, NodeTrackPlugins& trackPlugins) noexcept
        : project (owner), tracks (nodeTracks), routing (owner, masterBus, nodeTracks, trackPlugins)
    {
    }

    /** Builds the node's track afresh with a player pointed at its audio, muted. Null does nothing. */
    void wireUpSlicer (Slicer* node);
    /** Hands the player the audio again and routes the track into the first effect the node
        feeds, else to the master; muted without outputs. */
    void updateSlicerRouting (Slicer* node);
    /** Deletes the node's tracks; the node lets go of its player first. */
    void removeSlicerTracks (Slicer& node);

private:
    /** The node's player and track swapped in under the clock lock; the old ones go after it. */
    void holdPlayer (Slicer& node, engine::AudioTrack* track);

    ZarpoProject& project;
    NodeTracks& tracks;
    SourceTrackRouting routing;
};
} // namespace zarpo
