/*
 * Supplies the two parts of a Link Audio session, a tempo backend and an audio bus, and lets the
 * process replace how either is made. The one-argument constructor asks the stored factories first
 * and falls back to the real session and the silent bus, then hands both parts to the two-argument
 * constructor. The factories are consulted during construction alone, so they have to be set
 * before the objects they are meant for; existing objects keep their parts.
 */
#include "audio/ZarpoLinkAudio.h"

#include <time.h>

#include "core/Logger.h"
#include "engine/LinkSession.h"

namespace zarpo
{
std::chrono::microseconds ZarpoLinkClock::micros() const noexcept
{
    timespec ts {};
    ::clock_gettime (CLOCK_MONOTONIC_RAW, &ts);
    // The seconds are widened to 64 bits before the multiplication, so the product is not limited
    // to a narrower time_t. For 5 s and 1999 ns this gives 5000001999, which the division below
    // truncates to 5000001 microseconds.
    const auto nanos = (std::int64_t) ts.tv_sec * 1000000000 + (std::int64_t) ts.tv_nsec;
    return std::chrono::microseconds (nanos / 1000);
}

namespace
{
/** Link 3.0.6 on our clock: tempo, start/stop and peers over the network. */
using RealSession = engine::LinkSession<ableton::BasicLink<ZarpoLinkClock>>;

/** The audio side the Link library in use offers: nothing is announced or received. */
class SilentBus : public LinkAudioBus
{
public:
    class NoSink : public Sink
    {
    public:
        void setName (const juce::String&) override {}
        void requestMaxSamples (std::size_t) noexcept override {}
        std::int16_t* retainBuffer (std::size_t& capacity) noexcept override
        {
            capacity = 0;
            return nullptr;
        }
        void commit (std::size_t, int, int, double, double) noexcept override {}
        void releaseBuffer() noexcept override {}
    };

    void enable (bool shouldBeEnabled) override
    {
        // Shared by all buses of the process. The exchange returns the old value, so of several
        // threads enabling at once just one logs, and a disabling call leaves the flag untouched.
        static std::atomic<bool> told { false };
        if (shouldBeEnabled && ! told.exchange (true))
            ZARPO_LOG (LogLevel::Info, "LinkAudio: this Link library carries no audio; no channels will be announced or received");
    }

    std::vector<LinkAudioChannel> channels() const override { return {}; }
    std::unique_ptr<Sink> makeSink (const juce::String&, std::size_t) override { return std::make_unique<NoSink>(); }
    std::unique_ptr<Source> makeSource (std::uint64_t, Receiver) override { return std::make_unique<Source>(); }
};

ZarpoLinkAudio::SessionFactory& sessionFactory()
{
    // Constructed on the first call, so even a static initialiser elsewhere finds a valid, empty
    // factory.
    static ZarpoLinkAudio::SessionFactory factory;
    return factory;
}

ZarpoLinkAudio::BusFactory& busFactory()
{
    static ZarpoLinkAudio::BusFactory factory;
    return factory;
}
} // namespace

std::unique_ptr<engine::LinkBackend> ZarpoLinkAudio::makeRealSession (double initialBpm)
{
    return std::make_unique<RealSession> (initialBpm);
}

std::shared_ptr<LinkAudioBus> ZarpoLinkAudio::makeSilentBus()
{
    return std::make_shared<SilentBus>();
}

void ZarpoLinkAudio::setFactories (SessionFactory sessions, BusFactory buses)
{
    sessionFactory() = std::move (sessions);
    busFactory() = std::move (buses);
}

// An empty std::function tests false and selects the default. C++ leaves the order of the two
// arguments open, so neither factory may rely on the other having run.
ZarpoLinkAudio::ZarpoLinkAudio (double initialBpm)
    : ZarpoLinkAudio (sessionFactory() ? sessionFactory() (initialBpm) : makeRealSession (initialBpm),
                      busFactory() ? busFactory()() : makeSilentBus())
{
}

void ZarpoLinkAudio::shutdown()
{
    // session() dereferences this pointer, so it must not be called afterwards; audio() stays
    // usable, and a second shutdown does nothing.
    linkSession.reset();
}

ZarpoLinkAudio::ZarpoLinkAudio (std::unique_ptr<engine::LinkBackend> session, std::shared_ptr<LinkAudioBus> audio)
    : linkSession (std::move (session)), audioSide (std::move (audio))
{
    jassert (linkSession != nullptr && audioSide != nullptr);
}
} // namespace zarpo
