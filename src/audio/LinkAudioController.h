#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include <juce_core/juce_core.h>

#include "engine/AbletonLink.h"

namespace zarpo
{
/** The project's Link Audio connection under the peer name "Zarpo", made when the project enters
    Link Audio mode and closed when destroyed. The Link library in use has no audio channels, so
    this connection sees no peers and offers no channels; tempo requests are committed locally and
    reported back to the listener as the engine's Link would. [msg] */
class LinkAudioController
{
public:
    /** The listener (the project) hears the committed tempo; it must outlive this controller. */
    LinkAudioController (engine::AbletonLink::Listener& listener, double initialTempoBpm);
    ~LinkAudioController();

    bool isConnected() const noexcept { return getNumPeers() > 0; }
    std::size_t getNumPeers() const noexcept { return numPeers; }
    void enableStartStopSync (bool shouldSync) noexcept { startStopSync = shouldSync; }
    bool isStartStopSyncEnabled() const noexcept { return startStopSync; }

    /** Makes bpm (limited to 20..999) the shared tempo; the listener hears it back through its
        Link tempo callback on the message thread, unless this controller is gone by then. */
    void requestTempoChange (double bpm);
    double getTempo() const noexcept { return tempoBpm; }

    /** One audio channel a peer announces. */
    struct Channel
    {
        std::uint64_t id = 0;
        juce::String peerName, name;
    };

    /** A snapshot of the channels peers announce: none with this Link library. */
    std::vector<Channel> getChannels() const { return {}; }

private:
    engine::AbletonLink::Listener& listener;
    double tempoBpm;
    std::size_t numPeers = 0;
    bool startStopSync = false;
    std::shared_ptr<std::atomic<bool>> alive = std::make_shared<std::atomic<bool>> (true);
};
} // namespace zarpo
