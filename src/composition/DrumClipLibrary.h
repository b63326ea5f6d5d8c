#pragma once

#include <juce_core/juce_core.h>

#include <memory>
#include <vector>

namespace zarpo
{
class Rhythm;

/** The 125 drum grooves the program carries (25 kits at five tempi), loaded into rhythms. [msg] */
class DrumClipLibrary
{
public:
    struct DrumClipInfo
    {
        juce::String displayName;   // "<kit name> (<bpm> BPM)"
        int kitNumber = 0;          // 1 to 25; 0 when the identifier names none
        int bpm = 120;
        const char* data = nullptr; // the embedded MIDI file (program image, not owned)
        int dataSize = 0;
    };

    /** Sorted by kit, then tempo; built on the first call (thread-safe). [any] */
    static const std::vector<DrumClipInfo>& getClips();

    /** "Cardboard" to "Trapdoor" for kits 1 to 25, "Kit <n>" for any other number. [any] */
    static juce::String getKitName (int kitNumber);

    /** Rebuilds the rhythm's active state from the clip (each distinct drum note gets a lane,
        lane defaults first, eight at most) and names the node after it. False, leaving the
        rhythm alone, for a clip whose bytes are no MIDI file or hold no note. */
    static bool loadClipIntoRhythm (const DrumClipInfo& clip, Rhythm& rhythm);

    /** A new rhythm holding the clip, or null. */
    static std::unique_ptr<Rhythm> createRhythmFromClip (const DrumClipInfo& clip);

    /** One clip from its resource identifier ("Consolidated_Kit_01_80_Standard_mid"): kit from
        the third part, tempo from the fourth; fewer than four parts give the whole text as the
        name, kit 0 and 120 BPM. */
    static DrumClipInfo describe (const juce::String& identifier, const char* data, int dataSize);

private:
    static std::vector<DrumClipInfo> buildClipRegistry();
};
} // namespace zarpo
