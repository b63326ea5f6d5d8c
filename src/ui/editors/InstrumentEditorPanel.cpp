/*
 * Builds and lays out the controls that the instrument editors share: voice mode, chorus, reverb,
 * voices and levels. A derived panel passes one change callback to setupEffectControls, which
 * wires it to each of those controls, and can use setupKnob and setupEnvelope for its own.
 * layoutEffectsRow then places the four section blocks and the controls inside them. The values
 * themselves travel through the header's writeEffects and showEffects, which rely on the item ids
 * given to the voice mode box here.
 */
#include "ui/editors/InstrumentEditorPanel.h"

#include "ui/lookandfeel/ZarpoLookAndFeel.h"

#include <array>

namespace zarpo
{
InstrumentEditorPanel::InstrumentEditorPanel (CompositionNode* nodeToEdit, const juce::String& masterLevelTooltip)
    : PluginNodeEditorFrame (nodeToEdit, {}), masterLevelKnob ("Level", masterLevelTooltip)
{
}

void InstrumentEditorPanel::randomizePatch()
{
    juce::Random random;
    randomizePatch (random);
}

// The range has to be in place before the skew, which the slider computes from its minimum and
// maximum. The callback is attached after the starting value, so a first setup doesn't report an
// edit.
void InstrumentEditorPanel::setupKnob (const KnobSpec& spec, std::function<void()> onChange)
{
    spec.knob.setup (spec.minimum, spec.maximum, spec.interval, spec.value);
    // A midPoint of 0 means no skew, so 0 itself can't be asked for as the middle of the travel.
    if (spec.midPoint != 0.0)
        spec.knob.slider.setSkewFactorFromMidPoint (spec.midPoint);
    spec.knob.slider.setTextValueSuffix (spec.suffix);
    spec.knob.slider.setTitle (spec.title);
    spec.knob.slider.onValueChange = std::move (onChange);
    setupSliderReadout (spec.knob.slider, spec.readout.isNotEmpty() ? spec.readout : spec.title, spec.suffix, spec.decimals);
    addAndMakeVisible (spec.knob);
}

void InstrumentEditorPanel::setupEnvelope (AdsrShapeEditor& envelope, const juce::String& tooltip,
                                           std::function<void()> onChange)
{
    envelope.setTooltip (tooltip);
    envelope.attackRange = { 0.001f, 5.0f };
    envelope.decayRange = { 0.001f, 5.0f };
    envelope.releaseRange = { 0.001f, 10.0f };
    envelope.setColour (ZarpoLookAndFeel::getAccentColour());
    // Drops the name and value of the changed stage, so the callback has to read the envelope
    // itself. It is called without a check and must not be empty.
    envelope.onChange = [onChange = std::move (onChange)] (const juce::String&, float) { onChange(); };
    addAndMakeVisible (envelope);
}

void InstrumentEditorPanel::setupEffectControls (const std::function<void()>& onChange)
{
    // Ids start at 1 because a combo box uses 0 for no selection. writeEffects subtracts one, so
    // Poly with id 3 is stored as 2.
    voiceModeBox.addItemList ({ "Mono", "Legato", "Poly" }, 1);
    voiceModeBox.setTitle ("Voice Mode");
    voiceModeBox.onChange = onChange;
    addAndMakeVisible (voiceModeBox);

    // The numbers are minimum, maximum, interval, starting value and midPoint, followed by the
    // suffix and the readout's decimals.
    const KnobSpec specs[] = {
        { chorusSpeedKnob, "Chorus Speed", 0.1, 5.0, 0.01, 1.0, 0.0, " Hz", 2 },
        { chorusDepthKnob, "Chorus Depth", 0.0, 1.0, 0.01, 0.3, 0.0, "", 2 },
        { chorusMixKnob, "Chorus Mix", 0.0, 1.0, 0.01, 0.3, 0.0, "", 2 },
        { reverbSizeKnob, "Reverb Size", 0.0, 1.0, 0.01, 0.5, 0.0, "", 2 },
        { reverbDampKnob, "Reverb Damp", 0.0, 1.0, 0.01, 0.5, 0.0, "", 2 },
        { reverbMixKnob, "Reverb Mix", 0.0, 1.0, 0.01, 0.3, 0.0, "", 2 },
        { voicesKnob, "Voices", 1.0, 16.0, 1.0, 4.0, 0.0, "", 0 },
        { masterLevelKnob, "Master Level", 0.0, 1.0, 0.01, 0.7, 0.0, "", 2 },
    };
    for (const auto& spec : specs)
        setupKnob (spec, onChange);

    chorusToggle.setTitle ("Chorus Enable");
    reverbToggle.setTitle ("Reverb Enable");
    for (auto* toggle : { &chorusToggle, &reverbToggle })
    {
        toggle->onClick = onChange;
        addAndMakeVisible (*toggle);
    }
}

// Each takeLeft cuts its width off the row, so the order of the calls is the order on screen. The
// sections and gaps need 252 + 6 + 252 + 6 + 222 + 6 + 144 = 888 pixels.
void InstrumentEditorPanel::layoutEffectsRow (juce::Rectangle<int> row, int switchHeight)
{
    using namespace sectionlayout;
    chorusSection.setBounds (takeLeft (row, 252));
    takeLeft (row, 6);
    reverbSection.setBounds (takeLeft (row, 252));
    takeLeft (row, 6);
    masterSection.setBounds (takeLeft (row, 222));
    takeLeft (row, 6);
    outputSection.setBounds (takeLeft (row, 144));
    // Read after the chorus section has its bounds; it sets the knob height in all four sections.
    const int rowHeight = chorusSection.getHeight();
    struct EffectRow
    {
        juce::Component* toggle;
        SectionBlock* section;
        std::array<juce::Component*, 3> knobs;
    };
    const EffectRow effects[] = { { &chorusToggle, &chorusSection, { &chorusSpeedKnob, &chorusDepthKnob, &chorusMixKnob } },
                                  { &reverbToggle, &reverbSection, { &reverbSizeKnob, &reverbDampKnob, &reverbMixKnob } } };
    for (const auto& effect : effects)
    {
        const auto b = sectionBody (*effect.section);
        placeWithin (*effect.toggle, b.getX(), b.getY() + 18, toggleWidth, switchHeight, b);
        placeKnobs (effect.knobs, b.getX() + 44, b.getY() + 4, rowHeight - 30, b);
    }
    {
        const auto b = sectionBody (masterSection);
        placeWithin (voiceModeBox, b.getX(), b.getY() + 18, 70, switchHeight, b);
        placeKnobs ({ &voicesKnob, &masterLevelKnob }, b.getX() + 78, b.getY() + 4, rowHeight - 30, b);
    }
    {
        const auto b = sectionBody (outputSection);
        placeKnobs ({ &gainKnob, &panKnob }, b.getX(), b.getY() + 4, rowHeight - 30, b);
    }
}
} // namespace zarpo
