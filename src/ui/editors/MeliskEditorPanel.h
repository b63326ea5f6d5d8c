#pragma once

#include "audio/MeliskPlugin.h"
#include "ui/editors/InstrumentEditorPanel.h"
#include "ui/widgets/StateSelector.h"

#include <vector>

namespace zarpo
{
/** The docked editor of a plug-in node playing the built-in singing instrument ("melisk"): the
    voice, the lyric of the active lyric state, the states themselves, the loop length and a bounce
    of the lyric to audio. [msg] */
class MeliskEditorPanel : public InstrumentEditorPanel
{
public:
    static constexpr int newWaveformId = -100;
    static constexpr int newSlicerId = -101;
    static constexpr double bounceSampleRate = 44100.0;
    /** The loop knob's height: a 28 px rotary, its caption and margins. */
    static constexpr int loopRowHeight = 46;

    explicit MeliskEditorPanel (CompositionNode* node);

    void setNode (CompositionNode* newNode) override;
    int getPreferredHeight() const override { return 380; }
    /** Every section row at full height. */
    int getMinimumHeight() const override { return 380; }
    void resized() override;

    /** Writes the 23 voice settings from the controls, then reports a continuous edit; nothing
        without a plug-in. The lyric is not written here. */
    void applyChanges();
    /** Fills every control from the plug-in and the node, without notification. */
    void updateFromPlugin();
    /** "n syllables" of the active state ("1 syllable"). */
    void updateSyllableCount();
    void loadPreset (int row) override;
    using InstrumentEditorPanel::randomizePatch;
    void randomizePatch (juce::Random& random) override;
    juce::StringArray getBuiltInPresetNames() const override;
    bool hasEnginePlugin() const override { return singer != nullptr; }

    /** "New Waveform", "New Slicer" and the project's Waveform, Slicer and Granular nodes. */
    void showBounceMenu();
    /** Renders the active lyric, writes it and hands it on: -100 and -101 to a new node, 1..n to
        the n-th listed node. Writes nothing and shows "Bounce failed" when the file cannot be
        written. */
    void bounce (int targetId, const std::vector<CompositionNode*>& listedNodes);
    /** The audio nodes the bounce menu lists, in project order. */
    std::vector<CompositionNode*> bounceTargets() const;

    /** One 0.4 s note every 0.5 s per syllable, rising a semitone each and wrapping after 12. [any] */
    static juce::MidiBuffer makeBounceMidi (int syllables);
    /** syllables (at least 1) x 0.5 + 1 seconds. [any] */
    static double bounceSeconds (int syllables) noexcept;
    /** Renders and writes the bounce into the folder; the written file, or an invalid one. */
    juce::File writeBounce();

    /** A finished bounce: the WAV file and "waveform" or "slicer", the kind of node to make. */
    std::function<void (const juce::File&, const juce::String&)> onBounceToNewNode;

    MeliskPlugin::Ptr singer;
    juce::ComboBox voiceTypeBox;
    ParamKnob shiftKnob { "Shift", "Formant shift (-1..1)" }, breathKnob { "Breath", "Breathiness (0..1)" },
        vibratoKnob { "Vibrato", "Vibrato depth (0..1)" }, rateKnob { "Rate", "Vibrato rate (Hz)" };
    StateSelector stateSelector;
    ParamKnob loopKnob { "Loop", "Loop length (beats)" };
    juce::TextEditor lyricEditor;
    juce::Label syllableLabel;
    juce::TextButton bounceButton { "Bounce to..." };
    ParamKnob speedKnob { "Speed", "Phoneme speed (0.1..4)" }, sharpKnob { "Sharp", "Consonant sharpness (0..1)" },
        blendKnob { "Blend", "Vowel blend (0..1)" };
    AdsrShapeEditor ampEnvelope;

    /** Where the bounce is written; the user's private temporary folder unless a caller moves it. */
    juce::File bounceFolder;

protected:
    bool tickNeedsPlugin() const override { return true; }

private:
    void fetchPlugin();
    void setupControls();
    void lyricChanged();

    SectionBlock voiceSection { "Voice" }, lyricSection { "Lyric" }, phonemeSection { "Phoneme" }, ampSection { "Amp Env" };
};
} // namespace zarpo
