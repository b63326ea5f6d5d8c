/*
 * Constant tables of formant values and register scales, with a lookup that turns a phoneme's name
 * into its row number. Rows are addressed by position: neutralVowel() reads row 0, and
 * findPhoneme() returns that same row for an unknown name, so a failed lookup yields the values of
 * "aa" and not an error.
 */
#include "audio/MeliskPhonemes.h"

#include <cstring>

namespace zarpo
{
// "aa" has to stay first, since both the neutral vowel and the lookup's fallback are row 0. The
// size is fixed at 34: with fewer rows the remaining ones would be zero-filled with a null name,
// which findPhoneme() would pass to strlen.
const std::array<PhonemeDefinition, 34> phonemeTable { {
    //  name  voiced  F1      F2      F3      B1     B2     B3     noise  amp    weight
    { "aa", true,  730.0f, 1090.0f, 2440.0f, 80.0f,  90.0f,  120.0f, 0.0f,  1.0f,  1.0f },
    { "iy", true,  270.0f, 2290.0f, 3010.0f, 60.0f,  100.0f, 120.0f, 0.0f,  1.0f,  1.0f },
    { "uw", true,  300.0f, 870.0f,  2240.0f, 65.0f,  90.0f,  120.0f, 0.0f,  1.0f,  1.0f },
    { "eh", true,  530.0f, 1840.0f, 2480.0f, 70.0f,  100.0f, 120.0f, 0.0f,  1.0f,  1.0f },
    { "ao", true,  570.0f, 840.0f,  2410.0f, 70.0f,  80.0f,  120.0f, 0.0f,  1.0f,  1.0f },
    { "ae", true,  660.0f, 1720.0f, 2410.0f, 75.0f,  100.0f, 120.0f, 0.0f,  1.0f,  1.0f },
    { "ih", true,  390.0f, 1990.0f, 2550.0f, 65.0f,  100.0f, 120.0f, 0.0f,  0.95f, 0.8f },
    { "ah", true,  640.0f, 1190.0f, 2390.0f, 75.0f,  90.0f,  120.0f, 0.0f,  1.0f,  1.0f },
    { "ow", true,  450.0f, 800.0f,  2830.0f, 70.0f,  80.0f,  130.0f, 0.0f,  1.0f,  1.2f },
    { "ay", true,  660.0f, 1200.0f, 2550.0f, 80.0f,  100.0f, 120.0f, 0.0f,  1.0f,  1.3f },
    { "ey", true,  400.0f, 2100.0f, 2800.0f, 65.0f,  100.0f, 120.0f, 0.0f,  1.0f,  1.2f },
    { "uh", true,  440.0f, 1020.0f, 2240.0f, 70.0f,  80.0f,  120.0f, 0.0f,  0.95f, 0.8f },
    { "er", true,  490.0f, 1350.0f, 1690.0f, 70.0f,  80.0f,  150.0f, 0.0f,  0.9f,  1.0f },
    { "m",  true,  280.0f, 900.0f,  2200.0f, 80.0f,  70.0f,  100.0f, 0.0f,  0.6f,  0.7f },
    { "n",  true,  280.0f, 1700.0f, 2600.0f, 80.0f,  80.0f,  100.0f, 0.0f,  0.55f, 0.6f },
    { "ng", true,  300.0f, 1500.0f, 2500.0f, 80.0f,  70.0f,  100.0f, 0.0f,  0.5f,  0.5f },
    { "l",  true,  350.0f, 1100.0f, 2800.0f, 60.0f,  80.0f,  120.0f, 0.02f, 0.7f,  0.5f },
    { "r",  true,  420.0f, 1300.0f, 1600.0f, 60.0f,  80.0f,  150.0f, 0.02f, 0.7f,  0.5f },
    { "w",  true,  300.0f, 610.0f,  2200.0f, 60.0f,  70.0f,  110.0f, 0.0f,  0.6f,  0.4f },
    { "y",  true,  280.0f, 2200.0f, 2960.0f, 60.0f,  100.0f, 120.0f, 0.0f,  0.6f,  0.4f },
    { "s",  false, 0.0f,   0.0f,    6000.0f, 200.0f, 200.0f, 300.0f, 0.9f,  0.5f,  0.6f },
    { "sh", false, 0.0f,   0.0f,    3500.0f, 200.0f, 200.0f, 400.0f, 0.85f, 0.5f,  0.6f },
    { "f",  false, 0.0f,   0.0f,    5500.0f, 300.0f, 300.0f, 400.0f, 0.6f,  0.3f,  0.5f },
    { "h",  false, 500.0f, 1500.0f, 2500.0f, 200.0f, 200.0f, 200.0f, 0.7f,  0.3f,  0.4f },
    { "z",  true,  200.0f, 1400.0f, 6000.0f, 100.0f, 100.0f, 300.0f, 0.5f,  0.5f,  0.6f },
    { "v",  true,  200.0f, 1100.0f, 5500.0f, 100.0f, 100.0f, 400.0f, 0.4f,  0.35f, 0.5f },
    { "th", false, 0.0f,   0.0f,    5000.0f, 300.0f, 300.0f, 400.0f, 0.5f,  0.2f,  0.4f },
    { "t",  false, 0.0f,   0.0f,    4000.0f, 400.0f, 400.0f, 500.0f, 1.0f,  0.4f,  0.15f },
    { "k",  false, 0.0f,   0.0f,    2500.0f, 400.0f, 400.0f, 500.0f, 1.0f,  0.4f,  0.15f },
    { "p",  false, 0.0f,   0.0f,    1200.0f, 400.0f, 400.0f, 500.0f, 1.0f,  0.35f, 0.12f },
    { "d",  true,  200.0f, 1600.0f, 4000.0f, 120.0f, 100.0f, 500.0f, 0.7f,  0.4f,  0.15f },
    { "g",  true,  200.0f, 1400.0f, 2500.0f, 120.0f, 100.0f, 500.0f, 0.7f,  0.4f,  0.15f },
    { "b",  true,  200.0f, 1000.0f, 1200.0f, 120.0f, 100.0f, 500.0f, 0.7f,  0.35f, 0.12f },
    { "_",  false, 0.0f,   0.0f,    0.0f,    0.0f,   0.0f,   0.0f,   0.0f,  0.0f,  0.5f },
} };

// Scales are factors on the formant frequencies: Soprano's 1.15 takes the 730 Hz F1 of "aa" to
// 839.5 Hz. A row of 1.0 leaves the formants where they are.
const std::array<VoiceTypeDefinition, 6> voiceTypes { {
    { "Soprano", 1.15f, 1.08f, 1.05f },
    { "Alto", 1.05f, 1.02f, 1.01f },
    { "Tenor", 0.95f, 0.98f, 0.99f },
    { "Bass", 0.82f, 0.9f, 0.95f },
    { "Whisper", 1.0f, 1.0f, 1.0f },
    { "Robot", 1.0f, 1.0f, 1.0f },
} };

// Scans the table from the top and returns the first match. The length is passed separately, so
// the name may point into a longer text and needs no terminator.
int findPhoneme (const char* name, int length) noexcept
{
    for (size_t i = 0; i < phonemeTable.size(); ++i)
    {
        const auto* candidate = phonemeTable[i].name;
        // Comparing lengths first keeps a prefix from matching: "sh" with length 2 passes over "s"
        // at row 20 and stops at row 21. A zero or negative length matches no row, and strncmp is
        // then not reached.
        if ((int) std::strlen (candidate) == length && std::strncmp (candidate, name, (size_t) length) == 0)
            return (int) i;
    }
    // A caller can't tell this result from a real match on "aa".
    return 0;
}
} // namespace zarpo
