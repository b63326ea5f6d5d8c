#pragma once

namespace zarpo
{
class CompositionNode;
class MasterBus;
class NodeTrackPlugins;
class NodeTracks;
class PluginNode;
class ZarpoProject;

namespace engine
{
class AudioTrack;
}

/** The track of a one-track audio source node (a player first on it), found by the node's name
    and routed into the first effect the node feeds, else to the master. [msg] */
class SourceTrackRouting
{
public:
    SourceTrackRouting (ZarpoProject& owner, MasterBus& masterBus, NodeTracks& nodeTracks, NodeTrackPlugins& trackPlugins) noexcept
        : project (owner), master (masterBus), tracks (nodeTracks), plugins (trackPlugins)
    {
    }

    /** The first of the node's tracks (untagged ones go by the node's name); null when none. */
    engine::AudioTrack* findTrack (const CompositionNode& node) const;
    /** Deletes the node's tracks. */
    void deleteTracks (const CompositionNode& node);

    /** Mutes the track when the node has no outputs and answers false. Otherwise unmutes it, routes
        it into the first live effect the node feeds or else to the master, reconnects the mixer
        channel plug-ins and reallocates the playback context unless a load is reconnecting.
        kind names the node's kind in the log ("Slicer" logs "updateSlicerRouting: ..."). */
    bool routeByOutputs (const CompositionNode& node, engine::AudioTrack& track, const char* kind);

    /** The playback context allocated afresh, unless a load is reconnecting (it does so once at its end). */
    void reallocateUnlessReconnecting();

private:
    PluginNode* firstEffect (const CompositionNode& node) const;

    ZarpoProject& project;
    MasterBus& master;
    NodeTracks& tracks;
    NodeTrackPlugins& plugins;
};
} // namespace zarpo
