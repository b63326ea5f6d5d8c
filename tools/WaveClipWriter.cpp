// Writes the nine wave loops the program carries, "01.wav" to "09.wav" (16-bit stereo PCM at
// 44100 Hz), and the small source that embeds them as WaveClipData. Run by the build; the same
// files come out on every run, since nothing here reads the clock or the system's random source.
//
//   zarpo_wave_clip_writer <output folder>
//
// Every sound is rendered into a buffer exactly one loop long and added at its position modulo
// the loop's length, and the echoes and room are sums of delayed copies taken modulo the length
// too, so each file repeats without a seam: what rings past the end comes back in at the start.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

namespace
{
constexpr double sampleRate = 44100.0;
constexpr double twoPi = 6.283185307179586476925286766559;

/** A small generator of our own (xorshift64*), so the draws never depend on a library's choice. */
struct Draws
{
    std::uint64_t state;

    double unit() noexcept     // 0 <= x < 1
    {
        state ^= state >> 12;
        state ^= state << 25;
        state ^= state >> 27;
        return (double) ((state * 2685821657736338717ULL) >> 11) * (1.0 / 9007199254740992.0);
    }
    double bipolar() noexcept { return unit() * 2.0 - 1.0; }
    int below (int n) noexcept { return std::min (n - 1, (int) (unit() * n)); }
};

double pitchToHz (double midiNote) { return 440.0 * std::pow (2.0, (midiNote - 69.0) / 12.0); }

/** One stereo loop, summed in double precision. */
struct Loop
{
    Loop (int framesIn, double beatsIn) : frames (framesIn), beats (beatsIn), left ((size_t) framesIn), right ((size_t) framesIn) {}

    double framesPerBeat() const { return frames / beats; }
    double secondsPerBeat() const { return framesPerBeat() / sampleRate; }
    std::int64_t frameOf (double beat) const { return (std::int64_t) std::llround (beat * framesPerBeat()); }
    size_t wrap (std::int64_t frame) const { return (size_t) (((frame % frames) + frames) % frames); }

    void add (std::int64_t frame, double l, double r)
    {
        const auto i = wrap (frame);
        left[i] += l;
        right[i] += r;
    }

    int frames;
    double beats;
    std::vector<double> left, right;
};

/** Equal-power gains for a position -1 (left) to +1 (right). */
std::array<double, 2> panGains (double pan)
{
    const auto angle = (std::clamp (pan, -1.0, 1.0) + 1.0) * twoPi / 8.0;
    return { std::cos (angle), std::sin (angle) };
}

/** A rise over attack seconds, a hold until holdEnd, then a raised-cosine fall over release. */
double envelope (double t, double attack, double holdEnd, double release)
{
    if (t < 0.0)
        return 0.0;
    if (t < attack)
        return 0.5 - 0.5 * std::cos (twoPi * 0.5 * t / attack);
    if (t < holdEnd)
        return 1.0;
    if (t < holdEnd + release)
        return 0.5 + 0.5 * std::cos (twoPi * 0.5 * (t - holdEnd) / release);
    return 0.0;
}

/** A sine oscillator on a 32-bit phase (a whole turn is 2^32). */
struct Sine
{
    Sine() = default;
    Sine (double hz, double startCycles = 0.0)
        : phase ((std::uint32_t) (std::int64_t) std::llround (std::fmod (startCycles, 1.0) * 4294967296.0)),
          increment ((std::uint32_t) (std::int64_t) std::llround (hz / sampleRate * 4294967296.0)) {}

    /** The value at the current phase shifted by offsetCycles, then one sample on. */
    double next (double offsetCycles = 0.0) noexcept
    {
        static const auto table = []
        {
            std::array<double, 4097> t {};
            for (size_t i = 0; i < t.size(); ++i)
                t[i] = std::sin (twoPi * (double) i / 4096.0);
            return t;
        }();
        auto p = phase;
        if (offsetCycles != 0.0)
            p += (std::uint32_t) (std::int64_t) std::llround ((offsetCycles - std::floor (offsetCycles)) * 4294967296.0);
        phase += increment;
        const auto index = p >> 20;
        const auto frac = (double) (p & 0xfffffu) * (1.0 / 1048576.0);
        return table[index] + frac * (table[index + 1] - table[index]);
    }

