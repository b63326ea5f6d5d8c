/*
 * Turns the MIDI files embedded in the program into a sorted list of drum clips and loads a chosen
 * clip into a Rhythm. The list is built once from the resource names, which carry kit and tempo,
 * and each entry only points at its bytes. The MIDI data is parsed when a clip is loaded, through
 * a temporary Pattern that the Rhythm then imports.
 */
#include "composition/DrumClipLibrary.h"

#include "composition/MidiImporter.h"
#include "composition/Pattern.h"
#include "composition/Rhythm.h"

#include "DrumClipData.h"

#include <algorithm>
#include <array>

namespace zarpo
{
namespace
{
const std::array<const char*, 25> kitNames { "Cardboard", "Tinfoil", "Ratchet", "Moonrock", "Soapbox", "Tungsten", "Plywood",
                                             "Sawdust", "Peppercorn", "Matchstick", "Gravel", "Corkboard", "Bubblewrap",
                                             "Sandcastle", "Bottlecap", "Thumbtack", "Driftwood", "Clockwork", "Dustpan",
                                             "Fishbone", "Switchblade", "Gaffer", "Crowbar", "Slingshot", "Trapdoor" };
} // namespace

juce::String DrumClipLibrary::getKitName (int kitNumber)
{
    // Kits count from 1 and the array from 0, so kit 1 reads index 0 and kit 25 index 24; 0 or 26
    // must not reach the array.
    if (kitNumber >= 1 && kitNumber <= (int) kitNames.size())
        return kitNames[(size_t) kitNumber - 1];
    return "Kit " + juce::String (kitNumber);
}

DrumClipLibrary::DrumClipInfo DrumClipLibrary::describe (const juce::String& identifier, const char* data, int dataSize)
{
    auto text = identifier;
    if (text.endsWith ("_mid"))
        text = text.dropLastCharacters (4);
    // For "Consolidated_Kit_01_80_Standard" parts[2] is "01" and parts[3] is "80", which gives kit
    // 1 at 80 BPM and the name "Cardboard (80 BPM)".
    const auto parts = juce::StringArray::fromTokens (text, "_", "");

    DrumClipInfo clip;
    clip.data = data;
    clip.dataSize = dataSize;
    if (parts.size() < 4)
    {
        clip.displayName = text;
        return clip;
    }
    clip.kitNumber = parts[2].getIntValue();
    clip.bpm = parts[3].getIntValue();
    // getIntValue gives 0 for text that doesn't start with a number, so such a part falls back to
    // the default tempo.
    if (clip.bpm < 1)
        clip.bpm = 120;
    clip.displayName = getKitName (clip.kitNumber) + " (" + juce::String (clip.bpm) + " BPM)";
    return clip;
}

std::vector<DrumClipLibrary::DrumClipInfo> DrumClipLibrary::buildClipRegistry()
{
    std::vector<DrumClipInfo> clips;
    for (int i = 0; i < DrumClipData::namedResourceListSize; ++i)
    {
        const auto* resourceName = DrumClipData::namedResourceList[i];
        int size = 0;
        const auto* data = DrumClipData::getNamedResource (resourceName, size);
        if (data != nullptr && size > 0)
            clips.push_back (describe (resourceName, data, size));
    }
    std::sort (clips.begin(), clips.end(), [] (const DrumClipInfo& a, const DrumClipInfo& b)
    {
        if (a.kitNumber != b.kitNumber)
            return a.kitNumber < b.kitNumber;
        return a.bpm < b.bpm;
    });
    return clips;
}

const std::vector<DrumClipLibrary::DrumClipInfo>& DrumClipLibrary::getClips()
{
    // Later calls return this same vector, so references to its entries stay valid while the
    // program runs.
    static const std::vector<DrumClipInfo> clips = buildClipRegistry();
    return clips;
}

bool DrumClipLibrary::loadClipIntoRhythm (const DrumClipInfo& clip, Rhythm& rhythm)
{
    if (clip.data == nullptr || clip.dataSize <= 0)
        return false;
    const auto loaded = MidiImporter::createPatternFromMidiData (clip.data, (std::uint64_t) clip.dataSize, clip.displayName);
    if (loaded == nullptr)
        return false;
    // The rhythm is first touched here, after the import has succeeded; that is what leaves it
    // unchanged on failure.
    rhythm.importFromPattern (*loaded);
    rhythm.name = clip.displayName;
    return true;
}

std::unique_ptr<Rhythm> DrumClipLibrary::createRhythmFromClip (const DrumClipInfo& clip)
{
    auto rhythm = std::make_unique<Rhythm>();
    if (! loadClipIntoRhythm (clip, *rhythm))
        return nullptr;
    return rhythm;
}
} // namespace zarpo
