/*
 * Turns pattern text into a tree and the tree into timed events for a window of one cycle. parse
 * checks the text, runs the parser and refuses trees that cost too much. evaluate shifts the
 * window to cycle-relative time and hands the root to walk, which divides each node's span among
 * its children and appends events that start inside the window. One Walk object, shared by the
 * whole recursion, carries the output list, its limits and the visit budget. Chance comes from
 * hashes of cycle and position, so repeated evaluations agree. evaluateContinuous reads a single
 * value at one moment instead.
 */
#include "composition/mininotation/MiniNotation.h"

#include "composition/mininotation/Parser.h"
#include "engine/OutsideText.h"

#include <algorithm>
#include <bitset>
#include <cmath>
#include <limits>

namespace zarpo::mininotation
{
namespace
{
using Type = PatternNode::Type;

/** Node visits allowed in one evaluation. A text such as a rest repeated 64 times at every
    one of many levels yields no events but would otherwise take longer than any clock step. */
constexpr std::int64_t maxVisitsPerEvaluation = std::int64_t (1) << 17;

using HitPattern = std::bitset<maxEuclideanSteps>;

// State of one evaluation, passed by reference through the whole recursion. The output list
// belongs to the caller and may already hold events, so both limits are absolute sizes of that
// list, not counts of new events.
struct Walk
{
    std::vector<ResolvedEvent>& out;
    size_t limit;           // what the evaluation hands back
    size_t innerLimit;      // room for the inner lists that rev, degrade and struct build
    std::int64_t visitsLeft = maxVisitsPerEvaluation;
    int innerDepth = 0;
    bool cutShort = false;  // the budget or the inner room ran out: events may be missing

    size_t currentLimit() const noexcept { return innerDepth > 0 ? innerLimit : limit; }

    // A full output list ends the walk early with identical results: the in-place passes (rev,
    // degrade, struct) build their inner lists in room of their own and only ever remove events
    // that their own subtree added.
    bool exhausted() noexcept
    {
        // An empty visit budget always counts as cut short, because nobody can tell whether the
        // nodes left unvisited would have sounded.
        if (visitsLeft <= 0)
        {
            cutShort = true;
            return true;
        }
        if (out.size() >= currentLimit())
        {
            // A full list at depth 0 is the normal cap on the result and is not reported. A full
            // inner list is, since the pass may go on to remove many of those events while the
            // ones never reached would have survived.
            cutShort = cutShort || innerDepth > 0;
            return true;
        }
        return false;
    }

