/*
 * Draws a pattern's notes as a miniature with moving lane playheads over it. Each frame,
 * updateVisualState compares the pattern's lane states with the cached ones and repaints just the
 * strips that changed. At paint time the digest copies the notes and hashes them, paintNode draws
 * from that same copy, and paintMoving adds the playheads from the cached lanes. Sharing noteCopy
 * keeps digest and drawing in agreement, and the note list's lock is held only while copying.
 */
#include "ui/canvas/PatternNodeComponent.h"

#include "composition/Pattern.h"
#include "ui/lookandfeel/ZarpoLookAndFeel.h"

#include <cmath>

namespace zarpo
{
using LF = ZarpoLookAndFeel;

PatternNodeComponent::PatternNodeComponent (Pattern* patternToShow) : NodeComponent (patternToShow), pattern (patternToShow)
{
    setSize (160, 110);
}

int PatternNodeComponent::getNumOutputPorts() const
{
    if (pattern == nullptr)
        return 1;
    // The active index is clamped before it is used as a subscript, so an index of -1 reads state
    // 0.
    return pattern->states[(size_t) juce::jlimit (0, Pattern::maxStates - 1, pattern->getActiveStateIndex())].outputRouting == 1 ? 4 : 1;
}

juce::Point<float> PatternNodeComponent::getOutputPortPosition (int port) const
{
    return NodeComponent::getOutputPortPosition (port);
}

juce::Colour PatternNodeComponent::getNodeColour() const
{
    return LF::getNodeColour (0);
}

void PatternNodeComponent::updateVisualState()
{
    if (pattern == nullptr)
        return;

    const auto visual = pattern->getLaneVisualStates();
    bool sounding = false, changed = false;
    for (size_t i = 0; i < lanes.size(); ++i)
    {
        // One sounding lane is enough to set the pulse to full, and it is set again every frame
        // while notes last, even when no playhead moved.
        sounding = sounding || visual[i].activeNoteCount > 0;
        changed = changed || std::abs (visual[i].position - lanes[i].position) > 1.0e-9
                  || visual[i].activeNoteCount != lanes[i].soundingNotes;
    }
    if (sounding)
        activityPulse = 1.0f;
    if (changed)
    {
        // Only the playheads move; the notes stay in the picture.
        const auto content = getContentArea();
        for (size_t i = 0; i < lanes.size(); ++i)
        {
            // The old position must still be in lanes here, since repaintLine needs both places to
            // erase the previous line; the cache is overwritten only afterwards.
            if (std::abs (visual[i].position - lanes[i].position) > 1.0e-9)
                repaintLine (content, lanes[i].position, visual[i].position);
            lanes[i] = { visual[i].position, visual[i].activeNoteCount, visual[i].movingForward };
        }
    }
}

void PatternNodeComponent::copyNotes()
{
    // Mutation swaps the note list on the clock thread under this lock; while it is busy the
    // last copy is drawn again.
    const auto& state = pattern->states[(size_t) juce::jlimit (0, Pattern::maxStates - 1, pattern->getActiveStateIndex())];
    // Both callers check pattern for null first. The lock is released on return, so hashing and
    // drawing work on the copy without holding it.
    const juce::SpinLock::ScopedTryLockType tl (pattern->noteListLock);
    if (tl.isLocked())
        noteCopy.assign (state.notes.begin(), state.notes.end());
}

std::optional<juce::uint64> PatternNodeComponent::getContentDigest()
{
    BoxPicture::Digest d;
    if (pattern == nullptr)
        return d.get();
    copyNotes();
    // Marks the copy as belonging to this paint, so paintNode won't copy again and draw notes that
    // differ from those hashed.
    copiedForPaint = getPaintSerial();
    d.add (pattern->getActiveStateIndex()).add (noteCopy.size());
    for (const auto& n : noteCopy)
        d.add (n.start).add (n.duration).add (n.pitch);
    // Length scales every note horizontally and the two colours are used by paintNode, so a change
    // in any of them must change the digest too.
    d.add (pattern->states[(size_t) juce::jlimit (0, Pattern::maxStates - 1, pattern->getActiveStateIndex())].length);
    d.add (LF::getAccentColour()).add (LF::getDimTextColour());
    return d.get();
}

void PatternNodeComponent::paintNode (juce::Graphics& g, juce::Rectangle<float> r)
{
    if (pattern == nullptr)
        return;

    const auto& state = pattern->states[(size_t) juce::jlimit (0, Pattern::maxStates - 1, pattern->getActiveStateIndex())];
    // The digest of this paint copied the notes already; a box painted directly copies them here.
    if (copiedForPaint != getPaintSerial())
        copyNotes();

    if (noteCopy.empty())
    {
        g.setColour (LF::getDimTextColour());
        g.setFont (g.getCurrentFont().withHeight (10.0f));
        g.drawText ("Empty", r, juce::Justification::centred, true);
        return;
    }

    int lo = 127, hi = 0;
    for (auto& n : noteCopy)
        lo = std::min (lo, n.pitch), hi = std::max (hi, n.pitch);
    // Pitches 60 to 64 give a range of 4 and five rows, with 64 at the top and 60 at the bottom. A
    // single pitch gives range 1, so its notes fill the lower of two rows.
    const int range = std::max (1, hi - lo);
    const double length = state.length;
    const float rowHeight = r.getHeight() / (float) (range + 1);

    g.setColour (LF::getAccentColour());
    if (length > 0.0 && std::isfinite (length))
        for (auto& n : noteCopy)
        {
            if (! std::isfinite (n.start) || ! std::isfinite (n.duration))
                continue;   // a damaged note has no place to be drawn
            const auto startFraction = n.start / length;
            if (startFraction >= 1.0 || startFraction + n.duration / length <= 0.0)
                continue;   // wholly outside the pattern's span, however far (a damaged file)
            const auto left = r.getX() + (float) juce::jmax (0.0, startFraction) * r.getWidth();
            // With length 4 and a content width of 100, a note at 3 lasting 2 starts at 75 and is
            // cut from 50 to 25 wide. The inner jmax keeps the upper limit from falling below the
            // 2-unit minimum near the right edge.
            const auto width = juce::jlimit (2.0f, juce::jmax (2.0f, r.getRight() - left),
                                             (float) (n.duration / length) * r.getWidth());
            const auto top = r.getY() + r.getHeight() - (float) (n.pitch - lo + 1) * rowHeight;
            g.fillRoundedRectangle (left, top, width, rowHeight, 1.0f);
        }
}

void PatternNodeComponent::paintMoving (juce::Graphics& g, juce::Rectangle<float> r)
{
    if (pattern == nullptr || noteCopy.empty())
        return;   // an empty pattern shows its label alone
    for (size_t i = 0; i < lanes.size(); ++i)
    {
        const double p = lanes[i].position;
        // Written as a negated range so that a NaN position is skipped as well; a lane at exactly
        // 0 shows no line.
        if (! pattern->lanes[i].enabled || ! (p > 0.0 && p <= 1.0))
            continue;
        const float x = r.getX() + (float) p * r.getWidth();
        // The lane colours are pale (lane 0 is white): on a light theme's surface they are
        // darkened so the playhead still reads.
        auto colour = juce::Colour (Pattern::laneColours[i]);
        if (LF::getSurfaceColour().getPerceivedBrightness() > 0.5f)
            colour = colour.darker (1.2f);
        g.setColour (colour.withAlpha (0.7f));
        // Two units is the widest line that lineArea covers; a thicker one could leave traces when
        // repaintLine clears its old place.
        g.drawLine (x, r.getY(), x, r.getBottom(), 2.0f);
    }
}
} // namespace zarpo
