/*
 * Turns held keys into a stepped stream of single notes. transformNote keeps the held pitches and
 * rebuilds the sequence from them; process collects elapsed beats and, for each full step, has
 * playStep take a pitch from getNextNote, send its note-on and enter it in soundingNotes, through
 * which the note-off follows once the gate has run out. The sequence is a stored result, so a
 * changed pattern order or octave range shows in it only after rebuildSequence.
 */
#include "composition/transformers/Arpeggiator.h"
#include "engine/OutsideText.h"

#include "composition/RandomDraws.h"

#include <algorithm>
#include <array>
#include <functional>

namespace zarpo
{
namespace
{
constexpr double minimumRate = 0.0625;
// Every octave of the held notes, plus the turn of Up/Down and Down/Up.
constexpr std::size_t maxSequenceLength = Arpeggiator::maxHeldNotes * Arpeggiator::maxOctaveRange * 2;
} // namespace

Arpeggiator::Arpeggiator() : Transformer ("Arpeggiator")
{
    addModulatableParam ("rate", "Rate", 0.0625f, 2.0f, 0.25f);
    // With the largest sizes reserved here, the push_backs on the clock thread need no allocation;
    // the sequence takes up to 128 * 4 * 2 = 1024 entries.
    heldNotes.reserve (maxHeldNotes);
    sequence.reserve (maxSequenceLength);
}

// Real-time: [clock] -----------------------------------------------------------------------
bool Arpeggiator::transformNote (NoteEvent& event)
{
    const int pitch = event.note.pitch;

    if (event.noteOn)
    {
        // Duplicates stay out, so a pitch struck twice is released by its first note-off.
        if (std::find (heldNotes.begin(), heldNotes.end(), pitch) != heldNotes.end()
            || heldNotes.size() >= maxHeldNotes)
            return false;

        heldNotes.push_back (pitch);
    }
    else
    {
        heldNotes.erase (std::remove (heldNotes.begin(), heldNotes.end(), pitch), heldNotes.end());
    }

    rebuildSequence();
    return false;
}

void Arpeggiator::rebuildSequence() noexcept
{
    sequence.clear();
    if (heldNotes.empty())
        return;

    // Sorting works on a local copy because heldNotes must keep arrival order, which Order plays.
    std::array<int, maxHeldNotes> order {};
    const auto held = std::min (heldNotes.size(), maxHeldNotes);
    std::copy_n (heldNotes.begin(), held, order.begin());
    const auto orderEnd = order.begin() + (std::ptrdiff_t) held;

    if (pattern == Up || pattern == UpDown)
        std::sort (order.begin(), orderEnd);
    else if (pattern == Down || pattern == DownUp)
        std::sort (order.begin(), orderEnd, std::greater<int>());

    // octaveRange is public and can be set past the limit, so it is capped here too; 0 or less
    // gives an empty sequence and silence.
    const int octaves = std::min (octaveRange.load(), maxOctaveRange);
    // Octaves climb even for Down: 60, 64, 67 over two octaves play as 67 64 60 79 76 72.
    for (int o = 0; o < octaves; ++o)
        for (auto q = order.begin(); q != orderEnd; ++q)
            sequence.push_back (*q + 12 * o);

    // The way back leaves out both ends, which would otherwise sound twice in a row: 60 64 67
    // becomes 60 64 67 64.
    if ((pattern == UpDown || pattern == DownUp) && sequence.size() > 2)
        for (auto k = sequence.size() - 2; k >= 1; --k)
            sequence.push_back (sequence[k]);

    if (sequenceIndex >= sequence.size())
        sequenceIndex = 0;
}

int Arpeggiator::getNextNote() noexcept
{
    if (sequence.empty())
        return -1;

    if (pattern == Random)
        return sequence[random::uniformInt<std::size_t> (getRandomEngine(), 0, sequence.size() - 1)];

    const int pitch = sequence[sequenceIndex.load()];
    sequenceIndex = (sequenceIndex + 1) % sequence.size();
    return pitch;
}

void Arpeggiator::process (double deltaBeats)
{
    advanceFrozenTime (deltaBeats);

    // Runs before the early return, so notes still end on time once the keys are up or the
    // arpeggiator is disabled.
    soundingNotes.advance (deltaBeats, [this] (const Note& n) { sendNoteOff (n); });

    if (sequence.empty() || ! isEnabled())
        return;

    // The parameter keeps the rate within its range; the bare member is kept off zero the same way.
    const double stepRate = findParam ("rate") != nullptr ? (double) getSetting ("rate", (float) rate)
                                                          : std::max (rate.load(), minimumRate);

    stepAccumulator += deltaBeats;
    while (stepAccumulator >= stepRate)
    {
        // Subtracting first leaves in stepAccumulator how long ago this step fell due, which
        // playStep needs. At a rate of 0.25, a tick of 0.6 beats plays two steps, 0.35 and 0.1
        // beats late.
        stepAccumulator -= stepRate;
        playStep (stepRate);
    }
}

void Arpeggiator::playStep (double stepRate)
{
    const int p = getNextNote();
    // Upper octaves can pass 127; such a step stays silent but still uses up its place.
    if (p < 0 || p > 127)
        return;

    const auto ended = [this] (const Note& n) { sendNoteOff (n); };
    soundingNotes.endPitch (p, ended);

    NoteEvent on;
    on.note.start = 0.0;
    on.note.duration = (double) gateLength * stepRate;
    on.note.pitch = p;
    on.note.velocity = 0.8f;
    on.note.channel = 1;
    on.noteOn = true;
    on.beat = 0.0;
    on.port = 0;
    sendNote (on);

    // The step fell due stepAccumulator beats ago, so that much of the gate is spent: 0.8 * 0.25 =
    // 0.2 beats, minus 0.1, leaves 0.1.
    soundingNotes.add (on.note, on.note.duration - stepAccumulator, ended);
}

bool Arpeggiator::tryCopySequence (std::vector<int>& out) const
{
    if (connectionLock == nullptr)
    {
        out = sequence;
        return true;
    }

    const juce::ScopedTryLock tl (*connectionLock);
    if (! tl.isLocked())
        return false;

    out = sequence;
    return true;
}

void Arpeggiator::reset()
{
    soundingNotes.endAll ([this] (const Note& n) { sendNoteOff (n); });
    heldNotes.clear();
    sequence.clear();
    sequenceIndex = 0;
    stepAccumulator = 0.0;
}

//==============================================================================
juce::ValueTree Arpeggiator::getState() const
{
    auto tree = Transformer::getState();
    tree.setProperty ("pattern", pattern.load(), nullptr);
    tree.setProperty ("rate", rate.load(), nullptr);
    tree.setProperty ("octaveRange", octaveRange.load(), nullptr);
    tree.setProperty ("gateLength", (double) gateLength, nullptr);
    return tree;
}

void Arpeggiator::setState (const juce::ValueTree& tree)
{
    const ScopedConnectionLock sl (*this);
    Transformer::setState (tree);
    pattern = tree.getProperty ("pattern", 0);
    rate = tree.getProperty ("rate", 0.25);
    octaveRange = std::min ((int) tree.getProperty ("octaveRange", 1), maxOctaveRange);
    gateLength = engine::outsidetext::readFiniteFloat (tree, "gateLength", 0.8);
}
} // namespace zarpo
