/*
 * Draws a sequencer's steps as a grid of letters and highlights the one playing. paintNode draws
 * the mode and all cells in their resting look, and paintMoving covers the current cell and draws
 * it again highlighted. updateVisualState notices a step change and repaints just the two cells
 * involved. All three place cells through cellArea, so the highlight lands exactly on the grid.
 */
#include "ui/canvas/SequencerNodeComponent.h"

#include "composition/Sequencer.h"
#include "ui/lookandfeel/ZarpoLookAndFeel.h"

namespace zarpo
{
using LF = ZarpoLookAndFeel;

SequencerNodeComponent::SequencerNodeComponent (Sequencer* sequencerToShow) : NodeComponent (sequencerToShow), sequencer (sequencerToShow)
{
    setSize (160, 100);
}

juce::Colour SequencerNodeComponent::getNodeColour() const
{
    return LF::getControlSignalColour();
}

void SequencerNodeComponent::updateVisualState()
{
    if (sequencer == nullptr)
        return;
    // Read once, so the range tests and lastStep agree even if playback moves on meanwhile.
    // lastStep begins at -1, so a first call that finds any other step pulses.
    if (const int step = sequencer->currentStep; step != lastStep)
    {
        // The highlight moves from one cell to the next; the grid stays in the picture.
        const auto content = getContentArea();
        if (lastStep >= 0 && lastStep < numSteps)
            repaintArea (cellArea (content, lastStep));
        if (step >= 0 && step < numSteps)
            repaintArea (cellArea (content, step));
        lastStep = step;
        activityPulse = 1.0f;
    }
}

std::optional<juce::uint64> SequencerNodeComponent::getContentDigest()
{
    BoxPicture::Digest d;
    if (sequencer == nullptr)
        return d.get();
    d.add (sequencer->endMode);
    // Validity is added beside the value because a step can keep its letter and still change its
    // look.
    for (int s = 0; s < numSteps; ++s)
        d.add (sequencer->getStep (s)).add (sequencer->isStepValid (s));
    for (auto colour : { LF::getDimTextColour(), LF::getSurfaceInset(), LF::getSurfaceRaised(), LF::getInvalidBackground(),
                         LF::getInvalidDarkBackground(), LF::getInvalidForeground() })
        d.add (colour);
    return d.get();
}

juce::Rectangle<float> SequencerNodeComponent::cellArea (juce::Rectangle<float> r, int s)
{
    // For a content of 148 x 80 at (0, 0), a column is 18 wide and a row 16 high below the 12-unit
    // mode line. Step 11 is row 1, column 3, so its cell starts at (56.5, 30.5) and measures 17 x
    // 15, leaving a gap of 1 between cells.
    const float hh = std::min (12.0f, r.getHeight());
    const float cw = std::max (0.0f, (r.getWidth() - 4.0f) / 8.0f);
    const float ch = std::max (0.0f, (r.getHeight() - hh - 4.0f) / 4.0f);
    const int row = s / 8, column = s % 8;
    return { r.getX() + 2.0f + (float) column * cw + 0.5f, r.getY() + hh + 2.0f + (float) row * ch + 0.5f, std::max (0.0f, cw - 1.0f),
             std::max (0.0f, ch - 1.0f) };
}

void SequencerNodeComponent::paintCell (juce::Graphics& g, juce::Rectangle<float> cell, int s, bool isCurrent) const
{
    // Callers make sure sequencer is not null and set the font. A negative state is an empty step
    // without a letter; 0 is "A" and 2 is "C".
    const int state = sequencer->getStep (s);
    juce::Colour fill, letter;
    if (state < 0)
        fill = isCurrent ? LF::getAccentColour().withAlpha (0.6f) : LF::getSurfaceInset();
    else if (sequencer->isStepValid (s))
        fill = isCurrent ? LF::getAccentColour().withAlpha (0.6f) : LF::getSurfaceRaised(), letter = LF::getTextColour().withAlpha (0.8f);
    else
        fill = isCurrent ? LF::getInvalidBackground().withAlpha (0.5f) : LF::getInvalidDarkBackground().withAlpha (0.35f),
        letter = LF::getInvalidForeground().withAlpha (0.8f);

    g.setColour (fill);
    g.fillRoundedRectangle (cell, 2.0f);
    if (state >= 0)
    {
        g.setColour (letter);
        g.drawText (juce::String::charToString ((juce::juce_wchar) ('A' + state)), cell, juce::Justification::centred, true);
    }
}

void SequencerNodeComponent::paintNode (juce::Graphics& g, juce::Rectangle<float> r)
{
    if (sequencer == nullptr)
        return;

    const float hh = std::min (12.0f, r.getHeight());
    static const char* const modes[] { "Loop", "Hold", "Jump" };
    // One read serves both the range test and the index. A mode outside 0 to 2 shows the label
    // with no name after it.
    const int mode = sequencer->endMode;
    g.setColour (LF::getDimTextColour());
    g.setFont (juce::Font (9.0f));
    g.drawText (juce::String ("Mode: ") + (mode >= 0 && mode <= 2 ? modes[mode] : ""), juce::Rectangle<float> (r.getX(), r.getY(), r.getWidth(), hh),
                juce::Justification::centredLeft, true);

    g.setFont (juce::Font (8.0f));
    for (int s = 0; s < numSteps; ++s)
        paintCell (g, cellArea (r, s), s, false);
}

void SequencerNodeComponent::paintMoving (juce::Graphics& g, juce::Rectangle<float> r)
{
    // A null sequencer becomes -1, so the range test below handles it together with a step that
    // has no cell.
    const int current = sequencer != nullptr ? sequencer->currentStep.load() : -1;
    if (current < 0 || current >= numSteps)
        return;
    // The cell's resting look in the picture is covered by the box's surface first, so the
    // highlight looks as it would painted alone.
    const auto cell = cellArea (r, current);
    g.setColour (LF::getSurfaceColour());
    g.fillRect (cell);
    // The same size as in paintNode, so the letter does not change size when its cell lights up.
    g.setFont (juce::Font (8.0f));
    paintCell (g, cell, current, true);
}
} // namespace zarpo
