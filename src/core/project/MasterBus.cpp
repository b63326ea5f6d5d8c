/*
 * Finds the master track and the two bus returns by name in the edit, creates what is absent, and
 * points other tracks' outputs at the master. The tracks are kept as raw pointers that the edit
 * can outdate, so the getters pass them through project.isLiveTrack, which turns a deleted track
 * into null. ensureMasterTrack and ensureBusReturnTracks call each other: the first ends by making
 * the returns, the second makes the master first when there is none. This stops because the
 * returns are only made once a master track is stored.
 */
#include "core/project/MasterBus.h"

#include "core/Logger.h"
#include "core/ZarpoProject.h"
#include "core/project/PluginLookup.h"

#include "engine/Edit.h"
#include "engine/plugins/AuxReturnPlugin.h"
#include "engine/plugins/VolumeAndPanPlugin.h"

#include <algorithm>

namespace zarpo
{
namespace
{
// Serves both to create the plug-in and to recognise it on the track; if the two ever differed,
// each ensureMasterTrack would insert another chain.
const char* const masteringChainType = "zarpo_mastering_chain";
} // namespace

void MasterBus::routeTrackToTrack (engine::AudioTrack* from, engine::AudioTrack* to)
{
    if (from == nullptr || to == nullptr)
        return;
    // Nodes that share one track (an effect made on its instrument's track) never loop it back.
    if (from == to)
    {
        ZARPO_LOG (LogLevel::Debug, "Not routing track '%s' into itself", from->getName().toRawUTF8());
        return;
    }
    from->getOutput().setOutputToTrack (to);
    ZARPO_LOG (LogLevel::Debug, "Routed track '%s' -> '%s'", from->getName().toRawUTF8(), to->getName().toRawUTF8());
}

void MasterBus::routeTrackToMaster (engine::AudioTrack* track)
{
    if (track == nullptr)
        return;

    // isLiveTrack comes before the pointer is used as a destination, because a deleted track can
    // leave it dangling. The master itself fails the second test and goes to the device, as
    // routing it into itself would make a loop.
    if (masterTrack != nullptr && masterTrack != track && project.isLiveTrack (masterTrack))
    {
        track->getOutput().setOutputToTrack (masterTrack);
        ZARPO_LOG (LogLevel::Debug, "Routed track '%s' -> ~Master track", track->getName().toRawUTF8());
    }
    else
    {
        track->getOutput().setOutputToDefaultDevice();
        ZARPO_LOG (LogLevel::Debug, "Routed track '%s' -> device (no master track)", track->getName().toRawUTF8());
    }
}

engine::AudioTrack* MasterBus::getMasterTrack() const noexcept
{
    return project.isLiveTrack (masterTrack) ? masterTrack : nullptr;
}

engine::Plugin* MasterBus::getMasteringPlugin() const
{
    if (auto* master = getMasterTrack())
        for (auto* plugin : master->pluginList)
            if (plugin->getPluginType() == masteringChainType)
                return plugin;
    return nullptr;
}

void MasterBus::ensureMasterTrack()
{
    auto* edit = project.getEdit();
    if (edit == nullptr)
        return;

    // Taken before a new master is inserted, so this is the list of tracks that existed without
    // one and may need moving onto it.
    const auto tracks = edit->getAudioTracks();
    auto insertMasteringChain = [edit] (engine::AudioTrack& track)
    {
        // The chain goes just ahead of the last plug-in: a list of two gives index 1, and an empty
        // list gives 0 instead of -1.
        if (auto chain = edit->getPluginCache().createNewPlugin (masteringChainType, {}))
            track.pluginList.insertPlugin (chain, std::max (0, track.pluginList.size() - 1));
        else
            ZARPO_LOG (LogLevel::Warn, "Failed to create MasteringChainPlugin");
    };

    if (auto existing = edit->findAudioTrackNamed ("~Master"))
    {
        // Stored before the check below, since getMasteringPlugin looks on the stored track.
        masterTrack = existing.get();
        if (getMasteringPlugin() != nullptr)
            ZARPO_LOG (LogLevel::Info, "Found existing ~Master track with MasteringChainPlugin");
        else
        {
            insertMasteringChain (*masterTrack);
            ZARPO_LOG (LogLevel::Info, "Inserted MasteringChainPlugin on existing ~Master track");
        }
    }
    else
    {
        auto* track = edit->insertNewAudioTrack();
        if (track == nullptr)
        {
            ZARPO_LOG (LogLevel::Warn, "Failed to create ~Master track");
            return;
        }
        masterTrack = track;
        track->setName ("~Master");
        track->getOutput().setOutputToDefaultDevice();
        insertMasteringChain (*track);

        // Runs only when the master is new; a master that was found leaves these outputs as they
        // are. Tracks with an empty output device id and those whose names start with "~" keep
        // their routing.
        for (auto* other : tracks)
            if (other != masterTrack && ! other->getName().startsWith ("~")
                && other->getOutput().getOutputDeviceID().isNotEmpty())
                routeTrackToMaster (other);

        if (! project.isReconnectingAfterLoad())
            edit->getTransport().ensureContextAllocated (true);
        ZARPO_LOG (LogLevel::Info, "Created ~Master track with MasteringChainPlugin");
    }

    // The mastering chain renders the metronome into the master output once it takes one.
    ensureBusReturnTracks();
}

void MasterBus::ensureBusReturnTracks()
{
    auto* edit = project.getEdit();
    if (edit == nullptr)
        return;
    // Making the master also runs this method in full, so when control comes back here the loop
    // normally finds the returns already made and has nothing to change.
    if (getMasterTrack() == nullptr)
    {
        ensureMasterTrack();
        if (getMasterTrack() == nullptr)
            return;
    }

    // Finding both returns as they should be changes nothing, and rebuilds nothing.
    bool changed = false;
    // The position in this array is the bus number: ~BusReturn1 listens on bus 0 and ~BusReturn2
    // on bus 1.
    const char* names[] = { "~BusReturn1", "~BusReturn2" };
    for (int bus = 0; bus < 2; ++bus)
    {
        const juce::String trackName (names[bus]);
        if (auto existing = edit->findAudioTrackNamed (trackName))
        {
            busReturnTracks[(size_t) bus] = existing.get();
            if (auto auxReturn = existing->pluginList.findFirstOfType<engine::AuxReturnPlugin>())
            {
                if (auxReturn->busNumber.get() != bus)
                {
                    ZARPO_LOG (LogLevel::Warn, "%s: AuxReturnPlugin has bus %d, expected %d  -  fixing",
                               trackName.toRawUTF8(), auxReturn->busNumber.get(), bus);
                    auxReturn->setBusNumber (bus);
                    changed = true;
                }
            }
            else
            {
                changed = true;
                ZARPO_LOG (LogLevel::Warn, "%s: missing AuxReturnPlugin  -  inserting", trackName.toRawUTF8());
                if (auto created = edit->getPluginCache().createNewPlugin (engine::AuxReturnPlugin::xmlTypeName, {}))
                {
                    // Plug-ins run in list order, so the return sits first to bring the bus signal
                    // in before the others process it.
                    existing->pluginList.insertPlugin (created, 0);
                    if (auto* r = dynamic_cast<engine::AuxReturnPlugin*> (created.get()))
                        r->setBusNumber (bus);
                }
            }
            ZARPO_LOG (LogLevel::Info, "Found existing %s track (muted=%s)", trackName.toRawUTF8(),
                       existing->isMuted() ? "yes" : "no");
            continue;
        }

        auto* track = edit->insertNewAudioTrack();
        if (track == nullptr)
        {
            ZARPO_LOG (LogLevel::Warn, "Failed to create %s track", trackName.toRawUTF8());
            continue;
        }
        changed = true;
        busReturnTracks[(size_t) bus] = track;
        track->setName (trackName);
        if (auto created = edit->getPluginCache().createNewPlugin (engine::AuxReturnPlugin::xmlTypeName, {}))
        {
            track->pluginList.insertPlugin (created, 0);
            auto* r = dynamic_cast<engine::AuxReturnPlugin*> (created.get());
            if (r != nullptr)
                r->setBusNumber (bus);
            ZARPO_LOG (LogLevel::Info, "  AuxReturn bus %d: actual busNum=%d enabled=%s", bus,
                       r != nullptr ? r->busNumber.get() : -1, created->isEnabled() ? "yes" : "no");
        }
        else
        {
            ZARPO_LOG (LogLevel::Warn, "Failed to create AuxReturnPlugin for bus %d", bus);
        }
        routeTrackToMaster (track);
        ZARPO_LOG (LogLevel::Info, "Plugin chain on '%s':", trackName.toRawUTF8());
        int index = 0;
        for (auto* plugin : track->pluginList)
            ZARPO_LOG (LogLevel::Info, "  [%d] %s", index++, plugin->getName().toRawUTF8());
        ZARPO_LOG (LogLevel::Info, "Created %s track with AuxReturnPlugin (bus %d)", trackName.toRawUTF8(), bus);
    }

    // One request after the loop covers both buses, so two new tracks do not cause two rebuilds.
    if (changed && ! project.isReconnectingAfterLoad())
        edit->getTransport().ensureContextAllocated (true);
}

engine::AudioTrack* MasterBus::getBusReturnTrack (int index) const noexcept
{
    // Checked before the cast: -1 as size_t would index far outside the two-element array.
    if (index < 0 || index > 1)
        return nullptr;
    auto* track = busReturnTracks[(size_t) index];
    return project.isLiveTrack (track) ? track : nullptr;
}

void MasterBus::updateBusReturnVolume (int bus, float gainDb)
{
    // Without a live return track or a volume plug-in on it nothing happens. The parameter takes a
    // fader position, not decibels, hence the conversion.
    if (auto* track = getBusReturnTrack (bus))
        if (auto* volume = pluginlookup::firstPluginOf<engine::VolumeAndPanPlugin> (*track))
            volume->volParam->setParameter (engine::decibelsToVolumeFaderPosition (gainDb), juce::dontSendNotification);
}

void MasterBus::updateBusReturnMute (int bus, bool mute)
{
    if (auto* track = getBusReturnTrack (bus))
        track->setMute (mute);
}

void MasterBus::forgetTracks() noexcept
{
    // From here the getters give null until ensureMasterTrack or ensureBusReturnTracks looks the
    // names up again in an edit.
    masterTrack = nullptr;
    busReturnTracks = {};
}
} // namespace zarpo
