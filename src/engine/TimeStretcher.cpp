#include "engine/TimeStretcher.h"

#include <vector>

#if ZARPO_HAVE_SOUNDTOUCH
 #include <SoundTouch.h>
#endif

namespace zarpo::engine
{
#if ZARPO_HAVE_SOUNDTOUCH
struct TimeStretcher::Impl
{
    soundtouch::SoundTouch touch;
    double tempo = 1.0;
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
    if (mode == soundtouchNormal || mode == soundtouchBetter)
        return isSoundTouchAvailable() ? mode : disabled;
    return disabled;
}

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
