#pragma once

#include <juce_osc/juce_osc.h>

#include <cstddef>

namespace zarpo
{
/** Reads one incoming OSC 1.0 datagram, checking every size against the packet before using it. [any]

    Accepts a message or a bundle (nested up to a few levels; time tags are ignored), the argument
    types i, f, s and b, and skips T, F, N and I, which carry no data. Addresses and strings must be
    ASCII and end inside the packet. Anything else makes the whole datagram malformed.
*/
class OscPacketReader
{
public:
    static constexpr int maxBundleDepth = 8;

    /** Appends the datagram's messages in packet order; false (and nothing appended) when malformed. */
    static bool read (const void* data, size_t numBytes, juce::Array<juce::OSCMessage>& messages);
};
} // namespace zarpo
