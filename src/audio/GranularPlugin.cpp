/*
 * Plays short, windowed pieces of a source buffer, the grains, from a fixed pool. Each block,
 * applyToBuffer copies the source view, honours pending restart and reset requests, clears its
 * output range and takes the source lock. MIDI messages and the free-running schedule then fill
 * pool slots through spawnGrain, and renderGrains mixes the active ones into the output. The pool,
 * the countdown and the random state carry over from block to block.
 */
#include "audio/GranularPlugin.h"

#include "audio/SourceBlockLock.h"
#include "core/Logger.h"

#include <cmath>

namespace zarpo
{
const char* GranularPlugin::xmlTypeName = "zarpo_granular";

namespace
{
constexpr float quarterPi = juce::MathConstants<float>::pi * 0.25f;
} // namespace

GranularPlugin::GranularPlugin (engine::PluginCreationInfo info) : Plugin (info) {}

GranularPlugin::~GranularPlugin() = default;

void GranularPlugin::initialise (const engine::PluginInitialisationInfo& info)
{
    nextGrainCountdown = 0.0;
    deviceSampleRate.store (info.sampleRate);
    const auto view = getAudioDataView();
    ZARPO_LOG (LogLevel::Info, "GranularPlugin::initialise  -  device SR=%.0f, buffer=%s", info.sampleRate,
               view.buffer != nullptr ? "valid" : "NULL");
}

// Keeps only the pointers, swapped together under dataLock so a reader never sees a buffer paired
// with another's rate or lock. The buffer stays the caller's and must outlive its use here.
void GranularPlugin::setAudioData (const juce::AudioBuffer<float>* buffer, double sampleRate, juce::SpinLock* lock)
{
    const juce::SpinLock::ScopedLockType sl (dataLock);
    source = { buffer, sampleRate, lock };
}

GranularPlugin::AudioDataView GranularPlugin::getAudioDataView() const
{
    const juce::SpinLock::ScopedLockType sl (dataLock);
    return source;
}

// Real-time: [any] --------------------------------------------------------------------------------
void GranularPlugin::injectMidi (const juce::MidiMessage& message) noexcept
{
    injected.inject (message);
}

// Real-time: [audio] ------------------------------------------------------------------------------
float GranularPlugin::nextUniform() noexcept
{
    // Each draw advances the state, so a restart to the same first state repeats the same sequence
    // of grains.
    rngState = nextRandomState (rngState);
    return toUnit (rngState);
}

void GranularPlugin::clearGrains() noexcept
{
    for (auto& g : grains)
        g.active = false;
    // Zero makes the next grain due at once, in the next block that schedules any.
    nextGrainCountdown = 0.0;
}

void GranularPlugin::spawnGrain (float grainGain, double rate, int note) noexcept
{
    if (block.buffer == nullptr || block.buffer->getNumSamples() <= 0)
        return;

    Grain* slot = nullptr;
    for (auto& g : grains)
        if (! g.active)
        {
            slot = &g;
            break;
        }
    if (slot == nullptr)
    {
        // A full pool gives up the grain furthest through its window; the lowest index wins ties.
        float furthest = -1.0f;
        for (auto& g : grains)
        {
            // A grain of 4800 samples at age 3600 scores 0.75 and gives way before one at 0.5; one
            // without a length counts as finished.
            const float progress = g.length > 0 ? (float) g.age / (float) g.length : 1.0f;
            if (progress > furthest)
            {
                furthest = progress;
                slot = &g;
            }
        }
        slot->active = false;
    }

    // All three numbers are drawn whatever the settings, so changing scatter, pan or reverse does
    // not shift the random sequence of later grains.
    const float u1 = nextUniform();
    const float u2 = nextUniform();
    const float u3 = nextUniform();
    // Position and scatter are fractions of the source: position 0.5, scatter 0.2 and u1 = 0.75
    // give 0.55. The limit holds the start within the source.
    const float pos = juce::jlimit (0.0f, 1.0f, (float) position + (u1 - 0.5f) * (float) scatter);
    const float pan = juce::jlimit (-1.0f, 1.0f, (u2 - 0.5f) * 2.0f * (float) panSpread);
    const bool reverse = (float) reverseProb > u3;

    // Grain size is in milliseconds: 100 at 48000 Hz gives 4800 samples.
    const double lengthSamples = (double) (float) grainSize / 1000.0 * deviceSampleRate.load (std::memory_order_relaxed);
    // A length past what an int holds (a wild setting) is held to it rather than overflow.
    const auto length = (std::int32_t) juce::jlimit (4.0, 2147483647.0, std::isfinite (lengthSamples) ? std::trunc (lengthSamples) : 4.0);

    slot->active = true;
    slot->startPosition = (double) block.buffer->getNumSamples() * (double) pos;
    slot->length = length;
    slot->age = 0;
    slot->rate = rate;
    slot->gain = grainGain;
    slot->pan = pan;
    slot->reverse = reverse;
    slot->note = note;
}

void GranularPlugin::handleNoteOn (int note, float velocity) noexcept
{
    if (block.buffer == nullptr || block.buffer->getNumSamples() <= 0)
        return;
    // Note 60 plays at the original speed and 12 semitones double it: note 72 gives 2.0, and a
    // pitch of -12 brings that back to 1.0.
    const double rate = std::pow (2.0, (note - 60) / 12.0) * std::pow (2.0, (double) (float) pitch / 12.0);
    spawnGrain (velocity, rate, note);
}

// Ends every grain the note started, without a fade. Scheduled grains carry note -1, so no
// note-off reaches them.
void GranularPlugin::handleNoteOff (int note) noexcept
{
    for (auto& g : grains)
        if (g.active && g.note == note)
            g.active = false;
}

void GranularPlugin::scheduleFreeRunningGrains (int numSamples) noexcept
{
    const double perSecond = (float) density;
    // Written as a negation so that NaN is turned away as well as zero and negative densities.
    if (! (perSecond > 0.0))
        return;
    const double interval = deviceSampleRate.load (std::memory_order_relaxed) / perSecond;
    if (! (interval > 0.0) || ! std::isfinite (interval))
        return;

    // The countdown is in device samples. At 300 before a block of 512 it falls to -212, so one
    // grain starts and the next interval is added to that remainder, which keeps the average
    // density independent of the block size.
    nextGrainCountdown -= numSamples;
    const double rate = std::pow (2.0, (double) (float) pitch / 12.0);
    int started = 0;
    while (nextGrainCountdown <= 0.0)
    {
        if (++started > maxScheduledGrainsPerBlock)
        {
            // A very high density would keep this loop busy; past the cap the backlog is dropped
            // and counting starts afresh.
            nextGrainCountdown = interval;
            break;
        }
        spawnGrain (1.0f, rate, -1);
        const float u = nextUniform();
        // Varies each interval by up to a tenth either way: 4800 samples with u = 0.75 become
        // 4920.
        nextGrainCountdown += (1.0 + ((double) u - 0.5) * 0.2) * interval;
    }
}

// Window gain at t, the fraction of the grain already played. A quarter of the way in, Hann and
// Triangle both give 0.5, while Trapezoid has been at full level since 0.15. An unknown shape is
// flat at 1, even outside the range.
float GranularPlugin::computeEnvelope (float t, std::int32_t shape) const noexcept
{
    const bool named = shape == Hann || shape == Triangle || shape == Trapezoid;
    if (t < 0.0f || t > 1.0f)
        return named ? 0.0f : 1.0f;
    switch (shape)
    {
        case Hann:
            return (1.0f - std::cos (2.0f * juce::MathConstants<float>::pi * t)) * 0.5f;
        case Triangle:
            return t < 0.5f ? 2.0f * t : (1.0f - t) * 2.0f;
        case Trapezoid:
            if (t < 0.15f)
                return t / 0.15f;
            if (t > 0.85f)
                return (1.0f - t) / 0.15f;
            return 1.0f;
        default:
            return 1.0f;
    }
}

void GranularPlugin::renderGrains (juce::AudioBuffer<float>& output, int startSample, int numSamples) noexcept
{
    if (block.buffer == nullptr)
        return;
    const auto& src = *block.buffer;
    const int sourceChannels = src.getNumChannels();
    const auto srcLen = (std::int64_t) src.getNumSamples();
    if (sourceChannels <= 0 || srcLen <= 0)
        return;

    const auto shape = (std::int32_t) envelopeType;
    const float level = gain;
    const double deviceRate = deviceSampleRate.load (std::memory_order_relaxed);
    // Corrects for differing sample rates: a 44100 Hz source on a 48000 Hz device advances 0.91875
    // source samples per output sample.
    const double ratio = deviceRate > 0.0 ? block.sampleRate / deviceRate : 1.0;
    const double span = (double) srcLen;
    const int outChannels = output.getNumChannels();

    for (auto& g : grains)
    {
        if (! g.active)
            continue;
        // Equal-power panning: pan -1 gives angle 0, all left; pan 0 gives about 0.707 on both
        // sides.
        const float angle = (g.pan + 1.0f) * quarterPi;
        const float left = std::cos (angle);
        const float right = std::sin (angle);

        for (int i = 0; i < numSamples && g.age < g.length; ++i)
        {
            const float w = computeEnvelope ((float) g.age / (float) g.length, shape);
            // A reversed grain starts its full length past startPosition and walks back towards
            // it. The position is computed from the age each time, so no rounding error builds up.
            double read = g.reverse ? g.startPosition + g.rate * (double) (g.length - g.age) * ratio
                                    : g.startPosition + g.rate * (double) g.age * ratio;
            // Into [0, srcLen) by whole turns at once, so no rate or source length can stall the block.
            if (! std::isfinite (read))
                read = 0.0;
            if (read < 0.0 || read >= span)
            {
                // With a span of 1000, -250 becomes 750 and 2300 becomes 300. The checks below
                // catch rounding, such as a tiny negative value landing exactly on span, which
                // would index past the end.
                read -= std::floor (read / span) * span;
                if (read >= span)
                    read -= span;
                if (read < 0.0)
                    read += span;
                if (! (read >= 0.0 && read < span))
                    read = 0.0;
            }
            const auto i0 = (std::int64_t) read;
            const float frac = (float) (read - (double) i0);
            // The last sample interpolates towards the first, matching the wrap above.
            const auto i1 = (i0 + 1) % srcLen;
            const float a = w * g.gain * level;
            for (int ch = 0; ch < outChannels; ++ch)
            {
                // Output channels beyond the source's repeat its last channel, so a mono source
                // feeds both sides.
                const float* x = src.getReadPointer (std::min (ch, sourceChannels - 1));
                const float value = x[i0] + (x[i1] - x[i0]) * frac;
                output.addSample (ch, startSample + i, value * a * (ch == 0 ? left : right));
            }
            ++g.age;
        }
        if (g.age >= g.length)
            g.active = false;
    }
}

void GranularPlugin::handleMessage (const juce::MidiMessage& m) noexcept
{
    // A note-on with velocity 0 is not taken as a start here; it falls through to the next test,
    // which counts it as a note-off.
    if (m.isNoteOn (false))
        handleNoteOn (m.getNoteNumber(), m.getFloatVelocity());
    else if (m.isNoteOff (true))
        handleNoteOff (m.getNoteNumber());
    else if (m.isAllNotesOff() || m.isAllSoundOff())
        for (auto& g : grains)
            g.active = false;
}

void GranularPlugin::applyToBuffer (const engine::PluginRenderContext& rc)
{
    juce::ScopedNoDenormals noDenormals;
    if (rc.destBuffer == nullptr)
        return;

    {
        // Held just for the copy; the rest of the block works on this one view even if
        // setAudioData runs meanwhile.
        const juce::SpinLock::ScopedLockType sl (dataLock);
        block = source;
    }

    // exchange takes each request exactly once. A restart also rewinds the random sequence, while
    // a plain reset lets it run on.
    if (restartRequested.exchange (false))
    {
        clearGrains();
        rngState = firstRandomState;
    }
    if (resetRequested.exchange (false))
        clearGrains();

    auto& out = *rc.destBuffer;
    const int start = juce::jlimit (0, out.getNumSamples(), rc.bufferStartSample);
    const int num = juce::jlimit (0, out.getNumSamples() - start, rc.bufferNumSamples);
    for (int ch = 0; ch < out.getNumChannels(); ++ch)
        out.clear (ch, start, num);

    // Held to the end of the function, because both spawning and rendering read the source buffer.
    const SourceBlockLock sourceLock (block.lock, fallbackLock);
    // The node is exchanging its audio: this block stays silent and waits for nothing.
    if (sourceLock.isNodeBusy())
        return;

    if (rc.bufferForMidiMessages != nullptr)
        for (const auto metadata : *rc.bufferForMidiMessages)
            handleMessage (metadata.getMessage());

    injected.takeAll ([this] (const juce::MidiMessage& m) { handleMessage (m); });

    // Runs after the messages, so an all-notes-off in this block does not silence grains scheduled
    // in it.
    if (granularMode.load (std::memory_order_relaxed) == 0 && transportPlaying.load (std::memory_order_relaxed))
        scheduleFreeRunningGrains (num);

    renderGrains (out, start, num);

    if (auto* target = soundingGrainTarget.load (std::memory_order_acquire))
    {
        std::uint64_t sounding = 0;
        // One bit per pool slot, taken after rendering so that grains which just ended are left
        // out: slots 0 and 3 give 9. The shift needs a pool of at most 64 grains.
        for (size_t i = 0; i < grains.size(); ++i)
            if (grains[i].active)
                sounding |= std::uint64_t { 1 } << i;
        target->store (sounding, std::memory_order_relaxed);
    }
}
} // namespace zarpo
