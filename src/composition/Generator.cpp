/*
 * Plays a melody made up on the fly from a set of rules. Each process step advances the beat, ends
 * the notes that are due, moves the phrase on and turns the rhythm onsets it crossed into notes.
 * Pitches come from a short motive of scale-degree offsets, which is developed or replaced when it
 * or the phrase ends, and are then pulled towards the register and the chord. All states share one
 * playhead, one motive and one random engine, so switching states restarts the playing. Captures
 * run the same process with the note callback redirected.
 */
#include "composition/Generator.h"

#include "composition/ChordProgressionLibrary.h"
#include "composition/GeneratorMelody.h"
#include "composition/GeneratorStateTree.h"
#include "composition/GeneratorStyle.h"
#include "composition/HarmonyRules.h"
#include "composition/MusicalAnalyzer.h"
#include "composition/MusicalIntelligence.h"
#include "composition/Pattern.h"
#include "composition/RandomDraws.h"
#include "composition/Rhythm.h"
#include "composition/RhythmLibrary.h"
#include "composition/ScaleLibrary.h"
#include "core/ConductorState.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>

namespace zarpo
{
namespace
{
// Room for the largest rhythms a saved rule can ask for (64 x 64 nested steps), so that
// rebuilding them on the clock thread never grows a list.
constexpr size_t reservedNestedHits = size_t (generatorstatetree::maxRhythmSteps) * size_t (generatorstatetree::maxRhythmSteps);
constexpr size_t reservedDensityHits = size_t (generatorstatetree::maxRhythmSteps);
constexpr size_t reservedLSystemHits = 16;
constexpr int lSystemSteps = 16;

// Octaves beyond these come only from edited files; they would push pitch arithmetic out of range.
constexpr std::int64_t lowestOctave = -2, highestOctave = 12;

// The three lists run in parallel, one entry per hit, so they need the same room.
void reserveHits (RhythmPattern& p, size_t n)
{
    p.onsets.reserve (n);
    p.probabilities.reserve (n);
    p.accents.reserve (n);
}

int positiveModulo (std::int64_t value, int n) noexcept
{
    // The % operator keeps the sign of the dividend: -1 % 7 is -1, which becomes 6 here. The
    // result is always a usable index from 0 to n - 1, provided n is positive.
    const auto r = value % n;
    return int (r < 0 ? r + n : r);
}

int scaleSize (const Scale& scale) noexcept
{
    // A scale without intervals counts as seven degrees, which keeps the modulo in
    // generateNoteFromMotive from dividing by zero.
    return scale.intervals.empty() ? 7 : int (scale.intervals.size());
}
} // namespace

Generator::Generator() : CompositionNode (Type::Generator)
{
    name = "Generator";
    addModulatableParam ("density", "Note Density", 0.0f, 1.0f, 0.8f);
    addModulatableParam ("pitchCenter", "Pitch Center", 36.0f, 96.0f, 60.0f);
    addModulatableParam ("pitchRange", "Pitch Range", 0.0f, 48.0f, 24.0f);
    addModulatableParam ("velocity", "Velocity", 0.0f, 1.0f, 0.8f);
    addModulatableParam ("duration", "Duration", 0.125f, 4.0f, 1.0f);
    addModulatableParam ("humanize", "Humanize", 0.0f, 1.0f, 0.0f);
    addModulatableParam ("metricAwareness", "Metric Awareness", 0.0f, 1.0f, 0.5f);
    addModulatableParam ("registerStability", "Register Stability", 0.0f, 1.0f, 0.7f);
    addModulatableParam ("voiceLeadingStrength", "Voice Leading", 0.0f, 1.0f, 0.5f);
    addModulatableParam ("motiveLength", "Motive Length", 2.0f, 8.0f, 4.0f);
    addModulatableParam ("developmentProb", "Development Prob", 0.0f, 1.0f, 0.7f);
    addModulatableParam ("variationAmount", "Variation Amount", 0.0f, 1.0f, 0.3f);

    // Room is taken here, ahead of playing, so that refilling these lists on the clock thread
    // needn't allocate.
    motive.reserve (maxMotiveNotes);
    previousMotive.reserve (maxMotiveNotes);
    frozenMotive.reserve (maxMotiveNotes);
    activeNotes.reserve (reservedActiveNotes);
    weightScratch.reserve (16);
    reserveHits (lSystemRhythm, reservedLSystemHits);
    reserveHits (densityRhythm, reservedDensityHits);
    reserveHits (nestedRhythm, reservedNestedHits);

    // Comes last because it reads the motiveLength parameter and fills the lists reserved above;
    // before the parameter exists, param would give 0 and the motive would shrink to two notes.
    generateMotive();
}

Generator::~Generator() = default;

bool Generator::acceptsControlInput() const { return true; }
int Generator::getActivityCounter() const { return displayActiveNotes.load (std::memory_order_relaxed); }
int Generator::getNumStates() const { return numStates; }
int Generator::getActiveStateIndex() const { return activeState; }
bool Generator::hasNonDeterministicBehavior() const { return true; }

//==============================================================================
int Generator::addState()
{
    const ScopedConnectionLock lock (*this);
    if (numStates >= maxStates)
        return -1;
    states[(size_t) numStates] = GeneratorState {};
    // Returns the new state's index, which is the count before the increment. The active state
    // does not change.
    return numStates++;
}

int Generator::duplicateState (int index)
{
    const ScopedConnectionLock lock (*this);
    if (index < 0 || index >= numStates || numStates >= maxStates)
        return -1;
    states[(size_t) numStates] = states[(size_t) index];
    return numStates++;
}

void Generator::setActiveState (int index)
{
    const ScopedConnectionLock lock (*this);
    if (index < 0 || index >= numStates || index == activeState)
        return;

    // Ends the sounding notes while beat still holds the current time, since restartPlaying sets
    // it to zero. The new motive comes after the switch so that it follows the new state's scale
    // and contour.
    flushNoteOffs();
    activeState = index;
    restartPlaying();
    generateMotive();
    publishDisplay();
}

void Generator::deleteState (int index)
{
    const ScopedConnectionLock lock (*this);
    if (numStates < 2 || index < 0 || index >= numStates)
        return;

    // Closes the gap by moving each later state one place down, which keeps the used states at 0
    // to numStates - 1.
    for (int j = index; j < numStates - 1; ++j)
        states[(size_t) j] = std::move (states[(size_t) j + 1]);
    states[(size_t) numStates - 1] = GeneratorState {};
    --numStates;

    if (activeState >= numStates)
    {
        activeState = numStates - 1;
    }
    else if (activeState > index)
    {
        // The same state plays on under its new index: with state 3 active, deleting state 1 makes
        // it state 2, and nothing needs restarting.
        --activeState;
    }
    else if (activeState == index)
    {
        // Another state has moved into the active slot, so the old one's notes are ended and the
        // phrase, rest and motive start over under the new rules.
        flushNoteOffs();
        resting = false;
        motivePosition = motiveCycles = sequenceOffset = 0;
        phraseBeat = 0.0;
        restRemaining = 0.0;
        beat = lastBeat = 0.0;
        generateMotive();
        publishDisplay();
    }
}

void Generator::setFrozen (bool shouldBeFrozen)
{
    if (shouldBeFrozen == frozen)
        return;

    CompositionNode::setFrozen (shouldBeFrozen);
    if (shouldBeFrozen)
    {
        // Keeps the motive and its counters as they are at the moment of freezing; process puts
        // them back each time a frozen loop wraps. The order of the four counters must match the
        // order in which process reads them.
        frozenMotive = motive;
        frozenCounters = { motivePosition, motiveCycles, sequenceOffset, motiveAnchor };
    }
}

void Generator::setScaleRule (const ScaleRule& rule)       { const ScopedConnectionLock lock (*this); getActiveGeneratorState().scaleRule = rule; }
void Generator::setRhythmRule (const RhythmRule& rule)     { const ScopedConnectionLock lock (*this); getActiveGeneratorState().rhythmRule = rule; }
void Generator::setHarmonyRule (const HarmonyRule& rule)   { const ScopedConnectionLock lock (*this); getActiveGeneratorState().harmonyRule = rule; }
void Generator::setDynamicsRule (const DynamicsRule& rule) { const ScopedConnectionLock lock (*this); getActiveGeneratorState().dynamicsRule = rule; }
void Generator::setContourRule (const ContourRule& rule)   { const ScopedConnectionLock lock (*this); getActiveGeneratorState().contourRule = rule; }
void Generator::setMotiveRule (const MotiveRule& rule)     { const ScopedConnectionLock lock (*this); getActiveGeneratorState().motiveRule = rule; }
void Generator::setPhraseRule (const PhraseRule& rule)     { const ScopedConnectionLock lock (*this); getActiveGeneratorState().phraseRule = rule; }

void Generator::applyScaleToAllStates (const juce::String& scaleName, int rootNote)
{
    const ScopedConnectionLock lock (*this);
    for (int i = 0; i < numStates; ++i)
    {
        states[(size_t) i].scaleRule.scaleName = scaleName;
        states[(size_t) i].scaleRule.rootNote = rootNote;
    }
}

Generator::VisualState Generator::getVisualState() const noexcept
{
    VisualState v;
    v.activeNotes = displayActiveNotes.load (std::memory_order_relaxed);
    // A phase only makes sense for a pattern with a length; without one it keeps its default, and
    // the division by zero is avoided.
    const double length = RhythmLibrary::getByName (getActiveGeneratorState().rhythmRule.patternName).lengthBeats;
    if (length > 0.0)
        v.phase = std::clamp (std::fmod (displayBeat.load (std::memory_order_relaxed), length) / length, 0.0, 1.0);
    return v;
}

void Generator::sendAllNoteOffs()
{
    const ScopedConnectionLock lock (*this);
    flushNoteOffs();
}

//==============================================================================
juce::ValueTree Generator::getState() const
{
    // Held for the whole write, so that the state count, the active index and the states in the
    // tree belong together.
    const ScopedConnectionLock lock (*this);
    auto tree = CompositionNode::getState();
    tree.setProperty ("nodeType", "Generator", nullptr);
    tree.setProperty ("loopLength", loopLength, nullptr);
    tree.setProperty ("followConductor", followConductor, nullptr);

    juce::ValueTree statesTree ("States");
    statesTree.setProperty ("activeState", activeState.load(), nullptr);
    statesTree.setProperty ("numStates", numStates.load(), nullptr);
    for (int i = 0; i < numStates; ++i)
        statesTree.appendChild (generatorstatetree::writeState (states[(size_t) i], i), nullptr);
    tree.appendChild (statesTree, nullptr);
    return tree;
}

void Generator::setState (const juce::ValueTree& tree)
{
    const ScopedConnectionLock lock (*this);
    CompositionNode::setState (tree);
    loopLength = tree.getProperty ("loopLength", 4.0);
    followConductor = tree.getProperty ("followConductor", false);

    const auto statesTree = tree.getChildWithName ("States");
    if (statesTree.isValid())
    {
        // The count is limited first because the active index is then limited by it: a saved count
        // of 3 with active state 7 loads as state 2.
        numStates = std::clamp ((int) statesTree.getProperty ("numStates", 1), 1, maxStates);
        activeState = std::clamp ((int) statesTree.getProperty ("activeState", 0), 0, numStates - 1);
        for (int j = 0; j < numStates; ++j)
        {
            // States are matched by their saved index and not by their place in the tree, so the
            // order of the children doesn't matter. The first child with a given index wins.
            for (const auto& child : statesTree)
            {
                if (child.hasProperty ("index") && (int) child.getProperty ("index") == j)
                {
                    generatorstatetree::readState (child, states[(size_t) j]);
                    break;
                }
            }
        }
    }
    else
    {
        // A tree without a "States" child carries the rules of a single state directly on the
        // node's own tree.
        numStates = 1;
        activeState = 0;
        generatorstatetree::readState (tree, states[0]);
    }

    // A saved parameter value stands as it was written; only a tree without one (an older file, a
    // hand-made state) takes the active state's copy.
    const auto& active = getActiveGeneratorState();
    const auto saved = tree.getChildWithName ("Parameters");
    // Sets a parameter from the rule's copy only when the saved parameters hold no entry with that
    // id.
    const auto takeFromRule = [&saved, this] (const char* paramId, float ruleValue)
    {
        if (! saved.getChildWithProperty ("id", paramId).isValid())
            setParamValue (paramId, ruleValue);
    };
    takeFromRule ("voiceLeadingStrength", active.harmonyRule.voiceLeadingStrength);
    takeFromRule ("motiveLength", (float) active.motiveRule.motiveLength);
    takeFromRule ("developmentProb", active.motiveRule.developmentProbability);
    takeFromRule ("variationAmount", active.motiveRule.variationAmount);
}

//==============================================================================
void Generator::learnFromPattern (const Pattern& pattern)
{
    const ScopedConnectionLock lock (*this);
    const auto profile = MusicalAnalyzer::analyze (pattern.states[(size_t) pattern.activeState].notes);
    // An empty profile has nothing to teach, so the active state's rules stay as they were.
    if (! generatorstyle::isEmptyProfile (profile))
        generatorstyle::applyMelodicProfile (profile, getActiveGeneratorState());
}

void Generator::learnFromRhythm (const Rhythm& rhythm)
{
    const ScopedConnectionLock lock (*this);
    const auto profile = MusicalAnalyzer::analyzeRhythm (rhythm);
    if (! generatorstyle::isEmptyProfile (profile))
        generatorstyle::applyRhythmicProfile (profile, getActiveGeneratorState());
}

Pattern Generator::captureAsPattern (double lengthBeats)
{
    // reset takes this lock again, and generateVariationsToPattern already holds it when it calls
    // here, so the lock has to be re-entrant.
    const ScopedConnectionLock lock (*this);

    // An infinite length would step the clock's lock-holder forever.
    if (! std::isfinite (lengthBeats))
        lengthBeats = 0.0;

    Pattern captured;
    // The state gets a minimum length even when lengthBeats is zero or negative. No step runs
    // then, so no note reaches the fmod below.
    captured.states[0].length = std::max (lengthBeats, 0.0625);
    captured.name = name + " (frozen)";

    const double savedBeat = beat, savedLastBeat = lastBeat;
    const auto seed = randomSeed;

    // Runs while the real callback is still in place, so that notes already sounding get their
    // note-offs at their true receiver and not in the collector.
    reset();
    setRandomSeed (seed);

    std::vector<Note> collected;
    auto previousCallback = std::move (onNoteEvent);
    onNoteEvent = [&collected] (const NoteEvent& event)
    {
        if (event.noteOn)
            collected.push_back (event.note);
    };

    // Advances in hundredths of a beat, the same path live playing takes; a note's start is the
    // beat of the step that crossed its onset.
    while (beat < lengthBeats)
        process (0.01);

    onNoteEvent = std::move (previousCallback);
    beat = savedBeat;
    lastBeat = savedLastBeat;
    publishDisplay();

    for (auto note : collected)
    {
        // The last step can end at or beyond the length, and such a note is folded to the front:
        // with a length of 0.025 the third step ends at 0.03 and its note starts at 0.005.
        note.start = std::fmod (note.start, lengthBeats);
        captured.addNote (note);
    }
    return captured;
}

void Generator::generateVariationsToPattern (Pattern& target, int count, double lengthBeats, std::uint64_t baseSeed)
{
    const ScopedConnectionLock lock (*this);
    // Both the seed and the engine's position are kept, because restoring the seed alone would
    // make the node repeat draws it has already used.
    const auto ownSeed = randomSeed;
    const auto ownEngine = rng;
    std::uint64_t base = baseSeed != 0 ? baseSeed : randomSeed;
    if (base == 0)
        base = std::uint64_t (rng());

    const int k = std::min (count, maxStates - target.getNumStates());
    for (int i = 1; i <= k; ++i)
    {
        // Counting from 1 gives each variation a seed of its own that lies a multiple of seedStep
        // away from base. captureAsPattern picks it up from randomSeed.
        setRandomSeed (base + std::uint64_t (i) * generatorstyle::seedStep);
        const auto variation = captureAsPattern (lengthBeats);
        target.addStateFromNotes (variation.states[(size_t) variation.activeState].notes, lengthBeats);
    }

    if (baseSeed != 0)
    {
        // Someone else's seed drove these states: the node plays on with its own.
        randomSeed = ownSeed;
        rng = ownEngine;
    }
}

void Generator::generateVariationsToRhythm (Rhythm& target, int count, double lengthBeats, std::uint64_t baseSeed)
{
    const ScopedConnectionLock lock (*this);
    const int k = std::min (count, Rhythm::maxStates - target.getNumStates());

    // The active state's hits are flattened into notes before any state is added, so every
    // variation starts from the same material and not from the one before it. The lane survives as
    // the note's pitch.
    std::vector<Note> baseNotes;
    for (const auto& lane : target.states[(size_t) target.activeState].lanes)
    {
        for (const auto& hit : lane.hits)
        {
            Note n;
            n.start = hit.start;
            n.duration = 0.25;
            n.pitch = lane.midiNote;
            n.velocity = hit.velocity;
            baseNotes.push_back (n);
        }
    }

    std::uint64_t base = baseSeed != 0 ? baseSeed : randomSeed;
    if (base == 0)
        base = std::uint64_t (rng());
    if (k <= 0)
        return;

    for (int i = 0; i < k; ++i)
    {
        // Later variations stray further: with k = 4 the intensities are 0.3, 0.425, 0.55 and
        // 0.675. The value stays below 0.8, as i never reaches k.
        const float intensity = float (i) / float (std::max (1, k)) * 0.5f + 0.3f;
        const auto seed = base + std::uint64_t (i + 1) * generatorstyle::seedStep;
        target.addStateFromHits (generatorstyle::makeRhythmVariation (baseNotes, seed, intensity, lengthBeats), lengthBeats);
    }
}

//==============================================================================
// Real-time: [clock] ------------------------------------------------------------
float Generator::param (const char* paramId) const noexcept
{
    const auto* p = findParam (paramId);
    // An unknown id reads as 0, so a misspelt name silently turns its effect off.
    return p != nullptr ? p->getEffectiveValue() : 0.0f;
}

bool Generator::conductorActive() const noexcept
{
    return followConductor && conductor != nullptr && conductor->enabled.load (std::memory_order_relaxed);
}

int Generator::effectiveChordDegree() const noexcept
{
    // An active conductor overrides the state's own chord, and its degree is held to 1 to 7 before
    // it is used.
    if (conductorActive())
        return std::clamp (conductor->chordDegree, 1, 7);
    return getActiveGeneratorState().harmonyRule.currentChordDegree;
}

void Generator::publishDisplay() noexcept
{
    displayActiveNotes.store (int (activeNotes.size()), std::memory_order_relaxed);
    displayBeat.store (beat, std::memory_order_relaxed);
}

void Generator::flushNoteOffs() noexcept
{
    if (onNoteEvent)
        for (size_t i = 0; i < activeNotes.size(); ++i)
            onNoteEvent (NoteEvent { activeNotes[i].note, false, beat, 0 });
    // The list is emptied even when no callback is set, so no note of the old run is ended later
    // in the new one.
    activeNotes.clear();
    publishDisplay();
}

void Generator::restartPlaying() noexcept
{
    beat = lastBeat = 0.0;
    lastDegree = contourNoteIndex = 0;
    motivePosition = motiveCycles = sequenceOffset = motiveAnchor = 0;
    phraseBeat = 0.0;
    resting = false;
    restRemaining = 0.0;
    // Forgetting the pitch history frees the first note from the register of what played before;
    // applyRegisterStability does nothing until a new pitch is recorded.
    historyCount = historyWrite = 0;
    voiceLeadNotes = 0;
}

void Generator::reset()
{
    const ScopedConnectionLock lock (*this);
    restartPlaying();
    flushNoteOffs();
    generateMotive();
}

void Generator::process (double deltaBeats)
{
    const double previous = beat;
    beat += deltaBeats;
    // A wrap is a step across a multiple of loopLength: with length 4, going from 3.99 to 4.01
    // raises the floor from 0 to 1. The beat itself runs on and isn't set back to zero.
    const bool wrapped = loopLength > 0.0 && previous > 0.0
                      && std::floor (beat / loopLength) > std::floor (previous / loopLength);
    if (wrapped && frozen)
    {
        rng.seed (frozenSeedState);
        motive = frozenMotive;      // within the reserved room: a snapshot never holds more than 8
        motivePosition = frozenCounters[0];
        motiveCycles = frozenCounters[1];
        sequenceOffset = frozenCounters[2];
        motiveAnchor = frozenCounters[3];
    }

    // Due notes end before new ones start, so a repeated pitch isn't cut off by the note-off of
    // its predecessor.
    processActiveNotes();
    // Runs ahead of the onsets, so a rest that begins in this step already silences them, and a
    // rest that ends lets them through.
    advancePhrase (deltaBeats);

    // A bar is taken as four beats, whatever the lengths of the loop and the rhythm.
    const bool barCrossed = std::floor (beat * 0.25) > std::floor (lastBeat * 0.25);
    if (! resting)
    {
        const auto& pattern = rhythmForStep();
        const double length = pattern.lengthBeats;
        // Damaged rules can give a rhythm without length; it has no onsets to cross.
        if (length > 0.0 && std::isfinite (length))
        {
            const double now = std::fmod (beat, length);
            const double before = std::fmod (lastBeat, length);
            // Equal positions mean that no time passed, or exactly whole pattern lengths; there is
            // no span to search then.
            if (before != now)
            {
                for (int j = 0; j < pattern.size(); ++j)
                {
                    const double onset = pattern.onsets[(size_t) j];
                    // The span includes its start and leaves out its end, so an onset on a step
                    // border plays once. When the rhythm wraps, say from 3.99 to 0.01 at length 4,
                    // onsets from 3.99 up or below 0.01 count; an onset at 0 is caught that way.
                    const bool crossed = before < now ? (before <= onset && onset < now)
                                                      : (before > now && (onset >= before || onset < now));
                    if (crossed)
                        playOnset (onset, pattern.probabilities[(size_t) j], pattern.accents[(size_t) j], pattern);
                }
            }
        }

        if (conductorActive())
        {
            const int degree = std::clamp (conductor->chordDegree, 1, 7);
            if (degree != lastConductorDegree)
            {
                lastConductorDegree = degree;
                // The next two notes are led to the new chord. Comparing with the last degree seen
                // keeps a held chord from renewing this at every step.
                voiceLeadNotes = 2;
            }
        }
        else if (getActiveGeneratorState().harmonyRule.useChordProgression && barCrossed)
        {
            updateChordProgression();
        }
    }
    else if (getActiveGeneratorState().harmonyRule.useChordProgression && barCrossed)
    {
        // The harmony moves on at bar lines during a rest too, so the next phrase enters on the
        // chord of its bar.
        updateChordProgression();
    }

    // Set only after the onset and bar checks, which both compare against the previous step's
    // position.
    lastBeat = beat;
    publishDisplay();
    // The loop callback goes last, when the playhead and the display already show the finished
    // step.
    if (wrapped && onLoopComplete)
        onLoopComplete();
}

void Generator::processActiveNotes() noexcept
{
    if (! onNoteEvent)
        return;

    for (size_t i = 0; i < activeNotes.size();)
    {
        if (activeNotes[i].endBeat <= beat)
        {
            // The event is copied out before the erase, which would overwrite or drop the entry.
            // The index stays put afterwards because the next note has moved into this slot.
            const NoteEvent off { activeNotes[i].note, false, beat, 0 };
            activeNotes.erase (activeNotes.begin() + std::ptrdiff_t (i));
            onNoteEvent (off);
        }
        else
        {
            ++i;
        }
    }
}

void Generator::advancePhrase (double delta) noexcept
{
    const auto& phrase = getActiveGeneratorState().phraseRule;
    if (resting)
    {
        restRemaining -= delta;
        // The phrase starts over with a fresh motive after a rest, and its beat counts from zero.
        if (restRemaining <= 0.0)
        {
            resting = false;
            phraseBeat = 0.0;
            generateMotive();
        }
        return;
    }

    phraseBeat += delta;
    if (phraseBeat < phrase.phraseLength)
        return;

    phraseBeat = 0.0;
    if (phrase.phraseEndBehavior == 1 && phrase.restBetweenPhrases > 0.0)
    {
        resting = true;
        restRemaining = phrase.restBetweenPhrases;
    }
    else if (phrase.phraseEndBehavior == 2)
    {
        // Phrase end behaviour 2 gives just the next note a pull towards the chord, where a chord
        // change gives two.
        voiceLeadNotes = 1;
    }
    renewMotive();
}

void Generator::renewMotive() noexcept
{
    const float chance = param ("developmentProb");
    // With the default of 0.7, a draw of 0.5 develops the current motive and a draw of 0.8
    // replaces it.
    if (chance > random::unitFloat (rng))
        developMotiveInPlace (getActiveGeneratorState().motiveRule.developmentMode);
    else
        generateMotive();
}

const RhythmPattern& Generator::rhythmForStep() noexcept
{
    // Sources 1 to 3 refill a member list on each call, so rule edits are heard at the next step.
    // The returned reference holds until that list is built again; playOnset must not call this
    // while process walks the pattern.
    const auto& rule = getActiveGeneratorState().rhythmRule;
    switch (rule.source)
    {
        case 1:
            RhythmLibrary::generateLSystemInto (lSystemRhythm, rule.lSystemPreset, rule.lSystemIterations, lSystemSteps);
            return lSystemRhythm;
        case 2:
            RhythmLibrary::generateFromDensityCurveInto (densityRhythm, rule.densitySteps, rule.densityCurveShape);
            return densityRhythm;
        case 3:
            RhythmLibrary::generateNestedEuclideanInto (nestedRhythm, rule.outerHits, rule.outerSteps, rule.innerHits, rule.innerSteps);
            return nestedRhythm;
        default:
            // Source 0, and any number only an edited file can hold, plays the library pattern.
            return RhythmLibrary::getByName (rule.patternName);
    }
}

void Generator::playOnset (double onset, float probability, float accent, const RhythmPattern& pattern) noexcept
{
    float chance = param ("density");
    if (conductorActive())
    {
        const float energy = conductor->energy.load (std::memory_order_relaxed);
        // Energy scales the density by 0.4 to 1.2 as it goes from 0 to 1. With densityFactor 1 and
        // density 0.8, an energy of 0.5 gives 0.8 * 0.8 = 0.64, and an energy of 0.75 leaves the
        // density as it is.
        chance = std::clamp ((0.8f * energy + 0.4f) * conductor->densityFactor * chance, 0.0f, 1.0f);
    }

    // The onset's own probability multiplies the density: 0.5 at a density of 0.8 plays when the
    // draw is below 0.4.
    if (! (probability * chance > random::unitFloat (rng)))
        return;

    auto note = generateNoteFromMotive (onset, pattern);
    note.timingOffset = MusicalIntelligence::humanizeTiming (0.0, param ("humanize"), rng);
    note.velocity *= accent;

    if (onNoteEvent)
        onNoteEvent (NoteEvent { note, true, beat, 0 });
    // Remembering the note with its end beat is what lets processActiveNotes send the matching
    // note-off later.
    activeNotes.push_back ({ note, beat + note.duration });
}

void Generator::generateMotive() noexcept
{
    const auto& state = getActiveGeneratorState();
    // The limits keep the motive within its reserved room, even when modulation moves the
    // parameter.
    const int k = std::clamp ((int) param ("motiveLength"), 2, maxMotiveNotes);
    motive.clear();

    const auto& scale = ScaleLibrary::getByName (state.scaleRule.scaleName);
    const int n = scaleSize (scale);
    const auto& contour = state.contourRule;
    const float contourPosition = contour.phraseLength > 0 ? float (contourNoteIndex) / float (contour.phraseLength) : 0.0f;

    // Offsets are stored relative to the last degree played, so the motive continues from there
    // and can be shifted or mirrored as a whole.
    motiveAnchor = lastDegree;
    int walk = lastDegree;
    weightScratch.resize ((size_t) n);
    for (int i = 0; i < k; ++i)
    {
        const auto& given = state.scaleRule.degreeWeights;
        // Degrees beyond the given weights get 0.5, so a scale with more notes than the rule has
        // weights still uses them all.
        for (int c = 0; c < n; ++c)
            weightScratch[(size_t) c] = (size_t) c < given.size() ? given[(size_t) c] : 0.5f;

        if (contour.shape != 0)
            generatormelody::applyContourBias (weightScratch, contour, walk, contourPosition);

        for (int c = 0; c < n; ++c)
        {
            // Favours small steps: up to two degrees away the weight is untouched, at three it is
            // multiplied by 0.75, at five by 0.25, and from six on by 0.05, so a leap stays
            // possible.
            const int distance = std::abs (c - walk);
            if (distance > 2)
                weightScratch[(size_t) c] *= std::max (1.0f - 0.25f * float (distance - 2), 0.05f);
        }

        const int degree = (int) random::weightedIndex (rng, std::span<const float> (weightScratch));
        const double durationScale = 0.75 + 0.5 * random::unitDouble (rng);
        // The first note gets a fixed accent of 1.1, the others a factor between 0.85 and 1.05;
        // the durations vary between 0.75 and 1.25.
        const float velocityScale = i == 0 ? 1.1f : 0.85f + (1.05f - 0.85f) * random::unitFloat (rng);
        motive.push_back ({ degree - motiveAnchor, durationScale, velocityScale });
        // The next note is weighed from this one, which makes the motive a walk and not a set of
        // separate draws around the anchor.
        walk = degree;
    }

    motivePosition = motiveCycles = 0;
}

void Generator::developMotiveInPlace (MotiveRule::DevelopmentMode mode) noexcept
{
    if (motive.empty())
        return;

    const float v = param ("variationAmount");
    previousMotive = motive;

    switch (mode)
    {
        case MotiveRule::Transpose:
        {
            const int d = random::uniformInt (rng, 0, 2);
            const int shift = (motiveCycles % 2 != 0) ? d + 1 : -(d + 1);
            sequenceOffset += shift;
            for (auto& m : motive)
                m.degreeOffset += shift;
            break;
        }
        case MotiveRule::Invert:
            // Mirrors the motive around its anchor, so a step of 2 up becomes 2 down; the rhythm
            // stays.
            for (auto& m : motive)
                m.degreeOffset = -m.degreeOffset;
            break;
        case MotiveRule::Retrograde:
            // Each entry moves as a whole, so durations and accents are reversed together with the
            // degrees.
            std::reverse (motive.begin(), motive.end());
            break;
        case MotiveRule::Augment:
            // Development works in place and adds up: two augmentations in a row stretch the notes
            // by 2.25. Diminish nearly undoes one, as 1.5 * 0.667 is about 1.
            for (auto& m : motive)
                m.durationScale *= 1.5;
            break;
        case MotiveRule::Diminish:
            for (auto& m : motive)
                m.durationScale *= 0.667;
            break;
        case MotiveRule::Vary:
            for (auto& m : motive)
            {
                // At the default amount of 0.3 a degree moves when the draw is below 0.3,
                // durations are multiplied by 0.91 to 1.09 and velocities by 0.94 to 1.06. An
                // amount of 0 leaves the motive unchanged.
                if (v > random::unitFloat (rng))
                    m.degreeOffset += random::uniformInt (rng, 0, 4) - 2;
                m.durationScale *= double (1.0f - 0.3f * v) + double (0.6f * v) * random::unitDouble (rng);
                m.velocityScale *= (1.0f - 0.2f * v) + 0.4f * v * random::unitFloat (rng);
            }
            break;
        default:
            break;
    }
}

int Generator::currentChordRootPitch (int octave) const noexcept
{
    const auto& scaleRule = getActiveGeneratorState().scaleRule;
    // A degree read from a damaged file may sit at the end of the int range: step down in 64 bits.
    const auto degree = std::clamp<std::int64_t> (std::int64_t (effectiveChordDegree()) - 1, INT_MIN, INT_MAX);
    // Chord degrees count from 1 and scale degrees from 0, hence the step down above. The root is
    // reduced to its pitch class because the octave is given separately.
    return ScaleLibrary::getByName (scaleRule.scaleName).getPitchForDegree (int (degree), scaleRule.rootNote % 12, octave);
}

Note Generator::generateNoteFromMotive (double onsetBeat, const RhythmPattern& pattern) noexcept
{
    if (motive.empty())
        generateMotive();

    const auto& state = getActiveGeneratorState();
    const auto& scaleRule = state.scaleRule;
    const auto& scale = ScaleLibrary::getByName (scaleRule.scaleName);
    const int n = scaleSize (scale);
    const int motiveSize = int (motive.size());
    // The position can run past the motive when phaseSteps is larger: four notes with phaseSteps 6
    // play as 0, 1, 2, 3, 0, 1 and then start over. A smaller phaseSteps cuts the motive short.
    const auto m = motive[(size_t) positiveModulo (motivePosition, motiveSize)];
    const int steps = state.motiveRule.phaseSteps > 0 ? state.motiveRule.phaseSteps : motiveSize;

    // The degree is folded into one octave: offset 4 on anchor 5 in a scale of seven gives 9,
    // played as degree 2, and -1 becomes 6. The octave is chosen separately. The sum is formed in
    // 64 bits so that large offsets can't overflow.
    const int degree = positiveModulo (std::int64_t (m.degreeOffset) + motiveAnchor + sequenceOffset, n);
    // The range is halved with integer division, so base octave 4 with a range of 2 or 3 gives
    // octaves 3 to 5, and a range of 1 gives 4 alone.
    const std::int64_t low = std::int64_t (scaleRule.baseOctave) - scaleRule.octaveRange / 2;
    const std::int64_t high = std::int64_t (scaleRule.baseOctave) + scaleRule.octaveRange / 2;
    const int octave = (int) std::clamp (random::uniformInt (rng, low, high), lowestOctave, highestOctave);
    const int root = scaleRule.rootNote % 12;

    int pitch = scale.getPitchForDegree (degree, root, octave);
    // Each pull works on the pitch the one before it left, so the order matters: the chord pulls
    // come after the register and have the later say.
    pitch = applyRegisterStability (pitch);
    pitch = applyVoiceLeading (pitch);
    pitch = applyMetricAwareness (pitch, onsetBeat, pattern);

    const auto& harmony = state.harmonyRule;
    // The checks ahead of the draw skip it when the bias is off, so the number of random draws per
    // note depends on the rules; reordering them changes what a given seed plays.
    if (harmony.useChordProgression && harmony.chordToneBias > 0.0f && harmony.chordToneBias > random::unitFloat (rng))
        pitch = MusicalIntelligence::nearestChordTone (pitch, currentChordRootPitch (octave), scale, 0, 127);

    const float tension = getTensionAtPhrasePosition();
    if (tension > 0.5f)
    {
        const float r = 2.0f * random::unitFloat (rng) - 1.0f;
        // The cast cuts towards zero: tension 1 with r = 0.6 gives 1.2 and moves the pitch by one
        // semitone, while tension 0.7 with r = 0.9 gives 0.72 and moves nothing.
        pitch += int ((tension - 0.5f) * r * 4.0f);
    }

    pitch = std::clamp (pitch, 0, 127);
    // The history is a ring that overwrites its oldest pitch. It takes the final, limited pitch,
    // so the register follows what was really played.
    pitchHistory[(size_t) historyWrite] = pitch;
    historyWrite = (historyWrite + 1) % int (pitchHistory.size());
    historyCount = std::min (historyCount + 1, int (pitchHistory.size()));

    Note note;
    note.start = beat;
    note.pitch = pitch;
    note.channel = 1;
    note.duration = generateDuration() * m.durationScale;
    note.velocity = std::clamp (generateVelocity() * m.velocityScale, 0.0f, 1.0f);

    // Each expression value is drawn only when its range is open; otherwise the note keeps its
    // default and no random number is used up.
    const auto& dynamics = state.dynamicsRule;
    if (dynamics.pressureMax > dynamics.pressureMin)
        note.pressure = dynamics.pressureMin + (dynamics.pressureMax - dynamics.pressureMin) * random::unitFloat (rng);
    if (dynamics.slideMax > dynamics.slideMin)
        note.slide = dynamics.slideMin + (dynamics.slideMax - dynamics.slideMin) * random::unitFloat (rng);
    if (dynamics.pitchBendMax > dynamics.pitchBendMin)
        note.pitchBend = dynamics.pitchBendMin + (dynamics.pitchBendMax - dynamics.pitchBendMin) * random::unitFloat (rng);

    // The next generated motive takes this degree as its anchor.
    lastDegree = degree;
    if (++contourNoteIndex >= state.contourRule.phraseLength)
        contourNoteIndex = 0;

    if (motivePosition + 1 < steps)
    {
        ++motivePosition;
    }
    else
    {
        // Counter and position are set before the renewal, because generateMotive clears both
        // while a development reads the cycle count. The note has been filled in by now, so the
        // changed motive affects only the next one.
        ++motiveCycles;
        motivePosition = 0;
        renewMotive();
    }
    return note;
}

float Generator::getTensionAtPhrasePosition() const noexcept
{
    return generatormelody::tensionAt (getActiveGeneratorState().phraseRule, phraseBeat);
}

int Generator::applyRegisterStability (int pitch) const noexcept
{
    const float s = param ("registerStability");
    // Below 0.01 the pull is treated as off, and without a history there is no mean to pull
    // towards.
    if (s < 0.01f || historyCount == 0)
        return pitch;

    std::int64_t sum = 0;
    for (int i = 0; i < historyCount; ++i)
        sum += pitchHistory[(size_t) i];
    const int mean = int (sum / historyCount);
    return generatormelody::blendPitch (pitch, generatormelody::registerTarget (pitch, mean), s);
}

int Generator::applyVoiceLeading (int pitch) noexcept
{
    if (voiceLeadNotes <= 0)
        return pitch;

    const float s = param ("voiceLeadingStrength");
    const auto& scale = ScaleLibrary::getByName (getActiveGeneratorState().scaleRule.scaleName);
    const int target = MusicalIntelligence::nearestChordTone (pitch, currentChordRootPitch (0), scale, 0, 127);
    // One of the notes granted by a chord change or phrase end is used up, even if the strength
    // leaves the pitch as it is.
    --voiceLeadNotes;
    return generatormelody::blendPitch (pitch, target, s);
}

int Generator::applyMetricAwareness (int pitch, double onset, const RhythmPattern& pattern) const noexcept
{
    const float a = param ("metricAwareness");
    if (a < 0.01f)
        return pitch;

    const float w = MusicalIntelligence::getMetricStrength (onset, pattern.lengthBeats);
    // Only onsets with a metric strength above 0.5 are pulled to the chord, and only when the
    // chord progression is in use; weaker ones keep their passing notes.
    if (w <= 0.5f || ! getActiveGeneratorState().harmonyRule.useChordProgression)
        return pitch;

    const auto& scale = ScaleLibrary::getByName (getActiveGeneratorState().scaleRule.scaleName);
    const int target = MusicalIntelligence::nearestChordTone (pitch, currentChordRootPitch (0), scale, 0, 127);
    // The pull grows with the strength of the onset: 0.8 at an awareness of 0.5 blends by 0.4.
    return generatormelody::blendPitch (pitch, target, w * a);
}

float Generator::generateVelocity() noexcept
{
    const auto& dynamics = getActiveGeneratorState().dynamicsRule;
    const float base = param ("velocity");
    const float r = dynamics.velocityRange;
    const float u1 = random::unitFloat (rng);
    // Spreads the velocity by half the range to either side: a base of 0.8 with range 0.2 gives
    // 0.7 to 0.9 before accent and humanizing.
    float v = ((u1 * 2.0f * r) - r) * 0.5f + base;
    if (dynamics.accentProbability > random::unitFloat (rng))
        v += dynamics.accentAmount;
    v = MusicalIntelligence::humanizeVelocity (v, param ("humanize"), rng);
    return std::clamp (v, 0.0f, 1.0f);
}

double Generator::generateDuration() noexcept
{
    const auto& rhythm = getActiveGeneratorState().rhythmRule;
    const double f = param ("duration");
    // A rule without durations gives a note of length 0, which is ended by the next process step.
    if (rhythm.durations.empty())
        return 0.0;
    // Weights that don't pair up one to one with the durations can't be used for a draw, so the
    // first duration is taken.
    if (rhythm.durations.size() != rhythm.durationWeights.size())
        return f * rhythm.durations.front();
    return f * rhythm.durations[random::weightedIndex (rng, std::span<const float> (rhythm.durationWeights))];
}

void Generator::updateChordProgression() noexcept
{
    auto& harmony = getActiveGeneratorState().harmonyRule;
    const int previous = harmony.currentChordDegree;

    if (harmony.progressionMode == 1 && harmony.templateIndex >= 0)
    {
        const auto& progression = ChordProgressionLibrary::getByIndex (harmony.templateIndex);
        if (! progression.degrees.empty())
        {
            const int count = int (progression.degrees.size());
            // Steps first and reads afterwards, so a progression at step 0 moves to its second
            // chord at the next bar line; with four chords step 3 returns to 0. The modulo also
            // brings a damaged saved step back into range.
            harmony.progressionStep = positiveModulo (std::int64_t (harmony.progressionStep) + 1, count);
            // The chord is written into the active state's rule itself, so it is saved with the
            // state and carries on from there.
            harmony.currentChordDegree = progression.degrees[(size_t) harmony.progressionStep];
        }
    }
    else if (! (random::unitFloat (rng) > harmony.chordChangeProb))
    {
        const auto candidates = HarmonyRules::getNextChordCandidates (previous, harmony.minorMode);
        if (! candidates.empty())
        {
            std::array<float, 16> weights {};
            // At most 16 candidates take part, the room of the fixed array; limiting the span to
            // count keeps the unused zero entries out of the draw.
            const size_t count = std::min (candidates.size(), weights.size());
            for (size_t i = 0; i < count; ++i)
                weights[i] = candidates[i].second;
            const auto chosen = random::weightedIndex (rng, std::span<const float> (weights.data(), count));
            harmony.currentChordDegree = candidates[chosen].first;
        }
    }

    // Drawing the same chord again, or repeating it in a template, is no change and asks for no
    // voice leading.
    if (harmony.currentChordDegree != previous)
        voiceLeadNotes = 2;
}
} // namespace zarpo
