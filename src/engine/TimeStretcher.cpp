/*
 * Stretches stereo audio through SoundTouch where the build has it; otherwise the same calls do
 * nothing and isPrepared stays false. prepare must come first: it builds the processor, grows its
 * buffers, and finds or measures how early the output arrives at a table of tempos. After that a
 * caller sets the tempo, puts frames in and takes frames out, while getLeadFrames interpolates the
 * table at the current tempo. The measured tables are shared across the process under a mutex that
 * only prepare takes.
 */
#include "engine/TimeStretcher.h"

#include <array>
#include <atomic>
#include <cmath>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

#if ZARPO_HAVE_SOUNDTOUCH
 #include <SoundTouch.h>
#endif

namespace zarpo::engine
{
namespace
{
std::atomic<int> preparedCount { 0 };
std::atomic<int> measuredTableCount { 0 };
} // namespace

#if ZARPO_HAVE_SOUNDTOUCH
namespace
{
using LeadTable = std::array<double, 8>;

/** Lead tables already measured, by source and output rate: they depend on nothing else, and
    measuring one costs tens of milliseconds of SoundTouch work. [msg, export] */
struct LeadTableCache
{
    std::mutex lock;
    std::map<std::pair<double, double>, LeadTable> tables;
};

LeadTableCache& leadTableCache()
{
    static LeadTableCache cache;
    return cache;
}
} // namespace

struct TimeStretcher::Impl
{
    soundtouch::SoundTouch touch;
    double tempo = 1.0;
    double outputRate = 44100.0;
    static constexpr std::array<double, 8> tempos { 0.25, 0.5, 0.75, 1.0, 1.5, 2.0, 3.0, 4.0 };
    LeadTable leads {};   // output frames per tempo in the table

