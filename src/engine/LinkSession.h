#pragma once

#ifndef LINK_PLATFORM_UNIX
 #define LINK_PLATFORM_UNIX 1
#endif
#ifndef LINK_PLATFORM_LINUX
 #define LINK_PLATFORM_LINUX 1
#endif
#include <ableton/Link.hpp>

#include "engine/AbletonLink.h"

namespace zarpo::engine
{
/** A real Link session behind the backend interface: tempo, start/stop and peers over the
    network, on whichever clock the Link type runs (the engine's default, or the Link Audio
    controller's own). Include only where a real session is made: it pulls in the Link library. */
template <class LinkType>
class LinkSession : public LinkBackend
{
public:
    explicit LinkSession (double bpm) : link (bpm) {}
    ~LinkSession() override { link.enable (false); }

    void setCallbacks (Callbacks c) override
    {
        link.setNumPeersCallback (std::move (c.peersChanged));
        link.setTempoCallback (std::move (c.tempoChanged));
        link.setStartStopCallback (std::move (c.startStopChanged));
    }

    void enable (bool b) override { link.enable (b); }
    void enableStartStopSync (bool b) override { link.enableStartStopSync (b); }
    std::size_t getNumPeers() const override { return link.numPeers(); }

    void requestTempo (double bpm) override
    {
        auto session = link.captureAppSessionState();
        session.setTempo (bpm, link.clock().micros());
        link.commitAppSessionState (session);
    }

    void requestStartStop (bool isPlaying) override
    {
        auto session = link.captureAppSessionState();
        session.setIsPlaying (isPlaying, link.clock().micros());
        link.commitAppSessionState (session);
    }

    std::chrono::microseconds now() const noexcept override { return link.clock().micros(); }

    double beatAtTime (std::chrono::microseconds time, double quantum) const noexcept override
    {
        return link.captureAudioSessionState().beatAtTime (time, quantum);
    }

private:
    LinkType link;
};
} // namespace zarpo::engine
