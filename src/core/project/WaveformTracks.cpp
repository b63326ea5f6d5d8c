/*
 * Plays a Waveform node through one track per lane, each holding a looping clip of the same audio
 * file with the lane's speed, direction and volume. wireUpWaveform builds the tracks muted,
 * syncWaveformPlayback pushes later changes of lanes or tempo into the existing clips, and
 * updateWaveformRouting decides from the node's outputs whether and where the lanes sound. Nothing
 * here stores the tracks: they are looked up each time by node and name, so the naming functions
 * and the lookups must agree. Changes take effect in playback when the transport's context is
 * allocated again.
 */
#include "core/project/WaveformTracks.h"

#include "composition/MixerNode.h"
#include "composition/PluginNode.h"
#include "composition/Waveform.h"
#include "core/Logger.h"
#include "core/ZarpoProject.h"
#include "core/project/MasterBus.h"
#include "core/project/NodeTrackPlugins.h"
#include "core/project/NodeTracks.h"

#include "engine/Edit.h"
#include "engine/TimeStretcher.h"
#include "engine/WaveAudioClip.h"
#include "engine/plugins/VolumeAndPanPlugin.h"

#include <cmath>

namespace zarpo
{
namespace
{
constexpr int laneClipLoops = 1000;
// Stands for silence and is the floor for computed levels, since the logarithm of a zero gain has
// no finite value.
constexpr float silentDb = -100.0f;

/** The lane number after prefix + " L", or 0 when the name is not prefix + " L1" to " L4". */
int laneAfter (const juce::String& trackName, const juce::String& prefix)
{
    // With prefix "Pad", "Pad L3" gives 3, while "Pad L5" fails on the digit and "Pad L12" on the
    // length. The exact length check keeps longer names from matching by their beginning.
    const auto head = prefix + " L";
    if (trackName.length() != head.length() + 1 || ! trackName.startsWith (head))
        return 0;
    const auto digit = trackName.getLastCharacter();
    return digit >= '1' && digit <= '4' ? (int) (digit - '0') : 0;
}

// Any value of outputRouting other than 1 counts as merged.
bool isPerLane (const Waveform& node) noexcept { return node.outputRouting == 1; }

/** The node's tempo in beats per minute when its file plays at its own speed. */
double nativeTempo (const Waveform& node) noexcept
{
    // The length is in beats: 8 beats lasting 4 seconds give 8 / 4 * 60 = 120. The 0 for an empty
    // file marks the tempo as unknown, and applyLaneClipSettings tests for it.
    return node.lengthInSeconds > 0.0 ? (double) node.length / node.lengthInSeconds * 60.0 : 0.0;
}

/** "_wf:" + name + ":L" + 0..3 gives the lane index; -1 for any other clip name. */
int laneIndexOfClip (const juce::String& clipName, const juce::String& nodeName)
{
    // Counts lanes from 0, unlike the track names, which count from 1: "_wf:Pad:L0" is the clip of
    // the lane whose track is "Pad" or "Pad L1".
    const auto head = "_wf:" + nodeName + ":L";
    if (clipName.length() != head.length() + 1 || ! clipName.startsWith (head))
        return -1;
    const auto digit = clipName.getLastCharacter();
    return digit >= '0' && digit <= '3' ? (int) (digit - '0') : -1;
}
} // namespace

bool WaveformTracks::fitsTrackRule (const juce::String& trackName, const juce::String& nodeName)
{
    // Accepts the names of both routing modes, so tracks made before a change of mode are still
    // found and deleted.
    return trackName == nodeName || laneAfter (trackName, nodeName) > 0 || laneAfter (trackName, "~" + nodeName) > 0;
}

juce::String WaveformTracks::laneTrackName (const Waveform& node, int lane)
{
    if (isPerLane (node))
        return node.name + " L" + juce::String (lane);
    // Merged, a node "Pad" gets "Pad", "~Pad L2", "~Pad L3" and "~Pad L4"; per lane it gets "Pad
    // L1" to "Pad L4". laneOfTrackInCurrentMode reads these names back, so the two must change
    // together.
    return lane == 1 ? node.name : "~" + node.name + " L" + juce::String (lane);
}

int WaveformTracks::laneOfTrackInCurrentMode (const juce::String& trackName, const Waveform& node)
{
    // A name from the other mode gives 0 here, which callers take as not being a lane.
    if (isPerLane (node))
        return laneAfter (trackName, node.name);
    if (trackName == node.name)
        return 1;
    return laneAfter (trackName, "~" + node.name);
}

juce::Array<engine::AudioTrack*> WaveformTracks::findTracks (const Waveform& node) const
{
    const auto nodeName = node.name;
    return tracks.findTracks (node, [&nodeName] (const juce::String& trackName) { return fitsTrackRule (trackName, nodeName); });
}

bool WaveformTracks::waveformTracksExist (const Waveform& node) const
{
    return ! findTracks (node).isEmpty();
}

void WaveformTracks::removeWaveformTracks (const Waveform& node)
{
    const auto nodeName = node.name;
    tracks.deleteTracks (node, [&nodeName] (const juce::String& trackName) { return fitsTrackRule (trackName, nodeName); });
}

void WaveformTracks::muteWaveformTracks (const Waveform& node, bool mute)
{
    for (auto* track : findTracks (node))
        track->setMute (mute);
}

void WaveformTracks::removeWaveformClipsFromTrack (const juce::String& nodeName, engine::AudioTrack* track)
{
    if (track == nullptr)
        return;
    // Collected first and removed afterwards, because removing a clip changes the track's clip
    // list while it is being walked.
    juce::Array<engine::Clip*> doomed;
    for (auto* clip : track->getClips())
        if (laneIndexOfClip (clip->getName(), nodeName) >= 0)
            doomed.add (clip);
    for (auto* clip : doomed)
        clip->removeFromParent();
}

float WaveformTracks::laneVolumeDb (const Waveform& node, int laneIndex)
{
    const auto& lane = node.lanes[(size_t) laneIndex];
    const float gain = lane.gainScale;
    // Written as a negated comparison so that a NaN gain also ends up silent, along with zero and
    // negative ones.
    if (! lane.enabled || ! (gain > 0.0f))
        return silentDb;
    // A gain of 1 gives 0 dB and 0.5 about -6 dB; below 0.00001 the floor of -100 takes over.
    return std::max (silentDb, 20.0f * std::log10 (gain));
}

void WaveformTracks::setTrackVolume (engine::AudioTrack& track, float volumeDb)
{
    if (auto* volume = track.getVolumePlugin())
        volume->setVolumeDb (volumeDb);
}

void WaveformTracks::applyLaneClipSettings (engine::WaveAudioClip& clip, const Waveform& node, int laneIndex, double tempo,
                                            bool setReversedBothWays)
{
    const auto& lane = node.lanes[(size_t) laneIndex];
    const auto native = nativeTempo (node);
    // A one-shot shorter than the shortest loop keeps its own speed; the loop runs on past its
    // end in silence. Longer audio is fitted to its loop at the tempo.
    const bool oneShot = node.isShorterThanShortestLoop (tempo);
    // Example: 8 beats in 4 seconds have a native tempo of 120, so at a project tempo of 90 a lane
    // ratio of 1 gives 0.75 and a ratio of 2 gives 1.5. Without a native tempo the speed is 0, and
    // the check further down then leaves the loop range alone.
    const double speed = oneShot ? (double) lane.speedRatio : native > 0.0 ? tempo / native * (double) lane.speedRatio : 0.0;
    clip.setSpeedRatio (speed);
    // The flag is false for a clip just inserted and true for one being updated. Only the new clip
    // needs automatic tempo and pitch switched off and its loop count set.
    if (! setReversedBothWays)
    {
        clip.setAutoTempo (false);
        clip.setAutoPitch (false);
    }
    clip.setTimeStretchMode (node.timeStretchMode == 1
                                 ? engine::TimeStretcher::checkModeIsAvailable (engine::TimeStretcher::soundtouchBetter)
                                 : engine::TimeStretcher::disabled);
    clip.setUsesProxy (false);
    // An existing clip may have been reversed earlier, so it is set in both directions; a new one
    // is only ever switched to reversed.
    if (setReversedBothWays)
        clip.setIsReversed (lane.direction == 1);
    else if (lane.direction == 1)
        clip.setIsReversed (true);
    if (! setReversedBothWays)
        clip.setNumberOfLoops (laneClipLoops);

    const double length = node.length;
    // Only the loop range depends on these values; the settings above are already in place when
    // this returns. A positive speed also guarantees a non-zero lane ratio for the division below.
    if (! (length > 0.0) || ! (node.lengthInSeconds > 0.0) || ! (tempo > 0.0) || ! (speed > 0.0) || ! std::isfinite (speed))
        return;
    const double sampleEnd = node.sampleEnd, loopEnd = node.loopEnd;
    const double startBeats = std::max (node.sampleStart, (double) node.loopStart);
    double endBeats = 0.0;
    // A negative loopEnd means no loop end is set. With a length of 8, a sampleEnd of 6 then ends
    // at 6, while -1 or 10 ends at 8. With a loopEnd of 4 and no sampleEnd the loop ends at 4.
    if (loopEnd < 0.0)
        endBeats = (sampleEnd >= 0.0 && sampleEnd < length) ? sampleEnd : length;
    else
        endBeats = std::min (loopEnd, sampleEnd >= 0.0 ? sampleEnd : length);
    // Timeline seconds per beat of the loop: the tempo's beat, shortened by the lane's speed.
    const double secondsPerBeat = 60.0 / tempo / (double) lane.speedRatio;
    // At tempo 120 and lane ratio 2 a beat takes 60 / 120 / 2 = 0.25 seconds, so beats 2 to 6
    // become 0.5 to 1.5 seconds.
    clip.setLoopRange ({ startBeats * secondsPerBeat, endBeats * secondsPerBeat });
}

void WaveformTracks::reallocateUnlessReconnecting()
{
    if (auto* edit = project.getEdit(); edit != nullptr && ! project.isReconnectingAfterLoad())
        edit->getTransport().ensureContextAllocated (true);
}

//==============================================================================
void WaveformTracks::wireUpWaveform (Waveform* node)
{
    if (node == nullptr)
        return;
    project.getClock().assignNodeToTrack (node, 0);
    auto* edit = project.getEdit();
    if (edit == nullptr)
    {
        ZARPO_LOG (LogLevel::Debug, "wireUpWaveform: no edit");
        return;
    }

    const double tempo = project.getTempo();
    // The beat length is settled before the lane settings read it.
    node->snapBeatLength (tempo);
    const auto file = node->getAudioFile();
    if (! file.existsAsFile())
    {
        ZARPO_LOG (LogLevel::Debug, "wireUpWaveform: temp file does not exist: %s", file.getFullPathName().toRawUTF8());
        return;
    }

    ZARPO_LOG (LogLevel::Info, "wireUpWaveform: name=%s file=%s length=%.2f lengthSec=%.2f fileSize=%lld",
               node->name.toRawUTF8(), file.getFullPathName().toRawUTF8(), (double) node->length, node->lengthInSeconds,
               (long long) file.getSize());
    // Happens only after the file check, so a missing file leaves the tracks the node already has
    // untouched.
    removeWaveformTracks (*node);

    for (int laneIndex = 0; laneIndex < Waveform::numLanes; ++laneIndex)
    {
        auto* track = tracks.appendTrack (*node, laneTrackName (*node, laneIndex + 1));
        if (track == nullptr)
        {
            ZARPO_LOG (LogLevel::Debug, "wireUpWaveform: failed to create track %d", laneIndex);
            // A lane that fails is skipped and the others are still built.
            continue;
        }
        // The clip carries the plain node name, not the "_wf:" form, so
        // removeWaveformClipsFromTrack and the second pass of syncWaveformPlayback do not match
        // it.
        auto* clip = track->insertWaveClip (node->name, file, { { 0.0, node->lengthInSeconds }, 0.0 }, false);
        if (clip == nullptr)
        {
            ZARPO_LOG (LogLevel::Debug, "wireUpWaveform: insertWaveClip returned null for track %d", laneIndex);
            continue;
        }
        applyLaneClipSettings (*clip, *node, laneIndex, tempo, false);

        const auto trackName = track->getName();
        ZARPO_LOG (LogLevel::Info,
                   "wireUpWaveform: DIAG track='%s' playbackFile='%s' exists=%d audioFile='%s' audioExists=%d usesProxy=%d "
                   "tsMode=%d speedRatio=%.4f loopStart=%.4f loopLen=%.4f",
                   trackName.toRawUTF8(), clip->getPlaybackFile().getFullPathName().toRawUTF8(),
                   clip->getPlaybackFile().existsAsFile() ? 1 : 0, clip->getAudioFile().getFullPathName().toRawUTF8(),
                   clip->getAudioFile().existsAsFile() ? 1 : 0, clip->usesTimeStretchedProxy() ? 1 : 0,
                   (int) clip->getTimeStretchMode(), clip->getSpeedRatio(), clip->getLoopStart(), clip->getLoopLength());
        ZARPO_LOG (LogLevel::Info, "wireUpWaveform: track='%s' speed=%.3f looping=%d srcLen=%.3f clipLen=%.3f muted=%d",
                   trackName.toRawUTF8(), clip->getSpeedRatio(), clip->isLooping() ? 1 : 0, clip->getSourceLength(),
                   clip->getLengthOnTimeline(), track->isMuted() ? 1 : 0);
        setTrackVolume (*track, laneVolumeDb (*node, laneIndex));
    }

    // Every lane starts muted, before the context is allocated; updateWaveformRouting unmutes them
    // once an output leads to a mixer or an effect.
    muteWaveformTracks (*node, true);
    reallocateUnlessReconnecting();
    ZARPO_LOG (LogLevel::Debug, "wireUpWaveform: done. Total audio tracks: %d", edit->getAudioTracks().size());
}

void WaveformTracks::syncWaveformPlayback (Waveform* node)
{
    auto* edit = project.getEdit();
    if (node == nullptr || edit == nullptr)
        return;
    const double tempo = project.getTempo();

    for (auto* track : findTracks (*node))
    {
        // findTracks also returns tracks named for the other routing mode; they give 0 here and
        // are skipped.
        const int lane = laneOfTrackInCurrentMode (track->getName(), *node);
        if (lane < 1 || lane > Waveform::numLanes)
            continue;
        // The volume is set even if the track has no clip. A disabled lane is silenced through
        // this level, not through the track's mute, which belongs to the routing.
        setTrackVolume (*track, laneVolumeDb (*node, lane - 1));
        const auto clips = track->getClips();
        if (! clips.isEmpty())
            if (auto* clip = dynamic_cast<engine::WaveAudioClip*> (clips.getFirst()))
                applyLaneClipSettings (*clip, *node, lane - 1, tempo, true);
    }

    // Lane clips a saved edit keeps on other tracks follow the lanes too.
    for (auto* track : edit->getAudioTracks())
        for (auto* clip : track->getClips())
        {
            const int laneIndex = laneIndexOfClip (clip->getName(), node->name);
            auto* wave = dynamic_cast<engine::WaveAudioClip*> (clip);
            if (laneIndex < 0 || wave == nullptr)
                continue;
            applyLaneClipSettings (*wave, *node, laneIndex, tempo, true);
            const auto& lane = node->lanes[(size_t) laneIndex];
            const float gain = lane.gainScale;
            // These clips may share a track with other material, so level and mute are set on the
            // clip itself and the track's volume is left alone.
            wave->setGainDB (gain > 0.0f ? std::max (silentDb, 20.0f * std::log10 (gain)) : silentDb);
            wave->setMuted (! lane.enabled);
        }

    // Runs during a reconnecting load too, and once for each Waveform when resyncAllWaveforms is
    // the caller.
    edit->getTransport().ensureContextAllocated (true);
}

void WaveformTracks::resyncAllWaveforms()
{
    if (project.getEdit() == nullptr)
        return;
    const double tempo = project.getTempo();
    for (const auto& n : project.getNodes())
        if (auto* waveform = dynamic_cast<Waveform*> (n.get()))
        {
            // Must precede the sync, which derives speed and loop range from the beat length at
            // this tempo.
            waveform->snapBeatLength (tempo);
            syncWaveformPlayback (waveform);
        }
}

void WaveformTracks::updateWaveformRouting (Waveform* node)
{
    auto* edit = project.getEdit();
    if (node == nullptr || edit == nullptr)
        return;

    // Lane clips of this node left on plug-in tracks go before any route is chosen, even when the
    // node has no outputs.
    for (const auto& n : project.getNodes())
        if (auto* pluginNode = dynamic_cast<PluginNode*> (n.get()); pluginNode != nullptr && pluginNode->track != nullptr)
            removeWaveformClipsFromTrack (node->name, pluginNode->track.get());

    const auto laneTracks = findTracks (*node);
    if (node->getOutputs().empty())
    {
        for (auto* track : laneTracks)
        {
            // Besides being muted, the lanes are routed back to the master, so none stays attached
            // to an effect the node no longer feeds.
            track->setMute (true);
            master.routeTrackToMaster (track);
        }
        ZARPO_LOG (LogLevel::Debug, "Waveform routing: '%s' has no connections, muted", node->name.toRawUTF8());
        return;
    }

    bool toMixer = false;
    PluginNode* effect = nullptr;
    // All outputs are read before deciding. A mixer anywhere among them outranks effects, and of
    // several effects the last in output order is kept.
    for (const auto& output : node->getOutputs())
    {
        auto* target = project.findNodeById (output.targetId);
        if (target == nullptr)
            continue;
        if (target->getType() == CompositionNode::Type::Mixer)
            toMixer = true;
        else if (auto* pluginNode = dynamic_cast<PluginNode*> (target); pluginNode != nullptr && pluginNode->isEffect)
            effect = pluginNode;
    }

    if (toMixer)
    {
        for (auto* track : laneTracks)
        {
            track->setMute (false);
            master.routeTrackToMaster (track);
        }
        // Follows the routing, so the channel plug-ins are reconnected to lanes already on the
        // master.
        plugins.reconnectMixerChannelPlugins();
        ZARPO_LOG (LogLevel::Info, "Waveform routing: '%s' -> Mixer, unmuted", node->name.toRawUTF8());
    }
    else if (effect != nullptr)
    {
        for (auto* track : laneTracks)
            track->setMute (false);
        if (auto* effectTrack = effect->track.get(); project.isLiveTrack (effectTrack))
        {
            for (auto* track : laneTracks)
                master.routeTrackToTrack (track, effectTrack);
            effectTrack->setMute (false);
        }
        ZARPO_LOG (LogLevel::Debug, "Waveform routing: '%s' -> effect '%s'", node->name.toRawUTF8(), effect->name.toRawUTF8());
    }
    else
    {
        // Outputs exist, but none leads to a mixer or an effect, for example because the target
        // node is gone: the lanes stay silent.
        muteWaveformTracks (*node, true);
    }
    reallocateUnlessReconnecting();
}
} // namespace zarpo
