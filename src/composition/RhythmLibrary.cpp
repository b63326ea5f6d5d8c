/*
 * Holds a fixed table of named rhythms and computes further ones from numeric parameters. Lookups
 * go through theTable(), whose first use builds the table, and hand out references into it. The
 * by-value generators reserve list space for valid arguments and then call their Into form, which
 * does the work. Each Into form sets name and length and clears the hits before it checks its
 * arguments, so refused input leaves a named pattern without hits.
 */
#include "composition/RhythmLibrary.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

namespace zarpo
{
namespace
{
    // The three lists must have equal length, since one index reads the onset, probability and
    // accent of a hit; nothing here checks that. The length defaults to one bar of four beats.
    RhythmPattern makePattern (const char* name, std::vector<double> onsets, std::vector<float> probabilities,
                               std::vector<float> accents, double lengthBeats = 4.0)
    {
        return { name, std::move (onsets), std::move (probabilities), std::move (accents), lengthBeats };
    }

    RhythmPattern makeSixteenths()
    {
        RhythmPattern p;
        p.name = "Sixteenths";
        for (int i = 0; i < 16; ++i)
        {
            const bool onBeat = i % 4 == 0, even = i % 2 == 0;
            // Three strengths by position: i = 4 lands on beat 1.0 with 1.0/1.0, i = 2 on 0.5 with
            // 0.6/0.7, and i = 3 on 0.75 with 0.4/0.5 (probability/accent).
            p.addHit (i * 0.25, onBeat ? 1.0f : (even ? 0.6f : 0.4f), onBeat ? 1.0f : (even ? 0.7f : 0.5f));
        }
        return p;
    }

    RhythmLibrary::Table buildTable()
    {
        RhythmLibrary::Table table;
        // Using p.name beside std::move (p) works because emplace takes references and the map's
        // pair builds its key before its value: the name is copied before the pattern is moved
        // from. A name already in the table would keep its first pattern.
        const auto add = [&table] (RhythmPattern p) { table.emplace (p.name, std::move (p)); };

        add (makePattern ("Straight Quarters", { 0, 1, 2, 3 }, { 1, 1, 1, 1 }, { 1.0f, 0.8f, 0.9f, 0.8f }));
        add (makePattern ("Straight Eighths", { 0, 0.5, 1, 1.5, 2, 2.5, 3, 3.5 },
                          { 1.0f, 0.7f, 1.0f, 0.7f, 1.0f, 0.7f, 1.0f, 0.7f },
                          { 1.0f, 0.6f, 0.8f, 0.6f, 0.9f, 0.6f, 0.8f, 0.6f }));
        add (makeSixteenths());
        // Off-beats sit at about two thirds of the beat instead of half.
        add (makePattern ("Swung Eighths", { 0, 0.67, 1, 1.67, 2, 2.67, 3, 3.67 },
                          { 1.0f, 0.8f, 1.0f, 0.8f, 1.0f, 0.8f, 1.0f, 0.8f },
                          { 1.0f, 0.7f, 0.9f, 0.7f, 0.9f, 0.7f, 0.9f, 0.7f }));
        add (makePattern ("Funk", { 0, 0.25, 0.75, 1, 1.5, 2, 2.25, 2.75, 3, 3.5 },
                          { 1.0f, 0.9f, 0.8f, 0.9f, 0.7f, 1.0f, 0.9f, 0.8f, 0.9f, 0.7f },
                          { 1.0f, 0.7f, 0.6f, 0.8f, 0.5f, 0.9f, 0.7f, 0.6f, 0.8f, 0.5f }));
        add (makePattern ("Bossa Nova", { 0, 1.5, 3, 3.5 }, { 1.0f, 0.9f, 1.0f, 0.9f }, { 1.0f, 0.8f, 0.9f, 0.7f }));
        // The claves span two bars, so they pass 8 beats instead of the default 4. The onsets of
        // 2-3 are those of 3-2 with the bars exchanged: 0, 1.5, 2.5 moves to 4, 5.5, 6.5, and 4, 5
        // moves to 0, 1.
        add (makePattern ("Clave 3-2", { 0, 1.5, 2.5, 4, 5 }, { 1, 1, 1, 1, 1 }, { 1.0f, 0.9f, 0.9f, 0.9f, 0.8f }, 8.0));
        add (makePattern ("Clave 2-3", { 0, 1, 4, 5.5, 6.5 }, { 1, 1, 1, 1, 1 }, { 1.0f, 0.8f, 0.9f, 0.9f, 0.8f }, 8.0));
        return table;
    }

