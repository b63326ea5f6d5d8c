/*
 * Turns lyric text into a list of syllables, each a row of phoneme steps with their shares of the
 * duration. LyricParser::parse walks the characters once and picks a branch by the character it
 * stands on: blank, rest, bracketed phonemes, quoted phrase or plain word. Words end in
 * tokenSyllable, which asks syllableDict first and spells letter by letter when there is no entry;
 * brackets end in rawPhonemeSyllable. The public functions pass their text through wellFormed
 * first, and the helpers in the unnamed namespace rely on that, since they walk strings by
 * character.
 */
#include "audio/LyricParser.h"

#include "audio/MeliskPhonemes.h"
#include "engine/OutsideText.h"

#include <cstring>

namespace zarpo
{
// Consonant + a, e, i, o, u for l, d, n, m, r, s, t, k, f, b, g, h, p, w, y, v and z ("do" and
// "me" sing "d uw" and "m iy"), then the other words. "ch" is no phoneme, so "chi" and "cha"
// start on "aa".
const std::array<SyllableDictEntry, 144> syllableDict { {
    { "la", "l aa" }, { "le", "l eh" }, { "li", "l iy" }, { "lo", "l ow" }, { "lu", "l uw" },
    { "da", "d aa" }, { "de", "d eh" }, { "di", "d iy" }, { "do", "d uw" }, { "du", "d uw" },
    { "na", "n aa" }, { "ne", "n eh" }, { "ni", "n iy" }, { "no", "n ow" }, { "nu", "n uw" },
    { "ma", "m aa" }, { "me", "m iy" }, { "mi", "m iy" }, { "mo", "m ow" }, { "mu", "m uw" },
    { "ra", "r aa" }, { "re", "r eh" }, { "ri", "r iy" }, { "ro", "r ow" }, { "ru", "r uw" },
    { "sa", "s aa" }, { "se", "s eh" }, { "si", "s iy" }, { "so", "s ow" }, { "su", "s uw" },
    { "ta", "t aa" }, { "te", "t eh" }, { "ti", "t iy" }, { "to", "t ow" }, { "tu", "t uw" },
    { "ka", "k aa" }, { "ke", "k eh" }, { "ki", "k iy" }, { "ko", "k ow" }, { "ku", "k uw" },
    { "fa", "f aa" }, { "fe", "f eh" }, { "fi", "f iy" }, { "fo", "f ow" }, { "fu", "f uw" },
    { "ba", "b aa" }, { "be", "b eh" }, { "bi", "b iy" }, { "bo", "b ow" }, { "bu", "b uw" },
    { "ga", "g aa" }, { "ge", "g eh" }, { "gi", "g iy" }, { "go", "g ow" }, { "gu", "g uw" },
    { "ha", "h aa" }, { "he", "h eh" }, { "hi", "h iy" }, { "ho", "h ow" }, { "hu", "h uw" },
    { "pa", "p aa" }, { "pe", "p eh" }, { "pi", "p iy" }, { "po", "p ow" }, { "pu", "p uw" },
    { "wa", "w aa" }, { "we", "w eh" }, { "wi", "w iy" }, { "wo", "w ow" }, { "wu", "w uw" },
    { "ya", "y aa" }, { "ye", "y eh" }, { "yi", "y iy" }, { "yo", "y ow" }, { "yu", "y uw" },
    { "va", "v aa" }, { "ve", "v eh" }, { "vi", "v iy" }, { "vo", "v ow" }, { "vu", "v uw" },
    { "za", "z aa" }, { "ze", "z eh" }, { "zi", "z iy" }, { "zo", "z ow" }, { "zu", "z uw" },
    // the words
    { "ah", "aa" }, { "oh", "ow" }, { "oo", "uw" }, { "ee", "iy" },
    { "ay", "ay" }, { "hey", "h ey" }, { "ha", "h aa" }, { "hey", "h ey" },
    { "hum", "h ah m" }, { "mm", "m" }, { "sha", "sh aa" }, { "she", "sh iy" },
    { "sho", "sh ow" }, { "chi", "ch iy" }, { "cha", "ch aa" }, { "sol", "s ow l" },
    { "fa", "f aa" }, { "hel", "h eh l" }, { "wor", "w er" }, { "wor", "w er" },
    { "good", "g uh d" }, { "bye", "b ay" }, { "world", "w er l d" }, { "love", "l ah v" },
    { "sing", "s ih ng" }, { "song", "s ao ng" }, { "day", "d ey" }, { "night", "n ay t" },
    { "sun", "s ah n" }, { "moon", "m uw n" }, { "star", "s t aa r" }, { "sky", "s k ay" },
    { "fly", "f l ay" }, { "free", "f r iy" }, { "dream", "d r iy m" }, { "heart", "h aa r t" },
    { "soul", "s ow l" }, { "fire", "f ay er" }, { "rain", "r ey n" }, { "wind", "w ih n d" },
    { "sea", "s iy" }, { "blue", "b l uw" }, { "red", "r eh d" }, { "green", "g r iy n" },
    { "light", "l ay t" }, { "dark", "d aa r k" }, { "high", "h ay" }, { "low", "l ow" },
    { "rise", "r ay z" }, { "fall", "f ao l" }, { "come", "k ah m" }, { "run", "r ah n" },
    { "walk", "w ao k" }, { "stay", "s t ey" }, { "way", "w ey" }, { "home", "h ow m" },
    { "time", "t ay m" }, { "life", "l ay f" }, { "you", "y uw" },
} };

namespace
{
// Caps what one repeated word can add to the list, so a huge count in the text cannot flood it.
constexpr int maxRepeat = 32;

bool isBlank (juce::juce_wchar c) noexcept { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
// These characters end a word because parse handles them in branches of their own, so "la,la"
// gives a syllable, a rest and a syllable without any blanks.
bool endsWord (juce::juce_wchar c) noexcept { return isBlank (c) || c == ',' || c == '[' || c == '"'; }
// Expects lower case. "y" counts as a vowel, so wordPieces cuts "any" into "an" and "y".
bool isVowel (juce::juce_wchar c) noexcept { return c == 'a' || c == 'e' || c == 'i' || c == 'o' || c == 'u' || c == 'y'; }

int phonemeNamed (const juce::String& name)
{
    return findPhoneme (name.toRawUTF8(), (int) name.getNumBytesAsUTF8());
}

// Serves words that syllableDict lacks. The default case means there is a name for any character,
// so a spelled word never has a gap.
const char* letterPhoneme (juce::juce_wchar c) noexcept
{
    switch (c)
    {
        case 'b': return "b";   case 'c': return "k";   case 'd': return "d";   case 'e': return "eh";
        case 'f': return "f";   case 'g': return "g";   case 'h': return "h";   case 'i': return "iy";
        case 'k': return "k";   case 'l': return "l";   case 'm': return "m";   case 'n': return "n";
        case 'o': return "ao";  case 'p': return "p";   case 'q': return "k";   case 'r': return "r";
        case 's': return "s";   case 't': return "t";   case 'u': return "uw";  case 'v': return "v";
        case 'w': return "w";   case 'y': return "y";   case 'z': return "z";
        default: return "aa";   // "a", "j", "x", digits, punctuation, letters beyond a to z
    }
}

// Compares exactly, so the caller must lower the word first. The table has a fixed size, so this
// scan does not spoil the linear run time of parse.
const SyllableDictEntry* lookUp (const juce::String& lowerWord)
{
    for (const auto& entry : syllableDict)
        if (lowerWord == entry.word)
            return &entry;
    return nullptr;
}

// Divides each phoneme's weight by the sum, so the shares add up to 1: weights of 1 and 3 give
// 0.25 and 0.75. An empty list or a sum of zero leaves the durations as they were and avoids a
// division by zero.
void giveWeightedShares (std::vector<PhonemeEvent>& steps)
{
    float sum = 0.0f;
    for (const auto& step : steps)
        sum += phonemeTable[(size_t) step.phoneme].durationWeight;
    if (! (sum > 0.0f))
        return;
    for (auto& step : steps)
        step.duration = phonemeTable[(size_t) step.phoneme].durationWeight / sum;
}

// Runs of blanks produce empty tokens, which are skipped. Each step starts with duration 1, which
// is right for a lone phoneme; callers share it out when there are more.
void appendNames (std::vector<PhonemeEvent>& steps, const juce::String& text)
{
    for (const auto& name : juce::StringArray::fromTokens (text, " ", ""))
        if (name.isNotEmpty())
            steps.push_back ({ phonemeNamed (name), 1.0f });
}

/** The count after a "*": blanks skipped, an optional minus, then digits; limited to 1..32. */
int repeatCount (const juce::String& text) noexcept
{
    auto p = text.getCharPointer();
    while (! p.isEmpty() && juce::CharacterFunctions::isWhitespace (*p))
        ++p;
    const bool negative = *p == '-';
    if (negative)
        ++p;
    int value = 0;
    // With value held at 1000, the next digit reaches at most 10009, so int cannot overflow
    // however many digits follow.
    for (; ! p.isEmpty() && *p >= '0' && *p <= '9'; ++p)
        value = std::min (value * 10 + (int) (*p - '0'), 1000);   // saturates well above the limit
    // No digits, a zero and a minus all mean one: "la*" is sung once, "la*3" three times and
    // "la*50" 32 times.
    if (negative || value < 1)
        return 1;
    return std::min (value, maxRepeat);
}

/** The text itself, or, when its bytes are not well-formed UTF-8 (a string built from unchecked
    bytes), a copy with each stray byte replaced: the framework would read past such a string's
    end while walking it. */
juce::String wellFormed (const juce::String& text)
{
    if (engine::outsidetext::isValidString (text))
        return text;
    const auto* bytes = text.toRawUTF8();
    return engine::outsidetext::stringFromUtf8Replacing (bytes, std::strlen (bytes));
}

// Declared ahead because parse and the public wrappers call them before their bodies, which follow
// in the second unnamed namespace block.
Syllable tokenSyllable (const juce::String& token);
Syllable rawPhonemeSyllable (const juce::String& text);
juce::StringArray wordPieces (const juce::String& word);

Syllable restSyllable()
{
    Syllable s;
    s.isRest = true;
    return s;
}

} // namespace

//==============================================================================
SyllableList LyricParser::parse (const juce::String& lyric)
{
    SyllableList result;
    const auto text = wellFormed (lyric);
    // Indexed as UTF-32 so every step and every cut is constant work: the walk stays linear.
    const auto wide = text.toUTF32();
    // chars points into memory that belongs to text, so text must outlive the walk and stay
    // unchanged.
    const auto* chars = wide.getAddress();
    const int n = (int) wide.length();
    auto slice = [chars] (int from, int to) { return juce::String (juce::CharPointer_UTF32 (chars + from), juce::CharPointer_UTF32 (chars + to)); };
    auto find = [chars, n] (juce::juce_wchar c, int from)
    {
        while (from < n && chars[from] != c)
            ++from;
        // Gives n when the character is missing, so an unclosed bracket or quote runs to the end
        // of the text.
        return from;
    };

    int i = 0;
    while (i < n)
    {
        const auto c = chars[i];
        if (isBlank (c))
        {
            ++i;
        }
        else if (c == ',')
        {
            result.push_back (restSyllable());
            ++i;
        }
        else if (c == '[')
        {
            const auto end = find (']', i + 1);
            result.push_back (rawPhonemeSyllable (slice (i + 1, end).trim()));
            // Steps over the closing bracket. With none found, end + 1 would be n + 1, so it is
            // held at n.
            i = std::min (end + 1, n);
        }
        else if (c == '"')
        {
            const auto end = find ('"', i + 1);
            // Quoted words are cut into pieces that each become a syllable: "amazing" gives three
            // in quotes and one without them.
            for (const auto& word : juce::StringArray::fromTokens (slice (i + 1, end), " ", ""))
                if (word.isNotEmpty())
                    for (const auto& piece : wordPieces (word))
                        result.push_back (tokenSyllable (piece));
            i = std::min (end + 1, n);
        }
        else
        {
            const auto start = i;
            int star = -1;
            // The branches above took the characters that end a word, so i moves on by at least
            // one and the outer loop must finish. The first "*" decides: in "la*3*5" the count
            // text is "3*5", which reads as 3.
            for (; i < n && ! endsWord (chars[i]); ++i)
                if (chars[i] == '*' && star < 0)
                    star = i;
            const auto count = star >= 0 ? repeatCount (slice (star + 1, i)) : 1;
            // Built once and copied count times. A token that begins with "*" leaves an empty
            // word, whose syllable has no phonemes.
            const auto syllable = tokenSyllable (slice (start, star >= 0 ? star : i));
            for (int r = 0; r < count; ++r)
                result.push_back (syllable);
        }
    }
    return result;
}

juce::StringArray LyricParser::splitWordIntoSyllables (const juce::String& word)
{
    return wordPieces (wellFormed (word));
}

Syllable tokenToSyllable (const juce::String& token)
{
    return tokenSyllable (wellFormed (token));
}

Syllable parseRawPhoneme (const juce::String& text)
{
    return rawPhonemeSyllable (wellFormed (text));
}

namespace
{
// Looks up and classifies letters in a lower-case copy but builds the pieces from the original, so
// capitals still reach tokenSyllable and can stress a piece. The two pointers move together, one
// character at a time.
juce::StringArray wordPieces (const juce::String& word)
{
    const auto lower = word.toLowerCase();
    if (lookUp (lower) != nullptr)
        return { word };

    juce::StringArray pieces;
    juce::String current;
    auto original = word.getCharPointer();
    auto p = lower.getCharPointer();
    juce::juce_wchar previous = 0;
    bool hasPrevious = false;
    while (! p.isEmpty())
    {
        const auto c = *p;
        current << juce::String::charToString (*original);
        ++p;
        ++original;
        const bool consonantAfterVowel = ! isVowel (c) && hasPrevious && isVowel (previous);
        // Cuts after a consonant that stands between two vowels. In "hello" neither "l" has a
        // vowel on both sides, so the word stays whole.
        if (consonantAfterVowel && ! p.isEmpty() && isVowel (*p) && current.length() >= 2)
        {
            pieces.add (current);
            current.clear();
        }
        previous = c;
        hasPrevious = true;
    }
    if (current.isNotEmpty())
        pieces.add (current);

    if (pieces.size() < 2)
        return { word };
    return pieces;
}

Syllable tokenSyllable (const juce::String& token)
{
    Syllable syllable;
    if (token.isEmpty())
        return syllable;
    if (token == "~")
        return restSyllable();
    if (token == "_")
    {
        syllable.phonemes.push_back ({ 0, 1.0f });
        return syllable;
    }

    auto copy = token;
    // All capitals means that upper-casing changes nothing and there is at least one letter from A
    // to Z, so "12" is not stressed.
    if (copy == copy.toUpperCase() && copy.containsAnyOf ("ABCDEFGHIJKLMNOPQRSTUVWXYZ"))
    {
        syllable.stressed = true;
        copy = copy.toLowerCase();
    }
    if (copy.endsWithChar ('_'))
        copy = copy.dropLastCharacters (1);
    // parse has already cut the "*" from unquoted words. This serves quoted pieces and direct
    // calls, where the count is dropped and not applied.
    if (const auto star = copy.indexOfChar ('*'); star >= 0)
        copy = copy.substring (0, star);

    const auto lower = copy.toLowerCase();
    if (const auto* entry = lookUp (lower))
    {
        appendNames (syllable.phonemes, entry->phonemes);
        giveWeightedShares (syllable.phonemes);
    }
    else
    {
        // Blanks and hyphens give no step. "hello" gives h, eh, l, l and ao, each with a share of
        // 0.2.
        for (auto p = lower.getCharPointer(); ! p.isEmpty(); ++p)
            if (*p != ' ' && *p != '-')
                syllable.phonemes.push_back ({ phonemeNamed (letterPhoneme (*p)), 1.0f });
        for (auto& step : syllable.phonemes)
            step.duration = 1.0f / (float) syllable.phonemes.size();
    }

    // A token of hyphens alone gets here and sings phoneme 0 for its whole length; an empty token
    // has already returned without phonemes.
    if (syllable.phonemes.empty())
        syllable.phonemes.push_back ({ 0, 1.0f });
    return syllable;
}

Syllable rawPhonemeSyllable (const juce::String& text)
{
    Syllable syllable;
    if (text.containsChar ('>'))
    {
        syllable.glide = true;
        for (const auto& part : juce::StringArray::fromTokens (text, ">", ""))
            appendNames (syllable.phonemes, part.trim());
    }
    else
    {
        appendNames (syllable.phonemes, text);
    }

    // A lone phoneme keeps the 1 from appendNames. "aa>iy" glides with 0.5 for each step, while
    // "aa iy" shares by weight.
    if (syllable.phonemes.size() > 1)
    {
        if (syllable.glide)
            for (auto& step : syllable.phonemes)
                step.duration = 1.0f / (float) syllable.phonemes.size();
        else
            giveWeightedShares (syllable.phonemes);
    }
    return syllable;
}
} // namespace
} // namespace zarpo
