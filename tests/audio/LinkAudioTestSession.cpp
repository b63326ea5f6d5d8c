/*
 * Keeps the Link Audio code of this test program inside the process. Once the factories are
 * installed, each backend they make is a LoopbackLinkSession whose address goes into latest, so a
 * test can reach the session its controller owns. Requests made to that session are answered at
 * once through its own callbacks, on the calling thread.
 */
#include "audio/LinkAudioTestSession.h"

#include <algorithm>

#include "audio/ZarpoLinkAudio.h"

namespace zarpo::testing
{
namespace
{
std::atomic<LoopbackLinkSession*> latest { nullptr };

// Every Link Audio controller in this test program talks to a loopback session and the
// in-process bus, so no test sends Link traffic onto a network by accident.
void install()
{
    ZarpoLinkAudio::setFactories (
        [] (double bpm) -> std::unique_ptr<engine::LinkBackend>
        {
            auto session = std::make_unique<LoopbackLinkSession> (bpm);
            latest = session.get();
            return session;
        },
        [] () -> std::shared_ptr<LinkAudioBus> { return linkAudioTestBus(); });
}

const bool installed = []
{
    install();
    return true;
}();
} // namespace

void useLoopbackLinkAudio()
{
    install();
}

LoopbackLinkSession::~LoopbackLinkSession()
{
    // A failed compare_exchange_strong overwrites its first argument, hence the copy of this. The
    // exchange clears latest only if it still points here, so an old session destroyed after a
    // newer one was made leaves the newer one findable.
    auto* self = this;
    latest.compare_exchange_strong (self, nullptr);
}

void LoopbackLinkSession::requestTempo (double bpm)
{
    peerChangesTempo (bpm);
}

void LoopbackLinkSession::requestStartStop (bool isPlaying)
{
    if (sync && callbacks.startStopChanged)
        callbacks.startStopChanged (isPlaying);
}

void LoopbackLinkSession::peerChangesTempo (double bpm)
{
    tempo = std::clamp (bpm, 20.0, 999.0);
    if (callbacks.tempoChanged)
        callbacks.tempoChanged (tempo.load());
}

void LoopbackLinkSession::peerCountChanges (std::size_t count)
{
    peers = count;
    if (callbacks.peersChanged)
        callbacks.peersChanged (count);
}

LoopbackLinkSession* lastLinkSession()
{
    juce::ignoreUnused (installed);
    return latest.load();
}

std::shared_ptr<InProcessLinkAudioBus> linkAudioTestBus()
{
    static const auto bus = std::make_shared<InProcessLinkAudioBus>();
    return bus;
}
} // namespace zarpo::testing
