/*
 * Builds a playable arrangement from a state tree and keeps that tree, the live tracks and the
 * running playback in step. Loading ends in loadFromState(), which settles ids first, then the
 * master volume, then the tracks, and resolves outputs last. Structural edits go through
 * markStructureChanged(), which tells the transport, while deleted tracks and clips wait in
 * holding lists until their grace period has passed and nobody else references them. The track
 * list is guarded by a spin lock because other threads read it; structural edits belong to the
 * message thread.
 */
#include "engine/Edit.h"

#include "engine/AbletonLink.h"
#include "engine/EditPlaybackContext.h"
#include "engine/Engine.h"
#include "engine/InputDevice.h"
#include "engine/OutsideText.h"
#include "engine/WaveAudioClip.h"
#include "engine/plugins/LevelMeterPlugin.h"
#include "engine/plugins/VolumeAndPanPlugin.h"

namespace zarpo::engine
{
namespace
{
// Minimum age in milliseconds before a removed track or clip may be freed. Track snapshots hand
// out raw pointers, so a reference count alone does not show that a reader has finished.
constexpr juce::uint32 graveyardGraceMs = 1000;

const juce::Identifier trackTag ("TRACK"), pluginTag ("PLUGIN"), masterVolumeTag ("MASTERVOLUME"),
    transportTag ("TRANSPORT"), nextIDProperty ("nextID"), idProperty ("id"), typeProperty ("type"),
    engineVersionProperty ("engineVersion"), nameProperty ("name"), positionProperty ("position");

// Walks the whole subtree, so ids of nested clips and plug-ins count too. A node without an id
// reads as an empty string and contributes 0.
juce::uint64 largestIDIn (const juce::ValueTree& tree)
{
    auto largest = (juce::uint64) tree.getProperty (idProperty).toString().getLargeIntValue();
    for (const auto& child : tree)
        largest = std::max (largest, largestIDIn (child));
    return largest;
}
} // namespace

const juce::Identifier Edit::editTag ("EDIT");

// Repeats the clean-up on the message thread. With a one second tick and a one second grace
// period, an otherwise unreferenced track usually goes within about two seconds of its removal.
class Edit::GraveyardTimer : public juce::Timer
{
public:
    explicit GraveyardTimer (Edit& e) : edit (e) { startTimer (1000); }

