/*
 * Plays the held note in a repeating pattern of hits spread over a number of steps. rebuildPattern
 * computes hitPattern and patternLength from the settings, and transformNote only records the
 * note. process adds up elapsed beats and, for each full step, looks up the slot, sends the note
 * on a hit and leaves its note-off to soundingNotes. Changes to steps, hits and rotation take
 * effect only through rebuildPattern.
 */
#include "composition/transformers/EuclideanRhythm.h"

#include <algorithm>

namespace zarpo
{
EuclideanRhythm::EuclideanRhythm() : Transformer ("Euclidean Rhythm")
{
    rebuildPattern();
}

std::vector<bool> EuclideanRhythm::generateEuclidean (int stepCount, int hitCount)
{
    if (stepCount < 1)
        return {};
    if (hitCount < 1)
        return std::vector<bool> ((std::size_t) stepCount, false);
    if (hitCount >= stepCount)
        return std::vector<bool> ((std::size_t) stepCount, true);

    // The first a groups lead, the others are the remainder; each round hands one remainder group
    // to each of the first m leading groups.
    std::vector<std::vector<bool>> groups ((std::size_t) stepCount);
    // For 3 hits in 8 steps the groups go from 1 1 1 0 0 0 0 0 to 10 10 10 0 0 to 100 100 10,
    // which joins to 10010010.
    for (int i = 0; i < stepCount; ++i)
        groups[(std::size_t) i].push_back (i < hitCount);

    std::size_t a = (std::size_t) hitCount;
    std::size_t b = (std::size_t) (stepCount - hitCount);
    while (b > 1)
    {
        const auto m = std::min (a, b);
        for (std::size_t i = 0; i < m; ++i)
            groups[i].insert (groups[i].end(), groups[a + i].begin(), groups[a + i].end());

        groups.erase (groups.begin() + (std::ptrdiff_t) a, groups.begin() + (std::ptrdiff_t) (a + m));
        // Whatever was not paired, leading or remainder groups, forms the new remainder. m is at
        // least 1, so the list shrinks every round and the loop ends.
        b = groups.size() - m;
        a = m;
    }

    std::vector<bool> result;
    result.reserve ((std::size_t) stepCount);
    for (const auto& g : groups)
        result.insert (result.end(), g.begin(), g.end());
    return result;
}

void EuclideanRhythm::rebuildPattern()
{
    const auto fresh = generateEuclidean (std::min (steps.load(), maxSteps), hits.load());
    const int length = (int) fresh.size();

    // Rotation shifts the pattern to the left: 10010010 rotated by 1 becomes 00100101. Negative
    // values count as 0.
    const int r = (rotation > 0 && length > 0) ? rotation % length : 0;
    for (int i = 0; i < length; ++i)
        hitPattern[(std::size_t) i] = fresh[(std::size_t) ((i + r) % length)];

    patternLength = length;
}

// Real-time: [clock] -----------------------------------------------------------------------
bool EuclideanRhythm::transformNote (NoteEvent& event)
{
    if (event.noteOn)
    {
        heldNote = event.note;
        hasHeldNote = true;
    }
    else
    {
        hasHeldNote = false;
    }
    return false;
}

void EuclideanRhythm::process (double deltaBeats)
{
    advanceFrozenTime (deltaBeats);

    const auto ended = [this] (const Note& n) { sendNoteOff (n); };
    // Comes before the early return so a sounding note still ends after the key is released.
    soundingNotes.advance (deltaBeats, ended);

    // The negated test also turns away NaN; a step length of 0 would keep the loop below from
    // ending.
    if (patternLength == 0 || ! isEnabled() || ! hasHeldNote || ! (stepLength > 0.0))
        return;

    stepAccumulator += deltaBeats;
    while (stepAccumulator >= stepLength)
    {
        stepAccumulator -= stepLength;

        // The pattern may have become shorter since the last step: position 12 in a new pattern of
        // 8 continues at 4.
        if (currentStep >= (unsigned) patternLength)
            currentStep = currentStep % (unsigned) patternLength;

        if (hitPattern[currentStep.load()])
        {
            soundingNotes.endPitch (heldNote.pitch, ended);

            NoteEvent on;
            on.note = heldNote;
            on.note.duration = 0.8 * stepLength;
            on.noteOn = true;
            on.beat = 0.0;
            on.port = 0;
            sendNote (on);

            // Takes off the time since the step fell due: with a step of 0.5 and 0.2 beats left
            // over, a note of 0.4 beats has 0.2 to go.
            soundingNotes.add (on.note, on.note.duration - stepAccumulator, ended);
        }

        currentStep = (currentStep + 1) % (unsigned) patternLength;
    }
}

void EuclideanRhythm::reset()
{
    soundingNotes.endAll ([this] (const Note& n) { sendNoteOff (n); });
    currentStep = 0;
    stepAccumulator = 0.0;
    hasHeldNote = false;
}

//==============================================================================
juce::ValueTree EuclideanRhythm::getState() const
{
    auto tree = Transformer::getState();
    tree.setProperty ("steps", steps.load(), nullptr);
    tree.setProperty ("hits", hits.load(), nullptr);
    tree.setProperty ("rotation", rotation.load(), nullptr);
    tree.setProperty ("stepLength", stepLength.load(), nullptr);
    return tree;
}

void EuclideanRhythm::setState (const juce::ValueTree& tree)
{
    const ScopedConnectionLock sl (*this);
    Transformer::setState (tree);
    steps = std::min ((int) tree.getProperty ("steps", 8), maxSteps);
    hits = tree.getProperty ("hits", 3);
    rotation = tree.getProperty ("rotation", 0);

    // A tiny step length would make every tick play thousands of steps; 0 or less still means
    // "not stepping".
    stepLength = tree.getProperty ("stepLength", 0.5);
    if (stepLength > 0.0 && stepLength < minimumStepLength)
        stepLength = minimumStepLength;

    // Must come after the settings above, which it reads, and before the lock is released, since
    // it rewrites the pattern process plays from.
    rebuildPattern();
}
} // namespace zarpo
