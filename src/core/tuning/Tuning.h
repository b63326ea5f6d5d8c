#pragma once

#include "core/tuning/KeyboardMapping.h"
#include "core/tuning/Scale.h"

#include <array>
#include <bitset>

namespace zarpo::Tunings
{
/** A scale laid over the keys by a keyboard mapping: for every note -256 to 255 its frequency
    ratio to MIDI note 0 (8.17579891564371 Hz) and whether the mapping leaves it unmapped.
    Immutable once built, so any thread may read it. */
class Tuning
{
public:
    /** Twelve-tone equal temperament with the default mapping. */
    Tuning();

    /** Keys outside the mapping's first to last key are unmapped; its reference note still sets
        the pitch when it lies outside them. Throws TuningError when the mapping's reference note
        is a key it leaves unmapped ("x"), or when the result has a note whose frequency is not a
        finite positive number. */
    Tuning (const Scale& scale, const KeyboardMapping& mapping);

    static constexpr int lowestNote = -256;
    static constexpr int highestNote = 255;
    static constexpr double midiNoteZeroHz = 8.17579891564371;

    // Notes outside lowestNote..highestNote are clamped into that range. [any]
    double frequencyForMidiNoteScaledByMidi0 (int note) const noexcept { return ratios[index (note)]; }
    double logScaledFrequencyForMidiNote (int note) const noexcept { return logRatios[index (note)]; }
    bool isMidiNoteMapped (int note) const noexcept { return mapped[index (note)]; }

    const Scale& getScale() const noexcept { return scale; }
    const KeyboardMapping& getKeyboardMapping() const noexcept { return mapping; }

private:
    static constexpr int noteCount = highestNote - lowestNote + 1;
    static size_t index (int note) noexcept;

    Scale scale;
    KeyboardMapping mapping;
    std::array<double, noteCount> ratios {};
    std::array<double, noteCount> logRatios {};
    std::bitset<noteCount> mapped;
};
} // namespace zarpo::Tunings
