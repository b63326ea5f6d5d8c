#pragma once

#include "core/RelaxedAtomic.h"

#include "composition/transformers/Transformer.h"

#include <array>
#include <span>
#include <vector>

namespace zarpo
{
/** Turns every note into a chord of a chosen type and inversion. A note-off ends exactly the
    tones its note-on started, even when type or inversion changed in between. */
class ChordGenerator : public Transformer
{
public:
    ChordGenerator();

    /** Emits the upper chord tones at once, then returns true so the event itself leaves as the
        first tone. [clock] */
    bool transformNote (NoteEvent& event) override;
    juce::ValueTree getState() const override;
    void setState (const juce::ValueTree& tree) override;

    /** The eleven chord names in index order ("Major" to "Octave"). */
    static juce::StringArray getChordTypeNames();
    /** The intervals of chordType above the incoming pitch; a single 0 for an unknown type. [msg] */
    std::vector<int> getChordIntervals() const;

    // Settings the clock thread reads: written on msg (editor, setState), atomic (relaxed),
    // so each is read whole without the clock lock.
    RelaxedAtomic<int> chordType { 0 };      // index into the chord table
    RelaxedAtomic<int> inversion { 0 };      // how many of the lowest tones are raised by an octave

    static constexpr int maxChordTones = 4;

private:
    static std::span<const int> intervalsFor (int type) noexcept;

    struct SentChord
    {
        std::uint8_t count = 0;
        std::array<std::uint8_t, maxChordTones> pitches {};
    };

    /** The tones for a root under the current settings, in emission order. */
    SentChord buildChord (int root) const noexcept;

    PerPitchFifo<SentChord> sentChords;
};
} // namespace zarpo