    void timerCallback() override
    {
        // Retired plans go first, so that references they may hold no longer keep tracks or
        // plug-ins alive in the two purges below.
        if (auto* context = edit.getTransport().getCurrentPlaybackContext())
            context->freeRetiredPlans();
        edit.purgeGraveyard();
        edit.getPluginCache().purgeUnused();
    }

private:
    Edit& edit;
};

// Creation ---------------------------------------------------------------------------------------
std::unique_ptr<Edit> Edit::createEmpty (Engine& engine, Options options)
{
    juce::ValueTree tree (editTag);
    tree.setProperty (engineVersionProperty, 1, nullptr);
    return createFromState (engine, tree, std::move (options));
}

// Both other factories end here, so the type check also covers XML files that parse well but have
// another root tag. Loading is a separate step after construction because it creates tracks and
// plug-ins that need a complete edit.
std::unique_ptr<Edit> Edit::createFromState (Engine& engine, const juce::ValueTree& editTree, Options options)
{
    if (! editTree.isValid() || ! editTree.hasType (editTag))
        return {};
    std::unique_ptr<Edit> edit (new Edit (engine, editTree, std::move (options)));
    edit->loadFromState();
    return edit;
}

std::unique_ptr<Edit> Edit::loadFromFile (Engine& engine, const juce::File& file, Options options)
{
    juce::String reason;
    auto xml = outsidetext::parseXmlFile (file, &reason);
    if (xml == nullptr)
    {
        ZARPO_ENGINE_LOG (engine, EngineLogLevel::warn,
                          "Edit load: cannot read '" + file.getFullPathName() + "': " + reason);
        return {};
    }
    // A caller's own retriever wins. Otherwise the file is captured by value, so getFile() keeps
    // returning the path the edit was loaded from.
    if (! options.editFileRetriever)
        options.editFileRetriever = [file] { return file; };
    return createFromState (engine, juce::ValueTree::fromXml (*xml), std::move (options));
}

Edit::Edit (Engine& e, juce::ValueTree tree, Options o)
    : engine (e), state (std::move (tree)), options (std::move (o)), pluginCache (*this), transport (*this)
{
    tempoSequence.refer (state);
}

// Negative counts are stored as 0, so -3 means the same as leaving the choice to the engine.
void Edit::setRenderThreads (int numThreads)
{
    renderThreads.setValue (std::max (0, numThreads));
    markStructureChanged();
}

Edit::~Edit()
{
    // Playback has to end before anything it uses is taken apart. The timer follows, since its
    // callback reaches into the transport, the graveyard and the plug-in cache.
    transport.freePlaybackContext();
    graveyardTimer.reset();
    abletonLink.reset();

    // Tracks and plug-ins that someone still holds (nodes, modulation sources) outlive the edit as
    // orphans: never processed again, freed by the engine on the message thread.
    juce::ReferenceCountedArray<AudioTrack> allTracks;
    {
        const juce::SpinLock::ScopedLockType sl (trackLock);
        // The second array takes its own references before the list is cleared, so no track is
        // destroyed while the spin lock is held.
        allTracks.addArray (tracks);
        tracks.clear();
    }
    allTracks.addArray (graveyard);
    graveyard.clear();
    removedClips.clear();
    for (auto* t : allTracks)
    {
        t->markOrphaned();
        // allTracks accounts for one reference, so a higher count means an outside holder. Those
        // tracks pass to the engine; the others die when allTracks is cleared.
        if (t->getReferenceCount() > 1)
            engine.keepUntilUnused (t);
    }
    allTracks.clear();
    masterVolume = nullptr;
    pluginCache.orphanAll();
}

void Edit::loadFromState()
{
    auto nextID = (juce::uint64) state.getProperty (nextIDProperty).toString().getLargeIntValue();
    // The counter must lie above each id already in the tree, even if the saved value is missing
    // or too low. With a saved 1005 and a largest id of 1010, the result is 1011; an empty edit
    // starts at 1001.
    nextID = std::max ({ nextID, largestIDIn (state) + 1, (juce::uint64) 1001 });
    state.setProperty (nextIDProperty, juce::String ((juce::int64) nextID), nullptr);
    if (! state.hasProperty (engineVersionProperty))
        state.setProperty (engineVersionProperty, 1, nullptr);

    transport.endToEnd.refer (state.getOrCreateChildWithName (transportTag, nullptr), "endToEnd", false);
    renderThreads.refer (state, "renderThreads", 0);
    const auto savedPosition = outsidetext::readFiniteNumber (state.getChildWithName (transportTag), positionProperty, 0.0);
    // A negative saved position is raised to 0, so -2.5 starts the edit at its beginning.
    transport.setPosition (juce::jmax (0.0, savedPosition));

    auto masterTree = state.getOrCreateChildWithName (masterVolumeTag, nullptr);
    auto masterPlugin = masterTree.getChildWithName (pluginTag);
    // The saved master plug-in is reused only if it has the volume-and-pan type, because
    // getMasterVolumePlugin() casts to that class. In other cases the block below empties the
    // subtree and adds a fresh one, leaving exactly one plug-in there.
    if (masterPlugin.isValid() && masterPlugin.getProperty (typeProperty).toString() == VolumeAndPanPlugin::xmlTypeName)
        masterVolume = pluginCache.createNewPlugin (masterPlugin, false);
    if (masterVolume == nullptr)
    {
        masterTree.removeAllChildren (nullptr);
        masterVolume = pluginCache.createNewPlugin (VolumeAndPanPlugin::xmlTypeName, {});
        masterTree.appendChild (masterVolume->state, nullptr);
    }

    // Collected before any track is built, so that loading cannot disturb the walk over the
    // children of state.
    juce::Array<juce::ValueTree> trackTrees;
    for (const auto& child : state)
        if (child.hasType (trackTag))
            trackTrees.add (child);
    for (auto& t : trackTrees)
        addTrackFromState (t, false);

    // A track may play into one that comes later in the list, so destinations are looked up only
    // once all tracks exist.
    for (auto* t : tracks)
        t->getOutput().resolveFromState();

    graveyardTimer = std::make_unique<GraveyardTimer> (*this);
}

// Shared by loading and by insertNewAudioTrack(). Plug-in subtrees are detached first and come
// back through the plug-in list in their saved order; a type the cache cannot create is logged and
// stays out.
AudioTrack* Edit::addTrackFromState (const juce::ValueTree& trackState, bool withDefaultPlugins)
{
    AudioTrack::Ptr track = new AudioTrack (*this, trackState);

    juce::Array<juce::ValueTree> pluginTrees;
    for (const auto& child : trackState)
        if (child.hasType (pluginTag))
            pluginTrees.add (child);
    for (auto& p : pluginTrees)
        track->state.removeChild (p, nullptr);

    {
        const juce::SpinLock::ScopedLockType sl (trackLock);
        tracks.add (track);
    }
    track->setInEdit (true);

    for (auto& p : pluginTrees)
    {
        if (auto plugin = pluginCache.createNewPlugin (p, false))
            track->pluginList.insertPlugin (plugin, -1);
        else
            ZARPO_ENGINE_LOG (engine, EngineLogLevel::warn,
                              "Edit load: unknown plug-in type '" + p.getProperty (typeProperty).toString()
                                  + "' on track '" + track->getName() + "' dropped");
    }

    for (const auto& child : trackState)
        if (child.hasType (WaveAudioClip::stateTag))
        {
            // A clip without a valid saved id gets a new one. This relies on loadFromState()
            // having raised the counter above the saved ids.
            auto id = EditItemID::fromString (child.getProperty (idProperty).toString());
            if (! id.isValid())
                id = createNewItemID();
            const auto source = resolveFilePath (child.getProperty ("source").toString());
            track->addClipFromState (new WaveAudioClip (*track, child, id, source));
        }

    // Loading passes false, so a track that was saved without a meter does not gain one.
    if (withDefaultPlugins)
        addDefaultPlugins (*track);
    return track.get();
}

void Edit::addDefaultPlugins (AudioTrack& track)
{
    if (auto volume = pluginCache.createNewPlugin (VolumeAndPanPlugin::xmlTypeName, {}))
        track.pluginList.insertPlugin (volume, -1);
    if (auto meter = pluginCache.createNewPlugin (LevelMeterPlugin::xmlTypeName, {}))
        track.pluginList.insertPlugin (meter, -1);
}

// State ------------------------------------------------------------------------------------------
void Edit::flushState()
{
    // The cache can also hold plug-ins that sit on no track. Those are skipped, except the master
    // volume, which has no owner track but belongs to the edit.
    JUCE_ASSERT_MESSAGE_THREAD
    for (auto* p : pluginCache.getPlugins())
        if (p->getOwnerTrack() != nullptr || p == masterVolume.get())
            p->flushPluginStateToValueTree();
    auto transportTree = state.getOrCreateChildWithName (transportTag, nullptr);
    transportTree.setProperty (positionProperty, transport.getPosition(), nullptr);
}

void Edit::flushPluginStateIfNeeded (Plugin& plugin)
{
    plugin.flushPluginStateToValueTree();
}

// A parameter change leaves the plan valid, so unlike markStructureChanged() this does not notify
// the transport.
void Edit::pluginChanged (Plugin&)
{
    changed = true;
}

bool Edit::saveToFile (const juce::File& file, bool reportFailure)
{
    flushState();
    bool ok = false;
    if (auto xml = state.createXml())
        ok = file.getParentDirectory().createDirectory() && xml->writeTo (file);

    // The changed flag is cleared only after a successful write, so a failed save still counts as
    // unsaved work.
    if (ok)
    {
        changed = false;
        return true;
    }
    ZARPO_ENGINE_LOG (engine, EngineLogLevel::error, "Edit save failed: '" + file.getFullPathName() + "'");
    if (reportFailure)
        engine.getUIBehaviour().showWarningAlert ("Save failed", "The edit could not be saved to " + file.getFullPathName());
    return false;
}

juce::File Edit::getFile() const
{
    return options.editFileRetriever ? options.editFileRetriever() : juce::File();
}

juce::File Edit::resolveFilePath (const juce::String& path) const
{
    if (options.filePathResolver)
        return options.filePathResolver (path);
    // Without a resolver there is no base folder for relative text, so "audio/kick.wav" yields an
    // empty File while an absolute path is used as it is.
    return juce::File::isAbsolutePath (path) ? juce::File (path) : juce::File();
}

// Tracks -----------------------------------------------------------------------------------------
juce::Array<AudioTrack*> Edit::getAudioTracks() const
{
    juce::Array<AudioTrack*> result;
    // Reserved before locking, so up to 32 tracks are copied without allocating under the spin
    // lock.
    result.ensureStorageAllocated (32);
    const juce::SpinLock::ScopedLockType sl (trackLock);
    for (auto* t : tracks)
        result.add (t);
    return result;
}

int Edit::getNumAudioTracks() const noexcept
{
    const juce::SpinLock::ScopedLockType sl (trackLock);
    return tracks.size();
}

// The returned pointer takes its reference while the lock is held, so the track cannot be freed
// between being found and being used.
AudioTrack::Ptr Edit::findAudioTrackNamed (const juce::String& name) const
{
    const juce::SpinLock::ScopedLockType sl (trackLock);
    for (auto* t : tracks)
        if (t->getName() == name)
            return t;
    return {};
}

AudioTrack::Ptr Edit::findAudioTrackForNode (const juce::String& nodeId) const
{
    // An empty id must not match a track whose own node id is empty.
    if (nodeId.isEmpty())
        return {};
    const juce::SpinLock::ScopedLockType sl (trackLock);
    for (auto* t : tracks)
        if (t->getNodeId() == nodeId)
            return t;
    return {};
}

AudioTrack* Edit::findTrackForID (EditItemID id) const
{
    if (! id.isValid())
        return nullptr;
    const juce::SpinLock::ScopedLockType sl (trackLock);
    for (auto* t : tracks)
        if (t->itemID == id)
            return t;
    return nullptr;
}

// Only ever adds: a count at or below the current one changes nothing.
void Edit::ensureNumberOfAudioTracks (int n)
{
    while (getNumAudioTracks() < n)
        insertNewAudioTrack();
}

AudioTrack* Edit::insertNewAudioTrack()
{
    JUCE_ASSERT_MESSAGE_THREAD
    juce::ValueTree trackState (trackTag);
    // The number comes from the current count, so an edit with three tracks names the next one
    // "Track 4".
    trackState.setProperty (nameProperty, "Track " + juce::String (getNumAudioTracks() + 1), nullptr);
    trackState.setProperty ("mute", false, nullptr);
    trackState.setProperty ("output", "default", nullptr);
    state.appendChild (trackState, nullptr);
    auto* track = addTrackFromState (trackState, true);
    markStructureChanged();
    return track;
}

void Edit::deleteTrack (AudioTrack* track)
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (track == nullptr)
        return;
    // Holds the track through the steps below, as the list's reference is gone once it has been
    // removed.
    AudioTrack::Ptr keep;
    {
        const juce::SpinLock::ScopedLockType sl (trackLock);
        const int index = tracks.indexOf (track);
        if (index < 0)
            return;
        keep = tracks.removeAndReturn (index);
    }
    track->setInEdit (false);
    track->getOutput().forgetDestination();
    track->removedAtMs = juce::Time::getMillisecondCounter();
    state.removeChild (track->state, nullptr);

