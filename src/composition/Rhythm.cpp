/*
 * Edits, stores and plays a drum grid. On the clock, a step moves the playhead, wraps it at the
 * loop, ends the notes whose time has run out and then sends note-ons for the hits between the
 * last position and the new one. The loop callback may switch states in the middle of a step,
 * which the step notices through a counter and answers by playing the rest of its time in the new
 * state. Editing and loading change the same states under the connection lock, while the clock
 * functions take no lock themselves and rely on their caller to hold it. Drawing code reads a
 * published copy of the position and note count instead.
 */
#include "composition/Rhythm.h"
#include "engine/OutsideText.h"

#include "composition/Pattern.h"
#include "core/Logger.h"

#include <algorithm>
#include <cmath>

namespace zarpo
{
namespace
{
/** Orders hits by start with NaN starts (only a damaged file holds one) last, so sorting stays a
    strict weak ordering whatever was loaded. */
bool startsEarlier (const DrumHit& a, const DrumHit& b) noexcept
{
    // A NaN first argument is never earlier, which also makes two NaN starts equivalent.
    if (std::isnan (a.start))
        return false;
    if (std::isnan (b.start))
        return true;
    return a.start < b.start;
}

void sortHits (DrumLane& lane)
{
    // Stable, so hits with the same start keep the order in which they were added.
    std::stable_sort (lane.hits.begin(), lane.hits.end(), startsEarlier);
}

// The tolerance is exclusive and applies on both sides: with 0.01 beats, 1.0 and 1.009 count as
// the same position, 1.0 and 1.02 do not.
bool positionsMatch (double a, double b) noexcept
{
    return std::abs (a - b) < Rhythm::matchToleranceBeats;
}

/** Brings position into [loopStart, loopEnd) by whole loop lengths; wrapped tells whether it
    moved. One division instead of a subtraction per pass, so a tiny loop or a huge step cannot
    stall the clock. */
double wrapIntoLoop (double position, double loopStart, double loopEnd, double loopLength, bool& wrapped) noexcept
{
    if (position >= loopEnd)
    {
        // In a loop from 0 to 4, position 9 leaves a remainder of 1 and lands on beat 1.
        position = loopStart + std::fmod (position - loopStart, loopLength);
        wrapped = true;
    }
    else if (position < loopStart)
    {
        // Backwards in a loop from 0 to 4, -0.5 gives r = 0.5 and lands on 3.5. A remainder of 0
        // must go to loopStart, because loopLength - 0 would give loopEnd, which lies outside the
        // half-open range.
        const auto r = std::fmod (loopStart - position, loopLength);
        position = r == 0.0 ? loopStart : loopStart + (loopLength - r);
        wrapped = true;
    }

    // Rounding can land exactly on an edge.
    if (! (position >= loopStart && position < loopEnd))
        position = loopStart;

    return position;
}
} // namespace

Rhythm::RhythmState::RhythmState() noexcept
{
    // Without this all eight lanes would start on DrumLane's own default of 36, and a search by
    // note would only ever find the first.
    for (size_t i = 0; i < lanes.size(); ++i)
        lanes[i].midiNote = defaultNotes[i];
}

Rhythm::Rhythm() : CompositionNode (Type::Rhythm)
{
    name = "Rhythm";
    addModulatableParam ("velocityScale", "Velocity Scale", 0.0f, 2.0f, 1.0f);
    addModulatableParam ("swing", "Swing", 0.0f, 1.0f, 0.0f);
    // Room taken up front, so that adding a sounding note during a step does not allocate on the
    // clock thread.
    activeNotes.reserve (reservedActiveNotes);
}

Rhythm::~Rhythm() = default;

//==============================================================================
int Rhythm::getActivityCounter() const
{
    // The list itself is changed by the clock, so its size is read under the lock; getVisualState
    // offers the published count without one.
    const ScopedConnectionLock sl (*this);
    return (int) activeNotes.size();
}

void Rhythm::setActiveState (int index)
{
    const ScopedConnectionLock sl (*this);
    // Choosing the state that is already active changes nothing: its notes ring on and the
    // playhead does not restart.
    if (index < 0 || index >= numStates || index == activeState)
        return;

    // Sent before the playhead moves, so the note-offs carry the position at which the old state
    // stopped.
    sendAllNoteOffs();
    activeState = index;
    // advance compares this count before and after the loop callback to learn that a switch took
    // place.
    ++stateSwitches;
    playheadPosition = lastPosition = active().loopStart;
    publishVisualState();
}

int Rhythm::addState()
{
    const ScopedConnectionLock sl (*this);
    if (numStates >= maxStates)
        return -1;

    // The slot may hold old data, since setState can fill slots at or above numStates, so it is
    // reset before use. The old count is the new state's index.
    states[(size_t) numStates] = RhythmState();
    return numStates++;
}

int Rhythm::duplicateState (int index)
{
    const ScopedConnectionLock sl (*this);
    if (index < 0 || index >= numStates || numStates >= maxStates)
        return -1;

    // The copy goes to the end of the list, not beside its source, so existing indices stay valid.
    states[(size_t) numStates] = states[(size_t) index];
    return numStates++;
}

void Rhythm::deleteState (int index)
{
    const ScopedConnectionLock sl (*this);
    // The last remaining state cannot be deleted, so active() has a state to refer to.
    if (index < 0 || index >= numStates || numStates <= 1)
        return;

    // Later states move down by one, so an index above the deleted one that a caller has kept now
    // names a different state.
    for (int i = index; i < numStates - 1; ++i)
        states[(size_t) i] = std::move (states[(size_t) i + 1]);

    states[(size_t) numStates - 1] = RhythmState();
    --numStates;

    // Deleting from four states while index 3 is active leaves three, and the active index becomes
    // 2.
    if (activeState >= numStates)
        activeState = numStates - 1;
}

//==============================================================================
void Rhythm::setHit (int lane, double beat, float velocity)
{
    const ScopedConnectionLock sl (*this);
    if (! isLane (lane))
        return;

    auto& hits = active().lanes[(size_t) lane].hits;
    velocity = juce::jlimit (0.0f, 1.0f, velocity);

    for (auto& hit : hits)
    {
        // A hit close enough to beat only takes the new velocity and keeps its own start, so
        // repeated clicks on a cell do not stack hits.
        if (positionsMatch (hit.start, beat))
        {
            hit.velocity = velocity;
            return;
        }
    }

    hits.push_back ({ beat, velocity });
    sortLaneHits (lane);
}

void Rhythm::toggleHit (int lane, double beat)
{
    const ScopedConnectionLock sl (*this);
    if (! isLane (lane))
        return;

    auto& hits = active().lanes[(size_t) lane].hits;
    // Only the first match goes, unlike in removeHit, which erases all matches. With hits at 1.0
    // and 1.012, a call at beat 1.006 matches both but removes just the one at 1.0.
    const auto match = std::find_if (hits.begin(), hits.end(),
                                     [beat] (const DrumHit& h) { return positionsMatch (h.start, beat); });
    if (match != hits.end())
    {
        hits.erase (match);
        return;
    }

    hits.push_back ({ beat, 0.8f });
    sortLaneHits (lane);
}

void Rhythm::removeHit (int lane, double beat)
{
    const ScopedConnectionLock sl (*this);
    if (! isLane (lane))
        return;

    auto& hits = active().lanes[(size_t) lane].hits;
    hits.erase (std::remove_if (hits.begin(), hits.end(),
                                [beat] (const DrumHit& h) { return positionsMatch (h.start, beat); }),
                hits.end());
}

void Rhythm::clearLane (int lane)
{
    const ScopedConnectionLock sl (*this);
    if (isLane (lane))
        active().lanes[(size_t) lane].hits.clear();
}

void Rhythm::clearAllLanes()
{
    const ScopedConnectionLock sl (*this);
    // Lane notes, length and loop bounds stay. Notes already sounding still get their note-offs,
    // because activeNotes holds its own copies.
    for (auto& lane : active().lanes)
        lane.hits.clear();
}

// Takes no lock, unlike the editing functions that call it.
void Rhythm::sortLaneHits (int lane)
{
    if (isLane (lane))
        sortHits (active().lanes[(size_t) lane]);
}

void Rhythm::setLaneNote (int lane, int note)
{
    const ScopedConnectionLock sl (*this);
    // A note already sounding ends on its old pitch, since its note-off is built from the copy
    // made at note-on.
    if (isLane (lane))
        active().lanes[(size_t) lane].midiNote = juce::jlimit (0, 127, note);
}

int Rhythm::getLaneNote (int lane) const
{
    const ScopedConnectionLock sl (*this);
    return isLane (lane) ? active().lanes[(size_t) lane].midiNote : 60;
}

void Rhythm::recordHit (int midiNote, float velocity, double beat)
{
    const ScopedConnectionLock sl (*this);
    auto& s = active();

    // A state without length has nowhere to put the hit (the remainder would be NaN).
    if (! (s.length > 0.0))
        return;

    // std::fmod keeps the sign of beat, so negative results are lifted by one length: in a state
    // of 4 beats, 9 becomes 1 and -0.5 becomes 3.5.
    auto position = std::fmod (beat, s.length);
    if (position < 0.0)
        position += s.length;

    int lane = -1;
    // When two lanes play the same note, the lower one takes the hit.
    for (int i = 0; i < numLanes && lane < 0; ++i)
        if (s.lanes[(size_t) i].midiNote == midiNote)
            lane = i;

    // Reached with lane still -1 only when no lane plays the note. An empty lane is then retuned
    // to it, which cannot change how existing hits sound.
    for (int i = 0; i < numLanes && lane < 0; ++i)
    {
        if (s.lanes[(size_t) i].hits.empty())
        {
            s.lanes[(size_t) i].midiNote = midiNote;
            lane = i;
        }
    }

    // The last lane is the fallback and keeps its own note, so such a hit plays that lane's pitch
    // and not midiNote. setHit locks again, which the re-entrant lock allows.
    setHit (lane < 0 ? numLanes - 1 : lane, position, velocity);
}

int Rhythm::addStateFromHits (const std::vector<Note>& notes, double length)
{
    const ScopedConnectionLock sl (*this);
    const auto index = addState();
    if (index < 0)
        return -1;

    auto& s = states[(size_t) index];
    s.length = length;

    // Protects lanes whose note occurs in the list. For pitches 60 and then 36, note 60 passes
    // over lane 0 (36) and retunes lane 1 (38), leaving lane 0 to the 36.
    const auto isPitchOfSomeNote = [&notes] (int pitch)
    {
        return std::any_of (notes.begin(), notes.end(), [pitch] (const Note& n) { return n.pitch == pitch; });
    };

    for (const auto& note : notes)
    {
        DrumLane* target = nullptr;
        for (auto& lane : s.lanes)
        {
            // Also finds a lane retuned for an earlier note, so repeated pitches gather in one
            // lane.
            if (lane.midiNote == note.pitch)
            {
                target = &lane;
                break;
            }
        }

        if (target == nullptr)
        {
            for (auto& lane : s.lanes)
            {
                if (lane.hits.empty() && ! isPitchOfSomeNote (lane.midiNote))
                {
                    lane.midiNote = note.pitch;
                    target = &lane;
                    break;
                }
            }
        }

        // A note whose pitch found no lane is dropped. Velocities are stored as given; sweepRange
        // limits them when they are played.
        if (target != nullptr)
            target->hits.push_back ({ note.start, note.velocity });
    }

    for (auto& lane : s.lanes)
        sortHits (lane);

    return index;
}

void Rhythm::importFromPattern (const Pattern& pattern)
{
    const ScopedConnectionLock sl (*this);
    // The pattern shares the clock lock when both belong to a project; held while it is read.
    const ScopedConnectionLock patternLock (pattern);
    // The index is limited before use, so it stays inside the pattern's array of states.
    const auto index = juce::jlimit (0, Pattern::maxStates - 1, pattern.activeState.load());
    const auto& source = pattern.states[(size_t) index];
    importNotes (source.notes, source.length);
}

void Rhythm::importNotes (const std::vector<Note>& notes, double length)
{
    const ScopedConnectionLock sl (*this);
    auto& s = active();

    for (auto& lane : s.lanes)
        lane.hits.clear();

    s.length = length;

    // Distinct pitches in order of first appearance; this order decides who gets the free lanes
    // when there are too few.
    std::vector<int> pitches;
    for (const auto& n : notes)
        if (std::find (pitches.begin(), pitches.end(), n.pitch) == pitches.end())
            pitches.push_back (n.pitch);

    std::array<bool, numLanes> given {};
    std::vector<std::pair<int, int>> laneOfPitch;   // pitch, lane

    // Default lanes are handed out before free ones, so an earlier pitch cannot occupy a later
    // pitch's own lane. Pitches 60, 36, 61 put 36 in lane 0, then 60 in lane 1 and 61 in lane 2.
    // The comparison uses defaultNotes, not the notes the lanes currently play.
    for (const auto pitch : pitches)
    {
        for (int i = 0; i < numLanes; ++i)
        {
            if (defaultNotes[(size_t) i] == pitch)
            {
                given[(size_t) i] = true;
                laneOfPitch.emplace_back (pitch, i);
            }
        }
    }

    for (const auto pitch : pitches)
    {
        const auto alreadyGiven = std::any_of (laneOfPitch.begin(), laneOfPitch.end(),
                                               [pitch] (const auto& e) { return e.first == pitch; });
        if (alreadyGiven)
            continue;

        const auto free = std::find (given.begin(), given.end(), false);
        // Stopping is enough here: pitches further on that have a default lane already received it
        // in the first pass.
        if (free == given.end())
            break;

        *free = true;
        laneOfPitch.emplace_back (pitch, (int) std::distance (given.begin(), free));
    }

    // Lanes that received no pitch keep their present note and stay empty.
    for (const auto& [pitch, lane] : laneOfPitch)
        s.lanes[(size_t) lane].midiNote = pitch;

    for (const auto& n : notes)
        for (const auto& [pitch, lane] : laneOfPitch)
            if (pitch == n.pitch)
                s.lanes[(size_t) lane].hits.push_back ({ n.start, n.velocity });

    for (auto& lane : s.lanes)
        sortHits (lane);
}

//==============================================================================
// Real-time: [clock] ----------------------------------------------------------
void Rhythm::process (double deltaBeats)
{
    // Publishing comes after the step, so readers see where it ended.
    advance (deltaBeats);
    publishVisualState();
}

void Rhythm::publishVisualState() noexcept
{
    const auto length = active().length;
    // A fraction of the whole length, not of the loop: with length 4 and a loop from 2 to 4, the
    // loop starts at 0.5.
    publishedPosition = length > 0.0 ? juce::jlimit (0.0, 1.0, playheadPosition / length) : 0.0;
    publishedActiveNotes = (int) activeNotes.size();
}

void Rhythm::advance (double deltaBeats)
{
    const auto& s = active();
    // Written as a negated comparison so that a NaN length is turned away too.
    if (! (s.length > 0.0))
        return;

    const auto end = loopEndOf (s);
    const auto loopLength = end - s.loopStart;
    if (! (loopLength > 0.0) || ! std::isfinite (deltaBeats))
        return;

    playheadPosition += deltaBeats;
    bool wrapped = false;
    playheadPosition = wrapIntoLoop (playheadPosition, s.loopStart, end, loopLength, wrapped);

    // A position a hair past the loop start is pulled onto it. The hit at the loop start is then
    // played by the next step, whose range begins there.
    if (std::abs (playheadPosition - s.loopStart) < 1e-9)
        playheadPosition = s.loopStart;

    // The loop can move under the playhead, as when setState loads other bounds. Starting again
    // from the playhead leaves an empty range, so no hits from outside the loop are played.
    if (lastPosition >= end || lastPosition < s.loopStart)
        lastPosition = playheadPosition;

    // Ending notes first gives a repeated pitch its note-off before its next note-on. With steps
    // of 0.125 and hits at 0 and 0.25, the first note runs out in the third step, just before the
    // second is sent. It also keeps new notes from losing time in the step that starts them.
    updateActiveNotes (deltaBeats);

    // With no wrap, or nobody to tell about it, one call does the whole range and splits it at the
    // loop end if needed.
    if (! (wrapped && onLoopComplete))
    {
        processHitsInRange (lastPosition, playheadPosition);
        lastPosition = playheadPosition;
        return;
    }

    // The loop callback may switch the state (a Sequencer does). It runs at the boundary itself:
    // the old state plays up to its loop end, the new one from its loop start, and the step's
    // overshoot past the boundary is kept so the bar grid does not drift.
    const auto from = lastPosition;
    const auto to = playheadPosition;
    // From 3.9 with a step of 0.3 in a loop from 0 to 4, the playhead is now at 0.2, which is also
    // the overshoot.
    const auto overshoot = to - s.loopStart;
    const auto crossesEnd = from > to;
    if (crossesEnd)
        processHitsInRange (from, end);
    else
        processHitsInRange (from, to);

    // A count rather than the active index, because a callback that switches away and back ends on
    // the same index yet has restarted the state.
    const auto switchesBefore = stateSwitches;
    onLoopComplete();

    if (stateSwitches != switchesBefore)
    {
        const auto& next = active();
        const auto nextEnd = loopEndOf (next);
        const auto nextLength = nextEnd - next.loopStart;
        // setActiveState has already put both positions at the new loop start, so nothing is left
        // to do for a state that cannot play.
        if (! (next.length > 0.0) || ! (nextLength > 0.0))
            return;

        bool wrappedAgain = false;
        // The overshoot continues from the new loop start: 0.2 into a loop that begins at 2 gives
        // position 2.2, and the hits in [2, 2.2) are played. It is wrapped because the new loop
        // may be shorter than the overshoot.
        const auto position = wrapIntoLoop (next.loopStart + overshoot, next.loopStart, nextEnd, nextLength, wrappedAgain);
        playheadPosition = position;
        processHitsInRange (next.loopStart, wrappedAgain ? nextEnd : position);
        lastPosition = playheadPosition;
        return;
    }

    // No switch happened, so the same state goes on. The part up to the loop end was played before
    // the callback; this plays the part after it, [0, 0.2) in the example of 3.9 plus 0.3.
    if (crossesEnd && onNoteEvent)
        processHitsInRange (active().loopStart, to);
    lastPosition = playheadPosition;
}

void Rhythm::processHitsInRange (double from, double to)
{
    if (! onNoteEvent || std::abs (to - from) < 1e-12)
        return;

    const auto& s = active();
    // A range that runs backwards stands for a wrap: from 3.9 to 0.2 plays [3.9, 4) and then [0,
    // 0.2).
    if (from > to)
    {
        sweepRange (s, from, loopEndOf (s));
        if (onNoteEvent)
            sweepRange (s, s.loopStart, to);
        return;
    }

    sweepRange (s, from, to);
}

void Rhythm::sweepRange (const RhythmState& s, double from, double to)
{
    const auto* scaleParam = findParam ("velocityScale");
    const auto scale = scaleParam != nullptr ? scaleParam->getEffectiveValue() : 1.0f;

    for (int laneIndex = 0; laneIndex < numLanes; ++laneIndex)
    {
        const auto& lane = s.lanes[(size_t) laneIndex];
        for (const auto& hit : lane.hits)
        {
            // The half-open range gives a hit on the border of two steps to the later one alone,
            // so it sounds once. A NaN start fails the test and never plays.
            if (! (from <= hit.start && hit.start < to))
                continue;

            Note note;
            note.start = hit.start;
            note.duration = hitBeats;
            note.pitch = lane.midiNote;
            // The parameter reaches 2, so a hit of 0.8 could become 1.6 and is limited to 1.
            note.velocity = juce::jlimit (0.0f, 1.0f, scale * hit.velocity);
            note.channel = 1;

            Logger::getInstance().logFormatted (LogLevel::Debug, __FILE__, __LINE__,
                                                "Rhythm: Note ON lane=%d pitch=%d vel=%.2f beat=%.3f",
                                                laneIndex, note.pitch, (double) note.velocity, hit.start);

            NoteEvent event;
            event.note = note;
            event.noteOn = true;
            // The playhead after the move, not the position of the hit, which stays in note.start.
            event.beat = playheadPosition;
            event.port = laneIndex;
            onNoteEvent (event);

            // A full copy, so the later note-off matches this note-on even if the lane is edited
            // or the state is switched meanwhile.
            activeNotes.push_back ({ note, hitBeats, laneIndex });
        }
    }
}

void Rhythm::updateActiveNotes (double deltaBeats)
{
    if (! onNoteEvent)
        return;

    for (size_t i = 0; i < activeNotes.size();)
    {
        auto& sounding = activeNotes[i];
        sounding.remainingBeats -= deltaBeats;
        if (sounding.remainingBeats > 0.0)
        {
            ++i;
            continue;
        }

        // Removed before the call, so a callback that reaches back into the node sees a
        // consistent list.
        const auto ended = sounding;
        // The next entry slides into index i, so i does not advance here. The copy above is needed
        // because the reference no longer names the ended note after this.
        activeNotes.erase (activeNotes.begin() + (std::ptrdiff_t) i);

        NoteEvent event;
        event.note = ended.note;
        event.noteOn = false;
        event.beat = playheadPosition;
        event.port = ended.port;
        onNoteEvent (event);
    }
}

void Rhythm::sendAllNoteOffs()
{
    if (! onNoteEvent)
        return;

    for (size_t i = 0; i < activeNotes.size(); ++i)
    {
        NoteEvent event;
        event.note = activeNotes[i].note;
        event.noteOn = false;
        event.beat = playheadPosition;
        event.port = activeNotes[i].port;
        onNoteEvent (event);
    }

    // clear keeps the vector's capacity, so the room reserved in the constructor remains.
    activeNotes.clear();
}

void Rhythm::reset()
{
    // Note-offs go first and so carry the position where playback stopped, not the loop start.
    sendAllNoteOffs();
    playheadPosition = lastPosition = active().loopStart;
    publishVisualState();
}

Rhythm::VisualState Rhythm::getVisualState() const noexcept
{
    VisualState v;
    // The two values are read one after the other, so they may come from different clock steps.
    v.activeNotes = publishedActiveNotes;
    v.position = publishedPosition;
    return v;
}

//==============================================================================
juce::ValueTree Rhythm::getState() const
{
    auto tree = CompositionNode::getState();
    tree.setProperty ("nodeType", "Rhythm", nullptr);

    juce::ValueTree statesTree ("States");
    statesTree.setProperty ("activeState", activeState.load(), nullptr);
    statesTree.setProperty ("numStates", numStates.load(), nullptr);

    for (int i = 0; i < numStates; ++i)
    {
        const auto& s = states[(size_t) i];
        juce::ValueTree state ("State");
        state.setProperty ("index", i, nullptr);
        state.setProperty ("length", s.length, nullptr);
        state.setProperty ("outputRouting", s.outputRouting, nullptr);
        state.setProperty ("loopStart", s.loopStart, nullptr);
        state.setProperty ("loopEnd", s.loopEnd, nullptr);
        // Written only when true; readSlot takes a missing property as false.
        if (s.songGenerated)
            state.setProperty ("songGenerated", true, nullptr);

        juce::ValueTree lanes ("DrumLanes");
        for (const auto& lane : s.lanes)
        {
            juce::ValueTree laneTree ("DrumLane");
            laneTree.setProperty ("midiNote", lane.midiNote, nullptr);
            juce::ValueTree hits ("Hits");
            for (const auto& hit : lane.hits)
            {
                juce::ValueTree h ("Hit");
                h.setProperty ("start", hit.start, nullptr);
                h.setProperty ("velocity", (double) hit.velocity, nullptr);
                hits.appendChild (h, nullptr);
            }
            laneTree.appendChild (hits, nullptr);
            lanes.appendChild (laneTree, nullptr);
        }
        state.appendChild (lanes, nullptr);
        statesTree.appendChild (state, nullptr);
    }

    tree.appendChild (statesTree, nullptr);
    return tree;
}

void Rhythm::readSlot (RhythmState& slot, const juce::ValueTree& tree)
{
    slot.length = tree.getProperty ("length", 4.0);
    slot.outputRouting = tree.getProperty ("outputRouting", 0);
    slot.loopStart = tree.getProperty ("loopStart", 0.0);
    slot.loopEnd = tree.getProperty ("loopEnd", -1.0);
    slot.songGenerated = (bool) tree.getProperty ("songGenerated", false);

    const auto lanes = tree.getChildWithName ("DrumLanes");
    // Without lane data only the values above change, and the slot's lanes stay as they were.
    if (! lanes.isValid())
        return;

    // Lanes beyond the eighth are ignored, and lanes the tree does not mention keep their
    // contents.
    const auto count = juce::jmin (lanes.getNumChildren(), numLanes);
    for (int i = 0; i < count; ++i)
    {
        const auto laneTree = lanes.getChild (i);
        auto& lane = slot.lanes[(size_t) i];
        lane.midiNote = laneTree.getProperty ("midiNote", defaultNotes[(size_t) i]);
        lane.hits.clear();

        const auto hits = laneTree.getChildWithName ("Hits");
        lane.hits.reserve ((size_t) hits.getNumChildren());
        // Hits are taken in stored order without sorting. Playback does not depend on it, since
        // sweepRange looks at the entire list.
        for (const auto& h : hits)
            lane.hits.push_back ({ engine::outsidetext::readFiniteNumber (h, "start", 0.0),
                                   engine::outsidetext::readFiniteFloat (h, "velocity", 0.8) });
    }
}

void Rhythm::setState (const juce::ValueTree& tree)
{
    const ScopedConnectionLock sl (*this);
    CompositionNode::setState (tree);

    const auto statesTree = tree.getChildWithName ("States");
    if (! statesTree.isValid())
    {
        // The older single-state form keeps the state's attributes on the node tree itself.
        numStates = 1;
        activeState = 0;
        readSlot (states[0], tree);
        return;
    }

    // The count is limited first because the active index is limited against it: a stored count of
    // 40 becomes 16, and a stored index of 20 then becomes 15.
    numStates = juce::jlimit (1, maxStates, (int) statesTree.getProperty ("numStates", 1));
    activeState = juce::jlimit (0, numStates - 1, (int) statesTree.getProperty ("activeState", 0));

    for (int position = 0; position < statesTree.getNumChildren(); ++position)
    {
        const auto child = statesTree.getChild (position);
        // A child without an index takes the slot of its place in the list; indices outside 0 to
        // 15 are skipped.
        const int index = child.getProperty ("index", position);
        if (index >= 0 && index < maxStates)
            readSlot (states[(size_t) index], child);
    }
}
} // namespace zarpo
