#pragma once

#include "engine/plugins/FourOscPlugin.h"
#include "ui/editors/PluginNodeEditorFrame.h"
#include "ui/glyphs/AdsrShapeEditor.h"
#include "ui/widgets/SectionBlock.h"

#include <array>

namespace zarpo
{
/** The docked editor of a plug-in node playing the built-in four-oscillator synth ("pravino"):
    oscillators, filter, both envelopes, voicing, ten patches and a patch randomizer. [msg] */
class PravinoEditorPanel : public PluginNodeEditorFrame
{
public:
    explicit PravinoEditorPanel (CompositionNode* node);

    void setNode (CompositionNode* newNode) override;
    /** Header, margins and the three rows of sections at full height. */
    int getPreferredHeight() const override { return 424; }
    int getMinimumHeight() const override { return 424; }
    void resized() override;

    /** Writes every control into the plug-in, then reports a continuous edit; nothing without one. */
    void applyChanges();
    /** Fills every control from the plug-in and the node, without notification. */
    void updateFromPlugin();
    void loadPreset (int row) override;
    void randomizePatch() override;
    /** The same draws with the caller's generator. */
    void randomizePatch (juce::Random& random);
    juce::StringArray getBuiltInPresetNames() const override;
    bool hasEnginePlugin() const override { return synth != nullptr; }

    struct OscRow
    {
        juce::Label name;
        juce::ComboBox wave;
        juce::Slider level, tune, fine, pulseWidth;
    };

    engine::FourOscPlugin::Ptr synth;
    std::array<OscRow, 4> oscRows;
    std::array<juce::Label, 4> columnTitles;
    juce::ComboBox filterTypeBox, voiceModeBox;
    ParamKnob freqKnob { "Freq" }, resoKnob { "Reso" }, amountKnob { "Amt" };
    ParamKnob voicesKnob { "Voices" }, levelKnob { "Level" };
    AdsrShapeEditor ampEnvelope, filterEnvelope;

protected:
    void refreshLiveDisplays() override;

private:
    void fetchPlugin();
    void setupControls();
    void controlChanged();

    SectionBlock oscSection { "Oscillators" }, ampSection { "Amp Env" }, filterSection { "Filter" },
        filterEnvSection { "Filter Env" }, masterSection { "Master" }, outputSection { "Output" };
};
} // namespace zarpo
