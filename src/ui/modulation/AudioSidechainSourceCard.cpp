/*
 * Connects the controls of a sidechain card to the source's stored settings. The constructor shows
 * the source's values and installs the callbacks; from then on an edit looks the source up through
 * findSourceAs, stores the new value there and does nothing when the lookup gives null. In the
 * other direction, refreshFromSource reads the colour, followed node and mode back into the
 * controls. Both directions go through showMode, so the two toggles can't disagree with each
 * other.
 */
#include "ui/modulation/AudioSidechainSourceCard.h"

#include "modulation/AudioSidechainSource.h"
#include "ui/glyphs/LiveScopeStrip.h"
#include "ui/modulation/AudioInput.h"

namespace zarpo
{
// The source must not be null, because its settings are read here directly. The node list is
// filled from the member deps, as panelDeps has already been moved from.
AudioSidechainSourceCard::AudioSidechainSourceCard (AudioSidechainSource* sourceToShow, ModulationMatrix* owningMatrix,
                                                    SourcePanelDeps panelDeps)
    : SourceCardBase (sourceToShow, owningMatrix), sidechain (sourceToShow), deps (std::move (panelDeps))
{
    addAndMakeVisible (inputBox);
    audioinput::fill (inputBox, inputEntries, deps, sidechain->inputNodeId);
    inputBox.onChange = [this]
    {
        // The row is resolved against inputEntries at the moment of the change, so the entries
        // must still be those that filled the box.
        if (auto* s = findSourceAs<AudioSidechainSource>())
            audioinput::apply (audioinput::chosenId (inputBox, inputEntries), deps, *s);
    };

    addAndMakeVisible (envToggle);
    envToggle.setText ("Env");
    envToggle.setAccent (sidechain->getColour());
    envToggle.setTooltip ("Envelope mode");
    envToggle.onClick = [this] { setMode (0); };

    addAndMakeVisible (gateToggle);
    gateToggle.setText ("Gate");
    gateToggle.setAccent (sidechain->getColour());
    gateToggle.setTooltip ("Gate mode");
    gateToggle.onClick = [this] { setMode (1); };

    addAndMakeVisible (thresholdKnob);
    setupKnob (thresholdKnob.knob, -60.0, 0.0, 0.1, sidechain->threshold.load(), "Threshold (dB)");
    thresholdKnob.knob.onValueChange = [this]
    {
        if (auto* s = findSourceAs<AudioSidechainSource>())
            s->threshold.store ((float) thresholdKnob.knob.getValue());
    };

    // The editor keeps its own ranges (times up to 5 s): a longer stored time shows at 5 s and
    // stays in the source until the handle is dragged.
    addAndMakeVisible (adsrEditor);
    adsrEditor.setColour (sidechain->getColour());
    adsrEditor.setValues (sidechain->attackTime.load(), sidechain->decayTime.load(), sidechain->sustainLevel.load(),
                          sidechain->releaseTime.load());
    adsrEditor.onChange = [this] (const juce::String& name, float value)
    {
        // The editor reports one parameter at a time by name; a name outside these four stores
        // nothing.
        auto* s = findSourceAs<AudioSidechainSource>();
        if (s == nullptr)
            return;
        if (name == "attack")
            s->attackTime.store (value);
        else if (name == "decay")
            s->decayTime.store (value);
        else if (name == "sustain")
            s->sustainLevel.store (value);
        else if (name == "release")
            s->releaseTime.store (value);
    };

    getScope().setBipolar (false);
    getScope().repaint();
    showMode (sidechain->mode.load());
}

void AudioSidechainSourceCard::setMode (int mode)
{
    // The toggles change only once the mode is stored, so a click without a source leaves them as
    // they were.
    if (auto* s = findSourceAs<AudioSidechainSource>())
    {
        s->mode.store (mode);
        showMode (mode);
    }
}

void AudioSidechainSourceCard::showMode (int mode)
{
    // Mode 0 lights Env and 1 lights Gate; another value lights neither.
    envToggle.setActive (mode == 0);
    gateToggle.setActive (mode == 1);
}

void AudioSidechainSourceCard::refreshFromSource()
{
    SourceCardBase::refreshFromSource();
    auto* s = findSourceAs<AudioSidechainSource>();
    if (s == nullptr)
        return;
    envToggle.setAccent (s->getColour());
    gateToggle.setAccent (s->getColour());
    adsrEditor.setColour (s->getColour());
    // Rebuilds the list so that it matches the current nodes. If the followed node is no longer
    // listed, the box shows "(none)" while the source keeps its id, because fill sends no
    // notification and so onChange does not run.
    audioinput::fill (inputBox, inputEntries, deps, s->inputNodeId);
    showMode (s->mode.load());
}

void AudioSidechainSourceCard::layoutBody (juce::Rectangle<int> body)
{
    inputBox.setBounds (body.removeFromTop (22));
    body.removeFromTop (4);
    auto row = body.removeFromTop (30);
    // Each toggle takes 44 pixels less 2 on every side, so 40 by 26; the knob gets the rest, 108
    // of a 200 pixel row.
    envToggle.setBounds (row.removeFromLeft (44).reduced (2));
    gateToggle.setBounds (row.removeFromLeft (44).reduced (2));
    row.removeFromLeft (4);
    thresholdKnob.setBounds (row);
    body.removeFromTop (4);
    adsrEditor.setBounds (body.removeFromTop (80));
}
} // namespace zarpo
