#include "composition/MidiExport.h"

#include "composition/MidiBytes.h"
#include "composition/Pattern.h"
#include "composition/Rhythm.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <cmath>

namespace zarpo::midiexport
{
namespace
{
constexpr int ticksPerQuarterNote = 480;
constexpr int drumChannel = 10;
constexpr double drumNoteTicks = 120.0;
// A gap between two events is written as a variable-length number of at most 28 bits (and the
// framework keeps ticks as ints), so every tick stays at or below 0x0FFFFFFF (about 560,000
// beats): a note or hit from a damaged or hostile file further out is left out, and a note-off
// past it is written at the limit.
constexpr double maxTicks = double (0x0FFFFFFF);

struct Window
{
    double start, end;
};

Window windowOf (double loopStart, double loopEnd, double length)
{
    return { std::max (0.0, loopStart), loopEnd < 0.0 ? length : loopEnd };
}

/** Sorts and pairs the events, then writes them as the file's only track through a temporary
    file beside the target, which replaces the target once the whole file is written. */
bool writeSequence (juce::MidiMessageSequence& sequence, const juce::File& target)
{
    sequence.sort();
    sequence.updateMatchedPairs();

    juce::MidiFile file;
    file.setTicksPerQuarterNote (ticksPerQuarterNote);
    file.addTrack (sequence);

    juce::TemporaryFile temporary (target);
    {
        juce::FileOutputStream out (temporary.getFile(), 16384);
        if (! out.openedOk())
            return false;
        if (! file.writeTo (out, 1))
            return false;
        out.flush();
        if (out.getStatus().failed())
            return false;
    }
    return temporary.overwriteTargetFileWithTemporary();
}
} // namespace

int velocityByte (float velocity) noexcept
{
    return midibytes::noteOnVelocity (velocity);
}

bool writePatternMidi (const Pattern& pattern, const juce::File& target)
{
    const auto& state = pattern.states[(size_t) juce::jlimit (0, Pattern::maxStates - 1, pattern.activeState.load())];
    if (state.notes.empty())
        return false;

    const auto window = windowOf (state.loopStart, state.loopEnd, state.length);
    juce::MidiMessageSequence sequence;
    for (const auto& note : state.notes)
    {
        const auto end = note.start + note.duration;
        if (! std::isfinite (note.start) || ! std::isfinite (end))
            continue;
        if (note.start >= window.end || end <= window.start)
            continue;
        const auto onTicks = (std::max (note.start, window.start) - window.start) * ticksPerQuarterNote;
        const auto offTicks = std::min (maxTicks, (std::min (end, window.end) - window.start) * ticksPerQuarterNote);
        if (! (onTicks < maxTicks))
            continue;
        const auto channel = juce::jlimit (1, 16, note.channel);
        const auto pitch = juce::jlimit (0, 127, note.pitch);
        sequence.addEvent (juce::MidiMessage::noteOn (channel, pitch, (juce::uint8) velocityByte (note.velocity)), onTicks);
        sequence.addEvent (juce::MidiMessage::noteOff (channel, pitch, (juce::uint8) 0), offTicks);
    }
    return writeSequence (sequence, target);
}

bool writeRhythmMidi (const Rhythm& rhythm, const juce::File& target)
{
    const auto& state = rhythm.states[(size_t) juce::jlimit (0, Rhythm::maxStates - 1, rhythm.activeState.load())];
    const auto window = windowOf (state.loopStart, state.loopEnd, state.length);

    juce::MidiMessageSequence sequence;
    for (const auto& lane : state.lanes)
    {
        const auto note = juce::jlimit (0, 127, lane.midiNote);
        for (const auto& hit : lane.hits)
        {
            if (! std::isfinite (hit.start) || hit.start < window.start || hit.start >= window.end)
                continue;
            const auto ticks = (hit.start - window.start) * ticksPerQuarterNote;
            if (! (ticks + drumNoteTicks <= maxTicks))
                continue;
            sequence.addEvent (juce::MidiMessage::noteOn (drumChannel, note, (juce::uint8) velocityByte (hit.velocity)), ticks);
            sequence.addEvent (juce::MidiMessage::noteOff (drumChannel, note, (juce::uint8) 0), ticks + drumNoteTicks);
        }
    }
    if (sequence.getNumEvents() == 0)
        return false;
    return writeSequence (sequence, target);
}
} // namespace zarpo::midiexport
