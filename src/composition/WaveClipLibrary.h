#pragma once

#include <juce_core/juce_core.h>

#include <memory>
#include <vector>

namespace zarpo
{
class Waveform;

/** The nine wave loops the program carries, listed once by id, and Waveform nodes made from them. [msg] */
class WaveClipLibrary
{
public:
    struct WaveClipInfo
    {
        juce::String id;            // "01" to "09"
        juce::String displayName;   // shown to the user and given to nodes made from the clip
        const char* data = nullptr; // the clip's WAV bytes in the program image (not owned)
        int size = 0;
    };

    /** The list sorted by id, built on the first call (thread-safe) and never changed. [any] */
    static const std::vector<WaveClipInfo>& getClips();

    /** A fresh list from the embedded resources: resources without bytes are skipped, the id is
        the resource name less "_wav" and a leading "_". */
    static std::vector<WaveClipInfo> buildClipRegistry();

    /** A new node holding the clip, named after it and remembering its id; null for a clip
        without bytes. */
    static std::unique_ptr<Waveform> createWaveformFromClip (const WaveClipInfo& clip);

    /** Puts the audio of the clip named by the node's presetWaveId back into the node (its name
        and lengths follow the clip; settings, lanes and the id stay). False, leaving the node
        alone, when the id is empty or names no clip. */
    static bool restorePresetAudio (Waveform& node);

    /** A node from a clip drawn at random, or a blank node when there are no clips. Never null. */
    static std::unique_ptr<Waveform> createRandomWaveform();
};
} // namespace zarpo
