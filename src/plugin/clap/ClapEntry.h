#pragma once

#include "juce_clap_hosting/ClapAbi.h"

namespace zarpo::clapwrap
{
/** The one plug-in this module offers; defined once per module (the variant's file). */
const clap_plugin_descriptor_t& moduleDescriptor() noexcept;
} // namespace zarpo::clapwrap