    // Tracks that fed the deleted one play to the device (the master) from now on.
    for (auto* t : getAudioTracks())
        if (t->getOutput().getDestinationTrack() == track)
            t->getOutput().setOutputToDefaultDevice();
    // Inputs aimed at the deleted track lose their assignment. Erasing returns the next iterator,
    // which keeps the walk valid.
    for (auto it = inputTargets.begin(); it != inputTargets.end();)
        it = it->second == track->itemID ? inputTargets.erase (it) : std::next (it);

    // From here the graveyard owns the track. The removal time set above starts its grace period.
    graveyard.add (keep);
    markStructureChanged();
}

AbletonLink& Edit::getAbletonLink()
{
    if (abletonLink == nullptr)
        abletonLink = std::make_unique<AbletonLink> (*this);
    return *abletonLink;
}

VolumeAndPanPlugin* Edit::getMasterVolumePlugin() const noexcept
{
    return dynamic_cast<VolumeAndPanPlugin*> (masterVolume.get());
}

// Hands out the stored counter and saves the next value: "1011" returns 1011 and leaves "1012".
// Because the counter lives in the tree, ids are not reused after a reload.
EditItemID Edit::createNewItemID()
{
    auto next = (juce::uint64) state.getProperty (nextIDProperty).toString().getLargeIntValue();
    if (next < 1001)
        next = 1001;
    state.setProperty (nextIDProperty, juce::String ((juce::int64) (next + 1)), nullptr);
    return { next };
}

