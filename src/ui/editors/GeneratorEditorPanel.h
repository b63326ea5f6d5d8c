#pragma once

#include "ui/editors/NodeEditorPanel.h"
#include "ui/widgets/StateSelector.h"

#include <array>
#include <functional>
#include <memory>
#include <vector>

namespace zarpo
{
class Generator;

/** The docked editor of a Generator node: every rule of its active state as knobs, boxes and
    degree weights in two columns, plus Randomize, Learn Style and Generate Variations. [msg] */
class GeneratorEditorPanel : public NodeEditorPanel
{
public:
    /** The knobs, in the order of their table. */
    enum KnobId
    {
        octaveRangeKnob, baseOctaveKnob, noteProbKnob, restProbKnob, humanizeKnob,
        iterationsKnob, shapeKnob, stepsKnob, outerHitsKnob, outerStepsKnob, innerHitsKnob, innerStepsKnob,
        strengthKnob, contourPhraseKnob, chordToneBiasKnob, motiveLengthKnob, devProbKnob, variationKnob,
        phraseLenKnob, restKnob, regStabilityKnob, metricAwareKnob, voiceLeadingKnob,
        prsMinKnob, prsMaxKnob, sldMinKnob, sldMaxKnob, pbMinKnob, pbMaxKnob,
        numKnobs
    };

    /** The section labels, in the order of their table. */
    enum SectionId { scaleSection, rootSection, degreeSection, rhythmSection, sourceSection, presetSection, contourSection, motiveSection, phraseSection, numSections };

    /** A rotary knob and its caption; the caption lets clicks through. */
    struct Knob
    {
        juce::Slider slider;
        juce::Label caption;
    };

    /** One horizontal divider in panel coordinates. */
    struct DividerLine
    {
        int y = 0, leftX = 0, rightX = 0;
    };

    explicit GeneratorEditorPanel (CompositionNode* node);
    ~GeneratorEditorPanel() override;

    void setNode (CompositionNode* newNode) override;
    int getPreferredHeight() const override { return juce::jmax (360, getMinimumHeight()); }
    /** Both columns whole; a narrow panel wraps the right column's last knob row onto two. */
    int getMinimumHeight() const override;

    /** A row that holds knobs: the 28 px rotary and a pixel above and below. */
    static constexpr int knobRowHeight = 30;
    void paint (juce::Graphics&) override;
    void resized() override;

    /** Writes every control into the active state, under the node's clock lock. */
    void applyChanges();
    /** Shows the active state in every control, without notifications. */
    void updateFromGenerator();
    void randomizeParams();
    void showLearnStyleMenu();
    void showGenerateVariationsMenu();

    Generator* getGenerator() const noexcept { return generator; }
    Knob& knob (KnobId id) noexcept { return knobs[(size_t) id]; }
    juce::Label& section (SectionId id) noexcept { return sections[(size_t) id]; }
    const std::vector<std::unique_ptr<juce::Slider>>& getDegreeSliders() const noexcept { return degreeSliders; }
    const std::vector<DividerLine>& getDividers() const noexcept { return dividers; }
    juce::Rectangle<int> getLeftCard() const noexcept { return leftCard; }
    juce::Rectangle<int> getRightCard() const noexcept { return rightCard; }

    StateSelector stateSelector;
    juce::TextButton randomizeButton { "!!!" };
    juce::TextButton learnStyleButton { "Learn Style" };
    juce::TextButton generateVariationsButton { "Generate Variations" };
    juce::Label statusLabel;
    juce::ComboBox scaleBox, rootBox, rhythmBox, sourceBox, presetBox, contourBox;
    juce::ComboBox chordModeBox, chordTemplateBox, developmentBox, tensionBox, endingBox;
    juce::ToggleButton chordProgToggle { "Chord Prog" };
    juce::ToggleButton followConductorToggle { "Follow Conductor" };

private:
    /** Shows the menu of the listed nodes below the target; the node chosen reaches the action only
        while the panel, its Generator and the project still exist. */
    void showNodeMenu (juce::PopupMenu& menu, std::vector<juce::Uuid> listed, juce::Component& target,
                       std::function<void (GeneratorEditorPanel&, CompositionNode&)> action);
    void rebuildDegreeSliders (int count);
    void setupScaleCombo();
    void setupRootCombo();
    void setupRhythmCombo();
    void makeKnob (KnobId id);
    void makeSection (SectionId id);
    void makeBox (juce::ComboBox& box);
    void layoutLeftColumn (juce::Rectangle<int> column, int contentX);
    void layoutRightColumn (juce::Rectangle<int> column, int contentRight);
    static bool wrapsLastKnobRow (int rightColumnWidth) noexcept;
    static int rightColumnWidthFor (int panelWidth) noexcept;

    Generator* generator = nullptr;
    std::array<Knob, numKnobs> knobs;
    std::array<juce::Label, numSections> sections;
    std::vector<std::unique_ptr<juce::Slider>> degreeSliders;
    std::vector<DividerLine> dividers;
    juce::Rectangle<int> leftCard, rightCard;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GeneratorEditorPanel)
};
} // namespace zarpo
