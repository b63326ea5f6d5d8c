/*
 * Edits one OSC source: its address, learning, output range, smoothing and whether the output is
 * bipolar. The constructor fills the controls from the source and installs callbacks that find the
 * source again on each use and do nothing without it. Sliders and knob write as they move, whereas
 * the address waits for Return or loss of focus. refreshFromSource brings address, colour and
 * bipolar state back from the source.
 */
#include "ui/modulation/OscSourceCard.h"

#include "modulation/OscSource.h"
#include "ui/glyphs/LiveScopeStrip.h"
#include "ui/lookandfeel/ZarpoLookAndFeel.h"

namespace zarpo
{
OscSourceCard::OscSourceCard (OscSource* sourceToShow, ModulationMatrix* owningMatrix)
    : SourceCardBase (sourceToShow, owningMatrix), osc (sourceToShow)
{
    addAndMakeVisible (addressEditor);
    addressEditor.setMultiLine (false);
    addressEditor.setText (osc->address, false);
    // Shown only as a hint in an empty editor; getText still returns an empty string, so the hint
    // is never committed as an address.
    addressEditor.setTextToShowWhenEmpty ("/osc/address", ZarpoLookAndFeel::getDimTextColour());
    addressEditor.onReturnKey = [this] { commitAddress(); };
    addressEditor.onFocusLost = [this] { commitAddress(); };

    addAndMakeVisible (learnButton);
    learnButton.setClickingTogglesState (true);
    learnButton.onClick = [this]
    {
        auto* s = findSourceAs<OscSource>();
        if (s == nullptr)
            return;
        // Clicking flips the state before onClick runs, so on means learning should begin now.
        if (learnButton.getToggleState())
            s->startLearning();
        else
            s->stopLearning();
    };

    // Pairs each slider with the source field it edits, so one loop body can set up both. The
    // field is a pointer to member and is applied to whichever source object is found later.
    struct SliderSpec { juce::Slider& slider; std::atomic<float> OscSource::*field; const char* tip; };
    for (const auto& spec : { SliderSpec { rangeMinSlider, &OscSource::rangeMin, "Range minimum" },
                              SliderSpec { rangeMaxSlider, &OscSource::rangeMax, "Range maximum" } })
    {
        auto& slider = spec.slider;
        addAndMakeVisible (slider);
        slider.setSliderStyle (juce::Slider::LinearHorizontal);
        slider.setTextBoxStyle (juce::Slider::TextBoxRight, false, 50, 16);
        slider.setRange (0.0, 1.0, 0.001);
        slider.setValue ((osc->*spec.field).load(), juce::dontSendNotification);
        slider.setTooltip (spec.tip);
        // The slider's address and the field are captured by value because spec lives only as long
        // as the loop. The slider itself is a member of the card, so its address stays good for
        // the callback.
        slider.onValueChange = [this, changed = &slider, field = spec.field]
        {
            // Nothing keeps the minimum below the maximum: the source then maps the range reversed.
            if (auto* s = findSourceAs<OscSource>())
                (s->*field).store ((float) changed->getValue());
        };
    }

    addAndMakeVisible (smoothingKnob);
    setupKnob (smoothingKnob.knob, 0.0, 1.0, 0.01, osc->smoothing.load(), "Smoothing");
    smoothingKnob.knob.onValueChange = [this]
    {
        if (auto* s = findSourceAs<OscSource>())
            s->smoothing.store (juce::jlimit (0.0f, 1.0f, (float) smoothingKnob.knob.getValue()));
    };

    addAndMakeVisible (bipolarToggle);
    // Code point 2195 is the up-down arrow; building it from the number avoids depending on the
    // encoding of the source text.
    bipolarToggle.setText (juce::String::charToString (0x2195));
    bipolarToggle.setAccent (osc->getColour());
    bipolarToggle.setTooltip ("Bipolar output");
    bipolarToggle.setActive (osc->bipolar.load());
    bipolarToggle.onClick = [this]
    {
        auto* s = findSourceAs<OscSource>();
        if (s == nullptr)
            return;
        // The new state comes from the source and not from the button, then goes to source, button
        // and scope together so that they agree.
        const bool bipolar = ! s->bipolar.load();
        s->bipolar.store (bipolar);
        bipolarToggle.setActive (bipolar);
        getScope().setBipolar (bipolar);
        getScope().repaint();
    };

    getScope().setBipolar (osc->bipolar.load());
}

// Stores the text as typed, without checking its form; an empty editor gives an empty address.
void OscSourceCard::commitAddress()
{
    if (auto* s = findSourceAs<OscSource>())
        s->address = addressEditor.getText();
}

void OscSourceCard::refreshFromSource()
{
    SourceCardBase::refreshFromSource();
    auto* s = findSourceAs<OscSource>();
    if (s == nullptr)
        return;
    bipolarToggle.setAccent (s->getColour());
    bipolarToggle.setActive (s->bipolar.load());
    // Setting the text only on a difference keeps the caret where it is during refreshes that
    // change nothing.
    if (addressEditor.getText() != s->address)
        addressEditor.setText (s->address, false);
}

void OscSourceCard::layoutBody (juce::Rectangle<int> body)
{
    auto row = body.removeFromTop (22);
    // The button is cut off first and the address gets what remains: 136 of a width of 200.
    learnButton.setBounds (row.removeFromRight (60));
    row.removeFromRight (4);
    addressEditor.setBounds (row);
    body.removeFromTop (4);
    rangeMinSlider.setBounds (body.removeFromTop (22));
    rangeMaxSlider.setBounds (body.removeFromTop (22));
    body.removeFromTop (4);
    auto bottom = body.removeFromTop (40);
    smoothingKnob.setBounds (bottom.removeFromLeft (60));
    bottom.removeFromLeft (4);
    // The inset turns the 40 by 40 cell into a button 36 wide and 24 high, centred beside the
    // knob.
    bipolarToggle.setBounds (bottom.removeFromLeft (40).reduced (2, 8));
}
} // namespace zarpo
