/*
 * Turns keyboard-mapping text into a KeyboardMapping, throwing TuningError at the first value that
 * does not fit. The text is decoded, stripped of comment and blank lines, and then read purely by
 * position: seven header values, then the key entries. Files and the built-in default go through
 * the same parser, so both meet the same checks. Only reading from a file sets the mapping's name.
 */
#include "core/tuning/KeyboardMapping.h"

#include "core/tuning/TuningError.h"
#include "core/tuning/TuningFileText.h"

#include <filesystem>

namespace zarpo::Tunings
{
namespace
{
// In the order of the header lines, so one index serves as both a value's position and its name in
// errors.
constexpr const char* headerNames[] = { "map size", "first note", "last note", "middle note",
                                        "reference note", "reference frequency", "octave degree" };

// Reads the first word only, so text after the number is ignored. The range is checked on the long
// long, which keeps the cast to int lossless.
int readHeaderInteger (const std::string& line, int index, long long lowest, long long highest)
{
    long long value = 0;
    if (! filetext::parseInteger (filetext::firstWord (line), value))
        throw TuningError (std::string ("Invalid ") + headerNames[index] + " '" + line + "' in keyboard mapping");
    if (value < lowest || value > highest)
        throw TuningError (std::string ("Keyboard mapping ") + headerNames[index] + " " + std::to_string (value)
                           + " is outside " + std::to_string (lowest) + " to " + std::to_string (highest));
    return (int) value;
}
} // namespace

KeyboardMapping parseKBMData (const std::string& text)
{
    auto decoded = filetext::decodeText (text);
    const auto lines = filetext::contentLines (decoded);

    // Blank lines carry nothing in a mapping.
    std::vector<std::string> values;
    for (const auto& line : lines)
        if (! filetext::firstWord (line).empty())
            values.push_back (line);
    // The number of values found is also the index of the first one missing: after three values
    // the error names "middle note".
    if (values.size() < 7)
        throw TuningError ("Keyboard mapping ends before its " + std::string (headerNames[values.size()]));

    KeyboardMapping mapping;
    // The lines own copies of their text, so moving decoded away leaves them intact.
    mapping.rawText = std::move (decoded);
    mapping.count = readHeaderInteger (values[0], 0, 0, maxMappingCount);
    mapping.firstMidi = readHeaderInteger (values[1], 1, 0, 127);
    mapping.lastMidi = readHeaderInteger (values[2], 2, 0, 127);
    if (mapping.lastMidi < mapping.firstMidi)
        throw TuningError ("Keyboard mapping's last note " + std::to_string (mapping.lastMidi) + " is below its first note "
                           + std::to_string (mapping.firstMidi));
    mapping.middleNote = readHeaderInteger (values[3], 3, 0, 127);
    mapping.tuningConstantNote = readHeaderInteger (values[4], 4, 0, 127);

    if (! filetext::parseDecimal (filetext::firstWord (values[5]), mapping.tuningFrequency))
        throw TuningError ("Invalid reference frequency '" + values[5] + "' in keyboard mapping");
    if (! (mapping.tuningFrequency > 0.0))
        throw TuningError ("Keyboard mapping reference frequency '" + values[5] + "' is not positive");

    mapping.octaveDegrees = readHeaderInteger (values[6], 6, 0, maxMappingDegree);

    const auto listed = values.size() - 7;
    // With a map size of 0, even a single entry is refused.
    if ((long long) listed > mapping.count)
        throw TuningError ("Keyboard mapping has " + std::to_string (mapping.count) + " keys but lists "
                           + std::to_string (listed));

    // Every key starts unmapped, so "x" and missing entries at the end need no write. Size 4 with
    // entries 0, x, 2 gives 0, -1, 2, -1.
    mapping.keys.assign ((size_t) mapping.count, -1);
    for (size_t i = 0; i < listed; ++i)
    {
        const auto word = filetext::firstWord (values[i + 7]);
        if (word == "x" || word == "X")
            continue;
        long long degree = 0;
        // A negative degree is refused because -1 marks an unmapped key.
        if (! filetext::parseInteger (word, degree) || degree < 0 || degree > maxMappingDegree)
            throw TuningError ("Invalid entry '" + std::string (word) + "' for key " + std::to_string (i)
                               + " in keyboard mapping");
        mapping.keys[i] = (int) degree;
    }
    return mapping;
}

KeyboardMapping readKBMFile (const std::string& path)
{
    auto mapping = parseKBMData (filetext::readFile (path, "keyboard mapping"));
    mapping.name = std::filesystem::path (path).stem().string();
    return mapping;
}

KeyboardMapping defaultKeyboardMapping()
{
    // The map size of 0 means no entries follow the header.
    return parseKBMData ("! Default linear mapping\n0\n0\n127\n60\n69\n440.0\n0\n");
}
} // namespace zarpo::Tunings
