#include "plugin/clap/ClapParameterText.h"

#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <locale.h>
#include <string>
#include <string_view>

namespace zarpo::clapwrap::parametertext
{
namespace
{
/** Stepped parameters with more states than this are read as numbers only. */
constexpr int maxWordSteps = 1024;
constexpr int textLength = 1024;

bool isDigit (char c) noexcept { return c >= '0' && c <= '9'; }

/** The length of the decimal number text starts with (sign, digits, one point, an exponent), 0
    when it starts with none; "inf", "nan" and hexadecimal are no numbers here. */
size_t numberLength (std::string_view text) noexcept
{
    size_t i = 0;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        ++i;
    size_t digits = 0;
    for (; i < text.size() && isDigit (text[i]); ++i)
        ++digits;
    if (i < text.size() && text[i] == '.')
        for (++i; i < text.size() && isDigit (text[i]); ++i)
            ++digits;
    if (digits == 0)
        return 0;

    if (i < text.size() && (text[i] == 'e' || text[i] == 'E'))
    {
        auto j = i + 1;
        if (j < text.size() && (text[j] == '+' || text[j] == '-'))
            ++j;
        const auto firstDigit = j;
        while (j < text.size() && isDigit (text[j]))
            ++j;
        if (j > firstDigit)
            i = j;
    }
    return i;
}

locale_t cLocale() noexcept
{
    // strtod follows the process locale, which a host may have set to one with a decimal comma.
    static const locale_t locale = newlocale (LC_ALL_MASK, "C", (locale_t) nullptr);
    return locale;
}

/** The number text, read in the C locale; nothing when it is not finite. */
std::optional<double> readNumber (std::string_view numberText)
{
    const std::string copy (numberText);
    char* end = nullptr;
    const auto value = cLocale() != (locale_t) nullptr ? strtod_l (copy.c_str(), &end, cLocale())
                                                       : std::strtod (copy.c_str(), &end);
    if (end != copy.c_str() + copy.size() || ! std::isfinite (value))
        return std::nullopt;
    return value;
}

/** The shortest text that reads back as the same number, for the parameter's own reading. */
juce::String numberText (double value)
{
    char buffer[64] {};
    const auto result = std::to_chars (buffer, buffer + sizeof (buffer) - 1, value);
    return juce::String (buffer, (size_t) (result.ptr - buffer));
}

/** Whether the parameter writes unit after its numbers. */
bool writesUnit (const juce::AudioProcessorParameter& parameter, const juce::String& unit)
{
    if (const auto label = parameter.getLabel().trim(); label.isNotEmpty() && unit.equalsIgnoreCase (label))
        return true;
    for (const auto normalised : { 0.0f, 0.25f, 0.5f, 0.75f, 1.0f, parameter.getDefaultValue() })
    {
        const auto written = write (parameter, juce::jlimit (0.0f, 1.0f, normalised), textLength).trim();
        const auto* raw = written.toRawUTF8();
        const auto length = numberLength (raw);
        if (length > 0 && unit.equalsIgnoreCase (juce::String::fromUTF8 (raw + length).trim()))
            return true;
    }
    return false;
}

/** The normalised value whose written word (with or without its label) is typed, if any. */
std::optional<float> normalisedForWord (const juce::AudioProcessorParameter& parameter, const juce::String& typed,
                                        bool stepped, int steps)
{
    const auto matches = [&] (float normalised)
    {
        return typed.equalsIgnoreCase (write (parameter, normalised, textLength).trim())
               || typed.equalsIgnoreCase (parameter.getText (normalised, textLength).trim());
    };
    if (stepped)
    {
        for (int i = 0; i < steps; ++i)
            if (const auto normalised = (float) i / (float) (steps - 1); matches (normalised))
                return normalised;
        return std::nullopt;
    }
    for (const auto normalised : { 0.0f, 1.0f })
        if (matches (normalised))
            return normalised;
    return std::nullopt;
}
} // namespace

juce::String write (const juce::AudioProcessorParameter& parameter, float normalised, int maximumLength)
{
    auto text = parameter.getText (normalised, maximumLength);
    if (const auto label = parameter.getLabel(); label.isNotEmpty())
        text << " " << label;
    return text;
}

std::optional<double> read (const juce::AudioProcessorParameter& parameter, const juce::NormalisableRange<float>& range,
                            const char* text)
{
    if (text == nullptr)
        return std::nullopt;
    const auto bytes = strnlen (text, maxTextBytes + 1);
    if (bytes > maxTextBytes || ! juce::CharPointer_UTF8::isValidString (text, (int) bytes))
        return std::nullopt;
    const auto typed = juce::String::fromUTF8 (text, (int) bytes).trim();
    if (typed.isEmpty())
        return std::nullopt;

    const auto plainOf = [&range] (float normalised) { return (double) range.convertFrom0to1 (juce::jlimit (0.0f, 1.0f, normalised)); };
    const auto steps = parameter.getNumSteps();
    const bool isStepped = parameter.isDiscrete() || parameter.isBoolean();
    const bool hasWords = isStepped && steps >= 2 && steps <= maxWordSteps;
    if (const auto normalised = normalisedForWord (parameter, typed, hasWords, steps))
        return plainOf (*normalised);

    const auto* raw = typed.toRawUTF8();
    const auto length = numberLength (raw);
    if (length == 0)
        return std::nullopt;
    const auto number = readNumber ({ raw, length });
    if (! number.has_value())
        return std::nullopt;
    const auto rest = juce::String::fromUTF8 (raw + length);
    if (rest.trim().isNotEmpty() && ! writesUnit (parameter, rest.trim()))
        return std::nullopt;

    if (isStepped)
        return (double) range.snapToLegalValue ((float) juce::jlimit ((double) range.start, (double) range.end, *number));

    // The parameter's own reading knows how its text maps to its value (a percentage of a 0 to 1
    // range, say); it sees the number written anew, so no overlong exponent reaches it.
    const auto normalised = parameter.getValueForText (numberText (*number) + rest);
    if (! std::isfinite (normalised))
        return std::nullopt;
    return plainOf (normalised);
}
} // namespace zarpo::clapwrap::parametertext
