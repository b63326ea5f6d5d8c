#pragma once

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

/** The project's aspect of Granular nodes on the engine: one track per node with the grain player
    first, routed by the node's outputs. Each operation does nothing without an edit. [msg] */
class GranularTracks
{
public:
    GranularTracks (ZarpoProject& owner, MasterBus& masterBus, NodeTracks& nodeTracks, NodeTrackPlugins& trackPlugins,
                    ProjectModulation& projectModulation) noexcept
        : project (owner), master (masterBus), tracks (nodeTracks), plugins (trackPlugins), modulation (projectModulation)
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
    engine::AudioTrack* findTrack (const Granular& node) const;
    /** The node's player and track swapped in under the clock lock; the old ones go after it. */
    void holdPlayer (Granular& node, engine::AudioTrack* track);
    void reallocateUnlessReconnecting();

    ZarpoProject& project;
    MasterBus& master;
    NodeTracks& tracks;
    NodeTrackPlugins& plugins;
    ProjectModulation& modulation;
};
} // namespace zarpo
