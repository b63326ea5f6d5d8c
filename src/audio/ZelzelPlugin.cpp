/*
 * Moves the instrument's settings between its live atomics, a plain ZelzelSettings copy and a
 * patch tree, and supplies the voices and effect values the base class works with. Loading,
 * storing and patch writing each expand the same ZARPO_ZELZEL_SETTINGS list that declares the
 * atomics, so a setting added to the list reaches all three. The patch is written from one loaded
 * copy, not from the atomics directly.
 */
#include "audio/ZelzelPlugin.h"

#include "audio/ZelzelVoice.h"
#include "core/Logger.h"

namespace zarpo
{
namespace
{
// Room for everything the track's block can carry, so placing it never grows the scratch.

juce::var toVar (int v) { return v; }
// Without this overload a bool would promote to int and be written to the patch as a number.
juce::var toVar (bool v) { return v; }
// Widening to double is exact, so casting back to float restores the same value.
juce::var toVar (float v) { return (double) v; }
} // namespace

const char* ZelzelPlugin::xmlTypeName = "zarpo_zelzel";

// Member pointers let one table serve every instance, and restrict it to float settings. The size
// is fixed: with fewer than 19 rows the rest would hold null ids and null fields.
const std::array<ZelzelPlugin::ModulatedSetting, 19> ZelzelPlugin::modulatedSettings { {
    { "osc1Morph", &ZelzelPlugin::osc1Morph },
    { "osc1Level", &ZelzelPlugin::osc1Level },
    { "osc1Pan", &ZelzelPlugin::osc1Pan },
    { "osc2Morph", &ZelzelPlugin::osc2Morph },
    { "osc2Level", &ZelzelPlugin::osc2Level },
    { "osc2Pan", &ZelzelPlugin::osc2Pan },
    { "filterFreq", &ZelzelPlugin::filterFreq },
    { "filterReso", &ZelzelPlugin::filterReso },
    { "filterEnvAmount", &ZelzelPlugin::filterEnvAmount },
    { "ampAttack", &ZelzelPlugin::ampAttack },
    { "ampDecay", &ZelzelPlugin::ampDecay },
    { "ampSustain", &ZelzelPlugin::ampSustain },
    { "ampRelease", &ZelzelPlugin::ampRelease },
    { "lfoRate", &ZelzelPlugin::lfoRate },
    { "lfoDepth", &ZelzelPlugin::lfoDepth },
    { "chorusMix", &ZelzelPlugin::chorusMix },
    { "reverbMix", &ZelzelPlugin::reverbMix },
    { "reverbSize", &ZelzelPlugin::reverbSize },
    { "masterLevel", &ZelzelPlugin::masterLevel },
} };

// The bank member's initialiser runs before this body, so the shared bank exists by the time of
// the message.
ZelzelPlugin::ZelzelPlugin (engine::PluginCreationInfo info) : VoiceSynthPlugin (info)
{
    ZARPO_LOG (LogLevel::Info, "ZelzelPlugin: Wavetable bank generated");
}

ZelzelPlugin::~ZelzelPlugin() = default;

void ZelzelPlugin::initialise (const engine::PluginInitialisationInfo& info)
{
    // The factory ignores the voice index: all voices are constructed alike, from this plug-in.
    prepareVoicesAndOutput (info, [this] (int) { return new ZelzelVoice (*this); });
    ZARPO_LOG (LogLevel::Info, "ZelzelPlugin::initialise  -  SR=%.0f, voices=16", sampleRate);
}

ZelzelSettings ZelzelPlugin::loadSettings() const noexcept
{
    // Each field is loaded by itself, so a copy taken during a storeSettings call can mix old and
    // new settings.
    ZelzelSettings s;
#define ZARPO_ZELZEL_LOAD(type, name, value) s.name = name.load();
    ZARPO_ZELZEL_SETTINGS (ZARPO_ZELZEL_LOAD)
#undef ZARPO_ZELZEL_LOAD
    return s;
}

void ZelzelPlugin::storeSettings (const ZelzelSettings& s) noexcept
{
#define ZARPO_ZELZEL_STORE(type, name, value) name.store (s.name);
    ZARPO_ZELZEL_SETTINGS (ZARPO_ZELZEL_STORE)
#undef ZARPO_ZELZEL_STORE
}

juce::ValueTree ZelzelPlugin::getPatchState() const
{
    juce::ValueTree patch ("ZelzelPatch");
    const auto s = loadSettings();
// The field's C++ name becomes the property name, so renaming a setting changes the patch format.
// The null undo manager keeps these writes out of any undo history.
#define ZARPO_ZELZEL_WRITE(type, name, value) patch.setProperty (#name, toVar (s.name), nullptr);
    ZARPO_ZELZEL_SETTINGS (ZARPO_ZELZEL_WRITE)
#undef ZARPO_ZELZEL_WRITE
    return patch;
}

//==============================================================================
// Real-time: [audio] -----------------------------------------------------------
VoiceOutputStage::Effects ZelzelPlugin::loadEffects() const noexcept
{
    // The values are matched by position, so swapping two of the same type would still compile but
    // feed the wrong control.
    return { chorusEnabled.load(), chorusSpeed.load(), chorusDepth.load(), chorusMix.load(),
             reverbEnabled.load(), reverbSize.load(), reverbDamping.load(), reverbMix.load() };
}
} // namespace zarpo
