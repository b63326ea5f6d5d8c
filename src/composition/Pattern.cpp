/*
 * Plays a list of notes through several independent playheads (lanes) and turns their movement
 * into note-on and note-off events, while also storing, editing, saving and mutating those notes.
 * A pattern holds up to maxStates states, and activeState picks the one that plays; its lane
 * settings live in the running lanes and are written back to the state before a switch or a save.
 * On each clock step, process moves the lanes, releases notes that have run out, and sweeps the
 * stretch each lane covered for new ones. When lane 0 passes a loop boundary, the notes may be
 * mutated and onLoopComplete is called once all lanes are done. Edits take the connection lock to
 * keep the clock out, and finish by reserving room so that the clock need not allocate.
 */
#include "composition/Pattern.h"
#include "engine/OutsideText.h"

#include "composition/PatternMutation.h"

#include <algorithm>
#include <cmath>

namespace zarpo
{
namespace
{
// Mixed into the node's seed by exclusive-or, so mutationRng starts from a different value than
// the one handed to the base class while both still follow from a single seed.
constexpr std::uint64_t mutationSeedMask = 0xa5a5a5a5a5a5a5a5ull;
// Spare entries added whenever a list is enlarged; half of this is the least spare room tolerated
// before enlarging again.
constexpr size_t listHeadroom = 64;

/** Gives a list room for n entries plus headroom, so the clock thread can fill it without allocating. */
template <typename T>
void reserveFor (std::vector<T>& list, size_t n)
{
    // Testing for half the headroom avoids a new allocation on every small edit. With n = 100 room
    // for at least 164 entries is made, and if it is exactly 164 nothing more is reserved until n
    // reaches 133.
    if (list.capacity() < n + listHeadroom / 2)
        list.reserve (n + listHeadroom);
}

/** The loop region of a state: S, E and W = E - S. */
struct LoopRegion
{
    // Declaration order matters here: span is initialised from end and start, so it has to come
    // after them.
    double start, end, span;

