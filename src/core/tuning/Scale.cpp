/*
 * Turns Scala text into a Scale whose tones are all held in cents, whichever way each pitch was
 * written. Parsing takes the description and the count by position, checks the count against the
 * lines that follow, and only then converts each line to a tone. Any mismatch or unreadable pitch
 * throws TuningError, so no partly filled scale is returned. The file reader and the built-in
 * equal temperament both rely on this one parser.
 */
#include "core/tuning/Scale.h"

#include "core/tuning/TuningError.h"
#include "core/tuning/TuningFileText.h"

#include <cmath>
#include <filesystem>

namespace zarpo::Tunings
{
namespace
{
constexpr const char* nameOfTextScale = "Scale from patch";

/** The words of line after the first one. */
std::string_view afterFirstWord (std::string_view line, std::string_view word) noexcept
{
    // The word must be a view into this same line, since its position is worked out from the two
    // data pointers.
    return line.substr ((size_t) (word.data() + word.size() - line.data()));
}

/** The pitch at the start of a line: its first word, with a ratio written with blanks around its
    "/" ("3 / 2", "3 /2", "3/ 2") joined into one word. */
std::string pitchWord (std::string_view line)
{
    const auto first = filetext::firstWord (line);
    std::string pitch (first);
    // A first word with a point is a cents value and is never joined with what follows.
    if (first.empty() || first.find ('.') != std::string_view::npos)
        return pitch;

    auto rest = afterFirstWord (line, first);
    if (first.find ('/') == std::string_view::npos)
    {
        // For "3 /2" the second word completes the ratio; for "3 / 2" it is a lone "/", so a third
        // word is needed. Any other second word is a remark and is left out.
        const auto next = filetext::firstWord (rest);
        if (next.empty() || next.front() != '/')
            return pitch;
        pitch += next;
        if (next.size() > 1)
            return pitch;
        rest = afterFirstWord (rest, next);
    }
    else if (first.back() != '/')
        return pitch;
    // Reached only with a pitch ending in "/". If no word follows, the pitch stays "3/" and
    // parseTone refuses it for its empty denominator.
    pitch += filetext::firstWord (rest);
    return pitch;
}

// The line number counts pitches from 1, not lines of the file.
Tone parseTone (std::string_view line, int lineNumber)
{
    const auto where = " (pitch " + std::to_string (lineNumber) + ")";
    Tone tone;
    tone.text = pitchWord (line);
    const std::string_view word = tone.text;

    // The point alone decides the unit: "2.0" is two cents, while "2" is the ratio 2/1, or 1200
    // cents.
    if (word.find ('.') != std::string_view::npos)
    {
        if (! filetext::parseDecimal (word, tone.cents))
            throw TuningError ("Invalid pitch '" + tone.text + "' in scale" + where);
        return tone;
    }

    // The denominator of 1 stands when a whole number has no "/".
    long long numerator = 0, denominator = 1;
    const auto slash = word.find ('/');
    const bool readable = slash == std::string_view::npos
                              ? filetext::parseInteger (word, numerator)
                              : filetext::parseInteger (word.substr (0, slash), numerator)
                                    && filetext::parseInteger (word.substr (slash + 1), denominator);
    if (! readable)
        throw TuningError ("Invalid pitch '" + tone.text + "' in scale" + where);
    // Both parts must be positive, so "-3/-2" is refused too. This also keeps zero out of the
    // division and the logarithm.
    if (numerator <= 0 || denominator <= 0)
        throw TuningError ("Ratio '" + tone.text + "' in scale is not positive" + where);

    // 3/2 gives 1200 * log2 (1.5), about 701.96 cents.
    tone.cents = 1200.0 * std::log2 ((double) numerator / (double) denominator);
    return tone;
}
} // namespace

Scale parseSCLData (const std::string& text)
{
    auto decoded = filetext::decodeText (text);
    const auto lines = filetext::contentLines (decoded);
    // Blank lines count here, unlike in a keyboard mapping, so an empty description still holds
    // its place before the count.
    if (lines.size() < 2)
        throw TuningError ("Scale has no description and pitch count");

    Scale scale;
    scale.name = nameOfTextScale;
    scale.description = lines[0];
    scale.rawText = std::move (decoded);

    long long count = 0;
    if (! filetext::parseInteger (filetext::firstWord (lines[1]), count))
        throw TuningError ("Invalid pitch count '" + lines[1] + "' in scale");
    if (count < 0 || count > maxScaleCount)
        throw TuningError ("Scale pitch count " + std::to_string (count) + " is outside 0 to "
                           + std::to_string (maxScaleCount));

    // Blank lines after the pitches are not pitches; any other extra line is.
    auto pitchLines = lines.size() - 2;
    // Pitches start at lines[2], so lines[pitchLines + 1] is the last one still counted. A blank
    // line between pitches is not dropped and counts as a pitch.
    while (pitchLines > 0 && filetext::firstWord (lines[pitchLines + 1]).empty())
        --pitchLines;
    if ((long long) pitchLines != count)
        throw TuningError ("Scale says it has " + std::to_string (count) + " pitches but lists "
                           + std::to_string (pitchLines));

    scale.count = (int) count;
    scale.tones.reserve ((size_t) count);
    for (int i = 0; i < scale.count; ++i)
        scale.tones.push_back (parseTone (lines[(size_t) i + 2], i + 1));
    return scale;
}

Scale readSCLFile (const std::string& path)
{
    auto scale = parseSCLData (filetext::readFile (path, "scale"));
    // Replaces the fixed name parseSCLData gave.
    scale.name = filetext::firstWord (scale.description).empty() ? std::filesystem::path (path).stem().string()
                                                                 : scale.description;
    return scale;
}

Scale evenTemperament12NoteScale()
{
    // The count of 12 must match the lines below it, eleven in cents and the closing 2/1, or
    // parsing throws.
    static const std::string text = "! 12 Tone Equal Temperament.scl\n"
                                    "!\n"
                                    "12 Tone Equal Temperament | ED2-12 - Equal division of harmonic 2 into 12 parts\n"
                                    " 12\n"
                                    "!\n"
                                    " 100.00000\n 200.00000\n 300.00000\n 400.00000\n 500.00000\n 600.00000\n"
                                    " 700.00000\n 800.00000\n 900.00000\n 1000.00000\n 1100.00000\n 2/1\n";
    return parseSCLData (text);
}
} // namespace zarpo::Tunings
