#include "audio/ZelzelPlugin.h"

#include "audio/ZelzelVoice.h"
#include "core/Logger.h"

namespace zarpo
{
namespace
{
// Room for everything the track's block can carry, so placing it never grows the scratch.

juce::var toVar (int v) { return v; }
juce::var toVar (bool v) { return v; }
juce::var toVar (float v) { return (double) v; }
} // namespace

const char* ZelzelPlugin::xmlTypeName = "zarpo_zelzel";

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

ZelzelPlugin::ZelzelPlugin (engine::PluginCreationInfo info) : Plugin (info)
{
    ZARPO_LOG (LogLevel::Info, "ZelzelPlugin: Wavetable bank generated");
}

ZelzelPlugin::~ZelzelPlugin() = default;

void ZelzelPlugin::reset()
{
    // The voices belong to the thread that renders them, so the next block does the work.
    resetRequested.store (true);
}

void ZelzelPlugin::initialise (const engine::PluginInitialisationInfo& info)
{
    nonFinite.startStream();
    sampleRate = info.sampleRate;

    // The synthesiser's own rate setter holds its voice lock while the note list is released,
    // the reverse of the order a note-on takes the two locks. Stopping the notes first and
    // setting the rate before the fresh voices join keeps a single lock order.
    synthesiser.turnOffAllVoices (false);
    synthesiser.clearVoices();
    synthesiser.MPESynthesiserBase::setCurrentPlaybackSampleRate (sampleRate);
    for (int i = 0; i < numVoicesRunning; ++i)
        synthesiser.addVoice (new ZelzelVoice (*this));   // each takes the synthesiser's rate
    synthesiser.enableLegacyMode (24, juce::Range<int> (1, 17));
    synthesiser.setVoiceStealingEnabled (true);

    output.prepare (sampleRate, info.blockSizeSamples, loadEffects());

    ZARPO_LOG (LogLevel::Info, "ZelzelPlugin::initialise  -  SR=%.0f, voices=16", sampleRate);
}

ZelzelSettings ZelzelPlugin::loadSettings() const noexcept
{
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
#define ZARPO_ZELZEL_WRITE(type, name, value) patch.setProperty (#name, toVar (s.name), nullptr);
    ZARPO_ZELZEL_SETTINGS (ZARPO_ZELZEL_WRITE)
#undef ZARPO_ZELZEL_WRITE
    return patch;
}

//==============================================================================
// Real-time: [audio] -----------------------------------------------------------
VoiceOutputStage::Effects ZelzelPlugin::loadEffects() const noexcept
{
    return { chorusEnabled.load(), chorusSpeed.load(), chorusDepth.load(), chorusMix.load(),
             reverbEnabled.load(), reverbSize.load(), reverbDamping.load(), reverbMix.load() };
}

void ZelzelPlugin::resetNow() noexcept
{
    // A render starts from the sound a fresh plug-in makes, so the same notes render the same audio.
    output.reset (synthesiser);
    for (int i = 0; i < synthesiser.getNumVoices(); ++i)
        if (auto* voice = dynamic_cast<ZelzelVoice*> (synthesiser.voiceAt (i)))
            voice->restartRandomState();
}

void ZelzelPlugin::applyToBuffer (const engine::PluginRenderContext& rc)
{
    if (resetRequested.exchange (false))
        resetNow();
    nonFinite.run (rc, engine::NonFiniteGuard::Check::Output, [&] { output.render (rc, synthesiser, loadEffects()); },
                   [this] { output.reset (synthesiser); });
}
} // namespace zarpo
