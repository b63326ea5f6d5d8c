#pragma once

#include "ui/editors/NodeEditorPanel.h"
#include "ui/editors/LaneControlStrip.h"
#include "ui/editors/VelocityLaneComponent.h"
#include "ui/widgets/FileDragButton.h"
#include "ui/widgets/StateSelector.h"

#include <array>
#include <cstdint>
#include <memory>

namespace zarpo
{
class Pattern;

/** The docked editor of a Pattern node: state row, toolbar, note grid, mutation row, stem lane and lane strips. [msg] */
class PatternEditorPanel : public NodeEditorPanel, public juce::FileDragAndDropTarget
{
public:
    class PianoRollGrid;
    class PatternVelocityDataSource;

    explicit PatternEditorPanel (CompositionNode* node);
    ~PatternEditorPanel() override;

    int getPreferredHeight() const override { return 400; }
    /** The toolbar, mutation row, velocity lane and lane strips whole over a grid of a few rows. */
    int getMinimumHeight() const override { return 280; }
    /** Re-targets every child to the node; anything but a Pattern leaves the controls inert. */
    void setNode (CompositionNode* newNode) override;
    void resized() override;

    /** Shows the active state's length, routing, lanes and mutation settings again. */
    void updateFromPattern();
    /** Writes the toggle and the six sliders into the active state's mutation settings. */
    void applyMutationChanges();

    PianoRollGrid& getGrid() const noexcept { return *grid; }

    //==============================================================================
    // Whole-pattern edits and MIDI files; each does nothing without a pattern.
    void showTransformMenu();
    /** Transposes every note, each clamped to 0..127 on its own, and centres the grid on them. */
    void applyTranspose (int semitones);
    /** Doubles starts, durations and the length (at least 1/16 beat). */
    void applyStretch();
    /** Snaps starts to the step quantizeGridBox names ("Off" leaves them), halves away from zero. */
    void applyQuantize();
    void applyReverse();
    void resetLoopPoints();
    void toggleOutputRouting();
    /** Replaces the active state's notes with a fresh scale melody; length and loop stay. */
    void randomizePattern();
    void clearAllNotes();
    void showMidiMenu();
    void showMidiImportDialog();
    /** Replaces the notes and length with the file's, only when it holds notes. */
    void loadMidiFile (const juce::File& file);
    void showSaveMidiDialog();
    /** The active state as a MIDI file in the private temporary folder; none without notes. */
    juce::File writeDragOutFile();
    void showMidiLibraryMenu();
    bool isInterestedInFileDrag (const juce::StringArray& files) override;
    void filesDropped (const juce::StringArray& files, int x, int y) override;

    //==============================================================================
    /** Seeds the randomizer's generator, one value per press; the system's random device when
        empty. Tests set it to repeat a melody. */
    std::function<std::uint32_t()> randomSeedSource;
    /** After the merged or per-lane output routing changed. */
    std::function<void (CompositionNode*)> onRoutingChanged;
    /** The user toggled the record button: the pattern and the new state. */
    std::function<void (CompositionNode*, bool)> onRecordArmChanged;
    /** The edited node; null when the panel holds no Pattern. */
    Pattern* pattern = nullptr;
    StateSelector stateSelector;
    VelocityLaneComponent velocityLane;

private:
    std::unique_ptr<PatternVelocityDataSource> velocitySource;

public:
    juce::Label lengthLabel { {}, "Length" };
    juce::Slider lengthSlider;

private:
    std::unique_ptr<PianoRollGrid> grid;

public:
    juce::TextButton randomizeButton { "!!!" };
    juce::TextButton clearButton { "Clear" };
    juce::TextButton fitButton { "Fit" };
    juce::TextButton routingButton { "Merged" };
    juce::TextButton recordButton;
    juce::TextButton transformButton { "Transform" };
    FileDragButton midiButton { "MIDI" };
    juce::TextButton libraryButton { "Library" };
    /** Never shown: it records the quantize choice of the Transform menu. */
    juce::ComboBox quantizeGridBox;
    /** The last import or save dialog, kept alive while it runs. */
    std::shared_ptr<juce::FileChooser> fileChooser;
    std::array<std::unique_ptr<LaneControlStrip>, 4> laneStrips;
    juce::ToggleButton mutateToggle { "Mutate" };
    std::array<juce::Slider, 6> mutationSliders;
    std::array<juce::Label, 6> mutationLabels;
    juce::TextButton resetButton { "Reset" };

    static constexpr int velocityLaneHeight = 60;

private:
    void refreshLaneStrips (bool giveThePattern);
    void refreshAfterNoteEdit();
    void refreshAfterImport();
    /** Beats per step of the quantize choice; 0 for "Off". */
    double quantizeStep() const;
    void nodeEdited (bool immediate);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PatternEditorPanel)
};
} // namespace zarpo