    std::uint32_t phase = 0, increment = 0;
};

/** Adds seconds of a mono voice, drawn by sample (time in seconds, 0 at the start, called in
    order), at a beat. */
template <typename Sample>
void addVoice (Loop& loop, double startBeat, double seconds, double gain, double pan, Sample sample)
{
    const auto first = loop.frameOf (startBeat);
    const auto count = (std::int64_t) std::ceil (seconds * sampleRate);
    const auto g = panGains (pan);
    for (std::int64_t i = 0; i < count; ++i)
    {
        const auto v = gain * sample ((double) i / sampleRate);
        loop.add (first + i, v * g[0], v * g[1]);
    }
}

//==============================================================================
// Voices

/** A soft pad: three slightly detuned stacks of harmonics, each falling off by 1 / k^tilt. */
void pad (Loop& loop, double startBeat, double beats, double note, double gain, double pan,
          double attack, double release, int harmonics, double tilt, double detuneCents = 7.0)
{
    const auto hold = beats * loop.secondsPerBeat();
    const auto f = pitchToHz (note);
    const std::array<double, 3> detune { 1.0, std::pow (2.0, detuneCents / 1200.0), std::pow (2.0, -detuneCents / 1200.0) };
    const auto phaseSeed = std::fmod (note * 0.137, 1.0);
    std::vector<Sine> partials;
    std::vector<double> weight;
    for (int d = 0; d < 3; ++d)
        for (int k = 1; k <= harmonics; ++k)
        {
            partials.emplace_back (f * detune[(size_t) d] * k, phaseSeed * (d + k));
            weight.push_back (1.0 / std::pow ((double) k, tilt) / 3.0);
        }
    addVoice (loop, startBeat, hold + release, gain, pan, [=] (double t) mutable
    {
        double v = 0.0;
        for (size_t i = 0; i < partials.size(); ++i)
            v += partials[i].next() * weight[i];
        return v * envelope (t, attack, hold, release);
    });
}

/** An electric piano or pluck: harmonics that fade faster the higher they are. */
void pluck (Loop& loop, double startBeat, double note, double gain, double pan, double decaySeconds,
            int harmonics, double brightness)
{
    const auto f = pitchToHz (note);
    const auto seconds = decaySeconds * 5.0;
    std::vector<Sine> partials;
    std::vector<double> fade, step;
    for (int k = 1; k <= harmonics; ++k)
    {
        partials.emplace_back (f * k);
        fade.push_back (1.0 / k);
        step.push_back (std::exp (-(1.0 + (k - 1) * brightness) / decaySeconds / sampleRate));
    }
    addVoice (loop, startBeat, seconds, gain, pan, [=] (double t) mutable
    {
        double v = 0.0;
        for (size_t k = 0; k < partials.size(); ++k)
        {
            v += partials[k].next() * fade[k];
            fade[k] *= step[k];
        }
        return v * envelope (t, 0.004, seconds - 0.05, 0.05);
    });
}

/** A struck bell: a sine carrier whose frequency modulation fades out before its level does. */
void bell (Loop& loop, double startBeat, double note, double gain, double pan, double decaySeconds, double ratio, double index)
{
    const auto f = pitchToHz (note);
    const auto seconds = decaySeconds * 5.0;
    const auto levelStep = std::exp (-1.0 / decaySeconds / sampleRate);
    const auto indexStep = std::exp (-1.0 / (decaySeconds * 0.3) / sampleRate);
    double level = 1.0, depth = index / twoPi;
    Sine carrier (f), modulator (f * ratio);
    addVoice (loop, startBeat, seconds, gain, pan, [=] (double t) mutable
    {
        const auto out = carrier.next (depth * modulator.next()) * level;
        level *= levelStep;
        depth *= indexStep;
        return out * envelope (t, 0.003, seconds - 0.05, 0.05);
    });
}

/** A piano-like tone: slightly stretched partials, a hammer's bright start and a long fade. */
void piano (Loop& loop, double startBeat, double beats, double note, double gain, double pan)
{
    const auto f = pitchToHz (note);
    const auto hold = beats * loop.secondsPerBeat();
    const auto seconds = hold + 0.4;
    std::array<Sine, 8> partials;
    std::array<double, 8> fade {}, step {};
    for (int k = 1; k <= 8; ++k)
    {
        partials[(size_t) k - 1] = Sine (f * k * std::sqrt (1.0 + 0.0004 * k * k));
        fade[(size_t) k - 1] = 1.0 / (k * 0.8 + 0.2);
        step[(size_t) k - 1] = std::exp (-(0.6 + 0.9 * k) / 1.6 / sampleRate);
    }
    addVoice (loop, startBeat, seconds, gain, pan, [=] (double t) mutable
    {
        double v = 0.0;
        for (size_t k = 0; k < 8; ++k)
        {
            v += partials[k].next() * fade[k];
            fade[k] *= step[k];
        }
        return v * envelope (t, 0.002, hold, 0.4);
    });
}

/** A glassy sine with a slow shimmer. */
void glass (Loop& loop, double startBeat, double beats, double note, double gain, double pan, double attack, double release)
{
    const auto f = pitchToHz (note);
    const auto hold = beats * loop.secondsPerBeat();
    Sine tone (f), overtone (f * 2.01), shimmer (5.3);
    addVoice (loop, startBeat, hold + release, gain, pan, [=] (double t) mutable
    {
        const auto level = 1.0 + 0.25 * shimmer.next();
        return (tone.next() + 0.2 * overtone.next()) * level * envelope (t, attack, hold, release);
    });
}

/** A soft round kick for a gentle pulse. */
void softKick (Loop& loop, double startBeat, double gain)
{
    addVoice (loop, startBeat, 0.45, gain, 0.0, [] (double t)
    {
        const auto phase = twoPi * (48.0 * t + 0.9 * (1.0 - std::exp (-t * 30.0)));
        return std::sin (phase) * std::exp (-t * 9.0) * envelope (t, 0.002, 0.4, 0.05);
    });
}

/** A short brushed tick of noise. */
void shaker (Loop& loop, Draws& draws, double startBeat, double gain, double pan)
{
    double low = 0.0;
    std::vector<double> burst ((size_t) (0.09 * sampleRate));
    for (size_t i = 0; i < burst.size(); ++i)
    {
        const auto white = draws.bipolar();
        low += 0.35 * (white - low);
        const auto t = (double) i / sampleRate;
        burst[i] = (white - low) * std::exp (-t * 45.0) * envelope (t, 0.003, 0.08, 0.01);
    }
    addVoice (loop, startBeat, (double) burst.size() / sampleRate, gain, pan, [&burst] (double t)
    {
        const auto i = std::min (burst.size() - 1, (size_t) std::llround (t * sampleRate));
        return burst[i];
    });
}

//==============================================================================
// Treatments over the whole loop, circular

/** A one-pole low-pass run twice round the loop, so the state entering the start is the one
    the end leaves. */
void lowPass (std::vector<double>& samples, double cutoffHz)
{
    const auto a = 1.0 - std::exp (-twoPi * cutoffHz / sampleRate);
    double state = 0.0;
    for (int pass = 0; pass < 2; ++pass)
        for (auto& s : samples)
        {
            state += a * (s - state);
            if (pass == 1)
                s = state;
        }
}

void lowPass (Loop& loop, double cutoffHz)
{
    lowPass (loop.left, cutoffHz);
    lowPass (loop.right, cutoffHz);
}

/** Repeats delayed by delayBeats, each taps times quieter by feedback; with pingPong the
    repeats cross between the sides. */
void echo (Loop& loop, double delayBeats, double feedback, int taps, bool pingPong, double wet, double darkenHz)
{
    auto l = loop.left, r = loop.right;
    if (darkenHz > 0.0)
    {
        lowPass (l, darkenHz);
        lowPass (r, darkenHz);
    }
    const auto delay = loop.frameOf (delayBeats);
    double g = wet;
    for (int k = 1; k <= taps; ++k)
    {
        g *= (k == 1 ? 1.0 : feedback);
        const bool swap = pingPong && (k % 2 == 1);
        auto from = loop.wrap (-k * delay);
        for (size_t n = 0; n < (size_t) loop.frames; ++n, from = (from + 1 == (size_t) loop.frames ? 0 : from + 1))
        {
            loop.left[n] += g * (swap ? r[from] : l[from]);
            loop.right[n] += g * (swap ? l[from] : r[from]);
        }
    }
}

/** A room: two rounds of scattered, fading copies (about 250 reflections), darkened. */
void room (Loop& loop, double wet, double sizeSeconds, double darkenHz)
{
    static constexpr std::array<double, 14> spread { 0.043, 0.071, 0.097, 0.131, 0.163, 0.197, 0.229,
                                                     0.271, 0.313, 0.359, 0.401, 0.449, 0.503, 0.557 };
    auto wetL = loop.left, wetR = loop.right;
    for (int round = 0; round < 2; ++round)
    {
        const auto l = wetL, r = wetR;
        std::fill (wetL.begin(), wetL.end(), 0.0);
        std::fill (wetR.begin(), wetR.end(), 0.0);
        for (size_t k = 0; k < spread.size(); ++k)
        {
            const auto seconds = spread[k] * sizeSeconds * (round == 0 ? 1.0 : 0.37);
            const auto delay = (std::int64_t) std::llround (seconds * sampleRate);
            const auto g = std::exp (-3.0 * spread[k]) / std::sqrt ((double) spread.size());
            const bool cross = (k % 2) == 1;
            auto from = loop.wrap (-delay);
            for (size_t n = 0; n < (size_t) loop.frames; ++n, from = (from + 1 == (size_t) loop.frames ? 0 : from + 1))
            {
                wetL[n] += g * (cross ? r[from] : l[from]);
                wetR[n] += g * (cross ? l[from] : r[from]);
            }
        }
    }
    lowPass (wetL, darkenHz);
    lowPass (wetR, darkenHz);
    for (size_t n = 0; n < (size_t) loop.frames; ++n)
    {
        loop.left[n] += wet * wetL[n];
        loop.right[n] += wet * wetR[n];
    }
}

/** Band-limited noise whose level swells gusts times per loop, filtered round the loop. */
void wind (Loop& loop, Draws& draws, double gain, int gusts, double lowHz, double highHz)
{
    for (int side = 0; side < 2; ++side)
    {
        std::vector<double> noise ((size_t) loop.frames);
        for (auto& s : noise)
            s = draws.bipolar();
        auto low = noise;
        lowPass (noise, highHz);
        lowPass (low, lowHz);
        auto& out = side == 0 ? loop.left : loop.right;
        for (size_t n = 0; n < noise.size(); ++n)
        {
            const auto phase = (double) n / loop.frames * gusts + side * 0.21;
            const auto swell = 0.5 - 0.5 * std::cos (twoPi * phase);
            out[n] += gain * (noise[n] - low[n]) * (0.25 + 0.75 * swell * swell);
        }
    }
}

//==============================================================================
// The nine loops

using Chord = std::vector<double>;

void amber (Loop& loop)     // warm electric piano in A minor, 8 beats
{
    const std::array<Chord, 2> chords { Chord { 57, 60, 64, 67, 71 }, Chord { 53, 57, 60, 64, 67 } };
    const std::array<double, 2> bass { 45, 41 };
    for (int c = 0; c < 2; ++c)
    {
        const double at = c * 4.0;
        for (size_t i = 0; i < chords[(size_t) c].size(); ++i)
        {
            pluck (loop, at, chords[(size_t) c][i], 0.10, -0.4 + 0.2 * (double) i, 1.4, 6, 0.8);
            pluck (loop, at + 2.5, chords[(size_t) c][i], 0.06, 0.4 - 0.2 * (double) i, 0.9, 6, 0.8);
        }
        pluck (loop, at, bass[(size_t) c], 0.22, 0.0, 1.2, 4, 1.2);
        pluck (loop, at + 3.0, bass[(size_t) c] + 7, 0.12, 0.0, 0.5, 4, 1.2);
        const std::array<int, 8> order { 0, 2, 4, 3, 1, 3, 4, 2 };
        for (int step = 0; step < 8; ++step)
            pluck (loop, at + step * 0.5, chords[(size_t) c][(size_t) order[(size_t) step]] + 12, 0.05,
                   step % 2 == 0 ? -0.6 : 0.6, 0.35, 5, 1.5);
    }
    room (loop, 0.35, 1.2, 3500.0);
    lowPass (loop, 9000.0);
}

void breeze (Loop& loop, Draws& draws)     // airy gusts over soft major sevenths, 32 beats
{
    const std::array<Chord, 4> chords { Chord { 48, 55, 59, 64 }, Chord { 45, 52, 55, 60, 64 },
                                        Chord { 41, 53, 57, 60, 64 }, Chord { 43, 55, 59, 62, 64 } };
    for (int c = 0; c < 4; ++c)
        for (size_t i = 0; i < chords[(size_t) c].size(); ++i)
            pad (loop, c * 8.0, 7.0, chords[(size_t) c][i], 0.05, -0.5 + 0.25 * (double) i, 1.6, 2.4, 5, 1.6);
    const std::array<double, 5> pentatonic { 72, 74, 76, 79, 81 };
    for (int step = 0; step < 64; ++step)
        if (draws.unit() < 0.22)
            bell (loop, step * 0.5, pentatonic[(size_t) draws.below (5)] + (draws.unit() < 0.3 ? 12 : 0), 0.05,
                  draws.bipolar() * 0.8, 0.8, 1.0, 0.6);
    echo (loop, 0.75, 0.5, 6, true, 0.35, 4000.0);
    wind (loop, draws, 0.09, 4, 300.0, 2500.0);
    room (loop, 0.4, 1.6, 5000.0);
}

void crystal (Loop& loop)     // bell arpeggios in E major, 32 beats
{
    const std::array<Chord, 4> chords { Chord { 64, 68, 71, 76, 78 }, Chord { 61, 64, 68, 73, 75 },
                                        Chord { 57, 64, 69, 71, 76 }, Chord { 59, 66, 71, 75, 78 } };
    for (int c = 0; c < 4; ++c)
    {
        const auto& chord = chords[(size_t) c];
        for (int step = 0; step < 16; ++step)
        {
            const int up = step % 8;
            const int index = up < 5 ? up : 8 - up;
            const auto note = chord[(size_t) index] + (step >= 8 ? 12 : 0);
            bell (loop, c * 8.0 + step * 0.5, note, 0.09, step % 2 == 0 ? -0.5 : 0.5, 0.9, 3.5, 1.8);
        }
        pad (loop, c * 8.0, 7.5, chord[0] - 12, 0.06, 0.0, 0.8, 1.5, 4, 2.0, 4.0);
        pad (loop, c * 8.0, 7.5, chord[2] - 12, 0.04, 0.0, 0.8, 1.5, 4, 2.0, 4.0);
    }
    echo (loop, 1.5, 0.45, 5, true, 0.3, 6000.0);
    room (loop, 0.3, 1.4, 7000.0);
}

void drift (Loop& loop)     // slow detuned pad in D dorian, 16 beats
{
    const std::array<Chord, 2> chords { Chord { 50, 53, 57, 60, 64 }, Chord { 43, 55, 59, 62, 65, 69 } };
    for (int c = 0; c < 2; ++c)
        for (size_t i = 0; i < chords[(size_t) c].size(); ++i)
            pad (loop, c * 8.0, 6.5, chords[(size_t) c][i], 0.055, -0.6 + 0.25 * (double) i, 2.2, 3.0, 6, 1.4, 11.0);
    pad (loop, 0.0, 14.0, 38, 0.08, 0.0, 3.0, 3.0, 3, 2.0, 3.0);
    room (loop, 0.55, 2.0, 3000.0);
    lowPass (loop, 6000.0);
}

void echoLoop (Loop& loop)     // sparse plucks with crossing repeats in A minor, 32 beats
{
    const std::array<double, 16> melody { 69, 0, 72, 0, 76, 74, 0, 0, 67, 0, 69, 0, 64, 0, 0, 0 };
    for (int bar = 0; bar < 4; ++bar)
        for (int step = 0; step < 16; ++step)
        {
            const auto note = melody[(size_t) ((step + bar * 3) % 16)];
            if (note > 0.0)
                pluck (loop, bar * 8.0 + step * 0.5, note + (bar == 3 ? 12 : 0), 0.12, step % 2 == 0 ? -0.3 : 0.3, 0.45, 6, 1.1);
        }
    for (int c = 0; c < 4; ++c)
        pad (loop, c * 8.0, 7.0, c % 2 == 0 ? 45 : 41, 0.07, 0.0, 1.0, 2.0, 3, 2.0, 3.0);
    echo (loop, 0.75, 0.55, 10, true, 0.55, 3000.0);
    room (loop, 0.25, 1.2, 4000.0);
}

void frost (Loop& loop, Draws& draws)     // glassy high tones in B minor, 32 beats
{
    const std::array<double, 8> notes { 71, 74, 78, 81, 83, 85, 86, 88 };
    for (int beat = 0; beat < 32; beat += 2)
    {
        const int count = 1 + draws.below (3);
        for (int i = 0; i < count; ++i)
            glass (loop, beat + draws.below (4) * 0.5, 1.5 + draws.unit() * 2.0, notes[(size_t) draws.below (8)], 0.05,
                   draws.bipolar() * 0.9, 0.6, 1.8);
    }
    pad (loop, 0.0, 15.0, 47, 0.05, 0.0, 2.5, 2.5, 3, 2.0, 5.0);
    pad (loop, 16.0, 15.0, 43, 0.05, 0.0, 2.5, 2.5, 3, 2.0, 5.0);
    wind (loop, draws, 0.025, 2, 2500.0, 9000.0);
    room (loop, 0.6, 2.2, 8000.0);
}

void glaze (Loop& loop, Draws& draws)     // glossy piano chords with a soft pulse in E flat, 32 beats
{
    const std::array<Chord, 4> chords { Chord { 51, 55, 58, 62, 65 }, Chord { 48, 51, 55, 58, 62 },
                                        Chord { 44, 56, 60, 63, 67 }, Chord { 46, 56, 58, 61, 65 } };
    const std::array<double, 4> roots { 39, 36, 32, 34 };
    const std::array<double, 5> comp { 0.0, 1.5, 3.0, 4.5, 6.0 };
    for (int c = 0; c < 4; ++c)
    {
        for (const auto at : comp)
            for (size_t i = 1; i < chords[(size_t) c].size(); ++i)
                pluck (loop, c * 8.0 + at, chords[(size_t) c][i], at == 0.0 ? 0.07 : 0.05, -0.3 + 0.15 * (double) i, 0.8, 7, 0.6);
        pluck (loop, c * 8.0, roots[(size_t) c], 0.25, 0.0, 1.5, 3, 1.5);
        pluck (loop, c * 8.0 + 3.5, roots[(size_t) c] + 12, 0.15, 0.0, 0.6, 3, 1.5);
        for (int beat = 0; beat < 8; ++beat)
            softKick (loop, c * 8.0 + beat, beat % 2 == 0 ? 0.35 : 0.2);
    }
    for (int step = 0; step < 64; ++step)
        shaker (loop, draws, step * 0.5 + 0.02, step % 2 == 0 ? 0.05 : 0.09, 0.35);
    room (loop, 0.25, 1.0, 6000.0);
}

void haze (Loop& loop, Draws& draws)     // warm, dim pad in F minor, 16 beats
{
    const std::array<Chord, 2> chords { Chord { 41, 53, 56, 60, 63, 67 }, Chord { 37, 49, 56, 60, 65 } };
    for (int c = 0; c < 2; ++c)
        for (size_t i = 0; i < chords[(size_t) c].size(); ++i)
            pad (loop, c * 8.0, 7.0, chords[(size_t) c][i], 0.06, -0.5 + 0.2 * (double) i, 1.8, 2.6, 7, 1.1, 9.0);
    wind (loop, draws, 0.03, 2, 150.0, 1200.0);
    lowPass (loop, 1400.0);
    room (loop, 0.5, 1.8, 2000.0);
}

void ivory (Loop& loop)     // piano chords and a melody in G major, 16 beats
{
    const std::array<Chord, 4> chords { Chord { 43, 55, 59, 62 }, Chord { 40, 52, 55, 59, 64 },
                                        Chord { 36, 48, 55, 60, 64 }, Chord { 38, 50, 54, 57, 62 } };
    const std::array<double, 32> melody { 74, 0, 71, 72, 74, 0, 79, 0,  76, 0, 74, 72, 71, 0, 67, 0,
                                          72, 0, 76, 0, 79, 78, 76, 0,  74, 0, 72, 0, 69, 0, 71, 0 };
    for (int c = 0; c < 4; ++c)
    {
        const auto& chord = chords[(size_t) c];
        piano (loop, c * 4.0, 3.5, chord[0], 0.12, -0.2);
        for (size_t i = 1; i < chord.size(); ++i)
        {
            piano (loop, c * 4.0 + 1.0, 0.9, chord[i], 0.05, -0.3 + 0.15 * (double) i);
            piano (loop, c * 4.0 + 2.5, 1.4, chord[i], 0.045, 0.3 - 0.15 * (double) i);
        }
    }
    for (int step = 0; step < 32; ++step)
        if (melody[(size_t) step] > 0.0)
            piano (loop, step * 0.5, 0.45, melody[(size_t) step], 0.09, 0.15);
    room (loop, 0.3, 1.3, 5000.0);
}

//==============================================================================
struct ClipPlan
{
    const char* id;
    int frames;
    double beats;
    std::function<void (Loop&, Draws&)> render;
};

/** Scales the loop to a peak of -1 dBFS and writes it as a 44-byte-header 16-bit stereo WAV. */
bool writeWav (const std::string& path, const Loop& loop)
{
    double peak = 1.0e-9;
    for (size_t n = 0; n < (size_t) loop.frames; ++n)
        peak = std::max ({ peak, std::abs (loop.left[n]), std::abs (loop.right[n]) });
    const auto scale = 0.891 / peak * 32767.0;

    std::vector<unsigned char> bytes;
    auto put32 = [&bytes] (std::uint32_t v) { for (int i = 0; i < 4; ++i) bytes.push_back ((unsigned char) (v >> (8 * i))); };
    auto put16 = [&bytes] (std::uint32_t v) { for (int i = 0; i < 2; ++i) bytes.push_back ((unsigned char) (v >> (8 * i))); };
    auto putText = [&bytes] (const char* text) { bytes.insert (bytes.end(), text, text + 4); };

    const auto dataBytes = (std::uint32_t) loop.frames * 4u;
    putText ("RIFF");
    put32 (36u + dataBytes);
    putText ("WAVE");
    putText ("fmt ");
    put32 (16);
    put16 (1);                  // PCM
    put16 (2);                  // channels
    put32 (44100);
    put32 (44100 * 4);          // bytes per second
    put16 (4);                  // bytes per frame
    put16 (16);                 // bits per sample
    putText ("data");
    put32 (dataBytes);
    for (size_t n = 0; n < (size_t) loop.frames; ++n)
        for (const auto* side : { &loop.left, &loop.right })
        {
            const auto v = (long) std::lround (std::clamp ((*side)[n] * scale, -32768.0, 32767.0));
            put16 ((std::uint32_t) (std::uint16_t) (std::int16_t) v);
        }

    std::ofstream out (path, std::ios::binary | std::ios::trunc);
    out.write (reinterpret_cast<const char*> (bytes.data()), (std::streamsize) bytes.size());
    return (bool) out;
}

std::uint64_t fnv1a (const std::string& path)
{
    std::ifstream in (path, std::ios::binary);
    std::uint64_t hash = 14695981039346656037ULL;
    char c;
    while (in.get (c))
        hash = (hash ^ (unsigned char) c) * 1099511628211ULL;
    return hash;
}

/** The header and source of WaveClipData, with the accessors of generated resource data. The
    bytes come in through the assembler's .incbin, so the compiler never parses 23 MB of numbers.
    ccache refuses to cache a source that holds .incbin; for a compiler cache that does not, each
    file's checksum is part of the code (not a comment, which preprocessing drops), so changed
    bytes always change the source a cache sees. */
bool writeEmbedding (const std::string& folder, const std::vector<ClipPlan>& plans)
{
    std::ofstream header (folder + "/WaveClipData.h", std::ios::trunc);
    header << "// Generated by zarpo_wave_clip_writer: the nine wave loops, embedded.\n#pragma once\n\nnamespace WaveClipData\n{\n";
    for (const auto& p : plans)
        header << "    extern const char* _" << p.id << "_wav;\n    const int _" << p.id << "_wavSize = " << (44 + 4 * p.frames) << ";\n\n";
    header << "    const int namedResourceListSize = " << plans.size() << ";\n"
           << "    extern const char* namedResourceList[];\n"
           << "    extern const char* originalFilenames[];\n"
           << "    /** The bytes and their count for a resource name, or nullptr and 0. */\n"
           << "    const char* getNamedResource (const char* resourceNameUTF8, int& dataSizeInBytes);\n"
           << "    /** The file name a resource was made from, or nullptr. */\n"
           << "    const char* getNamedResourceOriginalFilename (const char* resourceNameUTF8);\n}\n";

    std::ofstream source (folder + "/WaveClipData.cpp", std::ios::trunc);
    source << "// Generated by zarpo_wave_clip_writer: the nine wave loops, embedded.\n#include \"WaveClipData.h\"\n\n#include <cstring>\n\n";
    for (const auto& p : plans)
    {
        const auto file = folder + "/" + p.id + ".wav";
        char checksum[32];
        std::snprintf (checksum, sizeof (checksum), "%016llx", (unsigned long long) fnv1a (file));
        source << "static_assert (true, \"" << p.id << ".wav checksum " << checksum << "\");\n"
               << "asm (\".section .rodata.zarpo_wave_clips,\\\"a\\\"\\n\"\n"
               << "     \".balign 16\\n\"\n"
               << "     \".globl zarpo_wave_clip_" << p.id << "\\n\"\n"
               << "     \".hidden zarpo_wave_clip_" << p.id << "\\n\"\n"
               << "     \"zarpo_wave_clip_" << p.id << ":\\n\"\n"
               << "     \".incbin \\\"" << file << "\\\"\\n\"\n"
               << "     \".byte 0\\n\"\n"
               << "     \".previous\\n\");\n"
               << "extern \"C\" const char zarpo_wave_clip_" << p.id << "[];\n\n";
    }
    source << "namespace WaveClipData\n{\n";
    for (const auto& p : plans)
        source << "const char* _" << p.id << "_wav = zarpo_wave_clip_" << p.id << ";\n";
    source << "\nconst char* namedResourceList[] = {";
    for (size_t i = 0; i < plans.size(); ++i)
        source << (i == 0 ? " " : ", ") << "\"_" << plans[i].id << "_wav\"";
    source << " };\n\nconst char* originalFilenames[] = {";
    for (size_t i = 0; i < plans.size(); ++i)
        source << (i == 0 ? " " : ", ") << "\"" << plans[i].id << ".wav\"";
    source << " };\n\n"
           << "const char* getNamedResource (const char* resourceNameUTF8, int& dataSizeInBytes)\n{\n";
    for (const auto& p : plans)
        source << "    if (resourceNameUTF8 != nullptr && std::strcmp (resourceNameUTF8, \"_" << p.id << "_wav\") == 0)\n"
               << "    {\n        dataSizeInBytes = _" << p.id << "_wavSize;\n        return _" << p.id << "_wav;\n    }\n";
    source << "    dataSizeInBytes = 0;\n    return nullptr;\n}\n\n"
           << "const char* getNamedResourceOriginalFilename (const char* resourceNameUTF8)\n{\n"
           << "    for (int i = 0; i < namedResourceListSize; ++i)\n"
           << "        if (resourceNameUTF8 != nullptr && std::strcmp (namedResourceList[i], resourceNameUTF8) == 0)\n"
           << "            return originalFilenames[i];\n"
           << "    return nullptr;\n}\n} // namespace WaveClipData\n";
    return (bool) header && (bool) source;
}
} // namespace

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf (stderr, "usage: zarpo_wave_clip_writer <output folder>\n");
        return 2;
    }
    const std::string folder = argv[1];

    // Frame counts give the loops their lengths; beats per loop set the pulse inside them.
    const std::vector<ClipPlan> plans {
        { "01", 203330, 8.0,  [] (Loop& l, Draws&) { amber (l); } },
        { "02", 690261, 32.0, [] (Loop& l, Draws& d) { breeze (l, d); } },
        { "03", 721637, 32.0, [] (Loop& l, Draws&) { crystal (l); } },
        { "04", 450383, 16.0, [] (Loop& l, Draws&) { drift (l); } },
        { "05", 962182, 32.0, [] (Loop& l, Draws&) { echoLoop (l); } },
        { "06", 962182, 32.0, [] (Loop& l, Draws& d) { frost (l, d); } },
        { "07", 830118, 32.0, [] (Loop& l, Draws& d) { glaze (l, d); } },
        { "08", 481091, 16.0, [] (Loop& l, Draws& d) { haze (l, d); } },
        { "09", 481091, 16.0, [] (Loop& l, Draws&) { ivory (l); } },
    };

    for (size_t i = 0; i < plans.size(); ++i)
    {
        Loop loop (plans[i].frames, plans[i].beats);
        Draws draws { 0x9e3779b97f4a7c15ULL * (i + 1) };
        plans[i].render (loop, draws);
        if (! writeWav (folder + "/" + plans[i].id + ".wav", loop))
        {
            std::fprintf (stderr, "zarpo_wave_clip_writer: cannot write %s/%s.wav\n", folder.c_str(), plans[i].id);
            return 1;
        }
    }
    if (! writeEmbedding (folder, plans))
    {
        std::fprintf (stderr, "zarpo_wave_clip_writer: cannot write the embedding source in %s\n", folder.c_str());
        return 1;
    }
    return 0;
}
