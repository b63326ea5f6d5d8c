// Writes the ten demo projects into the folder given as the only argument.
#include "DemoProjects.h"

#include "audio/ZarpoPluginTypes.h"
#include "core/ZarpoProject.h"
#include "engine/Engine.h"
#include "engine/plugins/BuiltInPluginTypes.h"

#include <iostream>

namespace
{
/** No devices: the projects are built and saved, never played. */
struct NoDevices : zarpo::engine::EngineBehaviour
{
    bool autoInitialiseDeviceManager() override { return false; }
    bool addSystemAudioIODeviceTypes() override { return false; }
};

/** A clock that never runs: nothing here plays. */
zarpo::PolyrhythmClock::Environment stillClock()
{
    zarpo::PolyrhythmClock::Environment env;
    env.nowMs = [] { return 0.0; };
    // Drops the function it is given, so work the clock posts through this hook never runs.
    env.postToMessageThread = [] (std::function<void()>) {};
    env.startTimerThread = [] (int) {};
    env.stopTimerThread = [] {};
    return env;
}
} // namespace

int main (int argc, char** argv)
{
    // argv[0] is the program name, so one folder argument makes argc 2. Exit status 2 marks wrong
    // usage, apart from 1 for demos that failed.
    if (argc != 2)
    {
        std::cerr << "usage: zarpo_demo_writer <folder>\n";
        return 2;
    }
    // Declared before the loop so that JUCE stays initialised until every engine and project is
    // gone.
    const juce::ScopedJuceInitialiser_GUI juce;
    // getChildFile returns an absolute argument unchanged, so relative and absolute folders both
    // work.
    const auto folder = juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]);
    int failures = 0;
    for (int index = 0; index < zarpo::demos::numDemos; ++index)
    {
        zarpo::engine::Engine engine { "ZarpoDemoWriter", nullptr, std::make_unique<NoDevices>() };
        zarpo::engine::registerBuiltInInstrumentsAndEffects (engine.getPluginManager());
        zarpo::registerZarpoPluginTypes (engine.getPluginManager());
        auto project = std::make_unique<zarpo::ZarpoProject> (engine, stillClock());
        const auto& demo = zarpo::demos::getDemos()[(size_t) index];
        const auto file = folder.getChildFile (demo.fileName);
        // The || skips saving when building fails. Either failure is counted and the loop goes on,
        // so one bad demo does not stop the rest.
        if (! zarpo::demos::buildDemo (index, *project) || ! zarpo::demos::saveDemo (*project, file))
        {
            std::cerr << "cannot write " << file.getFullPathName() << "\n";
            ++failures;
        }
        // Destroys the project while the engine it was constructed with is still alive.
        project.reset();
    }
    return failures == 0 ? 0 : 1;
}
