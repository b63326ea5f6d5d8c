/*
 * Measures a list of notes and writes the results into a MusicalProfile. The whole-list analysis
 * caps and sorts the notes, then runs the partial analyses over them in turn; the rhythm analysis
 * first turns the hits of the active state into notes and runs a smaller set. Order matters where
 * one result feeds another: the pitch histogram decides the scale, the scale decides the degree
 * weights, and note density and phrase length together give the motive length. Learning from a
 * list and learning a single note share one routine, so both build the same kind of table key.
 * Between calls only a per-thread key buffer survives, and it is reset before each use.
 */
#include "composition/MusicalAnalyzer.h"

#include "composition/Rhythm.h"

#include "composition/ScaleLibrary.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <numeric>

namespace zarpo
{
namespace
{
    constexpr size_t maxAnalyzedNotes = 256;

    int pitchClassOf (std::int64_t pitch) noexcept
    {
        // The remainder keeps the sign of the pitch, so -1 gives -1 and is lifted to 11; the
        // result is a valid index into a 12-element histogram.
        const auto pc = int (pitch % 12);
        return pc < 0 ? pc + 12 : pc;
    }

    int clampToInt (std::int64_t value) noexcept
    {
        // The difference of two int pitches may not fit an int, so callers compute it in 64 bits
        // and it is limited here before narrowing.
        return int (std::clamp<std::int64_t> (value, INT_MIN, INT_MAX));
    }

    int clampedInterval (std::int64_t from, std::int64_t to) noexcept
    {
        return int (std::clamp<std::int64_t> (to - from, -12, 12));
    }

    /** A strict weak order on doubles that puts values that are not a number last, so that
        damaged input can never break a sort. */
    bool lessWithNanLast (double a, double b) noexcept
    {
        // Both tests are needed: two values that are not a number must compare as equal, so a is
        // checked first and returns false even when b is one too.
        if (std::isnan (a))
            return false;
        if (std::isnan (b))
            return true;
        return a < b;
    }

    /** Pearson correlation of x with the centred values hc (whose squares sum to hSquares);
        0 when the denominator vanishes. */
    double correlation (const std::array<double, 12>& x, const std::array<double, 12>& hc, double hSquares) noexcept
    {
        const double mean = std::accumulate (x.begin(), x.end(), 0.0) / 12.0;
        double products = 0.0, xSquares = 0.0;
        for (size_t p = 0; p < 12; ++p)
        {
            const double xc = x[p] - mean;
            products += xc * hc[p];
            xSquares += xc * xc;
        }
        // A histogram or template without spread makes this zero, and the threshold also catches
        // values that are only rounding residue.
        const double den = std::sqrt (xSquares * hSquares);
        return den > 0.0001 ? products / den : 0.0;
    }

    template <typename Template>
    std::array<double, 12> laidOnRoot (const Template& templ, int root) noexcept
    {
        // Rotates the template so that its tonic lands on root. With root 2, x[2] takes templ[0]
        // and x[0] takes templ[10].
        std::array<double, 12> x {};
        for (int p = 0; p < 12; ++p)
            x[size_t (p)] = double (templ[size_t (pitchClassOf (p - root))]);
        return x;
    }

    double pearson (const std::vector<float>& t, const std::vector<float>& y) noexcept
    {
        // Needs t and y of equal, non-zero length. Unlike correlation above, it centres both
        // series itself.
        const auto n = double (t.size());
        const double tMean = std::accumulate (t.begin(), t.end(), 0.0) / n;
        const double yMean = std::accumulate (y.begin(), y.end(), 0.0) / n;
        double products = 0.0, tSquares = 0.0, ySquares = 0.0;
        for (size_t i = 0; i < t.size(); ++i)
        {
            const double tc = t[i] - tMean, yc = y[i] - yMean;
            products += tc * yc;
            tSquares += tc * tc;
            ySquares += yc * yc;
        }
        const double root = std::sqrt (tSquares * ySquares);
        return root > 0.0001 ? products / root : 0.0;
    }

