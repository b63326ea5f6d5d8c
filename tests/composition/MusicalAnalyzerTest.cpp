/*
 * Checks how a list of notes becomes a MusicalProfile, and how one is updated note by note. Small
 * builders make notes, melodies and pitch-class histograms, which go either to a single analysis
 * step or to analyze, which cuts the list to 256 notes, sorts it by start and runs the steps
 * together. Later results build on earlier ones: the motive length, for example, comes from the
 * phrase length and the note density. Expected values are worked out by hand, or by a second
 * calculation in fitOf. learnNote must reach the same transitions as buildTransitions, provided
 * the caller adds each note to the history after learning it.
 */
#include "composition/MusicalAnalyzer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numeric>

using zarpo::MultiDimContext;
using zarpo::MusicalAnalyzer;
using zarpo::MusicalProfile;
using zarpo::Note;
using zarpo::TransitionEntry;

namespace
{
Note note (double start, double duration, int pitch, float velocity = 0.8f)
{
    Note n;
    n.start = start;
    n.duration = duration;
    n.pitch = pitch;
    n.velocity = velocity;
    return n;
}

/** One note per beat, each lasting a beat. */
std::vector<Note> melody (std::initializer_list<int> pitches)
{
    // Each start is the list's size before the note is added, so the first note starts at beat 0.
    std::vector<Note> notes;
    for (const int p : pitches)
        notes.push_back (note (double (notes.size()), 1.0, p));
    return notes;
}

// Classes that aren't listed stay at zero. The class is used as an index unchecked, so it must be
// 0 to 11.
std::array<float, 12> histogram (std::initializer_list<std::pair<int, float>> counts)
{
    std::array<float, 12> h {};
    for (const auto& [pc, count] : counts)
        h[size_t (pc)] = count;
    return h;
}

// The count of class p moves to p + k, wrapping at 12: with k = 7, class 0 goes to 7 and class 5
// to 0. A negative k could give a negative remainder and index outside the array.
std::array<float, 12> transposed (const std::array<float, 12>& h, int k)
{
    std::array<float, 12> out {};
    for (int p = 0; p < 12; ++p)
        out[size_t ((p + k) % 12)] = h[size_t (p)];
    return out;
}

/** An independent Pearson correlation, to check the key profiles against the known fits. */
double fitOf (const std::array<float, 12>& keyProfile, int root, const std::array<float, 12>& h)
{
    std::array<double, 12> x {}, y {};
    for (int p = 0; p < 12; ++p)
    {
        // The profile is indexed by distance above the root. Adding 12 keeps the remainder from
        // going negative: with root 9, class 0 reads slot 3.
        x[size_t (p)] = keyProfile[size_t ((p - root + 12) % 12)];
        y[size_t (p)] = h[size_t (p)];
    }
    const double xm = std::accumulate (x.begin(), x.end(), 0.0) / 12, ym = std::accumulate (y.begin(), y.end(), 0.0) / 12;
    double sxy = 0, sxx = 0, syy = 0;
    for (size_t p = 0; p < 12; ++p)
    {
        sxy += (x[p] - xm) * (y[p] - ym);
        sxx += (x[p] - xm) * (x[p] - xm);
        syy += (y[p] - ym) * (y[p] - ym);
    }
    // A flat histogram would make syy zero and the result NaN, so only uneven counts may be passed
    // in.
    return sxy / std::sqrt (sxx * syy);
}

// Both histograms use the same seven pitch classes and differ only in their weights: 3 on the root
// and 2 on the third and fifth. Telling C major from A minor thus depends on the counts, not on
// which notes occur.
const auto cMajorCounts = histogram ({ { 0, 3 }, { 2, 1 }, { 4, 2 }, { 5, 1 }, { 7, 2 }, { 9, 1 }, { 11, 1 } });
const auto aMinorCounts = histogram ({ { 9, 3 }, { 11, 1 }, { 0, 2 }, { 2, 1 }, { 4, 2 }, { 5, 1 }, { 7, 1 } });
} // namespace

