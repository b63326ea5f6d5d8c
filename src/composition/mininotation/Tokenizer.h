#pragma once

#include "composition/mininotation/Token.h"

#include <string>

namespace zarpo::mininotation
{
/** Splits a mini-notation text into tokens, one at a time. Positions count characters. */
class Tokenizer
{
public:
    explicit Tokenizer (const juce::String& text);

    /** The token that starts at or after the current position; moves past it. At the end of the
        text it keeps returning the end token. */
    Token next();

    /** The note number of a note name such as "c3", "f#2" or "bb-1", clamped to 0..127. */
    static int noteNumberOf (const juce::String& name);

private:
    juce::juce_wchar at (int index) const noexcept;
    Token readNoteOrWord (int start);
    Token readNumber (int start);

    std::u32string input;
    int position = 0;
};
} // namespace zarpo::mininotation
