/*
 * Reads tuning files and breaks their text into lines, words and numbers for the scale and
 * keyboard-mapping parsers. A file's bytes pass through readFile, decodeText and contentLines in
 * that order; the parsers then pick words from the lines and convert them. Failing to read a file
 * throws TuningError, whereas the number readers return false so that the caller can word the
 * error with its own context.
 */
#include "core/tuning/TuningFileText.h"

#include "core/tuning/TuningError.h"
#include "engine/OutsideText.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace zarpo::Tunings::filetext
{
namespace
{
// A fixed set of characters, so the result does not depend on the locale and bytes from 0x80 up
// are never blank.
bool isBlank (char c) noexcept { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

void appendLatin1 (std::string& out, std::string_view line)
{
    for (const auto c : line)
    {
        // Where char is signed, the shift below would otherwise work on a negative number.
        const auto byte = (unsigned char) c;
        if (byte < 0x80)
        {
            out += c;
            continue;
        }
        // Latin-1 bytes equal their code points, and those from 0x80 up take two bytes in UTF-8:
        // 0xe9 becomes 0xc3 0xa9.
        out += (char) (0xc0 | (byte >> 6));
        out += (char) (0x80 | (byte & 0x3f));
    }
}
} // namespace

std::string readFile (const std::string& path, const char* kind)
{
    const juce::File file (juce::String::fromUTF8 (path.c_str()));
    if (! file.existsAsFile())
        throw TuningError (std::string ("Unable to open ") + kind + " file '" + path + "'");
    // A device or a pipe never ends or blocks the reading.
    if (! engine::outsidetext::isPlainFile (file))
        throw TuningError (std::string ("The ") + kind + " file '" + path + "' is not a plain file");
    // Checked before loading, so an oversized file is not pulled into memory. The size is checked
    // again on the loaded bytes, as the file can grow in between.
    if (file.getSize() > maxFileBytes)
        throw TuningError (std::string ("The ") + kind + " file '" + path + "' is larger than "
                           + std::to_string (maxFileBytes) + " bytes");

    juce::MemoryBlock bytes;
    if (! file.loadFileAsData (bytes))
        throw TuningError (std::string ("Unable to read ") + kind + " file '" + path + "'");
    if (bytes.getSize() > (size_t) maxFileBytes)
        throw TuningError (std::string ("The ") + kind + " file '" + path + "' is larger than "
                           + std::to_string (maxFileBytes) + " bytes");
    // The explicit length keeps zero bytes, which decodeText later treats as the end.
    return std::string (static_cast<const char*> (bytes.getData()), bytes.getSize());
}

std::string decodeText (std::string_view bytes)
{
    if (const auto zero = bytes.find ('\0'); zero != std::string_view::npos)
        bytes = bytes.substr (0, zero);
    if (bytes.substr (0, 3) == "\xef\xbb\xbf")
        bytes.remove_prefix (3);

    std::string text;
    text.reserve (bytes.size());
    while (! bytes.empty())
    {
        const auto end = bytes.find ('\n');
        // The line keeps its "\n", so the decoded text has the same line breaks as the bytes.
        const auto line = bytes.substr (0, end == std::string_view::npos ? bytes.size() : end + 1);
        bytes.remove_prefix (line.size());
        // Decided line by line, so one Latin-1 line does not change how its neighbours are read.
        if (engine::outsidetext::isValidUtf8 (line.data(), line.size()))
            text += line;
        else
            appendLatin1 (text, line);
    }
    return text;
}

std::vector<std::string> contentLines (std::string_view text)
{
    std::vector<std::string> lines;
    while (! text.empty())
    {
        // A newline at the very end adds no empty line: "a\n" gives one line, "a\n\n" gives two.
        const auto end = text.find ('\n');
        auto line = text.substr (0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr (end + 1);

        while (! line.empty() && isBlank (line.back()))
            line.remove_suffix (1);
        // Only a "!" in the first column makes a comment. Blank lines are kept as empty strings,
        // and callers decide what they mean.
        if (! line.empty() && line.front() == '!')
            continue;
        lines.emplace_back (line);
    }
    return lines;
}

std::string_view firstWord (std::string_view line) noexcept
{
    size_t start = 0;
    while (start < line.size() && isBlank (line[start]))
        ++start;
    size_t end = start;
    while (end < line.size() && ! isBlank (line[end]))
        ++end;
    // This is a view into the line, valid only as long as the line's text is.
    return line.substr (start, end - start);
}

bool parseInteger (std::string_view word, long long& value) noexcept
{
    // std::from_chars takes a leading "-" but not a "+".
    if (! word.empty() && word.front() == '+')
        word.remove_prefix (1);
    if (word.empty())
        return false;
    const auto* end = word.data() + word.size();
    const auto result = std::from_chars (word.data(), end, value);
    // Stopping short of the end refuses "12abc", though value may already hold 12, so callers must
    // use it only on true.
    return result.ec == std::errc() && result.ptr == end;
}

bool parseDecimal (std::string_view word, double& value) noexcept
{
    // Digits, one point and a sign only: no exponents, "inf" or "nan" in a pitch.
    if (! word.empty() && word.front() == '+')
        word.remove_prefix (1);
    // The sign is dropped only for the checks; word keeps its "-" for the conversion.
    auto digits = word;
    if (! digits.empty() && digits.front() == '-')
        digits.remove_prefix (1);
    if (digits.empty() || digits == ".")
        return false;
    int points = 0;
    for (const auto c : digits)
    {
        if (c == '.')
            ++points;
        else if (c < '0' || c > '9')
            return false;
    }
    if (points > 1)
        return false;

    // NaN is the fallback, so the finite check below turns a failed conversion into false, leaving
    // value untouched.
    const auto number = engine::outsidetext::readFiniteNumber (juce::var (juce::String (std::string (word))),
                                                               std::numeric_limits<double>::quiet_NaN());
    if (! std::isfinite (number))
        return false;
    value = number;
    return true;
}
} // namespace zarpo::Tunings::filetext