    /** Feeds silence with a click well past the start-up stretch and finds where it comes out. */
    double measureLead (double probeTempo, std::vector<float>& in, std::vector<float>& out, double sourceRate)
    {
        touch.clear();
        touch.setTempo (probeTempo);
        // The click sits one second into the source, and the half second of silence after it helps
        // push it through the processor's internal buffering to where drain can see it.
        const int clickAt = (int) sourceRate, total = (int) (sourceRate * 1.5);
        const int chunk = (int) (in.size() / 2);
        int fed = 0, produced = 0, peakAt = -1;
        // Doubles as a threshold: if no output exceeds 0.05, peakAt stays -1 and the lead is
        // reported as 0.
        float peak = 0.05f;
        auto drain = [&]
        {
            for (;;)
            {
                const auto got = (int) touch.receiveSamples (out.data(), (unsigned int) (out.size() / 2));
                if (got <= 0)
                    break;
                for (int i = 0; i < got; ++i)
                    if (std::abs (out[(size_t) i * 2]) > peak)
                        peak = std::abs (out[(size_t) i * 2]), peakAt = produced + i;
                produced += got;
            }
        };
        while (fed < total)
        {
            const int n = std::min (chunk, total - fed);
            std::fill (in.begin(), in.end(), 0.0f);
            for (int i = 0; i < n; ++i)
                if (fed + i >= clickAt && fed + i < clickAt + 8)
                    in[(size_t) i * 2] = in[(size_t) i * 2 + 1] = 1.0f;
            touch.putSamples (in.data(), (unsigned int) n);
            fed += n;
            drain();
        }
        touch.clear();
        // Example: 48000 to 44100 at tempo 2 expects the click at 48000 * 0.91875 / 2 = 22050; a
        // peak at frame 21000 gives a lead of 1050.
        const double expected = clickAt * (outputRate / sourceRate) / probeTempo;
        return peakAt >= 0 ? expected - peakAt : 0.0;
    }
};
#else
struct TimeStretcher::Impl
{
};
#endif

bool TimeStretcher::isSoundTouchAvailable() noexcept
{
    return ZARPO_HAVE_SOUNDTOUCH != 0;
}

TimeStretcher::Mode TimeStretcher::checkModeIsAvailable (Mode mode)
{
    // Only mode 4 stretches; every other mode resamples, which is what disabled stands for.
    if (mode == soundtouchBetter)
        return isSoundTouchAvailable() ? mode : disabled;
    return disabled;
}

int TimeStretcher::getNumPrepares() noexcept
{
    return preparedCount.load();
}

int TimeStretcher::getNumMeasuredLeadTables() noexcept
{
    return measuredTableCount.load();
}

// Constructor and destructor are defined here because unique_ptr needs the complete Impl to delete
// it, and the header only declares that type.
TimeStretcher::TimeStretcher() = default;
TimeStretcher::~TimeStretcher() = default;

bool TimeStretcher::isPrepared() const noexcept
{
    return impl != nullptr;
}

void TimeStretcher::prepare (double sourceRate, double outputRate, double tempo, int maxBlockSize)
{
#if ZARPO_HAVE_SOUNDTOUCH
    impl = std::make_unique<Impl>();
    auto& t = impl->touch;
    t.setChannels (2);
    t.setSampleRate ((unsigned int) juce::jmax (1.0, sourceRate));
    // Resampling is part of the stretch: 48000 / 44100 uses about 1.088 source frames per output
    // frame at tempo 1, so what comes out is already at the output rate.
    t.setRate (sourceRate / outputRate);
    t.setPitch (1.0);

    // Prime the buffers at the slowest and fastest tempos a lane plays, then at the one asked
    // for, so that steady playback never grows them.
    std::vector<float> in ((size_t) 4096 * 2, 0.0f), out ((size_t) juce::jmax (4096, maxBlockSize * 4) * 2);
    for (double primeTempo : { 0.1, 4.0, tempo })
    {
        t.setTempo (juce::jlimit (0.1, 10.0, primeTempo));
        for (int i = 0; i < 16; ++i)
        {
            t.putSamples (in.data(), 4096);
            while (t.numSamples() > 0)
                t.receiveSamples (out.data(), (unsigned int) (out.size() / 2));
        }
        t.clear();
    }
    // Must be set before measuring, since measureLead uses it to work out where the click belongs.
    impl->outputRate = outputRate;
    {
        auto& cache = leadTableCache();
        // Held through the measuring as well, so a second thread preparing the same rates waits
        // and then finds the table instead of measuring it again.
        const std::lock_guard<std::mutex> lock (cache.lock);
        const auto key = std::make_pair (sourceRate, outputRate);
        if (auto found = cache.tables.find (key); found != cache.tables.end())
        {
            impl->leads = found->second;
        }
        else
        {
            for (size_t i = 0; i < Impl::tempos.size(); ++i)
                impl->leads[i] = impl->measureLead (Impl::tempos[i], in, out, sourceRate);
            cache.tables.emplace (key, impl->leads);
            ++measuredTableCount;
        }
    }
    ++preparedCount;
    // Measuring leaves the processor at the table's last tempo, 4.0, so the requested one has to
    // be applied after it.
    impl->tempo = juce::jlimit (0.1, 10.0, tempo);
    t.setTempo (impl->tempo);
#else
    juce::ignoreUnused (sourceRate, outputRate, tempo, maxBlockSize);
    impl.reset();
#endif
}

void TimeStretcher::setTempo (double tempo) noexcept
{
#if ZARPO_HAVE_SOUNDTOUCH
    if (impl == nullptr)
        return;
    tempo = juce::jlimit (0.1, 10.0, tempo);
    if (tempo != impl->tempo)
        impl->touch.setTempo (impl->tempo = tempo);
#else
    juce::ignoreUnused (tempo);
#endif
}

void TimeStretcher::clear() noexcept
{
#if ZARPO_HAVE_SOUNDTOUCH
    if (impl != nullptr)
        impl->touch.clear();
#endif
}

void TimeStretcher::putSamples (const float* interleaved, int numFrames) noexcept
{
#if ZARPO_HAVE_SOUNDTOUCH
    if (impl != nullptr && numFrames > 0)
        impl->touch.putSamples (interleaved, (unsigned int) numFrames);
#else
    juce::ignoreUnused (interleaved, numFrames);
#endif
}

int TimeStretcher::getLeadFrames() const noexcept
{
#if ZARPO_HAVE_SOUNDTOUCH
    if (impl == nullptr)
        return 0;
    const auto& x = Impl::tempos;
    // The tempo may run from 0.1 to 10 but the table covers 0.25 to 4; beyond that the nearest
    // end's lead is used.
    const auto tempo = juce::jlimit (x.front(), x.back(), impl->tempo);
    // Finds the table segment around the tempo. For 1.25 the search stops at i = 3, between 1.0
    // and 1.5, so f = 0.5 gives the mean of those two leads. The bound keeps i + 1 inside the
    // table.
    size_t i = 0;
    while (i + 2 < x.size() && tempo > x[i + 1])
        ++i;
    const auto f = (tempo - x[i]) / (x[i + 1] - x[i]);
    return juce::jmax (0, (int) std::lround (impl->leads[i] + f * (impl->leads[i + 1] - impl->leads[i])));
#else
    return 0;
#endif
}

int TimeStretcher::getStartUpFrames() const noexcept
{
#if ZARPO_HAVE_SOUNDTOUCH
    // A tenth of a second, so 4410 frames at 44100.
    return impl != nullptr ? (int) (0.1 * impl->outputRate) : 0;
#else
    return 0;
#endif
}

int TimeStretcher::getNumReady() const noexcept
{
#if ZARPO_HAVE_SOUNDTOUCH
    return impl != nullptr ? (int) impl->touch.numSamples() : 0;
#else
    return 0;
#endif
}

int TimeStretcher::receiveSamples (float* interleaved, int maxFrames) noexcept
{
#if ZARPO_HAVE_SOUNDTOUCH
    if (impl == nullptr || maxFrames <= 0)
        return 0;
    return (int) impl->touch.receiveSamples (interleaved, (unsigned int) maxFrames);
#else
    juce::ignoreUnused (interleaved, maxFrames);
    return 0;
#endif
}
} // namespace zarpo::engine
