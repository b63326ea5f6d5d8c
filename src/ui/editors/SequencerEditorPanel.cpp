/*
 * Shows a sequence as an 8 by 4 grid of state letters and turns clicks into new step values.
 * resized() works out gridArea, and both painting and hit testing divide it by the same columns
 * and rows, which keeps the cell that is drawn and the cell that is clicked the same.
 * updateFromSequencer() loads the controls from the node without firing their callbacks, while the
 * callbacks carry user changes the other way and then call reportEdit(). The cached sequencer
 * pointer is null for a node of another kind, so the code tests it before use.
 */
#include "ui/editors/SequencerEditorPanel.h"

#include "composition/Sequencer.h"
#include "core/ZarpoProject.h"
#include "ui/lookandfeel/ZarpoLookAndFeel.h"

namespace zarpo
{
namespace
{
constexpr int topRowHeight = 26;
constexpr int targetLabelHeight = 18;
} // namespace

SequencerEditorPanel::SequencerEditorPanel (CompositionNode* nodeToEdit)
    : NodeEditorPanel (nodeToEdit), sequencer (dynamic_cast<Sequencer*> (nodeToEdit))
{
    const auto labelFont = ZarpoLookAndFeel::getInterStatic (11.0f, ZarpoLookAndFeel::FontWeight::Regular);
    for (auto* label : { &endModeLabel, &jumpLabel, &targetLabel })
    {
        label->setFont (labelFont);
        label->setColour (juce::Label::textColourId, ZarpoLookAndFeel::getDimTextColour());
    }

    // Item ids are the stored end mode plus one, because a ComboBox keeps id 0 for "nothing
    // selected". Loop is stored as 0 and has id 1, so the order of these items must match the
    // numbering of the modes.
    endModeBox.addItem ("Loop", 1);
    endModeBox.addItem ("Hold Last", 2);
    endModeBox.addItem ("Jump To Step", 3);
    endModeBox.setTooltip ("What happens when the sequence reaches its last step");
    endModeBox.setTitle ("End Mode");
    endModeBox.onChange = [this]
    {
        // An id of 0 would be stored as end mode -1, so it is turned away here.
        if (sequencer == nullptr || endModeBox.getSelectedId() <= 0)
            return;
        {
            // The clock reads the end mode when the target's loop completes.
            const CompositionNode::ScopedConnectionLock lock (*sequencer);
            sequencer->endMode = endModeBox.getSelectedId() - 1;
        }
        // Comes after the store, because showJumpControls() reads the mode from the node and not
        // from the box.
        showJumpControls();
        reportEdit (true);
    };
    addAndMakeVisible (endModeBox);
    addAndMakeVisible (endModeLabel);

    // Steps are shown as 1 to 32 but stored as 0 to 31. The callback takes one off and
    // updateFromSequencer() adds it again, so 5 on the slider is stored as 4.
    jumpSlider.setRange (1.0, 32.0, 1.0);
    jumpSlider.setTextBoxStyle (juce::Slider::TextBoxRight, false, 30, 20);
    jumpSlider.setTooltip ("Step the sequence jumps to after the last step");
    jumpSlider.setTitle ("Jump To Step");
    jumpSlider.onValueChange = [this]
    {
        if (sequencer == nullptr)
            return;
        {
            const CompositionNode::ScopedConnectionLock lock (*sequencer);
            sequencer->jumpTarget = juce::jlimit (0, 31, (int) jumpSlider.getValue() - 1);
        }
        // Dragging fires this callback many times, so the edit is reported as not immediate,
        // unlike the single choices of the box and the button.
        reportEdit (false);
    };
    setupSliderReadout (jumpSlider, "Jump Target", {}, 0);
    // Added hidden; showJumpControls() decides when the slider and its label appear.
    addChildComponent (jumpSlider);
    addChildComponent (jumpLabel);

    clearButton.setTooltip ("Clear all steps in the grid");
    clearButton.setTitle ("Clear Steps");
    clearButton.onClick = [this]
    {
        if (sequencer == nullptr)
            return;
        sequencer->clearAllSteps();
        repaint();
        reportEdit (true);
    };
    addAndMakeVisible (clearButton);
    addAndMakeVisible (targetLabel);

    // Runs last, once the controls are set up. It sends no notifications, so opening the panel
    // does not report an edit.
    updateFromSequencer();
}

void SequencerEditorPanel::setNode (CompositionNode* newNode)
{
    NodeEditorPanel::setNode (newNode);
    // The cast pointer has to be renewed together with the base class's node, or edits would still
    // go to the previous sequencer.
    sequencer = dynamic_cast<Sequencer*> (newNode);
    updateFromSequencer();
}

void SequencerEditorPanel::reportEdit (bool immediate)
{
    if (onNodeEdited)
        onNodeEdited (immediate);
}

void SequencerEditorPanel::showJumpControls()
{
    const bool jump = sequencer != nullptr && sequencer->endMode == Sequencer::JumpToStep;
    jumpSlider.setVisible (jump);
    jumpLabel.setVisible (jump);
}

void SequencerEditorPanel::updateFromSequencer()
{
    if (sequencer == nullptr)
        return;
    endModeBox.setSelectedId (sequencer->endMode + 1, juce::dontSendNotification);
    jumpSlider.setValue (sequencer->jumpTarget + 1, juce::dontSendNotification);
    showJumpControls();

    if (sequencer->targetNodeId.isNull())
        targetLabel.setText ("No target (connect to a node)", juce::dontSendNotification);
    else
    {
        // The target's state count is copied into the sequencer, so it is fetched again on each
        // load. Without a project or a matching node the earlier count stays.
        if (project != nullptr)
            if (const auto* target = project->findNodeById (sequencer->targetNodeId))
                sequencer->targetStateCount = target->getNumStates();
        targetLabel.setText ("Target: connected", juce::dontSendNotification);
    }
    repaint();
}

juce::String SequencerEditorPanel::stateIndexToLetter (int index)
{
    if (index < 0)
        return juce::String::charToString ((juce::juce_wchar) 0x2014);
    if (index < 26)
        return juce::String::charToString ((juce::juce_wchar) ('A' + index));
    // State 26 reads "27", counting on from Z as the twenty-sixth.
    return juce::String (index + 1);
}

// Steps run left to right and then down, so step 10 is column 2 of row 1, counted from 0. The step
// is not range checked, and callers must pass 0 to 31 to stay inside the grid.
juce::Rectangle<float> SequencerEditorPanel::getCellBounds (int step) const noexcept
{
    const float w = gridArea.getWidth() / (float) columns;
    const float h = gridArea.getHeight() / (float) rows;
    const int column = step % columns, row = step / columns;
    return { gridArea.getX() + (float) column * w, gridArea.getY() + (float) row * h, w, h };
}

void SequencerEditorPanel::resized()
{
    NodeEditorPanel::resized();
    const auto content = getContentBounds();
    const int x0 = content.getX() + 4;
    const int inner = juce::jmax (0, content.getWidth() - 8);

    // A short panel squeezes the top row, and the jmin and jmax calls keep sizes from going below
    // zero.
    const int rowH = juce::jmin (topRowHeight, content.getHeight());
    juce::Rectangle<int> top (x0, content.getY() + 2, inner, juce::jmax (0, rowH - 4));
    // Cuts a piece off the left of what remains; a call whose result is dropped leaves a gap.
    // Clear takes its 50 px from the right before these, and the pieces add up to 311 px, so below
    // 361 px the jump slider is the first to shrink.
    const auto take = [&top] (int width)
    {
        auto r = top.removeFromLeft (juce::jmin (width, top.getWidth()));
        return r;
    };
    auto clearArea = top.removeFromRight (juce::jmin (50, top.getWidth()));
    endModeLabel.setBounds (take (60));
    take (4);
    endModeBox.setBounds (take (105));
    take (8);
    jumpLabel.setBounds (take (50));
    take (4);
    jumpSlider.setBounds (take (80));
    clearButton.setBounds (clearArea);

    const int targetY = content.getY() + rowH + 4;
    targetLabel.setBounds (x0, targetY, inner, targetLabelHeight);
    const int gridY = targetY + targetLabelHeight + 6;
    const int gridBottom = content.getBottom() - 2;
    // The grid gets what is left below the target label. With no height left, paint() draws no
    // cells and mouseDown() passes clicks to the base class.
    gridArea = juce::Rectangle<int> (x0, gridY, inner, juce::jmax (0, gridBottom - gridY)).toFloat();
}

void SequencerEditorPanel::paint (juce::Graphics& g)
{
    NodeEditorPanel::paint (g);
    if (sequencer == nullptr || gridArea.getWidth() <= 0.0f || gridArea.getHeight() <= 0.0f)
        return;

    const auto surface = ZarpoLookAndFeel::getSurfaceColour();
    const auto accent = ZarpoLookAndFeel::getAccentColour();
    const auto text = ZarpoLookAndFeel::getTextColour();
    const auto invalidBackground = ZarpoLookAndFeel::getInvalidBackground();
    const auto invalidDark = ZarpoLookAndFeel::getInvalidDarkBackground();
    const auto invalidForeground = ZarpoLookAndFeel::getInvalidForeground();
    // Read once, so that a single paint cannot mark two cells as current.
    const int current = sequencer->currentStep;

    g.setFont (ZarpoLookAndFeel::getInterStatic (12.0f, ZarpoLookAndFeel::FontWeight::Regular));
    for (int step = 0; step < Sequencer::numSteps; ++step)
    {
        const auto cell = getCellBounds (step).reduced (1.0f);
        const int state = sequencer->getStep (step);
        const bool isCurrent = step == current;
        const bool valid = sequencer->isStepValid (step);

        juce::Colour fill, ink;
        juce::Colour outline = juce::Colours::transparentBlack;
        // An invalid step keeps the invalid colours even when it is current; the stronger fill and
        // the outline then tell it apart.
        if (! valid)
        {
            ink = invalidForeground;
            fill = isCurrent ? invalidBackground.withAlpha (0.45f) : invalidDark.withAlpha (0.35f);
            if (isCurrent)
                outline = invalidForeground;
        }
        else
        {
            ink = state < 0 ? text.withAlpha (0.3f) : text;
            fill = isCurrent ? accent.withAlpha (0.4f) : (state < 0 ? surface.darker (0.1f) : surface.brighter (0.15f));
            if (isCurrent)
                outline = accent;
        }

        g.setColour (fill);
        g.fillRoundedRectangle (cell, 3.0f);
        if (! outline.isTransparent())
        {
            g.setColour (outline);
            g.drawRoundedRectangle (cell, 3.0f, 1.5f);
        }
        g.setColour (ink);
        g.drawText (stateIndexToLetter (state), cell, juce::Justification::centred, false);
    }
}

void SequencerEditorPanel::mouseDown (const juce::MouseEvent& e)
{
    const auto pos = e.position;
    // The right and bottom edges are excluded, since a point on them would divide out to column 8
    // or row 4. The range check below catches what float rounding may still let through.
    const bool inside = pos.x >= gridArea.getX() && pos.y >= gridArea.getY() && pos.x < gridArea.getRight()
                        && pos.y < gridArea.getBottom();
    if (sequencer == nullptr || gridArea.isEmpty() || ! inside)
    {
        NodeEditorPanel::mouseDown (e);
        return;
    }
    const int column = (int) ((pos.x - gridArea.getX()) / (gridArea.getWidth() / (float) columns));
    const int row = (int) ((pos.y - gridArea.getY()) / (gridArea.getHeight() / (float) rows));
    if (column < 0 || column >= columns || row < 0 || row >= rows)
        return;

    const int step = column + columns * row;
    const int state = sequencer->getStep (step);
    // Clicks cycle through empty (-1) and the states 0 to 15. A left click goes up, from P to
    // empty and from empty to A; a right click goes down, from A to empty and from empty to P.
    int next = 0;
    if (e.mods.isRightButtonDown())
        next = state < 0 ? 15 : state - 1;
    else
        next = state >= 15 ? -1 : state + 1;
    sequencer->setStep (step, next);
    repaint();
    reportEdit (true);
}
} // namespace zarpo
