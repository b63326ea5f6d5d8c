/*
 * Keeps a curve of breakpoints over the song position and reads its value at currentBeat, which
 * process advances by the tempo. Edits made on the message thread go through editLocked, which
 * holds matrixLock when one is set and republishes the point count. Recording works from both
 * threads: startRecording and the timer reserve storage ahead, recordValue fills it on the clock,
 * and stopRecording ends sampling before thinning the result. Reading the curve relies on the list
 * being sorted by beat, so whatever adds or moves a point restores that order.
 */
#include "modulation/AutomationSource.h"

#include <algorithm>
#include <cmath>

namespace zarpo
{
namespace
{
// Compares beats only, so points on the same beat count as equal whatever their values; the stable
// sorts and upperBound both rely on this.
bool beatBefore (const AutomationSource::Breakpoint& a, const AutomationSource::Breakpoint& b) noexcept
{
    return a.beat < b.beat;
}

/** Fills a list no other thread can see yet. */
void assignPoints (ChunkedPointList<AutomationSource::Breakpoint>& list, const std::vector<AutomationSource::Breakpoint>& source)
{
    // clear keeps the chunks, so prepare allocates only those still lacking. For 5000 points and
    // an empty list that is (5000 + 4095) / 4096 = 2 chunks. Without this room push_back would
    // refuse the points.
    list.clear();
    auto growth = ChunkedPointList<AutomationSource::Breakpoint>::prepare (0, source.size(), list.chunkCount(), list.directoryCapacity());
    list.adopt (growth);
    for (const auto& p : source)
        list.push_back (p);
}
} // namespace

AutomationSource::AutomationSource() : ModSource (Type::Automation)
{
    name = "Auto";
}

AutomationSource::~AutomationSource()
{
    // The timer stops first, so no callback can reach a source whose members are being destroyed.
    stopTimer();
    masterReference.clear();
}

// Real-time: [clock] --------------------------------------------------------------------------------
void AutomationSource::process (double seconds) noexcept
{
    const double bpm = tempoBpm.load (std::memory_order_relaxed);
    // At 120 bpm a step of 0.001 s adds 0.002 beats; at a tempo of zero or less the position
    // holds.
    if (bpm > 0.0)
        currentBeat.store (currentBeat.load (std::memory_order_relaxed) + bpm * seconds / 60.0, std::memory_order_relaxed);
}

void AutomationSource::syncToPosition (double beat, double bpm) noexcept
{
    currentBeat.store (beat, std::memory_order_relaxed);
    tempoBpm.store (bpm, std::memory_order_relaxed);
}

float AutomationSource::interpolateAt (double t) const noexcept
{
    const auto n = breakpoints.size();
    if (n == 0)
        return 0.0f;
    const auto& first = breakpoints.front();
    const auto& last = breakpoints.back();
    if (n == 1 || t <= first.beat)
        return first.value;
    // A NaN position fails both range comparisons, so it is caught here, before the bisection,
    // which could not place it.
    if (t >= last.beat || std::isnan (t))
        return last.value;

    // The only segment with p(i).beat <= t < p(i+1).beat in a sorted list, found by bisection.
    const Breakpoint probe { t, 0.0f };
    // With t strictly between the first and last beat, next is at least 1 and at most n - 1, so
    // both indices below are valid and the span is positive.
    const auto next = breakpoints.upperBound (probe, beatBefore);
    const auto& a = breakpoints[next - 1];
    const auto& b = breakpoints[next];
    const double span = b.beat - a.beat;
    const float u = (float) ((t - a.beat) / span);

    // Example: from value 0 at beat 0 to value 1 at beat 4, t = 1 gives u = 0.25. Linear yields
    // 0.25, step holds 0, and smooth yields 0.0625 * 2.5 = 0.15625.
    switch (interpolation.load (std::memory_order_relaxed))
    {
        case 1:  return a.value;
        case 0:  return span <= 0.0 ? a.value : a.value + u * (b.value - a.value);
        case 2:  return span <= 0.0 ? a.value : a.value + (b.value - a.value) * u * u * (3.0f - 2.0f * u);
        default: return last.value;
    }
}

void AutomationSource::recordValue (double beat, float value) noexcept
{
    if (! recording.load (std::memory_order_relaxed))
        return;

    if (breakpoints.size() >= breakpoints.capacity())
    {
        // Only when the message thread fell behind with its top-ups: better an allocation here
        // than a lost point.
        auto growth = Points::prepare (breakpoints.size(), (size_t) recordingChunk, breakpoints.chunkCount(),
                                       breakpoints.directoryCapacity());
        // The figures passed to prepare are still current, because the caller holds the matrix
        // lock throughout, so the directory room suffices and adopt succeeds.
        breakpoints.adopt (growth);
    }

    const Breakpoint point { beat, value };
    // In order (the usual case) it is appended; after a jump back it goes in place, after its equals.
    if (breakpoints.empty() || ! (beat < breakpoints.back().beat))
        breakpoints.push_back (point);
    else
        breakpoints.insert (breakpoints.upperBound (point, beatBefore), point);
    publishCount();
}

//==============================================================================
template <typename Edit>
void AutomationSource::editLocked (Edit&& edit)
{
    if (matrixLock == nullptr)
    {
        edit();
        publishCount();
        return;
    }

    // juce::SpinLock is not re-entrant, so an edit must not call anything that takes matrixLock
    // again. The count is published before the lock is released, so it matches the list the edit
    // left.
    const juce::SpinLock::ScopedLockType sl (*matrixLock);
    edit();
    publishCount();
}

void AutomationSource::addBreakpoint (double beat, float value)
{
    // push_back never allocates and refuses a point without a spare slot, so room is made before
    // the lock is taken.
    ensureSpareCapacity (1);
    editLocked ([&]
    {
        breakpoints.push_back ({ beat, clampTo (value, -1.0f, 1.0f) });
        sortBreakpoints();
    });
}

void AutomationSource::moveBreakpoint (int index, double beat, float value)
{
    editLocked ([&]
    {
        // This return leaves only the lambda; editLocked still publishes the unchanged count.
        if (index < 0 || index >= (int) breakpoints.size())
            return;
        breakpoints[(size_t) index] = { beat, clampTo (value, -1.0f, 1.0f) };
        sortBreakpoints();
    });
}

void AutomationSource::removeBreakpoint (int index)
{
    editLocked ([&]
    {
        if (index >= 0 && index < (int) breakpoints.size())
            breakpoints.erase ((size_t) index);
    });
}

void AutomationSource::clearBreakpoints()
{
    Points released;   // freed after the lock
    // The swap gives away the chunks along with the points, so capacity drops to zero and the next
    // edit or recording reserves anew.
    editLocked ([&] { released.swap (breakpoints); });
}

std::vector<AutomationSource::Breakpoint> AutomationSource::getBreakpointsCopy() const
{
    std::vector<Breakpoint> copy;
    const auto copyAll = [&]
    {
        copy.clear();
        for (size_t i = 0; i < breakpoints.size(); ++i)
            copy.push_back (breakpoints[i]);
    };

    if (matrixLock == nullptr)
    {
        copyAll();
        return copy;
    }

    for (;;)
    {
        // The count may grow before the lock is taken; the 64 extra slots absorb a few recorded
        // points. If more arrived, the copy would have to allocate under the lock, so the loop
        // releases it and retries with a fresh count.
        const auto wanted = (size_t) getNumBreakpoints() + 64;
        copy.reserve (wanted);      // allocate outside the lock
        const juce::SpinLock::ScopedLockType sl (*matrixLock);
        if (breakpoints.size() <= copy.capacity())
        {
            copyAll();
            return copy;
        }
    }
}

void AutomationSource::sortBreakpoints()
{
    // Kept sorted by every edit, so this is nearly always a check only.
    bool sorted = true;
    for (size_t i = 1; i < breakpoints.size() && sorted; ++i)
        sorted = ! beatBefore (breakpoints[i], breakpoints[i - 1]);
    if (sorted)
        return;

    std::vector<Breakpoint> points;
    points.reserve (breakpoints.size());
    for (size_t i = 0; i < breakpoints.size(); ++i)
        points.push_back (breakpoints[i]);
    // Points on the same beat keep their relative order, so a vertical jump in the curve does not
    // flip direction.
    std::stable_sort (points.begin(), points.end(), beatBefore);
    for (size_t i = 0; i < points.size(); ++i)
        breakpoints[i] = points[i];
}

void AutomationSource::thinBreakpoints (float tolerance)
{
    // While recording, points taken between the copy and the swap would be lost, so it waits for the
    // stop. The simplification, which can take a while on a long recording, runs outside the lock.
    if (isRecording() || getNumBreakpoints() <= 2)
        return;

    auto points = getBreakpointsCopy();
    if (points.size() <= 2)
        return;
    std::stable_sort (points.begin(), points.end(), beatBefore);
    const auto keep = rdpSimplify (points, tolerance);

    std::vector<Breakpoint> keptPoints;
    keptPoints.reserve (points.size());
    for (size_t i = 0; i < points.size(); ++i)
        if (keep[i])
            keptPoints.push_back (points[i]);

    // Built outside the lock; the old list is freed after it.
    Points built;
    assignPoints (built, keptPoints);
    editLocked ([&] { built.swap (breakpoints); });
}

//==============================================================================
void AutomationSource::startRecording()
{
    // Storage comes before the flag, since the clock may record as soon as the flag is set. An
    // empty list gets 65536 + 65536 slots, that is 32 chunks of 4096.
    ensureSpareCapacity ((size_t) recordingChunk);
    recording.store (true);
    startTimerHz (4);
}

void AutomationSource::stopRecording()
{
    // Cleared before thinning, because thinBreakpoints returns at once while the flag is set.
    recording.store (false);
    stopTimer();
    // A tick that saw the flag still set may be appending; passing through the lock waits for it.
    if (matrixLock != nullptr)
    {
        const juce::SpinLock::ScopedLockType sl (*matrixLock);
    }
    thinBreakpoints (0.02f);
}

void AutomationSource::timerCallback()
{
    // Asks for half a chunk of headroom, four times a second. With 131072 slots, nothing is
    // allocated until more than 98304 points are stored.
    if (isRecording())
        ensureSpareCapacity ((size_t) recordingChunk / 2);
}

void AutomationSource::ensureSpareCapacity (size_t spare)
{
    for (;;)
    {
        size_t size = 0, capacity = 0, chunks = 0, directoryCapacity = 0;
        editLocked ([&]
        {
            size = breakpoints.size();
            capacity = breakpoints.capacity();
            chunks = breakpoints.chunkCount();
            directoryCapacity = breakpoints.directoryCapacity();
        });
        if (capacity >= size + spare)
            return;

        // Allocated here, outside the lock; under it only chunk pointers move.
        auto growth = Points::prepare (size, spare + (size_t) recordingChunk, chunks, directoryCapacity);
        bool adopted = false;
        // adopt refuses, taking nothing, if the directory now needs more room than growth brought.
        // On success the old directory may remain in growth, which is freed after the lock.
        editLocked ([&] { adopted = breakpoints.adopt (growth); });
        if (adopted)
            return;
        // The list changed meanwhile (only a clock-side emergency top-up does that): try again.
    }
}

//==============================================================================
float AutomationSource::perpendicularDistance (const Breakpoint& p, const Breakpoint& a, const Breakpoint& b) noexcept
{
    const double dx = b.beat - a.beat;
    const double dy = (double) (b.value - a.value);
    const double len = std::sqrt (dx * dx + dy * dy);
    // With the ends practically coincident there is no line to measure from, so the value
    // difference serves as the distance.
    if (len < 1e-10)
        return std::abs (p.value - a.value);
    // The cross product divided by the segment length. For a = (0, 0), b = (4, 0) and p = (1, 0.5)
    // it is 2 / 4 = 0.5.
    return (float) (std::abs ((a.beat - p.beat) * dy - (double) (a.value - p.value) * dx) / len);
}

std::vector<bool> AutomationSource::rdpSimplify (const std::vector<Breakpoint>& points, float tolerance)
{
    const auto n = points.size();
    std::vector<bool> keep (n, false);
    if (n == 0)
        return keep;
    keep.front() = keep.back() = true;

    // An explicit work list, so a long recording cannot exhaust the stack.
    std::vector<std::pair<size_t, size_t>> ranges { { 0, n - 1 } };
    while (! ranges.empty())
    {
        const auto [first, last] = ranges.back();
        ranges.pop_back();
        if (last - first <= 1)
            continue;

        float maxDistance = 0.0f;
        size_t index = first;
        for (auto i = first + 1; i < last; ++i)
        {
            const auto d = perpendicularDistance (points[i], points[first], points[last]);
            if (d > maxDistance)
            {
                maxDistance = d;
                index = i;
            }
        }

        // With a tolerance of zero or more, index lies strictly between first and last, so both
        // halves are shorter and the loop ends. Example at 0.02: for (0, 0), (1, 0.25), (2, 0.5),
        // (4, 0) the third point is 0.5 off the flat line and is kept; the second then lies
        // exactly on the line from first to third and is dropped.
        if (maxDistance > tolerance)
        {
            keep[index] = true;
            ranges.push_back ({ first, index });
            ranges.push_back ({ index, last });
        }
    }
    return keep;
}

//==============================================================================
juce::ValueTree AutomationSource::getState() const
{
    auto tree = createBaseState();
    tree.setProperty ("interpolation", interpolation.load(), nullptr);
    if (songGenerated)
        tree.setProperty ("songGenerated", true, nullptr);
    juce::ValueTree list ("Breakpoints");
    for (size_t i = 0; i < breakpoints.size(); ++i)
    {
        const auto& p = breakpoints[i];
        juce::ValueTree bp ("BP");
        bp.setProperty ("beat", p.beat, nullptr);
        bp.setProperty ("value", (double) p.value, nullptr);
        list.appendChild (bp, nullptr);
    }
    tree.appendChild (list, nullptr);
    return tree;
}

void AutomationSource::setState (const juce::ValueTree& state)
{
    ModSource::setState (state);
    interpolation = (int) state.getProperty ("interpolation", 0);
    songGenerated = (bool) state.getProperty ("songGenerated", false);

    std::vector<Breakpoint> loaded;
    // A state without this child gives an invalid tree with no children, so the list ends up
    // empty.
    const auto list = state.getChildWithName ("Breakpoints");
    loaded.reserve ((size_t) list.getNumChildren());
    for (const auto& bp : list)
    {
        const double beat = bp.getProperty ("beat", 0.0);
        // A beat that is not a number cannot be ordered and would break the sort; it is left out.
        if (! std::isnan (beat))
            loaded.push_back ({ beat, (float) (double) bp.getProperty ("value", 0.0) });
    }
    std::stable_sort (loaded.begin(), loaded.end(), beatBefore);
    assignPoints (breakpoints, loaded);
    // The list was filled without editLocked, so the count has to be published by hand.
    publishCount();
}
} // namespace zarpo
