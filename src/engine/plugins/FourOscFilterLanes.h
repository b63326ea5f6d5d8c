#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace zarpo::engine
{
/** The state-variable filters of up to 16 four-oscillator voices, run side by side: a voice's
    filter recurs sample by sample, but the voices' filters do not depend on each other, so each
    sample steps all of them at once, four voices to a vector (GCC's vector extension; the loop
    compiles to packed mulps/addps, checked with objdump). Lane by lane it does exactly the sums
    one voice's filter does, in the same order, so the output is the same to the bit.

    Per chunk: begin, then for each voice a lane (its state, the coefficients it starts with, its
    samples and the samples where its coefficients change), run, which filters every lane's
    samples in place, and read each lane's state back. The lanes' samples are read four lanes by
    four samples at a time and turned (rows to columns), so the recursion works on whole rows
    and no sample is gathered from sixteen places. [audio] */
class FourOscFilterLanes
{
public:
    static constexpr int maxLanes = 16, maxSamples = 128;

    /** One voice's filter step: its states from the last states and the input, and the damping
        the high-pass and notch outputs take. */
    struct Coefficients
    {
        float damping = 0.0f;
        float s1FromS1 = 0.0f, s1FromS2 = 0.0f, s1FromX = 0.0f;
        float s2FromS1 = 0.0f, s2FromS2 = 0.0f, s2FromX = 0.0f;
    };

    /** Starts a chunk of n samples with no lanes. */
    void begin (int n) noexcept;
    /** Adds a lane for the chunk's samples at samples, filtered in place by run (all n of them:
        the caller keeps them finite), and returns its index. */
    int addLane (float s1, float s2, const Coefficients&, float* samples) noexcept;
    /** The lane's coefficients from this sample on. At most one change per lane and sample. */
    void change (int lane, int sample, const Coefficients&) noexcept;

    /** Filters every lane over the chunk, in place; response 1 low-pass, 2 high-pass, 3 band-pass,
        otherwise notch. */
    void run (int response) noexcept;

    float state1Of (int lane) const noexcept { return state1[(std::size_t) lane]; }
    float state2Of (int lane) const noexcept { return state2[(std::size_t) lane]; }

private:
    template <int response, std::size_t... group>
    void runGroups() noexcept;

    struct Change
    {
        Coefficients coefficients;
        std::int16_t lane = 0, next = -1;
    };

    std::array<float*, maxLanes> samplesOf {};
    alignas (64) float silence[maxSamples] {};   // the samples of a group's unused lanes
    // the coefficients now, one row per coefficient, in the order of Coefficients
    alignas (64) float current[7][maxLanes] {};
    alignas (64) float state1[maxLanes] {}, state2[maxLanes] {};
    std::array<Change, maxLanes * (maxSamples / 4)> changes {};   // a voice changes every 16 samples at most
    std::array<std::int16_t, maxSamples> firstChange {};   // per sample, -1 when none
    int numChanges = 0, numLanes = 0, numSamples = 0;
};
} // namespace zarpo::engine
