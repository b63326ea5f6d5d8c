// The variant of one CLAP module: compiled into each module with ZARPO_CLAP_INSTRUMENT set to 0
// (the effect "Zarpo FX") or 1 (the instrument "Zarpo").
#include "plugin/PluginProcessor.h"
#include "plugin/clap/ClapEntry.h"

#ifndef ZARPO_CLAP_INSTRUMENT
#error "ZARPO_CLAP_INSTRUMENT must be 0 or 1"
#endif

namespace zarpo::clapwrap
{
namespace
{
constexpr const char* effectFeatures[] { "audio-effect", "multi-effects", "stereo", nullptr };
constexpr const char* instrumentFeatures[] { "instrument", "synthesizer", "stereo", nullptr };
} // namespace

const clap_plugin_descriptor_t& moduleDescriptor() noexcept
{
    static const clap_plugin_descriptor_t descriptor {
        CLAP_VERSION,
        ZARPO_CLAP_INSTRUMENT ? "com.quillmarsh.zarpo.instrument" : "com.quillmarsh.zarpo.fx",
        ZARPO_CLAP_INSTRUMENT ? "Zarpo" : "Zarpo FX",
        "Quillmarsh",
        "",
        "",
        "",
        "1.0.0 beta 6",
        ZARPO_CLAP_INSTRUMENT ? "The Zarpo node graph as an instrument" : "The Zarpo node graph as an effect",
        ZARPO_CLAP_INSTRUMENT ? instrumentFeatures : effectFeatures
    };
    return descriptor;
}
} // namespace zarpo::clapwrap

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    auto* processor = new zarpo::ZarpoAudioProcessor();
    processor->setEffectVariant (! ZARPO_CLAP_INSTRUMENT);
    return processor;
}
