#pragma once

namespace zarpo
{
class CompositionNode;
class MasterBus;
class MixerChannelPlugin;
class RecordingCapturePlugin;
class ZarpoProject;

namespace engine
{
class AudioTrack;
class LevelMeasurer;
}

/** The project's aspect of our plug-ins on a node's track: capture tap, mixer channel, sends. [msg] */
class NodeTrackPlugins
{
public:
    // Each operation does nothing without an edit.
    NodeTrackPlugins (ZarpoProject& owner, MasterBus& masterBus) noexcept : project (owner), master (masterBus) {}

    /** Audio Input and plug-in nodes: their track; others: the track tagged with the node's id,
        else the first untagged track named after the node; null when none. */
    engine::AudioTrack* findTrackForNode (CompositionNode* node) const;
    /** Whether a follower or a sidechain can hear the node: its output is audio (a plug-in other
        than a MIDI effect, a Waveform, Slicer, Granular, Audio Input or Link Audio Input) and it
        has a track. */
    bool isAudioSourceNode (CompositionNode* node) const;
    /** The level meter on an audio source node's track; null for any other node. */
    engine::LevelMeasurer* findLevelMeasurerForNode (CompositionNode* node) const;

    /** Just ahead of the track's last plug-in (the level meter). At most one. */
    void insertRecordingCapturePlugin (CompositionNode* node);
    void removeRecordingCapturePlugin (CompositionNode* node);
    RecordingCapturePlugin* findRecordingCapturePlugin (CompositionNode* node) const;

    /** Ahead of the volume-and-pan stage, which goes to 0 dB and centre. At most one. */
    void insertMixerChannelPlugin (CompositionNode* node);
    void removeMixerChannelPlugin (CompositionNode* node);
    MixerChannelPlugin* findMixerChannelPlugin (CompositionNode* node) const;

    /** Two silent aux sends (bus 0, then 1) ahead of the mixer channel; none when two are there. */
    void insertBusSendPlugins (CompositionNode* node);
    void removeBusSendPlugins (CompositionNode* node);
    /** Linear level to the send's gain: 20 log10 (level), -100 dB at or below 0.001. */
    void updateBusSendLevel (CompositionNode* node, int bus, float level);
    /** Sends and bus return settings again from the Mixer node, after a load. */
    void reconnectBusSendPluginsAfterLoad();
    /** For every input of the first Mixer: a mixer channel on the source's track (the one there, or
        a new one), its port's slot active and copied from the channel state, and the bus sends for
        a channel port; then the states of ports without a connection are dropped. */
    void reconnectMixerChannelPlugins();

    /** True when the track carries only the stages the project puts on a node's own track:
        volume and pan, level meter, mixer channel, bus sends, capture tap, mono duplicator. */
    static bool carriesOnlyNodeStages (const engine::AudioTrack& track);

    /** Switches the track's mono duplicator, adding one at the front when mono first goes on. */
    void updateMonoDuplicator (engine::AudioTrack* track, bool mono);

private:
    /** Puts one new plug-in of the type on the node's track, at the position positionOn gives,
        unless the track already carries one; the track it went on, or null. */
    template <class PluginType>
    engine::AudioTrack* insertSinglePlugin (CompositionNode* node, const char* pluginName, int (*positionOn) (engine::AudioTrack&));

    ZarpoProject& project;
    MasterBus& master;
};
} // namespace zarpo