    // The table is const and map entries stay at their address, so the references given out by the
    // lookups remain valid until static destruction.
    const RhythmLibrary::Table& theTable()
    {
        static const RhythmLibrary::Table table = buildTable();  // once-only, thread-safe
        return table;
    }

    // For built-in names only: at() throws std::out_of_range when the spelling differs from the
    // one in buildTable(), so rename in both places.
    const RhythmPattern& entry (const char* name)
    {
        return theTable().at (juce::String (name));
    }

    /** Replaces the name only when it differs, so a reused pattern keeps its text storage. */
    void setName (juce::String& name, const char* text)
    {
        if (name != text)
            name = juce::String (text);
    }

    /** True when the accumulator rule marks step j of a hits-in-steps Euclidean rhythm: the
        running sum (j + 1) * hits passes another multiple of steps at j. */
    bool isEuclideanHit (std::int64_t j, std::int64_t hits, std::int64_t steps) noexcept
    {
        // With 3 hits in 8 steps the quotient rises at j = 2 (9/8), 5 (18/8) and 7 (24/8). For
        // hits <= steps it rises by at most one per step and by exactly hits over the whole cycle.
        // Step 0 is marked only when hits equals steps. The products of two int values fit in 64
        // bits; steps must not be 0.
        return ((j + 1) * hits) / steps != (j * hits) / steps;
    }

    /** Room for the most hits a generator can make, so a new pattern grows its lists only once. */
    void reserveHits (RhythmPattern& p, size_t count)
    {
        p.onsets.reserve (count);
        p.probabilities.reserve (count);
        p.accents.reserve (count);
    }

    // Shared by the generators and their by-value wrappers, so that a count is converted to size_t
    // only once it is known to be positive.
    bool isValidEuclidean (int hits, int steps) noexcept
    {
        return hits > 0 && steps > 0 && hits <= steps;
    }

    // A start letter and one replacement string per letter. A null rule means that the letter is
    // kept as it is.
    struct LSystemRules
    {
        char axiom;
        const char* a;
        const char* b;
        const char* x;

        const char* ruleFor (char letter) const noexcept
        {
            switch (letter)
            {
                case 'A': return a;
                case 'B': return b;
                case 'X': return x;
                default:  return nullptr;
            }
        }
    };

