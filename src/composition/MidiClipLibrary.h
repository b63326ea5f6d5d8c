#pragma once

#include <juce_core/juce_core.h>

#include <memory>
#include <vector>

namespace zarpo
{
class Pattern;

/** The 96 melodic phrases the program carries, listed by key and name, loaded into patterns. [msg] */
class MidiClipLibrary
{
public:
    struct MidiClipInfo
    {
        juce::String name;          // e.g. "Absinth"
        juce::String key;           // the key its notes are in, e.g. "Cm", "C#m", "Bb"; "?" when the name gives none
        int bpm = 120;              // tempo the identifier names; the conversion does not use it
        const char* data = nullptr; // the embedded MIDI file (program image, not owned)
        int dataSize = 0;
    };

    /** Sorted by key, then name (case-sensitive); built on the first call (thread-safe). [any] */
    static const std::vector<MidiClipInfo>& getClips();

    /** Replaces the active state's notes and length with the clip's and names the node after it;
        the loop and every other setting stay. False, leaving the pattern alone, for a clip whose
        bytes are no MIDI file or hold no note. */
    static bool loadClipIntoPattern (const MidiClipInfo& clip, Pattern& pattern);

    /** A new pattern holding the clip under its name, or null. */
    static std::unique_ptr<Pattern> createPatternFromClip (const MidiClipInfo& clip);

    /** One clip from its file name ("Bristle_C#m_140.mid") or resource identifier
        ("Aura_A_150_mid"): name, key and tempo split at "_"; fewer than three parts give the whole
        text as the name, key "?" and 120 BPM. The library reads the file names, whose keys keep
        their sharps. */
    static MidiClipInfo describe (const juce::String& identifier, const char* data, int dataSize);
    /** By key, then name, in character-code order ("A" < "Ab" < "Am" < "B"; "?" first). */
    static void sortClips (std::vector<MidiClipInfo>& clips);

private:
    static std::vector<MidiClipInfo> buildClipRegistry();
};
} // namespace zarpo
