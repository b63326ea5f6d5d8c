/*
 * Shows the sound settings of a wavetable synth plug-in as knobs, boxes, envelopes and two
 * waveform drawings, and writes edits back to the plug-in. The plug-in's own fields hold the
 * truth: an edited control sends the whole panel to them through applyChanges, while presets and
 * random patches write the fields first and then call updateFromPlugin to refresh the controls.
 * The drawings are fed from the plug-in's fields and point into its wavetable bank, so they have
 * to be cleared when the node no longer offers such a plug-in. Methods that touch the plug-in
 * depend on the synth pointer, which fetchPlugin has to renew after each node change.
 */
#include "ui/editors/ZelzelEditorPanel.h"

#include "audio/ZelzelPresets.h"
#include "composition/PluginNode.h"
#include "ui/lookandfeel/ZarpoLookAndFeel.h"

#include <cmath>

namespace zarpo
{
namespace
{
constexpr int effectsRowMinHeight = 86; // chorus, reverb, master and output: a 56 px knob under the header

// Linear interpolation between two neighbouring samples: w = 0 gives sample i, w = 1 gives sample
// i2. Neither index is checked here, so the caller has to wrap both into the frame.
float sampleOf (const WavetableBank::Frame& frame, int i, int i2, float w) noexcept
{
    return frame[(size_t) i] + (frame[(size_t) i2] - frame[(size_t) i]) * w;
}
} // namespace

//==============================================================================
ZelzelEditorPanel::WavetableDisplay::FrameBlend ZelzelEditorPanel::WavetableDisplay::chooseFrames (float morph) noexcept
{
    // Out-of-range morph values are pinned to the end frames, so the frame pair stays within 0 to
    // 4.
    if (morph < 0.0f)
        return { 0, 1, 0.0f };
    if (morph > 1.0f)
        return { 3, 4, 1.0f };
    // Morph 0 to 1 spans five frames, hence four segments. For example, 0.6 gives p = 2.4, so
    // frames 2 and 3 are mixed with a blend of 0.4. At exactly 1.0 p is 4, and the cap at 3 gives
    // frames 3 and 4 with blend 1 instead of reaching for a sixth frame.
    const float p = 4.0f * morph;
    const int f = juce::jmin ((int) p, 3);
    return { f, f + 1, p - (float) f };
}

// Samples one cycle of the morphed wave across the area, interpolating twice: between neighbouring
// samples within each frame, then between the two frames. A null bank gives an empty list, which
// paint takes as nothing to draw.
std::vector<juce::Point<float>> ZelzelEditorPanel::WavetableDisplay::computePoints (const WavetableBank* bank, int stackIndex,
                                                                                    float morph, juce::Rectangle<float> area)
{
    std::vector<juce::Point<float>> points;
    if (bank == nullptr)
        return points;
    // About one point per pixel. The floor of 32 also keeps the division by count - 1 below away
    // from zero when the component has no width yet.
    const int count = juce::jmax (32, (int) area.getWidth());
    const auto frames = chooseFrames (morph);
    // A stack index outside the bank is clamped to the nearest stack rather than read out of
    // bounds.
    const auto& stack = bank->getStack (juce::jlimit (0, WavetableBank::numStacks - 1, stackIndex));
    const auto& lower = stack.frames[(size_t) frames.lower];
    const auto& upper = stack.frames[(size_t) frames.upper];
    const float centreY = area.getY() + area.getHeight() / 2.0f;
    points.reserve ((size_t) count);
    for (int j = 0; j < count; ++j)
    {
        const float t = (float) j / (float) (count - 1);
        // The last point (t = 1) wraps to phase 0, closing the cycle.
        const float phase = t - std::floor (t);
        const float s = (float) WavetableBank::frameSize * phase;
        const int i = (int) s % WavetableBank::frameSize;
        // The last sample's neighbour is sample 0, so the interpolation runs across the seam of
        // the cycle.
        const int i2 = (i + 1) % WavetableBank::frameSize;
        const float w = s - std::floor (s);
        const float a = sampleOf (lower, i, i2, w);
        const float b = sampleOf (upper, i, i2, w);
        const float v = a + (b - a) * frames.blend;
        // Screen y grows downwards, so the value is subtracted to draw positive samples above the
        // centre. A swing from -1 to 1 takes up 84 % of the height, leaving a margin at the top
        // and bottom.
        points.push_back ({ area.getX() + t * area.getWidth(), centreY - v * (0.42f * area.getHeight()) });
    }
    return points;
}

// The background is painted before the early return, so a display without a bank still appears as
// an empty box. The check also guards points.front(), which is invalid on an empty list.
void ZelzelEditorPanel::WavetableDisplay::paint (juce::Graphics& g)
{
    const auto area = getLocalBounds().toFloat();
    g.setColour (ZarpoLookAndFeel::getModMatrixBackground().withAlpha (0.6f));
    g.fillRoundedRectangle (area, 3.0f);
    const auto points = computePoints (bank, stackIndex, morph, area);
    if (points.empty())
        return;
    juce::Path curve;
    curve.startNewSubPath (points.front());
    for (size_t j = 1; j < points.size(); ++j)
        curve.lineTo (points[j]);
    g.setColour (ZarpoLookAndFeel::getAccentColour());
    g.strokePath (curve, juce::PathStrokeType (1.4f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}

//==============================================================================
ZelzelEditorPanel::ZelzelEditorPanel (CompositionNode* nodeToEdit) : InstrumentEditorPanel (nodeToEdit, "Master level")
{
    // The sections become children before setupControls adds the controls. Later siblings are
    // drawn in front, so the other order would put the section blocks over their own knobs and
    // boxes.
    for (auto* section : { &osc1Section, &osc2Section, &filterSection, &ampSection, &lfoSection, &filterEnvSection,
                           &chorusSection, &reverbSection, &masterSection, &outputSection })
        addAndMakeVisible (*section);
    // The order matters: the plug-in must be known before its values are read, and the controls
    // must have their items and ranges before updateFromPlugin selects and sets values in them.
    fetchPlugin();
    setupControls();
    updateFromPlugin();
    startTimerHz (timerHz);
}

void ZelzelEditorPanel::fetchPlugin()
{
    // The result is null when there is no node, when the node holds no plug-in, or when the
    // plug-in is of another type. The methods that read or write settings test for this and
    // return.
    synth = pluginNode != nullptr ? dynamic_cast<ZelzelPlugin*> (pluginNode->plugin.get()) : nullptr;
}

// Points the panel at another node. The base call comes before fetchPlugin, which reads
// pluginNode. Without a matching plug-in only gain and pan are refreshed; the other controls keep
// their last values, and applyChanges ignores them.
void ZelzelEditorPanel::setNode (CompositionNode* newNode)
{
    PluginNodeEditorFrame::setNode (newNode);
    fetchPlugin();
    if (synth == nullptr)
    {
        // A bank that belonged to the previous plug-in is never drawn again.
        clearDisplays();
        showNodeGainAndPan();
        return;
    }
    updateFromPlugin();
}

void ZelzelEditorPanel::setupControls()
{
    std::vector<KnobSpec> specs;
    for (int o = 0; o < 2; ++o)
    {
        auto& osc = oscs[(size_t) o];
        const auto prefix = "Osc " + juce::String (o + 1) + " ";
        specs.push_back ({ osc.morph, prefix + "Morph", 0.0, 1.0, 0.01, 0.0, 0.0, "", 2 });
        specs.push_back ({ osc.tune, prefix + "Tune", -24.0, 24.0, 1.0, 0.0, 0.0, " st", 0 });
        specs.push_back ({ osc.fine, prefix + "Fine", -100.0, 100.0, 1.0, 0.0, 0.0, " ct", 0 });
        specs.push_back ({ osc.level, prefix + "Level", 0.0, 1.0, 0.01, 0.7, 0.0, "", 2 });
        specs.push_back ({ osc.unison, prefix + "Unison", 1.0, 4.0, 1.0, 1.0, 0.0, "", 0 });
        specs.push_back ({ osc.detune, prefix + "Detune", 0.0, 1.0, 0.01, 0.0, 0.0, "", 2 });
        specs.push_back ({ osc.pan, prefix + "Pan", -1.0, 1.0, 0.01, 0.0, 0.0, "", 2 });

        addAndMakeVisible (osc.display);
        // Item ids start at 1 because a ComboBox uses 0 for no selection. The stored value is the
        // zero-based position in the list, so reordering the names would change which table each
        // one selects.
        osc.wavetableBox.addItemList ({ "Basic", "PWM", "Formant", "Digital", "Metallic", "Warm", "Ethereal", "Vocal" }, 1);
        osc.wavetableBox.setTitle ("Wavetable");
        osc.wavetableBox.setSelectedId (1, juce::dontSendNotification);
        addAndMakeVisible (osc.wavetableBox);
    }
    specs.push_back ({ freqKnob, "Filter Frequency", 20.0, 20000.0, 1.0, 8000.0, 1000.0, " Hz", 0, "Filter Freq" });
    specs.push_back ({ resoKnob, "Filter Resonance", 0.0, 1.0, 0.01, 0.0, 0.0, "", 2, "Filter Reso" });
    specs.push_back ({ amountKnob, "Filter Envelope Amount", 0.0, 1.0, 0.01, 0.0, 0.0, "", 2, "Filter Env Amt" });
    specs.push_back ({ lfoRateKnob, "LFO Rate", 0.01, 50.0, 0.01, 1.0, 3.0, " Hz", 2 });
    specs.push_back ({ lfoDepthKnob, "LFO Depth", 0.0, 1.0, 0.01, 0.0, 0.0, "", 2 });
    for (const auto& spec : specs)
        setupKnob (spec, [this] { controlChanged(); });

    // The box is held by reference, so the loop below fills the panel's own boxes and not copies.
    struct BoxSpec
    {
        juce::ComboBox& box;
        juce::StringArray items;
        const char* title;
    };
    const BoxSpec boxes[] = {
        { filterTypeBox, { "Off", "Low Pass", "High Pass", "Band Pass" }, "Filter Type" },
        { lfoWaveBox, { "Sine", "Triangle", "Saw", "Square", "S&&H" }, "LFO Waveform" },
        { lfoDestBox, { "Osc1 Morph", "Osc2 Morph", "Pitch", "Filter" }, "LFO Destination" },
    };
    for (const auto& spec : boxes)
    {
        spec.box.addItemList (spec.items, 1);
        spec.box.setTitle (spec.title);
        addAndMakeVisible (spec.box);
    }
    for (auto* box : { &oscs[0].wavetableBox, &oscs[1].wavetableBox, &filterTypeBox, &lfoWaveBox, &lfoDestBox })
        box->onChange = [this] { controlChanged(); };
    setupEffectControls ([this] { controlChanged(); });

    for (auto [envelope, tooltip] : { std::pair<AdsrShapeEditor*, const char*> { &ampEnvelope, "Amp envelope  -  drag the four points" },
                                      { &filterEnvelope, "Filter envelope  -  drag the four points" } })
    {
        setupEnvelope (*envelope, tooltip, [this] { controlChanged(); });
        envelope->repaint();
    }
    // The sections were added after the base class was constructed and could cover these two
    // knobs, so they are raised again. The false keeps them from taking keyboard focus.
    gainKnob.toFront (false);
    panKnob.toFront (false);
}

void ZelzelEditorPanel::controlChanged()
{
    applyChanges();
}

// Writes every setting from its control, not just the one that changed. The controls must
// therefore already mirror the plug-in, or moving one knob would overwrite the other settings with
// stale values; this is why every bulk change of the fields ends in updateFromPlugin.
void ZelzelEditorPanel::applyChanges()
{
    if (synth == nullptr)
        return;
    auto& p = *synth;
    // Turns the one-based item id back into the stored value: "Low Pass" has id 2 and is stored as
    // 1. An empty selection has id 0 and is stored as 0 instead of -1.
    auto box = [] (const juce::ComboBox& b) { return juce::jmax (0, b.getSelectedId() - 1); };
    auto knob = [] (const ParamKnob& k) { return (float) k.slider.getValue(); };
    auto whole = [] (const ParamKnob& k) { return (int) k.slider.getValue(); };

    // Block order, one exchange per field.
    for (int o = 0; o < 2; ++o)
    {
        const auto& w = oscs[(size_t) o];
        // The conditional picks the field itself, not a copy of its value, so put writes to the
        // chosen oscillator.
        put (o == 0 ? p.osc1Wavetable : p.osc2Wavetable, box (w.wavetableBox));
        put (o == 0 ? p.osc1Morph : p.osc2Morph, knob (w.morph));
        put (o == 0 ? p.osc1Tune : p.osc2Tune, knob (w.tune));
        put (o == 0 ? p.osc1Fine : p.osc2Fine, knob (w.fine));
        put (o == 0 ? p.osc1Level : p.osc2Level, knob (w.level));
        put (o == 0 ? p.osc1Unison : p.osc2Unison, whole (w.unison));
        put (o == 0 ? p.osc1Detune : p.osc2Detune, knob (w.detune));
        put (o == 0 ? p.osc1Pan : p.osc2Pan, knob (w.pan));
    }
    put (p.filterType, box (filterTypeBox));
    put (p.filterFreq, knob (freqKnob));
    put (p.filterReso, knob (resoKnob));
    put (p.filterEnvAmount, knob (amountKnob));
    put (p.ampAttack, ampEnvelope.getAttack());
    put (p.ampDecay, ampEnvelope.getDecay());
    put (p.ampSustain, ampEnvelope.getSustain());
    put (p.ampRelease, ampEnvelope.getRelease());
    put (p.filtAttack, filterEnvelope.getAttack());
    put (p.filtDecay, filterEnvelope.getDecay());
    put (p.filtSustain, filterEnvelope.getSustain());
    put (p.filtRelease, filterEnvelope.getRelease());
    put (p.lfoWave, box (lfoWaveBox));
    put (p.lfoDest, box (lfoDestBox));
    put (p.lfoRate, knob (lfoRateKnob));
    put (p.lfoDepth, knob (lfoDepthKnob));
    writeEffects (p);
    // Has to follow the writes above, since the displays take their table and morph from the
    // plug-in and not from the controls.
    refreshDisplays();
    reportEdit (false);
}

// Copies the plug-in's settings into the controls. Boxes and knobs are set without notification;
// otherwise the first one to change would run applyChanges and write the controls not yet updated
// back over the plug-in.
void ZelzelEditorPanel::updateFromPlugin()
{
    if (synth == nullptr)
        return;
    const auto s = synth->loadSettings();
    auto box = [] (juce::ComboBox& b, int value) { b.setSelectedId (value + 1, juce::dontSendNotification); };
    auto knob = [] (ParamKnob& k, float value) { k.slider.setValue (value, juce::dontSendNotification); };

    const int tables[] = { s.osc1Wavetable, s.osc2Wavetable };
    // The columns are matched to the knobs by position alone, so each row must keep the order in
    // which knobs() returns them, and a knob added there needs a column here.
    const float values[2][7] = { { s.osc1Morph, s.osc1Tune, s.osc1Fine, s.osc1Level, (float) s.osc1Unison, s.osc1Detune, s.osc1Pan },
                                 { s.osc2Morph, s.osc2Tune, s.osc2Fine, s.osc2Level, (float) s.osc2Unison, s.osc2Detune, s.osc2Pan } };
    for (size_t o = 0; o < 2; ++o)
    {
        box (oscs[o].wavetableBox, tables[o]);
        const auto knobs = oscs[o].knobs();
        for (size_t k = 0; k < knobs.size(); ++k)
            knob (*knobs[k], values[o][k]);
    }
    box (filterTypeBox, s.filterType);
    knob (freqKnob, s.filterFreq);
    knob (resoKnob, s.filterReso);
    knob (amountKnob, s.filterEnvAmount);
    ampEnvelope.setValues (s.ampAttack, s.ampDecay, s.ampSustain, s.ampRelease);
    filterEnvelope.setValues (s.filtAttack, s.filtDecay, s.filtSustain, s.filtRelease);
    box (lfoWaveBox, s.lfoWave);
    box (lfoDestBox, s.lfoDest);
    knob (lfoRateKnob, s.lfoRate);
    knob (lfoDepthKnob, s.lfoDepth);
    showEffects (s);
    showNodeGainAndPan();
    refreshDisplays();
}

// Lends each display a pointer to the bank inside the plug-in. The display doesn't own it, so the
// pointer must be replaced or cleared before the plug-in goes away.
void ZelzelEditorPanel::refreshDisplays()
{
    if (synth == nullptr)
        return;
    auto& d1 = oscs[0].display;
    auto& d2 = oscs[1].display;
    d1.bank = &synth->bank;
    d1.stackIndex = synth->osc1Wavetable.load();
    d1.morph = synth->osc1Morph.load();
    d2.bank = &synth->bank;
    d2.stackIndex = synth->osc2Wavetable.load();
    d2.morph = synth->osc2Morph.load();
    d1.repaint();
    d2.repaint();
}

// A null bank makes computePoints return no points, so the repaint leaves just the background.
void ZelzelEditorPanel::clearDisplays()
{
    for (auto& osc : oscs)
    {
        osc.display.bank = nullptr;
        osc.display.stackIndex = 0;
        osc.display.morph = 0.0f;
        osc.display.repaint();
    }
}

juce::StringArray ZelzelEditorPanel::getBuiltInPresetNames() const
{
    return presetNames (zelZelPresets);
}

void ZelzelEditorPanel::loadPreset (int row)
{
    // A row of -1, as a list gives for no selection, is ignored like one past the end.
    if (synth == nullptr || row < 0 || row >= (int) zelZelPresets.size())
        return;
    const auto& values = zelZelPresets[(size_t) row].values;
// The settings list applies this macro to its entries, so the preset is copied without naming each
// field here. Only the name is used; the type and value arguments are ignored. The semicolon
// belongs to the macro because the entries are expanded side by side.
#define ZARPO_ZELZEL_EXCHANGE(type, name, value) synth->name.exchange (values.name);
    ZARPO_ZELZEL_SETTINGS (ZARPO_ZELZEL_EXCHANGE)
#undef ZARPO_ZELZEL_EXCHANGE
    updateFromPlugin();
    reportEdit (true);
}

// Fills the plug-in with random values held to narrower ranges than the knobs allow. All draws
// come from the given generator, so the same seed yields the same patch as long as the number and
// order of draws stay unchanged.
void ZelzelEditorPanel::randomizePatch (juce::Random& random)
{
    if (synth == nullptr)
        return;
    auto& p = *synth;
    auto r = [&random] { return random.nextFloat(); };

    // The limit must match the number of wavetable names in the box, here 8; the LFO draws further
    // down follow their lists of 5 and 4 in the same way.
    put (p.osc1Wavetable, random.nextInt (8));
    put (p.osc1Morph, r());
    // Repeated entries act as weights: no transposition fills three of the seven places, and the
    // rest are octaves and fifths up or down.
    put (p.osc1Tune, pickOf (random, { 0.0f, 0.0f, 0.0f, -12.0f, 12.0f, 7.0f, -7.0f }));
    put (p.osc1Fine, 0.0f);
    put (p.osc1Level, 0.5f + 0.5f * r());
    put (p.osc1Unison, pickOf (random, { 1, 1, 2, 2, 3 }));
    put (p.osc1Detune, 0.5f * r());
    put (p.osc1Pan, 0.8f * r() - 0.4f);

    // Decides whether the second oscillator sounds at all: at 0.3 or below its level is 0,
    // otherwise it lies between 0.3 and 0.8. It is drawn ahead of the table, so moving this line
    // would shift the values that follow.
    const float g = r();
    put (p.osc2Wavetable, random.nextInt (8));
    put (p.osc2Morph, r());
    put (p.osc2Tune, pickOf (random, { 0.0f, 0.0f, 12.0f, -12.0f, 7.0f }));
    put (p.osc2Fine, 20.0f * r() - 10.0f);
    put (p.osc2Level, g > 0.3f ? 0.3f + 0.5f * r() : 0.0f);
    put (p.osc2Unison, pickOf (random, { 1, 1, 2 }));
    put (p.osc2Detune, 0.4f * r());
    put (p.osc2Pan, 0.8f * r() - 0.4f);

    // The numbers are positions in the filter type list, so low pass fills three of the six places
    // and off one. With the filter off, the envelope amount is set to 0 and no number is drawn for
    // it.
    const int type = pickOf (random, { 0, 1, 1, 1, 2, 3 });
    put (p.filterType, type);
    put (p.filterFreq, 500.0f + 11500.0f * r());
    put (p.filterReso, 0.6f * r());
    put (p.filterEnvAmount, type > 0 ? 0.6f * r() : 0.0f);

    // Attack, decay, sustain and release are drawn in that order.
    const float e = r();
    // The draw e picks one of three envelope characters: below 0.3 a pluck with a fast attack and
    // sustain of at most 0.15, below 0.6 a slow swell with high sustain, otherwise a quick attack
    // with sustain from 0.5 to 0.9.
    float a, d, s, rel;
    if (e < 0.3f)
    {
        a = 0.001f + 0.009f * r(); d = 0.15f + 0.35f * r(); s = 0.15f * r(); rel = 0.05f + 0.25f * r();
    }
    else if (e < 0.6f)
    {
        a = 0.3f + 1.2f * r(); d = 0.3f + 0.5f * r(); s = 0.6f + 0.4f * r(); rel = 0.3f + 1.2f * r();
    }
    else
    {
        a = 0.001f + 0.049f * r(); d = 0.1f + 0.3f * r(); s = 0.5f + 0.4f * r(); rel = 0.1f + 0.4f * r();
    }
    put (p.ampAttack, a);
    put (p.ampDecay, d);
    put (p.ampSustain, s);
    put (p.ampRelease, rel);

    put (p.filtAttack, 0.001f + 0.499f * r());
    put (p.filtDecay, 0.05f + 0.75f * r());
    put (p.filtSustain, 0.7f * r());
    put (p.filtRelease, 0.05f + 0.75f * r());

    put (p.lfoWave, random.nextInt (5));
    put (p.lfoDest, random.nextInt (4));
    put (p.lfoRate, 0.1f + 7.9f * r());
    // Roughly four patches in ten get no LFO movement; the others get a depth between 0.1 and 0.6.
    put (p.lfoDepth, r() > 0.4f ? 0.1f + 0.5f * r() : 0.0f);

    put (p.chorusEnabled, r() > 0.5f);
    put (p.chorusSpeed, 0.2f + 1.8f * r());
    put (p.chorusDepth, 0.1f + 0.4f * r());
    put (p.chorusMix, 0.15f + 0.25f * r());

    put (p.reverbEnabled, r() > 0.4f);
    put (p.reverbSize, 0.2f + 0.6f * r());
    put (p.reverbDamping, 0.3f + 0.4f * r());
    put (p.reverbMix, 0.1f + 0.3f * r());

    put (p.voiceMode, pickOf (random, { 0, 1, 2, 2, 2 }));
    put (p.numVoices, pickOf (random, { 4, 6, 8, 8 }));
    updateFromPlugin();
    reportEdit (true);
}

void ZelzelEditorPanel::resized()
{
    PluginNodeEditorFrame::resized();
    layoutHeaderButtons();

    auto area = getContentBounds().reduced (6);
    const int width = area.getWidth();
    using namespace sectionlayout;

    auto row1 = takeTop (area, 134);
    osc1Section.setBounds (takeLeft (row1, (width - 6) / 2));
    takeLeft (row1, 6);
    osc2Section.setBounds (row1);
    for (size_t o = 0; o < 2; ++o)
    {
        auto& w = oscs[o];
        const auto b = sectionBody (o == 0 ? osc1Section : osc2Section);
        const int displayHeight = 40;
        // The box is 40 - 18 = 22 px high and starts 9 px below the top of the display, which
        // centres it beside the drawing.
        placeWithin (w.wavetableBox, b.getRight() - 86, b.getY() + 13, 86, displayHeight - 18, b);
        placeWithin (w.display, b.getX(), b.getY() + 4, b.getWidth() - 86 - 8, displayHeight, b);
        auto knobs = w.knobs();
        int x = b.getX();
        for (auto* knob : knobs)
        {
            placeWithin (*knob, x, b.getY() + 4 + displayHeight + 4, 60, 60, b);
            // A 60 px knob plus a 4 px gap; seven knobs take 7 * 64 - 4 = 444 px.
            x += 64;
        }
    }

    // The filter and LFO rows are 96 high where there is room; in a shorter panel (the docked editor)
    // they give up to 20 px each, so the effects row below keeps room for its knobs.
    const int middleRowHeight = juce::jlimit (76, 96, (area.getHeight() - 6 - 6 - 6 - effectsRowMinHeight) / 2);
    // This gap, the one between the middle rows and the one above the effects row are the three
    // sixes in the formula. With 270 px left, each middle row gets (270 - 18 - 86) / 2 = 83, and
    // exactly 86 remain for the effects.
    takeTop (area, 6);
    auto row2 = takeTop (area, middleRowHeight);
    filterSection.setBounds (takeLeft (row2, 306));
    takeLeft (row2, 6);
    ampSection.setBounds (row2);
    takeTop (area, 6);
    auto row3 = takeTop (area, middleRowHeight);
    lfoSection.setBounds (takeLeft (row3, 336));
    takeLeft (row3, 6);
    filterEnvSection.setBounds (row3);

    // A 96 px section gives a 30 px box. At 76 px the subtraction would leave 10, so the floor of
    // 22 keeps the text readable.
    auto comboHeight = [] (const SectionBlock& s) { return juce::jmax (22, s.getHeight() - 22 - 8 - 36); };
    {
        const auto b = sectionBody (filterSection);
        placeWithin (filterTypeBox, b.getX(), b.getY() + 22, 90, comboHeight (filterSection), b);
        // The offset is the 90 px box plus an 8 px gap. The size passed follows the row height: 66
        // in a 96 px section, 46 in a 76 px one.
        placeKnobs ({ &freqKnob, &resoKnob, &amountKnob }, b.getX() + 98, b.getY() + 4, filterSection.getHeight() - 30, b);
    }
    {
        const auto b = sectionBody (lfoSection);
        placeWithin (lfoWaveBox, b.getX(), b.getY() + 22, 90, comboHeight (lfoSection), b);
        placeWithin (lfoDestBox, b.getX() + 94, b.getY() + 22, 90, comboHeight (lfoSection), b);
        // Two 90 px boxes with 4 px between them, then 8 px: 90 + 4 + 90 + 8 = 192.
        placeKnobs ({ &lfoRateKnob, &lfoDepthKnob }, b.getX() + 192, b.getY() + 4, lfoSection.getHeight() - 30, b);
    }
    for (auto [envelope, section] : { std::pair<AdsrShapeEditor*, SectionBlock*> { &ampEnvelope, &ampSection },
                                      { &filterEnvelope, &filterEnvSection } })
    {
        const auto b = sectionBody (*section);
        placeWithin (*envelope, b.getX(), b.getY() + 6, b.getWidth(), section->getHeight() - 34, b);
    }

    // All the height left after this gap goes to the effects row. At its minimum of 86 px the
    // subtraction below gives 86 - 58 = 28, just meeting the floor.
    takeTop (area, 6);
    // The toggles and the voice mode box keep their text.
    layoutEffectsRow (area, juce::jmax (28, area.getHeight() - 58));
}
} // namespace zarpo