    // In each preset the rule for the axiom begins with the axiom itself, which makes every string
    // a prefix of the next one. generateLSystemInto relies on this when it cuts strings short, so
    // a new preset must keep it. No rule may be empty either, or strings could shrink.
    LSystemRules rulesFor (const juce::String& preset) noexcept
    {
        if (preset == "Fibonacci")  return { 'A', "AB", "A", nullptr };
        if (preset == "Cantor")     return { 'A', "ABA", "BBB", nullptr };
        if (preset == "Koch")       return { 'A', "ABBA", "BB", nullptr };
        if (preset == "Thue-Morse") return { 'A', "AB", "BA", nullptr };
        return { 'X', "BX", "AB", "XA" };   // "Binary" and every other name
    }
} // namespace

// Orders by UTF-8 bytes, so case matters and the order does not depend on the locale. It also sets
// the order of getPatternNames(): "Clave 2-3" comes before "Clave 3-2", although it is added
// later.
bool RhythmLibrary::NameOrder::operator() (const juce::String& a, const juce::String& b) const noexcept
{
    return std::strcmp (a.toRawUTF8(), b.toRawUTF8()) < 0;
}

const RhythmLibrary::Table& RhythmLibrary::getPatterns() { return theTable(); }
// Calling this early moves the allocations of the table build out of the first lookup.
void RhythmLibrary::initializePatterns() { (void) theTable(); }

juce::StringArray RhythmLibrary::getPatternNames()
{
    juce::StringArray names;
    for (const auto& [name, pattern] : theTable())
        names.add (name);
    return names;
}

const RhythmPattern& RhythmLibrary::getByName (const juce::String& name)
{
    // Found once and kept, so an unknown name costs one failed search and not a second one for the
    // fallback.
    static const RhythmPattern& fallback = entry ("Straight Quarters");
    const auto& table = theTable();
    const auto found = table.find (name);
    return found != table.end() ? found->second : fallback;
}

// These getters search the table on their first call only; later calls return the kept reference
// without building a juce::String.
const RhythmPattern& RhythmLibrary::getStraightQuarters() { static const auto& p = entry ("Straight Quarters"); return p; }
const RhythmPattern& RhythmLibrary::getStraightEighths()  { static const auto& p = entry ("Straight Eighths");  return p; }
const RhythmPattern& RhythmLibrary::getSixteenths()       { static const auto& p = entry ("Sixteenths");        return p; }
const RhythmPattern& RhythmLibrary::getSwungEighths()     { static const auto& p = entry ("Swung Eighths");     return p; }
const RhythmPattern& RhythmLibrary::getFunkPattern()      { static const auto& p = entry ("Funk");              return p; }
const RhythmPattern& RhythmLibrary::getBossaNova()        { static const auto& p = entry ("Bossa Nova");        return p; }
const RhythmPattern& RhythmLibrary::getClave32()          { static const auto& p = entry ("Clave 3-2");         return p; }
const RhythmPattern& RhythmLibrary::getClave23()          { static const auto& p = entry ("Clave 2-3");         return p; }

juce::StringArray RhythmLibrary::getLSystemPresetNames()
{
    return { "Binary", "Fibonacci", "Cantor", "Koch", "Thue-Morse" };
}

//==============================================================================
void RhythmLibrary::generateEuclideanInto (RhythmPattern& out, int hits, int steps, int rotation)
{
    // Formatted on the stack, so that setName touches the pattern's string only when the numbers
    // have changed. Even four 11-character integers fit the larger buffer of the nested form.
    char name[64];
    std::snprintf (name, sizeof (name), "Euclidean %d/%d", hits, steps);
    setName (out.name, name);
    out.lengthBeats = steps;
    out.clearHits();
    if (! isValidEuclidean (hits, steps))
        return;

    const std::int64_t n = steps;
    // The % operator keeps the sign of the dividend, hence the second step: rotation -3 with n = 8
    // gives -3, then 5. The result is always in 0 to n - 1.
    const std::int64_t r = ((std::int64_t (rotation) % n) + n) % n;
    // Reading the rhythm at k + r moves it left by r: 3 hits in 8 steps fall on 2, 5, 7 unrotated
    // and on 0, 3, 5 with rotation 2. Only a hit on the first step gets the full accent.
    for (std::int64_t k = 0; k < n; ++k)
        if (isEuclideanHit ((k + r) % n, hits, n))
            out.addHit (double (k), 1.0f, k == 0 ? 1.0f : 0.8f);
}

RhythmPattern RhythmLibrary::generateEuclidean (int hits, int steps, int rotation)
{
    RhythmPattern p;
    // Checked first because a negative count would turn into a huge size_t and make reserve throw.
    if (isValidEuclidean (hits, steps))
        reserveHits (p, size_t (hits));
    generateEuclideanInto (p, hits, steps, rotation);
    return p;
}

void RhythmLibrary::generateNestedEuclideanInto (RhythmPattern& out, int outerHits, int outerSteps, int innerHits, int innerSteps)
{
    char name[96];
    std::snprintf (name, sizeof (name), "Nested E(%d/%d,%d/%d)", outerHits, outerSteps, innerHits, innerSteps);
    setName (out.name, name);
    out.lengthBeats = outerSteps;
    out.clearHits();
    if (! isValidEuclidean (outerHits, outerSteps) || ! isValidEuclidean (innerHits, innerSteps))
        return;

    // Each outer hit step is one beat long and holds a whole inner cycle. Outer 2/4 marks steps 1
    // and 3 and inner 2/3 marks 1 and 2, giving onsets near 1.33, 1.67, 3.33 and 3.67. Inner
    // offsets stay within their beat, so the onsets come out in playing order.
    const double stepFraction = 1.0 / innerSteps;
    for (std::int64_t o = 0; o < outerSteps; ++o)
    {
        if (! isEuclideanHit (o, outerHits, outerSteps))
            continue;
        for (std::int64_t i = 0; i < innerSteps; ++i)
        {
            if (! isEuclideanHit (i, innerHits, innerSteps))
                continue;
            const double t = stepFraction * double (i) + double (o);
            // By exact arithmetic t is below the length; the test drops an onset that rounding has
            // lifted onto the loop end.
            if (t < out.lengthBeats)
                out.addHit (t, 1.0f, 0.8f);
        }
    }
}

RhythmPattern RhythmLibrary::generateNestedEuclidean (int outerHits, int outerSteps, int innerHits, int innerSteps)
{
    RhythmPattern p;
    if (isValidEuclidean (outerHits, outerSteps) && isValidEuclidean (innerHits, innerSteps))
        reserveHits (p, size_t (outerHits) * size_t (innerHits));
    generateNestedEuclideanInto (p, outerHits, outerSteps, innerHits, innerSteps);
    return p;
}

void RhythmLibrary::generateFromDensityCurveInto (RhythmPattern& out, int steps, float shape)
{
    setName (out.name, "Density Curve");
    out.lengthBeats = steps;
    out.clearHits();
    if (steps <= 0)
        return;

    // The exponent is 2 * (1 - shape) + 0.1: 2.1 for shape 0, 1.1 for 0.5 and 0.1 for 1. With 8
    // steps these give 6, 5 and 1 hits, from step 0 onward. Above about 1.05 the exponent is
    // negative, no value exceeds 0.5 and the pattern stays empty.
    const float exponent = (1.0f - shape) + (1.0f - shape) + 0.1f;
    for (int j = 0; j < steps; ++j)
    {
        const float v = 1.0f - std::pow (float (j) / float (steps), exponent);
        // The curve value serves as both probability and accent, so hits grow rarer and softer
        // together.
        if (v > 0.5f)
            out.addHit (double (j), v, v);
    }
}

RhythmPattern RhythmLibrary::generateFromDensityCurve (int steps, float shape)
{
    RhythmPattern p;
    if (steps > 0)
        reserveHits (p, size_t (steps));
    generateFromDensityCurveInto (p, steps, shape);
    return p;
}

void RhythmLibrary::generateLSystemInto (RhythmPattern& out, const juce::String& presetName, int iterations, int length)
{
    static constexpr const char* prefix = "L-System ";
    // Compares length, start and end instead of building the joined name, which would allocate on
    // each call. The length test is what makes the two partial matches prove equality.
    const bool sameName = out.name.length() == int (std::strlen (prefix)) + presetName.length()
                       && out.name.startsWith (prefix) && out.name.endsWith (presetName);
    if (! sameName)
        out.name = prefix + presetName;
    out.lengthBeats = length;
    out.clearHits();
    if (length <= 0)
        return;

    // Every preset's string starts with the string of the iteration before, so only the first
    // `length` letters can ever be read: rewriting keeps at most that many and stops once it has
    // them, whatever the number of iterations.
    const auto cap = size_t (length);
    // Up to 256 steps fit in the stack buffers; a longer pattern uses two heap buffers of cap
    // letters. The empty strings cost no allocation until resized.
    std::array<char, 256> stackA, stackB;
    std::string heapA, heapB;
    char* current = stackA.data();
    char* next = stackB.data();
    if (cap > stackA.size())
    {
        heapA.resize (cap);
        heapB.resize (cap);
        current = heapA.data();
        next = heapB.data();
    }

    const auto rules = rulesFor (presetName);
    current[0] = rules.axiom;
    size_t currentLength = 1;
    // Fibonacci with 3 iterations goes A, AB, ABA, ABAAB. With zero or fewer iterations the axiom
    // alone remains, which puts a hit on every step.
    for (int iteration = 0; iteration < iterations && currentLength < cap; ++iteration)
    {
        size_t n = 0;
        // Stopping at cap loses nothing that is needed: each letter yields at least one letter, so
        // the first cap letters of the result depend only on the first cap letters of the source.
        for (size_t i = 0; i < currentLength && n < cap; ++i)
        {
            if (const char* rule = rules.ruleFor (current[i]))
                for (; *rule != 0 && n < cap; ++rule)
                    next[n++] = *rule;
            else
                next[n++] = current[i];
        }
        // Only the pointers change places, so the buffer just read becomes the target of the next
        // pass.
        std::swap (current, next);
        currentLength = n;
    }

    // A string shorter than the pattern repeats. ABAAB over 8 steps reads ABAABABA, with hits on
    // 0, 2, 3, 5 and 7; B is a rest. currentLength is at least 1, so the remainder is defined.
    for (size_t j = 0; j < cap; ++j)
    {
        const char letter = current[j % currentLength];
        if (letter == 'A' || letter == 'X')
            out.addHit (double (j), 1.0f, j == 0 ? 1.0f : 0.8f);
    }
}

RhythmPattern RhythmLibrary::generateLSystem (const juce::String& presetName, int iterations, int length)
{
    RhythmPattern p;
    // Any step may turn out to be a hit, so length is the upper bound.
    if (length > 0)
        reserveHits (p, size_t (length));
    generateLSystemInto (p, presetName, iterations, length);
    return p;
}
} // namespace zarpo