    // A negative loopEnd means the loop runs to the end of the pattern, while 0.0 counts as a real
    // end. The span can therefore be zero or negative, and code that divides by it or wraps with
    // it has to check first.
    explicit LoopRegion (const Pattern::PatternState& s) noexcept
        : start (s.loopStart), end (s.loopEnd >= 0.0 ? s.loopEnd : s.length), span (end - start)
    {
    }
};

/** The position taken into [start, start + span) by whole spans, as repeated adding or subtracting
    would, computed at once so a tiny loop or a huge step cannot stall the clock. */
double wrapIntoLoop (double position, double start, double span) noexcept
{
    // With start 2 and span 4, position 9.5 gives floor(7.5 / 4) = 1 and lands on 5.5; position
    // 1.0 gives floor(-0.25) = -1 and lands on 5.0, so backward movement wraps too. The span must
    // be positive.
    const auto wrapped = position - span * std::floor ((position - start) / span);
    if (! std::isfinite (wrapped) || wrapped < start || wrapped >= start + span)
        return start;   // rounding at extreme magnitudes
    return wrapped;
}

// std::sort needs a consistent ordering, which a plain less-than does not give once a not-a-number
// is in the list. Two such starts compare as equal here.
bool noteStartsBefore (const Note& a, const Note& b) noexcept
{
    // Not-a-number starts sort last; ordinary starts compare as usual.
    if (std::isnan (a.start))
        return false;
    return std::isnan (b.start) || a.start < b.start;
}

// The property names are the saved format: laneFromTree looks up the same strings, so a name
// changed on one side alone would silently load as the default. No undo manager is passed, so
// nothing is recorded for undo.
juce::ValueTree laneToTree (const Pattern::LaneConfig& lane)
{
    juce::ValueTree tree ("Lane");
    tree.setProperty ("enabled", lane.enabled, nullptr);
    tree.setProperty ("speedRatio", (double) lane.speedRatio, nullptr);
    tree.setProperty ("direction", lane.direction, nullptr);
    tree.setProperty ("pitchOffset", lane.pitchOffset, nullptr);
    tree.setProperty ("inverted", lane.inverted, nullptr);
    tree.setProperty ("velocityScale", (double) lane.velocityScale, nullptr);
    tree.setProperty ("looping", lane.looping, nullptr);
    return tree;
}

// A missing "enabled" property turns on the first lane and leaves the others off, so a sparse tree
// still gives one playing lane.
Pattern::LaneConfig laneFromTree (const juce::ValueTree& tree, int laneIndex)
{
    Pattern::LaneConfig lane;
    lane.enabled = tree.getProperty ("enabled", laneIndex == 0);
    lane.speedRatio = engine::outsidetext::readFiniteFloat (tree, "speedRatio", 1.0);
    lane.direction = tree.getProperty ("direction", 0);
    lane.pitchOffset = tree.getProperty ("pitchOffset", 0);
    lane.inverted = tree.getProperty ("inverted", false);
    lane.velocityScale = engine::outsidetext::readFiniteFloat (tree, "velocityScale", 1.0);
    lane.looping = tree.getProperty ("looping", true);
    return lane;
}

// Counterpart of mutationFromTree; the property names of the two have to stay in step.
juce::ValueTree mutationToTree (const Pattern::MutationConfig& m)
{
    juce::ValueTree tree ("Mutation");
    tree.setProperty ("enabled", m.enabled, nullptr);
    tree.setProperty ("pitchDrift", (double) m.pitchDrift, nullptr);
    tree.setProperty ("timingDrift", (double) m.timingDrift, nullptr);
    tree.setProperty ("velocityDrift", (double) m.velocityDrift, nullptr);
    tree.setProperty ("noteDrop", (double) m.noteDrop, nullptr);
    tree.setProperty ("noteAdd", (double) m.noteAdd, nullptr);
    tree.setProperty ("driftAccumulation", (double) m.driftAccumulation, nullptr);
    tree.setProperty ("maxPitchDeviation", m.maxPitchDeviation, nullptr);
    return tree;
}

Pattern::MutationConfig mutationFromTree (const juce::ValueTree& tree)
{
    // Absent properties fall back to a default-constructed config, so the defaults are kept in one
    // place, the struct itself.
    const Pattern::MutationConfig defaults;
    Pattern::MutationConfig m;
    m.enabled = tree.getProperty ("enabled", defaults.enabled);
    m.pitchDrift = engine::outsidetext::readFiniteFloat (tree, "pitchDrift", (double) defaults.pitchDrift);
    m.timingDrift = engine::outsidetext::readFiniteFloat (tree, "timingDrift", (double) defaults.timingDrift);
    m.velocityDrift = engine::outsidetext::readFiniteFloat (tree, "velocityDrift", (double) defaults.velocityDrift);
    m.noteDrop = engine::outsidetext::readFiniteFloat (tree, "noteDrop", (double) defaults.noteDrop);
    m.noteAdd = engine::outsidetext::readFiniteFloat (tree, "noteAdd", (double) defaults.noteAdd);
    m.driftAccumulation = engine::outsidetext::readFiniteFloat (tree, "driftAccumulation", (double) defaults.driftAccumulation);
    m.maxPitchDeviation = tree.getProperty ("maxPitchDeviation", defaults.maxPitchDeviation);
    return m;
}

/** Reads one state's region, notes, lanes and mutation from a "State" tree (or the older node tree). */
void readStateFromTree (Pattern::PatternState& state, const juce::ValueTree& tree)
{
    // Without saved values a state is 4 beats long, and a loop end of -1 makes LoopRegion use the
    // whole length.
    state.length = tree.getProperty ("length", 4.0);
    state.loopStart = tree.getProperty ("loopStart", 0.0);
    state.loopEnd = tree.getProperty ("loopEnd", -1.0);
    state.outputRouting = tree.getProperty ("outputRouting", 0);
    state.songGenerated = (bool) tree.getProperty ("songGenerated", false);

    // Clearing first makes loading replace the notes of a slot already in use instead of adding to
    // them.
    state.notes.clear();
    for (const auto& noteTree : tree.getChildWithName ("Notes"))
        state.notes.push_back (Note::fromValueTree (noteTree));

    // Lanes missing from the tree keep the settings the state already has, and children beyond
    // numLanes are ignored. The same holds for a missing "Mutation" child below.
    const auto lanesTree = tree.getChildWithName ("Lanes");
    if (lanesTree.isValid())
        for (int i = 0; i < std::min (lanesTree.getNumChildren(), Pattern::numLanes); ++i)
            state.lanes[(size_t) i] = laneFromTree (lanesTree.getChild (i), i);

    const auto mutationTree = tree.getChildWithName ("Mutation");
    if (mutationTree.isValid())
        state.mutation = mutationFromTree (mutationTree);
}
} // namespace

//==============================================================================
Pattern::Pattern() : CompositionNode (Type::Pattern)
{
    name = "Pattern";
    // transformNote finds "transpose" and "velocityScale" by these id strings, and applies them on
    // top of the lane's own offset and scale.
    addModulatableParam ("transpose", "Transpose", -24.0f, 24.0f, 0.0f);
    addModulatableParam ("velocityScale", "Velocity Scale", 0.0f, 2.0f, 1.0f);
    addModulatableParam ("swing", "Swing", 0.0f, 1.0f, 0.0f);
    loadLaneConfigsFromState();
    reserveStorage();
}

// Copying a vector does not promise to copy its spare capacity, so the room for the clock thread
// has to be reserved again.
Pattern::Pattern (const Pattern& other) : CompositionNode (other)
{
    copyPlaybackFrom (other);
    reserveStorage();
}

// Moved vectors bring their reserved capacity along, so unlike copying this needs no call to
// reserveStorage, which could allocate.
Pattern::Pattern (Pattern&& other) noexcept
    : CompositionNode (std::move (other)),
      states (std::move (other.states)),
      numStates (other.numStates),
      activeState (other.activeState),
      lanes (std::move (other.lanes)),
      onNoteEvent (std::move (other.onNoteEvent)),
      mutationRng (other.mutationRng),
      currentBeat (other.currentBeat),
      rangeScratch (std::move (other.rangeScratch)),
      mutationWork (std::move (other.mutationWork)),
      mutationBase (std::move (other.mutationBase))
{
}

Pattern& Pattern::operator= (const Pattern& other)
{
    if (this != &other)
    {
        CompositionNode::operator= (other);
        copyPlaybackFrom (other);
        reserveStorage();
    }
    return *this;
}

Pattern& Pattern::operator= (Pattern&& other) noexcept
{
    if (this != &other)
    {
        CompositionNode::operator= (std::move (other));
        states = std::move (other.states);
        numStates = other.numStates;
        activeState = other.activeState;
        lanes = std::move (other.lanes);
        onNoteEvent = std::move (other.onNoteEvent);
        // A loop end noted before the assignment belongs to the old content and must not trigger
        // the callback for the new one.
        loopCompleted = false;
        mutationRng = other.mutationRng;
        currentBeat = other.currentBeat;
        rangeScratch = std::move (other.rangeScratch);
        mutationWork = std::move (other.mutationWork);
        mutationBase = std::move (other.mutationBase);
    }
    return *this;
}

Pattern::~Pattern() = default;

// Shared by the copy constructor and copy assignment. The scratch lists are left out because they
// are refilled before each use, and rangeScratch holds pointers into the other pattern's notes.
// Callers follow up with reserveStorage.
void Pattern::copyPlaybackFrom (const Pattern& other)
{
    states = other.states;
    numStates = other.numStates;
    activeState = other.activeState;
    lanes = other.lanes;
    onNoteEvent = other.onNoteEvent;
    loopCompleted = false;
    mutationRng = other.mutationRng;
    currentBeat = other.currentBeat;
}

// Sizes all lists for the largest note count found in any used state, so the clock thread can
// refill or exchange them without allocating. Call it after anything that lengthens a list or
// changes the number of states. It may reallocate, which invalidates pointers to notes.
void Pattern::reserveStorage()
{
    size_t mostNotes = 0;
    for (int i = 0; i < numStates; ++i)
    {
        auto& state = states[(size_t) i];
        mostNotes = std::max ({ mostNotes, state.notes.size(), state.mutationBaseline.size() });
        // A mutating state may grow to the cap on the clock thread; room for it is made here.
        if (state.mutation.enabled && state.mutation.noteAdd > 0.0f)
            mostNotes = std::max (mostNotes, maxMutatedNotes);
    }

    for (int i = 0; i < numStates; ++i)
    {
        // Every state gets the same room, not just what it needs itself, because applyMutation
        // swaps a state's note list with mutationWork and the capacity travels with the swap.
        reserveFor (states[(size_t) i].notes, mostNotes);
        reserveFor (states[(size_t) i].mutationBaseline, mostNotes);
    }

    reserveFor (rangeScratch, mostNotes);
    reserveFor (mutationWork, mostNotes);
    reserveFor (mutationBase, mostNotes);
    // Sounding notes are kept across loop passes, so a lane can hold more of them than one pass
    // starts; the minimum of 128 leaves room for that in short patterns.
    for (auto& lane : lanes)
        reserveFor (lane.activeNotes, std::max<size_t> (128, mostNotes));
}

// The sort is not stable: notes with equal starts may change places.
void Pattern::sortNotesByStart (std::vector<Note>& notes) noexcept
{
    std::sort (notes.begin(), notes.end(), noteStartsBefore);
}

//==============================================================================
bool Pattern::acceptsControlInput() const { return true; }
bool Pattern::hasNonDeterministicBehavior() const { return true; }
int Pattern::getNumStates() const { return numStates; }
int Pattern::getActiveStateIndex() const { return activeState; }

// Sums the per-lane counters that processPart and silenceLane publish, which avoids touching the
// activeNotes lists the clock is changing.
int Pattern::getActivityCounter() const
{
    int sounding = 0;
    for (const auto& lane : lanes)
        sounding += lane.soundingCount.load();
    return sounding;
}

void Pattern::setRandomSeed (std::uint64_t seed)
{
    CompositionNode::setRandomSeed (seed);
    mutationRng.seed (seed ^ mutationSeedMask);
}

//==============================================================================
void Pattern::setActiveState (int index)
{
    const ScopedConnectionLock sl (*this);
    // Selecting the state that is already active is a no-op: its notes keep sounding and its lanes
    // keep their positions.
    if (index < 0 || index >= numStates || index == activeState)
        return;

    // Saving uses activeState to choose its slot, so it must run before the index changes or the
    // old lane settings would overwrite those of the new state. The note-offs go out here too,
    // since the lanes are about to be moved and reconfigured.
    saveLaneConfigsToState();
    sendAllNoteOffs();
    activeState = index;
    loadLaneConfigsFromState();

    // All lanes start together at the new state's loop start, with last position equal to position
    // so the first sweep begins exactly there. Enable or disable requests still waiting for a beat
    // are dropped.
    auto& state = states[(size_t) activeState];
    for (auto& lane : lanes)
    {
        lane.position = state.loopStart;
        lane.lastPosition = state.loopStart;
        lane.movingForward = true;
        lane.pendingChange = PlayheadLane::noChange;
    }

    // A Sequencer may switch states on the clock thread; the baseline reuses reserved storage.
    if (state.mutation.enabled)
        state.mutationBaseline.assign (state.notes.begin(), state.notes.end());
}

// Appends an empty state without making it active, and returns its index, or -1 when all slots are
// taken. The slot is overwritten because one beyond numStates may still hold earlier content.
int Pattern::addState()
{
    const ScopedConnectionLock sl (*this);
    if (numStates >= maxStates)
        return -1;

    saveLaneConfigsToState();
    states[(size_t) numStates] = PatternState {};
    const auto newIndex = numStates++;
    reserveStorage();
    return newIndex;
}

// The copy goes to the end, not next to its source. Only the active state can have lane settings
// newer than its stored ones, so only then are the live lanes saved first.
int Pattern::duplicateState (int index)
{
    const ScopedConnectionLock sl (*this);
    if (index < 0 || index >= numStates || numStates >= maxStates)
        return -1;

    if (index == activeState)
        saveLaneConfigsToState();

    states[(size_t) numStates] = states[(size_t) index];
    const auto newIndex = numStates++;
    reserveStorage();
    return newIndex;
}

// A pattern always keeps at least one state, so deleting the last remaining one is refused. Later
// states move down by one slot, which changes their indices.
void Pattern::deleteState (int index)
{
    const ScopedConnectionLock sl (*this);
    if (index < 0 || index >= numStates || numStates <= 1)
        return;

    for (int i = index; i < numStates - 1; ++i)
        states[(size_t) i] = std::move (states[(size_t) i + 1]);

    states[(size_t) numStates - 1] = PatternState {};
    --numStates;
    // Keeps activeState a valid index: with three states and the last one active and deleted, it
    // goes from 2 to 1.
    if (activeState >= numStates)
        activeState = numStates - 1;

    loadLaneConfigsFromState();
}

// addState takes the same lock again inside this call, so the lock has to stay re-entrant. Holding
// it throughout keeps the clock from running between adding the empty state and filling it.
int Pattern::addStateFromNotes (const std::vector<Note>& newNotes, double length)
{
    const ScopedConnectionLock sl (*this);
    const auto index = addState();
    if (index < 0)
        return -1;

    auto& state = states[(size_t) index];
    state.length = length;
    state.notes = newNotes;
    sortNotesByStart (state.notes);
    reserveStorage();
    return index;
}

//==============================================================================
void Pattern::addNote (const Note& note)
{
    const ScopedConnectionLock sl (*this);
    auto& notes = states[(size_t) activeState].notes;
    notes.push_back (note);
    sortNotesByStart (notes);
    // The push may have used up spare room, so the headroom is restored before the clock gets its
    // next turn.
    reserveStorage();
}

// Sorts once after inserting everything, which is cheaper than calling addNote for each note.
void Pattern::addNotes (const std::vector<Note>& newNotes)
{
    const ScopedConnectionLock sl (*this);
    auto& notes = states[(size_t) activeState].notes;
    notes.insert (notes.end(), newNotes.begin(), newNotes.end());
    sortNotesByStart (notes);
    reserveStorage();
}

void Pattern::removeNote (unsigned int index)
{
    const ScopedConnectionLock sl (*this);
    auto& notes = states[(size_t) activeState].notes;
    // An index past the end is ignored. Erasing keeps both the order and the capacity, so neither
    // a sort nor a new reservation follows.
    if (index < notes.size())
        notes.erase (notes.begin() + (std::ptrdiff_t) index);
}

void Pattern::clearNotes()
{
    const ScopedConnectionLock sl (*this);
    states[(size_t) activeState].notes.clear();
}

void Pattern::sortNotes()
{
    const ScopedConnectionLock sl (*this);
    sortNotesByStart (states[(size_t) activeState].notes);
}

// Folds the beat into the active state's length, so playing on over several passes lands in the
// same pattern: with length 4, beat 9.5 is stored at 1.5 and beat -0.5 at 3.5. A length that is
// not positive or a beat that is not finite gives start 0.
void Pattern::recordNote (int pitch, float velocity, double beat, double duration)
{
    const ScopedConnectionLock sl (*this);
    const auto length = states[(size_t) activeState].length;

    Note note;
    note.start = 0.0;
    if (length > 0.0 && std::isfinite (beat))
    {
        // std::fmod keeps the sign of the beat, so a negative remainder needs one length added.
        note.start = std::fmod (beat, length);
        if (note.start < 0.0)
            note.start += length;
    }
    // Very short presses are lengthened to a sixteenth of a beat.
    note.duration = std::max (duration, 0.0625);
    note.pitch = juce::jlimit (0, 127, pitch);
    note.velocity = juce::jlimit (0.0f, 1.0f, velocity);
    note.channel = 1;
    note.timingOffset = 0.0;
    note.velocityVar = 0.0f;
    addNote (note);
}

//==============================================================================
Pattern Pattern::makeTransformed (const juce::String& suffix, double length, std::vector<Note> notes) const
{
    // The result is a new pattern with a single state. Only the name, length and notes are passed
    // on; loop region, lanes and mutation settings stay at their defaults. Callers hand over the
    // notes already in start order.
    Pattern result;
    result.name = name + suffix;
    result.states[0].length = length;
    result.states[0].notes = std::move (notes);
    result.reserveStorage();
    return result;
}

// Clamping loses information: pitch 120 raised by 12 becomes 127, and lowering it again by 12
// gives 115. Starts do not change, so no sort is needed.
Pattern Pattern::transpose (int semitones) const
{
    const auto& state = states[(size_t) activeState];
    auto notes = state.notes;
    for (auto& n : notes)
        n.pitch = juce::jlimit (0, 127, n.pitch + semitones);
    return makeTransformed (" (transposed)", state.length, std::move (notes));
}

Pattern Pattern::reverse() const
{
    const auto& state = states[(size_t) activeState];
    auto notes = state.notes;
    // Mirrors the end of a note onto its new start: in a length of 4, a note at 1 lasting 0.5
    // moves to 2.5. A note that ran past the end gets a negative start, which note collection
    // wraps back into the pattern.
    for (auto& n : notes)
        n.start = state.length - n.start - n.duration;
    sortNotesByStart (notes);
    return makeTransformed (" (reversed)", state.length, std::move (notes));
}

// Scales starts, durations and the length together, so a factor of 2 turns a note at 1.5 in a
// 4-beat pattern into one at 3 in an 8-beat pattern.
Pattern Pattern::stretch (double factor) const
{
    const auto& state = states[(size_t) activeState];
    auto notes = state.notes;
    for (auto& n : notes)
    {
        n.start *= factor;
        n.duration *= factor;
    }
    return makeTransformed (" (stretched)", state.length * factor, std::move (notes));
}

// Moves starts to the nearest grid line and leaves durations alone: with a grid of 0.25, a start
// of 1.3 is 5.2 grid steps, rounds to 5 and becomes 1.25. An unusable grid returns the notes
// unmoved.
Pattern Pattern::quantize (double grid) const
{
    const auto& state = states[(size_t) activeState];
    auto notes = state.notes;
    // A grid that is not a positive number would turn every start into not-a-number.
    if (grid > 0.0 && std::isfinite (grid))
        for (auto& n : notes)
            n.start = std::round (n.start / grid) * grid;
    sortNotesByStart (notes);
    return makeTransformed (" (quantized)", state.length, std::move (notes));
}

//==============================================================================
void Pattern::saveLaneConfigsToState()
{
    auto& configs = states[(size_t) activeState].lanes;
    for (size_t i = 0; i < (size_t) numLanes; ++i)
    {
        const auto& lane = lanes[i];
        // The values are matched by position, so their order must follow the field order of
        // LaneConfig.
        configs[i] = { lane.enabled, lane.speedRatio, lane.direction, lane.pitchOffset,
                       lane.inverted, lane.velocityScale, lane.looping };
    }
}

// Copies settings only. Positions, sounding notes and pending changes are left alone, so a caller
// that needs the lanes restarted does that itself.
void Pattern::loadLaneConfigsFromState()
{
    const auto& configs = states[(size_t) activeState].lanes;
    for (size_t i = 0; i < (size_t) numLanes; ++i)
    {
        auto& lane = lanes[i];
        const auto& c = configs[i];
        lane.enabled = c.enabled;
        lane.speedRatio = c.speedRatio;
        lane.direction = c.direction;
        lane.pitchOffset = c.pitchOffset;
        lane.inverted = c.inverted;
        lane.velocityScale = c.velocityScale;
        lane.looping = c.looping;
    }
}

//==============================================================================
juce::ValueTree Pattern::getState() const
{
    // The clock's mutation may exchange the note list: hold the step off while the tree is made.
    const ScopedConnectionLock sl (*this);

    // Edits made on the live lanes are part of what is saved.
    const_cast<Pattern*> (this)->saveLaneConfigsToState();

    auto tree = CompositionNode::getState();
    tree.setProperty ("nodeType", "Pattern", nullptr);
    // Written only when a role is set; setState reads an absent property as -1, so nothing is
    // lost.
    if (createdForRole >= 0)
        tree.setProperty ("createdForRole", createdForRole, nullptr);

    juce::ValueTree statesTree ("States");
    statesTree.setProperty ("activeState", activeState.load(), nullptr);
    statesTree.setProperty ("numStates", numStates.load(), nullptr);

    for (int i = 0; i < numStates; ++i)
    {
        const auto& state = states[(size_t) i];
        juce::ValueTree stateTree ("State");
        // setState places a state by this index and falls back to the child's position when it is
        // absent.
        stateTree.setProperty ("index", i, nullptr);
        stateTree.setProperty ("length", state.length, nullptr);
        stateTree.setProperty ("loopStart", state.loopStart, nullptr);
        stateTree.setProperty ("loopEnd", state.loopEnd, nullptr);
        stateTree.setProperty ("outputRouting", state.outputRouting, nullptr);
        if (state.songGenerated)
            stateTree.setProperty ("songGenerated", true, nullptr);

        juce::ValueTree notesTree ("Notes");
        for (const auto& note : state.notes)
            notesTree.appendChild (note.toValueTree(), nullptr);
        stateTree.appendChild (notesTree, nullptr);

        juce::ValueTree lanesTree ("Lanes");
        for (const auto& lane : state.lanes)
            lanesTree.appendChild (laneToTree (lane), nullptr);
        stateTree.appendChild (lanesTree, nullptr);

        stateTree.appendChild (mutationToTree (state.mutation), nullptr);
        statesTree.appendChild (stateTree, nullptr);
    }

    tree.appendChild (statesTree, nullptr);
    return tree;
}

// Restores what getState writes. Trees without a "States" child are read as the older form, with
// the region and notes directly on the node, and become a single state.
void Pattern::setState (const juce::ValueTree& tree)
{
    const ScopedConnectionLock sl (*this);
    CompositionNode::setState (tree);
    createdForRole = juce::jlimit (-1, 4, (int) tree.getProperty ("createdForRole", -1));

    const auto statesTree = tree.getChildWithName ("States");
    if (statesTree.isValid())
    {
        // The count is limited first because the active index is then limited against it: a saved
        // count of 2 with active index 5 gives 1.
        numStates = juce::jlimit (1, maxStates, (int) statesTree.getProperty ("numStates", 1));
        activeState = juce::jlimit (0, numStates - 1, (int) statesTree.getProperty ("activeState", 0));

        for (int position = 0; position < statesTree.getNumChildren(); ++position)
        {
            const auto stateTree = statesTree.getChild (position);
            const int index = stateTree.getProperty ("index", position);
            if (index < 0 || index >= maxStates)
                continue;

            readStateFromTree (states[(size_t) index], stateTree);
        }
    }
    else
    {
        numStates = 1;
        activeState = 0;
        readStateFromTree (states[0], tree);
    }

    // The live lanes still hold the settings from before loading, so they are refreshed from the
    // newly active state; the loaded notes then get their spare room.
    loadLaneConfigsFromState();
    reserveStorage();
}

//==============================================================================
std::vector<const Note*> Pattern::getNotesInRange (double from, double to) const
{
    // The returned pointers refer to entries of the active state's note list, so they stop being
    // usable once that list is edited. The range includes from and excludes to.
    std::vector<const Note*> found;
    const auto& state = states[(size_t) activeState];
    if (! (state.length > 0.0))
        return found;

    for (const auto& note : state.notes)
    {
        // Written as a negated less-than so that a not-a-number start is skipped as well as one at
        // or beyond the length.
        if (! (note.start < state.length))
            continue;

        // Negative starts count from the end: -0.5 in a length of 4 is treated as 3.5.
        auto place = std::fmod (note.start, state.length);
        if (place < 0.0)
            place += state.length;
        if (from <= place && place < to)
            found.push_back (&note);
    }
    return found;
}

std::array<Pattern::LaneVisualState, Pattern::numLanes> Pattern::getLaneVisualStates() const
{
    std::array<LaneVisualState, numLanes> visual {};
    const auto length = states[(size_t) activeState].length;
    if (! (length > 0.0))
        return visual;

    for (size_t i = 0; i < (size_t) numLanes; ++i)
    {
        const auto& lane = lanes[i];
        if (! lane.enabled)
            continue;

        // The position is a fraction of the full pattern length, not of the loop region, so a loop
        // from 2 to 4 in an 8-beat pattern moves between 0.25 and 0.5.
        visual[i].position = juce::jlimit (0.0, 1.0, lane.position.load() / length);
        visual[i].activeNoteCount = lane.soundingCount.load();
        const int direction = lane.direction;
        // Only direction 2 turns around and needs the lane's own flag; 0 always runs forward, and
        // other values are shown as not forward.
        visual[i].movingForward = direction == 0 ? true : (direction == 2 ? lane.movingForward.load() : false);
    }
    return visual;
}

// Makes the present notes, with any mutation already in them, the reference that later mutation
// and resetToBaseline work from.
void Pattern::captureMutationBaseline()
{
    auto& state = states[(size_t) activeState];
    state.mutationBaseline = state.notes;
    reserveStorage();
}

void Pattern::resetToBaseline()
{
    auto& state = states[(size_t) activeState];
    // An empty baseline means none has been captured, so the notes are kept instead of being
    // wiped.
    if (state.mutationBaseline.empty())
        return;

    state.notes = state.mutationBaseline;
    const ScopedConnectionLock sl (*this);
    sortNotesByStart (state.notes);
}

//==============================================================================
// Real-time: [clock] -------------------------------------------------------
void Pattern::process (double deltaBeats)
{
    // With a loop callback installed (a Sequencer may switch the state from it), a step in which
    // lane 0 passes its loop end is cut at that end: the callback runs at the boundary itself, so
    // a new state plays from its loop start with the rest of the step and nothing of the new
    // cycle is played from the old state.
    ++stepCount;
    // At speed 1, position 3.9 and loop end 4, a step of 0.25 is cut into 0.1 and 0.15. A step
    // ending exactly on the boundary is not cut, since the ordinary wrap already handles it. The
    // step counter goes up once per call, not per part, which updateLaneActiveNotes relies on.
    const auto toBoundary = onLoopComplete ? beatsUntilLoopEnd() : -1.0;
    if (toBoundary >= 0.0 && toBoundary < deltaBeats)
    {
        processPart (toBoundary, true);
        // A rest of the step too small to sweep would move the lanes just past the loop start
        // and skip the notes on it; like a wrap landing there, it counts as the start itself.
        if (deltaBeats - toBoundary > 1e-9)
            processPart (deltaBeats - toBoundary, false);
        return;
    }

    processPart (deltaBeats, false);
}

// Measures in clock beats, so the remaining distance is divided by the speed: 1 beat left at speed
// 2 gives 0.5. Returns -1 when no cut applies: lane 0 is off, not looping, not running forward or
// outside its loop, or the loop is empty or unbounded.
double Pattern::beatsUntilLoopEnd() const noexcept
{
    const auto& lane = lanes[0];
    const auto speed = (double) lane.speedRatio.load();
    if (! lane.enabled || ! lane.looping || lane.direction != 0 || ! (speed > 0.0))
        return -1.0;

    const LoopRegion loop (states[(size_t) activeState]);
    const double position = lane.position;
    if (! (loop.span > 0.0) || ! std::isfinite (loop.span) || ! (position >= loop.start && position < loop.end))
        return -1.0;

    return (loop.end - position) / speed;
}

void Pattern::processPart (double deltaBeats, bool landOnLoopEnd) noexcept
{
    const auto previous = currentBeat;
    currentBeat += deltaBeats;
    // Runs before the lanes move, so a lane enabled on this beat already plays in this part of the
    // step.
    applyPendingLaneChanges (previous, currentBeat);

    for (int i = 0; i < numLanes; ++i)
    {
        auto& lane = lanes[(size_t) i];
        // A lane can be switched off directly, without a pending change, while notes still sound;
        // the first step that finds it disabled sends their note-offs.
        if (lane.enabled)
            processLane (lane, deltaBeats, i, landOnLoopEnd && i == 0);
        else if (! lane.activeNotes.empty())
            silenceLane (lane, i);

        lane.soundingCount = (int) lane.activeNotes.size();
    }

    // Waits until all lanes have been processed, because the callback may switch the state and the
    // lanes of one part must all read the same one. The flag is cleared first so that one loop end
    // leads to one call.
    if (loopCompleted)
    {
        loopCompleted = false;
        if (onLoopComplete)
            onLoopComplete();
    }
}

void Pattern::applyPendingLaneChanges (double previousBeat, double newBeat) noexcept
{
    // Changes take effect when the clock enters a new whole beat: going from 3.9 to 4.1 or to
    // exactly 4.0 applies them, going from 3.2 to 3.8 does not.
    if (! (std::floor (newBeat) > std::floor (previousBeat)))
        return;

    const auto loopStart = states[(size_t) activeState].loopStart;
    for (int i = 0; i < numLanes; ++i)
    {
        auto& lane = lanes[(size_t) i];
        const int pending = lane.pendingChange;
        if (pending == PlayheadLane::enableAtNextBeat)
        {
            lane.enabled = true;
            lane.position = loopStart;
            lane.lastPosition = loopStart;
            lane.movingForward = true;
            lane.activeNotes.clear();
            lane.pendingChange = PlayheadLane::noChange;
        }
        else if (pending == PlayheadLane::disableAtNextBeat)
        {
            // Lets the lane's sounding notes end at once; a disabled lane no longer counts their
            // remaining time down.
            lane.enabled = false;
            silenceLane (lane, i);
            lane.pendingChange = PlayheadLane::noChange;
        }
    }
}

// Moves the lane, turns or wraps it at the loop bounds, lets lane 0 mutate the notes, releases
// expired notes, and finally plays those between the last position and the new one. That order
// matters: a mutation at the boundary must be in place before the new cycle's notes are collected.
void Pattern::processLane (PlayheadLane& lane, double deltaBeats, int laneIndex, bool landOnLoopEnd) noexcept
{
    const auto& state = states[(size_t) activeState];
    const LoopRegion loop (state);
    // An empty or reversed loop region falls back to the pattern length; if that is unusable too,
    // the lane stands still.
    auto span = loop.span;
    if (! (span > 0.0))
        span = state.length;
    if (! (span > 0.0) || ! std::isfinite (span))
        return;

    // Distance in pattern beats: at speed 2, a clock step of 0.25 moves the lane by 0.5. Remaining
    // note times are counted in the same unit.
    const double advance = (double) lane.speedRatio.load() * deltaBeats;
    const int direction = lane.direction;
    const bool looping = lane.looping;
    double position = lane.position;

    switch (direction)
    {
        case 0:
            position += advance;
            // Rounding must not leave a step cut at the loop end just short of it.
            if (landOnLoopEnd && std::abs (position - loop.end) <= 1e-9 * std::max (1.0, std::abs (loop.end)))
                position = loop.end;
            break;
        case 1:
            position -= advance;
            break;
        // Reflects the overshoot at the bound it hit. Going forward from 3.9 by 0.3 with the end
        // at 4 reaches 4.2, which becomes 3.8, and bouncePoint remembers 4 so the sweep can
        // include the stretch up to the turn.
        case 2:
        {
            lane.bounced = false;
            bool forward = lane.movingForward;
            position += forward ? advance : -advance;
            if (position >= loop.end)
            {
                lane.bouncePoint = loop.end;
                forward = false;
                lane.bounced = true;
                position = loop.end - (position - loop.end);
            }
            else if (position < loop.start)
            {
                lane.bouncePoint = loop.start;
                forward = true;
                lane.bounced = true;
                position = loop.start + (loop.start - position);
            }
            lane.movingForward = forward;
            break;
        }
        // Any other direction value leaves the playhead where it is.
        default:
            break;
    }

    // A bouncing lane can get here too, when a step is so large that the reflected position is
    // still outside the loop.
    if (looping && (position >= loop.end || position < loop.start))
    {
        position = wrapIntoLoop (position, loop.start, span);
        // Drops the rounding residue of a wrap that meant to land on the loop start. Sweeps
        // exclude their upper end, so a note exactly on the start is left for the next sweep,
        // which then begins precisely there.
        if (std::abs (position - loop.start) < 1e-9)
            position = loop.start;

        if (laneIndex == 0)
        {
            auto& active = states[(size_t) activeState];
            if (frozen)
            {
                // While frozen, both generators restart from the same stored seed at each loop end
                // and the notes go back to the baseline before mutating, so every cycle gets the
                // same variation instead of drifting further.
                rng.seed (frozenSeedState);
                mutationRng.seed (frozenSeedState);
                if (active.mutation.enabled)
                {
                    if (! active.mutationBaseline.empty())
                    {
                        const juce::SpinLock::ScopedLockType nl (noteListLock);
                        active.notes.assign (active.mutationBaseline.begin(), active.mutationBaseline.end());
                        sortNotesByStart (active.notes);
                    }
                    applyMutation();
                }
            }
            else if (active.mutation.enabled)
            {
                applyMutation();
            }

            // Lane 0 alone marks the end of a loop; processPart turns the flag into the callback
            // later.
            loopCompleted = true;
        }
    }

    lane.position = position;

    // The last position can lie outside the loop after the region was changed. Starting the sweep
    // there would play notes the lane never passed, so it begins at the present position.
    if (lane.lastPosition >= loop.end || lane.lastPosition < loop.start)
        lane.lastPosition = position;

    // Released before the new notes are started, so a repeated pitch gets its old note-off ahead
    // of its new note-on, and notes started below are not shortened by this same advance.
    updateLaneActiveNotes (lane, advance, laneIndex);

    double from, to;
    const auto last = lane.lastPosition;
    if (direction == 0)
    {
        from = last;
        to = position;
    }
    else if (direction == 2)
    {
        const bool forward = lane.movingForward;
        // After a turn the stretch next to the bound has been crossed twice, but it is swept once:
        // from 3.9 up to 4 and back to 3.8 gives the range 3.8 to 4.0, so a note at 3.95 sounds a
        // single time.
        if (lane.bounced)
        {
            from = forward ? lane.bouncePoint : std::min (position, last);
            to = forward ? std::max (position, last) : lane.bouncePoint;
        }
        else
        {
            from = forward ? last : position;
            to = forward ? position : last;
        }
    }
    else
    {
        // Moving backward, the new position is the lower end of the range.
        from = position;
        to = last;
    }

    processLaneNotesInRange (lane, from, to, laneIndex);
    lane.lastPosition = position;
}

// Starts the notes between two positions and records them as sounding. For a looping lane, from
// greater than to means the step crossed the loop boundary.
void Pattern::processLaneNotesInRange (PlayheadLane& lane, double from, double to, int laneIndex) noexcept
{
    if (! onNoteEvent)
        return;
    if (std::abs (to - from) < 1e-12)
        return;

    const auto& state = states[(size_t) activeState];
    const LoopRegion loop (state);
    const bool looping = lane.looping;

    auto sweep = [&] (double a, double b)
    {
        collectNotesInRange (a, b);
        const double position = lane.position;
        for (const auto* note : rangeScratch)
        {
            const auto sent = transformNote (*note, lane);
            onNoteEvent (NoteEvent { sent, true, position, laneIndex });

            // Works out how far the lane is already past the note's start, taking the shorter way
            // round the loop. With a loop from 0 to 4, a note at 3.95 and the lane at 0.05, the
            // direct distance is 3.9 and the way round 0.1, so a note of length 0.5 has 0.4 left.
            auto passed = std::abs (position - note->start);
            if (looping && loop.span > 0.0)
                passed = std::min (loop.span - passed, passed);

            // Stores the note as it was sent, not its source, so the note-off carries the same
            // pitch even if transposition changes meanwhile. The minimum of 0.001 leaves a
            // positive remaining time for notes shorter than the distance already covered.
            lane.activeNotes.push_back ({ sent, std::max (sent.duration - passed, 0.001), stepCount });
        }
    };

    if (looping)
    {
        // A step from 3.9 to 0.1 in a loop from 0 to 4 is swept as 3.9 to 4 and then 0 to 0.1. A
        // backward step over the start gives the same pair of ranges.
        if (from > to)
        {
            sweep (from, loop.end);
            sweep (loop.start, to);
        }
        else
        {
            sweep (from, to);
        }
        return;
    }

    // A lane that does not loop can run past the region, so the range is cut to it. The inner
    // maximum keeps the upper limit from falling below the lower one when the region is reversed.
    from = juce::jlimit (loop.start, std::max (loop.start, loop.end), from);
    to = juce::jlimit (loop.start, std::max (loop.start, loop.end), to);
    if (from >= to)
        return;
    sweep (from, to);
}

// Same selection as getNotesInRange, but into a reused list so that the clock does not allocate.
// The whole note list is checked, so the result does not depend on it being sorted. The pointers
// last until the notes change or the next collection.
void Pattern::collectNotesInRange (double from, double to) noexcept
{
    rangeScratch.clear();
    const auto& state = states[(size_t) activeState];
    if (! (state.length > 0.0))
        return;

    for (const auto& note : state.notes)
    {
        if (! (note.start < state.length))
            continue;

        auto place = std::fmod (note.start, state.length);
        if (place < 0.0)
            place += state.length;
        if (from <= place && place < to)
            rangeScratch.push_back (&note);   // room reserved by reserveStorage
    }
}

void Pattern::updateLaneActiveNotes (PlayheadLane& lane, double advance, int laneIndex) noexcept
{
    if (! onNoteEvent)
        return;

    // Survivors are moved to the front in the same pass, which keeps their order and needs no
    // second list; kept never runs ahead of i, so no unread entry is overwritten.
    auto& active = lane.activeNotes;
    size_t kept = 0;
    for (size_t i = 0; i < active.size(); ++i)
    {
        active[i].remainingBeats -= advance;
        // A note started in the first part of a step cut at the loop end ends in a later step,
        // as one started in an uncut step does.
        if (active[i].remainingBeats <= 0.0 && active[i].startStep != stepCount)
            sendNoteOff (lane, active[i].note, laneIndex);
        else
            active[kept++] = active[i];
    }
    // Shrinking a vector leaves its capacity alone, so the reserved room stays available.
    active.resize (kept);
}

// Applies the lane first and the node's parameters after: pitch 64 with a lane offset of 3 becomes
// 67, inversion makes it 53, and a transpose of 2 then gives 55. Transpose therefore still moves
// upward on an inverted lane.
Note Pattern::transformNote (const Note& note, const PlayheadLane& lane) const noexcept
{
    Note t = note;
    t.pitch = juce::jlimit (0, 127, note.pitch + (int) lane.pitchOffset);
    // Mirrors around pitch 60, so 72 becomes 48. Pitches above 120 would turn negative and are
    // held at 0.
    if (lane.inverted)
        t.pitch = std::max (0, 120 - t.pitch);
    t.velocity = juce::jlimit (0.0f, 1.0f, note.velocity * (float) lane.velocityScale);

    if (const auto* transposeParam = findParam ("transpose"))
        t.pitch = juce::jlimit (0, 127, t.pitch + (int) std::round (transposeParam->getEffectiveValue()));

    if (const auto* velocityParam = findParam ("velocityScale"))
        t.velocity = juce::jlimit (0.0f, 1.0f, t.velocity * velocityParam->getEffectiveValue());

    return t;
}

// Calls the callback without checking it, so callers must have made sure that one is installed.
void Pattern::sendNoteOff (const PlayheadLane& lane, const Note& note, int laneIndex) noexcept
{
    onNoteEvent (NoteEvent { note, false, lane.position.load(), laneIndex });
}

void Pattern::silenceLane (PlayheadLane& lane, int laneIndex) noexcept
{
    if (onNoteEvent)
        for (const auto& active : lane.activeNotes)
            sendNoteOff (lane, active.note, laneIndex);

    // The list is emptied even when no callback is installed, so no stale notes linger in the
    // lane.
    lane.activeNotes.clear();
    lane.soundingCount = 0;
}

void Pattern::sendAllNoteOffs() noexcept
{
    if (! onNoteEvent)
        return;

    for (int i = 0; i < numLanes; ++i)
        silenceLane (lanes[(size_t) i], i);
}

void Pattern::reset()
{
    currentBeat = 0.0;
    // Sent before the lanes are moved, because each event reports the lane position at which the
    // note ended.
    sendAllNoteOffs();
    for (auto& lane : lanes)
    {
        lane.movingForward = true;
        lane.pendingChange = PlayheadLane::noChange;
        lane.position = 0.0;
        lane.lastPosition = 0.0;
    }
}

// Mutates private copies and then swaps the result in, so noteListLock is held only while copying
// and exchanging, not during the mutation. With the room made by reserveStorage the copies need no
// allocation on the clock thread.
void Pattern::applyMutation() noexcept
{
    auto& state = states[(size_t) activeState];
    {
        const juce::SpinLock::ScopedLockType nl (noteListLock);
        // The first mutation of a state without a baseline records its unmutated notes as one,
        // which gives later mutations and resetToBaseline their reference.
        if (state.mutationBaseline.empty())
            state.mutationBaseline.assign (state.notes.begin(), state.notes.end());
        mutationWork.assign (state.notes.begin(), state.notes.end());
        mutationBase.assign (state.mutationBaseline.begin(), state.mutationBaseline.end());
    }

    patternmutation::mutate (mutationWork, mutationBase, state.mutation, state.length, mutationRng);

    const juce::SpinLock::ScopedLockType nl (noteListLock);
    // Exchanges the two buffers in constant time; the old notes stay in mutationWork until the
    // next mutation overwrites them.
    std::swap (state.notes, mutationWork);
}
} // namespace zarpo
