/*
 * Keeps audio bytes as plainly named files in one working folder, and turns such bytes into Base64
 * text and back. writeWorkingCopy cleans the requested name with toPlainFileName, then tries names
 * in turn until a file already holds the bytes or a free name can be written. Nothing is
 * remembered between calls: whether a name is taken is read from disk each time. toBase64 and
 * fromBase64 work from the same alphabet, so what one writes the other reads.
 */
#include "composition/NodeAudio.h"

#include "engine/PrivateFolder.h"

#include <array>

namespace zarpo::nodeaudio
{
namespace
{
constexpr const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

bool holdsBytes (const juce::File& file, const juce::MemoryBlock& bytes)
{
    // The size is compared first, so a file of another length is ruled out without being loaded.
    if (! file.existsAsFile() || file.getSize() != (juce::int64) bytes.getSize())
        return false;
    juce::MemoryBlock existing;
    return file.loadFileAsData (existing) && existing == bytes;
}

bool writeThroughTemporary (const juce::File& target, const juce::MemoryBlock& bytes)
{
    // The temporary lies beside the target, so the last step is a rename within one folder and no
    // half-written file appears under the target's name. The destructor deletes a temporary left
    // by a failed write.
    juce::TemporaryFile temporary (target, juce::TemporaryFile::useHiddenFile);
    if (! temporary.getFile().replaceWithData (bytes.getData(), bytes.getSize()))
        return false;
    return temporary.overwriteTargetFileWithTemporary();
}

/** 64-bit FNV-1a of the bytes, as 16 hexadecimal digits. */
juce::String contentTag (const juce::MemoryBlock& bytes)
{
    juce::uint64 hash = 14695981039346656037ull;
    const auto* data = static_cast<const juce::uint8*> (bytes.getData());
    for (size_t i = 0; i < bytes.getSize(); ++i)
        hash = (hash ^ data[i]) * 1099511628211ull;
    // Padding keeps the tag at 16 digits when the hash starts with zeros.
    return juce::String::toHexString ((juce::int64) hash).paddedLeft ('0', 16);
}
} // namespace

juce::File getWorkingFolder()
{
    return engine::privatefolder::inUserRoot ("zarpo_waves");
}

juce::String toPlainFileName (const juce::String& untrustedName, const juce::String& fallback)
{
    auto name = untrustedName.removeCharacters ("/\\").removeCharacters (juce::String::charToString (0));
    name = juce::File::createLegalFileName (name).trim();
    // With the separators gone, "../../kick" has become "....kick"; dropping the dots leaves
    // "kick", which can neither climb out of the folder nor be a hidden file.
    while (name.startsWithChar ('.'))
        name = name.substring (1);
    return name.isEmpty() ? fallback : name;
}

WrittenCopy writeWorkingCopy (const juce::String& fileName, const juce::MemoryBlock& bytes)
{
    const auto folder = getWorkingFolder();
    if (folder == juce::File())
        return {};

    const auto plain = toPlainFileName (fileName, "audio");
    const auto stem = juce::File::createFileWithoutCheckingPath (plain).getFileNameWithoutExtension();
    const auto extension = juce::File::createFileWithoutCheckingPath (plain).getFileExtension();

    // The plain name first; when another node's audio holds it, a name tied to these bytes.
    const auto tagged = stem + "-" + contentTag (bytes);
    for (int attempt = 0; attempt < 100; ++attempt)
    {
        // For "kick.wav" the candidates are "kick.wav", then "kick-<tag>.wav", then
        // "kick-<tag>-2.wav" and so on up to 99.
        const auto candidate = attempt == 0 ? plain
                             : attempt == 1 ? tagged + extension
                                            : tagged + "-" + juce::String (attempt) + extension;
        const auto file = folder.getChildFile (candidate);
        // Comes before the exists test, so that writing the same bytes twice gives the same file
        // instead of a second copy. The tagged names are compared byte by byte too, since a name
        // alone proves nothing about the content.
        if (holdsBytes (file, bytes))
            return { file, false };
        if (file.exists())
            continue;
        if (! writeThroughTemporary (file, bytes))
            return {};
        return { file, true };
    }
    return {};
}

juce::String toBase64 (const juce::MemoryBlock& bytes)
{
    const auto* data = static_cast<const juce::uint8*> (bytes.getData());
    const size_t size = bytes.getSize();
    // Each started group of three bytes takes four characters, plus one for the terminator: 4
    // bytes give 2 groups, so 9 chars.
    juce::HeapBlock<char> text ((size + 2) / 3 * 4 + 1);
    size_t out = 0, i = 0;
    for (; i + 2 < size; i += 3)
    {
        const juce::uint32 v = ((juce::uint32) data[i] << 16) | ((juce::uint32) data[i + 1] << 8) | data[i + 2];
        text[out++] = alphabet[(v >> 18) & 63];
        text[out++] = alphabet[(v >> 12) & 63];
        text[out++] = alphabet[(v >> 6) & 63];
        text[out++] = alphabet[v & 63];
    }
    // One or two bytes are left. The byte 0x4D alone gives v = 0x4D0000, whose top two sextets are
    // 19 and 16, so the text is "TQ==".
    if (i < size)
    {
        const bool two = i + 1 < size;
        const juce::uint32 v = ((juce::uint32) data[i] << 16) | (two ? (juce::uint32) data[i + 1] << 8 : 0u);
        text[out++] = alphabet[(v >> 18) & 63];
        text[out++] = alphabet[(v >> 12) & 63];
        text[out++] = two ? alphabet[(v >> 6) & 63] : '=';
        text[out++] = '=';
    }
    text[out] = 0;
    return juce::String (juce::CharPointer_UTF8 (text.get()), juce::CharPointer_UTF8 (text.get() + out));
}

bool fromBase64 (const juce::String& text, juce::MemoryBlock& bytes)
{
    // Emptied first and filled only at the very end, so every failing return leaves bytes empty.
    bytes.reset();
    std::array<int, 256> value;
    value.fill (-1);
    for (int k = 0; k < 64; ++k)
        value[(size_t) (unsigned char) alphabet[k]] = k;

    const auto* p = text.toRawUTF8();
    const size_t length = text.getNumBytesAsUTF8();
    juce::MemoryOutputStream out (length / 4 * 3 + 3);
    juce::uint32 group = 0;
    int filled = 0, padding = 0;
    for (size_t i = 0; i < length; ++i)
    {
        const auto c = (unsigned char) p[i];
        if (c == ' ' || c == '\n' || c == '\r' || c == '\t')
            continue;
        if (c == '=')
        {
            ++padding;
            group <<= 6;
            ++filled;
        }
        else
        {
            if (value[c] < 0 || padding > 0)
                return false;
            group = (group << 6) | (juce::uint32) value[c];
            ++filled;
        }
        // Four characters make 24 bits, and each '=' takes one byte off the end. "TQ==" gives the
        // group 0x4D0000 with padding 2, so only 0x4D is written.
        if (filled == 4)
        {
            if (padding > 2)
                return false;
            out.writeByte ((char) ((group >> 16) & 0xff));
            if (padding < 2)
                out.writeByte ((char) ((group >> 8) & 0xff));
            if (padding < 1)
                out.writeByte ((char) (group & 0xff));
            group = 0;
            filled = 0;
            // With padding at 3, a later letter fails the padding test above and a later group of
            // '=' exceeds the limit of 2; white space may still follow.
            if (padding > 0)
                padding = 3;   // nothing may follow the padded group
        }
    }
    // A last group of one to three characters is refused, so unpadded text does not decode. Empty
    // text does, to no bytes.
    if (filled != 0)
        return false;
    bytes = out.getMemoryBlock();
    return true;
}
} // namespace zarpo::nodeaudio
