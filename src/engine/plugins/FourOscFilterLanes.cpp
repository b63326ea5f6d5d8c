/*
 * Steps many independent second-order filters together, four lanes to a vector. addLane and change
 * fill the coefficient table, the states and a list of pending changes per sample; run then picks
 * a runGroups instance by response and number of groups. runGroups keeps the states in local
 * vectors while it works and stores them at the end, where they stay readable until the next
 * chunk's lanes overwrite them.
 */
#include "engine/plugins/FourOscFilterLanes.h"

#include "engine/plugins/FourLanes.h"

#include <algorithm>
#include <cstring>
#include <type_traits>
#include <utility>

namespace zarpo::engine
{
namespace
{
using namespace fourlanes;

void setColumn (float (&current)[7][FourOscFilterLanes::maxLanes], int lane, const FourOscFilterLanes::Coefficients& c) noexcept
{
    // This order fixes the row numbers that runGroups reads: row 0 is damping, rows 1 to 3 feed
    // the first state and rows 4 to 6 the second. Both column writers and the sums in step must
    // agree on it.
    const float values[7] = { c.damping, c.s1FromS1, c.s1FromS2, c.s1FromX, c.s2FromS1, c.s2FromS2, c.s2FromX };
    for (size_t row = 0; row < 7; ++row)
        current[row][lane] = values[row];
}

typedef std::int32_t FourInts __attribute__ ((vector_size (4 * sizeof (std::int32_t))));

/** setColumn while the lanes run: each row's group read, blended and written whole, so the next
    read of the group is not held up waiting on a single lane's write. */
void blendColumn (float (&current)[7][FourOscFilterLanes::maxLanes], int lane, const FourOscFilterLanes::Coefficients& c) noexcept
{
    const float values[7] = { c.damping, c.s1FromS1, c.s1FromS2, c.s1FromX, c.s2FromS1, c.s2FromS2, c.s2FromX };
    // Splits the lane into its group's first lane and its place within the group: lane 6 gives
    // first 4 and which 2, so the mask is { 0, 0, -1, 0 } and only the third element takes the new
    // value.
    const int first = lane & ~3, which = lane & 3;
    const FourInts mask { which == 0 ? -1 : 0, which == 1 ? -1 : 0, which == 2 ? -1 : 0, which == 3 ? -1 : 0 };
    for (size_t row = 0; row < 7; ++row)
    {
        const FourLanes now = loadFour (current[row] + first);
        const FourLanes value { values[row], values[row], values[row], values[row] };
        storeFour (current[row] + first, mask ? value : now);
    }
}
} // namespace

// Real-time: [audio] ------------------------------------------------------
void FourOscFilterLanes::begin (int n) noexcept
{
    // The limit is the length of silence and firstChange. Old entries in changes need no clearing,
    // since resetting the heads to -1 leaves none of them reachable.
    numSamples = std::clamp (n, 0, maxSamples);
    numLanes = 0;
    numChanges = 0;
    std::fill (firstChange.begin(), firstChange.begin() + numSamples, (std::int16_t) -1);
}

int FourOscFilterLanes::addLane (float s1, float s2, const Coefficients& c, float* samples) noexcept
{
    // The index is not checked here, so the caller must add no more than maxLanes lanes per chunk.
    const int lane = numLanes++;
    if (lane % 4 == 0)
    {
        // A new group of four: its unused lanes filter silence with zero coefficients, which
        // keeps it silent.
        std::fill (samplesOf.begin() + lane, samplesOf.begin() + lane + 4, static_cast<float*> (silence));
        for (auto& row : current)
            std::fill (row + lane, row + lane + 4, 0.0f);
        std::fill (state1 + lane, state1 + lane + 4, 0.0f);
        std::fill (state2 + lane, state2 + lane + 4, 0.0f);
    }
    state1[lane] = s1;
    state2[lane] = s2;
    setColumn (current, lane, c);
    samplesOf[(std::size_t) lane] = samples;
    return lane;
}

void FourOscFilterLanes::change (int lane, int sample, const Coefficients& c) noexcept
{
    // A change at the chunk's start simply replaces the coefficients given to addLane, so it needs
    // no list entry.
    if (sample <= 0)
    {
        setColumn (current, lane, c);
        return;
    }
    // Changes past the chunk are dropped, as are those that no longer fit in the table of 16 * 32
    // = 512 entries.
    if (sample >= numSamples || numChanges >= (int) changes.size())
        return;
    auto& entry = changes[(size_t) numChanges];
    entry.coefficients = c;
    entry.lane = (std::int16_t) lane;
    // Pushes the entry onto the front of the sample's list. If lanes 0 and 5 change at sample 16
    // as entries 0 and 1, the head becomes 1, entry 1 points to 0 and entry 0 ends with -1. Since
    // the list runs newest first, two changes for one lane would leave the older in force, hence
    // the limit of one per lane and sample.
    entry.next = firstChange[(size_t) sample];
    firstChange[(size_t) sample] = (std::int16_t) numChanges++;
}

template <int response, std::size_t... group>
void FourOscFilterLanes::runGroups() noexcept
{
    FourLanes s1[] = { loadFour (state1 + 4 * group)... };
    FourLanes s2[] = { loadFour (state2 + 4 * group)... };
    // One sample of every lane of a group: row is the group's input and becomes its output.
    auto step = [&] (std::size_t g, FourLanes& row) noexcept
    {
        const std::size_t lane = 4 * g;
        const FourLanes x = row;
        // Both new states are computed from the old pair before either is stored; storing n1
        // earlier would feed it into n2. The grouping of the additions affects rounding, so
        // regrouping them can change the output bits.
        const FourLanes n1 = (loadFour (current[1] + lane) * s1[g] + loadFour (current[3] + lane) * x)
                           + loadFour (current[2] + lane) * s2[g];
        const FourLanes n2 = (loadFour (current[5] + lane) * s2[g] + loadFour (current[6] + lane) * x)
                           + loadFour (current[4] + lane) * s1[g];
        // The outputs use the mean of each state before and after the step. The last response
        // below adds the low-pass and high-pass outputs to form the notch.
        const FourLanes v1 = 0.5f * (n1 + s1[g]), v2 = 0.5f * (n2 + s2[g]);
        s1[g] = n1;
        s2[g] = n2;
        const FourLanes damping = loadFour (current[0] + lane);
        if constexpr (response == 1)
            row = v2;
        else if constexpr (response == 2)
            row = x - damping * v1 - v2;
        else if constexpr (response == 3)
            row = v1;
        else
            row = v2 + (x - damping * v1 - v2);
    };
    auto changesAt = [this] (int i) noexcept
    {
        // Runs before the sample is stepped, so a change filed at sample i already shapes sample
        // i.
        for (int at = firstChange[(size_t) i]; at >= 0; at = changes[(size_t) at].next)
            blendColumn (current, changes[(size_t) at].lane, changes[(size_t) at].coefficients);
    };

    int i = 0;
    for (; i + 4 <= numSamples; i += 4)
    {
        FourLanes rows[sizeof... (group)][4];
        auto load = [&] (std::size_t g) noexcept
        {
            float* const* at = samplesOf.data() + 4 * g;
            for (std::size_t j = 0; j < 4; ++j)
                rows[g][j] = loadFour (at[j] + i);
            // Before this, row j holds four successive samples of lane j; afterwards it holds
            // sample j of all four lanes, which is what step takes. The store below turns the rows
            // back before writing.
            transpose (rows[g][0], rows[g][1], rows[g][2], rows[g][3]);
        };
        (load (group), ...);
        auto sample = [&] (auto j) noexcept   // j a constant, so the rows can stay in registers
        {
            changesAt (i + j);
            (step (group, rows[group][j]), ...);
        };
        sample (std::integral_constant<int, 0>());
        sample (std::integral_constant<int, 1>());
        sample (std::integral_constant<int, 2>());
        sample (std::integral_constant<int, 3>());
        auto store = [&] (std::size_t g) noexcept
        {
            transpose (rows[g][0], rows[g][1], rows[g][2], rows[g][3]);
            float* const* at = samplesOf.data() + 4 * g;
            for (std::size_t j = 0; j < 4; ++j)
                storeFour (at[j] + i, rows[g][j]);
        };
        (store (group), ...);
    }
    // Handles the one to three samples left over when the length is not a multiple of four: with
    // 30 samples, the loop above does 28 and this one does 2.
    for (; i < numSamples; ++i)
    {
        changesAt (i);
        auto one = [&] (std::size_t g) noexcept
        {
            float* const* at = samplesOf.data() + 4 * g;
            FourLanes row { at[0][i], at[1][i], at[2][i], at[3][i] };
            step (g, row);
            for (std::size_t j = 0; j < 4; ++j)
                at[j][i] = row[j];
        };
        (one (group), ...);
    }
    ((storeFour (state1 + 4 * group, s1[group]), storeFour (state2 + 4 * group, s2[group])), ...);
}

void FourOscFilterLanes::run (int response) noexcept
{
    // Turns the run-time response into a template argument, so the choice is made once per chunk
    // and not for each sample. The index sequence serves only to deduce the group numbers.
    auto withGroups = [&]<std::size_t... g> (std::index_sequence<g...> groups)
    {
        switch (response)
        {
            case 1: runGroups<1, g...>(); break;
            case 2: runGroups<2, g...>(); break;
            case 3: runGroups<3, g...>(); break;
            default: runGroups<4, g...>(); break;
        }
        (void) groups;
    };
    // Rounds up to whole groups: 5 lanes give (5 + 3) / 4 = 2, and the second group's three spare
    // lanes run on silence.
    switch ((numLanes + 3) / 4)
    {
        case 0: break;
        case 1: withGroups (std::make_index_sequence<1>()); break;
        case 2: withGroups (std::make_index_sequence<2>()); break;
        case 3: withGroups (std::make_index_sequence<3>()); break;
        default: withGroups (std::make_index_sequence<4>()); break;
    }
}
} // namespace zarpo::engine
