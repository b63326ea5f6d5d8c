#pragma once

#include "composition/ArrangementConfig.h"
#include "composition/ArrangementTemplate.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace zarpo
{
class ZarpoProject;

/** "Generate Song Arrangement": picks a song template, a length, a seed, a scale and a root and
    builds the arranged song into the project. [msg] */
class SongStructureDialog : public juce::Component
{
public:
    static constexpr const char* dialogTitle = "Generate Song Arrangement";
    static constexpr const char* replaceQuestionTitle = "Replace Your Scenes?";
    static constexpr int dialogWidth = 460, dialogHeight = 512;

    /** Told once after a successful generation, with the generation's summary. */
    using Completion = std::function<void (const juce::String& summary)>;

    /** The template's sections as role-coloured blocks as long as their shortest lengths. */
    class TemplatePreview : public juce::Component
    {
    public:
        /** Not owned; null draws nothing. */
        void setTemplate (const ArrangementTemplate* newTemplate) { shown = newTemplate; }
        const ArrangementTemplate* getTemplate() const noexcept { return shown; }
        static juce::Colour getRoleColour (SectionRole role);
        void paint (juce::Graphics&) override;

    private:
        const ArrangementTemplate* shown = nullptr;
    };

    /** Opens the dialog modally and asynchronously, scaled by the program's UI scale; the parent
        is not used. */
    static void show (ZarpoProject* project, juce::Component* parent, Completion onGenerated);
    /** The dialog as show() puts it in its window: wrapped to the scale unless that is within
        0.01 of 1. */
    static std::unique_ptr<juce::Component> makeContent (ZarpoProject* project, Completion onGenerated, float uiScale);

    SongStructureDialog (ZarpoProject* project, Completion onGenerated);

    /** Points the preview at the selected template, or at none for an invalid index. */
    void updatePreview();
    /** Generates the song; an error keeps the dialog open with the text shown. When the song's
        scenes would replace scenes the user captured or renamed, asks first: "Replace",
        "Keep My Scenes" (the song takes the other slots) or "Cancel" (nothing happens). */
    void doGenerate();
    /** Generates with the options as given, without asking. */
    void generateWith (const ArrangementConfig& config);
    /** The record doGenerate hands to the song generator. */
    ArrangementConfig makeConfig() const;

    /** Decimal digits read as an unsigned 64-bit number that stops at its largest value; empty
        text gives 0. */
    static std::uint64_t parseSeed (const juce::String& digits) noexcept;

    void paint (juce::Graphics&) override;
    void resized() override;

    juce::ComboBox& getTemplateBox() noexcept { return templateBox; }
    juce::Slider& getVariationSlider() noexcept { return variationSlider; }
    juce::Slider& getDurationSlider() noexcept { return durationSlider; }
    juce::ComboBox& getScaleBox() noexcept { return scaleBox; }
    juce::ComboBox& getRootBox() noexcept { return rootBox; }
    juce::TextEditor& getSeedField() noexcept { return seedField; }
    juce::ToggleButton& getAutoCreateToggle() noexcept { return autoCreateToggle; }
    juce::TextEditor& getMessageBox() noexcept { return messageBox; }
    juce::TextButton& getGenerateButton() noexcept { return generateButton; }
    juce::TextButton& getCancelButton() noexcept { return cancelButton; }
    juce::TextButton& getRandomButton() noexcept { return randomButton; }
    TemplatePreview& getPreview() noexcept { return preview; }
    int getSelectedTemplateIndex() const noexcept { return selectedTemplate; }
    /** The result the dialog closed its window with, or -1 while it is open. */
    int getCloseResult() const noexcept { return closeResult; }

private:
    void closeWith (int result);

    ZarpoProject* project;
    Completion onGenerated;
    std::vector<ArrangementTemplate> templates;
    int selectedTemplate = 0;
    int closeResult = -1;

    juce::Label titleLabel, templateLabel, variationLabel, durationLabel, scaleLabel, rootLabel, seedLabel;
    juce::ComboBox templateBox, scaleBox, rootBox;
    TemplatePreview preview;
    juce::Slider variationSlider, durationSlider;
    juce::TextEditor seedField, messageBox;
    juce::TextButton randomButton { "Random" }, generateButton { "Generate" }, cancelButton { "Cancel" };
    juce::ToggleButton autoCreateToggle { "Auto-create missing elements (bass/pad)" };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SongStructureDialog)
};
} // namespace zarpo
