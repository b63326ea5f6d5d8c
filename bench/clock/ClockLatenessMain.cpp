// Runs the real clock on its own timer thread and prints how late note onsets land against
// their ideal time (start + beat / tempo). Usage: clock_lateness [seconds], 10 by default.
#include "composition/CompositionNode.h"
#include "core/PolyrhythmClock.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace
{
constexpr double tempo = 120.0;
constexpr double onsetSpacingBeats = 1.0 / 64.0;   // 7.8 ms at 120 BPM

/** Counts beats and, at every onset it passes, notes how late the clock thread got there. [clock] */
class OnsetProbe : public zarpo::CompositionNode
{
public:
    explicit OnsetProbe (size_t capacity) : CompositionNode (Type::Pattern) { latenessMs.reserve (capacity); }

    void process (double deltaBeats) override
    {
        const auto now = juce::Time::getMillisecondCounterHiRes();
        beat += deltaBeats;
        while (nextOnsetBeat <= beat && latenessMs.size() < latenessMs.capacity())
        {
            latenessMs.push_back (now - (startMs.load() + nextOnsetBeat / tempo * 60000.0));
            nextOnsetBeat += onsetSpacingBeats;
        }
    }
    void reset() override {}

    std::atomic<double> startMs { 0.0 };
    double beat = 0.0, nextOnsetBeat = 0.0;
    std::vector<double> latenessMs;
};

double percentile (const std::vector<double>& sorted, double p)
{
    if (sorted.empty())
        return 0.0;
    const auto index = (size_t) std::llround (p * double (sorted.size() - 1));
    return sorted[std::min (index, sorted.size() - 1)];
}
} // namespace

int main (int argc, char** argv)
{
    const double seconds = argc > 1 ? std::max (0.1, std::atof (argv[1])) : 10.0;
    const auto capacity = (size_t) (seconds * tempo / 60.0 / onsetSpacingBeats) + 16;

    zarpo::PolyrhythmClock clock (tempo);
    OnsetProbe probe (capacity);
    clock.assignNodeToTrack (&probe, 0);

    probe.startMs.store (juce::Time::getMillisecondCounterHiRes());
    clock.start();
    juce::Thread::sleep ((int) (seconds * 1000.0));
    clock.stop();

    std::vector<double> sorted;
    {
        const juce::ScopedLock sl (clock.getLock());
        sorted = probe.latenessMs;
    }
    clock.removeAllNodes();
    std::sort (sorted.begin(), sorted.end());
    std::printf ("clock onset lateness over %.1f s, %zu onsets: p50 %.3f ms, p99 %.3f ms, max %.3f ms\n",
                 seconds, sorted.size(), percentile (sorted, 0.5), percentile (sorted, 0.99),
                 sorted.empty() ? 0.0 : sorted.back());
    return sorted.empty() ? 1 : 0;
}
