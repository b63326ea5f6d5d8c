#pragma once

#include "ui/editors/NodeEditorPanel.h"
#include "ui/widgets/ParamKnob.h"

#include <vector>

namespace zarpo
{
class Transformer;
struct Note;

/** The docked editor of a Transformer node: the enable switch and the knobs and choices of its
    kind, written straight into the transformer. [msg] */
class TransformerEditorPanel : public NodeEditorPanel
{
public:
    /** The node may be null or of another kind; then only the switch shows. */
    explicit TransformerEditorPanel (CompositionNode* node);
    ~TransformerEditorPanel() override;

    void resized() override;
    void setNode (CompositionNode* newNode) override;
    int getPreferredHeight() const override { return juce::jmax (180, getMinimumHeight()); }
    /** Header, margins and every row at full height. */
    int getMinimumHeight() const override;

    /** The notes a style learner learns from a Rhythm: one quarter-beat note per hit, lane by lane. */
    static std::vector<Note> notesFromRhythmHits (const CompositionNode& rhythm);

    static constexpr int toggleWidth = 80;
    static constexpr int toggleHeight = 24;
    static constexpr int rowHeight = 32;
    /** A knob row: the rotary's 28 px, its caption and the knob's margins. */
    static constexpr int knobRowHeight = 46;
    static constexpr int rowGap = 2;
    static constexpr int knobWidth = 152;
    static constexpr int captionWidth = 110;
    static constexpr int comboMaxWidth = 130;

    juce::ToggleButton enabledToggle { "Enabled" };
    // One entry per row in each list; a knob row has no caption or combo, a combo row no knob.
    juce::OwnedArray<juce::Label> captions;
    juce::OwnedArray<ParamKnob> knobs;
    juce::OwnedArray<juce::ComboBox> combos;
    // The style learner's actions; null for other kinds.
    std::unique_ptr<juce::TextButton> loadFromNodeButton;
    std::unique_ptr<juce::TextButton> clearModelButton;
    std::unique_ptr<juce::Label> modelStatusLabel;

private:
    void clearControls();
    void createControlsForTransformer();
    ParamKnob& addKnobRow (const juce::String& caption, const juce::String& tooltip, double minimum, double maximum,
                           double interval, double value);
    juce::ComboBox& addComboRow (const juce::String& caption);
    /** A knob that writes through `write` and asks for a coalesced snapshot. */
    void onKnobChange (ParamKnob& knob, std::function<void (double)> write);
    /** A combo box that writes through `write` with the chosen id and asks for a snapshot now. */
    void onComboChange (juce::ComboBox& box, std::function<void (int)> write);
    /** The field, and the parameter of the same meaning when the node has one (the node plays the parameter). */
    void writeSetting (juce::StringRef paramId, float value);
    void reportEdit (bool immediate);

    void setupProbabilityGate();
    void setupTranspose();
    void setupVelocityScaler();
    void setupNoteFilter();
    void setupChordGenerator();
    void setupArpeggiator();
    void setupEuclideanRhythm();
    void setupHumanize();
    void setupScaleQuantizer();
    void setupRandomTranspose();
    void setupMarkovChain();
    void setupStyleLearner();

    void showLoadFromNodeMenu();
    void learnFromNode (const juce::Uuid& sourceId);

    Transformer* transformer = nullptr;
};
} // namespace zarpo
