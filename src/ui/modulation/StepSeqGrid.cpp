/*
 * Draws a step sequencer's values as bars around a centre line and lets the mouse paint them.
 * Presses and drags share editAt(), which turns a position into a step and a value and writes it
 * to the source. Painting first copies the source's steps and current step into members, then
 * draws from that copy, so the grid still has content after the source is gone. A timer runs from
 * construction to destruction, and pollCurrentStep() repaints when the playing step has moved.
 */
#include "ui/modulation/StepSeqGrid.h"

#include "modulation/ModulationMatrix.h"
#include "modulation/StepSequencerSource.h"
#include "ui/lookandfeel/ZarpoLookAndFeel.h"

#include <cmath>

namespace zarpo
{
StepSeqGrid::StepSeqGrid (ModulationMatrix* owningMatrix, const juce::Uuid& id) : matrix (owningMatrix), sourceId (id)
{
    startTimerHz (pollRateHz);
}

StepSeqGrid::~StepSeqGrid() { stopTimer(); }

// Null when the id is unknown or belongs to another kind of source; callers must check.
StepSequencerSource* StepSeqGrid::findSource() const
{
    return dynamic_cast<StepSequencerSource*> (matrix->getSourceUnlocked (sourceId));
}

void StepSeqGrid::setAccent (juce::Colour newAccent)
{
    accent = newAccent;
    repaint();
}

void StepSeqGrid::mouseDown (const juce::MouseEvent& e) { editAt (e.position); }
void StepSeqGrid::mouseDrag (const juce::MouseEvent& e) { editAt (e.position); }

// The column comes from x: at 160 px and 16 steps, x = 35 gives 3.5, cut to step 3. The checks for
// no steps and an empty area come first, because they guard the index limit and the divisions.
void StepSeqGrid::editAt (juce::Point<float> position)
{
    auto* s = findSource();
    if (s == nullptr)
        return;
    const int n = s->getNumSteps();
    if (n <= 0)
        return;
    const auto b = getLocalBounds();
    const float w = (float) b.getWidth(), h = (float) b.getHeight();
    if (w <= 0.0f || h <= 0.0f)
        return;
    // Past either side a drag keeps painting the outermost step.
    const int index = juce::jlimit (0, n - 1, (int) (position.x / w * (float) n));
    // Up is positive, with 0 at mid-height: in a grid 100 px high, y = 25 gives (50 - 25) / 50 =
    // 0.5 and y = 100 gives -1. Dragging beyond the top or bottom holds at 1 or -1.
    const float centre = (float) (b.getY() + b.getHeight() / 2);
    const float value = juce::jlimit (-1.0f, 1.0f, (centre - position.y) / (0.5f * h));
    s->setStepValue (index, value);
    repaint();
}

void StepSeqGrid::paint (juce::Graphics& g)
{
    const auto b = getLocalBounds().toFloat();
    g.setColour (ZarpoLookAndFeel::getModMatrixBackground().withAlpha (0.7f));
    g.fillRoundedRectangle (b, 4.0f);

    // A source removed from outside is not read: the grid keeps drawing the steps it drew last.
    if (auto* s = findSource())
    {
        shownSteps.resize ((size_t) juce::jmax (0, s->getNumSteps()));
        for (size_t i = 0; i < shownSteps.size(); ++i)
            shownSteps[i] = s->getStepValue ((int) i);
        shownCurrentStep = s->currentStep.load (std::memory_order_relaxed);
    }
    const int n = (int) shownSteps.size();
    const auto grid = ZarpoLookAndFeel::getModMatrixGrid();
    if (n > 0)
    {
        // Full scale stops 4 px short of the edge: a height of 68 gives m = 34 and scale = 30, so
        // a value of 0.5 draws a bar of 15 above the centre.
        const float m = 0.5f * b.getHeight(), c = b.getY() + m, scale = m - 4.0f;
        const float stepWidth = b.getWidth() / (float) n;
        g.setColour (grid.withAlpha (0.5f));
        g.drawHorizontalLine ((int) c, b.getX(), b.getRight());

        for (int i = 0; i < n; ++i)
        {
            const float v = shownSteps[(size_t) i], left = b.getX() + (float) i * stepWidth;
            float bar, top;
            // Values beyond -1 or 1 are drawn at full length, so a bar cannot run out of the grid.
            if (v < -1.0f)
                bar = scale, top = c;
            else if (v > 1.0f)
                bar = scale, top = c - scale;
            else
                bar = std::abs (v) * scale, top = v >= 0.0f ? c - bar : c;
            g.setColour (i == shownCurrentStep ? accent : accent.withAlpha (0.6f));
            // The extra 2 px of height keep a step of value 0 visible as a thin strip; the width
            // leaves 1 px free on each side.
            g.fillRoundedRectangle (left + 1.0f, top, stepWidth - 2.0f, bar + 2.0f, 1.5f);
            if (i >= 1)
            {
                g.setColour (grid.withAlpha (0.3f));
                g.drawVerticalLine ((int) left, b.getY() + 2.0f, b.getBottom() - 2.0f);
            }
        }
    }
    g.setColour (grid.withAlpha (0.4f));
    g.drawRoundedRectangle (b.getX() + 0.5f, b.getY() + 0.5f, juce::jmax (0.0f, b.getWidth() - 1.0f),
                            juce::jmax (0.0f, b.getHeight() - 1.0f), 4.0f, 1.0f);
}

// Compares with the step seen at the last poll, so a standing sequencer costs no repaints. Changed
// step values alone do not trigger one here.
void StepSeqGrid::pollCurrentStep()
{
    auto* s = findSource();
    if (s == nullptr)
        return;
    const int current = s->currentStep.load (std::memory_order_relaxed);
    if (current == lastPaintedStep)
        return;
    lastPaintedStep = current;
    repaint();
}
} // namespace zarpo
