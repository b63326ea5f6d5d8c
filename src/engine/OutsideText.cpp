#include "engine/OutsideText.h"

#include "engine/OutsideXmlShape.h"

#include <cctype>

#include <climits>
#include <cstdint>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <locale.h>
#include <sys/stat.h>

namespace zarpo::engine::outsidetext
{
namespace
{
bool startsWith (const char* text, size_t length, size_t pos, const char* prefix) noexcept
{
    const auto n = std::strlen (prefix);
    return pos + n <= length && std::memcmp (text + pos, prefix, n) == 0;
}

/** Position just past the first occurrence of terminator at or after pos, or length when none. */
size_t skipPast (const char* text, size_t length, size_t pos, const char* terminator, bool& found) noexcept
{
    const auto n = std::strlen (terminator);
    for (size_t i = pos; i + n <= length; ++i)
        if (std::memcmp (text + i, terminator, n) == 0)
        {
            found = true;
            return i + n;
        }
    found = false;
    return length;
}

bool isBlank (char c) noexcept
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

/** Bytes taken by the well-formed sequence at data[0], or 0 when it is not one. */
size_t sequenceLength (const unsigned char* data, size_t available) noexcept
{
    const auto lead = data[0];
    if (lead < 0x80)
        return 1;

    size_t length = 0;
    if ((lead & 0xe0) == 0xc0) length = 2;
    else if ((lead & 0xf0) == 0xe0) length = 3;
    else if ((lead & 0xf8) == 0xf0) length = 4;
    else return 0;

    if (length > available)
        return 0;
    for (size_t i = 1; i < length; ++i)
        if ((data[i] & 0xc0) != 0x80)
            return 0;
    return length;
}

locale_t cLocale() noexcept
{
    // strtod follows the process locale; a file's numbers are always written with a point.
    static const locale_t locale = newlocale (LC_ALL_MASK, "C", (locale_t) nullptr);
    return locale;
}

std::optional<double> parseNumberText (const char* text) noexcept
{
    while (isBlank (*text))
        ++text;
    if (*text == 0)
        return std::nullopt;

    char* end = nullptr;
    const auto value = cLocale() != (locale_t) nullptr ? strtod_l (text, &end, cLocale())
                                                       : std::strtod (text, &end);
    if (end == text)
        return std::nullopt;
    while (isBlank (*end))
        ++end;
    if (*end != 0)
        return std::nullopt;
    return value;
}
} // namespace

//==============================================================================
bool isValidUtf8 (const void* data, size_t numBytes) noexcept
{
    if (data == nullptr || numBytes == 0)
        return true;
    if (numBytes > (size_t) INT_MAX)
        return false;
    return juce::CharPointer_UTF8::isValidString (static_cast<const char*> (data), (int) numBytes);
}

bool isValidString (const juce::String& text) noexcept
{
    const auto* raw = text.toRawUTF8();
    return isValidUtf8 (raw, std::strlen (raw));
}

std::optional<juce::String> stringFromUtf8 (const void* data, size_t numBytes)
{
    auto* bytes = static_cast<const char*> (data);
    numBytes = bytes != nullptr ? strnlen (bytes, numBytes) : 0;    // a zero byte ends the text
    if (numBytes >= 3 && juce::CharPointer_UTF8::isByteOrderMark (bytes))
    {
        bytes += 3;
        numBytes -= 3;
    }
    if (! isValidUtf8 (bytes, numBytes))
        return std::nullopt;
    if (numBytes == 0)
        return juce::String();
    return juce::String::fromUTF8 (bytes, (int) numBytes);
}

juce::String stringFromUtf8Replacing (const void* data, size_t numBytes)
{
    auto* bytes = static_cast<const unsigned char*> (data);
    juce::MemoryOutputStream out;
    for (size_t i = 0; i < numBytes && bytes[i] != 0;)
    {
        const auto length = sequenceLength (bytes + i, numBytes - i);
        if (length == 0 || ! isValidUtf8 (bytes + i, length))
        {
            out.write ("\xef\xbf\xbd", 3);
            ++i;
            continue;
        }
        out.write (bytes + i, length);
        i += length;
    }
    return juce::String::fromUTF8 (static_cast<const char*> (out.getData()), (int) out.getDataSize());
}

//==============================================================================
bool hasProcessingInstructionAfterProlog (const char* text, size_t length) noexcept
{
    size_t pos = 0;
    if (length >= 3 && juce::CharPointer_UTF8::isByteOrderMark (text))
        pos = 3;

    // The prolog, read as the framework reads it: blanks, processing instructions (the declaration
    // among them) and comments.
    bool found = true;
    for (;;)
    {
        while (pos < length && isBlank (text[pos]))
            ++pos;
        if (startsWith (text, length, pos, "<?"))
            pos = skipPast (text, length, pos + 2, "?>", found);
        else if (startsWith (text, length, pos, "<!--"))
            pos = skipPast (text, length, pos + 4, "-->", found);
        else
            break;

        if (! found)
            return false;    // an unterminated prolog item: the parser stops at the end itself
    }

    // After it, "<?" anywhere counts, even where XML would read a comment, a CDATA section or an
    // attribute value: the framework does not always read those as XML does, and our own files
    // never hold the two characters there.
    for (; pos + 1 < length; ++pos)
        if (text[pos] == '<' && text[pos + 1] == '?')
            return true;
    return false;
}

// A character reference ("&#65;", "&#x41;") must be digits closed by ';': the framework's parser
// steps over whatever ends an unterminated one, past the end of the text when the text ends there.
bool isNameStart (char c) noexcept
{
    return std::isalpha ((unsigned char) c) || c == '_' || c == ':';
}

bool isNameChar (char c) noexcept
{
    return isNameStart (c) || std::isdigit ((unsigned char) c) || c == '.' || c == '-';
}

/** Whether any ampersand starts anything but a whole reference: "&name;", "&#digits;" or
    "&#xhex;". The framework's parser reads past the text's end on a reference cut short, and
    takes "&" up to the next ";" as an entity name that it parses again as markup when it starts
    with "<", so such a text, or one declaring entities, is refused before it gets there.
    Comments and CDATA are not spared:
    where they begin is itself what a damaged text can fake, and our own files never hold a bare
    ampersand. */
bool hasMalformedCharacterReference (const char* text, size_t length) noexcept
{
    for (size_t i = 0; i < length; ++i)
    {
        // An entity declared in a document type is expanded and parsed again the same way.
        if (text[i] == '<' && i + 8 <= length && std::memcmp (text + i, "<!ENTITY", 8) == 0)
            return true;
        if (text[i] != '&')
            continue;

        auto j = i + 1;
        if (j < length && text[j] == '#')
        {
            ++j;
            const bool hex = j < length && (text[j] == 'x' || text[j] == 'X');
            if (hex)
                ++j;
            size_t digits = 0;
            while (j < length && (hex ? std::isxdigit ((unsigned char) text[j]) : std::isdigit ((unsigned char) text[j])))
                ++j, ++digits;
            if (digits == 0 || digits > 8 || j >= length || text[j] != ';')
                return true;
        }
        else
        {
            if (j >= length || ! isNameStart (text[j]))
                return true;
            size_t letters = 0;
            while (j < length && isNameChar (text[j]) && letters < 64)
                ++j, ++letters;
            if (j >= length || text[j] != ';')
                return true;
        }
        i = j;
    }
    return false;
}

namespace
{
/** The checks every outside text passes, then the parse; whole also refuses a text the parser
    read only by guessing (cut short, tags that do not match). */
std::unique_ptr<juce::XmlElement> parseChecked (const void* data, size_t numBytes, juce::String* error, bool whole)
{
    auto setError = [error] (const juce::String& reason)
    {
        if (error != nullptr)
            *error = reason;
    };

    auto text = stringFromUtf8 (data, numBytes);
    if (! text.has_value())
    {
        setError ("the text is not valid UTF-8");
        return {};
    }

    // Measured on the checked string: a zero byte ends the text for the parser as well.
    const auto* raw = text->toRawUTF8();
    const auto length = std::strlen (raw);
    if (hasProcessingInstructionAfterProlog (raw, length))
    {
        setError ("a processing instruction follows the document's start");
        return {};
    }
    if (hasMalformedCharacterReference (raw, length))
    {
        setError ("a character reference is not terminated");
        return {};
    }
    // The framework's parser recurses once per level of nesting: the depth is counted first.
    switch (walkXml (raw, length, maxNestingDepth))
    {
        case XmlShape::plain:
            break;
        case XmlShape::tooDeep:
            setError ("the elements nest deeper than " + juce::String (maxNestingDepth) + " levels");
            return {};
        case XmlShape::malformed:
            setError ("the text is not well-formed XML");
            return {};
    }

    juce::XmlDocument document (*text);
    auto element = document.getDocumentElement();
    if (element == nullptr)
        setError (document.getLastParseError().isNotEmpty() ? document.getLastParseError()
                                                            : juce::String ("the text is not XML"));
    else if (whole && (document.getLastParseError().isNotEmpty() || ! text->trimEnd().endsWithChar ('>')))
    {
        setError ("the text is cut short or its tags do not match");
        return {};
    }
    return element;
}
} // namespace

std::unique_ptr<juce::XmlElement> parseXml (const void* data, size_t numBytes, juce::String* error)
{
    return parseChecked (data, numBytes, error, false);
}

std::unique_ptr<juce::XmlElement> parseWholeXml (const juce::String& text, juce::String* error)
{
    const auto* raw = text.toRawUTF8();
    return parseChecked (raw, std::strlen (raw), error, true);
}

std::unique_ptr<juce::XmlElement> parseXml (const juce::MemoryBlock& data, juce::String* error)
{
    return parseXml (data.getData(), data.getSize(), error);
}

std::unique_ptr<juce::XmlElement> parseXml (const juce::String& text, juce::String* error)
{
    const auto* raw = text.toRawUTF8();
    return parseXml (raw, std::strlen (raw), error);
}

std::unique_ptr<juce::XmlElement> parseXmlFile (const juce::File& file, juce::String* error)
{
    auto refuse = [error] (const char* reason) -> std::unique_ptr<juce::XmlElement>
    {
        if (error != nullptr)
            *error = reason;
        return {};
    };
    if (file.exists() && ! isPlainFile (file))
        return refuse ("the path is not a plain file (a device, a pipe or a socket is never read)");
    juce::MemoryBlock data;
    if (! isPlainFile (file) || ! file.loadFileAsData (data))
        return refuse ("the file cannot be read");
    if (data.isEmpty())
        return refuse ("the file is empty");
    return parseXml (data, error);
}

bool readBase64Block (const juce::String& text, juce::MemoryBlock& bytes)
{
    bytes.reset();
    const auto* raw = text.toRawUTF8();
    const auto length = std::strlen (raw);

    // The count: at least one digit, no sign, and few enough digits that it cannot overflow.
    size_t digits = 0;
    std::uint64_t count = 0;
    while (digits < length && raw[digits] >= '0' && raw[digits] <= '9')
    {
        if (++digits > 12)
            return false;
        count = count * 10 + (std::uint64_t) (raw[digits - 1] - '0');
    }
    if (digits == 0 || digits >= length || raw[digits] != '.')
        return false;

    // Exactly the characters the writer makes for that many bytes, each one of its alphabet.
    static constexpr const char* alphabet = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+";
    const auto characters = length - digits - 1;
    if (count > (std::uint64_t) std::numeric_limits<int>::max() || (count * 8 + 5) / 6 != (std::uint64_t) characters)
        return false;
    for (size_t i = digits + 1; i < length; ++i)
        if (std::strchr (alphabet, raw[i]) == nullptr)
            return false;

    if (! bytes.fromBase64Encoding (text) || bytes.getSize() != (size_t) count)
    {
        bytes.reset();
        return false;
    }
    return true;
}

bool isPlainFile (const juce::File& file)
{
    struct stat info {};
    return file != juce::File() && ::stat (file.getFullPathName().toRawUTF8(), &info) == 0 && S_ISREG (info.st_mode);
}

//==============================================================================
double readFiniteNumber (const juce::var& value, double fallback) noexcept
{
    if (value.isString())
    {
        const auto text = value.toString();
        if (! isValidString (text))
            return fallback;
        const auto number = parseNumberText (text.toRawUTF8());
        return number.has_value() && std::isfinite (*number) ? *number : fallback;
    }

    if (value.isInt() || value.isInt64() || value.isDouble() || value.isBool())
    {
        const auto number = (double) value;
        return std::isfinite (number) ? number : fallback;
    }

    return fallback;
}

double readFiniteNumber (const juce::ValueTree& tree, const juce::Identifier& property, double fallback) noexcept
{
    if (const auto* stored = tree.getPropertyPointer (property))
        return readFiniteNumber (*stored, fallback);
    return fallback;
}

float readFiniteFloat (const juce::var& value, double fallback) noexcept
{
    constexpr auto largest = (double) std::numeric_limits<float>::max();
    return (float) juce::jlimit (-largest, largest, readFiniteNumber (value, fallback));
}

float readFiniteFloat (const juce::ValueTree& tree, const juce::Identifier& property, double fallback) noexcept
{
    constexpr auto largest = (double) std::numeric_limits<float>::max();
    return (float) juce::jlimit (-largest, largest, readFiniteNumber (tree, property, fallback));
}
} // namespace zarpo::engine::outsidetext
