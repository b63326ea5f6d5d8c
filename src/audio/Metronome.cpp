/*
 * Plays a short decaying sine on beats that fall inside the rendered block, higher and louder on
 * the first beat of a bar. stageClicks prepares a pair for a sample rate and hands it over under a
 * spin lock; renderBlock adopts it, works out from beat position and tempo where a beat lands, and
 * has mixClick add the sound. currentClick and clickPosition carry an unfinished click into the
 * next block.
 */
#include "audio/Metronome.h"

#include <cmath>

namespace zarpo
{
namespace
{
constexpr double accentFrequencyHz = 1800.0, accentLengthMs = 35.0;
constexpr float accentLevel = 0.6f;
constexpr double normalFrequencyHz = 1200.0, normalLengthMs = 25.0;
constexpr float normalLevel = 0.35f;
} // namespace

std::vector<float> Metronome::synthClick (double sampleRate, double frequencyHz, double lengthMs, float level)
{
    // At 48 kHz a 35 ms click has n = 1680 and h = 48: a linear rise over 1 ms, then a decay to
    // about e^-11.7, so the end makes no audible step. The minimum of 1 keeps both usable as
    // divisors.
    const int n = juce::jmax (1, (int) (sampleRate * lengthMs / 1000.0));
    const int h = juce::jmax (1, (int) (sampleRate * 0.001));
    const double omega = juce::MathConstants<double>::twoPi * frequencyHz / sampleRate;

    std::vector<float> click ((size_t) n);
    const int attackEnd = juce::jmin (n, h);
    for (int i = 0; i < n; ++i)
    {
        const auto sine = (float) std::sin ((double) i * omega);
        const float envelope = i < attackEnd ? (float) i / (float) h
                                             : (float) std::exp (-12.0 * (double) (i - h) / (double) n);
        click[(size_t) i] = envelope * sine * level;
    }
    return click;
}

void Metronome::stageClicks (double sampleRate)
{
    // Synthesis comes before the lock, which is then held only for swaps and moves.
    auto accent = synthClick (sampleRate, accentFrequencyHz, accentLengthMs, accentLevel);
    auto normal = synthClick (sampleRate, normalFrequencyHz, normalLengthMs, normalLevel);

    std::vector<float> oldAccent, oldNormal;   // released outside the lock
    {
        const juce::SpinLock::ScopedLockType lock (stagingLock);
        oldAccent.swap (stagedAccent);
        oldNormal.swap (stagedNormal);
        stagedAccent = std::move (accent);
        stagedNormal = std::move (normal);
        stagedSampleRate = sampleRate;
        // Set under the lock, so the audio thread never clears a flag for a set it has not seen.
        stagedPending = true;
    }
}

void Metronome::adoptStagedClicks()
{
    const juce::SpinLock::ScopedTryLockType lock (stagingLock);
    // When the lock is taken, the pending flag stays set and a later block tries again, so
    // rendering does not wait.
    if (! lock.isLocked())
        return;

    if (! stagedAccent.empty() && ! stagedNormal.empty())
    {
        accentClick.swap (stagedAccent);
        normalClick.swap (stagedNormal);
        clickSampleRate = stagedSampleRate;
        // The old position may lie past the end of the new click, so playback is dropped.
        currentClick = nullptr;
        clickPosition = 0;
    }

    // The previous live clicks now sit in the staging slots; drop them.
    stagedAccent.clear();
    stagedNormal.clear();
    stagedPending = false;
}

void Metronome::rebuildClicks (double sampleRate)
{
    accentClick = synthClick (sampleRate, accentFrequencyHz, accentLengthMs, accentLevel);
    normalClick = synthClick (sampleRate, normalFrequencyHz, normalLengthMs, normalLevel);
    clickSampleRate = sampleRate;
    currentClick = nullptr;
    clickPosition = 0;
}

void Metronome::renderBlock (juce::AudioBuffer<float>& buffer, int startSample, int numSamples, double sampleRate)
{
    juce::ScopedNoDenormals noDenormals;
    if (sampleRate <= 0.0 || numSamples < 1)
        return;

    if (stagedPending.load())
        adoptStagedClicks();

    // Compared after adoption, so a staged pair at the right rate makes the rebuild unnecessary.
    if (sampleRate != clickSampleRate)
        rebuildClicks (sampleRate);

    if (! running.load())
    {
        armed = false;
        currentClick = nullptr;
        return;
    }

    const double position = beatPosition.load();

    // A seek or a section jump moves the reported beat backwards: track beats from there.
    if (armed && position < lastReportedBeat)
        armed = false;

    if (! armed)
    {
        // One less than the current beat, so at position 4.0 beat 4 itself is still due.
        lastBeat = (std::int64_t) std::floor (position) - 1;
        currentClick = nullptr;
        clickPosition = 0;
        armed = true;
    }
    lastReportedBeat = position;

    const double beatsPerSample = tempo.load() / 60.0 / sampleRate;
    // Below zero, beats click even with enabled off. A tempo of 0 is kept out because the offset
    // divides by beatsPerSample.
    if ((enabled.load() || position < 0.0) && beatsPerSample > 0.0)
    {
        const double end = position + numSamples * beatsPerSample;
        // Beats before the reported position have passed; starting at the first one not passed
        // gives the same result as stepping over them, without a long walk after a jump.
        const auto firstNotPassed = (std::int64_t) std::ceil (position);
        for (std::int64_t b = juce::jmax (lastBeat + 1, firstNotPassed); (double) b < end; ++b)
        {

            // At 120 BPM and 48 kHz a beat is 24000 samples, so beat 4 seen from 3.99 lands at
            // sample 240. Rounding up can reach numSamples, hence the limit.
            const int offset = juce::jlimit (0, numSamples - 1, (int) (((double) b - position) / beatsPerSample + 0.5));
            lastBeat = b;
            clickPosition = 0;
            const auto bar = (std::int64_t) juce::jmax (1, beatsPerBar.load());
            // The second modulo brings negative beats into range: with 4 beats per bar, -3 gives 1
            // and -4 gives 0, the accent.
            const auto remainder = ((b % bar) + bar) % bar;
            currentClick = remainder == 0 ? &accentClick : &normalClick;
            mixClick (buffer, startSample, offset, numSamples);
            return;
        }
    }

    mixClick (buffer, startSample, 0, numSamples);
}

void Metronome::mixClick (juce::AudioBuffer<float>& buffer, int startSample, int offset, int numSamples) noexcept
{
    if (currentClick == nullptr)
        return;

    const auto& click = *currentClick;
    const int available = (int) click.size() - clickPosition;
    // A 1680-sample click starting at offset 240 in blocks of 512 is written as 272, 512, 512 and
    // 384 samples.
    const int count = juce::jmin (available, numSamples - offset);
    if (count > 0)
    {
        const float gain = volume.load();
        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
            buffer.addFrom (ch, startSample + offset, click.data() + clickPosition, count, gain);
        clickPosition += count;
    }

    if (clickPosition >= (int) click.size())
        currentClick = nullptr;
}
} // namespace zarpo
