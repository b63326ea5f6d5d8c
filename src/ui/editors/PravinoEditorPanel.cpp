/*
 * Edits a four-oscillator synth plug-in through rotaries, boxes and two draggable envelopes. A
 * user change to any of these runs controlChanged and applyChanges, which writes the whole panel
 * to the plug-in. updateFromPlugin is the way back, used after a node change, a preset or a
 * randomized patch, and a timer tick re-reads the main rotaries through refreshLiveDisplays. The
 * synth pointer is shared by all of these and is null when the node holds no such plug-in, so it
 * must be fetched again whenever the node changes. Boxes count from 1 and the plug-in's choices
 * from 0, so values shift by one in each direction.
 */
#include "ui/editors/PravinoEditorPanel.h"

#include "audio/InternalPluginHelpers.h"
#include "composition/PluginNode.h"
#include "ui/lookandfeel/ZarpoLookAndFeel.h"

namespace zarpo
{
namespace
{
// The array length is deduced, and one draw gives an index from 0 to N - 1. Repeating an entry in
// a table raises its odds, which is how the randomizer below weights its choices.
template <typename T, size_t N>
const T& pickOf (juce::Random& random, const T (&items)[N])
{
    return items[(size_t) random.nextInt ((int) N)];
}

// A missing parameter is skipped, so callers can write a full set without testing each one.
void setParam (engine::AutomatableParameter* parameter, float value)
{
    if (parameter != nullptr)
        parameter->setParameter (value, juce::sendNotification);
}

// A missing parameter reads as 0, which the slider then fits into its own range.
float valueOf (const engine::AutomatableParameter* parameter)
{
    return parameter != nullptr ? parameter->getCurrentValue() : 0.0f;
}

void setupRotary (juce::Slider& slider)
{
    slider.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    slider.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
}
} // namespace

PravinoEditorPanel::PravinoEditorPanel (CompositionNode* nodeToEdit) : PluginNodeEditorFrame (nodeToEdit, {})
{
    // The sections go in first so that the controls added by setupControls lie above them.
    for (auto* section : { &oscSection, &ampSection, &filterSection, &filterEnvSection, &masterSection, &outputSection })
        addAndMakeVisible (*section);
    fetchPlugin();
    setupControls();
    if (synth != nullptr)
        updateFromPlugin();
    startTimerHz (timerHz);
}

void PravinoEditorPanel::fetchPlugin()
{
    synth = pluginNode != nullptr ? dynamic_cast<engine::FourOscPlugin*> (pluginNode->plugin.get()) : nullptr;
}

void PravinoEditorPanel::setNode (CompositionNode* newNode)
{
    // The base must run first, because fetchPlugin reads the pluginNode it sets.
    PluginNodeEditorFrame::setNode (newNode);
    fetchPlugin();
    // Both branches end up filling gain and pan: updateFromPlugin does it as its last step, and
    // the other branch does it directly for a node without this synth.
    if (synth != nullptr)
        updateFromPlugin();
    else
        showNodeGainAndPan();
}

void PravinoEditorPanel::setupControls()
{
    const auto dim = ZarpoLookAndFeel::getDimTextColour();
    const char* titles[] = { "Level", "Tune", "Fine", "PW" };
    for (size_t i = 0; i < columnTitles.size(); ++i)
    {
        auto& title = columnTitles[i];
        title.setText (titles[i], juce::dontSendNotification);
        title.setFont (ZarpoLookAndFeel::getInterStatic (10.0f, ZarpoLookAndFeel::FontWeight::Medium));
        title.setColour (juce::Label::textColourId, dim);
        title.setJustificationType (juce::Justification::centred);
        addAndMakeVisible (title);
    }

    for (size_t i = 0; i < oscRows.size(); ++i)
    {
        auto& row = oscRows[i];
        const auto osc = "Osc " + juce::String ((int) i + 1);
        row.name.setText (osc, juce::dontSendNotification);
        row.name.setFont (ZarpoLookAndFeel::getInterStatic (11.0f, ZarpoLookAndFeel::FontWeight::Medium));
        row.name.setColour (juce::Label::textColourId, dim);
        addAndMakeVisible (row.name);

        // Ids run from 1 to 6 in the order of the plug-in's shapes 0 to 5, so Saw has id 4 and is
        // stored as 3. Reordering this list would change what each entry selects.
        row.wave.addItemList ({ "Off", "Sine", "Square", "Saw", "Triangle", "Noise" }, 1);
        row.wave.setTitle (osc + " Waveform");
        row.wave.onChange = [this] { controlChanged(); };
        addAndMakeVisible (row.wave);

        // One table row describes one rotary. The references live only as long as this loop pass,
        // which is enough because the callback captures just the panel.
        struct SliderSpec
        {
            juce::Slider& slider;
            double minimum, maximum, interval, midPoint;
            const char *suffix, *tooltip, *title, *readout, *readoutSuffix;
            int decimals;
        };
        const SliderSpec specs[] = {
            { row.level, -100.0, 0.0, 0.1, -20.0, " dB", " level (dB)", " Level", " Level", " dB", 1 },
            { row.tune, -36.0, 36.0, 1.0, 0.0, " st", " tune (semitones)", " Tune", " Tune", " st", 0 },
            { row.fine, -100.0, 100.0, 1.0, 0.0, "", " fine (cents)", " Fine", " Fine", " ct", 0 },
            { row.pulseWidth, 0.01, 0.99, 0.01, 0.0, "", " pulse width", " Pulse Width", " PW", "", 2 },
        };
        for (const auto& spec : specs)
        {
            setupRotary (spec.slider);
            // The range comes before the skew because JUCE works out the skew factor from the
            // range in force. For the level, -20 dB then sits at mid-travel although the range is
            // -100 to 0.
            spec.slider.setRange (spec.minimum, spec.maximum, spec.interval);
            // A midpoint of 0 marks a linear rotary, so 0 itself cannot be asked for as a skewed
            // centre.
            if (spec.midPoint != 0.0)
                spec.slider.setSkewFactorFromMidPoint (spec.midPoint);
            spec.slider.setTextValueSuffix (spec.suffix);
            spec.slider.setTooltip (osc + spec.tooltip);
            spec.slider.setTitle (osc + spec.title);
            spec.slider.onValueChange = [this] { controlChanged(); };
            setupSliderReadout (spec.slider, osc + spec.readout, spec.readoutSuffix, spec.decimals);
            addAndMakeVisible (spec.slider);
        }
    }

    filterTypeBox.addItemList ({ "Off", "Low Pass", "High Pass", "Band Pass", "Notch" }, 1);
    filterTypeBox.setTitle ("Filter Type");
    filterTypeBox.onChange = [this] { controlChanged(); };
    addAndMakeVisible (filterTypeBox);

    voiceModeBox.addItemList ({ "Mono", "Legato", "Poly" }, 1);
    voiceModeBox.setTitle ("Voice Mode");
    voiceModeBox.onChange = [this] { controlChanged(); };
    addAndMakeVisible (voiceModeBox);

    struct KnobSpec
    {
        ParamKnob& knob;
        double minimum, maximum, interval, value, midPoint;
        const char *suffix, *tooltip, *title, *readout, *readoutSuffix;
        int decimals;
    };
    // Columns are minimum, maximum, step, start value and midpoint, with 0 again meaning no skew.
    // The cutoff starts at 69 and has 60 at mid-travel.
    const KnobSpec knobs[] = {
        { freqKnob, 0.0, 135.076232, 0.1, 69.0, 60.0, "", "Filter cutoff", "Filter Frequency", "Filter Freq", "", 1 },
        { resoKnob, 0.0, 100.0, 0.1, 0.0, 0.0, "%", "Filter resonance (%)", "Filter Resonance", "Filter Reso", "%", 1 },
        { amountKnob, -1.0, 1.0, 0.01, 0.0, 0.0, "", "Filter env amount (-1..1)", "Filter Envelope Amount", "Filter Amt", "", 2 },
        { voicesKnob, 1.0, 16.0, 1.0, 4.0, 0.0, "", "Voice count", "Voices", "Voices", "", 0 },
        { levelKnob, -100.0, 0.0, 0.1, -6.0, -20.0, " dB", "Master level (dB)", "Master Level", "Master Level", " dB", 1 },
    };
    for (const auto& spec : knobs)
    {
        // The knob needs its range before the skew below is derived from it.
        spec.knob.setup (spec.minimum, spec.maximum, spec.interval, spec.value, spec.tooltip);
        if (spec.midPoint != 0.0)
            spec.knob.slider.setSkewFactorFromMidPoint (spec.midPoint);
        spec.knob.slider.setTextValueSuffix (spec.suffix);
        spec.knob.slider.setTitle (spec.title);
        spec.knob.slider.onValueChange = [this] { controlChanged(); };
        setupSliderReadout (spec.knob.slider, spec.readout, spec.readoutSuffix, spec.decimals);
        addAndMakeVisible (spec.knob);
    }

    const auto accent = ZarpoLookAndFeel::getAccentColour();
    ampEnvelope.setTooltip ("Amp envelope  -  drag the four points (Attack, Decay, Sustain level, Release)");
    filterEnvelope.setTooltip ("Filter envelope  -  drag the four points (Attack, Decay, Sustain level, Release)");
    for (auto* envelope : { &ampEnvelope, &filterEnvelope })
    {
        envelope->attackRange = envelope->decayRange = envelope->releaseRange = { 0.001f, 5.0f };
        envelope->setColour (accent);
        // The name and value of the dragged point are ignored, since applyChanges reads the
        // envelope's full state.
        envelope->onChange = [this] (const juce::String&, float) { controlChanged(); };
        addAndMakeVisible (*envelope);
    }

    // The frame's knobs go on top of the sections.
    gainKnob.toFront (false);
    panKnob.toFront (false);
}

void PravinoEditorPanel::controlChanged()
{
    if (synth != nullptr)
        applyChanges();
}

// Every control is written, not just the one that moved. The panel must therefore already match
// the plug-in when this runs, or stale controls would overwrite good values.
void PravinoEditorPanel::applyChanges()
{
    if (synth == nullptr)
        return;
    // The smaller count bounds the loop, so neither the plug-in's oscillators nor the panel's rows
    // are overrun.
    const int oscillators = juce::jmin (synth->getNumOscillators(), (int) oscRows.size());
    for (int i = 0; i < oscillators; ++i)
    {
        auto& row = oscRows[(size_t) i];
        auto* osc = synth->oscParams[i];
        // A box that shows no item (a shape outside its list) keeps the plug-in's shape.
        if (row.wave.getSelectedId() > 0)
            osc->waveShape.setValue (row.wave.getSelectedId() - 1);
        setParam (osc->level, (float) row.level.getValue());
        setParam (osc->tune, (float) row.tune.getValue());
        setParam (osc->fineTune, (float) row.fine.getValue());
        setParam (osc->pulseWidth, (float) row.pulseWidth.getValue());
    }

    // An id of 0 means the box shows no item; the plug-in then keeps its filter type.
    if (filterTypeBox.getSelectedId() > 0)
        synth->filterType.setValue (filterTypeBox.getSelectedId() - 1);
    setParam (synth->filterFreq, (float) freqKnob.slider.getValue());
    setParam (synth->filterResonance, (float) resoKnob.slider.getValue());
    setParam (synth->filterAmount, (float) amountKnob.slider.getValue());

    setParam (synth->ampAttack, ampEnvelope.getAttack());
    setParam (synth->ampDecay, ampEnvelope.getDecay());
    // The envelope holds sustain as a fraction and the plug-in as a percentage: 0.6 is written as
    // 60. updateFromPlugin divides by 100 to undo this.
    setParam (synth->ampSustain, ampEnvelope.getSustain() * 100.0f);
    setParam (synth->ampRelease, ampEnvelope.getRelease());
    setParam (synth->filterAttack, filterEnvelope.getAttack());
    setParam (synth->filterDecay, filterEnvelope.getDecay());
    setParam (synth->filterSustain, filterEnvelope.getSustain() * 100.0f);
    setParam (synth->filterRelease, filterEnvelope.getRelease());

    setParam (synth->masterLevel, (float) levelKnob.slider.getValue());
    if (voiceModeBox.getSelectedId() > 0)
        synth->voiceMode.setValue (voiceModeBox.getSelectedId() - 1);
    // The knob moves in steps of 1, so the cast to int loses nothing.
    synth->voices.setValue ((int) voicesKnob.slider.getValue());
    reportEdit (false);
}

// The sliders and boxes are set without notification. A notification after the first one would run
// applyChanges while the rest still showed old values, and those would be written over the
// plug-in's own.
void PravinoEditorPanel::updateFromPlugin()
{
    if (synth == nullptr)
        return;
    const int oscillators = juce::jmin (synth->getNumOscillators(), (int) oscRows.size());
    for (int i = 0; i < oscillators; ++i)
    {
        auto& row = oscRows[(size_t) i];
        const auto* osc = synth->oscParams[i];
        // A shape outside the list, such as 6, asks for id 7, which no item has. The box goes
        // blank and its selected id reads as 0, the case applyChanges skips.
        row.wave.setSelectedId (osc->waveShape.get() + 1, juce::dontSendNotification);
        row.level.setValue (valueOf (osc->level), juce::dontSendNotification);
        row.tune.setValue (valueOf (osc->tune), juce::dontSendNotification);
        row.fine.setValue (valueOf (osc->fineTune), juce::dontSendNotification);
        row.pulseWidth.setValue (valueOf (osc->pulseWidth), juce::dontSendNotification);
    }
    filterTypeBox.setSelectedId (synth->filterType.get() + 1, juce::dontSendNotification);
    freqKnob.slider.setValue (valueOf (synth->filterFreq), juce::dontSendNotification);
    resoKnob.slider.setValue (valueOf (synth->filterResonance), juce::dontSendNotification);
    amountKnob.slider.setValue (valueOf (synth->filterAmount), juce::dontSendNotification);
    // Dividing sustain by 100 turns the plug-in's percentage into the envelope's fraction, so 60
    // is shown as 0.6.
    ampEnvelope.setValues (valueOf (synth->ampAttack), valueOf (synth->ampDecay), valueOf (synth->ampSustain) / 100.0f,
                           valueOf (synth->ampRelease));
    filterEnvelope.setValues (valueOf (synth->filterAttack), valueOf (synth->filterDecay),
                              valueOf (synth->filterSustain) / 100.0f, valueOf (synth->filterRelease));
    levelKnob.slider.setValue (valueOf (synth->masterLevel), juce::dontSendNotification);
    voiceModeBox.setSelectedId (synth->voiceMode.get() + 1, juce::dontSendNotification);
    voicesKnob.slider.setValue (synth->voices.get(), juce::dontSendNotification);
    showNodeGainAndPan();
}

// Runs on a tick after gain and pan. It re-reads the oscillator rotaries, cutoff, resonance,
// amount and master level; boxes, voice count and envelopes wait for updateFromPlugin.
void PravinoEditorPanel::refreshLiveDisplays()
{
    if (synth == nullptr)
        return;
    const int oscillators = juce::jmin (synth->getNumOscillators(), (int) oscRows.size());
    for (int i = 0; i < oscillators; ++i)
    {
        auto& row = oscRows[(size_t) i];
        const auto* osc = synth->oscParams[i];
        row.level.setValue (valueOf (osc->level), juce::dontSendNotification);
        row.tune.setValue (valueOf (osc->tune), juce::dontSendNotification);
        row.fine.setValue (valueOf (osc->fineTune), juce::dontSendNotification);
        row.pulseWidth.setValue (valueOf (osc->pulseWidth), juce::dontSendNotification);
    }
    freqKnob.slider.setValue (valueOf (synth->filterFreq), juce::dontSendNotification);
    resoKnob.slider.setValue (valueOf (synth->filterResonance), juce::dontSendNotification);
    amountKnob.slider.setValue (valueOf (synth->filterAmount), juce::dontSendNotification);
    levelKnob.slider.setValue (valueOf (synth->masterLevel), juce::dontSendNotification);
}

// Names keep the table's order, because the menu id less 1 is used as the index into the same
// table.
juce::StringArray PravinoEditorPanel::getBuiltInPresetNames() const
{
    juce::StringArray names;
    for (const auto& preset : pravinoPresets)
        names.add (preset.name);
    return names;
}

// Writes a table row straight to the plug-in and then reads the controls back from it, so the
// panel shows what the plug-in holds.
void PravinoEditorPanel::loadPreset (int rowIndex)
{
    if (synth == nullptr || rowIndex < 0 || rowIndex >= (int) pravinoPresets.size())
        return;
    const auto& row = pravinoPresets[(size_t) rowIndex];
    const int oscillators = juce::jmin (synth->getNumOscillators(), (int) row.oscillators.size());
    for (int i = 0; i < oscillators; ++i)
    {
        const auto& values = row.oscillators[(size_t) i];
        auto* osc = synth->oscParams[i];
        // The table stores the plug-in's own shape number, so there is no shift by one as there is
        // with the box.
        osc->waveShape.setValue (values.waveShape);
        setParam (osc->level, values.levelDb);
        setParam (osc->tune, values.tuneSemitones);
        setParam (osc->fineTune, values.fineTuneCents);
        setParam (osc->pulseWidth, values.pulseWidth);
    }
    synth->filterType.setValue (row.filterType);
    setParam (synth->filterFreq, row.filterFreq);
    setParam (synth->filterResonance, row.filterResonance);
    setParam (synth->filterAmount, row.filterAmount);
    setParam (synth->ampAttack, row.ampAttack);
    setParam (synth->ampDecay, row.ampDecay);
    // Table sustain is already on the plug-in's 0 to 100 scale and is not multiplied as in
    // applyChanges.
    setParam (synth->ampSustain, row.ampSustain);
    setParam (synth->ampRelease, row.ampRelease);
    setParam (synth->filterAttack, row.filterAttack);
    setParam (synth->filterDecay, row.filterDecay);
    setParam (synth->filterSustain, row.filterSustain);
    setParam (synth->filterRelease, row.filterRelease);
    setParam (synth->masterLevel, row.masterLevelDb);
    synth->voiceMode.setValue (row.voiceMode);
    synth->voices.setValue (row.voices);
    updateFromPlugin();
    reportEdit (true);
}

// A freshly seeded generator makes each click differ; the overload takes the generator from its
// caller.
void PravinoEditorPanel::randomizePatch()
{
    juce::Random random;
    randomizePatch (random);
}

// The patch depends on the generator's state and on the order of the draws, so adding, removing or
// moving a draw changes what a given seed produces. Some branches draw more than others, which
// shifts everything after them.
void PravinoEditorPanel::randomizePatch (juce::Random& random)
{
    if (synth == nullptr)
        return;
    // Each call gives a value from 0 up to but not including 1, so f() * span + low stays between
    // low and low + span.
    auto f = [&random] { return random.nextFloat(); };

    // Repeats are weights: one, two or three oscillators sound with odds of 2, 3 and 2 in 7. Saw
    // (3) has 3 chances in 7, square (2) has 2, and sine and triangle have 1 each. A tune of 0 has
    // 5 chances in 11.
    static const int soundingCounts[] = { 1, 1, 2, 2, 2, 3, 3 };
    static const int shapes[] = { 1, 2, 3, 3, 4, 2, 3 };
    static const float tunes[] = { 0, 0, 0, 0, 0, -12, 12, -7, 7, -24, 24 };
    const int sounding = pickOf (random, soundingCounts);
    const int oscillators = juce::jmin (synth->getNumOscillators(), 4);
    for (int i = 0; i < oscillators; ++i)
    {
        auto* osc = synth->oscParams[i];
        if (i < sounding)
        {
            osc->waveShape.setValue (pickOf (random, shapes));
            // Levels fall between -18 and -3 dB and pulse width between 0.2 and 0.8.
            setParam (osc->level, f() * 15.0f - 18.0f);
            setParam (osc->tune, pickOf (random, tunes));
            // The first oscillator stays at 0 cents as the reference, and the others drift up to
            // 15 cents either side of it.
            setParam (osc->fineTune, i == 0 ? 0.0f : f() * 30.0f - 15.0f);
            setParam (osc->pulseWidth, f() * 0.6f + 0.2f);
        }
        else
        {
            // Shape 0 is Off. The level is lowered too, while tune, fine and pulse width keep
            // their earlier values.
            osc->waveShape.setValue (0);
            setParam (osc->level, -100.0f);
        }
    }
    // One draw decides both chance and level. About 15 percent of patches get noise, and 0.1 gives
    // 0.1 * 16 - 30 = -28.4 dB. The index named by sounding is the first silent oscillator, so the
    // second test is what keeps it within the plug-in's count.
    if (const float noise = f(); noise < 0.15f && sounding < oscillators)
    {
        auto* osc = synth->oscParams[sounding];
        osc->waveShape.setValue (5);
        setParam (osc->level, noise * 16.0f - 30.0f);
    }

    // Low pass takes 4 of the 8 entries; off, high pass, band pass and notch have one each.
    static const int filterTypes[] = { 0, 1, 1, 1, 1, 2, 3, 4 };
    const int type = pickOf (random, filterTypes);
    synth->filterType.setValue (type);
    // With the filter off, the cutoff stays at the knob's own start value and no number is drawn.
    // The other types draw once: low pass covers 55 to 110, high pass 30 to 80, band pass 40 to
    // 100 and notch 50 to 100.
    float freq = 69.0f;
    switch (type)
    {
        case 1: freq = f() * 55.0f + 55.0f; break;
        case 2: freq = f() * 50.0f + 30.0f; break;
        case 3: freq = f() * 60.0f + 40.0f; break;
        case 4: freq = f() * 50.0f + 50.0f; break;
        default: break;
    }
    setParam (synth->filterFreq, freq);
    setParam (synth->filterResonance, f() * 55.0f);
    // The amount runs from -0.2 to 0.6, so about three patches in four open the filter with a
    // positive envelope.
    setParam (synth->filterAmount, f() * 0.8f - 0.2f);

    struct Envelope { float attack, decay, sustain, release; };
    Envelope amp {};
    // One draw picks the envelope's character. Below 0.35 it is short, with sustain under 15. Up
    // to 0.65 it starts fast and holds at 50 or more. Up to 0.85 it swells in over 0.2 to 1.5, and
    // the rest lie in between. Sustain is on the plug-in's 0 to 100 scale.
    const float shape = f();
    // Each line draws attack, decay, sustain and release in that order.
    if (shape < 0.35f)
    {
        amp.attack = f() * 0.009f + 0.001f; amp.decay = f() * 0.45f + 0.15f; amp.sustain = f() * 15.0f; amp.release = f() * 0.35f + 0.05f;
    }
    else if (shape < 0.65f)
    {
        amp.attack = f() * 0.029f + 0.001f; amp.decay = f() * 0.4f + 0.1f; amp.sustain = f() * 50.0f + 50.0f; amp.release = f() * 0.5f + 0.1f;
    }
    else if (shape < 0.85f)
    {
        amp.attack = f() * 1.3f + 0.2f; amp.decay = f() * 0.7f + 0.3f; amp.sustain = f() * 40.0f + 60.0f; amp.release = f() * 1.2f + 0.3f;
    }
    else
    {
        amp.attack = f() * 0.35f + 0.05f; amp.decay = f() * 0.4f + 0.1f; amp.sustain = f() * 50.0f + 30.0f; amp.release = f() * 0.7f + 0.1f;
    }
    setParam (synth->ampAttack, amp.attack);
    setParam (synth->ampDecay, amp.decay);
    setParam (synth->ampSustain, amp.sustain);
    setParam (synth->ampRelease, amp.release);

    // These values are written as they stand when the filter is off. Otherwise all four are
    // replaced by new draws, with sustain below 70.
    Envelope filter { 0.01f, 0.3f, 50.0f, 0.3f };
    if (type != 0)
    {
        filter.attack = f() * 0.399f + 0.001f; filter.decay = f() * 0.75f + 0.05f; filter.sustain = f() * 70.0f; filter.release = f() * 0.75f + 0.05f;
    }
    setParam (synth->filterAttack, filter.attack);
    setParam (synth->filterDecay, filter.decay);
    setParam (synth->filterSustain, filter.sustain);
    setParam (synth->filterRelease, filter.release);

    // Poly (2) has 4 chances in 6. The voice count is drawn whatever the mode, so it is also set
    // for mono and legato.
    static const int voiceModes[] = { 0, 1, 2, 2, 2, 2 };
    static const int voiceCounts[] = { 4, 4, 6, 8, 8 };
    synth->voiceMode.setValue (pickOf (random, voiceModes));
    synth->voices.setValue (pickOf (random, voiceCounts));
    updateFromPlugin();
    reportEdit (true);
}

// Places three rows of sections and then fills each one. At full size the rows and gaps need 184 +
// 6 + 86 + 6 + 86 = 368 pixels, and the last section in the first two rows takes the spare width.
void PravinoEditorPanel::resized()
{
    PluginNodeEditorFrame::resized();
    // This follows the base's layout because it moves the name label and buttons within the header
    // that the base has placed.
    layoutHeaderButtons();

    auto area = getContentBounds().reduced (6);
    auto take = [] (juce::Rectangle<int>& from, int height) { return from.removeFromTop (juce::jmin (from.getHeight(), height)); };
    auto left = [] (juce::Rectangle<int>& from, int width) { return from.removeFromLeft (juce::jmin (from.getWidth(), width)); };
    auto gap = [&left] (juce::Rectangle<int>& from) { left (from, 6); };

    auto row1 = take (area, 184);
    oscSection.setBounds (left (row1, 402));
    gap (row1);
    ampSection.setBounds (row1);
    take (area, 6);
    auto row2 = take (area, 86);
    filterSection.setBounds (left (row2, 318));
    gap (row2);
    filterEnvSection.setBounds (row2);
    take (area, 6);
    auto row3 = take (area, 86);
    masterSection.setBounds (left (row3, 230));
    gap (row3);
    outputSection.setBounds (left (row3, 152));

    // The controls are children of the panel, not of the sections, so the inner area is worked out
    // in panel coordinates from the section's bounds.
    auto inner = [] (const SectionBlock& section)
    {
        auto b = section.getBounds().reduced (8, 0);
        b.removeFromTop (juce::jmin (b.getHeight(), SectionBlock::headerHeight));
        return b;
    };

    // Oscillators: column titles over four rows.
    {
        auto body = inner (oscSection);
        body.removeFromTop (juce::jmin (body.getHeight(), 2));
        auto titles = take (body, 14);
        // The offset 134 is the sum of the row widths below, 46 + 4 + 76 + 8, and the step 64 is a
        // 60 column plus its gap of 4. Changing either side alone would shift titles off their
        // knobs.
        int x = titles.getX() + 134;
        for (auto& title : columnTitles)
        {
            title.setBounds (juce::Rectangle<int> (x, titles.getY(), 60, titles.getHeight()).getIntersection (titles));
            x += 64;
        }
        body.removeFromTop (juce::jmin (body.getHeight(), 2));
        for (size_t i = 0; i < oscRows.size(); ++i)
        {
            auto& row = oscRows[i];
            // The last row takes whatever height is left instead of a fixed 36.
            auto rowArea = i + 1 < oscRows.size() ? take (body, 36) : body;
            auto r = rowArea;
            row.name.setBounds (left (r, 46));
            left (r, 4);
            auto box = left (r, 76);
            row.wave.setBounds (box.withTrimmedTop (juce::jmin (box.getHeight(), 4)).withHeight (juce::jmax (0, rowArea.getHeight() - 8)));
            left (r, 8);
            // A row 36 high gives a square knob of 34, centred in its 60-wide column. A row under
            // 2 pixels high would make the side negative, hence the clamps to 0 below.
            const int side = juce::jmin (58, rowArea.getHeight() - 2);
            juce::Slider* sliders[] = { &row.level, &row.tune, &row.fine, &row.pulseWidth };
            for (int c = 0; c < 4; ++c)
            {
                auto column = left (r, 60);
                sliders[c]->setBounds (juce::Rectangle<int> (column.getCentreX() - juce::jmax (0, side) / 2, rowArea.getY() + 1,
                                                             juce::jmax (0, side), juce::jmax (0, side)));
                left (r, 4);
            }
        }
    }

    auto envelopeIn = [] (const SectionBlock& section)
    {
        const auto b = section.getBounds();
        // Leaves 28 pixels above for the header and 6 below, so the amp section's 184 gives an
        // envelope 150 high and the filter section's 86 gives 52.
        return juce::Rectangle<int> (b.getX() + 8, b.getY() + 28, juce::jmax (0, b.getWidth() - 16), juce::jmax (0, b.getHeight() - 34));
    };
    ampEnvelope.setBounds (envelopeIn (ampSection));
    filterEnvelope.setBounds (envelopeIn (filterEnvSection));

    auto knobRow = [&inner] (const SectionBlock& section)
    {
        auto body = inner (section);
        body.removeFromTop (juce::jmin (body.getHeight(), 4));
        return body.withHeight (juce::jmax (0, body.getHeight() - 4));
    };
    auto centredBox = [] (juce::Rectangle<int> column, int height)
    {
        return column.withSizeKeepingCentre (column.getWidth(), juce::jmin (height, column.getHeight()));
    };
    {
        // The section's 318 less its margins is 302. Box, two knobs and gaps use 90 + 8 + 64 + 4 +
        // 64 + 4 = 234, leaving 68 for the last knob.
        auto r = knobRow (filterSection);
        filterTypeBox.setBounds (centredBox (left (r, 90), 28));
        left (r, 8);
        freqKnob.setBounds (left (r, 64));
        left (r, 4);
        resoKnob.setBounds (left (r, 64));
        left (r, 4);
        amountKnob.setBounds (r);
    }
    {
        auto r = knobRow (masterSection);
        voiceModeBox.setBounds (centredBox (left (r, 70), 28));
        left (r, 8);
        voicesKnob.setBounds (left (r, 64));
        left (r, 4);
        // The last knob takes the remainder, again 68 at full width: 230 - 16 - 146.
        levelKnob.setBounds (r);
    }
    {
        auto r = knobRow (outputSection);
        gainKnob.setBounds (left (r, 64));
        left (r, 4);
        panKnob.setBounds (r);
    }
}
} // namespace zarpo