TEST (MusicalAnalyzer, EmptyListGivesTheDefaultProfile)
{
    const auto profile = MusicalAnalyzer::analyze ({});
    EXPECT_EQ (profile.detectedScale, "Major");
    EXPECT_EQ (profile.detectedRoot, 0);
    EXPECT_EQ (profile.pitchMin, 60);
    EXPECT_EQ (profile.pitchMax, 72);
    // An octave of 4 shows that the defaults came back untouched, since analyzePitch run on an
    // empty list gives 5.
    EXPECT_EQ (profile.baseOctave, 4);
    EXPECT_EQ (profile.noteDensity, 2.0f);
    EXPECT_EQ (profile.phraseLength, 4.0);
    EXPECT_EQ (profile.motiveLength, 4);
    EXPECT_TRUE (profile.degreeWeights.empty());
    EXPECT_TRUE (profile.styleTransitions.empty());
}

TEST (MusicalAnalyzer, SingleNoteProfile)
{
    const auto p = MusicalAnalyzer::analyze ({ note (0.0, 0.5, 64) });
    EXPECT_EQ (p.pitchHistogram, histogram ({ { 4, 1 } }));
    EXPECT_EQ (p.pitchMin, 64);
    EXPECT_EQ (p.pitchMax, 64);
    EXPECT_EQ (p.baseOctave, 5);
    EXPECT_EQ (p.scaleConfidence, 0.0f);
    // One note has no interval, so this ratio and the average below are fallback values, not
    // measurements.
    EXPECT_EQ (p.stepwiseRatio, 0.5f);
    EXPECT_EQ (p.averageInterval, 2.0f);
    // One note over a span of half a beat gives 2 notes per beat. A quarter of that is the note
    // probability of 0.5, and 4 beats x 2 x 0.5 gives the motive length of 4.
    EXPECT_EQ (p.noteDensity, 2.0f);
    EXPECT_EQ (p.durationHistogram, (std::array<float, 5> { 0, 1, 0, 0, 0 }));
    EXPECT_EQ (p.commonDurations, std::vector<double> { 0.5 });
    EXPECT_EQ (p.durationWeights, std::vector<float> { 1.0f });
    EXPECT_EQ (p.noteProbability, 0.5f);
    EXPECT_EQ (p.restProbability, 0.5f);
    EXPECT_EQ (p.contourShape, 0);
    EXPECT_EQ (p.contourStrength, 0.0f);
    EXPECT_EQ (p.phraseLength, 4.0);
    EXPECT_EQ (p.motiveLength, 4);
    EXPECT_TRUE (p.styleTransitions.empty());
}

