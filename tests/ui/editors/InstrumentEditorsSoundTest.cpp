// Each built-in instrument's panel, edited while a Pattern plays into it, changes the rendered sound.
#include "composition/Pattern.h"
#include "engine/Edit.h"
#include "engine/Renderer.h"
#include "engine/TransportControl.h"
#include "ui/editors/InstrumentEditorFixture.h"
#include "ui/editors/KavrikEditorPanel.h"
#include "ui/editors/MeliskEditorPanel.h"
#include "ui/editors/PravinoEditorPanel.h"
#include "ui/editors/TulloxEditorPanel.h"
#include "ui/editors/ZelzelEditorPanel.h"
#include "ui/support/SyntheticInput.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <cmath>

namespace zarpo
{
namespace
{
/** Level and brightness (RMS of the first difference over RMS) of a rendered file. */
struct Sound
{
    // Both values stay 0 when the file can't be read, so a failed render counts as silence.
    // Brightness is a ratio: halving every sample halves both RMS values and leaves it unchanged,
    // so it moves only with the spectrum.
    double rms = 0.0, brightness = 0.0;

    bool differsAudiblyFrom (const Sound& other) const
    {
        // Two silent sounds are equal, and silence against sound always differs. Returning here
        // also keeps zero levels out of the divisions and the logarithm below.
        if (rms < 1.0e-4 || other.rms < 1.0e-4)
            return (rms < 1.0e-4) != (other.rms < 1.0e-4);
        // More than 1 dB of level or more than 10 percent of brightness is enough. An rms of 0.10
        // against 0.12 gives 20 * log10 (0.833) = -1.58 dB and passes on level alone.
        return std::abs (20.0 * std::log10 (rms / other.rms)) > 1.0 || std::abs (brightness / other.brightness - 1.0) > 0.1;
    }
};

template <typename Panel>
struct PlayedInstrument : testing::InstrumentEditorFixture<Panel>
{
    explicit PlayedInstrument (const char* word, int pitch) : testing::InstrumentEditorFixture<Panel> (word)
    {
        // The setup takes ownership of the Pattern; this pointer only borrows it. The base class
        // depends on Panel, so its members are found only through this->.
        auto* pattern = static_cast<Pattern*> (this->setup->addNode (std::make_unique<Pattern>()));
        for (int i = 0; i < 4; ++i)
        {
            Note note;
            note.start = i;
            note.duration = 0.8;
            // Low pitches repeat one key so that every hit stays on the same drum, while higher
            // ones climb: 57 plays 57, 60, 63, 66, but 38 plays 38 four times.
            note.pitch = pitch + (pitch < 40 ? 0 : 3 * i);
            note.velocity = 0.9f;
            pattern->states[0].notes.push_back (note);
        }
        pattern->reserveStorage();
        EXPECT_TRUE (this->setup->connectNodes (pattern, this->node));
        this->setup->prerenderMidiToClips (2.0);
    }

    Sound render()
    {
        auto& edit = *this->setup->getEdit();
        // Live playback lets go of the edit first, so that the offline render does not share its
        // plug-ins with a running graph.
        edit.getTransport().freePlaybackContext();
        engine::Renderer::Parameters params;
        params.edit = &edit;
        // The counter gives each call its own file, render1.wav, render2.wav and so on, so no
        // measurement can read an earlier result.
        params.destFile = this->setup.home.getFolder().getChildFile ("render" + juce::String (++renders) + ".wav");
        params.time = { 0.0, 2.0 };
        // The set holds track indices; with this single bit only the instrument's own track is
        // rendered.
        params.tracksToDo.setBit (edit.getAllTracks().indexOf (this->node->track.get()));
        params.bitDepth = 24;
        EXPECT_TRUE (engine::Renderer::renderToFile (params));

        juce::AudioFormatManager formats;
        formats.registerBasicFormats();
        std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (params.destFile));
        Sound sound;
        if (reader == nullptr)
            return sound;
        juce::AudioBuffer<float> audio ((int) reader->numChannels, (int) reader->lengthInSamples);
        reader->read (&audio, 0, audio.getNumSamples(), 0, true, true);
        double sum = 0.0, diff = 0.0;
        for (int ch = 0; ch < audio.getNumChannels(); ++ch)
            for (int i = 1; i < audio.getNumSamples(); ++i)
            {
                // Each difference needs a predecessor, so the loop starts at sample 1 and sample 0
                // is left out of both sums.
                const double s = audio.getSample (ch, i), d = s - audio.getSample (ch, i - 1);
                sum += s * s;
                diff += d * d;
            }
        // At least 1, so an empty file gives level 0 instead of a division by zero.
        const double n = juce::jmax (1, audio.getNumChannels() * audio.getNumSamples());
        sound.rms = std::sqrt (sum / n);
        sound.brightness = sound.rms > 0.0 ? std::sqrt (diff / n) / sound.rms : 0.0;
        return sound;
    }

