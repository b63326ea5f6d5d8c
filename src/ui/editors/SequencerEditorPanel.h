#pragma once

#include "ui/editors/NodeEditorPanel.h"

namespace zarpo
{
class Sequencer;

/** The docked editor of a Sequencer node: its 32 steps as a grid of state letters, the end mode
    and whether a target is connected. [msg] */
class SequencerEditorPanel : public NodeEditorPanel
{
public:
    /** The node may be null or of another kind. */
    explicit SequencerEditorPanel (CompositionNode* node);

    void setNode (CompositionNode* newNode) override;
    int getPreferredHeight() const override { return 220; }
    void paint (juce::Graphics&) override;
    void resized() override;
    void mouseDown (const juce::MouseEvent&) override;

    /** Loads the controls and the target's state count from the node. */
    void updateFromSequencer();

    /** "A".."Z" below 26, the number index + 1 above, an em dash for an empty step. */
    static juce::String stateIndexToLetter (int index);
    /** Where the grid is drawn and clicked; empty until the first layout. */
    juce::Rectangle<float> getGridArea() const noexcept { return gridArea; }
    /** The cell of a step, before its 1 px inset. */
    juce::Rectangle<float> getCellBounds (int step) const noexcept;

    static constexpr int columns = 8;
    static constexpr int rows = 4;

    juce::ComboBox endModeBox;
    juce::Label endModeLabel { {}, "End Mode" };
    juce::Slider jumpSlider { juce::Slider::LinearHorizontal, juce::Slider::TextBoxRight };
    juce::Label jumpLabel { {}, "Jump To" };
    juce::TextButton clearButton { "Clear" };
    juce::Label targetLabel;

private:
    void reportEdit (bool immediate);
    void showJumpControls();

    Sequencer* sequencer = nullptr;
    juce::Rectangle<float> gridArea;
};
} // namespace zarpo
