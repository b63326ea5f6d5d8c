#pragma once

#include "engine/AutomatableParameter.h"
#include "engine/Plugin.h"
#include "ui/editors/NodeEditorPanel.h"
#include "ui/widgets/ParamKnob.h"

#include <functional>
#include <memory>
#include <vector>

namespace zarpo
{
class PluginNode;

/** The docked editor of a plug-in node playing one of the built-in effects ("reverb", "delay", "eq",
    "compressor", "chorus", "phaser", "filter"): one row of the effect's knobs, then the node's Gain and
    Pan, with a randomizer and the factory rows in the header. Every value lives in the engine plug-in
    or the node. [msg] */
class InternalEffectEditorPanel : public NodeEditorPanel, private juce::Timer
{
public:
    /** One knob and what it drives: an engine parameter, or (parameter empty) a stored property
        written through the setter. */
    struct ParamControl
    {
        std::unique_ptr<ParamKnob> knob;
        juce::String caption;
        engine::AutomatableParameter::Ptr parameter;
        std::function<void (float)> setter;
    };

    /** The node may be null or of another kind; the knobs are made once, here. */
    explicit InternalEffectEditorPanel (CompositionNode* node);
    ~InternalEffectEditorPanel() override;

    int getPreferredHeight() const override { return 130; }
    void setNode (CompositionNode* newNode) override;
    void resized() override;

    /** The names of the effect word's factory rows, in table order; empty for another word. */
    static juce::StringArray getPresetNames (const juce::String& effectWord);

    /** Writes a factory row into the plug-in, refreshes every control and reports a discrete edit. */
    void loadPreset (int row);
    /** New random values within the effect's ranges, drawn from a freshly seeded generator. */
    void randomizePatch();
    /** The same with the caller's generator, so a draw can be repeated. */
    void randomizePatch (juce::Random& random);
    /** Every control from the plug-in and the node, without notification. */
    void updateFromPlugin();
    void showPresetMenu();

    /** The knob with the caption, or null. */
    ParamKnob* findKnob (const juce::String& caption) const;
    const std::vector<std::unique_ptr<ParamControl>>& getControls() const noexcept { return controls; }
    juce::ComboBox* getModeBox() const noexcept { return modeBox.get(); }
    juce::Label* getModeLabel() const noexcept { return modeLabel.get(); }

    /** "Save as Preset..." of the Presets menu. */
    std::function<void()> onSavePreset;
    /** "Browse All..." of the Presets menu. */
    std::function<void()> onBrowsePresets;

    ParamKnob gainKnob { "Gain", "Node output gain" };
    ParamKnob panKnob { "Pan", "Node stereo position" };
    juce::TextButton randomizeButton { "!!!" };
    juce::TextButton presetsButton { "Presets" };

    /** The 15 Hz tick: the modulation mirror of Gain and Pan, then every parameter knob. */
    void timerCallback() override;

private:
    engine::Plugin* getEnginePlugin() const;
    void buildControlsForType();
    void setupSharedControls();
    void addParamKnob (engine::AutomatableParameter* parameter, const juce::String& caption, double minimum, double maximum,
                       double step, double doubleClickValue, const juce::String& tooltip, const juce::String& suffix,
                       double skewMidpoint);
    void addCachedKnob (const juce::String& caption, double minimum, double maximum, double step, double currentValue,
                        double doubleClickValue, const juce::String& tooltip, std::function<void (float)> setter,
                        const juce::String& suffix, double skewMidpoint);
    void finishKnob (std::unique_ptr<ParamControl> control, double minimum, double maximum, double step, double value,
                     double doubleClickValue, const juce::String& tooltip, const juce::String& suffix, double skewMidpoint);

    PluginNode* pluginNode = nullptr;
    juce::String effectWord;
    std::vector<std::unique_ptr<ParamControl>> controls;
    std::unique_ptr<juce::Label> modeLabel;
    std::unique_ptr<juce::ComboBox> modeBox;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (InternalEffectEditorPanel)
};
} // namespace zarpo
