/*
 * Supplies the velocity lane with the notes of the pattern's active state and writes its edits
 * back. Each item carries the note's list index, which later get and set calls use to find the
 * same note, so an index stops being dependable once the list is reordered or shortened. Reads
 * hold the list's spin lock, and writes hold the node's connection lock. The view values are
 * fetched from the panel's grid on each call.
 */
#include "ui/editors/PatternVelocityDataSource.h"

#include "composition/Pattern.h"
#include "ui/editors/PianoRollGrid.h"

namespace zarpo
{
using Source = PatternEditorPanel::PatternVelocityDataSource;

namespace
{
// The stored index is clamped before use, so a value outside 0 to maxStates - 1 still selects an
// existing state.
Pattern::PatternState& activeStateOf (Pattern& pattern)
{
    return pattern.states[(size_t) juce::jlimit (0, Pattern::maxStates - 1, pattern.activeState.load())];
}
} // namespace

std::vector<Source::VelocityItem> Source::getVelocityItems() const
{
    std::vector<VelocityItem> items;
    auto* pattern = panel->pattern;
    if (pattern == nullptr)
        return items;
    const auto& selected = panel->getGrid().selectedNotes;
    const juce::SpinLock::ScopedLockType copyLock (pattern->noteListLock);
    const auto& notes = activeStateOf (*pattern).notes;
    items.reserve (notes.size());
    // With nothing selected in the grid, each item is marked as selected; otherwise just the
    // indices in the set are.
    for (int i = 0; i < (int) notes.size(); ++i)
        items.push_back ({ notes[(size_t) i].start, notes[(size_t) i].velocity, selected.empty() || selected.count (i) != 0, i });
    return items;
}

template <typename Write>
void Source::writeNote (int index, Write&& write)
{
    auto* pattern = panel->pattern;
    if (pattern == nullptr || index < 0)
        return;
    CompositionNode::ScopedConnectionLock lock (*pattern);
    auto& notes = activeStateOf (*pattern).notes;
    // The size is tested under the same lock as the write, because the list may have shrunk since
    // the lane received this index.
    if (index < (int) notes.size())
        write (notes[(size_t) index]);
}

// A missing pattern or an index outside the list reads as 0.
float Source::readNote (int index, float Note::*field) const
{
    auto* pattern = panel->pattern;
    if (pattern == nullptr || index < 0)
        return 0.0f;
    const juce::SpinLock::ScopedLockType copyLock (pattern->noteListLock);
    const auto& notes = activeStateOf (*pattern).notes;
    return index < (int) notes.size() ? notes[(size_t) index].*field : 0.0f;
}

void Source::setVelocityForItem (int index, float value)
{
    // A stem drawn to the bottom keeps a sounding note.
    writeNote (index, [value] (Note& n) { n.velocity = juce::jlimit (0.01f, 1.0f, value); });
}

void Source::setAftertouchForItem (int index, float value)
{
    writeNote (index, [value] (Note& n) { n.aftertouch = juce::jlimit (0.0f, 1.0f, value); });
}

void Source::setPressureForItem (int index, float value)
{
    writeNote (index, [value] (Note& n) { n.pressure = juce::jlimit (0.0f, 1.0f, value); });
}

void Source::setSlideForItem (int index, float value)
{
    writeNote (index, [value] (Note& n) { n.slide = juce::jlimit (0.0f, 1.0f, value); });
}

// Bend runs both ways around 0, hence the lower limit of -1.
void Source::setPitchBendForItem (int index, float value)
{
    writeNote (index, [value] (Note& n) { n.pitchBend = juce::jlimit (-1.0f, 1.0f, value); });
}

float Source::getAftertouchForItem (int index) const { return readNote (index, &Note::aftertouch); }
float Source::getPressureForItem (int index) const { return readNote (index, &Note::pressure); }
float Source::getSlideForItem (int index) const { return readNote (index, &Note::slide); }
float Source::getPitchBendForItem (int index) const { return readNote (index, &Note::pitchBend); }

double Source::getVisibleLength() const
{
    return panel->pattern != nullptr ? activeStateOf (*panel->pattern).length : 4.0;
}

float Source::getHorizontalZoom() const { return panel->getGrid().horizontalZoom; }
float Source::getHorizontalScrollOffset() const { return panel->getGrid().horizontalScrollOffset; }
} // namespace zarpo
