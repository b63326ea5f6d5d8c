/*
 * Wraps the project tree in a checksummed frame and takes it out again. encode puts the header in
 * front of the serialised tree. decode tests magic, size, version, length and checksum in that
 * order, each step relying on the ones before it, and parses only afterwards. Framed and bare
 * states both end in readTree, and rejections go through refuse.
 */
#include "core/HostState.h"

#include "engine/OutsideText.h"

#include <array>
#include <cstring>

namespace zarpo::hoststate
{
namespace
{
constexpr std::array<char, 4> magic { 'Z', 'P', 'H', 'S' };
constexpr const char* rootType = "ZarpoProject";   // the tree inside every state, framed or not

std::array<std::uint32_t, 256> makeCrcTable() noexcept
{
    std::array<std::uint32_t, 256> table {};
    for (std::uint32_t n = 0; n < 256; ++n)
    {
        // Pushes byte n through eight shifts, lowest bit first, which is why the polynomial
        // constant is in bit-reversed form. For n = 128, seven shifts leave 1 and the eighth gives
        // 0xedb88320.
        auto c = n;
        for (int k = 0; k < 8; ++k)
            c = (c & 1) != 0 ? 0xedb88320u ^ (c >> 1) : c >> 1;
        table[n] = c;
    }
    return table;
}

std::uint64_t readLittleEndian (const std::uint8_t* bytes, size_t count) noexcept
{
    std::uint64_t value = 0;
    // Widened before the shift, since byte 7 moves by 56 bits, more than an int holds. Bytes 01 02
    // give 0x0201, or 513.
    for (size_t i = 0; i < count; ++i)
        value |= (std::uint64_t) bytes[i] << (8 * i);
    return value;
}

void writeLittleEndian (std::uint8_t* bytes, std::uint64_t value, size_t count) noexcept
{
    for (size_t i = 0; i < count; ++i)
        bytes[i] = (std::uint8_t) (value >> (8 * i));
}

juce::ValueTree refuse (juce::String* error, const juce::String& why)
{
    // The invalid tree returned below is the failure signal; the reason is optional, so callers
    // may pass null.
    if (error != nullptr)
        *error = why;
    return {};
}

/** The guarded read of a bare tree that must fill all of its bytes and be a project. */
juce::ValueTree readTree (const void* data, size_t numBytes, juce::String* error)
{
    juce::String reason;
    auto tree = engine::outsidetext::readValueTree (data, numBytes, &reason);
    if (! tree.isValid())
        return refuse (error, reason);
    if (! tree.hasType (rootType))
        return refuse (error, "not a project state (root \"" + tree.getType().toString() + "\")");
    return tree;
}
} // namespace

std::uint32_t crc32 (const void* data, size_t numBytes) noexcept
{
    // Built once, on the first call; the language makes that initialisation thread-safe.
    static const auto table = makeCrcTable();
    auto* bytes = static_cast<const std::uint8_t*> (data);
    std::uint32_t c = 0xffffffffu;
    // Starting from all ones and inverting at the end means empty input gives 0.
    for (size_t i = 0; i < numBytes; ++i)
        c = table[(c ^ bytes[i]) & 0xff] ^ (c >> 8);
    return c ^ 0xffffffffu;
}

juce::MemoryBlock encode (const juce::ValueTree& tree)
{
    juce::MemoryBlock payload;
    {
        // The stream has to be destroyed before payload is used, because its destructor trims the
        // block to the bytes really written.
        juce::MemoryOutputStream stream (payload, false);
        tree.writeToStream (stream);
    }
    juce::MemoryBlock framed (headerBytes + payload.getSize(), true);
    auto* bytes = static_cast<std::uint8_t*> (framed.getData());
    std::memcpy (bytes, magic.data(), magic.size());
    writeLittleEndian (bytes + 4, frameVersion, 4);
    writeLittleEndian (bytes + 8, payload.getSize(), 8);
    writeLittleEndian (bytes + 16, crc32 (payload.getData(), payload.getSize()), 4);
    if (payload.getSize() > 0)
        std::memcpy (bytes + headerBytes, payload.getData(), payload.getSize());
    return framed;
}

juce::ValueTree decode (const void* data, size_t numBytes, juce::String* error)
{
    if (data == nullptr || numBytes == 0)
        return refuse (error, "empty state");
    auto* bytes = static_cast<const std::uint8_t*> (data);
    // The size test comes first so that memcmp never reads past a very short state.
    const bool framed = numBytes >= magic.size() && std::memcmp (bytes, magic.data(), magic.size()) == 0;
    if (! framed)
    {
        // An older state: the tree alone. A frame whose magic was damaged ends up here too, and
        // its header does not read as a project tree.
        return readTree (data, numBytes, error);
    }

    if (numBytes < headerBytes)
        return refuse (error, "state cut inside its header (" + juce::String ((juce::int64) numBytes) + " bytes)");
    const auto version = (std::uint32_t) readLittleEndian (bytes + 4, 4);
    if (version != frameVersion)
        return refuse (error, "state of an unknown version " + juce::String ((juce::int64) version));
    const auto length = readLittleEndian (bytes + 8, 8);
    // The subtraction cannot wrap, as shorter states were refused above. A 100-byte state must
    // declare 80; missing and surplus bytes both fail.
    if (length != numBytes - headerBytes)
        return refuse (error, "state length " + juce::String ((juce::int64) (numBytes - headerBytes)) + " bytes, its header says "
                                  + juce::String ((juce::int64) length));
    const auto expected = (std::uint32_t) readLittleEndian (bytes + 16, 4);
    if (crc32 (bytes + headerBytes, (size_t) length) != expected)
        return refuse (error, "state checksum does not match");

    juce::String reason;
    const auto payloadBytes = (size_t) length;
    auto tree = readTree (bytes + headerBytes, payloadBytes, &reason);
    if (! tree.isValid())
        return refuse (error, reason);
    return tree;
}
} // namespace zarpo::hoststate