    void addContinuation (MusicalProfile::Transitions& transitions, const MultiDimContext& key, const TransitionEntry& continuation)
    {
        auto found = transitions.find (key);
        if (found == transitions.end())
            found = transitions.emplace (key, std::vector<TransitionEntry> {}).first;   // a new context: the model grows
        auto& entries = found->second;
        for (auto& entry : entries)
        {
            // Pitch class and duration bucket alone identify a continuation. The stored interval
            // stays that of the first sighting, even if a later one arrives from another octave.
            if (entry.pitchClass == continuation.pitchClass && entry.durationBucket == continuation.durationBucket)
            {
                entry.count += 1;
                // Averaging with the newest value gives it half the weight: 0.4, then 0.8, then
                // 1.0 yields 0.6 and then 0.8, not the plain mean.
                entry.velocity = (entry.velocity + continuation.velocity) * 0.5f;
                return;
            }
        }
        entries.push_back (continuation);
    }

    /** The key and continuation for the note that follows `preceding` (oldest first, at least
        order of them unless order is 0). */
    template <typename PrecedingAt>
    void learnContinuation (MusicalProfile& profile, const Note& next, PrecedingAt&& precedingAt, size_t precedingCount, size_t order)
    {
        // One key per thread, reused: learning a context the model already knows allocates nothing,
        // which matters where notes are learnt on the clock thread.
        thread_local MultiDimContext key;
        // The buffer still holds the previous call's key, so every field is reset; the two
        // conditional assignments below may leave their fields at 0.
        key.pitchClasses.clear();
        key.lastInterval = 0;
        key.durationBucket = 0;
        // precedingCount must be at least order, or the unsigned subtraction wraps. Both callers
        // ensure this before calling.
        for (size_t i = precedingCount - order; i < precedingCount; ++i)
            key.pitchClasses.push_back (pitchClassOf (precedingAt (i).pitch));
        // Interval and bucket depend on how many notes precede, not on order, so they enter the
        // key even when order is 0 or 1.
        if (precedingCount >= 2)
            key.lastInterval = clampedInterval (precedingAt (precedingCount - 2).pitch, precedingAt (precedingCount - 1).pitch);
        if (precedingCount >= 1)
            key.durationBucket = MusicalAnalyzer::durationToBucket (precedingAt (precedingCount - 1).duration);

        TransitionEntry continuation;
        continuation.pitchClass = pitchClassOf (next.pitch);
        // The interval is kept whole here, while the key clamps its own to an octave: a leap from
        // 60 to 79 is stored as 19, but appears as 12 in the key for the note after it.
        continuation.interval = precedingCount >= 1 ? clampToInt (std::int64_t (next.pitch) - precedingAt (precedingCount - 1).pitch) : 0;
        continuation.durationBucket = MusicalAnalyzer::durationToBucket (next.duration);
        continuation.velocity = next.velocity;
        continuation.count = 1;
        addContinuation (profile.styleTransitions, key, continuation);
    }
} // namespace

//==============================================================================
MusicalProfile MusicalAnalyzer::analyze (const std::vector<Note>& notes)
{
    MusicalProfile profile;
    if (notes.empty())
        return profile;

    // The cut comes before the sort, so it takes the first notes in the caller's order, not the
    // earliest ones. The copy leaves the caller's list untouched.
    std::vector<Note> sorted (notes.begin(), notes.begin() + std::ptrdiff_t (std::min (notes.size(), maxAnalyzedNotes)));
    std::stable_sort (sorted.begin(), sorted.end(),
                      [] (const Note& a, const Note& b) { return lessWithNanLast (a.start, b.start); });

    analyzePitch (sorted, profile);
    analyzeIntervals (sorted, profile);
    analyzeRhythmStats (sorted, profile);
    analyzeVelocity (sorted, profile);
    // A context of two notes plus the note that follows needs three notes.
    if (sorted.size() >= 3)
        buildTransitions (sorted, profile, 2);

    std::tie (profile.contourShape, profile.contourStrength) = detectContour (sorted);
    profile.phraseLength = detectPhraseLength (sorted);

    // Half the notes expected in one phrase: 4 beats at 2 notes per beat give 4. Both factors must
    // have been set by the steps above.
    const double motive = std::round (profile.phraseLength * double (profile.noteDensity) * 0.5);
    // The range is tested on the double because converting an out-of-range value to int is
    // undefined.
    if (! (motive >= double (INT_MIN) && motive <= double (INT_MAX)))
        profile.motiveLength = 2;   // not a number or beyond int: counts as below the range
    else
        profile.motiveLength = std::clamp (int (motive), 2, 8);
    return profile;
}

MusicalProfile MusicalAnalyzer::analyzeRhythm (const Rhythm& rhythm)
{
    // The index is loaded once and clamped, so the whole analysis works on one state within the
    // array.
    const auto& state = rhythm.states[(size_t) std::clamp (rhythm.activeState.load(), 0, Rhythm::maxStates - 1)];
    std::vector<Note> notes;
    for (const auto& lane : state.lanes)
        for (const auto& hit : lane.hits)
        {
            Note note;
            note.start = hit.start;
            note.duration = Rhythm::hitBeats;
            note.pitch = lane.midiNote;
            note.velocity = hit.velocity;
            note.channel = 1;
            note.velocityVar = 0.0f;
            notes.push_back (note);
        }

    MusicalProfile profile;
    if (notes.empty())
        return profile;

    // The notes were gathered lane by lane, so they must be brought into time order before density
    // and phrase gaps mean anything.
    std::stable_sort (notes.begin(), notes.end(),
                      [] (const Note& a, const Note& b) { return lessWithNanLast (a.start, b.start); });
    // Intervals, contour and transitions are not computed for a rhythm; those fields keep the
    // defaults of MusicalProfile.
    analyzeRhythmStats (notes, profile);
    analyzeVelocity (notes, profile);
    analyzePitch (notes, profile);
    profile.phraseLength = detectPhraseLength (notes);

    // Truncated here, where the whole-pattern analysis rounds.
    const double motive = std::trunc (double (profile.noteDensity) * profile.phraseLength * 0.5);
    // A density of 1.75 over 4 beats gives 3.5, hence 3 here and 4 in analyze. A value that is not
    // a number fails both comparisons and gives 2.
    profile.motiveLength = (motive >= 2.0 && motive <= 8.0) ? int (motive) : (motive > 8.0 ? 8 : 2);
    return profile;
}

void MusicalAnalyzer::analyzePitch (const std::vector<Note>& notes, MusicalProfile& profile)
{
    profile.pitchHistogram.fill (0.0f);
    // The range starts inverted so that the first pitch within 0 to 127 sets both ends. An empty
    // list leaves the minimum above the maximum.
    profile.pitchMin = 127;
    profile.pitchMax = 0;
    for (const auto& note : notes)
    {
        profile.pitchHistogram[size_t (pitchClassOf (note.pitch))] += 1.0f;
        profile.pitchMin = std::min (profile.pitchMin, note.pitch);
        profile.pitchMax = std::max (profile.pitchMax, note.pitch);
    }
    // Dividing the sum by 24 is the midpoint divided by 12: 60 and 72 give 132 / 24, truncated to
    // 5. The 64-bit sum cannot overflow.
    profile.baseOctave = int ((std::int64_t (profile.pitchMin) + profile.pitchMax) / 24);

    // Reads the finished histogram, and the degree weights below depend on the scale and root it
    // returns.
    std::tie (profile.detectedScale, profile.detectedRoot) = detectScale (profile.pitchHistogram);

    const float total = std::accumulate (profile.pitchHistogram.begin(), profile.pitchHistogram.end(), 0.0f);
    // A two-step value that tells only whether more than one note was counted; how well the scale
    // fits does not enter.
    profile.scaleConfidence = total > 1.0f ? 0.7f : 0.0f;

    profile.degreeWeights.clear();
    float largest = 0.0f;
    for (const int interval : ScaleLibrary::getByName (profile.detectedScale).intervals)
    {
        // Scale intervals count from the tonic, so root 9 with interval 3 reads pitch class 0.
        const float weight = profile.pitchHistogram[size_t (pitchClassOf (std::int64_t (profile.detectedRoot) + interval))];
        profile.degreeWeights.push_back (weight);
        largest = std::max (largest, weight);
    }
    // Scaling to the largest weight would divide by zero if no note fell on a scale degree.
    if (largest > 0.0f)
        for (auto& weight : profile.degreeWeights)
            weight /= largest;
}

std::pair<juce::String, int> MusicalAnalyzer::detectScale (const std::array<float, 12>& histogram)
{
    double total = 0.0;
    for (const float count : histogram)
        total += count;
    // Written as a negated comparison so that a total that is not a number also takes the
    // fallback.
    if (! (total >= 1.0))
        return { "Major", 0 };

    std::array<double, 12> centred {};
    // Counts become shares of the total, then deviations from their mean. This and the sum of
    // squares are done once, since every root and template below reuses them.
    for (size_t p = 0; p < 12; ++p)
        centred[p] = histogram[p] / total;
    const double mean = std::accumulate (centred.begin(), centred.end(), 0.0) / 12.0;
    double hSquares = 0.0;
    for (auto& h : centred)
    {
        h -= mean;
        hSquares += h * h;
    }

    // No correlation is below -1, so the first major fit always replaces this. Strict comparisons
    // then let ties keep the lower root, and major before minor; a histogram without spread scores
    // 0 everywhere and ends as major on 0.
    double best = -2.0;
    int root = 0;
    bool major = true;
    for (int r = 0; r < 12; ++r)
    {
        const double majorFit = correlation (laidOnRoot (majorProfile, r), centred, hSquares);
        if (majorFit > best)
        {
            best = majorFit;
            root = r;
            major = true;
        }
        const double minorFit = correlation (laidOnRoot (minorProfile, r), centred, hSquares);
        if (minorFit > best)
        {
            best = minorFit;
            root = r;
            major = false;
        }
    }

    juce::String name = major ? "Major" : "Minor";
    // best stays fixed as the bar to clear by 0.05, while bestOther rises with each winner. With
    // best at 0.80, a fit of 0.84 is ignored, 0.86 wins, and after that only a fit above 0.86 can
    // replace it.
    double bestOther = best;
    const auto& scales = ScaleLibrary::getScales();
    for (const auto& [scaleName, scale] : scales)
    {
        // Major and Minor have already competed through their key profiles.
        if (scaleName == "Major" || scaleName == "Minor" || scaleName == "Chromatic"
            || scale.intervals.empty() || scale.intervals.size() > 9)
            continue;

        std::array<double, 12> templ {};
        for (const int interval : scale.intervals)
        {
            const int pc = pitchClassOf (interval);
            // The tonic counts 2, the fifth 1.5 where the scale has one, other degrees 1 and notes
            // outside the scale 0. Without the extra weights, modes sharing the same notes would
            // fit equally well on different roots.
            templ[size_t (pc)] = pc == 0 ? 2.0 : (pc == 7 ? 1.5 : 1.0);
        }
        for (int r = 0; r < 12; ++r)
        {
            const double fit = correlation (laidOnRoot (templ, r), centred, hSquares);
            if (fit > best + 0.05 && fit > bestOther)
            {
                name = scaleName;
                root = r;
                bestOther = fit;
            }
        }
    }
    return { name, root };
}

void MusicalAnalyzer::analyzeIntervals (const std::vector<Note>& notes, MusicalProfile& profile)
{
    profile.intervalHistogram.fill (0.0f);
    // With fewer than two notes the histogram is cleared, but the ratio and average keep the
    // values the profile came with.
    if (notes.size() < 2)
        return;

    std::int64_t steps = 0, sum = 0;
    for (size_t k = 1; k < notes.size(); ++k)
    {
        const std::int64_t d = std::int64_t (notes[k].pitch) - notes[k - 1].pitch;
        // Index 12 is a repeated note; 5 semitones down lands at 7, and leaps beyond an octave
        // collect at 0 or 24. The sum below still uses the full leap.
        profile.intervalHistogram[size_t (std::clamp<std::int64_t> (d, -12, 12) + 12)] += 1.0f;
        if (d >= -2 && d <= 2)
            ++steps;
        sum += d < 0 ? -d : d;
    }
    const auto count = double (notes.size() - 1);
    // Pitches 60, 62, 67 make moves of 2 and 5: one of two is a step, giving 0.5, and the average
    // is 3.5.
    profile.stepwiseRatio = float (double (steps) / count);
    profile.averageInterval = float (double (sum) / count);
}

void MusicalAnalyzer::analyzeRhythmStats (const std::vector<Note>& notes, MusicalProfile& profile)
{
    profile.durationHistogram.fill (0.0f);
    if (notes.empty())
        return;

    const auto n = double (notes.size());
    // Runs from the first start to the end of the last-starting note, so an earlier note that
    // rings longer does not extend it. Four one-beat notes in a row span 4 beats, a density of 1.
    const double span = notes.back().start + notes.back().duration - notes.front().start;
    profile.noteDensity = float (span > 0.0 ? n / span : n);

    std::array<int, 5> counts {};
    for (const auto& note : notes)
    {
        const auto bucket = durationToBucket (note.duration);
        profile.durationHistogram[size_t (bucket)] += 1.0f;
        ++counts[size_t (bucket)];
    }

    // Only buckets that occur are listed, in ascending order; the stable sort then keeps the
    // shorter one first when counts are equal.
    std::array<DurationBucket, 5> order {};
    size_t used = 0;
    for (DurationBucket b = 0; b < 5; ++b)
        if (counts[size_t (b)] > 0)
            order[used++] = b;
    std::stable_sort (order.begin(), order.begin() + std::ptrdiff_t (used),
                      [&counts] (DurationBucket a, DurationBucket b) { return counts[size_t (a)] > counts[size_t (b)]; });

    profile.commonDurations.clear();
    profile.durationWeights.clear();
    for (size_t i = 0; i < used; ++i)
    {
        // Three notes in bucket 1 and one in bucket 2 give durations 0.5 and 1.0 with weights 0.75
        // and 0.25.
        profile.commonDurations.push_back (bucketToDuration (order[i]));
        profile.durationWeights.push_back (float (counts[size_t (order[i])] / n));
    }

    // A density of 2 gives 0.5; from 4 notes per beat upward it is 1, and below 0.8 it stays at
    // 0.2.
    profile.noteProbability = std::clamp (0.25f * profile.noteDensity, 0.2f, 1.0f);
    profile.restProbability = 1.0f - profile.noteProbability;
}

void MusicalAnalyzer::analyzeVelocity (const std::vector<Note>& notes, MusicalProfile& profile)
{
    if (notes.empty())
        return;

    const auto n = double (notes.size());
    // Starts inverted, like the pitch range, so that velocities within 0 to 1 set both ends.
    profile.velocityMin = 1.0f;
    profile.velocityMax = 0.0f;
    double sum = 0.0;
    for (const auto& note : notes)
    {
        profile.velocityMin = std::min (profile.velocityMin, note.velocity);
        profile.velocityMax = std::max (profile.velocityMax, note.velocity);
        sum += note.velocity;
    }
    const double mean = sum / n;
    double squares = 0.0;
    for (const auto& note : notes)
        squares += (note.velocity - mean) * (note.velocity - mean);
    profile.velocityMean = float (mean);
    profile.velocityStdDev = float (std::sqrt (squares / n));

    // Nine notes at 0.5 and one at 1.0 have mean 0.55 and deviation 0.15, so the threshold is
    // 0.775. One note in ten is accented, with an amount of 0.45, measured from the mean rather
    // than the threshold.
    const float threshold = profile.velocityMean + 1.5f * profile.velocityStdDev;
    int accented = 0;
    double excess = 0.0;
    for (const auto& note : notes)
    {
        if (note.velocity > threshold)
        {
            ++accented;
            excess += note.velocity - profile.velocityMean;
        }
    }
    profile.accentProbability = float (accented / n);
    profile.accentAmount = accented > 0 ? float (excess / accented) : 0.0f;
}

void MusicalAnalyzer::buildTransitions (const std::vector<Note>& notes, MusicalProfile& profile, int order)
{
    const auto contextLength = size_t (std::max (order, 0));
    const auto at = [&notes] (size_t i) -> const Note& { return notes[i]; };
    // Starting at contextLength guarantees enough preceding notes. For pitches 60, 62, 64, 67 and
    // order 2, the last note is filed under pitch classes 2 and 4. Entries are added to whatever
    // the table already holds.
    for (size_t j = contextLength; j < notes.size(); ++j)
        learnContinuation (profile, notes[j], at, j, contextLength);
}

void MusicalAnalyzer::learnNote (MusicalProfile& profile, const Note& note, const std::vector<Note>& history, int order)
{
    profile.pitchHistogram[size_t (pitchClassOf (note.pitch))] += 1.0f;
    profile.pitchMin = std::min (profile.pitchMin, note.pitch);
    profile.pitchMax = std::max (profile.pitchMax, note.pitch);
    // Each note moves the mean by a twentieth of the difference: 0.8 followed by a velocity of 1.0
    // becomes 0.81.
    profile.velocityMean = 0.95f * profile.velocityMean + 0.05f * note.velocity;
    profile.durationHistogram[size_t (durationToBucket (note.duration))] += 1.0f;

    const auto contextLength = size_t (std::max (order, 0));
    // The note has already been counted in the histograms and range; only its continuation is
    // skipped.
    if (history.size() < contextLength)
        return;
    const auto at = [&history] (size_t i) -> const Note& { return history[i]; };
    learnContinuation (profile, note, at, history.size(), contextLength);
}

std::pair<int, float> MusicalAnalyzer::detectContour (const std::vector<Note>& notes)
{
    if (notes.size() < 3)
        return { 0, 0.0f };

    int lo = notes.front().pitch, hi = lo;
    for (const auto& note : notes)
    {
        lo = std::min (lo, note.pitch);
        hi = std::max (hi, note.pitch);
    }
    // A single repeated pitch has no shape, and its zero range would be a divisor below.
    if (lo == hi)
        return { 0, 0.0f };

    const size_t n = notes.size();
    const auto range = float (std::int64_t (hi) - lo);
    std::vector<float> y (n), t (n);
    for (size_t i = 0; i < n; ++i)
        y[i] = float (std::int64_t (notes[i].pitch) - lo) / range;

    constexpr float pi = 3.1415927f;
    int bestShape = 0;
    // A shape must correlate better than this to count at all; after that, a tie keeps the shape
    // tried earlier.
    float bestStrength = 0.3f;
    // Shape 5 is left out because it has no curve; it is the fallback chosen after the loop.
    for (const int shape : { 1, 2, 3, 4, 6 })
    {
        for (size_t i = 0; i < n; ++i)
        {
            // Position goes by note index, not by time: five notes sit at 0, 0.25, 0.5, 0.75 and 1
            // whatever their spacing.
            const float w = float (i) / float (n - 1);
            switch (shape)
            {
                case 1:  t[i] = w; break;
                case 2:  t[i] = 1.0f - w; break;
                case 3:  t[i] = std::sin (pi * w); break;
                case 4:  t[i] = 1.0f - std::sin (pi * w); break;
                default: t[i] = 0.5f + 0.5f * std::sin (2.0f * pi * w); break;
            }
        }
        const auto fit = float (pearson (t, y));
        if (fit > bestStrength)
        {
            bestShape = shape;
            bestStrength = fit;
        }
    }

    if (bestShape == 0)
    {
        // No curve fitted, so the mean step between neighbours, as a share of the pitch range,
        // separates a restless line from a free one. A mean of 0.4 gives shape 5 with strength
        // 0.8.
        double movement = 0.0;
        for (size_t i = 1; i < n; ++i)
            movement += std::abs (y[i] - y[i - 1]);
        const auto v = float (movement / double (n - 1));
        if (v > 0.15f)
            return { 5, std::min (1.0f, 2.0f * v) };
        return { 0, 0.3f };
    }
    return { bestShape, bestStrength };
}

double MusicalAnalyzer::detectPhraseLength (const std::vector<Note>& notes)
{
    const size_t n = notes.size();
    if (n < 3)
        return 4.0;

    double gapSum = 0.0;
    for (size_t k = 1; k < n; ++k)
        gapSum += notes[k].start - notes[k - 1].start;
    // Gaps run from start to start. Starts 0, 1, 2, 3, 8, 9, 10, 11 average 1.57, so the limit is
    // about 2.83 and only the gap of 5 breaks the phrase; with one-beat notes both phrases last 4
    // beats.
    const double limit = 1.8 * (gapSum / double (n - 1));

    std::vector<double> lengths;
    size_t phraseStart = 0;
    for (size_t k = 1; k < n; ++k)
    {
        if (notes[k].start - notes[k - 1].start > limit)
        {
            lengths.push_back (notes[k - 1].start + notes[k - 1].duration - notes[phraseStart].start);
            phraseStart = k;
        }
    }
    // The last phrase has no gap after it to close it. Adding it here also means lengths is never
    // empty when the median is taken.
    lengths.push_back (notes[n - 1].start + notes[n - 1].duration - notes[phraseStart].start);

    std::sort (lengths.begin(), lengths.end(), lessWithNanLast);
    // With an even number of phrases this is the upper of the two middle lengths.
    const double median = lengths[lengths.size() / 2];

    // The strict comparison sends ties to the shorter length, so 3 beats becomes 2. A median that
    // is not a number matches nothing and leaves 4.
    double snapped = 4.0, bestDistance = 999.0;
    for (const double candidate : { 1.0, 2.0, 4.0, 8.0, 16.0 })
    {
        const double distance = std::abs (median - candidate);
        if (distance < bestDistance)
        {
            bestDistance = distance;
            snapped = candidate;
        }
    }
    return snapped;
}

DurationBucket MusicalAnalyzer::durationToBucket (double beats) noexcept
{
    // Each limit is inclusive and lies midway between two lengths of bucketToDuration, such as
    // 0.375 between 0.25 and 0.5. Zero and negative lengths fall in bucket 0.
    if (beats <= 0.375) return 0;
    if (beats <= 0.75)  return 1;
    if (beats <= 1.5)   return 2;
    if (beats <= 3.0)   return 3;
    return 4;   // longer, and not a number
}

double MusicalAnalyzer::bucketToDuration (DurationBucket bucket) noexcept
{
    // Each length falls back into its own bucket when passed to durationToBucket.
    switch (bucket)
    {
        case 0:  return 0.25;
        case 1:  return 0.5;
        case 2:  return 1.0;
        case 3:  return 2.0;
        case 4:  return 4.0;
        default: return 1.0;
    }
}
} // namespace zarpo
