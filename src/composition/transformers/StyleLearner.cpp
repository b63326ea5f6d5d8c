/*
 * Learns statistics from played notes, pulls passing note-ons toward the pitch classes they
 * favour, and composes notes from them. Learning updates the model and then the history; composing
 * reads both and puts its own pitch into the history, so each composed pitch is context for the
 * next. Model, history and lookup key are shared under modelLock, which is not re-entrant, so code
 * already holding it must call styleTarget and appendToHistory, not the functions that lock. A
 * clear is requested on one thread and carried out by the next process or transformNote call, by
 * swapping models.
 */
#include "composition/transformers/StyleLearner.h"
#include "engine/OutsideText.h"

#include "composition/MusicalAnalyzer.h"
#include "composition/RandomDraws.h"
#include "composition/transformers/ContinuationWeight.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <span>

namespace zarpo
{
namespace
{
// Nothing reads further back than the longest context and the interval before it.
constexpr std::size_t historyKept = 2 * StyleLearner::maxOrder;

// Takes 64 bits so that a sum of two ints cannot overflow before it is limited: 120 + 12 arrives
// as 132 and leaves as 127.
int clampPitch (std::int64_t pitch) noexcept
{
    return (int) std::clamp<std::int64_t> (pitch, 0, 127);
}

/** Splits text at "," into its pieces; the empty text has none. */
juce::StringArray splitAtCommas (const juce::String& text)
{
    juce::StringArray pieces;
    if (text.isEmpty())
        return pieces;

    // Empty pieces are kept so that positions still match: "a,,b" gives three pieces, and a
    // trailing comma adds an empty last one.
    int start = 0;
    while (true)
    {
        const int comma = text.indexOfChar (start, ',');
        pieces.add (comma < 0 ? text.substring (start) : text.substring (start, comma));
        if (comma < 0)
            return pieces;
        start = comma + 1;
    }
}

template <typename Values>
juce::String joinFixed (const Values& values, int decimals)
{
    // Rounding limits what a saved model keeps: with 3 decimals, 0.0004 is written as 0.000 and
    // reads back as zero.
    juce::StringArray pieces;
    for (const auto v : values)
        pieces.add (juce::String (v, decimals));
    return pieces.joinIntoString (",");
}
} // namespace

StyleLearner::StyleLearner() : Transformer ("Style Learner", 2)
{
    addModulatableParam ("temperature", "Temperature", 0.0f, 1.0f, 0.5f);
    addModulatableParam ("similarity", "Similarity", 0.0f, 1.0f, 0.7f);
    // appendToHistory pushes before it erases, so the history briefly holds one note more than
    // historyKept; the spare place avoids a reallocation on the clock thread.
    history.reserve (historyKept + 1);
    lookupKey.pitchClasses.reserve ((std::size_t) maxOrder);
}

StyleLearner::~StyleLearner() = default;

int StyleLearner::getUsableOrder() const noexcept
{
    // The member can be written directly with any int. A negative value must not reach the cast to
    // size_t in generatePitchFromModel, where it would become a huge count.
    return std::clamp (order.load(), 0, maxOrder);
}

bool StyleLearner::isModelEmpty() const noexcept
{
    // Only transitions count: a model with other statistics but no transitions is reported as
    // empty.
    const juce::SpinLock::ScopedLockType sl (modelLock);
    return model.styleTransitions.empty();
}

MusicalProfile StyleLearner::getModel() const
{
    const juce::SpinLock::ScopedLockType sl (modelLock);
    return model;
}

// Real-time: [clock] -----------------------------------------------------------------------
void StyleLearner::appendToHistory (const Note& note) noexcept
{
    // The caller holds modelLock. Erasing the front shifts at most 16 notes and keeps the
    // capacity.
    history.push_back (note);
    if (history.size() > historyKept)
        history.erase (history.begin());
}

void StyleLearner::learn (const Note& note)
{
    const juce::SpinLock::ScopedLockType sl (modelLock);
    // The note joins the history only after it is learned, so its context consists of the notes
    // before it. One lock covers both steps, so no other thread sees the model and history out of
    // step.
    MusicalAnalyzer::learnNote (model, note, history, std::min (order.load(), maxOrder));
    appendToHistory (note);
}

void StyleLearner::serveClearRequest() noexcept
{
    // The exchange takes the request and resets it in one step, so one request is served once.
    if (! clearRequested.exchange (false))
        return;

    // The old model goes to retiredModel, which holds a default profile, so nothing is freed here.
    const juce::SpinLock::ScopedLockType sl (modelLock);
    std::swap (model, retiredModel);
    // The history goes with the model, so composing does not continue from the old notes. Clearing
    // a vector keeps its reserved storage.
    history.clear();
}

void StyleLearner::receiveLearnNoteEvent (const NoteEvent& event)
{
    if (! event.noteOn)
        return;

    // Stays set until reset. From here on transformNote stops learning from the main input and no
    // longer looks at mode.
    learnInputActive.store (true);
    countActivity();
    learn (event.note);
}

bool StyleLearner::transformNote (NoteEvent& event)
{
    // Served first, so that this note is neither learned into nor moved by a model that is about
    // to go.
    serveClearRequest();

    const int incoming = event.note.pitch;

    if (! event.noteOn)
    {
        // A note-on that was moved left its outgoing pitch under the incoming one. When nothing is
        // stored, the note-off keeps its own pitch, which fits note-ons forwarded unmoved.
        std::uint8_t sent = 0;
        if (sentPitches.pop (incoming, sent))
            event.note.pitch = sent;
        return true;
    }

    // Without a learn input, mode decides: 0 learns and passes the note unchanged, 1 only passes
    // it, 2 only pulls it, and 3 learns it first and then pulls it with the updated model.
    if (! learnInputActive.load())
    {
        if (mode == 0 || mode == 3)
            learn (event.note);
        if (mode != 2 && mode != 3)
            return true;
    }

    float velocityMean = 0.0f;
    int target = 0;
    {
        // Mean and target are read under one lock so that both belong to the same model. The early
        // return stores no pitch, since the note leaves unmoved.
        const juce::SpinLock::ScopedLockType sl (modelLock);
        if (model.styleTransitions.empty())
            return true;
        velocityMean = model.velocityMean;
        target = styleTarget (incoming);
    }

    const float s = getSetting ("similarity", similarity);

    // Moves the pitch by the share s of the way to the target. From 61 to 60, s = 0.7 gives 60.3
    // and sends 60, while s = 0.4 gives 60.6 and still sends 61.
    const float blended = (float) incoming * (1.0f - s) + (float) target * s;
    event.note.pitch = clampPitch ((std::int64_t) std::round (blended));
    // The mean gets at most half the weight. With s = 0.7, mean 0.8 and velocity 0.4 the result is
    // 0.28 + 0.26 = 0.54. The lower limit keeps a note-on above velocity zero.
    event.note.velocity = std::clamp (s * velocityMean * 0.5f + event.note.velocity * (1.0f - 0.5f * s), 0.01f, 1.0f);

    // Stored under the incoming pitch, because that is what the note-off will carry. The pitch is
    // already within 0 to 127, so the byte holds it exactly.
    sentPitches.push (incoming, (std::uint8_t) event.note.pitch);
    return true;
}

int StyleLearner::transformPitchToStyle (int pitch) const noexcept
{
    const juce::SpinLock::ScopedLockType sl (modelLock);
    return styleTarget (pitch);
}

int StyleLearner::styleTarget (int pitch) const noexcept
{
    // The second modulo keeps negative pitches in range: -1 gives class 11 and octave -1, and the
    // division below is exact.
    const int pc = ((pitch % 12) + 12) % 12;
    const int octave = (pitch - pc) / 12;

    // Starting below zero lets the note's own class win first, even with score 0. Later candidates
    // must score strictly more, so an all-zero histogram returns the pitch unchanged, and on a tie
    // the nearer class wins, then the upper one.
    float best = -1.0f;
    int bestPc = pc;
    for (int d = 0; d <= 6; ++d)
    {
        // Each semitone of distance multiplies the score by about 0.61. For class 1 with histogram
        // values 0.1 at 1, 0.2 at 2 and 0.3 at 0, the scores are 0.1, 0.121 and 0.182, so class 0
        // wins.
        const float closeness = std::exp (-0.5f * (float) d);
        for (const int candidate : { (pc + d) % 12, (pc - d + 12) % 12 })
        {
            const float score = closeness * model.pitchHistogram[(std::size_t) candidate];
            if (score > best)
            {
                best = score;
                bestPc = candidate;
            }
            if (d == 0)
                break;
        }
    }
    // The octave is not adjusted when the search wraps past 11 or 0: pitch 71 with winner 0
    // becomes 60, not 72.
    return bestPc + 12 * octave;
}

int StyleLearner::generatePitchFromModel() noexcept
{
    const juce::SpinLock::ScopedLockType sl (modelLock);
    const auto& transitions = model.styleTransitions;
    if (transitions.empty())
        return 60;

    // The key of what the history ends with, built in reserved storage.
    const auto usable = (std::size_t) getUsableOrder();
    const auto available = std::min (usable, history.size());
    lookupKey.pitchClasses.clear();
    // A short history is padded in front with zeros to keep the key at full length: order 3 after
    // pitches 62 and 64 gives 0, 2, 4.
    for (std::size_t i = available; i < usable; ++i)
        lookupKey.pitchClasses.push_back (0);
    for (auto n = history.end() - (std::ptrdiff_t) available; n != history.end(); ++n)
        lookupKey.pitchClasses.push_back (((n->pitch % 12) + 12) % 12);
    // Leaps beyond an octave share one key value: 60 to 79 counts as 12. Fewer than two notes give
    // no interval, so 0 is used.
    lookupKey.lastInterval = history.size() >= 2
                               ? (int) std::clamp<std::int64_t> ((std::int64_t) history.back().pitch - history[history.size() - 2].pitch, -12, 12)
                               : 0;
    lookupKey.durationBucket = history.empty() ? 0 : MusicalAnalyzer::durationToBucket (history.back().duration);

    auto chosen = transitions.find (lookupKey);
    if (chosen == transitions.end())
    {
        // No exact match, so look for the first context with the same pitch classes, whatever its
        // interval and duration. This works only while the map orders keys by pitchClasses before
        // the other two fields.
        lookupKey.lastInterval = INT_MIN;
        lookupKey.durationBucket = INT_MIN;
        chosen = transitions.lower_bound (lookupKey);
        if (chosen == transitions.end() || chosen->first.pitchClasses != lookupKey.pitchClasses)
        {
            // Last resort is a context drawn at random. The map was found non-empty above, so
            // size() - 1 cannot wrap around.
            const auto index = random::uniformInt<std::size_t> (getRandomEngine(), 0, transitions.size() - 1);
            chosen = std::next (transitions.begin(), (std::ptrdiff_t) index);
        }
    }

    const auto& entries = chosen->second;
    int pitch = 0;
    // setState can load a context without entries, for which back() below would be undefined.
    if (! entries.empty())
    {
        // With a history the stored interval is applied to the last note: 64 and -2 give 62.
        // Without one, the pitch class is placed in the base octave: class 4 in octave 4 gives 52.
        const auto candidatePitch = [&] (const TransitionEntry& e)
        {
            return history.empty() ? clampPitch ((std::int64_t) e.pitchClass + 12 * (std::int64_t) model.baseOctave)
                                   : clampPitch ((std::int64_t) history.back().pitch + e.interval);
        };

        const float t = getSetting ("temperature", temperature);
        int largest = 0;
        for (const auto& e : entries)
            largest = std::max (largest, e.count);

        float sum = 0.0f;
        for (const auto& e : entries)
            sum += continuationWeight (e.count, largest, t);

        // Draws an entry in proportion to its weight. With weights 3 and 1, a draw of 0.8 gives
        // threshold 3.2; the running sum is 3, then 4, so the second entry is chosen.
        const float threshold = random::unitFloat (getRandomEngine()) * sum;
        // The last entry stands in case no running sum reaches the threshold.
        pitch = candidatePitch (entries.back());
        float running = 0.0f;
        for (const auto& e : entries)
        {
            running += continuationWeight (e.count, largest, t);
            if (running >= threshold)
            {
                pitch = candidatePitch (e);
                break;
            }
        }
    }

    Note composed;
    composed.start = 0.0;
    // The drawn duration is not known yet, so the next key's duration bucket always follows from
    // 0.5 after a composed note.
    composed.duration = 0.5;
    composed.pitch = pitch;
    composed.velocity = model.velocityMean;
    composed.channel = 1;
    appendToHistory (composed);
    return pitch;
}

double StyleLearner::generateDurationFromModel() noexcept
{
    const juce::SpinLock::ScopedLockType sl (modelLock);
    const auto& durations = model.commonDurations;
    if (durations.empty())
        return 0.5;
    // Without one weight per duration no weighted draw is possible, since the drawn index must be
    // valid in both lists.
    if (durations.size() != model.durationWeights.size())
        return durations.front();

    const std::span<const float> weights (model.durationWeights);
    return durations[random::weightedIndex (getRandomEngine(), weights)];
}

float StyleLearner::generateVelocityFromModel() noexcept
{
    const juce::SpinLock::ScopedLockType sl (modelLock);
    auto& rng = getRandomEngine();
    // With mean 0.8, deviation 0.1 and a draw of 1.5 this is 0.95; an accent of 0.2 makes it 1.15,
    // which is limited to 1.
    float v = model.velocityMean + model.velocityStdDev * random::normalFloat (rng);
    if (random::unitFloat (rng) < model.accentProbability)
        v += model.accentAmount;
    return std::clamp (v, 0.01f, 1.0f);
}

void StyleLearner::process (double deltaBeats)
{
    advanceFrozenTime (deltaBeats);
    serveClearRequest();

    const auto ended = [this] (const Note& n) { sendNoteOff (n); };
    // Runs before the mode and enabled checks, so notes already composed still end after composing
    // is switched off.
    soundingNotes.advance (deltaBeats, ended);

    if (mode != 1 || ! isEnabled())
        return;

    // The lock must be released before the loop, because the generate functions take it
    // themselves.
    float density = 0.0f;
    {
        const juce::SpinLock::ScopedLockType sl (modelLock);
        if (model.styleTransitions.empty())
            return;
        density = model.noteDensity;
    }
    // Density counts notes per beat: 2 gives a note every 0.5 beats. The lower limit of 0.0625
    // bounds the notes per call, and a density of 0.01 or less falls back to one note per beat.
    const double interval = density > 0.01f ? std::max (1.0 / (double) density, 0.0625) : 1.0;

    beatAccumulator += deltaBeats;
    while (beatAccumulator >= interval)
    {
        // The remainder carries over, so the rhythm does not depend on the tick size: interval 0.5
        // and a step of 0.7 give one note and leave 0.2.
        beatAccumulator -= interval;

        // The three draws share one random engine, so changing their order changes what a given
        // seed plays.
        const int pitch = generatePitchFromModel();
        const double duration = generateDurationFromModel();
        const float velocity = generateVelocityFromModel();

        NoteEvent on;
        on.note.start = 0.0;
        on.note.duration = duration;
        on.note.pitch = clampPitch (pitch);
        on.note.velocity = velocity;
        on.note.channel = 1;
        on.noteOn = true;
        on.beat = 0.0;
        on.port = 0;

        // An older note of the same pitch must end first, or its later note-off would cut the new
        // one short.
        soundingNotes.endPitch (on.note.pitch, ended);
        sendNote (on);
        // What is left in the accumulator is how long ago the note was due, so a 0.5 beat note
        // that is 0.2 late has 0.3 beats left.
        soundingNotes.add (on.note, duration - beatAccumulator, ended);
        countActivity();
    }
}

void StyleLearner::reset()
{
    // sentPitches is left alone, so note-offs of moved notes that are still held find their
    // outgoing pitch.
    soundingNotes.endAll ([this] (const Note& n) { sendNoteOff (n); });
    {
        const juce::SpinLock::ScopedLockType sl (modelLock);
        history.clear();
    }
    beatAccumulator = 0.0;
    learnInputActive.store (false);
}

//==============================================================================
void StyleLearner::freeRetiredModel()
{
    // Declared outside the locked block, so the old model is destroyed after the lock is released.
    // The swap leaves a default profile behind.
    MusicalProfile retired;
    {
        const juce::SpinLock::ScopedLockType sl (modelLock);
        std::swap (retired, retiredModel);
    }
}

void StyleLearner::clearModel()
{
    // Must come before the request, so that retiredModel is already emptied when the clock thread
    // swaps into it.
    freeRetiredModel();
    clearRequested.exchange (true);
}

void StyleLearner::learnFromNotes (const std::vector<Note>& notes)
{
    if (notes.empty())
        return;

    freeRetiredModel();
    // Declared before the lock and therefore destroyed after it, so the replaced model is freed
    // with the lock released. The history is kept.
    auto learned = MusicalAnalyzer::analyze (notes);
    const juce::SpinLock::ScopedLockType sl (modelLock);
    std::swap (model, learned);
}

juce::ValueTree StyleLearner::getState() const
{
    auto tree = Transformer::getState();
    tree.setProperty ("order", order.load(), nullptr);
    tree.setProperty ("mode", mode.load(), nullptr);
    tree.setProperty ("temperature", (double) temperature, nullptr);
    tree.setProperty ("similarity", (double) similarity, nullptr);

    // One copy makes all saved values come from the same moment, and the tree is built without
    // holding modelLock.
    const auto m = getModel();
    tree.setProperty ("pitchHistogram", joinFixed (m.pitchHistogram, 3), nullptr);
    tree.setProperty ("detectedRoot", m.detectedRoot, nullptr);
    tree.setProperty ("detectedScale", m.detectedScale, nullptr);
    tree.setProperty ("velocityMean", (double) m.velocityMean, nullptr);
    tree.setProperty ("velocityStdDev", (double) m.velocityStdDev, nullptr);
    tree.setProperty ("noteDensity", (double) m.noteDensity, nullptr);
    tree.setProperty ("baseOctave", m.baseOctave, nullptr);
    tree.setProperty ("pitchMin", m.pitchMin, nullptr);
    tree.setProperty ("pitchMax", m.pitchMax, nullptr);
    tree.setProperty ("accentProbability", (double) m.accentProbability, nullptr);
    tree.setProperty ("accentAmount", (double) m.accentAmount, nullptr);
    tree.setProperty ("commonDurations", joinFixed (m.commonDurations, 4), nullptr);
    tree.setProperty ("durationWeights", joinFixed (m.durationWeights, 4), nullptr);

    juce::ValueTree transitions ("StyleTransitions");
    for (const auto& [key, entries] : m.styleTransitions)
    {
        juce::StringArray classes;
        for (const int pc : key.pitchClasses)
            classes.add (juce::String (pc));

        juce::ValueTree context ("Context");
        context.setProperty ("pitchClasses", classes.joinIntoString (","), nullptr);
        context.setProperty ("lastInterval", key.lastInterval, nullptr);
        context.setProperty ("durationBucket", key.durationBucket, nullptr);
        for (const auto& e : entries)
        {
            juce::ValueTree entry ("E");
            entry.setProperty ("pc", e.pitchClass, nullptr);
            entry.setProperty ("iv", e.interval, nullptr);
            entry.setProperty ("db", e.durationBucket, nullptr);
            entry.setProperty ("vel", (double) e.velocity, nullptr);
            entry.setProperty ("cnt", e.count, nullptr);
            context.appendChild (entry, nullptr);
        }
        transitions.appendChild (context, nullptr);
    }
    tree.appendChild (transitions, nullptr);
    return tree;
}

void StyleLearner::setState (const juce::ValueTree& tree)
{
    // The model is read and the old one freed outside both locks; only the swap happens inside.
    MusicalProfile loaded;

    const auto histogram = splitAtCommas (tree.getProperty ("pitchHistogram", juce::String()).toString());
    // Missing text leaves the default histogram, and pieces beyond the twelfth are ignored.
    for (int i = 0; i < std::min (histogram.size(), 12); ++i)
        loaded.pitchHistogram[(std::size_t) i] = histogram[i].getFloatValue();

    loaded.detectedRoot = tree.getProperty ("detectedRoot", 0);
    loaded.detectedScale = tree.getProperty ("detectedScale", "Major").toString();
    loaded.velocityMean = engine::outsidetext::readFiniteFloat (tree, "velocityMean", 0.8);
    loaded.velocityStdDev = engine::outsidetext::readFiniteFloat (tree, "velocityStdDev", 0.1);
    loaded.noteDensity = engine::outsidetext::readFiniteFloat (tree, "noteDensity", 2.0);
    loaded.baseOctave = tree.getProperty ("baseOctave", 4);
    loaded.pitchMin = tree.getProperty ("pitchMin", 60);
    loaded.pitchMax = tree.getProperty ("pitchMax", 72);
    loaded.accentProbability = engine::outsidetext::readFiniteFloat (tree, "accentProbability", 0.1);
    loaded.accentAmount = engine::outsidetext::readFiniteFloat (tree, "accentAmount", 0.2);

    const auto durations = splitAtCommas (tree.getProperty ("commonDurations", juce::String()).toString());
    const auto weights = splitAtCommas (tree.getProperty ("durationWeights", juce::String()).toString());
    for (int j = 0; j < durations.size(); ++j)
    {
        loaded.commonDurations.push_back (engine::outsidetext::readFiniteNumber (juce::var (durations[j]), 0.0));
        // The number of durations decides; a missing weight becomes 1, so both lists keep the
        // equal length generateDurationFromModel needs.
        loaded.durationWeights.push_back (j < weights.size() ? engine::outsidetext::readFiniteFloat (juce::var (weights[j]), 1.0) : 1.0f);
    }

    for (const auto& context : tree.getChildWithName ("StyleTransitions"))
    {
        MultiDimContext key;
        for (const auto& piece : splitAtCommas (context["pitchClasses"].toString()))
            key.pitchClasses.push_back (piece.getIntValue());
        key.lastInterval = context.getProperty ("lastInterval", 0);
        key.durationBucket = context.getProperty ("durationBucket", 0);

        std::vector<TransitionEntry> entries;
        for (const auto& e : context)
        {
            TransitionEntry entry;
            entry.pitchClass = e.getProperty ("pc", 0);
            entry.interval = e.getProperty ("iv", 0);
            entry.durationBucket = e.getProperty ("db", 0);
            entry.velocity = engine::outsidetext::readFiniteFloat (e, "vel", 0.8);
            entry.count = e.getProperty ("cnt", 1);
            entries.push_back (entry);
        }
        // If two saved contexts have the same key, the later one replaces the earlier.
        loaded.styleTransitions[std::move (key)] = std::move (entries);
    }

    freeRetiredModel();

    // Lock order is the connection lock first, then modelLock. Both are released before loaded,
    // declared earlier, is destroyed with the old model.
    const ScopedConnectionLock sl (*this);
    Transformer::setState (tree);
    order = std::min ((int) tree.getProperty ("order", 2), maxOrder);
    mode = tree.getProperty ("mode", 3);
    temperature = engine::outsidetext::readFiniteFloat (tree, "temperature", 0.5);
    similarity = engine::outsidetext::readFiniteFloat (tree, "similarity", 0.7);

    const juce::SpinLock::ScopedLockType lock (modelLock);
    std::swap (model, loaded);
}
} // namespace zarpo
