/*
 * Checks the way from lyric text to sung syllables: whole texts through LyricParser::parse, the
 * cutting of words into pieces, the dictionary and phoneme tables, and finally damaged and random
 * input. Expected syllables are written in the short form that describe produces, so phonemes,
 * stress, rests and glides are compared as one string, while durations are checked apart through
 * sharesOf. The last two tests feed broken bytes and random characters, where staying inside the
 * text and the phoneme table matters more than the exact words.
 */
#include "audio/LyricParser.h"

#include "audio/MeliskPhonemes.h"
#include "support/StringPrinting.h"

#include <gtest/gtest.h>

#include <random>

namespace zarpo
{
namespace
{
/** A syllable as the test reads it: phoneme names joined by blanks, then "!" stressed, "~" rest,
    ">" glide. */
juce::String describe (const Syllable& s)
{
    // The marks follow the names without a blank: a stressed "l aa" reads "l aa!", and a rest,
    // which has no phonemes, reads "~" alone.
    juce::StringArray names;
    for (const auto& step : s.phonemes)
        names.add (phonemeTable[(size_t) step.phoneme].name);
    auto text = names.joinIntoString (" ");
    if (s.stressed)
        text << "!";
    if (s.isRest)
        text << "~";
    if (s.glide)
        text << ">";
    return text;
}

juce::StringArray describeAll (const juce::String& lyric)
{
    juce::StringArray out;
    for (const auto& s : LyricParser::parse (lyric))
        out.add (describe (s));
    return out;
}

std::vector<float> sharesOf (const Syllable& s)
{
    std::vector<float> shares;
    for (const auto& step : s.phonemes)
        shares.push_back (step.duration);
    return shares;
}
} // namespace

TEST (LyricParser, TextsGiveTheSyllablesTheyName)
{
    struct Case
    {
        const char* name;
        const char* text;
        std::vector<const char*> syllables;
    };
    // Some results need two rules at once. In "la*-5" the minus is no digit, so no count is read
    // and the word plays once. In "la* 2" the blank leaves "la*" without a count, and "2" becomes
    // a word of its own that sings aa. The quoted phrase is cut into am, az, ing, grac and e
    // before each piece is spelled.
    const Case cases[] = {
        { "three dictionary words", "la la la", { "l aa", "l aa", "l aa" } },
        { "all capitals stress", "LA", { "l aa!" } },
        { "a capital initial does not", "La", { "l aa" } },
        { "a trailing underscore goes", "LA_", { "l aa!" } },
        { "a lone underscore is a plain aa", "_", { "aa" } },
        { "a repeat count", "la*4", { "l aa", "l aa", "l aa", "l aa" } },
        { "a count of 0 plays once", "la*0", { "l aa" } },
        { "no digits play once", "la*x", { "l aa" } },
        { "a negative count plays once", "la*-5", { "l aa" } },
        { "a blank ends the word before its count", "la* 2", { "l aa", "aa" } },
        { "a bare count repeats an empty word", "*3", { "", "", "" } },
        { "a comma between words is a rest", "la,la", { "l aa", "~", "l aa" } },
        { "each comma is a rest", "la , , la", { "l aa", "~", "~", "l aa" } },
        { "a tilde word is a rest", "la ~ la", { "l aa", "~", "l aa" } },
        { "a glide", "[aa>ow]", { "aa ow>" } },
        { "raw phonemes", "[aa ow]", { "aa ow" } },
        { "phoneme names are case-sensitive", "[AA]", { "aa" } },
        { "empty brackets sing nothing", "[]", { "" } },
        { "an unclosed bracket runs to the end", "la [iy", { "l aa", "iy" } },
        { "a quoted phrase is cut into syllables", "\"amazing grace\"", { "aa m", "aa z", "iy n g", "g r aa k", "eh" } },
        { "an unclosed quote runs to the end", "\"lala", { "l aa l", "aa" } },
        { "an unknown word is spelled", "hello", { "h eh l l ao" } },
        { "a quoted word that gives one piece stays whole", "\"hello\"", { "h eh l l ao" } },
        { "the do exception", "do", { "d uw" } },
        { "the me exception", "me", { "m iy" } },
        { "ch is no phoneme", "chi", { "aa iy" } },
        { "the first of two entries wins", "hey", { "h ey" } },
        { "digits and punctuation sing aa", "l4!", { "l aa aa" } },
        { "hyphens are skipped", "a-b", { "aa b" } },
        { "a tab inside quotes stays in the word", "\"l\ta\"", { "l aa aa" } },
        { "a comma inside quotes sings aa", "\"la,la\"", { "l aa aa l aa" } },
        { "line breaks separate words", "la\r\nmi", { "l aa", "m iy" } },
        { "an empty text", "", {} },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        juce::StringArray expected;
        for (const auto* s : c.syllables)
            expected.add (s);
        // Joining both lists into one string makes a failure print all syllables of the text, not
        // just the first that differs.
        EXPECT_EQ (describeAll (juce::CharPointer_UTF8 (c.text)).joinIntoString (" | "), expected.joinIntoString (" | "));
    }
}

TEST (LyricParser, SharesFollowTheWeightsOrSplitEvenly)
{
    struct Case
    {
        const char* name;
        const char* text;
        size_t syllable;
        std::vector<float> shares;
    };
    // A weighted share is the phoneme's weight divided by the sum of the syllable: aa weighs 1 and
    // ow 1.2, which gives 1 / 2.2 and 1.2 / 2.2. The same two phonemes as a glide get 0.5 each,
    // because a glide ignores the weights. Spelled words ignore them too, so the five phonemes of
    // "hello" get 0.2 each.
    const Case cases[] = {
        { "dictionary words share by weight", "la", 0, { 1.0f / 3.0f, 2.0f / 3.0f } },
        { "raw phonemes share by weight", "[aa ow]", 0, { 1.0f / 2.2f, 1.2f / 2.2f } },
        { "a glide splits evenly", "[aa>ow]", 0, { 0.5f, 0.5f } },
        { "one raw phoneme keeps 1", "[ow]", 0, { 1.0f } },
        { "spelled words split evenly", "hello", 0, { 0.2f, 0.2f, 0.2f, 0.2f, 0.2f } },
        { "a quoted piece is spelled", "\"amazing grace\"", 0, { 0.5f, 0.5f } },
        { "a longer quoted piece", "\"amazing grace\"", 3, { 0.25f, 0.25f, 0.25f, 0.25f } },
        { "ch reads aa at its weight", "chi", 0, { 0.5f, 0.5f } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto syllables = LyricParser::parse (c.text);
        // Both ASSERTs guard an index: this one the syllable picked below, the next one the loop
        // that walks two lists in step.
        ASSERT_GT (syllables.size(), c.syllable);
        const auto shares = sharesOf (syllables[c.syllable]);
        ASSERT_EQ (shares.size(), c.shares.size());
        for (size_t i = 0; i < shares.size(); ++i)
            EXPECT_NEAR (shares[i], c.shares[i], 1.0e-6f) << "step " << i;
    }
}

TEST (LyricParser, RepeatsAreLimitedTo32)
{
    // The second count has twenty digits and is too large for a 64-bit integer, so it must reach
    // the limit without wrapping round to a small or negative number. 32 itself is still allowed.
    EXPECT_EQ (LyricParser::parse ("la*99").size(), 32u);
    EXPECT_EQ (LyricParser::parse ("la*99999999999999999999").size(), 32u);
    EXPECT_EQ (LyricParser::parse ("la*32").size(), 32u);
}

TEST (LyricParser, SplittingCutsAfterTheConsonantOfVowelConsonantVowel)
{
    struct Case
    {
        const char* word;
        std::vector<const char*> pieces;
    };
    // The search goes on after each cut: "amazing" has a-m-a, which cuts off "am", then a-z-i in
    // the rest, which cuts off "az", and "ing" has no further vowel. Two consonants between the
    // vowels, as in "hello" and "singing", give no cut.
    const Case cases[] = {
        { "amazing", { "am", "az", "ing" } }, { "lala", { "lal", "a" } }, { "hello", { "hello" } },
        { "singing", { "singing" } },         { "Amazing", { "Am", "az", "ing" } }, { "sol", { "sol" } },
        { "lalo", { "lal", "o" } },           { "strength", { "strength" } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.word);
        juce::StringArray expected;
        for (const auto* p : c.pieces)
            expected.add (p);
        EXPECT_EQ (LyricParser::splitWordIntoSyllables (c.word).joinIntoString (" | "), expected.joinIntoString (" | "));
    }
    // By the letters alone, o-v-e would be cut into "lov" and "e"; the dictionary is asked first.
    EXPECT_EQ (LyricParser::splitWordIntoSyllables ("love"), juce::StringArray ({ "love" })) << "a dictionary word stays whole";
}

TEST (LyricParser, DictionaryHoldsTheGridThenTheWords)
{
    // The grid takes indices 0 to 84 and the other words 85 to 143. A changed size stops the test
    // here, before the fixed indices below are read.
    ASSERT_EQ (syllableDict.size(), 144u);
    EXPECT_STREQ (syllableDict[0].word, "la");
    EXPECT_STREQ (syllableDict[84].word, "zu");
    EXPECT_STREQ (syllableDict[84].phonemes, "z uw");
    EXPECT_STREQ (syllableDict[85].word, "ah");
    EXPECT_STREQ (syllableDict[143].word, "you");
    // Every name the dictionary uses is a phoneme, but "ch".
    auto isPhoneme = [] (const juce::String& name)
    {
        return std::any_of (phonemeTable.begin(), phonemeTable.end(), [&] (const auto& p) { return name == p.name; });
    };
    for (const auto& entry : syllableDict)
        for (const auto& name : juce::StringArray::fromTokens (entry.phonemes, " ", ""))
            EXPECT_EQ (isPhoneme (name), name != "ch") << entry.word << ": " << name;
}

TEST (LyricParser, TextFromUncheckedBytesIsReadWithinItsEnd)
{
    // A stray lead byte at the end would send the framework's character walk past the text.
    const char bytes[] = { 'l', 'a', ' ', '[', 'a', 'a', (char) 0xf0, '\0', 'x', 'x', 'x', 'x' };
    // The end pointer stands just behind the lead byte 0xf0, which announces a character of four
    // bytes although none of the other three belongs to the text.
    const juce::String text (juce::CharPointer_UTF8 (bytes), juce::CharPointer_UTF8 (bytes + 7));
    const auto syllables = LyricParser::parse (text);
    ASSERT_EQ (syllables.size(), 2u);
    EXPECT_EQ (describe (syllables[0]), "l aa");
    EXPECT_EQ (describe (syllables[1]), "aa") << "the stray byte makes an unknown name";
    // Only the first phoneme is compared, since the rest of this token contains the bracket and
    // the stray byte.
    EXPECT_EQ (describe (tokenToSyllable (text)).upToFirstOccurrenceOf (" ", false, false), "l");
    EXPECT_EQ (LyricParser::splitWordIntoSyllables (text).size(), 1);
    EXPECT_TRUE (parseRawPhoneme (text).phonemes.size() >= 2);
}

TEST (LyricParser, RandomTextsNeverFailAndKeepEveryIndexInTheTable)
{
    // Bounded: a fixed seed, a fixed number of texts, each of at most 200 characters.
    std::mt19937 random (20261219);
    // The escapes at the end are one two-byte and one three-byte UTF-8 character, so the parser
    // also meets text where bytes and characters differ in number.
    const juce::String alphabet = juce::CharPointer_UTF8 ("aeiouylmnrsd AEIOU ,~_*[]>\"\t\n\r-0123456789\xc3\xa9\xe2\x82\xac");
    for (int round = 0; round < 2000; ++round)
    {
        juce::String text;
        // The remainder is 0 to 199, so empty texts occur too, and the control character added in
        // every seventh round brings the longest text to 200. That character is 1 to 31, never 0,
        // which would end the string.
        const auto length = (int) (random() % 200);
        for (int i = 0; i < length; ++i)
            text << juce::String::charToString (alphabet[(int) (random() % (unsigned) alphabet.length())]);
        // Some raw control characters as well.
        if (round % 7 == 0)
            text << juce::String::charToString ((juce::juce_wchar) (1 + random() % 31));

        for (const auto& s : LyricParser::parse (text))
        {
            for (const auto& step : s.phonemes)
            {
                // The index is used to look up phonemeTable without a further check, as describe
                // does, so both bounds matter. Each failure prints the text, which is enough to
                // repeat the case alone.
                ASSERT_GE (step.phoneme, 0) << text;
                ASSERT_LT (step.phoneme, (int) phonemeTable.size()) << text;
                ASSERT_TRUE (std::isfinite (step.duration)) << text;
            }
            if (s.isRest)
                ASSERT_TRUE (s.phonemes.empty()) << text;
        }
    }
}
} // namespace zarpo
