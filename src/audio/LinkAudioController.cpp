#include "audio/LinkAudioController.h"

#include <juce_events/juce_events.h>

#include "core/Logger.h"

namespace zarpo
{
LinkAudioController::LinkAudioController (engine::AbletonLink::Listener& tempoListener, double initialTempoBpm)
    : listener (tempoListener), tempoBpm (juce::jlimit (20.0, 999.0, initialTempoBpm))
{
    ZARPO_LOG (LogLevel::Info, "LinkAudio enabled: initial tempo=%.1f BPM", initialTempoBpm);

    static std::atomic<bool> toldNoChannels { false };
    if (! toldNoChannels.exchange (true))
        ZARPO_LOG (LogLevel::Info, "LinkAudio: this Link library has no audio channels; no peers or channels will be seen");
}

LinkAudioController::~LinkAudioController()
{
    alive->store (false);
}

void LinkAudioController::requestTempoChange (double bpm)
{
    tempoBpm = juce::jlimit (20.0, 999.0, bpm);
    auto* owner = &listener;
    juce::MessageManager::callAsync ([flag = alive, owner, tempo = tempoBpm]
                                     {
                                         if (flag->load())
                                             owner->linkRequestedTempoChange (tempo);
                                     });
}
} // namespace zarpo
