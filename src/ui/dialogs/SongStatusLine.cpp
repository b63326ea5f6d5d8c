/*
 * Condenses a multi-line summary into one line by building shorter and shorter candidates and
 * measuring each against the width.
 */
#include "ui/dialogs/SongStatusLine.h"

namespace zarpo
{
juce::String SongStatusLine::fit (const juce::String& summary, const juce::Font& font, int width)
{
    juce::StringArray lines;
    lines.addLines (summary.trim());
    lines.trim();
    lines.removeEmptyStrings();
    if (lines.isEmpty())
        return {};

    const auto first = lines[0];
    auto rest = lines;
    rest.remove (0);
    const auto whole = rest.isEmpty() ? first : first + " " + rest.joinIntoString ("; ");

    // From "X arrangement:", "5 sections, 64 bars" and "64 bars total (2:40)" come the name "X",
    // the brief "X: 5 sections, 2:40" and the timed "X (2:40)".
    const auto name = first.upToLastOccurrenceOf (" arrangement:", false, false);
    juce::String length;
    for (const auto& line : rest)
        if (line.contains (" bars total ("))
            length = line.fromFirstOccurrenceOf ("(", false, false).upToFirstOccurrenceOf (")", false, false);
    juce::String brief = name;
    if (rest.size() > 0)
        brief << ": " << rest[0].upToFirstOccurrenceOf (",", false, false);
    if (length.isNotEmpty())
        brief << ", " << length;

    const auto timed = length.isNotEmpty() ? name + " (" + length + ")" : name;
    for (const auto& candidate : { whole, brief, timed })
        if (font.getStringWidthFloat (candidate) <= (float) width)
            return candidate;
    // The name is returned even when it is wider than the space.
    return name;
}
} // namespace zarpo