// Inputs -----------------------------------------------------------------------------------------
void Edit::setInputTarget (WaveInputDevice& device, EditItemID track)
{
    // A device has one target at most, so a second call replaces the first.
    inputTargets[&device] = track;
    markStructureChanged();
}

void Edit::removeInputTarget (WaveInputDevice& device, EditItemID track)
{
    auto it = inputTargets.find (&device);
    // An invalid id acts as a wildcard and removes whatever target is set. A valid id that differs
    // from the current target changes nothing.
    if (it != inputTargets.end() && (! track.isValid() || it->second == track))
    {
        inputTargets.erase (it);
        markStructureChanged();
    }
}

EditItemID Edit::getInputTarget (const WaveInputDevice& device) const
{
    auto it = inputTargets.find (&device);
    return it != inputTargets.end() ? it->second : EditItemID {};
}

std::vector<std::pair<WaveInputDevice*, EditItemID>> Edit::getInputAssignments() const
{
    std::vector<std::pair<WaveInputDevice*, EditItemID>> result;
    // The keys are const only so that lookups accept a const device. Each was stored from a
    // non-const reference, which makes the cast valid.
    for (auto& [device, track] : inputTargets)
        result.emplace_back (const_cast<WaveInputDevice*> (device), track);
    return result;
}