    int renders = 0;
};

/** A drag from the knob's centre straight down by the distance (negative: up). */
void dragKnob (juce::Slider& slider, float distance)
{
    testing::SyntheticMouse mouse (slider);
    const auto centre = slider.getLocalBounds().getCentre().toFloat();
    mouse.press (centre);
    // Ten moves imitate a real drag: a distance of 200 goes down 20 px at a time.
    for (int step = 1; step <= 10; ++step)
        mouse.drag (centre.translated (0.0f, distance * (float) step / 10.0f));
    mouse.release (centre.translated (0.0f, distance));
}

// A negative row skips that preset load. The order matters: when rowB is given, the knob is tried
// on top of preset B, not A.
template <typename Panel>
void expectAudibleEdits (PlayedInstrument<Panel>& played, int rowA, int rowB, juce::Slider* knob, float distance)
{
    auto& panel = *played.panel;
    if (rowA >= 0)
        panel.loadPreset (rowA);
    const auto before = played.render();
    // Against a silent start any sounding result would count as different, so the first render has
    // to be audible.
    EXPECT_GT (before.rms, 1.0e-4) << "the instrument sounds";
    if (rowB >= 0)
    {
        panel.loadPreset (rowB);
        const auto preset = played.render();
        EXPECT_TRUE (preset.differsAudiblyFrom (before)) << before.rms << " " << preset.rms << " / " << before.brightness << " " << preset.brightness;
    }
    const auto beforeKnob = played.render();
    dragKnob (*knob, distance);
    const auto after = played.render();
    EXPECT_TRUE (after.differsAudiblyFrom (beforeKnob)) << beforeKnob.rms << " " << after.rms << " / " << beforeKnob.brightness << " " << after.brightness;
}
} // namespace

TEST (InstrumentEditorsSound, FourOscillatorPresetAndFilterKnob)
{
    PlayedInstrument<PravinoEditorPanel> played ("pravino", 57);
    auto& panel = *played.panel;
    // indexOf gives -1 for an unknown name, which expectAudibleEdits takes as no preset to load,
    // so these names have to match the panel's list.
    const auto names = panel.getBuiltInPresetNames();
    expectAudibleEdits (played, names.indexOf ("Glass"), names.indexOf ("Blade"), &panel.freqKnob.slider, 200.0f);
}

TEST (InstrumentEditorsSound, WavetablePresetAndFilterKnob)
{
    PlayedInstrument<ZelzelEditorPanel> played ("zelzel", 57);
    auto& panel = *played.panel;
    const auto names = panel.getBuiltInPresetNames();
    expectAudibleEdits (played, names.indexOf ("Crystal Bell"), names.indexOf ("Digital Pluck"), &panel.freqKnob.slider, 200.0f);
}

TEST (InstrumentEditorsSound, DrumSynthKitAndToneCutoff)
{
    PlayedInstrument<TulloxEditorPanel> played ("tullox", 38);
    auto& panel = *played.panel;
    panel.selectChannel (1);
    expectAudibleEdits (played, 0, 4, &panel.cutoffKnob.slider, 200.0f);
}

TEST (InstrumentEditorsSound, VocalPresetAndFormantShift)
{
    PlayedInstrument<MeliskEditorPanel> played ("melisk", 60);
    auto& panel = *played.panel;
    const auto names = panel.getBuiltInPresetNames();
    expectAudibleEdits (played, names.indexOf ("Soprano"), names.indexOf ("Robot"), &panel.shiftKnob.slider, 200.0f);
}

TEST (InstrumentEditorsSound, DrumSamplerSlotGain)
{
    PlayedInstrument<KavrikEditorPanel> played ("kavrik", 36);
    // Both rows are -1, so only the gain is tried. Pitch 36 is C1, the key of the default kit's
    // first slot.
    expectAudibleEdits (played, -1, -1, &played.panel->slots[0].gain, 200.0f);
}
} // namespace zarpo
