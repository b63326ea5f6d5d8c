/*
 * Cuts a pattern text into tokens on demand. The constructor decodes the text into one array of
 * code points; next() skips blanks, picks the token kind from the first character and hands
 * letters and digits to readNoteOrWord and readNumber. The state they share is position: each path
 * that returns a token other than the end token moves it past at least one character, so repeated
 * calls reach the end. Nothing is reported as an error; a character that fits no rule comes back
 * as a rest token.
 */
#include "composition/mininotation/Tokenizer.h"
#include "engine/OutsideText.h"

#include "composition/mininotation/MiniNotation.h"

#include <algorithm>
#include <limits>

namespace zarpo::mininotation
{
namespace
{
constexpr std::int64_t saturatedLimit = std::numeric_limits<std::int64_t>::max();

bool isAsciiDigit (juce::juce_wchar c) noexcept { return c >= '0' && c <= '9'; }

/** Digits to a value that saturates instead of wrapping. */
std::int64_t saturatingValue (const std::u32string& text, int from, int to) noexcept
{
    std::int64_t value = 0;
    for (int i = from; i < to; ++i)
    {
        const auto digit = (std::int64_t) (text[(size_t) i] - U'0');
        // Tested before multiplying, since signed overflow is undefined: value * 10 + digit fits
        // exactly when value is at most (limit - digit) / 10, rounded down.
        if (value > (saturatedLimit - digit) / 10)
            return saturatedLimit;
        value = value * 10 + digit;
    }
    return value;
}

/** The characters from..to as one string, converted in one pass. */
juce::String toString (const std::u32string& text, int from, int to)
{
    if (to <= from)
        return {};
    // The cast below reads char32_t storage as JUCE's UTF-32 units, which needs both types to have
    // the same size.
    static_assert (sizeof (juce::juce_wchar) == sizeof (char32_t));
    const auto* first = reinterpret_cast<const juce::CharPointer_UTF32::CharType*> (text.data() + from);
    return juce::String (juce::CharPointer_UTF32 (first), juce::CharPointer_UTF32 (first + (to - from)));
}

/** The longest keyword's length: a longer run of letters can be no keyword. */
int longestKeywordLength()
{
    static const int longest = []
    {
        int n = 0;
        for (const auto& keyword : getKeywords())
            n = juce::jmax (n, keyword.length());
        return n;
    }();
    return longest;
}

TokenType singleCharacterKind (juce::juce_wchar c) noexcept
{
    switch (c)
    {
        case '[': return TokenType::LBracket;
        case ']': return TokenType::RBracket;
        case '*': return TokenType::Star;
        case '/': return TokenType::Slash;
        case '<': return TokenType::LAngle;
        case '>': return TokenType::RAngle;
        case ',': return TokenType::Comma;
        case '(': return TokenType::LParen;
        case ')': return TokenType::RParen;
        case '?': return TokenType::Question;
        case '|': return TokenType::Pipe;
        case ':': return TokenType::Colon;
        case '@': return TokenType::At;
        case '{': return TokenType::LBrace;
        case '}': return TokenType::RBrace;
        case '%': return TokenType::Percent;
        default: return TokenType::End;
    }
}

int semitoneOf (juce::juce_wchar letter) noexcept
{
    switch (juce::CharacterFunctions::toLowerCase (letter))
    {
        case 'c': return 0;
        case 'd': return 2;
        case 'e': return 4;
        case 'f': return 5;
        case 'g': return 7;
        case 'a': return 9;
        case 'b': return 11;
        default: return 0;
    }
}

bool isNoteLetter (juce::juce_wchar c) noexcept
{
    const auto lower = juce::CharacterFunctions::toLowerCase (c);
    return lower >= 'a' && lower <= 'g';
}
} // namespace

bool Token::startsElement() const noexcept
{
    switch (type)
    {
        case TokenType::Note:
        case TokenType::Integer:
        case TokenType::Decimal:
        case TokenType::Rest:
        case TokenType::LBracket:
        case TokenType::LAngle:
        case TokenType::Keyword:
        case TokenType::String:
        case TokenType::LBrace:
            return true;
        default:
            return false;
    }
}

Tokenizer::Tokenizer (const juce::String& text)
{
    for (auto p = text.getCharPointer(); ! p.isEmpty();)
        input.push_back ((char32_t) p.getAndAdvance());
}

// Gives 0 outside the text, which is neither a letter nor a digit, so callers can look one
// character back or ahead without a bounds check.
juce::juce_wchar Tokenizer::at (int index) const noexcept
{
    return index >= 0 && index < (int) input.size() ? (juce::juce_wchar) input[(size_t) index] : 0;
}

Token Tokenizer::next()
{
    const auto length = (int) input.size();
    // Only the space character is skipped; a tab or line break falls through to the last case and
    // becomes a rest.
    while (position < length && input[(size_t) position] == U' ')
        ++position;

    Token token;
    token.pos = position;
    if (position >= length)
        return token;   // the end token

    const auto c = at (position);
    const int p = position;

    if (c == '"')
    {
        // There is no escape character: the next quote closes the string, and without one the
        // string takes the rest of the text.
        int close = p + 1;
        while (close < length && input[(size_t) close] != U'"')
            ++close;
        token.type = TokenType::String;
        token.text = toString (input, p + 1, close);
        position = close < length ? close + 1 : close;
        return token;
    }

    if (c == '~')
    {
        ++position;
        // A tilde glued to a note or value is the legato mark; after a blank, at the start or
        // right after an opening or separating character it is a rest.
        const auto before = at (p - 1);
        // In "c3 ~" or "[~" the mark is a rest; in "c3~" or "]~" it is the legato mark.
        const bool separated = p == 0 || before == ' ' || before == '[' || before == '<' || before == '{'
                               || before == '(' || before == ',' || before == '|';
        token.type = separated ? TokenType::Rest : TokenType::Legato;
        token.text = "~";
        return token;
    }

    if (const auto kind = singleCharacterKind (c); kind != TokenType::End)
    {
        ++position;
        token.type = kind;
        token.text = juce::String::charToString (c);
        return token;
    }

    if (juce::CharacterFunctions::isLetter (c))
        return readNoteOrWord (p);

    if (isAsciiDigit (c))
        return readNumber (p);

    ++position;
    token.type = TokenType::Rest;
    token.text = juce::String::charToString (c);
    return token;
}

Token Tokenizer::readNoteOrWord (int start)
{
    const auto length = (int) input.size();
    // The letter scan stops one past the longest keyword, so a long run of letters is not read
    // again at every one of its letters.
    const auto scanLimit = std::min (length, start + longestKeywordLength() + 1);
    int end = start;
    while (end < scanLimit && juce::CharacterFunctions::isLetter (at (end)))
        ++end;

    Token token;
    token.pos = start;

    // A run that reached the scan limit is longer than every keyword, so it is neither copied nor
    // looked up.
    const auto isKeywordLength = end - start <= longestKeywordLength();
    const auto run = isKeywordLength ? toString (input, start, end) : juce::String();
    // Keywords are matched before notes, and only as a whole run, so one that starts with a to g
    // is not split into a note and leftovers.
    if (isKeywordLength && getKeywords().contains (run))
    {
        position = end;
        token.type = TokenType::Keyword;
        token.text = run;
        return token;
    }

    if (! isNoteLetter (at (start)))
    {
        // Takes one letter only; the letters after it are read afresh by the next call and may
        // still form a keyword or a note.
        position = start + 1;
        token.type = TokenType::Rest;
        token.text = juce::String::charToString (at (start));
        return token;
    }

    // In "bb-1" the first b is the letter, the second a flat, and "-1" the octave. Only a small b
    // counts as a flat, and the minus is taken even when no digit follows.
    int i = start + 1;
    while (i < length && (at (i) == '#' || at (i) == 'b'))
        ++i;
    if (i < length && at (i) == '-')
        ++i;
    while (i < length && isAsciiDigit (at (i)))
        ++i;

    position = i;
    token.type = TokenType::Note;
    token.text = toString (input, start, i);
    token.intValue = noteNumberOf (token.text);
    return token;
}

Token Tokenizer::readNumber (int start)
{
    const auto length = (int) input.size();
    int end = start;
    while (end < length && isAsciiDigit (at (end)))
        ++end;

    Token token;
    token.pos = start;

    // A dot counts only with a digit after it: "3." yields the integer 3, and the dot becomes a
    // rest on the next call.
    if (at (end) == '.' && isAsciiDigit (at (end + 1)))
    {
        int fractionEnd = end + 1;
        while (fractionEnd < length && isAsciiDigit (at (fractionEnd)))
            ++fractionEnd;
        position = fractionEnd;
        token.type = TokenType::Decimal;
        token.text = toString (input, start, fractionEnd);
        token.floatValue = engine::outsidetext::readFiniteFloat (juce::var (token.text), 0.0);    // no float overflow
        token.isDecimal = true;
        return token;
    }

    position = end;
    const auto value = saturatingValue (input, start, end);
    token.type = TokenType::Integer;
    token.text = toString (input, start, end);
    token.floatValue = (float) value;
    token.intValue = (int) juce::jlimit<std::int64_t> (0, 127, value);
    return token;
}

int Tokenizer::noteNumberOf (const juce::String& name)
{
    auto p = name.getCharPointer();
    if (p.isEmpty())
        return 60;

    std::int64_t semitone = semitoneOf (p.getAndAdvance());
    while (*p == '#' || *p == 'b')
        semitone += p.getAndAdvance() == '#' ? 1 : -1;

    const bool below = *p == '-';
    if (below)
        ++p;

    // -1 marks that no digit was seen, which leaves the base at 60; a written 0 is a real octave.
    std::int64_t octave = -1;
    while (isAsciiDigit (*p))
    {
        const auto digit = (std::int64_t) (p.getAndAdvance() - '0');
        // The cap keeps a long run of digits from overflowing; octaves that large end at the
        // 0..127 clamp anyway.
        octave = octave < 0 ? digit : juce::jmin<std::int64_t> (octave * 10 + digit, 1000000);
    }

    std::int64_t base = 60;
    // c3 gives (3 + 2) * 12 = 60, and f#2 gives 48 + 6 = 54. With a minus the octave counts
    // downward: bb-1 gives (2 - 1) * 12 + 10 = 22.
    if (octave >= 0)
        base = below ? (2 - octave) * 12 : (octave + 2) * 12;

    return (int) juce::jlimit<std::int64_t> (0, 127, base + semitone);
}
} // namespace zarpo::mininotation