// Structure and clean-up -------------------------------------------------------------------------
void Edit::markStructureChanged()
{
    changed = true;
    transport.structureChanged();
}

// The rebuild comes first because it may retire a plan, and the clean-up after it can then release
// what that plan held.
void Edit::dispatchPendingUpdates()
{
    transport.dispatchPendingRebuild();
    if (auto* context = transport.getCurrentPlaybackContext())
        context->freeRetiredPlans();
    purgeGraveyard();
    pluginCache.purgeUnused();
}

void Edit::purgeGraveyard (bool force)
{
    if (auto* context = transport.getCurrentPlaybackContext())
        context->freeRetiredPlans();
    const auto now = juce::Time::getMillisecondCounter();
    // Runs backwards because removing an entry shifts the later ones down.
    for (int i = graveyard.size(); --i >= 0;)
    {
        auto* t = graveyard.getObjectPointerUnchecked (i);
        // A count of 1 is the graveyard's own reference. Force skips the waiting time but not this
        // check, so a track in use elsewhere stays.
        if ((force || now - t->removedAtMs >= graveyardGraceMs) && t->getReferenceCount() == 1)
        {
            t->markOrphaned();
            graveyard.remove (i);
        }
    }
    for (auto it = removedClips.begin(); it != removedClips.end();)
    {
        // Unsigned subtraction stays right when the millisecond counter wraps: removed at
        // 4294967000 and checked at 704 gives an age of 1000, which has expired.
        const bool expired = force || now - it->sinceMs >= graveyardGraceMs;
        it = expired && it->clip->getReferenceCount() == 1 ? removedClips.erase (it) : std::next (it);
    }
}

void Edit::keepClipUntilUnused (juce::ReferenceCountedObjectPtr<Clip> clip)
{
    if (clip != nullptr)
        removedClips.push_back ({ std::move (clip), juce::Time::getMillisecondCounter() });
}

juce::Array<AudioTrack*> getAudioTracks (const Edit& edit)
{
    return edit.getAudioTracks();
}
} // namespace zarpo::engine
