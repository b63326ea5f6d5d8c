#pragma once

#include "core/RelaxedAtomic.h"

#include "composition/transformers/SoundingNotes.h"
#include "composition/transformers/Transformer.h"

#include <array>
#include <vector>

namespace zarpo
{
/** Replays the held note on the hits of a Euclidean pattern, one step per stepLength beats, on
    its own clock. The input is never forwarded. */
class EuclideanRhythm : public Transformer
{
public:
    static constexpr int maxSteps = 32;
    static constexpr double minimumStepLength = 0.0625;

    EuclideanRhythm();

    /** hits spread as evenly as possible over steps, starting with a hit (Bjorklund). Empty for
        steps below 1. [msg] allocates */
    static std::vector<bool> generateEuclidean (int steps, int hits);

    /** Rebuilds the hit pattern from steps (at most 32 are used), hits and rotation. Call under
        the clock lock. */
    void rebuildPattern();

    /** A note-on becomes the held note, any note-off stops the rhythm; always false. [clock] */
    bool transformNote (NoteEvent& event) override;
    /** Ends notes that have sounded their length, then plays every step that falls due. [clock] */
    void process (double deltaBeats) override;
    /** Ends every sounding note and starts the pattern over. */
    void reset() override;
    juce::ValueTree getState() const override;
    /** Reads the settings (steps at most 32, a positive step length at least 0.0625) and rebuilds. */
    void setState (const juce::ValueTree& tree) override;

    int getPatternLength() const noexcept { return patternLength; }
    /** The step the next due step plays. [any] */
    int getCurrentStep() const noexcept { return (int) currentStep.load(); }
    bool isHit (int step) const noexcept { return step >= 0 && step < patternLength && hitPattern[(std::size_t) step]; }
    const SoundingNotes& getSoundingNotes() const noexcept { return soundingNotes; }

    // Settings the clock thread reads: written on msg (editor, setState), atomic (relaxed),
    // so each is read whole without the clock lock.
    RelaxedAtomic<int> steps { 8 };
    RelaxedAtomic<int> hits { 3 };
    RelaxedAtomic<int> rotation { 0 };           // steps rotated left; values above 0 only
    RelaxedAtomic<double> stepLength { 0.5 };    // beats per step; 0 or less stops the stepping

private:
    std::array<bool, maxSteps> hitPattern {};
    int patternLength = 0;
    RelaxedAtomic<unsigned> currentStep { 0 };  // the clock moves it, the canvas reads it
    double stepAccumulator = 0.0;
    Note heldNote;
    bool hasHeldNote = false;
    SoundingNotes soundingNotes;
};
} // namespace zarpo
