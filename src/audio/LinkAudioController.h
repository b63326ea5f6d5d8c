#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include <juce_core/juce_core.h>

#include "audio/ZarpoLinkAudio.h"
#include "engine/AbletonLink.h"

namespace zarpo
{
/** The project's Link Audio connection under the peer name "Zarpo", made when the project enters
    Link Audio mode and destroyed when it leaves: tempo, start/stop and peers shared with Link
    peers, and the audio channels they announce. [msg] */
class LinkAudioController
{
public:
    /** The listener (the project) hears tempo, start/stop and peer changes on the message thread;
        it must outlive this controller. */
    LinkAudioController (engine::AbletonLink::Listener& listener, double initialTempoBpm);
    /** No listener call is made after this, not even for calls already posted. */
    ~LinkAudioController();

    bool isConnected() const noexcept { return getNumPeers() > 0; }
    std::size_t getNumPeers() const noexcept { return numPeers.load(); }
    void enableStartStopSync (bool shouldSync);
    bool isStartStopSyncEnabled() const noexcept { return startStopSync; }

    /** Makes bpm the shared tempo from now on (Link limits it to 20..999); the project's clock
        follows only when Link reports the tempo back. */
    void requestTempoChange (double bpm);
    /** Makes the shared timeline play or stop from now on. */
    void requestStartStopChange (bool isPlaying);

    using Channel = LinkAudioChannel;
    /** A snapshot of the channels peers announce. [msg, or under a plug-in's spin lock] */
    std::vector<Channel> channels() const { return link.audio().channels(); }
    std::vector<Channel> getChannels() const { return channels(); }

    /** The session the master tap and the input plug-ins attach to. */
    mutable ZarpoLinkAudio link;

private:
    static void post (const std::shared_ptr<std::atomic<bool>>& flag, engine::AbletonLink::Listener& target,
                      std::function<void (engine::AbletonLink::Listener&)> call);

    engine::AbletonLink::Listener& project;
    std::shared_ptr<std::atomic<bool>> alive;
    std::atomic<std::size_t> numPeers { 0 };   // written on Link's threads
    bool startStopSync = false;
};
} // namespace zarpo
