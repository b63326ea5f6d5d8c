// A damaged project file: loaded and reconnected as the program opens one, played for a few
// clock steps, then saved again as a tree.
#include "FuzzInput.h"

#include "core/Logger.h"
#include "core/ZarpoProject.h"
#include "engine/Engine.h"
#include "engine/plugins/BuiltInPluginTypes.h"
#include "audio/ZarpoPluginTypes.h"
#include "support/HandDrivenProject.h"
#include "support/TempHome.h"

#include <cstdio>

namespace
{
struct LoadingProject
{
    zarpo::testing::TempHome home;
    zarpo::engine::Engine engine { "ZarpoFuzz", nullptr, std::make_unique<zarpo::testing::HeadlessBehaviour>() };
    std::unique_ptr<zarpo::ZarpoProject> project;
    // In memory where the system offers it: the run measures the reader, not the disk.
    juce::TemporaryFile temporary { juce::File ("/dev/shm").isDirectory() ? juce::File ("/dev/shm/damaged.zpi")
                                                                          : home.getFolder().getChildFile ("damaged.zpi") };
    juce::File file = temporary.getFile();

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
    static LoadingProject loading;
    auto& project = *loading.project;

    // Written in place without a sync; the reader only needs the bytes.
    auto* out = std::fopen (loading.file.getFullPathName().toRawUTF8(), "wb");
    if (out == nullptr)
        return 0;
    const auto written = std::fwrite (data, 1, size, out);
    std::fclose (out);
    if (written != size)
        return 0;
    if (project.loadFromFile (loading.file))
    {
        project.reconnectNodesAfterLoad();
        // The nodes and the modulation run their steps on what was read.
        project.getClock().advanceManually (64.0);
        project.getState();
    }
    std::remove (loading.file.getFullPathName().toRawUTF8());
    return 0;
}
