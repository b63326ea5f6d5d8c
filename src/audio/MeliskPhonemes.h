#pragma once

#include <array>

namespace zarpo
{
/** The formant data of one phoneme the vocal instrument can sing. */
struct PhonemeDefinition
{
    const char* name;
    bool voiced;
    float f1, f2, f3;      // formant centre frequencies, Hz (0: raised to the lower limit)
    float bw1, bw2, bw3;   // formant bandwidths, Hz
    float noise;           // share of the noise source, 0..1
    float amplitude;
    float durationWeight;  // how much of a syllable's time the phoneme takes
};

/** A singing register: scales of the three formant frequencies. */
struct VoiceTypeDefinition
{
    const char* name;
    float f1Scale, f2Scale, f3Scale;
};

/** The 34 phonemes, "aa" (index 0) to the silent "_" (index 33). */
extern const std::array<PhonemeDefinition, 34> phonemeTable;
/** "Soprano", "Alto", "Tenor", "Bass", "Whisper" and "Robot", in the editor's order. */
extern const std::array<VoiceTypeDefinition, 6> voiceTypes;

/** Where every note starts and what a voice without phonemes sings: the values of "aa". */
inline const PhonemeDefinition& neutralVowel() noexcept { return phonemeTable[0]; }

/** The index of a phoneme by its exact (case-sensitive) name; 0 ("aa") when there is none. */
int findPhoneme (const char* name, int length) noexcept;
} // namespace zarpo
