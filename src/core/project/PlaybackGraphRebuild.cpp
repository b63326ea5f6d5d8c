/*
 * Delays the allocation of the playback context until hosted plug-ins have finished loading and
 * the audio device reports usable settings. rebuildWhenReady runs from the top each time, whether
 * called directly or by a timer tick through poll: plug-ins first, then the track corrections,
 * then the device, then the allocation. Both waits share one timer and one poll counter, and
 * waitingForDevice tells which of them owns the timer. Each wait gives up after its polls run out
 * and lets the rebuild go ahead.
 */
#include "core/project/PlaybackGraphRebuild.h"

#include "composition/PluginNode.h"
#include "core/Logger.h"
#include "core/ZarpoProject.h"
#include "core/project/MasterBus.h"
#include "core/project/MixerReach.h"
#include "core/project/NodeOutputs.h"

#include "engine/DeviceManager.h"
#include "engine/Engine.h"
#include "engine/plugins/ExternalPlugin.h"

namespace zarpo
{
// The tick is counted before the check, so the 80th tick sees 80, fails the "below 80" test and
// forces the rebuild, about 8 seconds after the timer started.
void PlaybackGraphRebuild::poll()
{
    ++graphPollCount;
    rebuildWhenReady();
}

void PlaybackGraphRebuild::rebuildWhenReady()
{
    auto* edit = project.getEdit();
    if (edit == nullptr)
        return;

    constexpr int maxPolls = 80;
    // Only reported in the final log line; it does not change how the rebuild is done.
    bool asyncStillPending = false;

    for (auto& node : project.getNodes())
    {
        auto* pluginNode = dynamic_cast<PluginNode*> (node.get());
        auto* external = pluginNode != nullptr ? dynamic_cast<engine::ExternalPlugin*> (pluginNode->plugin.get()) : nullptr;
        if (external == nullptr)
            continue;

        if (external->isInitialisingAsync())
        {
            // The counter restarts only together with the timer. If the timer is already running,
            // a further call must not reset it, or repeated calls could put off the timeout
            // without end.
            if (! timer.isTimerRunning())
            {
                graphPollCount = 0;
                ZARPO_LOG (LogLevel::Info, "Plugin '%s' still loading async  -  polling for completion", pluginNode->name.toRawUTF8());
                timer.startTimer (100);
            }
            if (graphPollCount < maxPolls)
                return;
            ZARPO_LOG (LogLevel::Warn, "Plugin '%s' async init timed out after %d polls  -  forcing graph rebuild",
                       pluginNode->name.toRawUTF8(), graphPollCount);
            asyncStillPending = true;
            // Once one plug-in has used up the wait, the remaining ones are not examined, as the
            // rebuild goes ahead anyway.
            break;
        }

        if (external->getAudioPluginInstance() == nullptr)
            ZARPO_LOG (LogLevel::Warn, "Plugin '%s' async init completed but instance is null", pluginNode->name.toRawUTF8());
    }

    // The plug-in wait is over, so its timer and count are cleared and a device wait below starts
    // with its full 80 polls. If the device wait already owns the timer, stopping it here would
    // end the polling and lose its count.
    if (! waitingForDevice)
    {
        timer.stopTimer();
        graphPollCount = 0;
    }

    // Runs before the device check, and therefore again on each device poll; it corrects mute,
    // enablement and routing only where they differ from what is wanted.
    checkPluginTracks();

    auto& devices = project.getEngine().getDeviceManager();
    // A sample rate of 0 or a block size below 1 counts as not ready. The first time through, the
    // timer starts with the count at 0 and the method returns; later ticks come back here until
    // the device answers or the count reaches 80.
    if (devices.getSampleRate() <= 0.0 || devices.getBlockSize() < 1)
    {
        if (! waitingForDevice)
        {
            waitingForDevice = true;
            graphPollCount = 0;
            ZARPO_LOG (LogLevel::Warn, "Audio device not ready (sampleRate=0)  -  deferring graph rebuild");
            timer.startTimer (100);
        }
        if (graphPollCount < maxPolls)
            return;
        ZARPO_LOG (LogLevel::Warn, "Audio device wait timed out  -  forcing graph rebuild");
    }

    // Reached when the device became ready or its wait ran out. Clearing the flag lets a later
    // rebuild begin a new wait of its own.
    if (waitingForDevice)
    {
        waitingForDevice = false;
        timer.stopTimer();
        graphPollCount = 0;
    }

    edit->getTransport().ensureContextAllocated (true);
    ZARPO_LOG (LogLevel::Info, "Playback graph rebuilt (asyncStillPending=%s)", asyncStillPending ? "yes" : "no");
}

// Works in two passes: the first corrects each plug-in's track, the second logs every plug-in
// node, so the log shows the state after all corrections.
void PlaybackGraphRebuild::checkPluginTracks()
{
    auto yesNo = [] (bool b) { return b ? "yes" : "no"; };

    for (auto& node : project.getNodes())
    {
        auto* pluginNode = dynamic_cast<PluginNode*> (node.get());
        if (pluginNode == nullptr || pluginNode->track == nullptr)
            continue;
        auto& track = *pluginNode->track;

        // Muting here would silence the instrument that hosts the effect. On its holding track the
        // effect goes on to the mute rule below.
        if (pluginNode->isMidiEffect && pluginNode->track != pluginNode->holdingTrack)
        {
            // It plays inside its instrument's chain: the track is the instrument's, not its own.
            continue;
        }
        if (pluginNode->isEffect || pluginNode->isMidiEffect)
        {
            // All three must hold: no way to a mixer, no inputs, and a track that is not muted. An
            // effect with any input keeps its mute state.
            if (! mixerreach::reachesMixer (project, *pluginNode) && pluginNode->getInputs().empty() && ! track.isMuted())
            {
                ZARPO_LOG (LogLevel::Warn, "Effect '%s' track was unexpectedly unmuted with no connections  -  re-muting",
                           pluginNode->name.toRawUTF8());
                track.setMute (true);
            }
        }
        else
        {
            // Written only when it changes: a plug-in that cannot load saves its state back as it came.
            if (pluginNode->isHostedPlugin() && ! pluginNode->plugin->isEnabled())
                pluginNode->plugin->setEnabled (true);
            // An instrument that feeds an effect keeps its output and mute state untouched; only
            // one that feeds none is given an output and made audible.
            if (! nodeoutputs::feedsEffect (project, *pluginNode))
            {
                if (track.getOutput().getOutputDeviceID().isEmpty())
                {
                    ZARPO_LOG (LogLevel::Debug, "Plugin '%s' track has no output  -  re-routing to master", pluginNode->name.toRawUTF8());
                    master.routeTrackToMaster (&track);
                }
                if (track.isMuted())
                {
                    ZARPO_LOG (LogLevel::Warn, "Plugin '%s' track was muted  -  unmuting", pluginNode->name.toRawUTF8());
                    track.setMute (false);
                }
            }
        }
    }

    for (auto& node : project.getNodes())
    {
        auto* pluginNode = dynamic_cast<PluginNode*> (node.get());
        if (pluginNode == nullptr)
            continue;
        auto* track = pluginNode->track.get();
        auto* plugin = pluginNode->plugin.get();
        // A node may lack its track or its plug-in, so each value is guarded and falls back to
        // "null", "no" or "n/a".
        ZARPO_LOG (LogLevel::Info, "  Plugin '%s': track=%s, hasInstance=%s, enabled=%s, isSynth=%s, muted=%s, output='%s'",
                   pluginNode->name.toRawUTF8(), track != nullptr ? track->getName().toRawUTF8() : "null",
                   yesNo (plugin != nullptr), yesNo (plugin != nullptr && plugin->isEnabled()),
                   yesNo (plugin != nullptr && plugin->isSynth()), yesNo (track != nullptr && track->isMuted()),
                   track != nullptr ? track->getOutput().getOutputDeviceID().toRawUTF8() : "n/a");
        if (auto* external = dynamic_cast<engine::ExternalPlugin*> (plugin))
            if (auto* instance = external->getAudioPluginInstance())
                ZARPO_LOG (LogLevel::Info, "    Plugin instance: acceptsMidi=%s, producesMidi=%s, outCh=%d, sampleRate=%.0f, latency=%d",
                           yesNo (instance->acceptsMidi()), yesNo (instance->producesMidi()),
                           instance->getTotalNumOutputChannels(), instance->getSampleRate(), instance->getLatencySamples());
    }
}
} // namespace zarpo
