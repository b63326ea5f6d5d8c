#pragma once

#include "juce_clap_hosting/ClapAbi.h"

#include <juce_core/juce_core.h>

namespace zarpo::clapwrap::statestream
{
/** The processor's state bytes in the host's stream: a four-byte tag "ZCS1", the byte count as
    a little-endian 64-bit number, then the bytes, so a stream cut short is told from a whole one.
    Writing loops over partial writes; false when the stream reports an error or stops taking bytes. [main] */
bool write (const juce::MemoryBlock& state, const clap_ostream_t& stream);

/** Reads a whole stream written by write, looping over partial reads. False, with the block
    left empty, for a read error, a stream that ends early or runs on, a wrong tag, or a count
    above the limit. [main] */
bool read (const clap_istream_t& stream, juce::MemoryBlock& state, uint64_t limitBytes = uint64_t (1) << 30);
} // namespace zarpo::clapwrap::statestream
