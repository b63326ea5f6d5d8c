#pragma once

#include <juce_core/juce_core.h>

namespace zarpo
{
class CompositionNode;
class MasterBus;
class NodeTrackPlugins;
class NodeTracks;
class ScribblePlugin;
class ZarpoProject;

namespace engine
{
class AudioTrack;
}

/** The project's aspect of the editors' audio scrubber on a Waveform's or Slicer's track. Each
    operation does nothing without an edit, a node of those kinds or its track. [msg] */
class ScribbleTap
{
public:
    ScribbleTap (ZarpoProject& owner, MasterBus& masterBus, NodeTracks& nodeTracks, NodeTrackPlugins& trackPlugins) noexcept
        : project (owner), master (masterBus), tracks (nodeTracks), plugins (trackPlugins)
    {
    }

    /** One scrubber just ahead of the track's level meter, given the node's audio and a capture
        at the device rate; a Waveform's other lanes are muted and the track plays to the master.
        Nothing when the track has one already or the engine offers no "zarpo_scribble". */
    void insertScribblePlugin (CompositionNode* node);
    /** Takes the first scrubber off; the node's tracks are routed and muted by its outputs again. */
    void removeScribblePlugin (CompositionNode* node);
    ScribblePlugin* findScribblePlugin (CompositionNode* node) const;

private:
    /** The track the scrubber goes on: the node's own; for a Waveform the track of lane 1 in its
        current routing (the one named after it when merged, its " L1" track per lane). */
    engine::AudioTrack* findTapTrack (CompositionNode* node) const;
    /** The Waveform's tracks, tagged with its id or, untagged, named by its track rule. */
    juce::Array<engine::AudioTrack*> findLaneTracks (const CompositionNode& node) const;
    /** Mutes or unmutes every track of the Waveform but the tapped one. */
    void muteOtherLanes (CompositionNode& node, engine::AudioTrack* tapped, bool mute);

    ZarpoProject& project;
    MasterBus& master;
    NodeTracks& tracks;
    NodeTrackPlugins& plugins;
};
} // namespace zarpo
