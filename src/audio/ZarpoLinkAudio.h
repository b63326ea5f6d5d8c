#pragma once

#include <chrono>
#include <functional>
#include <memory>

#include "audio/LinkAudioBus.h"
#include "engine/AbletonLink.h"

namespace zarpo
{
/** The clock Link runs on here: the raw monotonic clock in whole microseconds. [any] */
struct ZarpoLinkClock
{
    std::chrono::microseconds micros() const noexcept;
};

/** One Link Audio session under the peer name "Zarpo": a Link session on ZarpoLinkClock for
    tempo, start/stop and peers, and the audio side for channels. The Link library in use carries
    no audio, so the production audio side announces nothing and receives nothing. */
class ZarpoLinkAudio
{
public:
    using SessionFactory = std::function<std::unique_ptr<engine::LinkBackend> (double initialBpm)>;
    using BusFactory = std::function<std::shared_ptr<LinkAudioBus>()>;

    /** Uses the factories installed for the process (the real session by default). [msg] */
    explicit ZarpoLinkAudio (double initialBpm);
    ZarpoLinkAudio (std::unique_ptr<engine::LinkBackend> session, std::shared_ptr<LinkAudioBus> audio);

    engine::LinkBackend& session() noexcept { return *linkSession; }
    LinkAudioBus& audio() noexcept { return *audioSide; }
    const juce::String& getPeerName() const noexcept { return peerName; }
    /** Destroys the session, ending its threads and callbacks; only the audio side stays. [msg] */
    void shutdown();

    /** The real Link session on ZarpoLinkClock. */
    static std::unique_ptr<engine::LinkBackend> makeRealSession (double initialBpm);
    /** The audio side of the Link library in use: no channels, no audio; says so once. */
    static std::shared_ptr<LinkAudioBus> makeSilentBus();

    /** Replaces what new sessions are made of, process-wide (tests keep Link off the network).
        An empty factory restores the default. [msg] */
    static void setFactories (SessionFactory, BusFactory);

private:
    const juce::String peerName { "Zarpo" };
    std::unique_ptr<engine::LinkBackend> linkSession;
    std::shared_ptr<LinkAudioBus> audioSide;
};
} // namespace zarpo
