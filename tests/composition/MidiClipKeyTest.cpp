// Every melodic clip is listed under the key its own notes are in.
//
// The rule that reads a clip's key from its notes: of the 24 major and natural minor keys, take
// those whose scale holds the most note time (every clip here is wholly in one scale, which a
// major key shares with its relative minor); of those, the key whose tonic triad sounds longest in
// the first bar, where every clip states its opening chord. The triad time counts only the part of
// each note inside the first four beats.

#include "composition/MidiClipLibrary.h"

#include "composition/Pattern.h"

#include <gtest/gtest.h>

#include <array>

using namespace zarpo;

namespace
{
struct Key
{
    int tonic = -1; // pitch class, C = 0
    bool minor = false;

    bool operator== (const Key& other) const { return tonic == other.tonic && minor == other.minor; }
};

std::ostream& operator<< (std::ostream& out, const Key& key)
{
    static const char* const names[] = { "C", "C#", "D", "Eb", "E", "F", "F#", "G", "G#", "A", "Bb", "B" };
    if (key.tonic < 0)
        return out << "?";
    return out << names[key.tonic] << (key.minor ? "m" : "");
}

/** "C#m", "Db", "Bbm", ... as a tonic and mode; tonic -1 for any other text. */
Key parseKey (const juce::String& text)
{
    static const std::array<int, 7> letters { 9, 11, 0, 2, 4, 5, 7 }; // A to G
    Key key;
    if (text.isEmpty() || text[0] < 'A' || text[0] > 'G')
        return key;
    int tonic = letters[(size_t) (text[0] - 'A')];
    auto rest = text.substring (1);
    if (rest.startsWith ("#"))
        ++tonic;
    else if (rest.startsWith ("b"))
        --tonic;
    if (rest.startsWith ("#") || rest.startsWith ("b"))
        rest = rest.substring (1);
    if (rest.isNotEmpty() && rest != "m")
        return key;
    key.tonic = (tonic + 12) % 12;
    key.minor = rest == "m";
    return key;
}

bool inScale (const Key& key, int pitch)
{
    static const std::array<int, 7> major { 0, 2, 4, 5, 7, 9, 11 };
    static const std::array<int, 7> minor { 0, 2, 3, 5, 7, 8, 10 };
    const int degree = ((pitch - key.tonic) % 12 + 12) % 12;
    for (const int step : key.minor ? minor : major)
        if (step == degree)
            return true;
    return false;
}

bool inTonicTriad (const Key& key, int pitch)
{
    const int degree = ((pitch - key.tonic) % 12 + 12) % 12;
    return degree == 0 || degree == 7 || degree == (key.minor ? 3 : 4);
}

Key keyOfNotes (const std::vector<Note>& notes)
{
    constexpr double firstBar = 4.0;
    constexpr double tolerance = 1.0e-9;
    double bestScale = -1.0, bestTriad = -1.0;
    Key best;
    for (int tonic = 0; tonic < 12; ++tonic)
        for (const bool minor : { false, true })
        {
            const Key key { tonic, minor };
            double scaleTime = 0.0, triadTime = 0.0;
            for (const auto& n : notes)
            {
                if (inScale (key, n.pitch))
                    scaleTime += n.duration;
                if (n.start < firstBar && inTonicTriad (key, n.pitch))
                    triadTime += std::min (n.start + n.duration, firstBar) - n.start;
            }
            if (scaleTime > bestScale + tolerance || (scaleTime > bestScale - tolerance && triadTime > bestTriad))
            {
                bestScale = scaleTime;
                bestTriad = triadTime;
                best = key;
            }
        }
    return best;
}

std::vector<Note> notesOf (const MidiClipLibrary::MidiClipInfo& clip)
{
    const auto pattern = MidiClipLibrary::createPatternFromClip (clip);
    if (pattern == nullptr)
        return {};
    return pattern->states[(size_t) pattern->activeState].notes;
}

Note note (double start, double duration, int pitch)
{
    Note n;
    n.start = start;
    n.duration = duration;
    n.pitch = pitch;
    return n;
}
} // namespace

TEST (MidiClipKeys, TheRuleReadsScaleAndTonic)
{
    // C# minor and E major share a scale; the opening chord decides between them.
    const std::vector<Note> cSharpMinor { note (0, 4, 49), note (0, 4, 52), note (0, 4, 56), note (4, 4, 57), note (8, 4, 59),
                                          note (12, 4, 54), note (12, 2, 63) };
    EXPECT_EQ (keyOfNotes (cSharpMinor), (Key { 1, true }));
    std::vector<Note> eMajor (cSharpMinor);
    eMajor[0].pitch = 59; // the opening chord becomes E - G# - B
    EXPECT_EQ (keyOfNotes (eMajor), (Key { 4, false }));
    // C minor's notes are not C# minor's.
    std::vector<Note> cMinor (cSharpMinor);
    for (auto& n : cMinor)
        --n.pitch;
    EXPECT_EQ (keyOfNotes (cMinor), (Key { 0, true }));

    EXPECT_EQ (parseKey ("C#m"), (Key { 1, true }));
    EXPECT_EQ (parseKey ("Db"), (Key { 1, false }));
    EXPECT_EQ (parseKey ("Bbm"), (Key { 10, true }));
    EXPECT_EQ (parseKey ("G#m"), (Key { 8, true }));
    EXPECT_EQ (parseKey ("?").tonic, -1);
}

TEST (MidiClipKeys, EveryClipIsListedUnderTheKeyOfItsNotes)
{
    const auto& clips = MidiClipLibrary::getClips();
    ASSERT_EQ (clips.size(), 96u);
    for (const auto& clip : clips)
    {
        SCOPED_TRACE (clip.name + " " + clip.key);
        const auto notes = notesOf (clip);
        ASSERT_FALSE (notes.empty());
        const auto listed = parseKey (clip.key);
        ASSERT_GE (listed.tonic, 0);
        // Wholly in the listed key's scale, and the rule finds that key.
        for (const auto& n : notes)
            EXPECT_TRUE (inScale (listed, n.pitch)) << n.pitch;
        EXPECT_EQ (keyOfNotes (notes), listed);
    }
}
