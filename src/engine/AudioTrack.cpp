/*
 * Keeps one track's live values beside its saved state tree, and manages its clips. Setters update
 * the locked or atomic member that other threads read, then the tree property. Clip changes go
 * through the edit, which supplies new item ids and is told that the structure changed; once the
 * track is orphaned there is no edit, so inserting a clip returns null.
 */
#include "engine/AudioTrack.h"

#include "engine/Edit.h"
#include "engine/LiveClock.h"
#include "engine/WaveAudioClip.h"
#include "engine/plugins/LevelMeterPlugin.h"
#include "engine/plugins/VolumeAndPanPlugin.h"

namespace zarpo::engine
{
namespace
{
const juce::Identifier idProperty ("id"), nameProperty ("name"), nodeIdProperty ("nodeId"), muteProperty ("mute");

// Keeps the saved id unless it is invalid or a track in the edit already has it, as with a
// duplicated subtree. The replacement is written back, so state and itemID agree.
EditItemID readOrCreateTrackID (Edit& edit, juce::ValueTree& state)
{
    auto id = EditItemID::fromString (state.getProperty (idProperty).toString());
    if (! id.isValid() || edit.findTrackForID (id) != nullptr)
    {
        id = edit.createNewItemID();
        state.setProperty (idProperty, id.toString(), nullptr);
    }
    return id;
}
} // namespace

// Members are built in declaration order: state must come before itemID, which reads and may write
// it, and pluginList is built before edit is set, so its constructor must not call getEdit.
AudioTrack::AudioTrack (Edit& e, const juce::ValueTree& s)
    : state (s), itemID (readOrCreateTrackID (e, state)), pluginList (*this), edit (&e), output (*this)
{
    name = state.getProperty (nameProperty).toString();
    nodeId = state.getProperty (nodeIdProperty).toString();
    muted.store ((bool) state.getProperty (muteProperty, false));
}

AudioTrack::~AudioTrack() = default;

juce::String AudioTrack::getName() const
{
    const juce::SpinLock::ScopedLockType sl (nameLock);
    return name;
}

void AudioTrack::setName (const juce::String& newName)
{
    {
        const juce::SpinLock::ScopedLockType sl (nameLock);
        // An unchanged name is still written when the property is missing, so an empty name gets
        // saved too.
        if (name == newName && state.hasProperty (nameProperty))
            return;
        name = newName;
    }
    // Written after the lock is released, because setting a property calls the tree's listeners at
    // once and one of them may call getName.
    state.setProperty (nameProperty, newName, nullptr);
    if (auto* e = getEdit())
        e->markChanged();
}

juce::String AudioTrack::getNodeId() const
{
    const juce::SpinLock::ScopedLockType sl (nameLock);
    return nodeId;
}

void AudioTrack::setNodeId (const juce::String& newNodeId)
{
    {
        const juce::SpinLock::ScopedLockType sl (nameLock);
        nodeId = newNodeId;
    }
    if (! state.hasProperty (nodeIdProperty) || state.getProperty (nodeIdProperty).toString() != newNodeId)
        state.setProperty (nodeIdProperty, newNodeId, nullptr);
}

void AudioTrack::setMute (bool shouldBeMuted)
{
    muted.store (shouldBeMuted);
    if (! state.hasProperty (muteProperty) || (bool) state.getProperty (muteProperty) != shouldBeMuted)
        state.setProperty (muteProperty, shouldBeMuted, nullptr);
}

bool AudioTrack::isMuted (bool includeMutingByDestination) const noexcept
{
    if (muted.load())
        return true;
    if (! includeMutingByDestination)
        return false;

    // Follow the outputs; a cycle or a deleted destination ends the walk (it plays to the master).
    const AudioTrack* t = output.getDestinationTrack();
    // Meeting this track again ends a cycle through it. The depth limit ends one further along:
    // from A to B to C and back to B, the walk never returns to A.
    for (int depth = 0; t != nullptr && t != this && depth < 256; ++depth)
    {
        if (! t->isInEdit())
            return false;
        if (t->muted.load())
            return true;
        t = t->output.getDestinationTrack();
    }
    return false;
}

VolumeAndPanPlugin* AudioTrack::getVolumePlugin() const
{
    return pluginList.findFirstOfType<VolumeAndPanPlugin>().get();
}

LevelMeterPlugin* AudioTrack::getLevelMeterPlugin() const
{
    return pluginList.findFirstOfType<LevelMeterPlugin>().get();
}

juce::Array<Clip*> AudioTrack::getClips() const
{
    juce::Array<Clip*> result;
    for (auto* c : clips)
        result.add (c);
    return result;
}

MidiClip* AudioTrack::insertMIDIClip (const juce::String& clipName, TimeRange range, void*)
{
    auto* e = getEdit();
    // Written as a negated comparison so that a NaN length is refused along with zero and negative
    // ones.
    if (e == nullptr || ! (range.getLength() > 0.0))
        return nullptr;
    auto* clip = new MidiClip (*this, e->createNewItemID(), clipName, range);
    clips.add (clip);
    e->markStructureChanged();
    return clip;
}

WaveAudioClip* AudioTrack::insertWaveClip (const juce::String& clipName, const juce::File& file, ClipPosition where,
                                           bool deleteExistingClips)
{
    auto* e = getEdit();
    if (e == nullptr || ! (where.time.getLength() > 0.0) || where.time.start < 0.0)
        return nullptr;
    // Runs after the checks, so a refused insert leaves the old clips alone. getClips returns a
    // copy, which stays intact while removeClip changes the real list.
    if (deleteExistingClips)
        for (auto* c : getClips())
            removeClip (*c);
    WaveAudioClip::Ptr clip = new WaveAudioClip (*this, e->createNewItemID(), clipName, file, where);
    state.appendChild (clip->getState(), nullptr);
    clips.add (clip.get());
    e->markStructureChanged();
    return clip.get();
}

// The clip's state is already in the track, so unlike insertWaveClip this neither appends it nor
// marks the edit as changed.
void AudioTrack::addClipFromState (Clip::Ptr clip)
{
    if (clip != nullptr)
        clips.add (clip.get());
}

void AudioTrack::removeClip (Clip& clip)
{
    // Holds a reference because the array may own the last one, and the clip is still used after
    // removeObject. The edit then receives this reference, to keep the clip until it is unused.
    const Clip::Ptr keep (&clip);
    if (! clips.contains (&clip))
        return;
    if (auto* wave = dynamic_cast<WaveAudioClip*> (&clip))
        state.removeChild (wave->getState(), nullptr);
    clips.removeObject (&clip);
    clip.setTrack (nullptr);
    if (auto* e = getEdit())
    {
        e->keepClipUntilUnused (keep);
        e->markStructureChanged();
    }
}

// Real-time: [any] -------------------------------------------------------------------------------
void AudioTrack::injectLiveMidiMessage (const juce::MidiMessage& message, int) noexcept
{
    liveMidi.push (message.getRawData(), message.getRawDataSize(), LiveClock::arrivalForThisThread());
}

void AudioTrack::markOrphaned()
{
    // After this getEdit returns null, and a mute walk from another track that reaches this one
    // stops at isInEdit.
    output.forgetDestination();
    inEdit.store (false);
    edit.store (nullptr);
}
} // namespace zarpo::engine
