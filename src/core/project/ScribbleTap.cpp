#include "core/project/ScribbleTap.h"

#include "audio/ScribblePlugin.h"
#include "composition/Slicer.h"
#include "composition/Waveform.h"
#include "core/Logger.h"
#include "core/ZarpoProject.h"
#include "core/project/MasterBus.h"
#include "core/project/NodeTrackPlugins.h"
#include "core/project/NodeTracks.h"
#include "core/project/PluginLookup.h"
#include "core/project/WaveformTracks.h"

#include "engine/DeviceManager.h"
#include "engine/Edit.h"
#include "engine/Engine.h"

#include <algorithm>

namespace zarpo
{
using pluginlookup::firstPluginOf;

namespace
{
constexpr double rateWithoutDevice = 44100.0;
}

engine::AudioTrack* ScribbleTap::findTapTrack (CompositionNode* node) const
{
    if (project.getEdit() == nullptr || node == nullptr)
        return nullptr;
    if (auto* waveform = dynamic_cast<Waveform*> (node))
    {
        // The tap sits on the track that plays lane 1 in either routing: the node's own track
        // when merged, its " L1" track per lane; the other lanes are muted while it is armed.
        for (auto* track : findLaneTracks (*node))
            if (WaveformTracks::laneOfTrackInCurrentMode (track->getName(), *waveform) == 1)
                return track;
        return nullptr;
    }
    return dynamic_cast<Slicer*> (node) != nullptr ? plugins.findTrackForNode (node) : nullptr;
}

juce::Array<engine::AudioTrack*> ScribbleTap::findLaneTracks (const CompositionNode& node) const
{
    const auto nodeName = node.name;
    return tracks.findTracks (node, [&nodeName] (const juce::String& trackName)
    {
        return WaveformTracks::fitsTrackRule (trackName, nodeName);
    });
}

void ScribbleTap::muteOtherLanes (CompositionNode& node, engine::AudioTrack* tapped, bool mute)
{
    for (auto* track : findLaneTracks (node))
        if (track != tapped)
            track->setMute (mute);
}

void ScribbleTap::insertScribblePlugin (CompositionNode* node)
{
    auto* track = findTapTrack (node);
    if (track == nullptr || firstPluginOf<ScribblePlugin> (*track) != nullptr)
        return;

    auto made = project.getEdit()->getPluginCache().createNewPlugin (ScribblePlugin::xmlTypeName, {});
    auto* tap = dynamic_cast<ScribblePlugin*> (made.get());
    if (tap == nullptr)
        return;   // the engine offers no scrubber (the plug-in builds): nothing changes

    track->pluginList.insertPlugin (made, std::max (0, track->pluginList.size() - 1));
    ZARPO_LOG (LogLevel::Debug, "Inserted ScribblePlugin on track '%s'", track->getName().toRawUTF8());

    if (auto* waveform = dynamic_cast<Waveform*> (node))
    {
        tap->loadFromFile (waveform->getAudioFile());
        muteOtherLanes (*node, track, true);   // only the tapped lane sounds
    }
    else if (auto* slicer = dynamic_cast<Slicer*> (node))
    {
        tap->setSlicerData (&slicer->audioBuffer, &slicer->sliceMarkers, slicer->audioSampleRate, &slicer->bufferLock);
    }

    const double deviceRate = project.getEngine().getDeviceManager().getSampleRate();
    tap->prepareCapture (deviceRate > 0.0 ? deviceRate : rateWithoutDevice);

    if (track->isMuted())
        track->setMute (false);
    master.routeTrackToMaster (track);
    project.getEdit()->getTransport().ensureContextAllocated (true);
}

void ScribbleTap::removeScribblePlugin (CompositionNode* node)
{
    auto* track = findTapTrack (node);
    auto* tap = firstPluginOf<ScribblePlugin> (track);
    if (tap == nullptr)
        return;
    tap->removeFromParent();
    ZARPO_LOG (LogLevel::Debug, "Removed ScribblePlugin from track '%s'", track->getName().toRawUTF8());
    // Arming routed the track to the master and unmuted it whatever the node's outputs; once the
    // scrubber goes, the node sounds where its outputs say again, so a node without outputs falls
    // silent and one that feeds an effect feeds it on every lane.
    if (auto* waveform = dynamic_cast<Waveform*> (node))
    {
        muteOtherLanes (*node, track, false);
        project.updateWaveformRouting (waveform);
    }
    else if (auto* slicer = dynamic_cast<Slicer*> (node))
    {
        project.updateSlicerRouting (slicer);
    }
}

ScribblePlugin* ScribbleTap::findScribblePlugin (CompositionNode* node) const
{
    return firstPluginOf<ScribblePlugin> (findTapTrack (node));
}
} // namespace zarpo
