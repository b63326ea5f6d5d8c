#pragma once

#include <string>
#include <vector>

namespace zarpo::Tunings
{
/** One pitch of a scale: the text it was written as and its size in cents above the tonic. */
struct Tone
{
    std::string text;
    double cents = 0.0;
};

/** A scale as a Scala ".scl" file gives it: the tones above the tonic, the last one the period.
    A scale of no tones is the tonic alone, repeating at 2/1. */
struct Scale
{
    /** What the scale is called where it is shown: the description line of a file (the file's
        name when that is blank), "Scale from patch" for a scale read from text. */
    std::string name;
    std::string description;
    std::string rawText;
    int count = 0;
    std::vector<Tone> tones;

    /** The size of the repeating interval (the last tone, 2/1 when there is none) in cents. */
    double periodCents() const noexcept { return tones.empty() ? 1200.0 : tones.back().cents; }
    /** The degrees in one period: the tones, or the tonic alone when there are none. */
    int degreesPerPeriod() const noexcept { return count > 0 ? count : 1; }
};

/** Scala text (decoded as filetext::decodeText does): "!" lines are comments; the first other
    line is the description, the next the number of pitches (0 or more), then one pitch per line,
    in cents when it holds a "." and as a ratio a/b (blanks around the "/" allowed) or a whole
    number otherwise (anything after the pitch is ignored). Throws TuningError with a clear text on
    a count that does not match the pitches, an unreadable pitch, or a ratio that is not
    positive. [any] */
Scale parseSCLData (const std::string& text);

/** parseSCLData of the file's text, named after its description line. Throws TuningError when the
    file cannot be read or is malformed. [any] */
Scale readSCLFile (const std::string& path);

/** Twelve-tone equal temperament: twelve steps of 100 cents ending in 2/1, read from its text. */
Scale evenTemperament12NoteScale();

/** The most pitches a scale may have. */
constexpr int maxScaleCount = 4096;
} // namespace zarpo::Tunings
