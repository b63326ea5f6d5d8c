#pragma once

#include <array>

#include "engine/Plugin.h"

namespace zarpo::engine
{
class FourOscPlugin;
class SamplerPlugin;
} // namespace zarpo::engine

namespace zarpo
{
/** One factory preset of the four-oscillator instrument, in the engine plug-in's own units. */
struct PravinoPreset
{
    struct Oscillator
    {
        int waveShape;
        float levelDb, tuneSemitones, fineTuneCents, pulseWidth;
    };

    const char* name;
    std::array<Oscillator, 4> oscillators;
    int filterType;
    float filterFreq, filterResonance, filterAmount;
    float ampAttack, ampDecay, ampSustain, ampRelease;
    float filterAttack, filterDecay, filterSustain, filterRelease;
    float masterLevelDb;
    int voiceMode, voices;
};

/** The ten factory presets, shared by the default set-up and the instrument's editor. */
extern const std::array<PravinoPreset, 10> pravinoPresets;

/** One default drum sound: display name, embedded resource and the MIDI note it sits on. */
struct KavrikSound
{
    const char* name;
    const char* resourceName;
    int midiNote;
};

extern const std::array<KavrikSound, 8> kavrikSounds;

/** The gain every default drum sound gets, in dB: the level rule of the drum kits
    (TulloxPresets.cpp) applied to this kit, whose loudest groove then peaks at -1 dBFS. */
inline constexpr float kavrikSoundGainDb = -6.0f;

// Built-in instrument and effect words. Case-sensitive. [any]
bool isInternalInstrumentType (const juce::String& word);
bool isInternalEffectType (const juce::String& word);
bool isInternalInstrumentOrEffect (const juce::String& word);

// Default set-ups of freshly created built-in instruments and effects. [msg]

/** Applies a factory preset chosen by a newly, system-seeded random generator. */
void configurePravinoDefaults (engine::FourOscPlugin&);
/** The same with the caller's generator, so a choice can be repeated. */
void configurePravinoDefaults (engine::FourOscPlugin&, juce::Random&);

/** Loads the eight embedded drum sounds, each on its own key, from copies in the private
    temporary folder "ZarpoKavrik" (written only when missing or of another size). */
void configureKavrikDefaults (engine::SamplerPlugin&);

/** Fixed settings for a new effect; does nothing for a null plug-in, a word that is no effect
    word or a plug-in of another class than the word names. */
void configureInternalEffectDefaults (engine::Plugin::Ptr, const juce::String& word);

/** Re-creates the default drum files and points the sampler's first (up to eight) sounds at them;
    nothing happens for a sampler without sounds. */
void regenerateKavrikDefaultMedia (engine::SamplerPlugin&);
} // namespace zarpo