TEST (MusicalAnalyzer, DetectScaleFindsTheKeyByProfileCorrelation)
{
    // The key profiles are checked first by a separate calculation, so a wrong table entry shows
    // up here and not only as a wrong key below.
    EXPECT_NEAR (fitOf (MusicalAnalyzer::majorProfile, 0, cMajorCounts), 0.968, 0.001);
    EXPECT_NEAR (fitOf (MusicalAnalyzer::minorProfile, 9, aMinorCounts), 0.970, 0.001);

    // The last four cases have no clear key. A total below one falls back to Major on 0, even with
    // its only count on class 4. The whole-tone set looks the same when moved by two semitones, so
    // its six roots are equally good and the lowest is expected. Equal counts have no variance to
    // correlate.
    struct Case { const char* name; std::array<float, 12> h; juce::String scale; int root; };
    const Case cases[] = {
        { "C major counts",      cMajorCounts,                  "Major", 0 },
        { "moved up a fifth",    transposed (cMajorCounts, 7),  "Major", 7 },
        { "A minor counts",      aMinorCounts,                  "Minor", 9 },
        { "all zero",            {},                            "Major", 0 },
        { "total below one",     histogram ({ { 4, 0.5f } }),   "Major", 0 },
        { "whole-tone set",      histogram ({ { 0, 1 }, { 2, 1 }, { 4, 1 }, { 6, 1 }, { 8, 1 }, { 10, 1 } }), "Whole Tone", 0 },
        { "every class equally", histogram ({ { 0, 1 }, { 1, 1 }, { 2, 1 }, { 3, 1 }, { 4, 1 }, { 5, 1 }, { 6, 1 }, { 7, 1 }, { 8, 1 }, { 9, 1 }, { 10, 1 }, { 11, 1 } }), "Major", 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto [scale, root] = MusicalAnalyzer::detectScale (c.h);
        EXPECT_EQ (scale, c.scale);
        EXPECT_EQ (root, c.root);
    }

    // Shifting the counts must shift the root by the same amount and leave the mode alone, which
    // covers the 12 major and 12 minor keys. The minor root wraps: for k = 5, 9 + 5 gives 2.
    for (int k = 0; k < 12; ++k)
    {
        SCOPED_TRACE (testing::Message() << "transposed by " << k);
        EXPECT_EQ (MusicalAnalyzer::detectScale (transposed (cMajorCounts, k)), (std::pair<juce::String, int> { "Major", k }));
        EXPECT_EQ (MusicalAnalyzer::detectScale (transposed (aMinorCounts, k)), (std::pair<juce::String, int> { "Minor", (9 + k) % 12 }));
    }
}

TEST (MusicalAnalyzer, PitchAnalysisWeighsTheDegreesOfTheDetectedScale)
{
    // These eleven notes have the same pitch-class counts as cMajorCounts.
    std::vector<Note> notes;
    for (const auto& [pitch, count] : { std::pair { 60, 3 }, { 62, 1 }, { 64, 2 }, { 65, 1 }, { 67, 2 }, { 69, 1 }, { 71, 1 } })
        for (int i = 0; i < count; ++i)
            notes.push_back (note (double (notes.size()), 1.0, pitch));

    MusicalProfile p;
    MusicalAnalyzer::analyzePitch (notes, p);
    EXPECT_EQ (p.detectedScale, "Major");
    EXPECT_EQ (p.scaleConfidence, 0.7f);
    EXPECT_EQ (p.pitchMin, 60);
    EXPECT_EQ (p.pitchMax, 71);
    EXPECT_EQ (p.baseOctave, 5);
    // Each weight is the count of that scale degree divided by the largest count, 3. The third
    // degree, with two notes, gets 2/3.
    const std::vector<float> expected { 1.0f, 1.0f / 3, 2.0f / 3, 1.0f / 3, 2.0f / 3, 1.0f / 3, 1.0f / 3 };
    ASSERT_EQ (p.degreeWeights.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_FLOAT_EQ (p.degreeWeights[i], expected[i]);

    // Called directly without notes, the step still sizes the weights for the seven degrees of the
    // default scale and leaves them at zero, with no division by a zero maximum.
    MusicalProfile empty;
    MusicalAnalyzer::analyzePitch ({}, empty);
    EXPECT_EQ (empty.baseOctave, 5);
    EXPECT_EQ (empty.scaleConfidence, 0.0f);
    EXPECT_EQ (empty.degreeWeights, std::vector<float> (7, 0.0f));
}

TEST (MusicalAnalyzer, IntervalStatisticsCountUnclampedStepsAndClampTheHistogram)
{
    MusicalProfile p;
    MusicalAnalyzer::analyzeIntervals (melody ({ 60, 62, 61, 81, 60 }), p);   // +2, -1, +20, -21
    // Two of the four moves are steps, hence 0.5. The average uses the real sizes: (2 + 1 + 20 +
    // 21) / 4 = 11. Only the histogram limits moves to an octave, in slot interval + 12, so +20
    // lands in 24 and -21 in 0.
    EXPECT_FLOAT_EQ (p.stepwiseRatio, 0.5f);
    EXPECT_FLOAT_EQ (p.averageInterval, 11.0f);
    EXPECT_EQ (p.intervalHistogram[14], 1.0f);
    EXPECT_EQ (p.intervalHistogram[11], 1.0f);
    EXPECT_EQ (p.intervalHistogram[24], 1.0f);
    EXPECT_EQ (p.intervalHistogram[0], 1.0f);

    MusicalProfile single;
    // A leftover count shows that the histogram is cleared even when there are too few notes to
    // fill it.
    single.intervalHistogram[3] = 5.0f;
    MusicalAnalyzer::analyzeIntervals (melody ({ 60 }), single);
    EXPECT_EQ (single.intervalHistogram[3], 0.0f);
    EXPECT_EQ (single.stepwiseRatio, 0.5f);
}

TEST (MusicalAnalyzer, RhythmStatisticsRankBucketsByCountThenByLength)
{
    // The last note starts at 4 and lasts 4 beats, so the span is 8. The lengths 0.25 and 1.0
    // occur twice each and 4.0 once: the tie puts the shorter one first, and the weights are 2/5,
    // 2/5 and 1/5.
    const std::vector<Note> notes { note (0, 1.0, 60), note (1, 0.25, 60), note (2, 1.0, 60), note (3, 0.25, 60), note (4, 4.0, 60) };
    MusicalProfile p;
    MusicalAnalyzer::analyzeRhythmStats (notes, p);
    EXPECT_FLOAT_EQ (p.noteDensity, 5.0f / 8.0f);
    EXPECT_EQ (p.commonDurations, (std::vector<double> { 0.25, 1.0, 4.0 }));
    ASSERT_EQ (p.durationWeights.size(), 3u);
    EXPECT_FLOAT_EQ (p.durationWeights[0], 0.4f);
    EXPECT_FLOAT_EQ (p.durationWeights[1], 0.4f);
    EXPECT_FLOAT_EQ (p.durationWeights[2], 0.2f);
    EXPECT_FLOAT_EQ (p.noteProbability, 0.2f);     // 0.25 x 0.625 is below the floor
    EXPECT_FLOAT_EQ (p.restProbability, 0.8f);

    // Notes of zero length at one start have no span to divide by. The density of 3 then gives a
    // probability of 3 x 0.25 = 0.75.
    MusicalProfile chord;
    MusicalAnalyzer::analyzeRhythmStats ({ note (2, 0, 60), note (2, 0, 64), note (2, 0, 67) }, chord);
    EXPECT_EQ (chord.noteDensity, 3.0f);           // no span: the note count
    EXPECT_EQ (chord.noteProbability, 0.75f);
}

TEST (MusicalAnalyzer, VelocityStatisticsFindTheAccents)
{
    std::vector<Note> notes;
    for (int i = 0; i < 9; ++i)
        notes.push_back (note (i, 1, 60, 0.5f));
    notes.push_back (note (9, 1, 60, 1.0f));
    MusicalProfile p;
    MusicalAnalyzer::analyzeVelocity (notes, p);
    // The mean is (9 x 0.5 + 1.0) / 10. The deviation divides by all ten notes: the square root of
    // 0.225 / 10 is 0.15. One note in ten is an accent, and it lies 1.0 - 0.55 = 0.45 above the
    // mean.
    EXPECT_FLOAT_EQ (p.velocityMean, 0.55f);
    EXPECT_FLOAT_EQ (p.velocityStdDev, 0.15f);
    EXPECT_EQ (p.velocityMin, 0.5f);
    EXPECT_EQ (p.velocityMax, 1.0f);
    EXPECT_FLOAT_EQ (p.accentProbability, 0.1f);
    EXPECT_FLOAT_EQ (p.accentAmount, 0.45f);

    // Equal velocities have no spread, so no note may count as an accent.
    MusicalProfile even;
    MusicalAnalyzer::analyzeVelocity (melody ({ 60, 62, 64 }), even);
    EXPECT_EQ (even.velocityStdDev, 0.0f);
    EXPECT_EQ (even.accentProbability, 0.0f);
    EXPECT_EQ (even.accentAmount, 0.0f);
}

TEST (MusicalAnalyzer, DurationBuckets)
{
    // Upper limits belong to their bucket: 0.375 is still in 0, while 0.376 is in 1. Negative
    // lengths go to the first bucket, NaN and infinity to the last, so the result stays a usable
    // index.
    struct Case { double beats; int bucket; };
    const Case cases[] = { { 0.375, 0 }, { 0.376, 1 }, { 0.75, 1 }, { 1.5, 2 }, { 3.0, 3 }, { 3.01, 4 }, { -1, 0 },
                           { std::numeric_limits<double>::quiet_NaN(), 4 }, { std::numeric_limits<double>::infinity(), 4 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.beats);
        EXPECT_EQ (MusicalAnalyzer::durationToBucket (c.beats), c.bucket);
    }
    EXPECT_EQ (MusicalAnalyzer::bucketToDuration (0), 0.25);
    EXPECT_EQ (MusicalAnalyzer::bucketToDuration (4), 4.0);
    // An index outside the five buckets gives one beat instead of reading past the table.
    EXPECT_EQ (MusicalAnalyzer::bucketToDuration (7), 1.0);
    EXPECT_EQ (MusicalAnalyzer::bucketToDuration (-1), 1.0);
}

TEST (MusicalAnalyzer, ContourPicksTheBestFittingShape)
{
    // Fifteen equal pitches and one jump of an octave fit no shape well, so the result is shape 0
    // with the fixed strength 0.3. Equal pitches also give shape 0, but with strength 0.
    std::vector<int> spike (16, 60);
    spike[10] = 72;
    std::vector<Note> spikeNotes;
    for (const int p : spike)
        spikeNotes.push_back (note (double (spikeNotes.size()), 1, p));

    // Shapes 1 to 5 are rising, falling, arch, valley and zigzag. A tolerance of 0 asks for the
    // exact value. Two notes rising an octave still give shape 0, because they are too few to
    // judge.
    struct Case { const char* name; std::vector<Note> notes; int shape; float strength; float tolerance; };
    const Case cases[] = {
        { "equal steps up",   melody ({ 60, 62, 64, 66, 68 }), 1, 1.0f, 1e-5f },
        { "equal steps down", melody ({ 68, 66, 64, 62, 60 }), 2, 1.0f, 1e-5f },
        { "arch",             melody ({ 60, 64, 67, 64, 60 }), 3, 0.988f, 0.001f },
        { "valley",           melody ({ 67, 64, 60, 64, 67 }), 4, 0.944f, 0.001f },
        { "zigzag",           melody ({ 60, 72, 60, 72, 60, 72, 60, 72 }), 5, 1.0f, 0.0f },
        { "one small spike",  spikeNotes, 0, 0.3f, 0.0f },
        { "equal pitches",    melody ({ 64, 64, 64, 64 }), 0, 0.0f, 0.0f },
        { "two notes",        melody ({ 60, 72 }), 0, 0.0f, 0.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto [shape, strength] = MusicalAnalyzer::detectContour (c.notes);
        EXPECT_EQ (shape, c.shape);
        EXPECT_NEAR (strength, c.strength, c.tolerance);
    }
}

TEST (MusicalAnalyzer, PhraseLengthIsTheSnappedUpperMedian)
{
    // The fourth note ends at beat 4 and the next starts at 8. That gap splits the list into two
    // phrases of 4 beats each; without the split, the span would be 12.
    std::vector<Note> two;
    for (const double start : { 0, 1, 2, 3, 8, 9, 10, 11 })
        two.push_back (note (start, 1, 60));

    // Lengths snap to the nearest of 2, 4, 8 and 16, and a tie goes down: 3 becomes 2 and 12
    // becomes 8. Note lengths count as well as starts, so a held chord gives 16. Too few notes, or
    // a length that is not a number, give the default of 4.
    struct Case { const char* name; std::vector<Note> notes; double expected; };
    const Case cases[] = {
        { "one phrase of 8 beats",        melody ({ 60, 60, 60, 60, 60, 60, 60, 60 }), 8.0 },
        { "two phrases of 4 beats",       two, 4.0 },
        { "3 beats: tie goes to 2",       melody ({ 60, 62, 64 }), 2.0 },
        { "12 beats snap to 8",           { note (0, 4, 60), note (4, 4, 62), note (8, 4, 64) }, 8.0 },
        { "fewer than three notes",       melody ({ 60, 62 }), 4.0 },
        { "all at one start",             { note (0, 16, 60), note (0, 16, 64), note (0, 16, 67) }, 16.0 },
        { "length not a number",          { note (0, 1, 60), note (1, 1, 62), note (2, std::numeric_limits<double>::quiet_NaN(), 64) }, 4.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (MusicalAnalyzer::detectPhraseLength (c.notes), c.expected);
    }
}

TEST (MusicalAnalyzer, BuildTransitionsMergesRepeatedContinuations)
{
    std::vector<Note> notes;
    for (const int p : { 60, 62, 64, 62, 64 })
        notes.push_back (note (double (notes.size()) * 0.25, 0.25, p, 0.5f));

    MusicalProfile p;
    MusicalAnalyzer::buildTransitions (notes, p, 2);
    // A context holds the last two pitch classes, the interval between them and the duration
    // bucket of the latest note. Five notes give three such windows, each followed by one note.
    const MultiDimContext first { { 0, 2 }, 2, 0 }, second { { 2, 4 }, 2, 0 }, third { { 4, 2 }, -2, 0 };
    ASSERT_EQ (p.styleTransitions.size(), 3u);
    // A failed ASSERT leaves only this lambda, so the calls after it still run. The count check
    // comes first because at would throw on a missing key.
    const auto expectEntry = [&p] (const MultiDimContext& key, int pitchClass, int interval, int count, float velocity)
    {
        ASSERT_EQ (p.styleTransitions.count (key), 1u);
        const auto& entries = p.styleTransitions.at (key);
        ASSERT_EQ (entries.size(), 1u);
        EXPECT_EQ (entries[0].pitchClass, pitchClass);
        EXPECT_EQ (entries[0].interval, interval);
        EXPECT_EQ (entries[0].durationBucket, 0);
        EXPECT_EQ (entries[0].count, count);
        EXPECT_FLOAT_EQ (entries[0].velocity, velocity);
    };
    expectEntry (first, 4, 2, 1, 0.5f);
    expectEntry (second, 2, -2, 1, 0.5f);
    expectEntry (third, 4, 2, 1, 0.5f);

    // Building again on the same profile adds to its entries: the equal continuation raises the
    // count to 2 instead of adding a second entry.
    MusicalAnalyzer::buildTransitions (notes, p, 2);
    expectEntry (first, 4, 2, 2, 0.5f);

    for (auto& n : notes)
        n.velocity = 1.0f;
    MusicalAnalyzer::buildTransitions (notes, p, 2);
    // Merging averages the stored velocity with the new one in equal parts, whatever the count. A
    // true mean of 0.5, 0.5 and 1.0 would be 0.667.
    expectEntry (second, 2, -2, 3, 0.75f);      // (0.5 + 1.0) x 0.5

    // An order of 2 needs three notes: two for the context and one to follow.
    MusicalProfile tooShort;
    MusicalAnalyzer::buildTransitions (melody ({ 60, 62 }), tooShort, 2);
    EXPECT_TRUE (tooShort.styleTransitions.empty());
}

TEST (MusicalAnalyzer, ContextsOrderLexicographically)
{
    // Pitch classes are compared first, then the interval, then the duration bucket. A shorter
    // list sorts before a longer one that begins with it, so the larger interval of shortKey
    // doesn't matter.
    const MultiDimContext shortKey { { 0 }, 5, 4 }, longKey { { 0, 1 }, -5, 0 }, higher { { 1 }, -12, 0 };
    EXPECT_TRUE (shortKey < longKey);
    EXPECT_TRUE (longKey < higher);
    EXPECT_TRUE ((MultiDimContext { { 2, 3 }, -1, 4 } < MultiDimContext { { 2, 3 }, 0, 0 }));
    EXPECT_TRUE ((MultiDimContext { { 2, 3 }, 0, 1 } < MultiDimContext { { 2, 3 }, 0, 2 }));
    // A key must not be less than itself, or an ordered container could not recognise equal keys.
    EXPECT_FALSE (shortKey < shortKey);
}

TEST (MusicalAnalyzer, LearningNoteByNoteMatchesBuildingAtOnce)
{
    std::vector<Note> tune;
    const int pitches[] = { 60, 62, 64, 62, 64, 67, 64, 62, 64, 62, 60, 72, 60, 62, 64 };
    // Lengths vary so that contexts differ in their bucket too. Velocities rise from note to note,
    // so merging in another order would give another average.
    for (int i = 0; i < 15; ++i)
        tune.push_back (note (i * 0.5, (i % 3 == 0) ? 1.0 : 0.5, pitches[i], 0.3f + 0.05f * float (i)));

    for (const int order : { 0, 1, 2, 3 })
    {
        SCOPED_TRACE (testing::Message() << "order " << order);
        MusicalProfile atOnce, byNote;
        MusicalAnalyzer::buildTransitions (tune, atOnce, order);
        std::vector<Note> history;
        for (const auto& n : tune)
        {
            // The history must hold only the notes before this one. Adding the note first would
            // make it part of its own context.
            MusicalAnalyzer::learnNote (byNote, n, history, order);
            history.push_back (n);
        }
        ASSERT_EQ (byNote.styleTransitions.size(), atOnce.styleTransitions.size());
        for (const auto& [key, entries] : atOnce.styleTransitions)
        {
            ASSERT_EQ (byNote.styleTransitions.count (key), 1u);
            const auto& learned = byNote.styleTransitions.at (key);
            ASSERT_EQ (learned.size(), entries.size());
            for (size_t i = 0; i < entries.size(); ++i)
            {
                EXPECT_EQ (learned[i].pitchClass, entries[i].pitchClass);
                EXPECT_EQ (learned[i].interval, entries[i].interval);
                EXPECT_EQ (learned[i].durationBucket, entries[i].durationBucket);
                // Exact equality is intended: both ways must merge the same values in the same
                // order, with no rounding difference.
                EXPECT_EQ (learned[i].velocity, entries[i].velocity);
                EXPECT_EQ (learned[i].count, entries[i].count);
            }
        }
    }
}

TEST (MusicalAnalyzer, LearnNoteWithShortHistoryUpdatesOnlyTheRunningStatistics)
{
    MusicalProfile p;
    // One earlier note is too short a history for order 2, so no transition is stored. The pitch
    // minimum drops from its default of 60 to 50, while the maximum stays at 72.
    MusicalAnalyzer::learnNote (p, note (0, 2.0, 50, 0.4f), { note (0, 1, 60) }, 2);
    EXPECT_EQ (p.pitchHistogram[2], 1.0f);
    EXPECT_EQ (p.pitchMin, 50);
    EXPECT_EQ (p.pitchMax, 72);
    // The mean moves 5% towards the new note: from the default 0.8 to 0.78.
    EXPECT_FLOAT_EQ (p.velocityMean, 0.95f * 0.8f + 0.05f * 0.4f);
    EXPECT_EQ (p.durationHistogram[3], 1.0f);
    EXPECT_TRUE (p.styleTransitions.empty());
    // Scale and density keep their defaults, as learning a note does not recompute them.
    EXPECT_EQ (p.detectedScale, "Major");
    EXPECT_EQ (p.noteDensity, 2.0f);
}

TEST (MusicalAnalyzer, AnalyzeReadsOnlyTheFirst256NotesInInputOrder)
{
    std::vector<Note> notes;
    for (int i = 0; i < 256; ++i)
        notes.push_back (note (i * 0.5, 0.5, 60 + (i % 5)));
    for (int i = 0; i < 44; ++i)
        notes.push_back (note (-10.0 - i, 0.5, 100));     // would sort first, but lies past note 256

    // The cut to 256 must come before the sort. Sorting first would bring the 44 notes at pitch
    // 100 to the front and raise the maximum.
    const auto p = MusicalAnalyzer::analyze (notes);
    EXPECT_EQ (p.pitchMax, 64);
    EXPECT_FLOAT_EQ (std::accumulate (p.pitchHistogram.begin(), p.pitchHistogram.end(), 0.0f), 256.0f);
}

TEST (MusicalAnalyzer, AnalyzeSortsStablyAndPutsBrokenStartsLast)
{
    // Equal starts keep their input order, so the same list always gives the same profile.
    const std::vector<Note> notes { note (1, 1, 64), note (0, 1, 60), note (0, 1, 67) };
    const auto p = MusicalAnalyzer::analyze (notes);
    EXPECT_EQ (p.intervalHistogram[12 + 7], 1.0f);     // 60 -> 67
    EXPECT_EQ (p.intervalHistogram[12 - 3], 1.0f);     // 67 -> 64
    // Three notes leave room for one transition, because analyze uses two notes of context. Its
    // key shows the sorted order 60, 67.
    ASSERT_EQ (p.styleTransitions.size(), 1u);
    EXPECT_EQ (p.styleTransitions.begin()->first.pitchClasses, (std::vector<int> { 0, 7 }));

    // NaN compares false with every number, which breaks the ordering that a sort relies on, so
    // such starts need a defined place. The other starts run downwards to give the sort real work.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    std::vector<Note> broken;
    for (int i = 0; i < 40; ++i)
        broken.push_back (note (i % 3 == 0 ? nan : double (40 - i), 1, 60 + i % 12));
    const auto q = MusicalAnalyzer::analyze (broken);
    // Only the clamped range of 2 to 8 is checked here; the main point is that the analysis
    // completes on such input.
    EXPECT_GE (q.motiveLength, 2);
    EXPECT_LE (q.motiveLength, 8);
}

TEST (MusicalAnalyzer, MotiveLengthRoundsHalvesUpAndClamps)
{
    struct Case { const char* name; std::vector<Note> notes; int expected; };
    // The dense list has 16 notes in 4 beats, and its result of 8 is also the upper limit. The
    // second has 5 notes in 4 beats, a density of 1.25; rounding halves to even would turn its 2.5
    // into 2. The sparse case has 3 notes over 21 beats, far too few to reach 2 without the clamp.
    std::vector<Note> dense, fiveInFour;
    for (int i = 0; i < 16; ++i)
        dense.push_back (note (i * 0.25, 0.25, 60 + i % 3));
    for (const double start : { 0.0, 0.8, 1.6, 2.4, 3.2 })
        fiveInFour.push_back (note (start, 0.8, 60));
    const Case cases[] = {
        { "four notes per beat over 4 beats", dense, 8 },       // 4 x 4 x 0.5
        { "2.5 rounds to 3",                  fiveInFour, 3 },  // 4 x 1.25 x 0.5
        { "sparse notes clamp to 2",          { note (0, 1, 60), note (10, 1, 62), note (20, 1, 64) }, 2 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (MusicalAnalyzer::analyze (c.notes).motiveLength, c.expected);
    }
}
