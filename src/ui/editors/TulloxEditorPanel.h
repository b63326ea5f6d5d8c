#pragma once

#include "audio/TulloxPlugin.h"
#include "ui/editors/PluginNodeEditorFrame.h"
#include "ui/widgets/SectionBlock.h"

#include <array>

namespace zarpo
{
/** The docked editor of a plug-in node playing the built-in drum synth ("tullox"): one of its
    eight channels at a time, eight kits and a randomizer of the shown channel. [msg] */
class TulloxEditorPanel : public PluginNodeEditorFrame
{
public:
    static constexpr int numChannels = 8;

    explicit TulloxEditorPanel (CompositionNode* node);

    void setNode (CompositionNode* newNode) override;
    /** The channel buttons and the section rows at full height; the sections wrap onto a second
        row when the panel is too narrow for one. */
    int getPreferredHeight() const override { return getMinimumHeight(); }
    int getMinimumHeight() const override;
    void resized() override;

    static constexpr int sectionRowHeight = 86;
    static constexpr int sectionGap = 6;
    static constexpr int buttonRowHeight = 28;

    /** Writes the shown controls into the old channel first, then shows the new one; ignored
        outside 0..7. */
    void selectChannel (int index);
    /** Writes the waveform and the twelve channel knobs into the selected channel, then reports a
        continuous edit; nothing without a plug-in. */
    void applyChangesToChannel();
    /** Fills the controls from the selected channel, the master knob from the kit, gain and pan
        from the node; without notification. */
    void updateFromChannel();
    void loadPreset (int kit) override;
    void randomizePatch() override;
    void randomizePatch (juce::Random& random);
    juce::StringArray getBuiltInPresetNames() const override;
    bool hasEnginePlugin() const override { return drums != nullptr; }
    int getSelectedChannel() const noexcept { return selectedChannel; }

    juce::ReferenceCountedObjectPtr<TulloxPlugin> drums;
    std::array<juce::TextButton, numChannels> channelButtons;
    juce::ComboBox waveBox;
    ParamKnob tuneKnob { "Tune", "Oscillator tune (semitones)" }, pitchDecayKnob { "P.Dec", "Pitch decay (sec)" },
        noiseLevelKnob { "Level", "Noise level" }, noiseColorKnob { "Color", "Noise color (Hz)" },
        attackKnob { "Atk", "Attack (sec)" }, holdKnob { "Hold", "Hold (sec)" }, decayKnob { "Decay", "Decay (sec)" },
        cutoffKnob { "Cutoff", "Filter cutoff (Hz)" }, resoKnob { "Reso", "Filter resonance" },
        driveKnob { "Drive", "Drive amount" }, levelKnob { "Level", "Channel level" }, channelPanKnob { "Pan", "Channel pan" },
        masterKnob { "Master", "Master level" };

protected:
    bool tickNeedsPlugin() const override { return true; }

private:
    void fetchPlugin();
    void setupControls();
    void showChannelNames();
    void showSelection();
    /** The twelve channel knobs in the order they are written. */
    std::array<ParamKnob*, 12> channelKnobs();

    int selectedChannel = 0;
    SectionBlock oscSection { "Osc" }, noiseSection { "Noise" }, ampSection { "Amp" }, toneSection { "Tone" },
        channelSection { "Channel" }, masterSection { "Master + Output" };
};
} // namespace zarpo
