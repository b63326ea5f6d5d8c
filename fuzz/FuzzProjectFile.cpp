// A damaged project file: loaded as the program opens one, played for a few clock steps, then
// saved again as a tree.
#include "FuzzInput.h"

#include "core/Logger.h"
#include "core/ZarpoProject.h"
#include "engine/Engine.h"
#include "engine/plugins/BuiltInPluginTypes.h"
#include "audio/ZarpoPluginTypes.h"
#include "support/HandDrivenProject.h"
#include "support/TempHome.h"

namespace
{
struct LoadingProject
{
    zarpo::testing::TempHome home;
    zarpo::engine::Engine engine { "ZarpoFuzz", nullptr, std::make_unique<zarpo::testing::HeadlessBehaviour>() };
    std::unique_ptr<zarpo::ZarpoProject> project;
    juce::File file = home.getFolder().getChildFile ("damaged.zpi");

    LoadingProject()
    {
        zarpo::Logger::getInstance().setFileLogging (false);
        zarpo::engine::registerBuiltInInstrumentsAndEffects (engine.getPluginManager());
        zarpo::registerZarpoPluginTypes (engine.getPluginManager());
        project = std::make_unique<zarpo::ZarpoProject> (engine, zarpo::testing::handDrivenClock());
    }
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, size_t size)
{
    zarpo::fuzz::initialiseOnce();
    static auto* loading = new LoadingProject();   // never destroyed: see initialiseOnce
    auto& project = *loading->project;

    if (! loading->file.replaceWithData (data, size))
        return 0;
    if (project.loadFromFile (loading->file))
    {
        // The nodes and the modulation run their steps on what was read.
        project.getClock().advanceManually (64.0);
        project.getState();
    }
    return 0;
}
