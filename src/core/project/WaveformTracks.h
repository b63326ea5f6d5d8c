#pragma once

#include <juce_core/juce_core.h>

namespace zarpo
{
class MasterBus;
class NodeTrackPlugins;
class NodeTracks;
class Waveform;
class ZarpoProject;

namespace engine
{
class AudioTrack;
class WaveAudioClip;
}

/** The project's aspect of Waveform nodes on the engine: one looping wave clip per lane track,
    played at the project tempo and routed by the node's outputs. Each operation does nothing
    without an edit. [msg] */
class WaveformTracks
{
public:
    WaveformTracks (ZarpoProject& owner, MasterBus& masterBus, NodeTracks& nodeTracks, NodeTrackPlugins& trackPlugins) noexcept
        : project (owner), master (masterBus), tracks (nodeTracks), plugins (trackPlugins)
    {
    }

    /** Builds the node's lane tracks afresh from its working file, all muted. Null does nothing. */
    void wireUpWaveform (Waveform* node);
    /** Into the master through the Mixer, else into the last effect it feeds; muted otherwise. */
    void updateWaveformRouting (Waveform* node);
    /** Speed, stretching, direction, loop range and level again on the lane clips. */
    void syncWaveformPlayback (Waveform* node);
    /** Every Waveform snapped to the clock's tempo and its clips brought in step. */
    void resyncAllWaveforms();

    bool waveformTracksExist (const Waveform& node) const;
    void removeWaveformTracks (const Waveform& node);
    void muteWaveformTracks (const Waveform& node, bool mute);
    /** Removes the track's lane clips of the node, named exactly "_wf:" + nodeName + ":L0" to
        ":L3" (never those of a node whose name merely begins with nodeName). Null does nothing. */
    void removeWaveformClipsFromTrack (const juce::String& nodeName, engine::AudioTrack* track);

    /** Whether a track of this name belongs to the Waveform named nodeName: the name itself, or
        the name or "~" and the name followed by " L1" to " L4". */
    static bool fitsTrackRule (const juce::String& trackName, const juce::String& nodeName);
    /** The name of lane 1..4's track for the node's output routing. */
    static juce::String laneTrackName (const Waveform& node, int lane);
    /** The lane (1..4) of a track named for the node's current routing; 0 when it is not one. */
    static int laneOfTrackInCurrentMode (const juce::String& trackName, const Waveform& node);

private:
    /** Speed ratio, stretch mode, proxy off, reversal and loop range for lane index 0..3. */
    void applyLaneClipSettings (engine::WaveAudioClip& clip, const Waveform& node, int laneIndex, double tempo,
                                bool setReversedBothWays);
    static float laneVolumeDb (const Waveform& node, int laneIndex);
    static void setTrackVolume (engine::AudioTrack& track, float volumeDb);
    juce::Array<engine::AudioTrack*> findTracks (const Waveform& node) const;
    void reallocateUnlessReconnecting();

    ZarpoProject& project;
    MasterBus& master;
    NodeTracks& tracks;
    NodeTrackPlugins& plugins;
};
} // namespace zarpo
