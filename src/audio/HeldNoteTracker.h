#pragma once

#include <vector>

#include <juce_audio_basics/juce_audio_basics.h>

namespace zarpo
{
/** The held keys of a synthesiser in the framework's legacy (one channel range) mode, turned from
    MIDI into the same note callbacks, in the same order, as the framework's own MPE instrument.

    Room for a key on every channel and note number is reserved at construction, so striking,
    releasing and bending keys never allocates or frees. Pressure, pitch bend and timbre follow
    the channel's most recently struck held key. The tracker belongs to the thread that renders
    its synthesiser and takes no lock; the listener is called straight from each call. */
class HeldNoteTracker
{
public:
    /** At most one held note per channel and note number, so this never fills. */
    static constexpr int capacity = 16 * 128;

    /** Allocates the note storage. [msg] */
    explicit HeldNoteTracker (juce::MPEInstrument::Listener&);

    /** Handles one message with this channel range (1..16, end exclusive) and per-note pitch
        bend range in semitones; channels outside the range are ignored. [render] */
    void processNextMidiEvent (const juce::MidiMessage&, juce::Range<int> channels, int pitchbendRangeSemitones) noexcept;
    /** Releases every held note, newest first. [render, or setup] */
    void releaseAllNotes() noexcept;

    /** [render, or setup] */
    int getNumPlayingNotes() const noexcept;
    /** The note at this index in striking order, or an invalid note. [render, or setup] */
    juce::MPENote getNote (int index) const noexcept;

private:
    enum Dimension { pitchbendDimension, pressureDimension, timbreDimension, numDimensions };

    void noteOn (int channel, int noteNumber, juce::MPEValue velocity) noexcept;
    void noteOff (int channel, int noteNumber, juce::MPEValue velocity) noexcept;
    void releaseChannel (int channel) noexcept;
    void updateDimension (int channel, Dimension, juce::MPEValue) noexcept;
    void pedal (int channel, bool isDown, bool isSostenuto) noexcept;
    void valueMSB (int channel, Dimension, int value) noexcept;
    void updateTotalPitchbend (juce::MPENote&) const noexcept;

    juce::MPENote* find (int channel, int noteNumber) noexcept;
    juce::MPENote* lastStruckHeldNote (int channel) noexcept;
    void remove (int index) noexcept;

    juce::MPEInstrument::Listener& listener;
    // Held notes in striking order; the first numNotes are in use.
    std::vector<juce::MPENote> notes;
    int numNotes = 0;

    juce::Range<int> channelRange { 1, 17 };
    int pitchbendRange = 2;
    juce::MPEValue lastValueOnChannel[numDimensions][16];
    juce::uint8 lastLowerBitsOnChannel[numDimensions][16];
    bool isChannelSustained[16] {};
};
} // namespace zarpo
