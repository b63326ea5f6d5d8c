/*
 * Builds and runs the controls that edit one MIDI source: four mode buttons, a channel list, a
 * smoothing knob, a learn button and a status line. The constructor loads the source's present
 * values into the controls and gives the editable ones a callback. Those callbacks look the source
 * up again with findSourceAs instead of using the stored pointer, so an edit does nothing when the
 * source is no longer found. refreshFromSource works the other way and brings colour, mode and
 * status line back from the source.
 */
#include "ui/modulation/MidiSourceCard.h"

#include "modulation/MidiSource.h"
#include "ui/glyphs/LiveScopeStrip.h"
#include "ui/lookandfeel/ZarpoLookAndFeel.h"

namespace zarpo
{
MidiSourceCard::MidiSourceCard (MidiSource* sourceToShow, ModulationMatrix* owningMatrix, SourcePanelDeps)
    : SourceCardBase (sourceToShow, owningMatrix), midi (sourceToShow)
{
    const char* const texts[] = { "CC", "Vel", "AT", "PB" };
    // The index k doubles as the mode number, so the order of texts must agree with
    // MidiSource::Mode and with the cases in statusText.
    for (int k = 0; k < 4; ++k)
    {
        auto* t = modeToggles.add (new GlyphToggle());
        addAndMakeVisible (t);
        t->setText (texts[k]);
        t->setAccent (midi->getColour());
        t->onClick = [this, k]
        {
            if (auto* s = findSourceAs<MidiSource>())
            {
                s->setMode ((MidiSource::Mode) k);
                // The mode is read back, so the lit button shows what the source reports and not
                // merely what was clicked.
                showMode ((int) s->getMode());
            }
        };
    }

    addAndMakeVisible (channelBox);
    channelBox.addItem ("Omni", 1);
    // Ids are the channel plus one, because a combo box keeps id 0 for "nothing selected" and id 1
    // is taken by Omni. Channel 10 becomes id 11, and onChange turns 11 back into 10; Omni travels
    // as channel -1.
    for (int c = 1; c <= 16; ++c)
        channelBox.addItem ("Ch " + juce::String (c), c + 1);
    const int channel = midi->channel.load();
    channelBox.setSelectedId (channel < 0 ? 1 : channel + 1, juce::dontSendNotification);
    channelBox.onChange = [this]
    {
        auto* s = findSourceAs<MidiSource>();
        const int id = channelBox.getSelectedId();
        if (s != nullptr && id >= 1)
            s->setChannel (id >= 2 ? id - 1 : -1);
    };

    addAndMakeVisible (smoothingKnob);
    setupKnob (smoothingKnob.knob, 0.0, 1.0, 0.01, midi->smoothing.load(), "Smoothing");
    smoothingKnob.knob.onValueChange = [this]
    {
        if (auto* s = findSourceAs<MidiSource>())
            s->setSmoothing ((float) smoothingKnob.knob.getValue());
    };

    addAndMakeVisible (learnButton);
    learnButton.setClickingTogglesState (true);
    learnButton.onClick = [this]
    {
        auto* s = findSourceAs<MidiSource>();
        if (s == nullptr)
            return;
        // The button has already flipped when onClick runs, so this is the new state: on starts
        // learning, off ends it.
        if (learnButton.getToggleState())
            s->startLearning();
        else
            s->stopLearning();
    };

    addAndMakeVisible (statusLabel);
    statusLabel.setJustificationType (juce::Justification::centred);
    statusLabel.setFont (ZarpoLookAndFeel::getInterStatic (11.0f, ZarpoLookAndFeel::FontWeight::Medium));
    statusLabel.setColour (juce::Label::textColourId, ZarpoLookAndFeel::getDimTextColour());
    statusLabel.setText (statusText ((int) midi->getMode(), midi->ccNumber.load()), juce::dontSendNotification);

    getScope().setBipolar (false);
    getScope().repaint();
    showMode ((int) midi->getMode());
}

juce::String MidiSourceCard::statusText (int mode, int ccNumber)
{
    switch (mode)
    {
        case 0: return ccNumber < 0 ? juce::String ("(unlearned  -  click Learn)") : "CC " + juce::String (ccNumber);
        case 1: return "Note velocity";
        case 2: return "Channel pressure";
        case 3: return "Pitch wheel";
        default: return {};
    }
}

// Lights one button at most; a mode outside 0..3 lights none.
void MidiSourceCard::showMode (int mode)
{
    for (int k = 0; k < modeToggles.size(); ++k)
        modeToggles[k]->setActive (k == mode);
}

void MidiSourceCard::refreshFromSource()
{
    SourceCardBase::refreshFromSource();
    auto* s = findSourceAs<MidiSource>();
    if (s == nullptr)
        return;
    for (auto* t : modeToggles)
        t->setAccent (s->getColour());
    showMode ((int) s->getMode());
    statusLabel.setText (statusText ((int) s->getMode(), s->ccNumber.load()), juce::dontSendNotification);
}

void MidiSourceCard::layoutBody (juce::Rectangle<int> body)
{
    auto modeRow = body.removeFromTop (28);
    const int cell = body.getWidth() / 4;
    // With a body 200 wide a cell is 50, and the inset of 2 leaves each button 46.
    for (auto* t : modeToggles)
        t->setBounds (modeRow.removeFromLeft (cell).reduced (2));
    body.removeFromTop (4);
    auto row = body.removeFromTop (32);
    channelBox.setBounds (row.removeFromLeft (78).reduced (0, 4));
    row.removeFromLeft (4);
    smoothingKnob.setBounds (row.removeFromLeft (54));
    row.removeFromLeft (4);
    learnButton.setBounds (row.removeFromLeft (60).reduced (0, 4));
    body.removeFromTop (4);
    statusLabel.setBounds (body.removeFromTop (22));
}
} // namespace zarpo
