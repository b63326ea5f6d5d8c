#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <map>

namespace zarpo
{
namespace engine
{
class AudioTrack;
class Edit;
} // namespace engine

/** The temporary MIDI clips that an audio export renders: the notes recorded per track during a
    pre-render become one "_zarpo_export" clip per track, removed again after the export. [msg] */
class PrerenderClips
{
public:
    using Sequences = std::map<engine::AudioTrack*, juce::MidiMessageSequence>;

    static constexpr const char* clipName = "_zarpo_export";

    /** Sorts every sequence by time; each one with events becomes a clip spanning 0 to seconds of
        edit time on its track, its note pairs matched. Tracks no longer in the edit are skipped.
        The sequences stay, so clear can find the tracks. */
    static void createClips (engine::Edit* edit, Sequences& sequences, double seconds);

    /** Removes every "_zarpo_export" clip from the tracks of the sequences, then empties them. */
    static void clearClips (engine::Edit* edit, Sequences& sequences);
};
} // namespace zarpo
