/*
 * Turns a playing note into sound: two unison wavetable oscillators are mixed to stereo, filtered,
 * shaped by an amplitude envelope and added to the output buffer. noteStarted resets phases,
 * filter memory and LFO and starts both envelopes. renderNextBlock then works in chunks, with the
 * LFO first because its values steer the morph, pitch or cutoff computed after it. An oscillator
 * has to be tuned before it is read, since reading uses the increments and levels the last tuning
 * left. A released note stays until the amplitude envelope is idle, and then renderNextBlock frees
 * the voice.
 */
#include "audio/ZelzelVoice.h"

#include "audio/VoiceFastMath.h"
#include "audio/ZelzelPlugin.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace zarpo
{
namespace
{
constexpr double pi = 3.14159265358979323846;
constexpr float twoPiFloat = 6.2831855f;
// Samples between two looks at the filter coefficients; a cutoff that moves by more than
// cutoffJumpHz brings the next one forward.
constexpr int coefficientInterval = 8;
constexpr float cutoffJumpHz = 16.0f;

// Takes a phase p in cycles and gives a value between -depth and depth; an unknown wave gives 0,
// so it modulates nothing.
float lfoShape (int wave, float p, float depth, float heldValue) noexcept
{
    switch (wave)
    {
        case 0: return voicemath::sine (twoPiFloat * p) * depth;
        // The triangle starts at its lowest point: p = 0 gives -1, 0.25 gives 0, 0.5 gives 1 and
        // 0.75 gives 0 again.
        case 1: return (p < 0.5f ? 4.0f * p - 1.0f : 3.0f - 4.0f * p) * depth;
        case 2: return (2.0f * p - 1.0f) * depth;
        case 3: return p < 0.5f ? depth : -depth;
        case 4: return heldValue * depth;
        default: return 0.0f;
    }
}

/** Writes four phases into the block at each sample and steps them, the whole part taken off
    by wrap; in locals, so that each phase's chain stays in a register. */
template <typename Wrap>
void stepFour (std::array<double, 4>& phases, const std::array<double, 4>& increments,
               std::array<std::array<double, WavetableBank::maxBlockSamples>, 4>& block, int numSamples, Wrap wrap) noexcept
{
    double p0 = phases[0], p1 = phases[1], p2 = phases[2], p3 = phases[3];
    for (size_t k = 0; k < (size_t) numSamples; ++k)
    {
        block[0][k] = p0;
        block[1][k] = p1;
        block[2][k] = p2;
        block[3][k] = p3;
        p0 = wrap (p0 + increments[0]);
        p1 = wrap (p1 + increments[1]);
        p2 = wrap (p2 + increments[2]);
        p3 = wrap (p3 + increments[3]);
    }
    phases = { p0, p1, p2, p3 };
}
} // namespace

ZelzelVoice::ZelzelVoice (ZelzelPlugin& ownerToUse) : owner (&ownerToUse) {}

ZelzelVoice::~ZelzelVoice() = default;

//==============================================================================
// Real-time: [audio] -----------------------------------------------------------
void ZelzelVoice::Oscillator::tune (int unison, float detune, double frequencyHz, double sampleRate, double octavesAboveFit) noexcept
{
    const int n = juce::jlimit (1, 4, unison);
    // The powers are worked out again only when unison or detune changes, which keeps tuning every
    // sample affordable. The initial cachedUnison of -1 matches no clamped count, so the first
    // call fills the tables.
    if (n != cachedUnison || detune != cachedDetune)
    {
        for (int i = 0; i < n; ++i)
        {
            // Spreads the copies evenly over detune semitones around the note, in octaves. With
            // three copies and a detune of 1.2 they lie at -0.05, 0 and 0.05 octaves. One copy is
            // handled apart because n - 1 would divide by zero.
            const double spread = n == 1 ? 0.0 : (((double) i / (double) (n - 1)) * 2.0 - 1.0) * (double) detune * 0.5 / 12.0;
            ratios[(size_t) i] = n == 1 ? 1.0 : std::pow (2.0, spread);
            octaves[(size_t) i] = spread;
        }
        cachedUnison = n;
        cachedDetune = detune;
    }

    copies = n;
    for (int i = 0; i < n; ++i)
    {
        increments[(size_t) i] = frequencyHz * ratios[(size_t) i] / sampleRate;
        // A copy tuned upwards has its harmonics reach the limit sooner, so its own offset counts
        // when its level is chosen.
        levels[(size_t) i] = WavetableBank::levelFor (octavesAboveFit + octaves[(size_t) i]);
    }
}

float ZelzelVoice::Oscillator::render (const WavetableBank::Stack& stack, float morph) noexcept
{
    float sum = 0.0f;
    for (int i = 0; i < copies; ++i)
    {
        auto& phase = phases[(size_t) i];
        // Read before the step, so that a new note's first sample comes from phase 0, just as
        // advance stores each phase before stepping it.
        sum += WavetableBank::lookup (stack, levels[(size_t) i], morph, phase);
        phase += increments[(size_t) i];
        phase -= std::floor (phase);
    }
    // Dividing by the count keeps a unison stack within the range of a single copy.
    return sum / (float) copies;
}

void ZelzelVoice::Oscillator::advance (int numSamples) noexcept
{
    // While phases and steps lie in 0..1 a sum lies in 0..2, where taking its whole part off is
    // taking 1 off at 1 or above: the same values as the floor, with a shorter chain from one
    // sample to the next.
    bool belowOne = true;
    // Only the copies in use decide. A step of 1 or more needs the floor: 0.9 + 1.2 = 2.1 would
    // still be 1.1 after taking 1 off.
    for (int i = 0; i < copies; ++i)
        belowOne = belowOne && phases[(size_t) i] >= 0.0 && phases[(size_t) i] < 1.0
                   && increments[(size_t) i] >= 0.0 && increments[(size_t) i] < 1.0;

    // All four copies step side by side (the unused ones are not kept).
    auto advanced = phases;
    if (belowOne)
        stepFour (advanced, increments, blockPhases, numSamples, [] (double p) noexcept { return p - (p >= 1.0 ? 1.0 : 0.0); });
    else
        stepFour (advanced, increments, blockPhases, numSamples, [] (double p) noexcept { return p - std::floor (p); });
    // Phases of copies beyond the current unison stay as they were, as they do in render, so both
    // ways of reading leave the same state behind.
    std::copy_n (advanced.begin(), copies, phases.begin());
}

void ZelzelVoice::Oscillator::renderBlock (const WavetableBank::Stack& stack, float morph, float* out, int numSamples) noexcept
{
    advance (numSamples);
    // The copies are summed into out before the division, so it has to start from zero.
    std::fill_n (out, numSamples, 0.0f);
    for (int i = 0; i < copies; ++i)
        WavetableBank::addLookups (stack, levels[(size_t) i], morph, blockPhases[(size_t) i].data(), out, numSamples);
    for (int k = 0; k < numSamples; ++k)
        out[k] = out[k] / (float) copies;
}

void ZelzelVoice::Oscillator::renderBlock (const WavetableBank::Stack& stack, const float* morphs, float* out, int numSamples) noexcept
{
    advance (numSamples);
    for (int k = 0; k < numSamples; ++k)
    {
        float sum = 0.0f;
        for (int i = 0; i < copies; ++i)
            sum += WavetableBank::lookup (stack, levels[(size_t) i], morphs[k], blockPhases[(size_t) i][(size_t) k]);
        out[k] = sum / (float) copies;
    }
}

// One step of a trapezoidal state-variable filter. z1 and z2 are its memory and are updated alike
// for each type, so the type can change during a note without a reset. The coefficients must have
// been set first.
float ZelzelVoice::Filter::process (float x, int type) noexcept
{
    const double d = (double) x - z2;
    const double bp = a1 * z1 + a2 * d;
    const double lp = z2 + a2 * z1 + a3 * d;
    z1 = 2.0 * bp - z1;
    z2 = 2.0 * lp - z2;
    switch (type)
    {
        case 1: return (float) lp;
        case 2: return (float) ((double) x - k * bp - lp);
        default: return (float) bp;
    }
}

void ZelzelVoice::runLfo (const ZelzelSettings& s, double sampleRate, float* values, int numSamples) noexcept
{
    // The phases and the held values one after another, then the shapes, which depend on
    // nothing but their own sample.
    std::array<float, WavetableBank::maxBlockSamples> phases {}, held {};
    for (size_t k = 0; k < (size_t) numSamples; ++k)
    {
        // The phase moves before it is stored, so the first value of a note lies one step into the
        // cycle.
        lfoPhase += (double) s.lfoRate / sampleRate;
        if (lfoPhase >= 1.0)
        {
            lfoPhase -= std::floor (lfoPhase);
            // The low 16 bits map to -1 up to just under 1; the starting state 42 gives 42 / 32768
            // - 1, about -0.9987. The value is taken before the state steps. Until the first wrap
            // of a note the held value is the 0 set by noteStarted.
            sampleAndHold = (float) (randomState % 65536u) / 32768.0f - 1.0f;
            // Unsigned arithmetic wraps modulo 2^32, which the sequence relies on.
            randomState = randomState * 1664525u + 1013904223u;
        }
        phases[k] = (float) lfoPhase;
        held[k] = sampleAndHold;
    }
    for (size_t k = 0; k < (size_t) numSamples; ++k)
        values[k] = lfoShape (s.lfoWave, phases[k], s.lfoDepth, held[k]);
}

void ZelzelVoice::noteStarted()
{
    // The envelope settings are handed over here and not again while rendering, so changing them
    // affects the next note, whereas the other settings are loaded anew for each render call.
    const auto settings = owner->loadSettings();
    const auto sampleRate = (float) getSampleRate();

    velocity = getCurrentlyPlayingNote().noteOnVelocity.asUnsignedFloat();
    lfoPhase = 0.0;
    sampleAndHold = 0.0f;   // the random state goes on from where it was
    for (auto* osc : { &osc1, &osc2 })
        osc->phases.fill (0.0);
    // Cleared so that the ringing of the voice's previous note does not leak into this one.
    for (auto* filter : { &leftFilter, &rightFilter })
        filter->z1 = filter->z2 = 0.0;

    amplitude.start (settings.ampAttack, settings.ampDecay, settings.ampSustain, settings.ampRelease, sampleRate);
    filterEnvelope.start (settings.filtAttack, settings.filtDecay, settings.filtSustain, settings.filtRelease, sampleRate);
}

void ZelzelVoice::noteStopped (bool allowTailOff)
{
    // With a tail the note is not cleared here: the voice has to stay in use until renderNextBlock
    // finds the amplitude envelope idle.
    if (allowTailOff)
    {
        amplitude.release();
        filterEnvelope.release();
        return;
    }
    amplitude.stop();
    filterEnvelope.stop();
    clearCurrentNote();
}

void ZelzelVoice::renderNextBlock (juce::AudioBuffer<float>& output, int startSample, int numSamples)
{
    if (amplitude.stage == Stage::Idle)
    {
        clearCurrentNote();
        return;
    }

    // One copy serves the whole call, so a setting changed meanwhile is heard from the next call
    // on.
    const auto s = owner->loadSettings();
    const auto& bank = owner->bank;
    const double sampleRate = getSampleRate();
    const auto& stack1 = bank.getStack (s.osc1Wavetable);
    const auto& stack2 = bank.getStack (s.osc2Wavetable);

    const double base = getCurrentlyPlayingNote().getFrequencyInHertz (440.0);
    // Fine is in hundredths of a semitone and tune in semitones: a tune of 12 with a fine of 0
    // doubles the frequency.
    const double f1 = base * std::pow (2.0, ((double) s.osc1Fine * 0.01 + (double) s.osc1Tune) / 12.0);
    const double f2 = base * std::pow (2.0, ((double) s.osc2Fine * 0.01 + (double) s.osc2Tune) / 12.0);

    // log2 (64 x f / (rate / 2)); minus infinity reads level 0 at every pitch.
    const double fitOctaves = bandLimited ? std::log2 (2.0 * WavetableBank::numHarmonics / sampleRate)
                                          : -std::numeric_limits<double>::infinity();
    // The part that depends on the sample rate is added as a logarithm. At 48000 Hz a pitch of 375
    // Hz gives 0, because its 64th harmonic lies at 24000 Hz, and 750 Hz gives 1.
    const double octaves1 = std::log2 (f1) + fitOctaves;
    const double octaves2 = std::log2 (f2) + fitOctaves;

    // Equal-power panning: -1 gives angle 0 and only the left side, 0 gives about 0.707 on both, 1
    // only the right. The squares of the two gains add up to 1.
    const double theta1 = ((double) s.osc1Pan + 1.0) * 0.25 * pi;
    const double theta2 = ((double) s.osc2Pan + 1.0) * 0.25 * pi;
    const auto left1 = (float) std::cos (theta1), right1 = (float) std::sin (theta1);
    const auto left2 = (float) std::cos (theta2), right2 = (float) std::sin (theta2);

    // Any other type leaves the mix unfiltered.
    const bool filterOn = s.filterType >= 1 && s.filterType <= 3;
    // While the depth is practically zero the LFO is not run at all, so its phase stands still
    // too.
    const bool lfoOn = std::abs (s.lfoDepth) > 1.0e-6f;
    // Above 0.49 of the rate the tangent turns over and the filter would blow up.
    const double highestCutoffHz = 0.49 * sampleRate;
    // Together with the -1 below this makes the first sample of each call compute coefficients.
    // Otherwise a new resonance at an unchanged cutoff would go unnoticed, as only cutoffs are
    // compared.
    int countdown = 0;
    lastCutoffHz = -1.0f;

    // The oscillators are tuned once for the block unless the LFO moves their pitch.
    osc1.tune (s.osc1Unison, s.osc1Detune, f1, sampleRate, octaves1);
    osc2.tune (s.osc2Unison, s.osc2Detune, f2, sampleRate, octaves2);

    auto* outLeft = output.getWritePointer (0);
    auto* outRight = output.getNumChannels() > 1 ? output.getWritePointer (1) : nullptr;

    constexpr int chunk = WavetableBank::maxBlockSamples;
    const bool lfoPitch = lfoOn && s.lfoDest == 2;
    std::array<float, chunk> lfoValues {}, morphs1 {}, morphs2 {}, out1 {}, out2 {}, filterLevels {}, cutoffs {};

    // In chunks: the LFO, then each oscillator over the chunk, then the filter and envelopes.
    for (int chunkStart = startSample; chunkStart < startSample + numSamples; chunkStart += chunk)
    {
        const int n = std::min (chunk, startSample + numSamples - chunkStart);
        if (lfoOn)
        {
            runLfo (s, sampleRate, lfoValues.data(), n);
            for (size_t k = 0; k < (size_t) n; ++k)
            {
                const float v = lfoValues[k];
                // The sum can leave the morph range: 0.8 + 0.5 is held at 1.
                morphs1[k] = s.lfoDest == 0 ? juce::jlimit (0.0f, 1.0f, s.osc1Morph + v) : s.osc1Morph;
                morphs2[k] = s.lfoDest == 1 ? juce::jlimit (0.0f, 1.0f, s.osc2Morph + v) : s.osc2Morph;
            }
        }

        if (lfoPitch)
        {
            // The pitch moves every sample, so the oscillators are tuned and read one at a time.
            for (int k = 0; k < n; ++k)
            {
                // A value of 1 means two semitones, a sixth of an octave, or a frequency ratio of
                // about 1.122.
                const double pitchOctaves = 2.0 * (double) lfoValues[(size_t) k] / 12.0;
                const double pitchRatio = voicemath::exp2 (pitchOctaves);
                // The octave distance moves with the frequency, so the band-limited level follows
                // the vibrato as well.
                osc1.tune (s.osc1Unison, s.osc1Detune, f1 * pitchRatio, sampleRate, octaves1 + pitchOctaves);
                osc2.tune (s.osc2Unison, s.osc2Detune, f2 * pitchRatio, sampleRate, octaves2 + pitchOctaves);
                out1[(size_t) k] = osc1.render (stack1, s.osc1Morph);
                out2[(size_t) k] = osc2.render (stack2, s.osc2Morph);
            }
        }
        else
        {
            if (lfoOn && s.lfoDest == 0)
                osc1.renderBlock (stack1, morphs1.data(), out1.data(), n);
            else
                osc1.renderBlock (stack1, s.osc1Morph, out1.data(), n);
            if (lfoOn && s.lfoDest == 1)
                osc2.renderBlock (stack2, morphs2.data(), out2.data(), n);
            else
                osc2.renderBlock (stack2, s.osc2Morph, out2.data(), n);
        }

        // The filter envelope and the cutoff it asks for over the chunk, then the filter itself.
        for (size_t k = 0; k < (size_t) n; ++k)
            filterLevels[k] = filterEnvelope.step();
        // The envelope has been stepped even with the filter off, so a filter switched on during a
        // note finds it at the right point.
        if (filterOn)
        {
            const bool lfoToFilter = lfoOn && s.lfoDest == 3;
            for (size_t k = 0; k < (size_t) n; ++k)
            {
                // A sum of 1 opens the filter by four octaves. Level 0.5 with amount 0.5 gives one
                // octave, taking 1000 Hz to 2000 Hz.
                const float octavesUp = (filterLevels[k] * s.filterEnvAmount + (lfoToFilter ? lfoValues[k] : 0.0f)) * 4.0f;
                cutoffs[k] = juce::jlimit (20.0f, 20000.0f, s.filterFreq * (float) voicemath::exp2 ((double) octavesUp));
            }
        }

        for (int k = 0; k < n; ++k)
        {
            const int i = chunkStart + k;
            const float o1 = out1[(size_t) k] * s.osc1Level;
            const float o2 = out2[(size_t) k] * s.osc2Level;
            float left = o1 * left1 + o2 * left2;
            float right = o1 * right1 + o2 * right2;

            if (filterOn)
            {
                const float cutoff = cutoffs[(size_t) k];
                // The decrement comes first so that it happens at every sample. Set to 8, the
                // counter comes due eight samples later.
                const bool due = --countdown <= 0 || std::abs (cutoff - lastCutoffHz) > cutoffJumpHz;
                // A cutoff the coefficients were made for already (a held envelope) keeps them.
                if (due && cutoff == lastCutoffHz)
                {
                    countdown = coefficientInterval;
                }
                else if (due)
                {
                    // The bound matters only at low sample rates: at 32000 Hz it is 15680 Hz,
                    // while at 44100 Hz it lies above the 20000 Hz limit already applied.
                    const double g = voicemath::prewarp (std::min ((double) cutoff, highestCutoffHz), sampleRate);
                    // Resonance 0 gives a damping of 2, 0.5 gives 1, and 1 leaves no damping.
                    const double damping = 2.0 - 2.0 * (double) s.filterReso;
                    const double a1 = 1.0 / (1.0 + g * (g + damping));
                    const double a2 = g * a1;
                    const double a3 = g * a2;
                    for (auto* filter : { &leftFilter, &rightFilter })
                    {
                        filter->a1 = a1;
                        filter->a2 = a2;
                        filter->a3 = a3;
                        filter->k = damping;
                    }
                    countdown = coefficientInterval;
                    // Keeps the cutoff as requested, before the rate's bound, because that is what
                    // later samples are compared with.
                    lastCutoffHz = cutoff;
                }
                left = leftFilter.process (left, s.filterType);
                right = rightFilter.process (right, s.filterType);
            }

            const float gain = amplitude.step() * velocity * s.masterLevel;
            // Added, not assigned, because the buffer may already hold other voices.
            outLeft[i] += left * gain;
            if (outRight != nullptr)
                outRight[i] += right * gain;
        }
    }

    // A tail that ended within this call frees the voice now instead of at the next call.
    if (amplitude.stage == Stage::Idle)
        clearCurrentNote();
}
} // namespace zarpo
