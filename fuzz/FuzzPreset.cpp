// A damaged preset file in the presets folder: catalogued as the program's start does, its state
// loaded and given to a fresh node of its kind, its favourite toggled, and every text in it read
// as a Base64 block as the drum sampler's samples and hosted plug-in states are.
#include "FuzzInput.h"

#include "composition/CompositionNode.h"
#include "core/Logger.h"
#include "core/PresetManager.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace
{
/** The presets folder of this process, removed when the process ends. */
std::string& folderPath()
{
    static std::string path;
    return path;
}

juce::File makeFolder()
{
    // In memory where the system offers it: the run measures the reader, not the disk.
    const auto base = juce::File ("/dev/shm").isDirectory() ? juce::File ("/dev/shm")
                                                            : juce::File::getSpecialLocation (juce::File::tempDirectory);
    const auto folder = base.getChildFile ("zarpo_fuzz_presets_" + juce::String ((int) ::getpid()));
    folder.deleteRecursively();
    folderPath() = folder.getFullPathName().toStdString();
    std::atexit ([] { std::filesystem::remove_all (folderPath()); });
    return folder;
}

struct PresetFolder
{
    juce::File root = makeFolder();
    zarpo::PresetManager manager { root };
    juce::File file = root.getChildFile ("damaged.zpp");

    PresetFolder() { zarpo::Logger::getInstance().setFileLogging (false); }
};

void readBlocks (const juce::ValueTree& tree)
{
    for (int i = 0; i < tree.getNumProperties(); ++i)
    {
        juce::MemoryBlock bytes;
        zarpo::engine::outsidetext::readBase64Block (tree[tree.getPropertyName (i)].toString(), bytes);
    }
    for (const auto& child : tree)
        readBlocks (child);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, size_t size)
{
    zarpo::fuzz::initialiseOnce();
    static PresetFolder folder;

    // Written in place without a sync; the reader only needs the bytes.
    auto* out = std::fopen (folder.file.getFullPathName().toRawUTF8(), "wb");
    if (out == nullptr)
        return 0;
    const auto written = std::fwrite (data, 1, size, out);
    std::fclose (out);
    if (written == size)
    {
        folder.manager.scanPresets();
        for (auto preset : folder.manager.getPresets())
        {
            const auto state = zarpo::PresetManager::loadPresetState (preset);
            readBlocks (state);
            juce::ValueTree kind ("CompositionNode");
            kind.setProperty ("type", juce::jlimit (0, (int) zarpo::CompositionNode::lastTypeNumber, preset.nodeType), nullptr);
            if (auto node = zarpo::CompositionNode::createFromState (kind))
            {
                folder.manager.applyPresetToNode (preset, node.get());
                node->getState();
            }
            folder.manager.setFavorite (preset, ! preset.favorite);
        }
    }
    std::remove (folder.file.getFullPathName().toRawUTF8());
    return 0;
}
