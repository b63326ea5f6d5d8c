#pragma once

#include "audio/ZelzelPlugin.h"
#include "ui/editors/InstrumentEditorPanel.h"

#include <array>
#include <vector>

namespace zarpo
{
/** The docked editor of a plug-in node playing the built-in wavetable synth ("zelzel"): two
    oscillators with live pictures of their wavetables over the whole sound block. [msg] */
class ZelzelEditorPanel : public InstrumentEditorPanel
{
public:
    /** One oscillator's wavetable at its morph position, drawn as one cycle. */
    class WavetableDisplay : public juce::Component
    {
    public:
        struct FrameBlend
        {
            int lower = 0, upper = 1;
            float blend = 0.0f;
        };
        /** Frames 0 and 1 below 0, 3 and 4 (blend 1) above 1, else the pair around 4 x morph. [any] */
        static FrameBlend chooseFrames (float morph) noexcept;
        /** The max (32, width) points of the curve over the area; empty without a bank. */
        static std::vector<juce::Point<float>> computePoints (const WavetableBank* bank, int stackIndex, float morph,
                                                              juce::Rectangle<float> area);

        void paint (juce::Graphics&) override;

        // Set from outside; the display owns nothing.
        const WavetableBank* bank = nullptr;
        int stackIndex = 0;
        float morph = 0.0f;
    };

    struct OscWidgets
    {
        WavetableDisplay display;
        juce::ComboBox wavetableBox;
        ParamKnob morph { "Morph", "Wavetable morph" }, tune { "Tune", "Tune (semitones)" },
            fine { "Fine", "Fine tune (cents)" }, level { "Level", "Oscillator level" }, unison { "Uni", "Unison voices" },
            detune { "Detune", "Unison detune" }, pan { "Pan", "Oscillator pan" };
        std::array<ParamKnob*, 7> knobs() { return { &morph, &tune, &fine, &level, &unison, &detune, &pan }; }
    };

    explicit ZelzelEditorPanel (CompositionNode* node);

    void setNode (CompositionNode* newNode) override;
    int getPreferredHeight() const override { return 440; }
    /** Every section row at full height. */
    int getMinimumHeight() const override { return 440; }
    void resized() override;

    /** Writes all 43 fields from the controls in block order, refreshes the displays, reports a
        continuous edit; nothing without a plug-in. */
    void applyChanges();
    /** Fills every control from the plug-in and the node, without notification. */
    void updateFromPlugin();
    void loadPreset (int row) override;
    using InstrumentEditorPanel::randomizePatch;
    void randomizePatch (juce::Random& random) override;
    juce::StringArray getBuiltInPresetNames() const override;
    bool hasEnginePlugin() const override { return synth != nullptr; }
    /** Hands both displays the bank, stack and morph of their oscillator and repaints them. */
    void refreshDisplays();

    ZelzelPlugin::Ptr synth;
    std::array<OscWidgets, 2> oscs;
    juce::ComboBox filterTypeBox, lfoWaveBox, lfoDestBox;
    ParamKnob freqKnob { "Freq", "Filter cutoff (Hz)" }, resoKnob { "Reso", "Filter resonance" },
        amountKnob { "Amt", "Filter env amount" };
    AdsrShapeEditor ampEnvelope, filterEnvelope;
    ParamKnob lfoRateKnob { "Rate", "LFO rate (Hz)" }, lfoDepthKnob { "Depth", "LFO depth" };

protected:
    bool tickNeedsPlugin() const override { return true; }
    void refreshLiveDisplays() override { refreshDisplays(); }

private:
    void fetchPlugin();
    void setupControls();
    void controlChanged();
    void clearDisplays();

    SectionBlock osc1Section { "Osc 1" }, osc2Section { "Osc 2" }, filterSection { "Filter" }, ampSection { "Amp Env" },
        lfoSection { "LFO" }, filterEnvSection { "Filter Env" };
};
} // namespace zarpo
