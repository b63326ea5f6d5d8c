/*
 * Frames a state block with a header and checks that frame on the way back in. Both directions go
 * through a helper that repeats the stream's call until all bytes have moved. The reader fills a
 * local block and hands it over only once every check has passed.
 */
#include "plugin/clap/ClapStateStream.h"

#include <array>

namespace zarpo::clapwrap::statestream
{
namespace
{
constexpr std::array<char, 4> tag { 'Z', 'C', 'S', '1' };
constexpr size_t headerBytes = 12;

bool writeAll (const clap_ostream_t& stream, const void* data, uint64_t size)
{
    auto* bytes = static_cast<const char*> (data);
    while (size > 0)
    {
        const auto written = stream.write (&stream, bytes, size);
        // A count above the request would wrap the unsigned size and run the pointer past the
        // data, so it fails too.
        if (written <= 0 || (uint64_t) written > size)
            return false;
        bytes += written;
        size -= (uint64_t) written;
    }
    return true;
}

/** Reads up to size bytes: fewer only at the end of the stream; -1 on an error. */
int64_t readUpTo (const clap_istream_t& stream, void* data, uint64_t size)
{
    auto* bytes = static_cast<char*> (data);
    uint64_t total = 0;
    while (total < size)
    {
        const auto got = stream.read (&stream, bytes + total, size - total);
        if (got < 0 || (uint64_t) got > size - total)
            return -1;
        if (got == 0)
            break;
        total += (uint64_t) got;
    }
    return (int64_t) total;
}
} // namespace

bool write (const juce::MemoryBlock& state, const clap_ostream_t& stream)
{
    if (stream.write == nullptr)
        return false;
    std::array<char, headerBytes> header {};
    std::copy (tag.begin(), tag.end(), header.begin());
    auto size = (uint64_t) state.getSize();
    // Shifts fix the byte order on any machine: a size of 300 becomes 44, 1 and six zeros.
    for (size_t i = 0; i < 8; ++i)
        header[4 + i] = (char) (uint8_t) (size >> (8 * i));
    return writeAll (stream, header.data(), header.size()) && writeAll (stream, state.getData(), size);
}

bool read (const clap_istream_t& stream, juce::MemoryBlock& state, uint64_t limitBytes)
{
    state.reset();
    if (stream.read == nullptr)
        return false;
    std::array<char, headerBytes> header {};
    if (readUpTo (stream, header.data(), header.size()) != (int64_t) header.size()
        || ! std::equal (tag.begin(), tag.end(), header.begin()))
        return false;
    uint64_t size = 0;
    // Via uint8_t, since a signed char of 0x80 or more would spread its sign into the higher
    // bytes.
    for (size_t i = 0; i < 8; ++i)
        size |= (uint64_t) (uint8_t) header[4 + i] << (8 * i);
    // Before the allocation, which a damaged count could make huge.
    if (size > limitBytes)
        return false;

    juce::MemoryBlock bytes ((size_t) size);
    // Asking for one byte more tells a clean end, 0, from trailing data, 1.
    char extra = 0;
    if (readUpTo (stream, bytes.getData(), size) != (int64_t) size || readUpTo (stream, &extra, 1) != 0)
        return false;
    state = std::move (bytes);
    return true;
}
} // namespace zarpo::clapwrap::statestream
