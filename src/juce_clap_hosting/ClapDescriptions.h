#pragma once

#include "juce_clap_hosting/ClapAbi.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace juce_clap_helpers
{
/** The most descriptors of one factory that are looked at; a larger count is cut to this. */
inline constexpr uint32_t maxPluginsPerFactory = 1024;

/** True for a descriptor that has a non-empty id and a non-empty name. */
bool isUsableDescriptor (const clap_plugin_descriptor_t*) noexcept;

/** True when one of the descriptor's features is exactly the given one. */
bool hasFeature (const clap_plugin_descriptor_t&, const char* feature) noexcept;

/** h = h * 31 + c over the id's bytes taken as signed 8-bit values, wrapping at 32 bits. */
int getUniqueIdForPluginId (const char* pluginId) noexcept;

/** Fills the fields a CLAP descriptor decides: name, descriptive name, format "CLAP", category (the
    second feature, else the first, else ""), vendor, version, uniqueId, isInstrument and the
    unused ids. The caller sets the file, times and channel counts. */
void fillDescription (juce::PluginDescription&, const clap_plugin_descriptor_t&);
} // namespace juce_clap_helpers
