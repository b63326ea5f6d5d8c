#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

// The framework lives for exactly the run, as in the program: started before the first benchmark,
// shut down after the last one and before any static object of ours is destroyed.
int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI framework;
    benchmark::Initialize (&argc, argv);
    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
