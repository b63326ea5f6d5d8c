/*
 * Turns mini-notation text into timed note events, one clock step at a time, while edits arrive
 * from the message thread. setText parses and leaves a tree waiting; process installs it when a
 * step crosses a cycle boundary, plays the step cycle by cycle and reports note starts and ends
 * through onNoteEvent. The spin lock guards the states and the waiting swap, and parsing and
 * callbacks run outside it. Methods that need both locks take the connection lock first, then the
 * spin lock. Saving stores just the texts, so loading parses them again.
 */
#include "composition/LiveCode.h"

#include "engine/OutsideText.h"

#include <cmath>
#include <cstring>
#include <optional>
#include <limits>

namespace zarpo
{
namespace
{
constexpr size_t reservedSoundingNotes = 8192;

// Floors rather than truncates, so with length 4 position 9 is in cycle 2 and position -0.5 in
// cycle -1. Results beyond the int range are pinned to its ends before the cast, which would
// otherwise be undefined; the negated comparison also sends NaN to the minimum.
int cycleIndexOf (double position, double cycleLength) noexcept
{
    const double c = std::floor (position / cycleLength);
    if (! (c > (double) std::numeric_limits<int>::min()))
        return std::numeric_limits<int>::min();
    if (! (c < (double) std::numeric_limits<int>::max()))
        return std::numeric_limits<int>::max();
    return (int) c;
}
} // namespace

LiveCode::LiveCode() : CompositionNode (Type::LiveCode)
{
    name = "LiveCode";
    addModulatableParam ("cycleLength", "Cycle Length", 0.25f, 16.0f, 4.0f);
    addModulatableParam ("transpose", "Transpose", -24.0f, 24.0f, 0.0f);
    addModulatableParam ("velocity", "Velocity", 0.0f, 1.0f, 0.8f);
    addModulatableParam ("swing", "Swing", 0.0f, 1.0f, 0.0f);

    // Both buffers grow on the clock thread, so their space is taken here; push_back allocates
    // there only if more notes sound at once than were reserved.
    soundingNotes.reserve (reservedSoundingNotes);
    events.reserve ((size_t) mininotation::evaluationCapacity);
}

LiveCode::~LiveCode() = default;

//==============================================================================
int LiveCode::getActivityCounter() const { return soundingCount.load(); }

int LiveCode::getNumStates() const
{
    const juce::SpinLock::ScopedLockType sl (lock);
    return numStates;
}

int LiveCode::getActiveStateIndex() const
{
    const juce::SpinLock::ScopedLockType sl (lock);
    return activeState;
}

float LiveCode::effectiveParam (const char* paramId, float fallback) const noexcept
{
    const auto* param = findParam (paramId);
    return param != nullptr ? param->getEffectiveValue() : fallback;
}

double LiveCode::getCycleLength() const noexcept
{
    return (double) effectiveParam ("cycleLength", 4.0f);
}

LiveCode::VisualState LiveCode::getVisualState() const
{
    VisualState visual;
    visual.soundingNotes = soundingCount.load();
    const auto length = getCycleLength();
    // Uses the atomics alone, without the spin lock. Position 9 with length 4 leaves 1, so the
    // phase is 0.25; a length of 0 keeps the default phase and avoids the division.
    if (length > 0.0)
        visual.phase = std::fmod (publishedPosition.load(), length) / length;
    return visual;
}

//==============================================================================
void LiveCode::setText (const juce::String& text)
{
    // Parsing and counting happen before the lock, so the clock never waits on them.
    auto result = mininotation::parse (text);
    const auto count = result.root != nullptr ? mininotation::countEventsPerCycle (*result.root) : 0;

    // Whatever this edit replaces is released here, on the message thread, after the lock.
    mininotation::PatternNode::ConstPtr released, retired;
    juce::String releasedError;
    {
        const juce::SpinLock::ScopedLockType sl (lock);
        auto& state = states[(size_t) activeState];
        state.text = text;

        // A failed parse records the new text and its error but leaves the state's pattern alone,
        // so the code that was playing goes on.
        if (result.root == nullptr || result.error.isNotEmpty())
        {
            state.parseOk = false;
            state.errorText = result.error;
            state.errorPosition = result.errorPosition;
            return;
        }

        // An earlier edit that was never installed is dropped here, so only the latest one reaches
        // the boundary. The locals are declared outside the locked block, which puts their
        // destruction after the unlock.
        released = std::move (pendingPattern);
        retired = std::move (retiredPattern);
        releasedError = pendingStatus.error;

        pendingPattern = std::move (result.root);
        pendingStatus = { true, {}, -1, count };
        // The target is remembered by index because another state may be active by the time the
        // swap is installed.
        pendingStateIndex = activeState;

        state.parseOk = true;
        state.errorText = {};
        state.errorPosition = -1;
        state.eventsPerCycle = count;
        pendingSwap.store (true);
    }
}

juce::String LiveCode::getText() const
{
    const juce::SpinLock::ScopedLockType sl (lock);
    return states[(size_t) activeState].text;
}

LiveCode::ParseStatus LiveCode::getParseStatus() const
{
    const juce::SpinLock::ScopedLockType sl (lock);
    const auto& state = states[(size_t) activeState];
    return { state.parseOk, state.errorText, state.errorPosition, state.eventsPerCycle };
}

// Builds a complete state in a local and exchanges it for the given one. Empty text yields a
// silent state without an error; a failed parse also leaves the pattern null, since there is no
// older tree to keep here. The old contents die with the local, after the lock declared below it
// is released.
void LiveCode::compileText (const juce::String& text, LiveCodeState& state)
{
    LiveCodeState compiled;
    // Bytes that are not UTF-8 are kept as U+FFFD, so later string work cannot read past the end;
    // the parse below reports the damaged text as an error.
    compiled.text = engine::outsidetext::isValidString (text)
                        ? text
                        : engine::outsidetext::stringFromUtf8Replacing (text.toRawUTF8(), std::strlen (text.toRawUTF8()));
    if (text.isNotEmpty())
    {
        auto result = mininotation::parse (text);
        if (result.root == nullptr || result.error.isNotEmpty())
        {
            compiled.parseOk = false;
            compiled.errorText = result.error;
            compiled.errorPosition = result.errorPosition;
        }
        else
        {
            compiled.eventsPerCycle = mininotation::countEventsPerCycle (*result.root);
            compiled.pattern = std::move (result.root);
        }
    }

    const juce::SpinLock::ScopedLockType sl (lock);
    std::swap (state, compiled);
}

//==============================================================================
// Real-time: [clock] --------------------------------------------------------------------------

void LiveCode::installPendingSwapLocked() noexcept
{
    // The exchange clears the flag in the same step that tests it, so each waiting swap is
    // installed at most once.
    if (! pendingSwap.exchange (false))
        return;
    if (pendingStateIndex < 0 || pendingStateIndex >= numStates)
        return;

    // Nothing is freed here: the old tree and the old error text move to slots that the
    // message thread empties at its next edit.
    auto& state = states[(size_t) pendingStateIndex];
    // setText empties retiredPattern under the same lock in which it raises pendingSwap, so the
    // slot is free at every install and this assignment releases no tree on the clock thread.
    retiredPattern = std::move (state.pattern);
    state.pattern = std::move (pendingPattern);
    state.parseOk = pendingStatus.ok;
    state.errorText.swapWith (pendingStatus.error);
    state.errorPosition = pendingStatus.errorPosition;
    state.eventsPerCycle = pendingStatus.eventsPerCycle;
}

void LiveCode::installPendingSwapNow() noexcept
{
    // The flag is tested first so that the common case takes no lock; the locked version tests it
    // again.
    if (! pendingSwap.load())
        return;
    const juce::SpinLock::ScopedLockType sl (lock);
    installPendingSwapLocked();
}

void LiveCode::endAllNotes (double sourceBeat) noexcept
{
    if (onNoteEvent)
        for (const auto& active : soundingNotes)
            onNoteEvent ({ active.note, false, sourceBeat, 0 });
    soundingNotes.clear();
    soundingCount.store (0);
}

// Evaluates one stretch of one cycle into the reused events buffer, starts each note and records
// when it must end. With no callback installed, nothing is recorded, so there is no note left to
// end.
void LiveCode::playSegment (const mininotation::PatternNode& tree, int cycle, double cycleLength, double from, double to,
                            int transpose, float velocityScale, int pitchOffset, double sourceBeat) noexcept
{
    mininotation::evaluate (tree, cycleLength, from, to, cycle, events);

    for (const auto& event : events)
    {
        if (! onNoteEvent)
            break;

        Note note;
        note.start = event.time;
        note.duration = event.duration;
        // Mode offset and transpose add up before the clamp: note 36 with 48 and 24 gives 108,
        // while 60 gives 132 and is held at 127.
        note.pitch = juce::jlimit (0, 127, event.note + pitchOffset + transpose);
        note.velocity = juce::jlimit (0.0f, 1.0f, event.velocity * velocityScale);
        note.channel = 1;

        onNoteEvent ({ note, true, sourceBeat, 0 });
        soundingNotes.push_back ({ note, note.start + note.duration });
    }
}

void LiveCode::process (double deltaBeats)
{
    // A non-finite step would leave the position unusable for good.
    if (! std::isfinite (deltaBeats))
        return;

    const double previous = currentPosition;
    currentPosition += deltaBeats;
    publishedPosition.store (currentPosition);
    const double length = getCycleLength();

    // Notes that end inside this step are ended before the step's new notes start.
    size_t kept = 0;
    for (size_t i = 0; i < soundingNotes.size(); ++i)
    {
        // Ends are checked before new notes are added, so a note shorter than the step ends in the
        // following one. Started at 1.0 with duration 0.25 in a step to 1.5, it gets its note-off
        // on the next call.
        if (soundingNotes[i].endBeat <= currentPosition)
        {
            if (onNoteEvent)
                onNoteEvent ({ soundingNotes[i].note, false, currentPosition, 0 });
        }
        else
        {
            // Survivors are packed to the front in order; kept never exceeds i, so no unread entry
            // is overwritten, and the resize below only shrinks the list.
            soundingNotes[kept++] = soundingNotes[i];
        }
    }
    soundingNotes.resize (kept);

    // A cycle length of 0 would be divided by below. Notes that are already sounding have still
    // been given their chance to end.
    if (! (length > 0.0))
    {
        soundingCount.store ((int) soundingNotes.size());
        return;
    }

    const int transpose = (int) std::round (effectiveParam ("transpose", 0.0f));
    const float velocityScale = effectiveParam ("velocity", 0.8f);
    const int pitchOffset = mode.load() == 1 ? 48 : 0;

    double from = previous;
    // Limits the loop callback to one per step. A restart needs that callback, so the outer loop
    // runs at most twice.
    bool calledBack = false;
    for (;;)
    {
        const int firstCycle = cycleIndexOf (from, length);
        const int lastCycle = cycleIndexOf (currentPosition, length);
        // True when the step reaches a later cycle: 3.9 to 4.1 with length 4 goes from cycle 0 to
        // 1. Landing exactly on 4.0 counts too, and the next step then starts inside cycle 1, so
        // the boundary is handled once. After a restart from is 0, which makes this false.
        const bool wrapped = currentPosition > 0.0 && from > 0.0 && firstCycle < lastCycle;
        if (currentPosition > 0.0)
            currentCycle = lastCycle;

        if (! (currentPosition > from))
            break;

        bool hadPattern = false;
        bool restarted = false;

        // A step that crosses a boundary is split there: the old cycle plays up to it with the
        // old tree, a waiting swap is installed, the loop callback runs, and the new cycle plays
        // from it. An absurdly long step plays only its last cycles instead of stalling the clock.
        const auto firstPlayed = std::max<std::int64_t> (firstCycle, (std::int64_t) lastCycle - maxCyclesPerStep + 1);
        for (std::int64_t c = firstPlayed; c <= lastCycle; ++c)
        {
            mininotation::PatternNode::ConstPtr tree;
            {
                const juce::SpinLock::ScopedLockType sl (lock);
                if (c > firstCycle && wrapped)
                    installPendingSwapLocked();
                // Copying the pointer lets the tree be played after the spin lock is released.
                tree = states[(size_t) activeState].pattern;
            }

            // The cycle before the boundary or the one after it must have a pattern, so a state
            // that stays silent does not report a completed loop.
            if (c > firstCycle && wrapped && ! calledBack && (hadPattern || tree != nullptr) && onLoopComplete)
            {
                calledBack = true;
                // Counting switches, instead of comparing indices, also notices a callback that
                // switches away and back again.
                const auto switchesBefore = stateSwitches;
                // The spin lock must be free here: setActiveState takes it, and a juce::SpinLock
                // is not re-entrant.
                onLoopComplete();
                if (stateSwitches != switchesBefore)
                {
                    // The new state starts at this boundary: its position is what the step
                    // runs past it, so switching keeps the bar grid.
                    currentPosition = previous + deltaBeats - (double) c * length;
                    publishedPosition.store (currentPosition);
                    from = 0.0;
                    restarted = true;
                    break;
                }
            }

            if (tree == nullptr)
                continue;
            hadPattern = true;

            // Cuts the step to this cycle: 3.9 to 4.15 with length 4 becomes 3.9 to 4.0 in cycle 0
            // and 4.0 to 4.15 in cycle 1.
            const double segmentStart = std::max (from, (double) c * length);
            const double segmentEnd = std::min (currentPosition, (double) (c + 1) * length);
            if (segmentStart < segmentEnd)
                playSegment (*tree, (int) c, length, segmentStart, segmentEnd, transpose, velocityScale, pitchOffset, currentPosition);
        }

        if (! restarted)
            break;
    }

    soundingCount.store ((int) soundingNotes.size());
}

//==============================================================================
void LiveCode::reset()
{
    const ScopedConnectionLock cl (*this);
    currentPosition = 0.0;
    currentCycle = 0;
    publishedPosition.store (0.0);
    endAllNotes (0.0);
    // Going back to 0 leaves no cycle to finish, so a waiting edit is installed at once.
    installPendingSwapNow();
}

void LiveCode::setActiveState (int index)
{
    const ScopedConnectionLock cl (*this);
    {
        const juce::SpinLock::ScopedLockType sl (lock);
        if (index < 0 || index >= numStates || index == activeState)
            return;
    }

    // Notes are ended before the position returns to 0, because their end beats are measured on
    // the old position. The spin lock is not held, since this runs the note callback.
    endAllNotes (currentPosition);
    {
        const juce::SpinLock::ScopedLockType sl (lock);
        // The waiting edit goes into the state it was written for, which need not be the one being
        // activated.
        installPendingSwapLocked();
        activeState = index;
    }
    ++stateSwitches;
    currentPosition = 0.0;
    currentCycle = 0;
    publishedPosition.store (0.0);
}

int LiveCode::addState()
{
    const ScopedConnectionLock cl (*this);
    LiveCodeState released;
    const juce::SpinLock::ScopedLockType sl (lock);
    if (numStates >= maxStates)
        return -1;
    // Slots above the count can still hold code, for instance after a load with fewer states, so
    // an empty state is put in. The old contents are freed after the spin lock, which is declared
    // later and so released first.
    std::swap (states[(size_t) numStates], released);
    return numStates++;
}

int LiveCode::duplicateState (int index)
{
    const ScopedConnectionLock cl (*this);
    // The copy is made and later placed under separate spin locks; the connection lock held across
    // both keeps numStates from changing in between. The duplicate goes to the end of the list.
    LiveCodeState copy;
    {
        const juce::SpinLock::ScopedLockType sl (lock);
        if (index < 0 || numStates >= maxStates || index >= numStates)
            return -1;
        copy = states[(size_t) index];
    }
    const juce::SpinLock::ScopedLockType sl (lock);
    std::swap (states[(size_t) numStates], copy);
    return numStates++;
}

void LiveCode::deleteState (int index)
{
    const ScopedConnectionLock cl (*this);
    LiveCodeState released;
    const juce::SpinLock::ScopedLockType sl (lock);
    if (index < 0 || index >= numStates || numStates <= 1)
        return;

    // Deleting index 0 of A, B, C moves A out and shifts the empty slot to the end: B, C, empty.
    // The last remaining state cannot be deleted.
    std::swap (released, states[(size_t) index]);
    for (int j = index; j < numStates - 1; ++j)
        std::swap (states[(size_t) j], states[(size_t) j + 1]);
    --numStates;
    if (activeState >= numStates)
        activeState = numStates - 1;

    // A waiting swap stays with the code it was made for.
    if (pendingStateIndex == index)
        pendingSwap.store (false);
    else if (pendingStateIndex > index)
        --pendingStateIndex;
}

//==============================================================================
juce::ValueTree LiveCode::getState() const
{
    auto tree = CompositionNode::getState();
    tree.setProperty ("nodeType", "LiveCode", nullptr);
    tree.setProperty ("liveCodeMode", mode.load(), nullptr);

    juce::ValueTree saved ("States");
    // One lock spans the whole loop, so the count, the active index and the texts come from the
    // same moment.
    const juce::SpinLock::ScopedLockType sl (lock);
    saved.setProperty ("activeState", activeState, nullptr);
    saved.setProperty ("numStates", numStates, nullptr);
    for (int i = 0; i < numStates; ++i)
    {
        juce::ValueTree state ("State");
        state.setProperty ("index", i, nullptr);
        state.setProperty ("text", states[(size_t) i].text, nullptr);
        saved.appendChild (state, nullptr);
    }
    tree.appendChild (saved, nullptr);
    return tree;
}

void LiveCode::setState (const juce::ValueTree& tree)
{
    CompositionNode::setState (tree);
    mode.store (juce::jlimit (0, 1, (int) tree.getProperty ("liveCodeMode", 0)));

    const auto saved = tree.getChildWithName ("States");
    // A tree without "States" leaves the current code untouched.
    if (! saved.isValid())
        return;

    // The count is limited first because it bounds the active index: a stored 40 and 99 become 16
    // and 15, and a stored 0 still gives one state.
    const int count = juce::jlimit (1, maxStates, (int) saved.getProperty ("numStates", 1));
    const int active = juce::jlimit (0, count - 1, (int) saved.getProperty ("activeState", 0));

    // Parsing (and the budget check of heavy texts) happens before any lock is taken, so the
    // clock never waits on it.
    std::array<std::optional<LiveCodeState>, maxStates> compiled;
    for (int i = 0; i < count; ++i)
    {
        for (const auto& child : saved)
        {
            // States are matched by their stored index, not by their order. A child without one
            // reads as -1 and never matches, and the first of several duplicates is used.
            if (! child.hasType ("State") || (int) child.getProperty ("index", -1) != i)
                continue;
            compiled[(size_t) i].emplace();
            compileText (child.getProperty ("text", juce::String()).toString(), *compiled[(size_t) i]);
            break;
        }
    }

    const ScopedConnectionLock cl (*this);
    const juce::SpinLock::ScopedLockType sl (lock);
    for (int i = 0; i < count; ++i)
    {
        if (! compiled[(size_t) i].has_value())
            continue;
        // The replaced state moves into compiled, which was declared before both locks and
        // therefore frees it after they are released.
        std::swap (states[(size_t) i], *compiled[(size_t) i]);
        // Loaded code replaces what an earlier edit of this slot was waiting to install.
        if (pendingStateIndex == i)
            pendingSwap.store (false);
    }
    numStates = count;
    activeState = active;
}
} // namespace zarpo
