#pragma once

#include <vector>

namespace zarpo
{
/** One step of a sung syllable: a phoneme and its share of the syllable's length. */
struct PhonemeEvent
{
    int phoneme = 0;         // index into phonemeTable, 0..33
    float duration = 1.0f;   // share of the syllable; the shares of one syllable add up to 1
};

/** What one note of the vocal instrument sings; never changed once parsed. */
struct Syllable
{
    std::vector<PhonemeEvent> phonemes;   // may be empty: then the neutral vowel sounds
    bool stressed = false;                // 1.2 x amplitude, F1 raised by 2 %
    bool isRest = false;                  // loads no phonemes, yet still sounds the neutral vowel
    bool glide = false;                   // moves continuously from each phoneme to the next
};

using SyllableList = std::vector<Syllable>;
} // namespace zarpo
