/*
 * Lists the WAV clips embedded in the program and turns them into Waveform nodes. The list is
 * built once, its entries point at bytes in the program image, and it stays unchanged afterwards,
 * so findClip can hand out a bare pointer into it. A node keeps the clip's id, and
 * restorePresetAudio uses that id to find the same bytes again.
 */
#include "composition/WaveClipLibrary.h"

#include "composition/Waveform.h"

#include "WaveClipData.h"

#include <algorithm>
#include <array>
#include <random>

namespace zarpo
{
namespace
{
const std::array<const char*, 9> waveNames { "Amber", "Breeze", "Crystal", "Drift", "Echo", "Frost", "Glaze", "Haze", "Ivory" };

const WaveClipLibrary::WaveClipInfo* findClip (const juce::String& id)
{
    for (const auto& clip : WaveClipLibrary::getClips())
        if (clip.id == id)
            return &clip;
    return nullptr;
}
} // namespace

std::vector<WaveClipLibrary::WaveClipInfo> WaveClipLibrary::buildClipRegistry()
{
    std::vector<WaveClipInfo> clips;
    for (int i = 0; i < WaveClipData::namedResourceListSize; ++i)
    {
        const juce::String resourceName (WaveClipData::namedResourceList[i]);
        int size = 0;
        const auto* data = WaveClipData::getNamedResource (WaveClipData::namedResourceList[i], size);
        if (data == nullptr || size <= 0)
            continue;

        // "_01_wav" loses its suffix and then its underscore, which leaves the id "01".
        auto id = resourceName;
        if (id.endsWith ("_wav"))
            id = id.dropLastCharacters (4);
        if (id.startsWith ("_"))
            id = id.substring (1);

        // getIntValue gives 0 for text without leading digits. So "01" takes the first name, while
        // an id whose number is outside 1 to 9 becomes "Wave " plus the id.
        const auto number = id.getIntValue();
        const auto displayName = number >= 1 && number <= (int) waveNames.size() ? juce::String (waveNames[(size_t) number - 1])
                                                                                  : "Wave " + id;
        clips.push_back ({ id, displayName, data, size });
    }
    // Ids compare as text, so "10" would sort before "2"; ids of equal width keep number order.
    std::sort (clips.begin(), clips.end(), [] (const WaveClipInfo& a, const WaveClipInfo& b) { return a.id < b.id; });
    return clips;
}

const std::vector<WaveClipLibrary::WaveClipInfo>& WaveClipLibrary::getClips()
{
    static const std::vector<WaveClipInfo> clips = buildClipRegistry();
    return clips;
}

std::unique_ptr<Waveform> WaveClipLibrary::createWaveformFromClip (const WaveClipInfo& clip)
{
    if (clip.data == nullptr || clip.size <= 0)
        return nullptr;
    auto node = std::make_unique<Waveform>();
    node->loadFromMemory (clip.data, clip.size, clip.displayName);
    node->presetWaveId = clip.id;
    return node;
}

bool WaveClipLibrary::restorePresetAudio (Waveform& node)
{
    if (node.presetWaveId.isEmpty())
        return false;
    const auto* clip = findClip (node.presetWaveId);
    if (clip == nullptr)
        return false;
    node.loadFromMemory (clip->data, clip->size, clip->displayName);
    return true;
}

std::unique_ptr<Waveform> WaveClipLibrary::createRandomWaveform()
{
    const auto& clips = getClips();
    // This must come before the draw: with no clips, size() - 1 would wrap to the largest size_t.
    if (clips.empty())
        return std::make_unique<Waveform>();
    static std::mt19937 generator { std::random_device { "default" }() };
    std::uniform_int_distribution<size_t> pick (0, clips.size() - 1);
    return createWaveformFromClip (clips[pick (generator)]);
}
} // namespace zarpo
