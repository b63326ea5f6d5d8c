#pragma once

#include "ui/editors/PluginNodeEditorFrame.h"
#include "ui/glyphs/AdsrShapeEditor.h"
#include "ui/widgets/SectionBlock.h"

#include <atomic>
#include <functional>

namespace zarpo
{
/** The frame of a built-in instrument's docked editor: the chorus, reverb, master and output row
    the instruments share, and the tools their panels set their own controls up with. [msg] */
class InstrumentEditorPanel : public PluginNodeEditorFrame
{
public:
    InstrumentEditorPanel (CompositionNode* node, const juce::String& masterLevelTooltip);

    /** Draws a patch with a fresh, unseeded random. */
    void randomizePatch() override;
    /** Draws every voice setting from the random, then shows it and reports the edit. */
    virtual void randomizePatch (juce::Random& random) = 0;

    juce::ComboBox voiceModeBox;
    juce::ToggleButton chorusToggle { "On" }, reverbToggle { "On" };
    ParamKnob chorusSpeedKnob { "Speed", "Chorus speed (Hz)" }, chorusDepthKnob { "Depth", "Chorus depth" },
        chorusMixKnob { "Mix", "Chorus mix" };
    ParamKnob reverbSizeKnob { "Size", "Reverb size" }, reverbDampKnob { "Damp", "Reverb damping" },
        reverbMixKnob { "Mix", "Reverb mix" };
    ParamKnob voicesKnob { "Voices", "Voice count" }, masterLevelKnob;

protected:
    struct KnobSpec
    {
        ParamKnob& knob;
        juce::String title;
        double minimum, maximum, interval, value, midPoint;
        const char* suffix;
        int decimals;
        /** The readout's name; the title where empty. */
        juce::String readout = {};
    };
    /** Range, skew, suffix, title and readout of one knob, which calls onChange and is shown. */
    void setupKnob (const KnobSpec& spec, std::function<void()> onChange);
    /** The common time ranges, the accent colour and the tooltip of an envelope that calls onChange. */
    void setupEnvelope (AdsrShapeEditor& envelope, const juce::String& tooltip, std::function<void()> onChange);
    /** The chorus, reverb and master controls, each calling onChange. */
    void setupEffectControls (const std::function<void()>& onChange);
    /** Chorus, reverb, master and output along the row, their controls within them; the toggles and
        the voice mode box are switchHeight high. */
    void layoutEffectsRow (juce::Rectangle<int> row, int switchHeight);

    /** Writes the chorus, reverb and master fields from the controls, one exchange each in that order. */
    template <typename Plugin>
    void writeEffects (Plugin& p) const
    {
        auto knob = [] (const ParamKnob& k) { return (float) k.slider.getValue(); };
        put (p.chorusEnabled, chorusToggle.getToggleState());
        put (p.chorusSpeed, knob (chorusSpeedKnob));
        put (p.chorusDepth, knob (chorusDepthKnob));
        put (p.chorusMix, knob (chorusMixKnob));
        put (p.reverbEnabled, reverbToggle.getToggleState());
        put (p.reverbSize, knob (reverbSizeKnob));
        put (p.reverbDamping, knob (reverbDampKnob));
        put (p.reverbMix, knob (reverbMixKnob));
        put (p.masterLevel, knob (masterLevelKnob));
        put (p.voiceMode, juce::jmax (0, voiceModeBox.getSelectedId() - 1));
        put (p.numVoices, (int) voicesKnob.slider.getValue());
    }

    /** Fills the chorus, reverb and master controls from the settings, without notification. */
    template <typename Settings>
    void showEffects (const Settings& s)
    {
        auto knob = [] (ParamKnob& k, float value) { k.slider.setValue (value, juce::dontSendNotification); };
        chorusToggle.setToggleState (s.chorusEnabled, juce::dontSendNotification);
        knob (chorusSpeedKnob, s.chorusSpeed);
        knob (chorusDepthKnob, s.chorusDepth);
        knob (chorusMixKnob, s.chorusMix);
        reverbToggle.setToggleState (s.reverbEnabled, juce::dontSendNotification);
        knob (reverbSizeKnob, s.reverbSize);
        knob (reverbDampKnob, s.reverbDamping);
        knob (reverbMixKnob, s.reverbMix);
        knob (masterLevelKnob, s.masterLevel);
        voiceModeBox.setSelectedId (s.voiceMode + 1, juce::dontSendNotification);
        knob (voicesKnob, (float) s.numVoices);
    }

    /** The names of a table of presets, in order. */
    template <typename Presets>
    static juce::StringArray presetNames (const Presets& presets)
    {
        juce::StringArray names;
        for (const auto& preset : presets)
            names.add (preset.name);
        return names;
    }

    template <typename T, size_t N>
    static T pickOf (juce::Random& random, const T (&items)[N])
    {
        return items[(size_t) random.nextInt ((int) N)];
    }

    template <typename T, typename V>
    static void put (std::atomic<T>& field, V value)
    {
        field.exchange ((T) value);
    }

    SectionBlock chorusSection { "Chorus" }, reverbSection { "Reverb" }, masterSection { "Master" }, outputSection { "Output" };
};
} // namespace zarpo
