#pragma once

#include <atomic>
#include <memory>

#include "audio/InProcessLinkAudioBus.h"
#include "engine/AbletonLink.h"

namespace zarpo::testing
{
/** A Link session without a network: tempo requests come back limited to 20..999 through the
    tempo callback, start/stop only with sync on, and a test can play a peer's reports. */
class LoopbackLinkSession : public engine::LinkBackend
{
public:
    explicit LoopbackLinkSession (double bpm) : tempo (bpm) {}
    ~LoopbackLinkSession() override;

    void setCallbacks (Callbacks c) override { callbacks = std::move (c); }
    void enable (bool b) override { enabled = b; }
    void enableStartStopSync (bool b) override { sync = b; }
    std::size_t getNumPeers() const override { return peers; }
    void requestTempo (double bpm) override;
    void requestStartStop (bool isPlaying) override;
    std::chrono::microseconds now() const noexcept override { return std::chrono::microseconds (1000000); }
    double beatAtTime (std::chrono::microseconds, double) const noexcept override { return beat.load(); }

    /** As a peer would, on the caller's thread. */
    void peerChangesTempo (double bpm);
    void peerCountChanges (std::size_t count);

    Callbacks callbacks;
    std::atomic<bool> enabled { false }, sync { false };
    std::atomic<double> tempo, beat { 2.5 };
    std::atomic<std::size_t> peers { 0 };
};

/** The session made last by the project's Link Audio controller in this test program, or null
    once it is gone. */
LoopbackLinkSession* lastLinkSession();
/** Link Audio controllers made from now on use the loopback session and the test bus (the
    default of this test program, restored after a test used the real session). */
void useLoopbackLinkAudio();
/** The one in-process bus every Link Audio controller of this test program uses. */
std::shared_ptr<InProcessLinkAudioBus> linkAudioTestBus();
} // namespace zarpo::testing
