#pragma once

#include <memory>

#include <juce_audio_basics/juce_audio_basics.h>

namespace zarpo::engine
{
/** Tempo change with the pitch kept, for wave clips. Mode 4 is SoundTouch when the engine was
    built with it; every other mode, and mode 4 without it, resamples (the pitch follows the speed). */
class TimeStretcher
{
public:
    enum Mode
    {
        disabled = 0,
        soundtouchNormal = 3,
        soundtouchBetter = 4
    };

    /** Mode 4 when this build has SoundTouch; disabled (resampling) for every other mode. [any] */
    static Mode checkModeIsAvailable (Mode);
    static bool isSoundTouchAvailable() noexcept;

    /** How many stretchers were prepared, and how many lead tables were measured, in this
        process: for diagnostics. [any] */
    static int getNumPrepares() noexcept;
    static int getNumMeasuredLeadTables() noexcept;

    TimeStretcher();
    ~TimeStretcher();

    /** Allocates and primes every buffer, so later calls allocate nothing. [msg, export] */
    void prepare (double sourceRate, double outputRate, double tempo, int maxBlockSize);
    bool isPrepared() const noexcept;

    /** Changes the tempo (output duration = input duration / tempo). [audio] */
    void setTempo (double tempo) noexcept;
    /** Drops everything buffered. [audio] */
    void clear() noexcept;

    /** Interleaved stereo in, at the source rate. [audio] */
    void putSamples (const float* interleaved, int numFrames) noexcept;
    /** Once running, the stretcher plays its input this many output frames early (it drops part
        of its first overlap), after a short start-up stretch that is in time. A caller that feeds
        from this much earlier and throws away getStartUpFrames() of output stays in time. Measured
        over a table of tempos once per source and output rate, at the first prepare. [audio] */
    int getLeadFrames() const noexcept;
    /** Output frames long enough to cover the start-up stretch. [audio] */
    int getStartUpFrames() const noexcept;
    /** Frames ready to take. [audio] */
    int getNumReady() const noexcept;
    /** Interleaved stereo out; returns the frames taken. [audio] */
    int receiveSamples (float* interleaved, int maxFrames) noexcept;

private:
    struct Impl;
    std::unique_ptr<Impl> impl;
};
} // namespace zarpo::engine
