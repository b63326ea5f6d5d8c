#pragma once

#include "ui/editors/NodeEditorPanel.h"
#include "ui/widgets/ParamKnob.h"

#include <juce_events/juce_events.h>

#include <functional>

namespace zarpo
{
class PluginNode;

/** What every built-in instrument editor shares: the node's gain and pan knobs, the 15 Hz mirror
    of their modulation, the "!!!" and "Presets" header buttons and the Presets menu. [msg] */
class PluginNodeEditorFrame : public NodeEditorPanel, public juce::Timer
{
public:
    struct Features
    {
        bool randomize = true;        // the "!!!" button
        bool builtInPresets = true;   // the "Built-in Presets" submenu
    };

    static constexpr int saveAsPresetId = 10000;
    static constexpr int browseAllId = 10001;
    static constexpr int timerHz = 15;

    PluginNodeEditorFrame (CompositionNode* node, Features features);
    ~PluginNodeEditorFrame() override;

    /** The base, then the plug-in node (null for another kind). Subclasses fetch their plug-in. */
    void setNode (CompositionNode* newNode) override;

    /** Mirrors modulated gain and pan, then the panel's own live displays. */
    void timerCallback() override;

    /** The menu of built-in rows, "Save as Preset..." and "Browse All...", shown asynchronously. */
    void showPresetMenu();
    /** What a menu answer does: 1..rows loads row id - 1 (with a plug-in only), 10000 and 10001
        call the main window, anything else nothing. */
    void handlePresetMenuResult (int id);

    /** Rows outside the table and a missing plug-in are ignored. */
    virtual void loadPreset (int) {}
    /** Nothing without a plug-in. */
    virtual void randomizePatch() {}
    virtual juce::StringArray getBuiltInPresetNames() const { return {}; }
    virtual bool hasEnginePlugin() const = 0;

    /** Sets the slider, without notification, to the parameter's value plus modulation (clamped)
        while the modulation's magnitude exceeds 1e-7; leaves it alone otherwise or without one. */
    static void mirrorModulation (const CompositionNode& node, const char* paramId, juce::Slider& slider);
    /** -60..6 dB in 0.1 steps, " dB", 0 and a return to 0; the pan: -1..1 in 0.01 steps. */
    static void configureGainRange (juce::Slider& slider);
    static void configurePanRange (juce::Slider& slider);

    std::function<void()> onSavePreset;
    std::function<void()> onBrowsePresets;

    PluginNode* pluginNode = nullptr;
    ParamKnob gainKnob { "Gain", "Node gain (dB)" };
    ParamKnob panKnob { "Pan", "Node pan" };
    juce::TextButton presetsButton { "Presets" };
    juce::TextButton randomizeButton { "!!!" };

protected:
    /** The displays that follow the plug-in on every tick, after gain and pan. */
    virtual void refreshLiveDisplays() {}
    /** True where the whole tick waits for the plug-in. */
    virtual bool tickNeedsPlugin() const { return false; }

    /** Lays the header buttons out after the base's header; call from resized. */
    void layoutHeaderButtons();
    /** Fills the gain and pan knobs from the node, without notification. */
    void showNodeGainAndPan();
    void reportEdit (bool immediate);

    const Features features;
};
} // namespace zarpo
