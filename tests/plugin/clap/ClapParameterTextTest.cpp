/*
 * Exercises the conversion between parameter values and text on real JUCE parameters, with no
 * plugin or host involved. Each table row builds one parameter and sends it through three passes:
 * plain values are written and read back, typed texts are read to an expected plain value, and
 * malformed texts must give no value. Writing starts from a normalised value while reading ends in
 * plain units, so the parameter's range is needed on both sides of a round trip.
 */
#include "plugin/clap/ClapParameterText.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace zarpo::testing::clap
{
namespace parametertext = zarpo::clapwrap::parametertext;

// The kinds of parameter a processor may have beyond the three of the wrapper's fixture: a label
// after the number, a text of its own, choices and whole numbers.
TEST (ClapParameterText, EachKindReadsItsOwnTextsAndPlainNumbersAndNothingElse)
{
    struct Case
    {
        const char* name;
        // Returns the common base class so that float, choice, whole-number and switch parameters
        // fit one table. Each row's parameter is built when its turn comes and is gone before the
        // next.
        std::function<std::unique_ptr<juce::RangedAudioParameter>()> make;
        std::vector<double> written;   // plain values whose own text reads back as them
        std::vector<std::pair<const char*, double>> good;
        std::vector<const char*> bad;
    };
    // Numbers outside the range are good input and end at the nearest limit: "-100 dB" reads as
    // -24 and choice "7" as 2, the last index. Fractions go to the nearest whole step where only
    // whole steps exist, so "1.6" selects choice 2 and "2.4" gives 2 semitones. Labels and choice
    // names match in either case, but a foreign or repeated label makes the text bad.
    const Case cases[] = {
        { "decibels with a label",
          [] { return std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { "trim", 1 }, "Trim",
                                                                   juce::NormalisableRange<float> (-24.0f, 24.0f, 0.1f), 0.0f,
                                                                   juce::AudioParameterFloatAttributes().withLabel ("dB")); },
          { -24.0, -6.5, 0.0, 24.0 },
          { { "-6 dB", -6.0 }, { "-6dB", -6.0 }, { "-6 db", -6.0 }, { "-6", -6.0 }, { "+3.5 dB", 3.5 }, { "-100 dB", -24.0 } },
          { "-6 %", "-6 dB dB", "dB -6" } },
        { "a percentage with a label",
          [] { return std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { "mix", 1 }, "Mix",
                                                                   juce::NormalisableRange<float> (0.0f, 100.0f, 1.0f), 100.0f,
                                                                   juce::AudioParameterFloatAttributes().withLabel ("%")); },
          { 0.0, 37.0, 100.0 },
          { { "50 %", 50.0 }, { "50%", 50.0 }, { "50", 50.0 }, { "150%", 100.0 } },
          { "50 dB", "50%%" } },
        { "a percentage written by the parameter of a 0 to 1 range",
          []
          {
              // Here the text and the plain value differ by a factor of 100, so the parameter's
              // own converter has to be used. "25" means 0.25, not 25 clamped to 1, and "400%"
              // becomes 4.0 and then the upper limit 1.0.
              return std::make_unique<juce::AudioParameterFloat> (
                  juce::ParameterID { "width", 1 }, "Width", juce::NormalisableRange<float> (0.0f, 1.0f, 0.01f), 0.5f,
                  juce::AudioParameterFloatAttributes()
                      .withStringFromValueFunction ([] (float v, int) { return juce::String (juce::roundToInt (v * 100.0f)) + "%"; })
                      .withValueFromStringFunction ([] (const juce::String& text) { return text.getFloatValue() / 100.0f; }));
          },
          { 0.0, 0.25, 1.0 },
          { { "25%", 0.25 }, { "25 %", 0.25 }, { "25", 0.25 }, { "400%", 1.0 } },
          { "25 dB" } },
        { "choices",
          [] { return std::make_unique<juce::AudioParameterChoice> (juce::ParameterID { "mode", 1 }, "Mode",
                                                                    juce::StringArray { "Clean", "Warm", "Hot" }, 0); },
          { 0.0, 1.0, 2.0 },
          { { "warm", 1.0 }, { "HOT", 2.0 }, { "0", 0.0 }, { "2", 2.0 }, { "7", 2.0 }, { "1.6", 2.0 } },
          { "Warmer", "Warm dB", "Clean Hot" } },
        { "whole numbers with a label",
          [] { return std::make_unique<juce::AudioParameterInt> (juce::ParameterID { "semitones", 1 }, "Semitones", -12, 12, 0,
                                                                 juce::AudioParameterIntAttributes().withLabel ("st")); },
          { -12.0, 0.0, 7.0, 12.0 },
          { { "7 st", 7.0 }, { "7", 7.0 }, { "-3 ST", -3.0 }, { "20", 12.0 }, { "2.4", 2.0 } },
          { "7 dB", "seven" } },
        { "a switch",
          [] { return std::make_unique<juce::AudioParameterBool> (juce::ParameterID { "bypass", 1 }, "Bypass", false); },
          { 0.0, 1.0 },
          { { "On", 1.0 }, { "off", 0.0 }, { "1", 1.0 }, { "0", 0.0 } },
          { "maybe", "On %" } },
    };
    // A lenient parser would take the leading number of "12abc", "1,5" or "0x10", so the whole
    // text has to be checked. "1e9999" is well formed but overflows a double, and it must be
    // refused, not clamped like other large numbers. The bytes ff fe are not valid UTF-8.
    const std::vector<const char*> badForEvery { "not a number", "", "   ", "1e9999", "-1e9999", "nan", "inf", "-inf",
                                                 "12abc", "0x10", "1,5", "--1", "\xff\xfe", "1e" };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto parameter = c.make();
        const auto& range = parameter->getNormalisableRange();
        for (const auto v : c.written)
        {
            // The range turns the plain value into the 0 to 1 form that write takes. For the trim,
            // -6.5 in -24 to 24 becomes 17.5 / 48, about 0.365, and must come back as -6.5.
            const auto text = parametertext::write (*parameter, range.convertTo0to1 ((float) v), 64);
            SCOPED_TRACE (text);
            const auto value = parametertext::read (*parameter, range, text.toRawUTF8());
            // Stops here on failure, since the next line dereferences the optional.
            ASSERT_TRUE (value.has_value());
            EXPECT_NEAR (*value, v, 1e-6);
        }
        for (const auto& [text, expected] : c.good)
        {
            SCOPED_TRACE (text);
            const auto value = parametertext::read (*parameter, range, text);
            ASSERT_TRUE (value.has_value());
            EXPECT_NEAR (*value, expected, 1e-6);
        }
        // Copied for each parameter, so one row's extra bad texts do not carry over to the next,
        // where they may be good: "50 %" suits the mix but not the trim.
        auto bad = badForEvery;
        bad.insert (bad.end(), c.bad.begin(), c.bad.end());
        for (const auto* text : bad)
        {
            SCOPED_TRACE (text);
            EXPECT_FALSE (parametertext::read (*parameter, range, text).has_value());
        }
    }
}
} // namespace zarpo::testing::clap
