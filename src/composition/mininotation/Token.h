#pragma once

#include <juce_core/juce_core.h>

namespace zarpo::mininotation
{
/** The kinds of mini-notation tokens; the numbers are part of the language's description. */
enum class TokenType : int
{
    Note = 0,
    Integer = 1,
    Decimal = 2,
    Rest = 3,
    Legato = 4,
    LBracket = 5,
    RBracket = 6,
    Star = 7,
    Slash = 8,
    LAngle = 9,
    RAngle = 10,
    Comma = 11,
    LParen = 12,
    RParen = 13,
    Question = 14,
    Pipe = 15,
    Colon = 16,
    At = 17,
    Keyword = 18,
    String = 19,
    LBrace = 20,
    RBrace = 21,
    Percent = 22,
    End = 23
};

/** One token of a mini-notation text. */
struct Token
{
    TokenType type = TokenType::End;
    juce::String text;      // a string token: the text between the quotes; the end token: empty
    int pos = 0;            // index of the first character (a string: its opening quote) in the parsed text
    int intValue = 60;      // notes: the note number; integers: the value clamped to 0..127
    float floatValue = 0.0f; // integers: the unclamped value; decimals: the value
    bool isDecimal = false;

    /** True for the kinds that can begin an element of a pattern. */
    bool startsElement() const noexcept;
    bool isNumber() const noexcept { return type == TokenType::Integer || type == TokenType::Decimal; }
};
} // namespace zarpo::mininotation
