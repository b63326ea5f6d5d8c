#pragma once

namespace zarpo
{
class AudioInputNode;
class InputTrackNode;
class LinkAudioController;
class LinkAudioInputNode;
class MasterBus;
class NodeTrackPlugins;
class ZarpoProject;

namespace engine
{
class AudioTrack;
}

/** The project's aspect of the audio input and Link audio input nodes' tracks. [msg] */
class InputTracks
{
public:
    InputTracks (ZarpoProject& owner, MasterBus& masterBus, NodeTrackPlugins& trackPlugins) noexcept
        : project (owner), master (masterBus), plugins (trackPlugins)
    {
    }

    /** Appends the node's track, binds its input device (the first one when it names none) with
        monitoring on, then the mono duplicator and the routing. For a node without a track. */
    void wireUpAudioInput (AudioInputNode* node);
    /** Binds the node's track to its current device, which becomes the only one feeding it. */
    void updateAudioInputDevice (AudioInputNode* node);
    /** Muted without outputs; into the first effect it feeds, else to the master. */
    void updateAudioInputRouting (AudioInputNode* node);
    void removeAudioInputTrack (AudioInputNode* node);

    /** Appends the node's track with a Link Audio input at its front, subscribed through the
        controller (null outside Link Audio mode) when the chosen channel is announced. */
    void wireUpLinkAudioInput (LinkAudioInputNode* node, LinkAudioController* controller);
    /** Points every Link Audio input at the controller (may be null) and its chosen channel. */
    void rebindLinkAudioInputPlugins (LinkAudioController* controller);

    /** The edit that owns the input nodes' tracks is going: the nodes forget them. Call under
        the clock lock. */
    void detachInputNodeTracks() noexcept;

private:
    /** The mono duplicator and the routing follow the node's settings; logs what happened. */
    void applyMonoAndRouting (AudioInputNode& node, const char* whatHappened);
    /** A new last track named after the node and tagged with its id, which the node takes; null
        (nothing made) for a null node or without an edit. */
    engine::AudioTrack* appendTrackFor (InputTrackNode* node, const char* nodeKind);

    ZarpoProject& project;
    MasterBus& master;
    NodeTrackPlugins& plugins;
};
} // namespace zarpo
