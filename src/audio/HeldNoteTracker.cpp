/*
 * Applies MIDI messages one at a time to a list of notes kept in striking order, and calls the
 * listener from within the same call. A table of the last bend, pressure and timbre per channel,
 * plus a sustain flag, gives a newly struck note its starting state; later channel values go to
 * one note only. A note is reported as released before its entry is removed, since removal shifts
 * the entries behind it. Loops that remove notes therefore run from the newest to the oldest.
 */
#include "audio/HeldNoteTracker.h"

#include <algorithm>

namespace zarpo
{
namespace
{
// Controller values have 7 bits (0 to 127), so 0xff can't be mistaken for a received lower half.
constexpr juce::uint8 noLowerBitsReceived = 0xff;

// A key stopped by anything but its own note-off gets this release velocity.
juce::MPEValue defaultNoteOffVelocity() noexcept
{
    return juce::MPEValue::from7BitInt (64);
}

// A note in the sustained state doesn't count: its key is up and only a pedal keeps it sounding,
// so it no longer follows channel values.
bool isHeld (const juce::MPENote& note) noexcept
{
    return note.keyState == juce::MPENote::keyDown || note.keyState == juce::MPENote::keyDownAndSustained;
}
} // namespace

HeldNoteTracker::HeldNoteTracker (juce::MPEInstrument::Listener& l) : listener (l), notes ((size_t) capacity)
{
    for (int channel = 0; channel < 16; ++channel)
    {
        lastValueOnChannel[pitchbendDimension][channel] = juce::MPEValue::centreValue();
        lastValueOnChannel[pressureDimension][channel] = juce::MPEValue::minValue();
        lastValueOnChannel[timbreDimension][channel] = juce::MPEValue::centreValue();
        for (auto& bits : lastLowerBitsOnChannel)
            bits[channel] = noLowerBitsReceived;
    }
}

int HeldNoteTracker::getNumPlayingNotes() const noexcept
{
    return numNotes;
}

juce::MPENote HeldNoteTracker::getNote (int index) const noexcept
{
    // Entries from numNotes on may be leftovers of removed notes, so the check is against the
    // count, not the vector's size.
    return juce::isPositiveAndBelow (index, numNotes) ? notes[(size_t) index] : juce::MPENote();
}

//==============================================================================
// Real-time: [audio] -----------------------------------------------------------
void HeldNoteTracker::processNextMidiEvent (const juce::MidiMessage& message, juce::Range<int> channels, int pitchbendRangeSemitones) noexcept
{
    // A new range releases nothing by itself. Notes on channels that drop out of it ignore their
    // note-offs from then on, so releaseAllNotes is the way to end them. A new bend range reaches
    // a held note at its next bend change.
    channelRange = channels;
    pitchbendRange = pitchbendRangeSemitones;
    // Channels run from 1 to 16 here while the per-channel tables start at 0, hence the channel -
    // 1 at each lookup. Messages without a channel give 0, but they match none of the branches
    // below.
    const auto channel = message.getChannel();

    if (message.isNoteOn (true))
    {
        if (message.getVelocity() == 0)
            noteOff (channel, message.getNoteNumber(), defaultNoteOffVelocity());
        else
            noteOn (channel, message.getNoteNumber(), juce::MPEValue::from7BitInt (message.getVelocity()));
    }
    else if (message.isNoteOff (false))
    {
        noteOff (channel, message.getNoteNumber(), juce::MPEValue::from7BitInt (message.getVelocity()));
    }
    else if (message.isResetAllControllers() || message.isAllNotesOff())
    {
        // Both messages are controllers too, so this test has to come before the general
        // controller branch. The sustain flag and the remembered channel values stay as they were.
        releaseChannel (channel);
    }
    else if (message.isPitchWheel())
    {
        updateDimension (channel, pitchbendDimension, juce::MPEValue::from14BitInt (message.getPitchWheelValue()));
    }
    else if (message.isChannelPressure())
    {
        updateDimension (channel, pressureDimension, juce::MPEValue::from7BitInt (message.getChannelPressureValue()));
    }
    else if (message.isController())
    {
        const auto value = message.getControllerValue();
        // Controllers 102 and 106 only store the lower 7 bits; nothing reaches a note until the
        // matching 70 or 74 arrives, so the lower half has to be sent first.
        switch (message.getControllerNumber())
        {
            case 64:  pedal (channel, message.isSustainPedalOn(), false); break;
            case 66:  pedal (channel, message.isSostenutoPedalOn(), true); break;
            case 70:  valueMSB (channel, pressureDimension, value); break;
            case 74:  valueMSB (channel, timbreDimension, value); break;
            case 102: lastLowerBitsOnChannel[pressureDimension][channel - 1] = (juce::uint8) value; break;
            case 106: lastLowerBitsOnChannel[timbreDimension][channel - 1] = (juce::uint8) value; break;
            default: break;
        }
    }
    // Polyphonic aftertouch acts only on a zone's master channel, which this mode has none of.
}

void HeldNoteTracker::releaseAllNotes() noexcept
{
    // The count drops to zero only after the loop, so a listener that asks for the number of
    // playing notes during these callbacks still gets the old one.
    for (int i = numNotes; --i >= 0;)
    {
        auto& note = notes[(size_t) i];
        note.keyState = juce::MPENote::off;
        note.noteOffVelocity = defaultNoteOffVelocity();
        listener.noteReleased (note);
    }
    numNotes = 0;
}

void HeldNoteTracker::noteOn (int channel, int noteNumber, juce::MPEValue velocity) noexcept
{
    if (! channelRange.contains (channel))
        return;

    // Starts from the channel's remembered values, so a bend sent before the key is struck already
    // applies to the note.
    juce::MPENote newNote (channel, noteNumber, velocity,
                           lastValueOnChannel[pitchbendDimension][channel - 1],
                           lastValueOnChannel[pressureDimension][channel - 1],
                           lastValueOnChannel[timbreDimension][channel - 1],
                           isChannelSustained[channel - 1] ? juce::MPENote::keyDownAndSustained : juce::MPENote::keyDown);
    updateTotalPitchbend (newNote);

    // A key struck again, even one that only a pedal still holds, is released first and its entry
    // removed. The new note then goes to the end of the list, which makes it the one that follows
    // the channel's values.
    if (auto* playing = find (channel, noteNumber))
    {
        playing->keyState = juce::MPENote::off;
        playing->noteOffVelocity = defaultNoteOffVelocity();
        listener.noteReleased (*playing);
        remove ((int) (playing - notes.data()));
    }

    // One note per channel and note number fits the reserved room, so nothing is dropped here.
    jassert (numNotes < capacity);
    if (numNotes >= capacity)
        return;
    notes[(size_t) numNotes++] = newNote;
    listener.noteAdded (newNote);
}

void HeldNoteTracker::noteOff (int channel, int noteNumber, juce::MPEValue velocity) noexcept
{
    if (numNotes == 0 || ! channelRange.contains (channel))
        return;

    if (auto* note = find (channel, noteNumber))
    {
        // With a pedal down the first note-off only moves the note to sustained, and lifting the
        // pedal ends it later. A second note-off for a note already sustained ends it at once.
        note->keyState = note->keyState == juce::MPENote::keyDownAndSustained ? juce::MPENote::sustained : juce::MPENote::off;
        note->noteOffVelocity = velocity;

        if (note->keyState == juce::MPENote::off)
        {
            // The callback must come before the removal: afterwards this pointer refers to the
            // next note or to an unused entry.
            listener.noteReleased (*note);
            remove ((int) (note - notes.data()));
        }
        else
        {
            listener.noteKeyStateChanged (*note);
        }
    }
}

void HeldNoteTracker::releaseChannel (int channel) noexcept
{
    if (! channelRange.contains (channel))
        return;

    // Going backwards keeps the index valid, because remove (i) moves only entries that were
    // already visited.
    for (int i = numNotes; --i >= 0;)
    {
        auto& note = notes[(size_t) i];
        if (note.midiChannel == channel)
        {
            note.keyState = juce::MPENote::off;
            note.noteOffVelocity = defaultNoteOffVelocity();
            listener.noteReleased (note);
            remove (i);
        }
    }
}

void HeldNoteTracker::updateDimension (int channel, Dimension dimension, juce::MPEValue value) noexcept
{
    // Stored before the checks below, so the value is remembered even when no key is held or the
    // channel is outside the range, and the next note on the channel starts with it.
    lastValueOnChannel[dimension][channel - 1] = value;

    if (numNotes == 0 || ! channelRange.contains (channel))
        return;

    // Older held notes on the channel keep the values they had. Once the newest key is let go, the
    // next older held key follows further changes, but isn't brought up to date with earlier ones.
    auto* note = lastStruckHeldNote (channel);
    if (note == nullptr)
        return;

    auto& field = dimension == pitchbendDimension ? note->pitchbend
                : dimension == pressureDimension  ? note->pressure
                                                  : note->timbre;
    // A repeated value makes no callback.
    if (field == value)
        return;

    field = value;
    if (dimension == pitchbendDimension)
    {
        updateTotalPitchbend (*note);
        listener.notePitchbendChanged (*note);
    }
    else if (dimension == pressureDimension)
    {
        listener.notePressureChanged (*note);
    }
    else
    {
        listener.noteTimbreChanged (*note);
    }
}

void HeldNoteTracker::pedal (int channel, bool isDown, bool isSostenuto) noexcept
{
    if (! channelRange.contains (channel))
        return;

    // Both pedals hold and free the channel's keys the same way; only the sustain pedal also
    // holds the keys struck while it is down.
    for (int i = numNotes; --i >= 0;)
    {
        auto& note = notes[(size_t) i];
        if (note.midiChannel != channel)
            continue;

        // At most one step per message. A key struck, then pedal down, key up and pedal up goes
        // through keyDown, keyDownAndSustained, sustained and off. The state doesn't record which
        // pedal holds the note, so lifting either one frees it.
        if (note.keyState == juce::MPENote::keyDown && isDown)
            note.keyState = juce::MPENote::keyDownAndSustained;
        else if (note.keyState == juce::MPENote::sustained && ! isDown)
            note.keyState = juce::MPENote::off;
        else if (note.keyState == juce::MPENote::keyDownAndSustained && ! isDown)
            note.keyState = juce::MPENote::keyDown;

        if (note.keyState == juce::MPENote::off)
        {
            listener.noteReleased (note);
            remove (i);
        }
        else
        {
            // Also called when the state didn't change, for example on a second pedal-down
            // message.
            listener.noteKeyStateChanged (note);
        }
    }

    // noteOn reads this flag to start later notes as sustained.
    if (! isSostenuto)
        isChannelSustained[channel - 1] = isDown;
}

void HeldNoteTracker::valueMSB (int channel, Dimension dimension, int value) noexcept
{
    const auto lowerBits = lastLowerBitsOnChannel[dimension][channel - 1];
    // With lower bits 0 and a value of 64 the result is 0 + (64 << 7) = 8192, the 14-bit centre;
    // 127 and 127 give 16383, the maximum. Lower bits, once received, stay in use for later values
    // until replaced.
    updateDimension (channel, dimension, lowerBits == noLowerBitsReceived ? juce::MPEValue::from7BitInt (value)
                                                                          : juce::MPEValue::from14BitInt (lowerBits + (value << 7)));
}

void HeldNoteTracker::updateTotalPitchbend (juce::MPENote& note) const noexcept
{
    // The signed bend runs from -1 to 1, so with a range of 2 a full upward bend gives +2
    // semitones.
    note.totalPitchbendInSemitones = note.pitchbend.asSignedFloat() * (float) pitchbendRange;
}

juce::MPENote* HeldNoteTracker::find (int channel, int noteNumber) noexcept
{
    for (int i = 0; i < numNotes; ++i)
        if (notes[(size_t) i].midiChannel == channel && notes[(size_t) i].initialNote == noteNumber)
            return &notes[(size_t) i];
    return nullptr;
}

juce::MPENote* HeldNoteTracker::lastStruckHeldNote (int channel) noexcept
{
    // The list is in striking order, so the first match from the end is the newest.
    for (int i = numNotes; --i >= 0;)
        if (notes[(size_t) i].midiChannel == channel && isHeld (notes[(size_t) i]))
            return &notes[(size_t) i];
    return nullptr;
}

void HeldNoteTracker::remove (int index) noexcept
{
    // Closes the gap and keeps the striking order: removing index 1 of 4 moves entries 2 and 3 to
    // 1 and 2. The vector keeps its size, so nothing is freed, but pointers to later entries now
    // refer to other notes.
    std::move (notes.begin() + index + 1, notes.begin() + numNotes, notes.begin() + index);
    --numNotes;
}
} // namespace zarpo
