/*
 * Translates a CLAP plug-in descriptor into the fields of a JUCE plug-in description and decides
 * whether a descriptor is complete enough to use. fillDescription builds on the other helpers for
 * null-tolerant text, the id hash and the instrument flag. It does not test usability itself, so
 * isUsableDescriptor is a separate step.
 */
#include "juce_clap_hosting/ClapDescriptions.h"

#include <cstring>

namespace juce_clap_helpers
{
namespace
{
juce::String textOf (const char* text)
{
    return text != nullptr ? juce::String::fromUTF8 (text) : juce::String();
}
} // namespace

bool isUsableDescriptor (const clap_plugin_descriptor_t* descriptor) noexcept
{
    return descriptor != nullptr && descriptor->id != nullptr && descriptor->id[0] != 0
           && descriptor->name != nullptr && descriptor->name[0] != 0;
}

bool hasFeature (const clap_plugin_descriptor_t& descriptor, const char* feature) noexcept
{
    if (descriptor.features == nullptr)
        return false;
    // The feature array ends at its first null pointer. strcmp matches whole strings and case, so
    // "synth" does not match "synthesizer".
    for (auto* f = descriptor.features; *f != nullptr; ++f)
        if (std::strcmp (*f, feature) == 0)
            return true;
    return false;
}

int getUniqueIdForPluginId (const char* pluginId) noexcept
{
    // Unsigned arithmetic makes overflow wrap instead of being undefined. "ab" gives 97 * 31 + 98
    // = 3105; a null or empty id gives 0.
    uint32_t h = 0;
    if (pluginId != nullptr)
        for (auto* c = pluginId; *c != 0; ++c)
            h = h * 31u + (uint32_t) (int32_t) (signed char) *c;
    return (int) h;
}

void fillDescription (juce::PluginDescription& description, const clap_plugin_descriptor_t& descriptor)
{
    description.name = textOf (descriptor.name);
    description.descriptiveName = textOf (descriptor.description);
    description.pluginFormatName = "CLAP";

    description.category = {};
    // features[1] may be read only after features[0] proved non-null, because the array can end
    // there.
    if (descriptor.features != nullptr && descriptor.features[0] != nullptr)
        description.category = textOf (descriptor.features[1] != nullptr ? descriptor.features[1] : descriptor.features[0]);

    description.manufacturerName = textOf (descriptor.vendor);
    description.version = textOf (descriptor.version);
    description.uniqueId = getUniqueIdForPluginId (descriptor.id);
    description.isInstrument = hasFeature (descriptor, "instrument");
    description.deprecatedUid = 0;
    description.hasSharedContainer = false;
    description.hasARAExtension = false;
}
} // namespace juce_clap_helpers
