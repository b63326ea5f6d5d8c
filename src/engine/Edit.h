#pragma once

#include <functional>
#include <map>
#include <memory>

#include <juce_data_structures/juce_data_structures.h>
#include <juce_events/juce_events.h>

#include "engine/AudioTrack.h"
#include "engine/EngineTypes.h"
#include "engine/ExternalTimeSync.h"
#include "engine/PluginManager.h"
#include "engine/TempoSequence.h"
#include "engine/TransportControl.h"

namespace zarpo::engine
{
class Engine;
class AbletonLink;
class VolumeAndPanPlugin;
class WaveInputDevice;

/** An arrangement of tracks and plug-ins that plays on the engine, held in its own state tree
    ("EDIT"). Objects are the truth: each writes its own subtree when its setters run; parameter
    values are written by flushState(). [msg unless noted] */
class Edit
{
public:
    struct Options
    {
        /** The file the edit saves to. */
        std::function<juce::File()> editFileRetriever;
        /** Saved path text to a file. */
        std::function<juce::File (const juce::String&)> filePathResolver;
    };

    /** A new edit without tracks. */
    static std::unique_ptr<Edit> createEmpty (Engine&, Options);
    /** An edit from a tree; null when the tree is not "EDIT". The tree is used, not copied. */
    static std::unique_ptr<Edit> createFromState (Engine&, const juce::ValueTree& editTree, Options);
    /** An edit from a saved file; null when it cannot be read or is not an edit. */
    static std::unique_ptr<Edit> loadFromFile (Engine&, const juce::File&, Options);

    /** Frees the context first, then hands tracks and plug-ins that others still hold to the engine,
        which frees them on the message thread after the grace period. */
    ~Edit();

    static const juce::Identifier editTag;   // "EDIT"

    Engine& engine;
    /** Call flushState() before copying it. */
    juce::ValueTree state;

    /** Writes parameter values and the transport position into state. */
    void flushState();
    void flushPluginStateIfNeeded (Plugin&);
    /** Only marks the edit as changed. */
    void pluginChanged (Plugin&);
    bool hasChangedSinceSaved() const noexcept { return changed; }

    /** Flushes and writes the edit as XML, even when unchanged. A failure is reported through the
        engine's warning alert when asked, and returns false. */
    bool saveToFile (const juce::File&, bool reportFailure = true);
    /** The retriever's file, or none. */
    juce::File getFile() const;
    /** Saved path text to a file, through the resolver. */
    juce::File resolveFilePath (const juce::String&) const;

    /** A snapshot in edit order. [any; allocates] */
    juce::Array<AudioTrack*> getAudioTracks() const;
    juce::Array<AudioTrack*> getAllTracks() const { return getAudioTracks(); }
    int getNumAudioTracks() const noexcept;
    /** The first track with the name. [any, no allocation] */
    AudioTrack::Ptr findAudioTrackNamed (const juce::String&) const;
    /** The first track tagged with the node id. [any, no allocation] */
    AudioTrack::Ptr findAudioTrackForNode (const juce::String& nodeId) const;
    AudioTrack* findTrackForID (EditItemID) const;

    /** Appends tracks up to n, each with volume-and-pan then a level meter. */
    void ensureNumberOfAudioTracks (int n);
    /** Appends one track with the default plug-ins; returns it. */
    AudioTrack* insertNewAudioTrack();
    /** Takes the track out at once; it is freed after the grace period. Null or foreign: nothing. */
    void deleteTrack (AudioTrack*);

    PluginCache& getPluginCache() noexcept { return pluginCache; }
    TransportControl& getTransport() noexcept { return transport; }
    TempoSequence tempoSequence;
    /** The host's play head and the Link phase, applied at each block start. */
    ExternalTimeSync externalTimeSync;
    AbletonLink& getAbletonLink();
    /** Always present. */
    VolumeAndPanPlugin* getMasterVolumePlugin() const noexcept;

    /** "renderThreads": how many threads a block of playback or export may use; 1 keeps to the
        audio or export thread alone, 0 (the default) leaves it to the engine. */
    Setting<int> renderThreads;
    /** Sets "renderThreads"; the plan is recompiled. */
    void setRenderThreads (int numThreads);

    /** A new id, unique in this edit; "nextID" in the tree. */
    EditItemID createNewItemID();

    // input assignments (runtime only, not saved) ------------------------------------------
    void setInputTarget (WaveInputDevice&, EditItemID track);
    void removeInputTarget (WaveInputDevice&, EditItemID track);
    EditItemID getInputTarget (const WaveInputDevice&) const;
    /** Every assigned device and its track. */
    std::vector<std::pair<WaveInputDevice*, EditItemID>> getInputAssignments() const;

    // engine-internal -----------------------------------------------------------------------
    /** Tracks, lists, outputs, buses or inputs changed: the plan is recompiled. */
    void markStructureChanged();
    void markChanged() noexcept { changed = true; }
    /** Runs a pending rebuild and frees what the grace period allows. For tests and shutdown. */
    void dispatchPendingUpdates();
    void purgeGraveyard (bool force = false);
    /** A removed clip stays alive for the grace period. */
    void keepClipUntilUnused (juce::ReferenceCountedObjectPtr<Clip>);
    /** Every track, under the track-list lock, without allocating. [any] */
    template <typename Fn>
    void forEachTrack (Fn&& fn) const
    {
        const juce::SpinLock::ScopedLockType sl (trackLock);
        for (auto* t : tracks)
            fn (*t);
    }

private:
    class GraveyardTimer;

    Edit (Engine&, juce::ValueTree, Options);
    void loadFromState();
    AudioTrack* addTrackFromState (const juce::ValueTree& trackState, bool addDefaultPlugins);
    void addDefaultPlugins (AudioTrack&);

    Options options;
    PluginCache pluginCache;
    TransportControl transport;
    mutable juce::SpinLock trackLock;
    juce::ReferenceCountedArray<AudioTrack> tracks;
    juce::ReferenceCountedArray<AudioTrack> graveyard;
    struct RemovedClip
    {
        juce::ReferenceCountedObjectPtr<Clip> clip;
        juce::uint32 sinceMs = 0;
    };
    std::vector<RemovedClip> removedClips;
    juce::ReferenceCountedObjectPtr<Plugin> masterVolume;
    std::unique_ptr<AbletonLink> abletonLink;
    std::map<const WaveInputDevice*, EditItemID> inputTargets;
    std::unique_ptr<GraveyardTimer> graveyardTimer;
    bool changed = false;

    JUCE_DECLARE_NON_COPYABLE (Edit)
};

/** A snapshot of the edit's tracks in edit order. [any] */
juce::Array<AudioTrack*> getAudioTracks (const Edit&);
} // namespace zarpo::engine
