#pragma once

#include <cmath>

namespace zarpo
{
/** The weight of a learned continuation seen count times, when the most frequent one of its
    context was seen largestCount times, at temperature t (0 to 1): count raised to 1 / (0.01 + t)
    below 0.5, sharpening the choice toward frequent continuations, and to (1 - t) + 0.01 from 0.5
    on, flattening it. Below 0.5 the count is first taken relative to the largest, which keeps
    the same proportions without any weight overflowing single precision. A count of 0 or less,
    found only in a damaged file, weighs nothing. [any] */
inline float continuationWeight (int count, int largestCount, float t) noexcept
{
    if (count <= 0)
        return 0.0f;

    if (t < 0.5f)
    {
        const float exponent = 1.0f / (0.01f + t);
        return std::pow ((float) count / (float) largestCount, exponent);
    }

    const float exponent = (1.0f - t) + 0.01f;
    return std::pow ((float) count, exponent);
}
} // namespace zarpo
