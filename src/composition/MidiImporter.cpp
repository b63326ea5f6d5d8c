#include "composition/MidiImporter.h"

#include "composition/Pattern.h"
#include "core/Logger.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <vector>

namespace zarpo
{
namespace
{
constexpr double defaultTempoBpm = 120.0;
constexpr double minimumNoteBeats = 0.0625;
constexpr double barBeats = 4.0;

/** Converts a file's time stamps to beats. With a tick division (the usual case) a beat is the
    division's ticks, whatever tempo changes the file holds, so a pattern keeps the file's grid.
    Frame-based time counts seconds, which become beats at the import tempo. */
class BeatClock
{
public:
    BeatClock (short timeFormat, double beatsPerSecond) noexcept
        : timeFormat (timeFormat), beatsPerSecond (beatsPerSecond) {}

    double toBeats (double ticks) const noexcept
    {
        if (timeFormat > 0)
            return ticks / (timeFormat & 0x7fff);
        if (timeFormat == 0)
            return ticks * beatsPerSecond;      // the stamps are already seconds

        // Frames per second times subframes; a damaged header can make it 0.
        const auto ticksPerSecond = -(timeFormat >> 8) * (timeFormat & 0xff);
        return ticksPerSecond != 0 ? ticks / ticksPerSecond * beatsPerSecond : std::numeric_limits<double>::quiet_NaN();
    }

private:
    short timeFormat;
    double beatsPerSecond;
};

/** The one tempo of the import: the first track whose first tempo event differs from 120 BPM by
    more than 0.1, else the last tempo found, else 120. */
double importTempo (const juce::MidiFile& file)
{
    auto tempo = defaultTempoBpm;
    for (int t = 0; t < file.getNumTracks(); ++t)
    {
        const auto* track = file.getTrack (t);
        if (track == nullptr)
            continue;
        for (const auto* holder : *track)
            if (holder->message.isTempoMetaEvent())
            {
                const auto secondsPerQuarter = holder->message.getTempoSecondsPerQuarterNote();
                if (secondsPerQuarter > 0.0)
                    tempo = 60.0 / secondsPerQuarter;
                break;
            }
        if (std::abs (tempo - defaultTempoBpm) > 0.1)
            break;
    }
    return tempo;
}

/** A note message whose note number is a MIDI data byte; the framework passes a damaged file's
    bytes through unchecked. */
bool isValidNote (const juce::MidiMessage& m) noexcept
{
    return m.isNoteOnOrOff() && m.getNoteNumber() <= 127;
}

/** For each event of the track, the index of the event that ends it when it is a note-on: the
    next note-on or note-off of the same note and channel, as juce::MidiMessageSequence's
    updateMatchedPairs pairs them (a note-on meeting another note-on first is ended there); -1
    when none follows. One pass from the end, so pairing stays linear in the track's length. */
std::vector<int> findNoteEnds (const juce::MidiMessageSequence& track)
{
    const auto count = track.getNumEvents();
    std::vector<int> ends ((size_t) count, -1);
    std::array<std::array<int, 128>, 17> next;
    for (auto& channel : next)
        channel.fill (-1);
    for (int i = count; --i >= 0;)
    {
        const auto& m = track.getEventPointer (i)->message;
        if (! isValidNote (m))
            continue;
        auto& slot = next[(size_t) m.getChannel()][(size_t) m.getNoteNumber()];
        if (m.isNoteOn())
            ends[(size_t) i] = slot;
        slot = i;
    }
    return ends;
}
} // namespace

//==============================================================================
bool MidiImporter::readMidi (juce::InputStream& stream, juce::MidiFile& file)
{
    const auto total = stream.getTotalLength();
    if (total < 0 || total > maxFileBytes)
        return false;
    // Matching note-offs are found by the import itself (findNoteEnds), in one pass.
    return file.readFrom (stream, false);
}

bool MidiImporter::convertMidiToNotes (juce::MidiFile& file, Pattern& pattern, const MidiImportOptions& options)
{
    if (options.clearExisting)
        pattern.clearNotes();

    const BeatClock clock (file.getTimeFormat(), importTempo (file) / 60.0);

    std::vector<Note> notes;
    int skipped = 0;
    double lastEnd = 0.0;
    for (int t = 0; t < file.getNumTracks(); ++t)
    {
        const auto* track = file.getTrack (t);
        if (track == nullptr || (options.trackIndex >= 0 && options.trackIndex != t))
            continue;

        const auto ends = findNoteEnds (*track);
        for (int i = 0; i < track->getNumEvents(); ++i)
        {
            const auto& m = track->getEventPointer (i)->message;
            if (! m.isNoteOn() || ! isValidNote (m) || m.getVelocity() > 127)
                continue;
            if ((int) notes.size() >= maxImportedNotes)
            {
                ++skipped;
                continue;
            }

            Note note;
            note.start = clock.toBeats (m.getTimeStamp());
            note.duration = 1.0;
            if (const auto end = ends[(size_t) i]; end >= 0)
                note.duration = std::max (minimumNoteBeats, clock.toBeats (track->getEventPointer (end)->message.getTimeStamp()) - note.start);
            // A damaged time format can make times that are no numbers; such notes are left out.
            if (! std::isfinite (note.start) || ! std::isfinite (note.duration) || note.start < 0.0)
                continue;
            note.pitch = m.getNoteNumber();
            note.velocity = m.getFloatVelocity();
            note.channel = m.getChannel();
            note.timingOffset = 0.0;
            note.velocityVar = 0.0f;
            notes.push_back (note);
            lastEnd = std::max (lastEnd, note.start + note.duration);
        }
    }
    if (skipped > 0)
        ZARPO_LOG (LogLevel::Warn, "MIDI import kept the first %d notes and left out %d more", maxImportedNotes, skipped);

    pattern.addNotes (notes);

    int noteCount = 0;
    double length = 0.0;
    {
        const Pattern::ScopedConnectionLock lock (pattern);
        auto& state = pattern.states[(size_t) pattern.activeState];
        if (lastEnd > 0.0 && std::isfinite (lastEnd))
            state.length = std::max (minimumNoteBeats, std::ceil (lastEnd / barBeats) * barBeats);
        noteCount = (int) state.notes.size();
        length = state.length;
    }
    ZARPO_LOG (LogLevel::Info, "Imported MIDI: %d notes, length=%.1f beats", noteCount, length);
    return noteCount > 0;
}

bool MidiImporter::importIntoPattern (Pattern& pattern, const juce::File& file, MidiImportOptions options, juce::String* whyNot)
{
    const auto fail = [whyNot] (const char* why)
    {
        if (whyNot != nullptr)
            *whyNot = why;
        return false;
    };
    juce::FileInputStream stream (file);
    if (! stream.openedOk())
    {
        ZARPO_LOG (LogLevel::Error, "Failed to open MIDI file: %s", file.getFullPathName().toRawUTF8());
        return fail ("The file could not be opened.");
    }
    if (stream.getTotalLength() > maxFileBytes)
    {
        ZARPO_LOG (LogLevel::Error, "Failed to parse MIDI file: %s", file.getFullPathName().toRawUTF8());
        return fail ("The file is larger than the 2 MB a MIDI file of notes can take.");
    }
    juce::MidiFile midi;
    if (! readMidi (stream, midi))
    {
        ZARPO_LOG (LogLevel::Error, "Failed to parse MIDI file: %s", file.getFullPathName().toRawUTF8());
        return fail ("It is not a Standard MIDI File, or it is damaged.");
    }
    if (! convertMidiToNotes (midi, pattern, options))
        return fail ("It holds no notes.");
    return true;
}

std::unique_ptr<Pattern> MidiImporter::createPatternFromMidi (const juce::File& file, juce::String* whyNot)
{
    auto pattern = std::make_unique<Pattern>();
    pattern->name = file.getFileNameWithoutExtension();
    if (! importIntoPattern (*pattern, file, MidiImportOptions { true, -1 }, whyNot))
        return nullptr;
    return pattern;
}

std::unique_ptr<Pattern> MidiImporter::createPatternFromMidiData (const void* data, std::uint64_t size, const juce::String& name)
{
    juce::MidiFile midi;
    bool read = false;
    if (data != nullptr && size <= (std::uint64_t) maxFileBytes)
    {
        juce::MemoryInputStream stream (data, (size_t) size, false);
        read = readMidi (stream, midi);
    }
    if (! read)
    {
        ZARPO_LOG (LogLevel::Error, "Failed to parse MIDI data for: %s", name.toRawUTF8());
        return nullptr;
    }
    auto pattern = std::make_unique<Pattern>();
    pattern->name = name;
    if (! convertMidiToNotes (midi, *pattern, MidiImportOptions { true, -1 }))
        return nullptr;
    return pattern;
}
} // namespace zarpo
