/*
 * Checks how the tokenizer splits text into kinds, positions and values. The tests go through
 * tokensOf, which pulls tokens until End and keeps End in the list, so expected lists and sizes
 * must count it. One table covers note numbers, a second compares each field of each token, and a
 * last test feeds an integer too large for 64 bits.
 */
#include "composition/mininotation/Tokenizer.h"

#include <gtest/gtest.h>

#include <vector>

namespace mn = zarpo::mininotation;
using mn::TokenType;

namespace
{
std::vector<mn::Token> tokensOf (const juce::String& text)
{
    mn::Tokenizer tokenizer (text);
    std::vector<mn::Token> tokens;
    // The bound keeps a tokenizer that never reaches End from hanging the run; the list then holds
    // 1000 tokens and the size checks fail.
    for (int guard = 0; guard < 1000; ++guard)
    {
        tokens.push_back (tokenizer.next());
        if (tokens.back().type == TokenType::End)
            break;
    }
    return tokens;
}
} // namespace

TEST (Tokenizer, NoteNamesGiveTheirNoteNumbers)
{
    struct Case { const char* name; int note; };
    // The expected numbers equal 12 * (octave + 2) plus the semitone, held to 0..127. f#2 is 48 +
    // 6 = 54, and g9 would be 139 but stops at 127. A name without octave digits takes octave 3,
    // even after a bare minus, and accidentals add up: c##b4 is 72 + 2 - 1 = 73.
    const Case cases[] = {
        { "c3", 60 }, { "c", 60 }, { "C3", 60 }, { "c4", 72 }, { "a3", 69 }, { "a", 69 }, { "f#2", 54 },
        { "bb3", 70 }, { "cb3", 59 }, { "c-1", 12 }, { "c-2", 0 }, { "g9", 127 }, { "c#", 61 },
        { "c-", 60 }, { "c##b4", 73 }, { "c99999999999999999999", 127 }, { "c-99999999999999", 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto tokens = tokensOf (c.name);
        // The one note and End: the whole name must be taken as a single token, however many
        // digits or accidentals it has.
        ASSERT_EQ (tokens.size(), 2u);
        EXPECT_EQ (tokens[0].type, TokenType::Note);
        EXPECT_EQ (tokens[0].text, juce::String (c.name));
        EXPECT_EQ (tokens[0].intValue, c.note);
    }
}

TEST (Tokenizer, SplitsTextIntoKindsWithPositionsAndValues)
{
    struct Expected { TokenType type; const char* text; int pos; int intValue; float floatValue; };
    struct Case { const char* name; const char* text; std::vector<Expected> tokens; };
    // Tokens that carry no note or integer keep intValue 60 and floatValue 0, so those numbers
    // recur in the rows. A tilde directly after a note is Legato, and after a space it is Rest. A
    // run of letters that is no keyword yields its first letter alone, and the rest is looked up
    // again; that is how the last four letters of fastfastfast still become a keyword. Integers
    // clamp only intValue: 300 gives 127 there and 300 in floatValue.
    const Case cases[] = {
        { "notes, rest, legato and a decimal", "c3 ~ e3~0.5",
          { { TokenType::Note, "c3", 0, 60, 0 }, { TokenType::Rest, "~", 3, 60, 0 }, { TokenType::Note, "e3", 5, 64, 0 },
            { TokenType::Legato, "~", 7, 60, 0 }, { TokenType::Decimal, "0.5", 8, 60, 0.5f }, { TokenType::End, "", 11, 60, 0 } } },
        { "integers keep their unclamped value", "300 7",
          { { TokenType::Integer, "300", 0, 127, 300 }, { TokenType::Integer, "7", 4, 7, 7 }, { TokenType::End, "", 5, 60, 0 } } },
        { "a string token starts at its quote", "\"a b\" c",
          { { TokenType::String, "a b", 0, 60, 0 }, { TokenType::Note, "c", 6, 60, 0 }, { TokenType::End, "", 7, 60, 0 } } },
        { "an unclosed string runs to the end", "\"ab",
          { { TokenType::String, "ab", 0, 60, 0 }, { TokenType::End, "", 3, 60, 0 } } },
        { "keywords are whole runs of letters", "fast fasts",
          { { TokenType::Keyword, "fast", 0, 60, 0 }, { TokenType::Note, "f", 5, 65, 0 }, { TokenType::Note, "a", 6, 69, 0 },
            { TokenType::Rest, "s", 7, 60, 0 }, { TokenType::Rest, "t", 8, 60, 0 }, { TokenType::Rest, "s", 9, 60, 0 },
            { TokenType::End, "", 10, 60, 0 } } },
        { "a run longer than any keyword ends in one", "fastfastfast",
          { { TokenType::Note, "f", 0, 65, 0 }, { TokenType::Note, "a", 1, 69, 0 }, { TokenType::Rest, "s", 2, 60, 0 },
            { TokenType::Rest, "t", 3, 60, 0 }, { TokenType::Note, "f", 4, 65, 0 }, { TokenType::Note, "a", 5, 69, 0 },
            { TokenType::Rest, "s", 6, 60, 0 }, { TokenType::Rest, "t", 7, 60, 0 }, { TokenType::Keyword, "fast", 8, 60, 0 },
            { TokenType::End, "", 12, 60, 0 } } },
        { "a twelve-letter run is no keyword", "sometimesByy",
          { { TokenType::Rest, "s", 0, 60, 0 }, { TokenType::Rest, "o", 1, 60, 0 }, { TokenType::Rest, "m", 2, 60, 0 },
            { TokenType::Note, "e", 3, 64, 0 }, { TokenType::Rest, "t", 4, 60, 0 }, { TokenType::Rest, "i", 5, 60, 0 },
            { TokenType::Rest, "m", 6, 60, 0 }, { TokenType::Note, "e", 7, 64, 0 }, { TokenType::Rest, "s", 8, 60, 0 },
            { TokenType::Note, "B", 9, 71, 0 }, { TokenType::Rest, "y", 10, 60, 0 }, { TokenType::Rest, "y", 11, 60, 0 },
            { TokenType::End, "", 12, 60, 0 } } },
        { "punctuation", "[]*/<>,()?|:@{}%",
          { { TokenType::LBracket, "[", 0, 60, 0 }, { TokenType::RBracket, "]", 1, 60, 0 }, { TokenType::Star, "*", 2, 60, 0 },
            { TokenType::Slash, "/", 3, 60, 0 }, { TokenType::LAngle, "<", 4, 60, 0 }, { TokenType::RAngle, ">", 5, 60, 0 },
            { TokenType::Comma, ",", 6, 60, 0 }, { TokenType::LParen, "(", 7, 60, 0 }, { TokenType::RParen, ")", 8, 60, 0 },
            { TokenType::Question, "?", 9, 60, 0 }, { TokenType::Pipe, "|", 10, 60, 0 }, { TokenType::Colon, ":", 11, 60, 0 },
            { TokenType::At, "@", 12, 60, 0 }, { TokenType::LBrace, "{", 13, 60, 0 }, { TokenType::RBrace, "}", 14, 60, 0 },
            { TokenType::Percent, "%", 15, 60, 0 }, { TokenType::End, "", 16, 60, 0 } } },
        { "other characters are one-character rests", "1.x!",
          { { TokenType::Integer, "1", 0, 1, 1 }, { TokenType::Rest, ".", 1, 60, 0 }, { TokenType::Rest, "x", 2, 60, 0 },
            { TokenType::Rest, "!", 3, 60, 0 }, { TokenType::End, "", 4, 60, 0 } } },
        { "positions count characters, not bytes", "\xc3\xa9 c",
          { { TokenType::Rest, "\xc3\xa9", 0, 60, 0 }, { TokenType::Note, "c", 2, 60, 0 }, { TokenType::End, "", 3, 60, 0 } } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // fromUTF8 decodes the two bytes of the accented letter into one character, which is why
        // the c after it and a space is at 2 and not 3.
        const auto tokens = tokensOf (juce::String::fromUTF8 (c.text));
        // The loop below indexes both lists with one counter, so unequal sizes must stop the test
        // first.
        ASSERT_EQ (tokens.size(), c.tokens.size());
        for (size_t i = 0; i < tokens.size(); ++i)
        {
            SCOPED_TRACE (i);
            EXPECT_EQ (tokens[i].type, c.tokens[i].type);
            EXPECT_EQ (tokens[i].text, juce::String::fromUTF8 (c.tokens[i].text));
            EXPECT_EQ (tokens[i].pos, c.tokens[i].pos);
            EXPECT_EQ (tokens[i].intValue, c.tokens[i].intValue);
            EXPECT_FLOAT_EQ (tokens[i].floatValue, c.tokens[i].floatValue);
            // isDecimal has no column of its own, because it must agree with the token type.
            EXPECT_EQ (tokens[i].isDecimal, c.tokens[i].type == TokenType::Decimal);
        }
    }
}

TEST (Tokenizer, HugeIntegersSaturateInsteadOfWrapping)
{
    const auto tokens = tokensOf ("99999999999999999999999999");
    ASSERT_EQ (tokens[0].type, TokenType::Integer);
    EXPECT_EQ (tokens[0].intValue, 127);
    // A signed 64-bit integer ends near 9.22e18, so the bound accepts a value held at that
    // maximum, while one that wrapped to a negative or small number fails.
    EXPECT_GT (tokens[0].floatValue, 9.0e18f);
}
