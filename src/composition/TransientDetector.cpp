/*
 * Turns the rise in loudness between overlapping frames into slice positions. detect measures one
 * RMS level per frame, keeps the upward steps between neighbouring frames and picks local peaks
 * above a threshold taken from the loop's own mean and deviation. Each accepted peak passes
 * through snapToZeroCrossing, so that a slice begins where the waveform is near zero. Both
 * functions read channel 0 and keep no state.
 */
#include "composition/TransientDetector.h"

#include <cmath>
#include <cstdlib>

namespace zarpo
{
std::vector<long long> TransientDetector::detect (const juce::AudioBuffer<float>& buffer, double sampleRate, float sensitivity)
{
    std::vector<long long> markers;
    const long long total = buffer.getNumSamples();
    if (buffer.getNumChannels() < 1 || total <= 0 || ! (sampleRate > 0.0) || total < frameSize)
        return markers;

    const float* x = buffer.getReadPointer (0);
    // Counts whole frames: 2,048 samples give (2048 - 1024) / 512 + 1 = 3, the fewest that pass
    // the check below.
    const auto numFrames = (size_t) ((total - frameSize) / hopSize + 1);
    if (numFrames < 3)
        return markers;

    std::vector<float> levels (numFrames);
    for (size_t f = 0; f < numFrames; ++f)
    {
        const float* frame = x + f * (size_t) hopSize;
        float sum = 0.0f;
        for (int i = 0; i < frameSize; ++i)
            sum += frame[i] * frame[i];
        levels[f] = std::sqrt (sum * (1.0f / (float) frameSize));
    }

    const size_t numFlux = numFrames - 1;
    std::vector<float> flux (numFlux);
    double mean = 0.0;
    for (size_t i = 0; i < numFlux; ++i)
    {
        flux[i] = std::max (0.0f, levels[i + 1] - levels[i]);
        mean += (double) flux[i];
    }
    mean /= (double) numFlux;
    double variance = 0.0;
    for (auto value : flux)
        variance += ((double) value - mean) * ((double) value - mean);
    const double deviation = std::sqrt (variance / (double) numFlux);

    const float factor = 3.0f - 2.5f * sensitivity;
    // In a silent loop this is 0, and the strict comparison below still finds no onset.
    const auto threshold = (float) (mean + deviation * (double) factor);
    const auto minimumGap = (long long) (sampleRate * 0.05);

    for (size_t k = 2; k + 1 <= numFlux; ++k)
    {
        const float candidate = flux[k - 1];
        if (! (candidate > threshold) || candidate < flux[k - 2] || candidate < flux[k])
            continue;
        // flux[k - 1] is the step from frame k - 1 to frame k, so the onset is placed at the start
        // of frame k: k = 4 gives sample 2,048.
        const auto unsnapped = (long long) k * hopSize;
        if (! markers.empty() && unsnapped - markers.back() < minimumGap)
            continue;
        const auto snapped = snapToZeroCrossing (buffer, unsnapped, snapRadius);
        markers.push_back (juce::jlimit (0LL, total - 1, snapped));
    }

    // Snapping can already have moved the first onset to 0, so the front is checked to avoid a
    // duplicate.
    if (markers.empty() || markers.front() != 0)
        markers.insert (markers.begin(), 0);
    return markers;
}

long long TransientDetector::snapToZeroCrossing (const juce::AudioBuffer<float>& buffer, long long position, int radius)
{
    const long long total = buffer.getNumSamples();
    if (buffer.getNumChannels() < 1 || total <= 0)
        return position;

    const long long from = std::max (0LL, position - radius);
    const long long to = std::min (total, position + radius + 1);
    if (to - from < 2)
        return position;

    const float* x = buffer.getReadPointer (0);
    long long best = position;
    // One more than radius, so a crossing exactly radius below position still counts.
    long long bestDistance = (long long) radius + 1;
    for (long long j = from; j + 1 < to; ++j)
    {
        const bool crossing = (x[j] >= 0.0f && x[j + 1] < 0.0f) || (x[j] < 0.0f && x[j + 1] >= 0.0f)
                              || std::abs (x[j]) < 0.000001f;
        if (! crossing)
            continue;
        const auto distance = std::llabs (j - position);
        if (distance < bestDistance)
        {
            best = j;
            bestDistance = distance;
        }
    }
    return best;
}
} // namespace zarpo