    // push_back must not fail here, since an exception in a noexcept function ends the program.
    // The limit bounds how far the list grows, so callers on a time-critical thread should reserve
    // evaluationCapacity beforehand, as evaluateContinuous does for its scratch list.
    void add (const ResolvedEvent& event) noexcept
    {
        if (out.size() < currentLimit())
            out.push_back (event);
        else if (innerDepth > 0)
            cutShort = true;
    }
};

/** Marks the walk of an inner list, whose events a pass filters before they count. */
struct InnerPass
{
    // A counter rather than a flag, because passes nest: a rev inside a struct must leave the
    // outer pass still marked when it ends.
    explicit InnerPass (Walk& walk) noexcept : w (walk) { ++w.innerDepth; }
    ~InnerPass() { --w.innerDepth; }
    Walk& w;
};

/** Index range [from, to) of equal slots that can touch the window; one slot of margin on both
    sides keeps rounding from ever dropping a slot that the full loop would visit. */
struct SlotRange
{
    std::int64_t from, to;
};

// Example: four slots of 0.25 from 0 with the window [0.5, 0.75) give low = 2 - 1 = 1 and high = 3
// + 1 = 4, so slots 1 to 3 are visited. Slots 1 and 3 are only margin and are rejected by the
// window test in walk.
SlotRange slotsTouching (double start, double slot, std::int64_t count, double windowStart, double windowEnd) noexcept
{
    // Written as a negation so that NaN lands here too. Without a usable slot width the full range
    // is returned and walk does the filtering.
    if (! (slot > 0.0) || ! std::isfinite (slot))
        return { 0, count };

    const auto low = std::floor ((windowStart - start) / slot) - 1.0;
    const auto high = std::ceil ((windowEnd - start) / slot) + 1.0;

    // The bounds are compared as doubles before the cast, since converting a double outside the
    // range of int64 is undefined. A NaN bound fails both comparisons and leaves the full range.
    SlotRange range { 0, count };
    if (low > 0.0)
        range.from = low >= (double) count ? count : (std::int64_t) low;
    if (high < (double) count)
        range.to = high <= 0.0 ? 0 : (std::int64_t) high;
    return range;
}

/** The Euclidean distribution; builds "a copies of A, then b copies of B" the way the group
    algorithm does (its groups of one kind are always identical), without allocating. */
int fillHits (int pulses, int steps, HitPattern& out) noexcept
{
    // Returns the number of slots written, with steps capped at maxEuclideanSteps. Example for 3
    // pulses in 8 steps: it starts with three "1" and five "0". The first round gives three "10"
    // and two "0", the second two "100" and one "10". Written out in that order they make
    // 10010010.
    out.reset();
    if (steps < 1)
        return 0;
    const int n = std::min (steps, maxEuclideanSteps);
    if (pulses <= 0)
        return n;
    if (pulses >= n)
    {
        for (int i = 0; i < n; ++i)
            out.set ((size_t) i);
        return n;
    }

    HitPattern leading, remainder, previous;
    int leadingLength = 1, remainderLength = 1;
    leading.set (0);
    int a = pulses, b = n - pulses;

    // Each round keeps a * leadingLength + b * remainderLength equal to n, which is why neither
    // the appends here nor the writes below can leave the bitset. It stops once at most one
    // remainder group is left.
    while (b > 1)
    {
        const int m = std::min (a, b);
        previous = leading;
        const int previousLength = leadingLength;

        for (int i = 0; i < remainderLength; ++i)
            leading.set ((size_t) (leadingLength + i), remainder.test ((size_t) i));
        leadingLength += remainderLength;

        // With more leading groups than remainders, the a - m unpaired leading groups become the
        // new remainder, in the form they had before this round's append. Hence the copy in
        // previous. Otherwise the remainder keeps its form and only its number drops.
        if (m < a)
        {
            remainder = previous;
            remainderLength = previousLength;
            b = a - m;
        }
        else
        {
            b = b - m;
        }
        a = m;
    }

    int index = 0;
    for (int copy = 0; copy < a; ++copy)
        for (int i = 0; i < leadingLength; ++i)
            out.set ((size_t) index++, leading.test ((size_t) i));
    for (int copy = 0; copy < b; ++copy)
        for (int i = 0; i < remainderLength; ++i)
            out.set ((size_t) index++, remainder.test ((size_t) i));
    return n;
}

// Only the upper end is guarded, as the counts and costs added here are never negative.
std::int64_t saturatingAdd (std::int64_t a, std::int64_t b) noexcept
{
    if (b > 0 && a > std::numeric_limits<std::int64_t>::max() - b)
        return std::numeric_limits<std::int64_t>::max();
    return a + b;
}

// A zero or negative factor gives 0, so a negative repeat count counts as no events, and the
// division below never sees a zero divisor.
std::int64_t saturatingMultiply (std::int64_t a, std::int64_t b) noexcept
{
    if (a <= 0 || b <= 0)
        return 0;
    if (a > std::numeric_limits<std::int64_t>::max() / b)
        return std::numeric_limits<std::int64_t>::max();
    return a * b;
}

// Cuts off the fraction, so 2.7 becomes 2. Anything below 1, and NaN through the negated test,
// becomes 1, which lets callers divide by the result. The 9.0e18 bound lies below the int64
// maximum, so the cast stays in range.
std::int64_t truncatedAtLeastOne (double value) noexcept
{
    if (! (value >= 1.0))
        return 1;
    if (value >= 9.0e18)
        return std::numeric_limits<std::int64_t>::max();
    return (std::int64_t) value;
}

/** A number after the last blank of a transform name, or `fallback` without a blank. */
double numberAfterLastBlank (const juce::String& name, double fallback) noexcept
{
    // Read by hand so that nothing is allocated during a walk. "fast 1.5" gives 1 + 0.1 * 5 = 1.5
    // and "off -0.25" gives -0.25. Reading stops at the first character that does not fit, so a
    // blank followed by no digits gives 0, not the fallback.
    const auto blank = name.lastIndexOfChar (' ');
    if (blank < 0)
        return fallback;

    auto p = name.getCharPointer() + (blank + 1);
    double sign = 1.0;
    if (*p == '-' || *p == '+')
        sign = p.getAndAdvance() == '-' ? -1.0 : 1.0;

    double value = 0.0;
    while (*p >= '0' && *p <= '9')
        value = value * 10.0 + (double) (p.getAndAdvance() - '0');
    if (*p == '.')
    {
        ++p;
        double scale = 0.1;
        while (*p >= '0' && *p <= '9')
        {
            value += scale * (double) (p.getAndAdvance() - '0');
            scale *= 0.1;
        }
    }
    return sign * value;
}

// Zero, negative and NaN factors become 2, the same value the callers use when a name carries no
// number. This keeps a division by the factor valid in walkFast and the stretch positive in
// walkSlow.
float boundedFactor (double f) noexcept
{
    if (! (f > 0.0))
        return 2.0f;
    return (float) std::min (f, (double) maxFactor);
}

// The walk ---------------------------------------------------------------------------------

void walk (Walk& w, const PatternNode* node, double start, double duration, double windowStart, double windowEnd, int cycle) noexcept;

// Takes both edges of a slot, so callers can compute each edge from the slot index instead of
// adding up widths, which would let rounding errors grow over many slots.
void fill (Walk& w, const PatternNode* child, double a, double b, double windowStart, double windowEnd, int cycle) noexcept
{
    walk (w, child, a, b - a, windowStart, windowEnd, cycle);
}

// The child is walked over its whole span, not just the window, because an event outside the
// window can be mirrored into it. The window test therefore comes after the mirroring.
void walkRev (Walk& w, const PatternNode* child, double start, double duration, double windowStart, double windowEnd, int cycle) noexcept
{
    if (child == nullptr)
        return;
    const double end = start + duration;
    auto& out = w.out;
    const auto mark = out.size();
    {
        const InnerPass inner (w);
        walk (w, child, start, duration, start, end, cycle);
    }

    // The child's events are mirrored and filtered in place, behind the events before them.
    auto write = mark;
    for (auto i = mark; i < out.size(); ++i)
    {
        auto event = out[i];
        // The end of an event becomes its new start: in a span from 0 to 1, an event at 0 lasting
        // 0.225 moves to 0.775. An event longer than the room before it would land ahead of the
        // span, so it is held at start.
        event.time = std::max (start, end - (event.time - start) - event.duration);
        if (windowStart <= event.time && event.time < windowEnd)
            out[write++] = event;
    }
    out.erase (out.begin() + (std::ptrdiff_t) write, out.end());
    // Mirrored, the list runs backwards in time. When the cap on the result will cut it, it is
    // turned round first, so the cap keeps the earliest events as it does for every other list.
    if (w.innerDepth == 0 && out.size() > w.limit)
        std::reverse (out.begin() + (std::ptrdiff_t) mark, out.end());
}

// Event times do not change here, so the window can be passed straight to the child, unlike in
// walkRev.
void walkDegrade (Walk& w, const PatternNode* child, double start, double duration, double windowStart, double windowEnd, int cycle) noexcept
{
    if (child == nullptr)
        return;
    auto& out = w.out;
    const auto mark = out.size();
    {
        const InnerPass inner (w);
        walk (w, child, start, duration, windowStart, windowEnd, cycle);
    }

    auto write = mark;
    // The verdict depends only on the cycle and the event's time, so overlapping windows agree on
    // it and events at the same time stay or go together. In cycle 0 an event at time 0 hashes to
    // 0.5769 and stays, while one at 0.5 hashes to 0.0769 and goes.
    for (auto i = mark; i < out.size(); ++i)
        if (hashFraction (cycle, hashInputOf (out[i].time)) >= 0.5f)
            out[write++] = out[i];
    out.erase (out.begin() + (std::ptrdiff_t) write, out.end());
}

// A fractional factor adds a shorter last copy. With f = 2.5 over a duration of 1, sub is 0.4 and
// the copies start at 0, 0.4 and 0.8. The last gets min(0.2, 0.4) = 0.2, so the whole child is
// squeezed into the rest rather than cut off.
void walkFast (Walk& w, const PatternNode* child, double f, double start, double duration, double windowStart, double windowEnd, int cycle) noexcept
{
    if (! (f > 0.0) || child == nullptr)
        return;
    const double end = start + duration;
    const double sub = duration / f;
    const auto copies = (double) std::ceil (f) >= 9.0e18 ? std::numeric_limits<std::int64_t>::max() : (std::int64_t) std::ceil (f);
    const auto range = slotsTouching (start, sub, copies, windowStart, windowEnd);

    for (auto j = range.from; j < range.to && ! w.exhausted(); ++j)
    {
        const double s = start + (double) j * sub;
        // Rounding in sub can place the last copy at or past the end, where it would have no
        // length, so the loop checks the start it really computed.
        if (! (s < end) || s >= windowEnd)
            break;
        walk (w, child, s, std::min (end - s, sub), windowStart, windowEnd, cycle);
    }
}

// Each cycle shows the next part of a child stretched over k cycles. With a stretch of 2 and a
// duration of 1, cycle 0 puts the child's start at start and cycle 1 at start - 1, which brings
// its second half into view. A stretch of 1.5 also takes k = 2, so the second cycle is silent
// after its first half.
void walkSlow (Walk& w, const PatternNode* child, double stretch, double start, double duration, double windowStart, double windowEnd, int cycle) noexcept
{
    if (! (stretch > 0.0) || child == nullptr)
        return;
    const double end = start + duration;
    const double rounded = std::ceil (stretch);
    const int k = rounded >= (double) std::numeric_limits<int>::max() ? std::numeric_limits<int>::max() : std::max (1, (int) rounded);
    const double childStart = start - (double) (cycle % k) * duration;

    // The stretched child is seen only through this node's own span.
    const double clippedStart = std::max (windowStart, start);
    const double clippedEnd = std::min (windowEnd, end);
    // An event that began in an earlier part is not emitted again, because walk tests the event's
    // start against this clipped window.
    if (clippedStart < clippedEnd)
        walk (w, child, childStart, stretch * duration, clippedStart, clippedEnd, cycle);
}

// The second copy is not clipped to the node's span: with a shift of 0.125 and a duration of 1 it
// runs from 0.125 to 1.125. Events moved out of the window are dropped, not wrapped round.
void walkOff (Walk& w, const PatternNode* child, double shift, double start, double duration, double windowStart, double windowEnd, int cycle) noexcept
{
    if (child == nullptr)
        return;
    walk (w, child, start, duration, windowStart, windowEnd, cycle);
    walk (w, child, start + shift * duration, duration, windowStart, windowEnd, cycle);
}

/** The child as applyNamedTransform would wrap it, evaluated without building the wrapper. */
void walkTransformed (Walk& w, const juce::String& name, const PatternNode* child, double start, double duration,
                      double windowStart, double windowEnd, int cycle) noexcept
{
    // "rev" and "degrade" must match exactly, while the others match by prefix because a number
    // may follow. An unknown name walks the child unchanged. Names, defaults and the float cast of
    // the shift must stay in step with applyNamedTransform, and the number of child walks with
    // walksOfChild.
    if (name == "rev")
        walkRev (w, child, start, duration, windowStart, windowEnd, cycle);
    else if (name == "degrade")
        walkDegrade (w, child, start, duration, windowStart, windowEnd, cycle);
    else if (name.startsWith ("fast"))
        walkFast (w, child, boundedFactor (numberAfterLastBlank (name, 2.0)), start, duration, windowStart, windowEnd, cycle);
    else if (name.startsWith ("slow"))
        walkSlow (w, child, boundedFactor (numberAfterLastBlank (name, 2.0)), start, duration, windowStart, windowEnd, cycle);
    else if (name.startsWith ("off"))
        walkOff (w, child, (float) numberAfterLastBlank (name, 0.125), start, duration, windowStart, windowEnd, cycle);
    else
        walk (w, child, start, duration, windowStart, windowEnd, cycle);
}

void walkList (Walk& w, const PatternNode& node, double start, double duration, double windowStart, double windowEnd, int cycle) noexcept
{
    const auto& children = node.children;
    const auto n = (std::int64_t) children.size();
    if (n == 0)
        return;

    // One direct Elongate child switches the whole list to weighted shares. Without one the slots
    // are equal and those outside the window can be skipped by index.
    bool weighted = false;
    for (const auto& child : children)
        weighted = weighted || (child != nullptr && child->type == Type::Elongate);

    if (! weighted)
    {
        const auto range = slotsTouching (start, duration / (double) n, n, windowStart, windowEnd);
        for (auto i = range.from; i < range.to && ! w.exhausted(); ++i)
            fill (w, children[(size_t) i].get(),
                  start + (double) i * duration / (double) n,
                  start + (double) (i + 1) * duration / (double) n,
                  windowStart, windowEnd, cycle);
        return;
    }

    // Children without a weight count as 1, null ones included, so they still take their share of
    // time as silence. Weights 3 and 1 over a duration of 1 give shares of 0.75 and 0.25.
    double total = 0.0;
    for (const auto& child : children)
        total += (child != nullptr && child->type == Type::Elongate) ? (double) child->weight : 1.0;
    if (! (total > 0.0))
        total = 1.0;

    double position = start;
    // Each position depends on the shares before it, so no child may be skipped by index. Children
    // outside the window return early from walk but still cost a visit.
    for (const auto& child : children)
    {
        if (w.exhausted())
            return;
        const bool elongate = child != nullptr && child->type == Type::Elongate;
        const double share = duration * (elongate ? (double) child->weight : 1.0) / total;
        // The Elongate is unwrapped here because its weight is already spent in share. Walking the
        // node itself would give the same events for one more visit.
        const PatternNode* target = (elongate && child->firstChild() != nullptr) ? child->firstChild() : child.get();
        walk (w, target, position, share, windowStart, windowEnd, cycle);
        position += share;
    }
}

void walkEuclidean (Walk& w, const PatternNode& node, double start, double duration, double windowStart, double windowEnd, int cycle) noexcept
{
    const auto* child = node.firstChild();
    if (child == nullptr || node.steps <= 0)
        return;

    const int n = std::min (node.steps, maxEuclideanSteps);
    // The width uses the full step count, not the capped n, so a capped pattern keeps its timing
    // and falls silent at the end.
    const double slot = duration / (double) node.steps;

    // Slots past the hit pattern (more than maxEuclideanSteps steps) stay silent. Only the
    // sounding slots inside the window are visited, each charged to the budget by its walk.
    const auto range = slotsTouching (start, slot, n, windowStart, windowEnd);
    const auto& hits = node.hitSlots;
    // The binary search needs hitSlots in ascending order. With hits 0, 3 and 6 in eight slots and
    // the window [0.5, 1), the range is 3 to 7: slot 3 ends at 0.5 and is rejected by walk, and
    // slot 6 sounds at 0.75.
    for (auto it = std::lower_bound (hits.begin(), hits.end(), (int) range.from);
         it != hits.end() && *it < range.to && ! w.exhausted(); ++it)
    {
        const auto j = *it;
        fill (w, child, start + (double) j * slot, start + (double) (j + 1) * slot, windowStart, windowEnd, cycle);
    }
}

// Events are paired by their place in the two lists, not by time, so both children are walked over
// the whole span. Filtering by the window first would shift the pairs. The structure only decides
// whether a value is kept; the time and length come from the value.
void walkStruct (Walk& w, const PatternNode& node, double start, double duration, double windowStart, double windowEnd, int cycle) noexcept
{
    if (node.children.size() < 2)
        return;
    const double end = start + duration;
    auto& out = w.out;

    // Both lists are built behind the events already there and then merged in place.
    const auto structureStart = out.size();
    size_t valuesStart = 0, valuesEnd = 0;
    {
        const InnerPass inner (w);
        walk (w, node.children[0].get(), start, duration, start, end, cycle);
        valuesStart = out.size();
        walk (w, node.children[1].get(), start, duration, start, end, cycle);
        valuesEnd = out.size();
    }

    // Values without a partner are dropped. Structure notes 60, 0, 60 against four values keep the
    // first and third value: the second meets note 0 and the fourth has no partner.
    const auto pairs = std::min (valuesStart - structureStart, valuesEnd - valuesStart);
    auto write = structureStart;
    for (size_t j = 0; j < pairs; ++j)
    {
        const auto structureNote = out[structureStart + j].note;
        const auto value = out[valuesStart + j];
        // write never passes structureStart + j, and both events of pair j have been read by now,
        // so this overwrites only entries that are no longer needed.
        if (structureNote > 0 && windowStart <= value.time && value.time < windowEnd)
            out[write++] = value;
    }
    out.erase (out.begin() + (std::ptrdiff_t) write, out.end());
}

void walk (Walk& w, const PatternNode* node, double start, double duration, double windowStart, double windowEnd, int cycle) noexcept
{
    // A subtree that can make no event (a rest, however often repeated) costs nothing.
    if (node == nullptr || ! node->canSound || w.exhausted())
        return;
    // Charged before the window test, so a node outside the window costs a visit too. The budget
    // limits work, not output.
    --w.visitsLeft;

    const double end = start + duration;
    if (start >= windowEnd || windowStart >= end)
        return;

    const auto* child = node->firstChild();

    switch (node->type)
    {
        case Type::Event:
            // An event belongs to the window that holds its start, and the window's end is
            // excluded, so adjoining windows emit it once. A gate of 0.9 in a slot of 0.25 gives a
            // length of 0.225.
            if (windowStart <= start && start < windowEnd)
                w.add ({ start, (double) node->gate * duration, node->note, node->velocity, node->gate,
                         node->hasVelocity, node->hasGate, node->value });
            return;

        case Type::Rest:
            return;

        case Type::Sequence:
        case Type::Subdivide:
            walkList (w, *node, start, duration, windowStart, windowEnd, cycle);
            return;

        case Type::Repeat:
        {
            if (node->count <= 0 || child == nullptr)
                return;
            const double d = duration / (double) node->count;
            const auto range = slotsTouching (start, d, node->count, windowStart, windowEnd);
            for (auto j = range.from; j < range.to && ! w.exhausted(); ++j)
                fill (w, child, start + (double) j * d, start + (double) (j + 1) * d, windowStart, windowEnd, cycle);
            return;
        }

        case Type::Slow:
            // A positive factor wins over the count. countEvents and evaluateContinuous make the
            // same choice and have to change together with this one.
            walkSlow (w, child, node->factor > 0.0f ? (double) node->factor : (double) node->count,
                      start, duration, windowStart, windowEnd, cycle);
            return;

        case Type::Alternate:
        {
            const auto n = (int) node->children.size();
            if (n == 0)
                return;
            // The second modulo handles negative cycles, for which % gives a negative result:
            // cycle -1 with three children gives -1, then 2.
            const auto index = ((cycle % n) + n) % n;
            walk (w, node->children[(size_t) index].get(), start, duration, windowStart, windowEnd, cycle);
            return;
        }

        case Type::Stack:
            // Children share the same span and are walked one after another, so the output is
            // ordered by child and not by time.
            for (const auto& item : node->children)
                walk (w, item.get(), start, duration, windowStart, windowEnd, cycle);
            return;

        case Type::Euclidean:
            walkEuclidean (w, *node, start, duration, windowStart, windowEnd, cycle);
            return;

        case Type::Elongate:
            walk (w, child, start, duration, windowStart, windowEnd, cycle);
            return;

        case Type::Fast:
            walkFast (w, child, (double) node->factor, start, duration, windowStart, windowEnd, cycle);
            return;

        case Type::Rev:
            walkRev (w, child, start, duration, windowStart, windowEnd, cycle);
            return;

        case Type::Off:
            walkOff (w, child, (double) node->factor, start, duration, windowStart, windowEnd, cycle);
            return;

        case Type::Polymetric:
        {
            const auto n = (std::int64_t) node->children.size();
            if (n == 0 || node->polySteps <= 0)
                return;
            const double d = duration / (double) node->polySteps;
            const auto range = slotsTouching (start, d, node->polySteps, windowStart, windowEnd);
            // The children repeat until the steps are filled: three children on four steps play 0,
            // 1, 2, 0. The next cycle starts again with child 0, because j does not carry over.
            for (auto j = range.from; j < range.to && ! w.exhausted(); ++j)
                fill (w, node->children[(size_t) (j % n)].get(), start + (double) j * d, start + (double) (j + 1) * d,
                      windowStart, windowEnd, cycle);
            return;
        }

        case Type::Struct:
            walkStruct (w, *node, start, duration, windowStart, windowEnd, cycle);
            return;

        case Type::Probability:
            // The fraction runs from 0 to 0.9999, so a probability of 0 never plays and 1 always
            // does. Hashing the start gives each position in the cycle a draw of its own.
            if (child != nullptr && node->probability > hashFraction (cycle, hashInputOf (start)))
                walk (w, child, start, duration, windowStart, windowEnd, cycle);
            return;

        case Type::RandomChoice:
        {
            const auto n = (std::uint32_t) node->children.size();
            if (n == 0)
                return;
            const auto index = cycleHash (cycle, hashInputOf (start)) % n;
            walk (w, node->children[index].get(), start, duration, windowStart, windowEnd, cycle);
            return;
        }

        case Type::Degrade:
            walkDegrade (w, child, start, duration, windowStart, windowEnd, cycle);
            return;

        case Type::Every:
            if (node->count <= 0 || child == nullptr)
                return;
            // Cycle 0 counts as a hit: with a count of 4 the transform applies in cycles 0, 4 and
            // 8.
            if (cycle % node->count == 0)
                walkTransformed (w, node->transformName, child, start, duration, windowStart, windowEnd, cycle);
            else
                walk (w, child, start, duration, windowStart, windowEnd, cycle);
            return;

        case Type::SometimesBy:
            if (child == nullptr)
                return;
            // The fixed hash input 0 gives one draw for the whole cycle, wherever this node
            // starts. In cycle 0 the draw is 0.5769, so a probability of 0.5 leaves the child
            // plain.
            if (node->probability > hashFraction (cycle, 0))
                walkTransformed (w, node->transformName, child, start, duration, windowStart, windowEnd, cycle);
            else
                walk (w, child, start, duration, windowStart, windowEnd, cycle);
            return;

        case Type::WhenMod:
            if (node->modulus <= 0 || child == nullptr)
                return;
            // The transform applies from the threshold upwards: modulus 4 and threshold 3 leave
            // cycles 0 to 2 plain and transform cycle 3.
            if (cycle % node->modulus < node->threshold)
                walk (w, child, start, duration, windowStart, windowEnd, cycle);
            else
                walkTransformed (w, node->transformName, child, start, duration, windowStart, windowEnd, cycle);
            return;

        case Type::Continuous:
            if (windowStart <= start && start < windowEnd)
            {
                // A signal yields one event per walk, sampled at its start and measured in lengths
                // of its own span: a start of 0.25 in a span of 0.5 gives position 0.5. The note
                // is the value scaled to 0 to 127 with the fraction cut off, so 0.5 becomes 63,
                // while the value itself keeps its precision.
                const auto v = sampleContinuous (node->continuousType, start / (end - start), cycle);
                const auto scaled = 127.0f * v;
                const int note = scaled >= 127.0f ? 127 : (scaled > 0.0f ? (int) scaled : 0);
                w.add ({ start, 0.9 * (end - start), note, v, 0.9f, false, false, v });
            }
            return;
    }
}

// Estimates events from the shape of the tree alone, without a cycle or window. Nodes that drop
// events by chance count in full, and a RandomChoice counts all its children although one plays,
// so the result can differ from what walk emits.
std::int64_t countEvents (const PatternNode* node) noexcept
{
    if (node == nullptr)
        return 0;

    const auto* child = node->firstChild();
    switch (node->type)
    {
        case Type::Event:
        case Type::Continuous:
            return 1;
        case Type::Rest:
            return 0;

        case Type::Sequence:
        case Type::Subdivide:
        case Type::Stack:
        case Type::RandomChoice:
        {
            std::int64_t sum = 0;
            for (const auto& item : node->children)
                sum = saturatingAdd (sum, countEvents (item.get()));
            return sum;
        }

        case Type::Repeat:
            return saturatingMultiply (countEvents (child), node->count);

        case Type::Slow:
        {
            // Even a slowed rest counts as one, as the display expects.
            const auto inner = countEvents (child);
            // Eight events slowed by 2.5 are divided by 2 and count as 4.
            const auto divisor = node->factor > 0.0f ? truncatedAtLeastOne (node->factor) : std::max<std::int64_t> (1, node->count);
            return std::max<std::int64_t> (1, inner / divisor);
        }

        case Type::Alternate:
        {
            if (node->children.empty())
                return 0;
            std::int64_t sum = 0;
            for (const auto& item : node->children)
                sum = saturatingAdd (sum, countEvents (item.get()));
            // The average over the alternatives, rounded down: children with 1 and 2 events count
            // as 1.
            return sum / (std::int64_t) node->children.size();
        }

        case Type::Euclidean:
            return saturatingMultiply (countEvents (child), node->pulses);
        case Type::Fast:
            return child == nullptr ? 0 : saturatingMultiply (countEvents (child), truncatedAtLeastOne (node->factor));
        case Type::Off:
            return saturatingMultiply (countEvents (child), 2);
        case Type::Polymetric:
            return node->children.empty() ? 0 : std::max (0, node->polySteps);
        case Type::Struct:
            return node->children.size() < 2 ? 0 : countEvents (node->children[1].get());

        case Type::Probability:
        case Type::Elongate:
        case Type::Rev:
        case Type::Degrade:
        case Type::Every:
        case Type::SometimesBy:
        case Type::WhenMod:
            return countEvents (child);
    }
    return 0;
}
/** How often a transform walks its child: twice for "off", once per copy for "fast" and the
    named "fast" of the conditional transforms, counted as if the condition always held. */
std::int64_t walksOfChild (const PatternNode& node) noexcept
{
    const auto named = [] (const juce::String& name) -> std::int64_t
    {
        if (name.startsWith ("off"))
            return 2;
        // Rounded up because walkFast also walks the child for the shortened last copy: "fast 2.5"
        // means 3 walks.
        if (name.startsWith ("fast"))
            return truncatedAtLeastOne (std::ceil ((double) boundedFactor (numberAfterLastBlank (name, 2.0))));
        return 1;
    };
    switch (node.type)
    {
        case Type::Off:         return 2;
        case Type::Every:
        case Type::SometimesBy:
        case Type::WhenMod:     return named (node.transformName);
        default:                return 1;
    }
}

/** Node visits of a walk of the whole tree, with and without the repeated walks of children. */
struct WalkSize
{
    std::int64_t repeated = 0, once = 0;
};

// Skips nodes that cannot sound, as walk does. The repeated cost is multiplied at each level on
// the way up, so nested repeats grow exponentially, while once is simply the number of nodes that
// can sound.
WalkSize walkSize (const PatternNode* node) noexcept
{
    if (node == nullptr || ! node->canSound)
        return {};
    WalkSize children;
    for (const auto& child : node->children)
    {
        const auto size = walkSize (child.get());
        children.repeated = saturatingAdd (children.repeated, size.repeated);
        children.once = saturatingAdd (children.once, size.once);
    }
    return { saturatingAdd (1, saturatingMultiply (children.repeated, walksOfChild (*node))), saturatingAdd (1, children.once) };
}
} // namespace

const juce::StringArray& getKeywords()
{
    // Built on the first call and shared afterwards. A name added here gains no behaviour by
    // itself, because walkTransformed and applyNamedTransform test their own names.
    static const juce::StringArray keywords { "fast", "slow", "rev", "off", "degrade", "every", "sine", "saw",
                                              "square", "tri", "rand", "perlin", "sometimesBy", "whenmod", "struct" };
    return keywords;
}

ParseResult parse (const juce::String& text)
{
    // A text from a file, a host or the clipboard may hold bytes that are not UTF-8; the string
    // functions below would read past the end of such a text.
    if (! engine::outsidetext::isValidString (text))
        return { nullptr, "Invalid text encoding", 0 };

    Parser parser (text.trim());
    auto result = parser.run();

    // Refused here, on the parsing thread, so the clock never has to cut an evaluation short.
    if (result.root != nullptr && (repeatedWalkCost (*result.root) > maxRepeatedWalkCost || exceedsEvaluationBudget (*result.root)))
        return { nullptr, "Pattern too complex", 0 };
    return result;
}

// Hashing ----------------------------------------------------------------------------------

std::uint32_t cycleHash (int cycle, std::uint32_t x) noexcept
{
    // Unsigned arithmetic makes wrapping well defined and accepts negative cycles. Changing any
    // constant here changes every random choice in existing patterns. For cycle 0 the result is
    // simply the constant plus x.
    const auto c = (std::uint32_t) cycle;
    const std::uint32_t y = c * 64u + (c >> 2) + 0x9E3779B9u;
    return (y + x) ^ c;
}

// Gives multiples of 1/10000 from 0 to 0.9999 and never 1, which the probability tests rely on.
float hashFraction (int cycle, std::uint32_t x) noexcept
{
    return (float) (cycleHash (cycle, x) % 10000u) / 10000.0f;
}

std::uint32_t hashInputOf (double time) noexcept
{
    // Times are cut to steps of 1/10000, so 0.25 gives 2500 and times within one step share a hash
    // input. Out-of-range values are clamped because the cast would be undefined for them, and NaN
    // keeps 0.
    const double scaled = time * 10000.0;
    std::int64_t truncated = 0;
    if (scaled >= 9.2e18)
        truncated = std::numeric_limits<std::int64_t>::max();
    else if (scaled <= -9.2e18)
        truncated = std::numeric_limits<std::int64_t>::min();
    else if (scaled == scaled)
        truncated = (std::int64_t) scaled;
    return (std::uint32_t) (std::uint64_t) truncated;
}

// Evaluation -------------------------------------------------------------------------------

namespace
{
/** Walks one node into out; true when the walk was cut short. */
bool walkWithin (const PatternNode& node, double start, double duration, double windowStart, double windowEnd,
                 int cycle, std::vector<ResolvedEvent>& out) noexcept
{
    // Limits count from the present size, so events already in the list neither use up the cap nor
    // get trimmed.
    const auto base = out.size();
    Walk w { out, base + (size_t) maxEventsPerEvaluation, base + (size_t) evaluationCapacity };
    walk (w, &node, start, duration, windowStart, windowEnd, cycle);
    // Inner passes may fill the list up to innerLimit, so more than the cap can be left after
    // filtering.
    if (out.size() > w.limit)
        out.resize (w.limit);   // only shrinks
    return w.cutShort;
}
} // namespace

// Appends to out without clearing it and does not report whether the walk was cut short. Times are
// on the same scale as start.
void evaluateNode (const PatternNode& node, double start, double duration, double windowStart, double windowEnd,
                   int cycle, std::vector<ResolvedEvent>& out) noexcept
{
    walkWithin (node, start, duration, windowStart, windowEnd, cycle, out);
}

bool exceedsEvaluationBudget (const PatternNode& root)
{
    std::vector<ResolvedEvent> out;
    out.reserve ((size_t) evaluationCapacity);
    // Several cycles are tried because alternations, conditions and chance pick different subtrees
    // in each. The list is allocated here, so this must not run on a time-critical thread.
    for (int cycle = 0; cycle < budgetCheckCycles; ++cycle)
    {
        out.clear();
        if (walkWithin (root, 0.0, 1.0, 0.0, 1.0, cycle, out))
            return true;
    }
    return false;
}

void evaluate (const PatternNode& root, double cycleLength, double fromTime, double toTime, int cycle,
               std::vector<ResolvedEvent>& out) noexcept
{
    out.clear();
    if (! (cycleLength > 0.0) || ! std::isfinite (cycleLength) || ! (fromTime < toTime))
        return;

    // Walking in cycle-relative time keeps the hashes tied to the position in the cycle rather
    // than to absolute time. With a length of 2, cycle 3 has offset 6: the window [6.5, 7) becomes
    // [0.5, 1), and an event at 0.5 is returned at 6.5. Only this cycle is evaluated, so a window
    // across a boundary needs one call per cycle.
    const double offset = (double) cycle * cycleLength;
    evaluateNode (root, 0.0, cycleLength, fromTime - offset, toTime - offset, cycle, out);
    for (auto& event : out)
        event.time += offset;
}

std::vector<ResolvedEvent> evaluate (const PatternNode& root, double cycleLength, double fromTime, double toTime, int cycle)
{
    std::vector<ResolvedEvent> events;
    evaluate (root, cycleLength, fromTime, toTime, cycle, events);
    return events;
}

std::int64_t repeatedWalkCost (const PatternNode& root) noexcept
{
    // The visits caused by repeats alone, 0 for a tree without them. An off around an off around
    // one event costs 1 + 2 * (1 + 2 * 1) = 7 visits against 3 nodes, which gives 4.
    const auto size = walkSize (&root);
    return size.repeated - size.once;
}

int countEventsPerCycle (const PatternNode& root) noexcept
{
    return (int) std::min<std::int64_t> (countEvents (&root), std::numeric_limits<int>::max());
}

std::vector<bool> bjorklund (int pulses, int steps)
{
    // The result has n entries, not always steps: it is empty for steps below 1 and shorter when
    // steps exceeds maxEuclideanSteps.
    HitPattern hits;
    const int n = fillHits (pulses, steps, hits);
    std::vector<bool> result ((size_t) n);
    for (int i = 0; i < n; ++i)
        result[(size_t) i] = hits.test ((size_t) i);
    return result;
}

// Builds the wrapper node that walkTransformed only imitates, so both must read names and defaults
// alike. Ownership of the node passes to the wrapper, and an unknown name returns it unwrapped.
PatternNode::ConstPtr applyNamedTransform (const juce::String& name, PatternNode::ConstPtr node)
{
    if (name == "rev")
        return PatternNode::makeRev (std::move (node));
    if (name == "degrade")
        return PatternNode::makeDegrade (std::move (node));
    if (name.startsWith ("fast"))
        return PatternNode::makeFast (std::move (node), boundedFactor (numberAfterLastBlank (name, 2.0)));
    if (name.startsWith ("slow"))
        return PatternNode::makeSlowFloat (std::move (node), boundedFactor (numberAfterLastBlank (name, 2.0)));
    if (name.startsWith ("off"))
        return PatternNode::makeOff (std::move (node), (float) numberAfterLastBlank (name, 0.125));
    return node;
}

// Continuous signals -----------------------------------------------------------------------

float sampleContinuous (PatternNode::ContinuousType type, double position, int cycle) noexcept
{
    // Only the fraction counts, so signals repeat with every whole number, and floor makes -0.25
    // read as 0.75. From 2^52 on a double has no fraction left, and p stays 0.
    double p = 0.0;
    if (std::isfinite (position) && std::abs (position) < 4503599627370496.0)   // 2^52
        p = position - std::floor (position);

    using CT = PatternNode::ContinuousType;
    switch (type)
    {
        case CT::Sine:   return (float) (std::sin (2.0 * juce::MathConstants<double>::pi * p) * 0.5 + 0.5);
        case CT::Saw:    return (float) p;
        case CT::Square: return p < 0.5 ? 1.0f : 0.0f;
        case CT::Tri:    return (float) (p < 0.5 ? 2.0 * p : 2.0 - 2.0 * p);
        case CT::Rand:
        {
            // Sixteen held steps per period. As 625 * 16 = 10000, step k uses the hash input of
            // time k/16: p = 0.3 falls in step 4 and gives 2500.
            const auto k = (std::uint32_t) std::floor (16.0 * p);
            return hashFraction (cycle, 625u * k);
        }
        case CT::Perlin:
        {
            const auto i = (std::uint32_t) std::floor (8.0 * p);
            const float f = (float) (8.0 * p) - (float) i;
            // Eases between two neighbouring points with zero slope at both, so segments join
            // without a corner. For p = 0.3, i is 2 and f is 0.4, so s = 0.16 * 2.2 = 0.352.
            const float s = f * f * (3.0f - 2.0f * f);
            const float a = hashFraction (cycle, 10000u * i);
            const float b = hashFraction (cycle, 10000u * (i + 1u));
            return a + (b - a) * s;
        }
    }
    return 0.0f;
}

// Descends through Fast, Slow and list nodes, narrowing or widening span, until it meets a signal
// it can sample exactly at the given time. Any other node is evaluated into scratch, and the event
// nearest in time supplies the value. The contents of scratch are overwritten.
float evaluateContinuous (const PatternNode& root, double cycleLength, double time, int cycle,
                          std::vector<ResolvedEvent>& scratch) noexcept
{
    double span = cycleLength;
    double t = time;
    if (! (span > 0.0) || ! std::isfinite (span) || ! std::isfinite (t))
        return 0.0f;

    const PatternNode* node = &root;
    for (bool descending = true; descending;)
    {
        const auto* child = node->firstChild();
        switch (node->type)
        {
            case Type::Continuous:
                return sampleContinuous (node->continuousType, std::fmod (t, span) / span, cycle);

            case Type::Fast:
                if (child != nullptr && node->factor > 0.0f)
                {
                    // Only the span changes, because a later fmod finds the phase: at time 0.75 in
                    // a span of 1, factor 2 gives a span of 0.5 and a phase of 0.25, halfway
                    // through the child.
                    span /= (double) node->factor;
                    node = child;
                }
                else
                    descending = false;
                break;

            case Type::Slow:
            {
                const double stretch = node->factor > 0.0f ? (double) node->factor : (double) node->count;
                if (child != nullptr && stretch > 0.0)
                {
                    // t keeps its whole cycles, so a slowed signal moves on from one cycle to the
                    // next: a stretch of 4 at time 5 with a span of 1 gives 1/4 of the way.
                    span *= stretch;
                    node = child;
                }
                else
                    descending = false;
                break;
            }

            case Type::Sequence:
            case Type::Subdivide:
            {
                const auto n = node->children.size();
                if (n == 0 || node->children.front() == nullptr)
                {
                    descending = false;
                    break;
                }
                const double f = std::fmod (t, span);
                // Finds the child under t and rescales t to it. With four children, a span of 1
                // and t = 0.6, x is 2.4, so child 2 is taken with t = 0.4 * 0.25 = 0.1 and a span
                // of 0.25. The index is capped because rounding can lift x to n.
                double x = f / span * (double) n;
                double i = std::trunc (x);
                if (i >= 0.0)
                {
                    i = std::min (i, (double) (n - 1));
                    x -= i;
                }
                else
                    i = 0.0;
                const auto* next = node->children[(size_t) i].get();
                if (next == nullptr)
                {
                    descending = false;
                    break;
                }
                t = x * span / (double) n;
                span /= (double) n;
                node = next;
                break;
            }

            default:
                descending = false;
                break;
        }
        // Repeated scaling can shrink the span to 0 or grow it to infinity, and the fmod and
        // divisions that follow need a finite positive span.
        if (! (span > 0.0) || ! std::isfinite (span))
            return 0.0f;
    }

    scratch.clear();
    evaluateNode (*node, 0.0, span, 0.0, span, cycle, scratch);
    if (scratch.empty())
        return 0.0f;

    const double phase = std::fmod (t, span);
    const ResolvedEvent* nearest = &scratch.front();
    // Nearest means the smallest distance to an event's start, before or after the moment. The
    // strict comparison keeps the earlier list entry on a tie.
    for (const auto& event : scratch)
        if (std::abs (event.time - phase) < std::abs (nearest->time - phase))
            nearest = &event;

    auto v = nearest->value;
    // An event without a value of its own falls back to its note, so note 64 reads as about 0.504.
    // A signal event whose value is really 0 has note 0 and still gives 0.
    if (std::abs (v) < 1e-7f)
        v = (float) nearest->note / 127.0f;
    return v;
}

float evaluateContinuous (const PatternNode& root, double cycleLength, double time, int cycle) noexcept
{
    // One buffer per thread, so calls need no lock. Only the first call on a thread allocates it,
    // and the reserve spares later calls from growing it.
    thread_local std::vector<ResolvedEvent> scratch = []
    {
        std::vector<ResolvedEvent> events;
        events.reserve ((size_t) evaluationCapacity);
        return events;
    }();
    return evaluateContinuous (root, cycleLength, time, cycle, scratch);
}
} // namespace zarpo::mininotation
