// The descriptor of one CLAP module, compiled into each module with the shell's variant constant
// ZARPO_PLUGIN_IS_EFFECT: 1 for the effect "Zarpo FX", 0 for the instrument "Zarpo".
#include "plugin/clap/ClapEntry.h"

#ifndef ZARPO_PLUGIN_IS_EFFECT
#error "ZARPO_PLUGIN_IS_EFFECT must be defined by the module's target"
#endif

namespace zarpo::clapwrap
{
namespace
{
constexpr bool isEffect = ZARPO_PLUGIN_IS_EFFECT != 0;
constexpr const char* effectFeatures[] { "audio-effect", "multi-effects", "stereo", nullptr };
constexpr const char* instrumentFeatures[] { "instrument", "synthesizer", "stereo", nullptr };
} // namespace

const clap_plugin_descriptor_t& moduleDescriptor() noexcept
{
    static const clap_plugin_descriptor_t descriptor {
        CLAP_VERSION,
        isEffect ? "com.quillmarsh.zarpo.fx" : "com.quillmarsh.zarpo.instrument",
        isEffect ? "Zarpo FX" : "Zarpo",
        "Quillmarsh",
        "",
        "",
        "",
        "1.0.0 beta 6",
        isEffect ? "The Zarpo node graph as an effect" : "The Zarpo node graph as an instrument",
        isEffect ? effectFeatures : instrumentFeatures
    };
    return descriptor;
}
} // namespace zarpo::clapwrap
