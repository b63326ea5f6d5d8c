#pragma once

#include "juce_clap_hosting/ClapAbi.h"

#include <string_view>

namespace zarpo::clapwrap
{
/** The CLAP id of a processor parameter: the 32-bit FNV-1a hash of its UTF-8 id, so the same
    parameter keeps its id in every build and every saved host project. Never CLAP_INVALID_ID. [any] */
constexpr clap_id stableParameterId (std::string_view parameterId) noexcept
{
    uint32_t hash = 2166136261u;
    for (const char c : parameterId)
    {
        hash ^= (uint32_t) (unsigned char) c;
        hash *= 16777619u;
    }
    return hash == CLAP_INVALID_ID ? 0x7fffffffu : hash;
}
} // namespace zarpo::clapwrap
