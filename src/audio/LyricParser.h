#pragma once

#include <array>

#include <juce_core/juce_core.h>

#include "audio/Syllable.h"

namespace zarpo
{
/** Turns the lyric text a user types into the syllables the vocal instrument sings, one per note.
    Pure functions of their argument; they never fail. [any] */
class LyricParser
{
public:
    /** Plain words, quoted phrases cut into syllables, [bracketed phonemes] with ">" glides,
        "," and "~" rests, capitals for stress and "word*count" repeats (count 1..32). Linear in
        the text's length, whatever it holds. */
    static SyllableList parse (const juce::String& text);

    /** Cuts one word after the consonant of each vowel-consonant | vowel ("amazing" gives "am",
        "az", "ing"); a dictionary word, or one that would give a single piece, stays whole. */
    static juce::StringArray splitWordIntoSyllables (const juce::String& word);
};

/** The syllable of one word token: "~" a rest, "_" a plain "aa", a dictionary word its phonemes
    in weighted shares, anything else spelled letter by letter in equal shares; all capitals
    stress it. [any] */
Syllable tokenToSyllable (const juce::String& token);

/** The syllable of the text between brackets: phoneme names cut at blanks, or at ">" for a
    glide; names not in the phoneme table read "aa"; may come out empty. [any] */
Syllable parseRawPhoneme (const juce::String& text);

/** One built-in word and the phoneme names it sings, separated by single blanks. */
struct SyllableDictEntry
{
    const char* word;
    const char* phonemes;
};

/** The built-in words in lookup order: the first match wins. */
extern const std::array<SyllableDictEntry, 144> syllableDict;
} // namespace zarpo
