#pragma once

#include <array>

namespace zarpo::engine
{
/** The values one block of the four-oscillator synth plays with, in the plug-in's own units. */
struct FourOscPatch
{
    struct Oscillator
    {
        int waveShape = 0;          // 0 off, 1 sine, 2 square, 3 saw, 4 triangle, 5 noise; others silent
        float levelDb = -100.0f;    // -100 is silent
        float tuneSemitones = 0.0f;
        float fineTuneCents = 0.0f;
        float pulseWidth = 0.5f;
    };

    struct Envelope
    {
        float attackSeconds = 0.001f, decaySeconds = 0.1f, sustainPercent = 80.0f, releaseSeconds = 0.3f;
    };

    std::array<Oscillator, 4> oscillators {};
    int filterType = 0;             // 0 off, 1 low pass, 2 high pass, 3 band pass, 4 notch
    float filterFreqNote = 69.0f;   // note number, 69 = 440 Hz
    float filterResonancePercent = 0.0f;
    float filterAmount = 0.0f;      // -1..1, in units of 60 semitones of filter envelope
    Envelope amp, filter { 0.01f, 0.3f, 50.0f, 0.3f };
    float masterLevelDb = -6.0f;
    int voiceMode = 2;              // 0 mono, 1 legato, 2 poly
    int voices = 8;                 // 1..16
};
} // namespace zarpo::engine
