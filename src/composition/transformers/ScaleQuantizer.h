#pragma once

#include "core/RelaxedAtomic.h"

#include "composition/transformers/Transformer.h"

namespace zarpo
{
/** Snaps every note to a named scale from the scale library; each note-off leaves with the pitch
    its note-on was sent with, even when scale or root changed in between. */
class ScaleQuantizer : public Transformer
{
public:
    ScaleQuantizer();

    /** [clock] */
    bool transformNote (NoteEvent& event) override;
    juce::ValueTree getState() const override;
    /** Reads "scaleName", or the older numbered "scale" when the name is absent. */
    void setState (const juce::ValueTree& tree) override;

    /** The nearest pitch of scaleName over rootNote; a name the library lacks quantizes with
        "Major". Not clamped to 0..127. Allocates nothing. */
    int quantizeToScale (int pitch) const noexcept;

    /** "C" to "B", index = rootNote; the editor's root menu. */
    static juce::StringArray getNoteNames();

    juce::String scaleName { "Major" };     // written by the editor and the master key, under the lock

    // Settings the clock thread reads: written on msg (editor, setState), atomic (relaxed),
    // so each is read whole without the clock lock.
    RelaxedAtomic<int> rootNote { 0 };

private:
    PerPitchFifo<std::uint8_t> sentPitches;
};
} // namespace zarpo
