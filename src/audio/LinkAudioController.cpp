#include "audio/LinkAudioController.h"

#include <juce_events/juce_events.h>

#include "core/Logger.h"

namespace zarpo
{
LinkAudioController::LinkAudioController (engine::AbletonLink::Listener& listener, double initialTempoBpm)
    : link (initialTempoBpm), project (listener), alive (std::make_shared<std::atomic<bool>> (true))
{
    // Each callback holds its own copy of the flag, so it never reads a member that the
    // destructor is releasing.
    engine::LinkBackend::Callbacks callbacks;
    callbacks.tempoChanged = [flag = alive, target = &project] (double bpm)
    { post (flag, *target, [bpm] (auto& p) { p.linkRequestedTempoChange (bpm); }); };
    callbacks.startStopChanged = [flag = alive, target = &project] (bool playing)
    { post (flag, *target, [playing] (auto& p) { p.linkRequestedStartStopChange (playing); }); };
    callbacks.peersChanged = [flag = alive, target = &project, peers = &numPeers] (std::size_t count)
    {
        if (flag->load())
            peers->store (count);
        post (flag, *target, [] (auto& p) { p.linkConnectionChanged(); });
    };
    link.session().setCallbacks (std::move (callbacks));
    link.session().enableStartStopSync (false);

    link.session().enable (true);
    link.audio().enable (true);
    ZARPO_LOG (LogLevel::Info, "LinkAudio enabled: initial tempo=%.1f BPM", initialTempoBpm);
}

LinkAudioController::~LinkAudioController()
{
    alive->store (false);
    link.audio().enable (false);
    link.session().enable (false);
    alive.reset();
    // The session's threads end here; queued messages keep their own copies of the flag.
    link.shutdown();
}

void LinkAudioController::post (const std::shared_ptr<std::atomic<bool>>& flag, engine::AbletonLink::Listener& target,
                                std::function<void (engine::AbletonLink::Listener&)> call)
{
    // Link's threads never touch the project: the call runs on the message thread, and only
    // while the controller lives.
    if (! flag->load())
        return;
    juce::MessageManager::callAsync ([flag, target = &target, call = std::move (call)]
    {
        if (flag->load())
            call (*target);
    });
}

void LinkAudioController::enableStartStopSync (bool shouldSync)
{
    startStopSync = shouldSync;
    link.session().enableStartStopSync (shouldSync);
}

void LinkAudioController::requestTempoChange (double bpm)
{
    if (std::isfinite (bpm) && bpm > 0.0)
        link.session().requestTempo (bpm);
}

void LinkAudioController::requestStartStopChange (bool isPlaying)
{
    link.session().requestStartStop (isPlaying);
}
} // namespace zarpo
