// Lyric text as the vocal instrument's editor, a preset or a patch hands it over: parsed into
// syllables, every one of which must name phonemes of the table with finite shares.
#include "FuzzInput.h"

#include "audio/LyricParser.h"
#include "audio/MeliskPhonemes.h"

#include <cmath>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, size_t size)
{
    const auto text = zarpo::fuzz::rawString (data, size);
    for (const auto& syllable : zarpo::LyricParser::parse (text))
    {
        if (syllable.isRest && ! syllable.phonemes.empty())
            std::abort();
        for (const auto& step : syllable.phonemes)
            if (step.phoneme < 0 || step.phoneme >= (int) zarpo::phonemeTable.size() || ! std::isfinite (step.duration))
                std::abort();
    }
    zarpo::LyricParser::splitWordIntoSyllables (text);
    zarpo::tokenToSyllable (text);
    zarpo::parseRawPhoneme (text);
    return 0;
}
