#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <cstddef>
#include <cstdint>

/** The plug-in's saved state as the host keeps it: the project's value tree in a frame of our
    own, so that a state the host cut short or damaged is refused whole before any of it is used.

    Layout, all numbers little-endian:
        bytes 0-3    magic "ZPHS"
        bytes 4-7    version, 32 bits (1)
        bytes 8-15   payload length in bytes, 64 bits
        bytes 16-19  CRC-32 (the zlib polynomial) of the payload
        bytes 20-    payload: the tree as juce::ValueTree::writeToStream writes it; the state
                     ends where the payload's length ends
    States saved before the frame existed are the bare tree; they are still read, through the
    guarded value-tree reader. [any] */
namespace zarpo::hoststate
{
constexpr std::uint32_t frameVersion = 1;
constexpr size_t headerBytes = 20;

/** The tree in its frame. */
juce::MemoryBlock encode (const juce::ValueTree& tree);

/** The tree of a framed or an older unframed state; an invalid tree, with the reason in error
    when asked for, for anything else: a frame of another version, a length or checksum that does
    not match the bytes, a tree the guarded reader refuses or one whose root is not a project. */
juce::ValueTree decode (const void* data, size_t numBytes, juce::String* error = nullptr);

/** CRC-32 as zlib computes it. */
std::uint32_t crc32 (const void* data, size_t numBytes) noexcept;
} // namespace zarpo::hoststate
