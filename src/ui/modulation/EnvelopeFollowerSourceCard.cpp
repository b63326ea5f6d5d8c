/*
 * Lets the user pick the node an envelope follower listens to and tune its three parameters. The
 * constructor fills the controls from the source and then attaches callbacks that write edits
 * straight back into it. Those callbacks look the source up again at each edit and do nothing when
 * the lookup gives null. The input list is shared state: the box's choice is translated to a node
 * through the entries stored at the last fill, so both are always refilled together.
 */
#include "ui/modulation/EnvelopeFollowerSourceCard.h"

#include "modulation/EnvelopeFollowerSource.h"
#include "ui/glyphs/LiveScopeStrip.h"
#include "ui/lookandfeel/ZarpoLookAndFeel.h"
#include "ui/modulation/AudioInput.h"

namespace zarpo
{
EnvelopeFollowerSourceCard::EnvelopeFollowerSourceCard (EnvelopeFollowerSource* sourceToShow, ModulationMatrix* owningMatrix,
                                                        SourcePanelDeps panelDeps)
    : SourceCardBase (sourceToShow, owningMatrix), follower (sourceToShow), deps (std::move (panelDeps))
{
    addAndMakeVisible (inputLabel);
    inputLabel.setText ("Input:", juce::dontSendNotification);
    inputLabel.setFont (ZarpoLookAndFeel::getInterStatic (11.0f, ZarpoLookAndFeel::FontWeight::Medium));
    inputLabel.setColour (juce::Label::textColourId, ZarpoLookAndFeel::getDimTextColour());

    addAndMakeVisible (inputBox);
    audioinput::fill (inputBox, inputEntries, deps, follower->inputNodeId);
    inputBox.onChange = [this]
    {
        if (auto* s = findSourceAs<EnvelopeFollowerSource>())
            audioinput::apply (audioinput::chosenId (inputBox, inputEntries), deps, *s);
    };

    // The pointer to member names the atomic a knob writes, so one loop can build all three knobs.
    struct KnobSpec { CaptionedKnob& knob; double lo, hi, step; float value; const char* tip; std::atomic<float> EnvelopeFollowerSource::*field; };
    for (const auto& k : { KnobSpec { attackKnob, 0.001, 1.0, 0.001, follower->attackTime.load(), "Attack", &EnvelopeFollowerSource::attackTime },
                           KnobSpec { releaseKnob, 0.001, 1.0, 0.001, follower->releaseTime.load(), "Release", &EnvelopeFollowerSource::releaseTime },
                           KnobSpec { sensitivityKnob, 0.0, 4.0, 0.01, follower->sensitivity.load(), "Sensitivity", &EnvelopeFollowerSource::sensitivity } })
    {
        addAndMakeVisible (k.knob);
        // Replaces the tooltip given in the header, so "Attack time" becomes "Attack". The value
        // is set silently and before the callback exists, so building the card writes nothing to
        // the source.
        setupKnob (k.knob.knob, k.lo, k.hi, k.step, k.value, k.tip);
        // Captures the slider's address and the field by value, because k lives only as long as
        // the loop; the slider is a member of the card and outlives its own callback.
        k.knob.knob.onValueChange = [this, slider = &k.knob.knob, field = k.field]
        {
            if (auto* s = findSourceAs<EnvelopeFollowerSource>())
                (s->*field).store ((float) slider->getValue());
        };
    }

    getScope().setBipolar (false);
    getScope().repaint();
}

void EnvelopeFollowerSourceCard::refreshFromSource()
{
    SourceCardBase::refreshFromSource();
    if (auto* s = findSourceAs<EnvelopeFollowerSource>())
        audioinput::fill (inputBox, inputEntries, deps, s->inputNodeId);
}

void EnvelopeFollowerSourceCard::layoutBody (juce::Rectangle<int> body)
{
    auto row = body.removeFromTop (22);
    inputLabel.setBounds (row.removeFromLeft (54));
    inputBox.setBounds (row);
    body.removeFromTop (4);
    auto knobs = body.removeFromTop (46);
    // Integer division leaves a remainder, which the last knob absorbs: a width of 200 gives
    // columns of 66, 66 and 68 px before the 4 px side margins.
    const int column = knobs.getWidth() / 3;
    attackKnob.setBounds (knobs.removeFromLeft (column).reduced (4, 0));
    releaseKnob.setBounds (knobs.removeFromLeft (column).reduced (4, 0));
    sensitivityKnob.setBounds (knobs.reduced (4, 0));
}
} // namespace zarpo
