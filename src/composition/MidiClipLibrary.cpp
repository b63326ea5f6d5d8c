/*
 * Turns the MIDI files embedded in the program into a sorted list of clips and loads them into
 * patterns. The list holds just labels and pointers to the bytes; parsing is left to MidiImporter
 * and happens anew on each load. A clip therefore appears in the list even if its bytes later fail
 * to parse.
 */
#include "composition/MidiClipLibrary.h"

#include "composition/MidiImporter.h"
#include "composition/Pattern.h"

#include "MidiClipData.h"

#include <algorithm>

namespace zarpo
{
MidiClipLibrary::MidiClipInfo MidiClipLibrary::describe (const juce::String& identifier, const char* data, int dataSize)
{
    auto text = identifier;
    // Both endings are four characters long, so one cut serves either form.
    if (text.endsWith ("_mid") || text.endsWith (".mid"))
        text = text.dropLastCharacters (4);
    const auto parts = juce::StringArray::fromTokens (text, "_", "");

    MidiClipInfo clip;
    clip.data = data;
    clip.dataSize = dataSize;
    if (parts.size() < 3)
    {
        clip.name = text;
        clip.key = "?";
        return clip;
    }
    clip.name = parts[0];
    clip.key = parts[1];
    // Text without a leading number reads as 0, which the check below turns into 120. Parts after
    // the third are ignored.
    clip.bpm = parts[2].getIntValue();
    if (clip.bpm < 1)
        clip.bpm = 120;
    return clip;
}

void MidiClipLibrary::sortClips (std::vector<MidiClipInfo>& clips)
{
    std::sort (clips.begin(), clips.end(), [] (const MidiClipInfo& a, const MidiClipInfo& b)
    {
        if (a.key != b.key)
            return a.key < b.key;
        return a.name < b.name;
    });
}

std::vector<MidiClipLibrary::MidiClipInfo> MidiClipLibrary::buildClipRegistry()
{
    std::vector<MidiClipInfo> clips;
    for (int i = 0; i < MidiClipData::namedResourceListSize; ++i)
    {
        const auto* resourceName = MidiClipData::namedResourceList[i];
        int size = 0;
        const auto* data = MidiClipData::getNamedResource (resourceName, size);
        // The file name, where the identifier has lost the sharp of a key such as "C#m".
        const auto* fileName = MidiClipData::getNamedResourceOriginalFilename (resourceName);
        if (data != nullptr && size > 0)
            clips.push_back (describe (fileName != nullptr ? fileName : resourceName, data, size));
    }
    sortClips (clips);
    return clips;
}

const std::vector<MidiClipLibrary::MidiClipInfo>& MidiClipLibrary::getClips()
{
    static const std::vector<MidiClipInfo> clips = buildClipRegistry();
    return clips;
}

bool MidiClipLibrary::loadClipIntoPattern (const MidiClipInfo& clip, Pattern& pattern)
{
    if (clip.data == nullptr || clip.dataSize <= 0)
        return false;
    // The clip is parsed into a temporary pattern first, so the target is cleared only once there
    // are notes to put in it.
    const auto loaded = MidiImporter::createPatternFromMidiData (clip.data, (std::uint64_t) clip.dataSize, clip.name);
    if (loaded == nullptr)
        return false;

    const auto& source = loaded->states[(size_t) loaded->activeState];
    pattern.clearNotes();
    pattern.addNotes (source.notes);
    {
        const Pattern::ScopedConnectionLock lock (pattern);
        // The notes came from the temporary pattern's active state, but the length goes to the
        // target's own, whose index may differ.
        pattern.states[(size_t) pattern.activeState].length = std::max (0.0625, source.length);
    }
    pattern.name = clip.name;
    return true;
}

std::unique_ptr<Pattern> MidiClipLibrary::createPatternFromClip (const MidiClipInfo& clip)
{
    if (clip.data == nullptr || clip.dataSize <= 0)
        return nullptr;
    return MidiImporter::createPatternFromMidiData (clip.data, (std::uint64_t) clip.dataSize, clip.name);
}
} // namespace zarpo
