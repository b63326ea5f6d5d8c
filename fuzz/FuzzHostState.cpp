// A damaged plug-in state from a host: checked by the state's frame and the guarded value-tree
// reader, then, when taken, applied to a project as the plug-in applies one (edit, project,
// reconnection) and saved again. The bytes are tried as they came and, so that the reader behind
// the frame's checksum is reached too, once more inside a frame of their own.
#include "FuzzInput.h"

#include "audio/ZarpoPluginTypes.h"
#include "core/HostState.h"
#include "core/Logger.h"
#include "core/ZarpoProject.h"
#include "engine/Engine.h"
#include "engine/plugins/BuiltInPluginTypes.h"
#include "support/HandDrivenProject.h"
#include "support/TempHome.h"

#include <cstring>

namespace
{
struct HostedProject
{
    zarpo::testing::TempHome home;
    zarpo::engine::Engine engine { "ZarpoFuzz", nullptr, std::make_unique<zarpo::testing::HeadlessBehaviour>() };
    std::unique_ptr<zarpo::ZarpoProject> project;

    HostedProject()
    {
        zarpo::Logger::getInstance().setFileLogging (false);
        zarpo::engine::registerBuiltInInstrumentsAndEffects (engine.getPluginManager());
        zarpo::registerZarpoPluginTypes (engine.getPluginManager());
        project = std::make_unique<zarpo::ZarpoProject> (engine, zarpo::testing::handDrivenClock());
    }

    void apply (const juce::ValueTree& tree)
    {
        project->rebuildEditFromState (tree);
        project->setState (tree);
        project->reconnectNodesAfterLoad();
        auto saved = project->getState();
        project->appendEditStateTo (saved);
        zarpo::hoststate::encode (saved);
    }
};

/** The bytes as the payload of a frame whose length and checksum fit them. */
juce::MemoryBlock framed (const std::uint8_t* data, size_t size)
{
    juce::MemoryBlock block (zarpo::hoststate::headerBytes + size, true);
    auto* bytes = static_cast<std::uint8_t*> (block.getData());
    const auto put = [bytes] (size_t at, std::uint64_t value, size_t count)
    {
        for (size_t i = 0; i < count; ++i)
            bytes[at + i] = (std::uint8_t) (value >> (8 * i));
    };
    std::memcpy (bytes, "ZPHS", 4);
    put (4, zarpo::hoststate::frameVersion, 4);
    put (8, size, 8);
    put (16, zarpo::hoststate::crc32 (data, size), 4);
    if (size > 0)
        std::memcpy (bytes + zarpo::hoststate::headerBytes, data, size);
    return block;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, size_t size)
{
    zarpo::fuzz::initialiseOnce();
    static HostedProject hosted;

    if (const auto tree = zarpo::hoststate::decode (data, size); tree.isValid())
        hosted.apply (tree);
    const auto inFrame = framed (data, size);
    if (const auto tree = zarpo::hoststate::decode (inFrame.getData(), inFrame.getSize()); tree.isValid())
        hosted.apply (tree);
    return 0;
}
