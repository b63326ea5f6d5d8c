#pragma once

#include "ui/editors/NodeEditorPanel.h"
#include "ui/editors/VelocityLaneComponent.h"
#include "ui/widgets/FileDragButton.h"
#include "ui/widgets/StateSelector.h"

#include <cstdint>
#include <memory>

namespace zarpo
{
class Rhythm;

/** The docked editor of a Rhythm node: state row, toolbar, drum grid and stem lane. [msg] */
class RhythmEditorPanel : public NodeEditorPanel, public juce::FileDragAndDropTarget
{
public:
    class DrumGrid;
    class RhythmVelocityDataSource;

    explicit RhythmEditorPanel (CompositionNode* node);
    ~RhythmEditorPanel() override;

    int getPreferredHeight() const override { return 400; }
    /** Anything but a Rhythm leaves the controls inert. */
    void setNode (CompositionNode* newNode) override;
    void resized() override;
    bool isInterestedInFileDrag (const juce::StringArray& files) override;
    void filesDropped (const juce::StringArray& files, int x, int y) override;

    /** Shows the active state's length and routing again. */
    void updateFromRhythm();
    void updateQuantLabel();
    void toggleOutputRouting();
    void resetLoopPoints();
    void cycleResolution();
    void clearAllHits();
    /** A random library groove, thinned, with ghost notes and accents, all under the clock lock.
        Does nothing while the drum clip library is empty. */
    void randomizeRhythm();
    /** Rebuilds the active state from the file's notes; a file that does not import changes nothing. */
    void loadMidiFile (const juce::File& file);
    void showSaveMidiDialog();
    void showMidiMenu();
    void showDrumLibraryMenu();
    /** The active state as a MIDI file in the private temporary folder; none when it cannot be written. */
    juce::File writeDragOutFile();

    DrumGrid& getGrid() const noexcept { return *grid; }
    Rhythm* getRhythm() const noexcept { return rhythm; }
    RhythmVelocityDataSource& getVelocitySource() const noexcept { return *velocitySource; }

    /** After the merged or per-lane output routing changed. */
    std::function<void (CompositionNode*)> onRoutingChanged;
    /** The user toggled the record button. */
    std::function<void (CompositionNode*, bool)> onRecordArmChanged;
    /** Seeds the randomizer, one value per press; the system's random device when empty. */
    std::function<std::uint32_t()> randomSeedSource;

private:
    Rhythm* rhythm = nullptr;

public:
    StateSelector stateSelector;
    VelocityLaneComponent velocityLane;

private:
    std::unique_ptr<RhythmVelocityDataSource> velocitySource;

public:
    juce::TextButton routingButton { "Merged" };
    juce::Label lengthLabel { {}, "Length" };
    juce::Slider lengthSlider;
    juce::TextButton quantizeButton { "1/4" };
    juce::TextButton resetLoopButton { "Reset Loop" };
    juce::TextButton clearButton { "Clear" };
    juce::TextButton randomizeButton { "!!!" };
    juce::TextButton recordButton;
    juce::TextButton libraryButton { "Library" };
    FileDragButton midiButton { "MIDI" };

    static constexpr int velocityLaneHeight = 60;

private:
    std::unique_ptr<DrumGrid> grid;
    void nodeEdited (bool immediate);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RhythmEditorPanel)
};
} // namespace zarpo
