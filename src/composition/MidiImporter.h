#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstdint>
#include <memory>

namespace zarpo
{
class Pattern;

/** How a MIDI file goes into a pattern. */
struct MidiImportOptions
{
    bool clearExisting = true;  // the active state's notes are removed first
    int trackIndex = -1;        // the only track imported; negative: every track
};

/** Standard MIDI Files, from disk or memory, as notes of a pattern's active state. [msg] */
class MidiImporter
{
public:
    // Files from outside are bounded before anything grows with them: a larger file is refused
    // as unreadable, further notes of one file are left out (with a warning), and pairing and
    // time conversion take time in proportion to the file's size.
    static constexpr std::int64_t maxFileBytes = std::int64_t (2) << 20;
    static constexpr int maxImportedNotes = 16384;

    /** True when the active state holds a note afterwards. Logs an Error when the file cannot be
        opened or read (the pattern is then unchanged). */
    static bool importIntoPattern (Pattern& pattern, const juce::File& file, MidiImportOptions options,
                                   juce::String* whyNot = nullptr);

    /** A new pattern named after the file (without extension), or null when no note came in;
        then `whyNot` (when given) gets one sentence for the user. */
    static std::unique_ptr<Pattern> createPatternFromMidi (const juce::File& file, juce::String* whyNot = nullptr);

    /** A new pattern of that name from the file's bytes, or null when they are no MIDI file or
        hold no note. */
    static std::unique_ptr<Pattern> createPatternFromMidiData (const void* data, std::uint64_t size, const juce::String& name);

    /** The notes of a file already read (time stamps in ticks). A beat is the file's tick
        division, whatever its tempo changes; only frame-based files go through seconds, at one
        tempo: the first track whose first tempo differs from 120 BPM by more than 0.1, else the
        last found, else 120. The length becomes the last note end rounded up to whole 4-beat
        bars; the loop stays. */
    static bool convertMidiToNotes (juce::MidiFile& file, Pattern& pattern, const MidiImportOptions& options);

private:
    /** Reads a whole MIDI file from the stream; false for one too large or not readable. */
    static bool readMidi (juce::InputStream& stream, juce::MidiFile& file);
};
} // namespace zarpo
