/*
 * Parses an OSC datagram into messages, accepting it whole or not at all. read hands the packet to
 * readElement, which picks readBundle or readMessage; a bundle calls readElement again for each of
 * its parts. Each part gets its own PacketView limited to its bytes, so a bad length inside one
 * cannot reach into the next. Messages gather in a list that reaches the caller only if all parts
 * were good.
 */
#include "core/OscPacketReader.h"

#include <cstdint>
#include <cstring>

namespace zarpo
{
namespace
{
/** A bounded view of the datagram; every read checks the bytes that are left. */
struct PacketView
{
    const std::uint8_t* data;
    size_t size;
    size_t pos = 0;

    // Relies on pos never passing size, or the subtraction would wrap round; each reader therefore
    // checks before it advances.
    size_t remaining() const noexcept { return size - pos; }

    bool readInt32 (std::int32_t& value) noexcept
    {
        if (remaining() < 4)
            return false;
        const auto* p = data + pos;
        // OSC integers are big-endian: the bytes 0, 0, 1, 2 give 258. The shifts are done unsigned
        // to keep the sign bit out of them.
        value = (std::int32_t) (((std::uint32_t) p[0] << 24) | ((std::uint32_t) p[1] << 16)
                                | ((std::uint32_t) p[2] << 8) | (std::uint32_t) p[3]);
        pos += 4;
        return true;
    }

    /** A zero-terminated string padded to four bytes; false when it does not end inside the packet
        or holds a byte the predicate refuses. */
    template <typename Allowed>
    bool readString (juce::String& text, Allowed isAllowed)
    {
        const auto start = pos;
        size_t end = start;
        while (end < size && data[end] != 0)
        {
            if (! isAllowed (data[end]))
                return false;
            ++end;
        }
        if (end >= size)
            return false;
        // The terminator counts towards the padding, so a length that is already a multiple of
        // four gains four bytes: 3 characters take 4 bytes, 4 take 8 and none take 4. The padding
        // bytes' values are not checked.
        const auto padded = ((end - start) / 4 + 1) * 4;
        if (padded > remaining())
            return false;
        text = juce::String::fromUTF8 (reinterpret_cast<const char*> (data + start), (int) (end - start));
        pos = start + padded;
        return true;
    }
};

bool isAddressChar (std::uint8_t c) noexcept
{
    // Printable ASCII without the blank and "#", as an OSC address pattern allows.
    return c > ' ' && c <= '~' && c != '#';
}

bool isStringChar (std::uint8_t c) noexcept
{
    return c < 0x80;
}

// The view is passed by value, so the caller's position does not move and readBundle has to step
// over the element itself.
bool readMessage (PacketView view, juce::Array<juce::OSCMessage>& messages)
{
    juce::String address;
    if (! view.readString (address, isAddressChar) || ! address.startsWithChar ('/'))
        return false;

    juce::String typeTags;
    if (view.remaining() == 0)
        typeTags = ",";             // an old-style message without a type tag string has no arguments
    else if (! view.readString (typeTags, isStringChar) || ! typeTags.startsWithChar (','))
        return false;

    juce::OSCMessage message { juce::OSCAddressPattern (address) };
    // Starts after the comma. The arguments lie in the data in tag order, so a tag of unknown size
    // makes the rest unreadable and the message is refused.
    for (auto tags = typeTags.getCharPointer() + 1; ! tags.isEmpty(); ++tags)
    {
        switch (*tags)
        {
            case 'i':
            {
                std::int32_t value = 0;
                if (! view.readInt32 (value))
                    return false;
                message.addInt32 (value);
                break;
            }
            case 'f':
            {
                std::int32_t bits = 0;
                if (! view.readInt32 (bits))
                    return false;
                float value = 0.0f;
                // Copies the bit pattern, already in host byte order, instead of converting the
                // number: 0x3F800000 becomes 1.0.
                std::memcpy (&value, &bits, sizeof (value));
                message.addFloat32 (value);
                break;
            }
            case 's':
            {
                juce::String text;
                if (! view.readString (text, isStringChar))
                    return false;
                message.addString (text);
                break;
            }
            case 'b':
            {
                std::int32_t length = 0;
                if (! view.readInt32 (length) || length < 0)
                    return false;
                // Blobs have no terminator, so only the remainder is padded: 5 bytes take 8, 4
                // take 4 and 0 take none. The negative lengths are gone by now, which makes the
                // cast to size_t sound.
                const auto padded = ((size_t) length + 3) / 4 * 4;
                if (padded > view.remaining())
                    return false;
                message.addBlob (juce::MemoryBlock (view.data + view.pos, (size_t) length));
                view.pos += padded;
                break;
            }
            // These tags carry no data and add no argument, so ",iTf" gives a message with two
            // arguments, not three.
            case 'T': case 'F': case 'N': case 'I':
                break;
            default:
                return false;
        }
    }
    // Bytes left over mean that tags and data disagree.
    if (view.remaining() != 0)
        return false;

    messages.add (std::move (message));
    return true;
}

bool readElement (PacketView view, int depth, juce::Array<juce::OSCMessage>& messages);

bool readBundle (PacketView view, int depth, juce::Array<juce::OSCMessage>& messages)
{
    // The depth limit bounds the recursion that nested bundles cause; the outermost bundle has
    // depth 0.
    if (depth > OscPacketReader::maxBundleDepth || view.remaining() < 16)
        return false;
    // The time tag is skipped, so its messages come out without any time. A bundle of just these
    // 16 bytes is valid and adds nothing.
    view.pos += 16;     // "#bundle" and its terminator, then the eight-byte time tag

    while (view.remaining() > 0)
    {
        std::int32_t size = 0;
        // The sign is tested before the cast, since a negative size would turn into a huge
        // unsigned one. Zero is refused too.
        if (! view.readInt32 (size) || size <= 0 || size % 4 != 0 || (size_t) size > view.remaining())
            return false;
        if (! readElement (PacketView { view.data + view.pos, (size_t) size }, depth + 1, messages))
            return false;
        view.pos += (size_t) size;
    }
    return true;
}

bool readElement (PacketView view, int depth, juce::Array<juce::OSCMessage>& messages)
{
    // The eight bytes compared include the terminator. Anything else that begins with "#" goes on
    // as a message and fails there, as an address may not contain that character.
    if (view.size >= 8 && std::memcmp (view.data, "#bundle\0", 8) == 0)
        return readBundle (view, depth, messages);
    return readMessage (view, messages);
}
} // namespace

bool OscPacketReader::read (const void* data, size_t numBytes, juce::Array<juce::OSCMessage>& messages)
{
    if (data == nullptr || numBytes == 0 || numBytes % 4 != 0)
        return false;

    // Collected apart from the caller's array, so a packet that fails half-way leaves that array
    // as it was; on success the messages are appended to what it holds.
    juce::Array<juce::OSCMessage> read;
    try
    {
        if (! readElement (PacketView { static_cast<const std::uint8_t*> (data), numBytes }, 0, read))
            return false;
    }
    catch (const juce::OSCFormatError&)
    {
        return false;       // an address the framework's pattern type refuses
    }

    messages.addArray (read);
    return true;
}
} // namespace zarpo
