/*
 * Binds one set of knobs and a waveform box to whichever of the drum plug-in's eight channels is
 * selected. Edits run from a control through applyChangesToChannel into the channel's atomics, and
 * updateFromChannel carries values the other way without notification, so filling the controls
 * never sets off a write. The controls must therefore be refreshed after anything else changes the
 * channel, or the next knob move would write their old positions back. `drums` is null when the
 * node plays another plug-in, and the editing methods then do nothing. The six sections wrap by
 * one table of widths, shared by getMinimumHeight and resized.
 */
#include "ui/editors/TulloxEditorPanel.h"

#include "audio/TulloxPresets.h"
#include "composition/PluginNode.h"
#include "ui/lookandfeel/ZarpoLookAndFeel.h"

namespace zarpo
{
TulloxEditorPanel::TulloxEditorPanel (CompositionNode* nodeToEdit) : PluginNodeEditorFrame (nodeToEdit, {})
{
    // The sections become children before the knobs, because later siblings are drawn on top and
    // the knobs lie over their section.
    for (auto* section : { &oscSection, &noiseSection, &ampSection, &toneSection, &channelSection, &masterSection })
        addAndMakeVisible (*section);
    // The plug-in has to be known before the names and values are read. The defaults from
    // setupControls stay visible only when there is none, since updateFromChannel then replaces
    // them.
    fetchPlugin();
    setupControls();
    showChannelNames();
    showSelection();
    updateFromChannel();
    startTimerHz (timerHz);
}

// The cast yields null for any other kind of plug-in. `drums` is a counted reference, so the
// plug-in shown here stays alive until the next fetch even if the node lets go of it.
void TulloxEditorPanel::fetchPlugin()
{
    drums = pluginNode != nullptr ? dynamic_cast<TulloxPlugin*> (pluginNode->plugin.get()) : nullptr;
}

void TulloxEditorPanel::setNode (CompositionNode* newNode)
{
    // The base goes first because fetchPlugin reads pluginNode.
    PluginNodeEditorFrame::setNode (newNode);
    fetchPlugin();
    showChannelNames();
    // The controls still show the old node's channel: select without writing them anywhere.
    selectedChannel = 0;
    showSelection();
    updateFromChannel();
    // updateFromChannel returns early without a plug-in, before it reaches the node's gain and
    // pan, so they are refreshed here.
    if (drums == nullptr)
        showNodeGainAndPan();
}

// This order must match the `fields` arrays in applyChangesToChannel and updateFromChannel, which
// pair knob and field by index alone. The master knob is left out because its value belongs to the
// kit, not to a channel.
std::array<ParamKnob*, 12> TulloxEditorPanel::channelKnobs()
{
    return { &tuneKnob, &pitchDecayKnob, &noiseLevelKnob, &noiseColorKnob, &attackKnob, &holdKnob,
             &decayKnob, &cutoffKnob, &resoKnob, &driveKnob, &levelKnob, &channelPanKnob };
}

void TulloxEditorPanel::setupControls()
{
    for (int i = 0; i < numChannels; ++i)
    {
        auto& button = channelButtons[(size_t) i];
        // The highlight comes from the colour set in showSelection, so a click must not flip a
        // toggle state of its own.
        button.setClickingTogglesState (false);
        button.setTitle ("Channel " + juce::String (i + 1));
        button.onClick = [this, i] { selectChannel (i); };
        addAndMakeVisible (button);
    }

    // Ids start at 1 because a ComboBox uses 0 for "nothing selected", so an id is always the
    // stored wave shape plus one.
    waveBox.addItemList ({ "Sine", "Tri", "Saw", "Square" }, 1);
    waveBox.setTitle ("Oscillator Waveform");
    waveBox.setSelectedId (1, juce::dontSendNotification);
    waveBox.onChange = [this] { applyChangesToChannel(); };
    addAndMakeVisible (waveBox);

    struct KnobSpec
    {
        ParamKnob& knob;
        // A midPoint other than 0 is the value placed at half the slider's travel, and 0 skips the
        // skew. The cutoff has 2000 Hz at the middle, where a linear 20 to 20000 range would have
        // 10010 Hz.
        double minimum, maximum, interval, value, midPoint;
        const char *suffix, *title, *readout;
        int decimals;
    };
    const KnobSpec specs[] = {
        { tuneKnob, -24.0, 24.0, 0.1, 0.0, 0.0, " st", "Oscillator Tune", "Tune", 1 },
        { pitchDecayKnob, 0.001, 1.0, 0.001, 0.05, 0.08, " s", "Pitch Decay", "Pitch Decay", 2 },
        { noiseLevelKnob, 0.0, 1.0, 0.01, 0.0, 0.0, "", "Noise Level", "Noise Level", 2 },
        { noiseColorKnob, 200.0, 16000.0, 1.0, 4000.0, 3000.0, " Hz", "Noise Color", "Noise Color", 0 },
        { attackKnob, 0.0, 0.1, 0.001, 0.001, 0.0, " s", "Attack", "Attack", 2 },
        { holdKnob, 0.0, 0.5, 0.001, 0.0, 0.0, " s", "Hold", "Hold", 2 },
        { decayKnob, 0.01, 5.0, 0.01, 0.3, 0.3, " s", "Decay", "Decay", 2 },
        { cutoffKnob, 20.0, 20000.0, 1.0, 8000.0, 2000.0, " Hz", "Filter Cutoff", "Cutoff", 0 },
        { resoKnob, 0.0, 1.0, 0.01, 0.0, 0.0, "", "Filter Resonance", "Resonance", 2 },
        { driveKnob, 0.0, 1.0, 0.01, 0.0, 0.0, "", "Drive", "Drive", 2 },
        { levelKnob, 0.0, 1.0, 0.01, 0.7, 0.0, "", "Channel Level", "Ch Level", 2 },
        { channelPanKnob, -1.0, 1.0, 0.01, 0.0, 0.0, "", "Channel Pan", "Ch Pan", 2 },
        { masterKnob, 0.0, 1.0, 0.01, 0.7, 0.0, "", "Master Level", "Master Level", 2 },
    };
    for (const auto& spec : specs)
    {
        spec.knob.setup (spec.minimum, spec.maximum, spec.interval, spec.value);
        if (spec.midPoint != 0.0)
            spec.knob.slider.setSkewFactorFromMidPoint (spec.midPoint);
        spec.knob.slider.setTextValueSuffix (spec.suffix);
        spec.knob.slider.setTitle (spec.title);
        if (&spec.knob == &masterKnob)
            // The master knob writes the kit's level alone, never the channel.
            spec.knob.slider.onValueChange = [this]
            {
                if (drums == nullptr)
                    return;
                drums->masterLevel.store ((float) masterKnob.slider.getValue());
                reportEdit (false);
            };
        else
            spec.knob.slider.onValueChange = [this] { applyChangesToChannel(); };
        setupSliderReadout (spec.knob.slider, spec.readout, spec.suffix, spec.decimals);
        addAndMakeVisible (spec.knob);
    }
    // Gain and pan come from the base frame and were added before masterSection, which would
    // otherwise cover them. The false keeps them from taking the keyboard focus.
    gainKnob.toFront (false);
    panKnob.toFront (false);
}

// Names live in the plug-in and can change with a kit, so this is called again after a node change
// and after loadPreset.
void TulloxEditorPanel::showChannelNames()
{
    for (int i = 0; i < numChannels; ++i)
        channelButtons[(size_t) i].setButtonText (drums != nullptr ? drums->channelNames[(size_t) i]
                                                                   : "Ch " + juce::String (i + 1));
}

void TulloxEditorPanel::showSelection()
{
    for (int i = 0; i < numChannels; ++i)
        channelButtons[(size_t) i].setColour (juce::TextButton::buttonColourId,
                                              i == selectedChannel ? ZarpoLookAndFeel::getAccentColour().withAlpha (0.4f)
                                                                   : ZarpoLookAndFeel::getSurfaceColour().brighter (0.05f));
}

void TulloxEditorPanel::selectChannel (int index)
{
    if (index < 0 || index >= numChannels)
        return;
    // This has to run while selectedChannel is still the old index, or the old knob positions
    // would land in the new channel. Choosing the shown channel again writes nothing and just
    // reloads its stored values.
    if (index != selectedChannel)
        applyChangesToChannel();
    selectedChannel = index;
    showSelection();
    updateFromChannel();
}

// Moving any one control writes all thirteen values, which is harmless only while the other
// controls already show this channel.
void TulloxEditorPanel::applyChangesToChannel()
{
    if (drums == nullptr)
        return;
    auto& channel = drums->channelParams[(size_t) selectedChannel];
    // An empty selection has id 0 and would give -1, so it is raised to 0. "Saw" has id 3 and is
    // stored as 2.
    channel.waveShape.store (juce::jmax (0, waveBox.getSelectedId() - 1));
    std::atomic<float>* fields[] = { &channel.tune, &channel.pitchDecay, &channel.noiseLevel, &channel.noiseColor,
                                     &channel.attack, &channel.hold, &channel.decay, &channel.filterCutoff,
                                     &channel.filterReso, &channel.drive, &channel.level, &channel.pan };
    const auto knobs = channelKnobs();
    for (size_t i = 0; i < knobs.size(); ++i)
        fields[i]->store ((float) knobs[i]->slider.getValue());
    reportEdit (false);
}

void TulloxEditorPanel::updateFromChannel()
{
    if (drums == nullptr)
        return;
    const auto& channel = drums->channelParams[(size_t) selectedChannel];
    // With a notification, the first control set here would run applyChangesToChannel and write
    // the previous positions of the remaining knobs into the channel before they were read.
    waveBox.setSelectedId (channel.waveShape.load() + 1, juce::dontSendNotification);
    const std::atomic<float>* fields[] = { &channel.tune, &channel.pitchDecay, &channel.noiseLevel, &channel.noiseColor,
                                           &channel.attack, &channel.hold, &channel.decay, &channel.filterCutoff,
                                           &channel.filterReso, &channel.drive, &channel.level, &channel.pan };
    const auto knobs = channelKnobs();
    for (size_t i = 0; i < knobs.size(); ++i)
        knobs[i]->slider.setValue (fields[i]->load(), juce::dontSendNotification);
    masterKnob.slider.setValue (drums->masterLevel.load(), juce::dontSendNotification);
    showNodeGainAndPan();
}

// Names keep the order of tulloxPresets, so a name's position is the index loadPreset expects.
juce::StringArray TulloxEditorPanel::getBuiltInPresetNames() const
{
    juce::StringArray names;
    for (const auto& kit : tulloxPresets)
        names.add (kit.name);
    return names;
}

void TulloxEditorPanel::loadPreset (int kit)
{
    if (drums == nullptr || kit < 0 || kit >= (int) tulloxPresets.size())
        return;
    applyTulloxKit (*drums, tulloxPresets[(size_t) kit]);
    showChannelNames();
    // The selected channel stays the same but its values are new, so the knobs must follow before
    // the next edit writes them all back.
    updateFromChannel();
    reportEdit (true);
}

void TulloxEditorPanel::randomizePatch()
{
    juce::Random random;
    randomizePatch (random);
}

void TulloxEditorPanel::randomizePatch (juce::Random& random)
{
    if (drums == nullptr)
        return;
    // nextFloat gives 0 up to but not including 1, so below the factor is the span and the addend
    // the lowest value. The tune runs from -12 to 24 semitones, and a draw of 0.5 gives 0.5 * 36 -
    // 12 = 6.
    auto f = [&random] { return random.nextFloat(); };
    auto& c = drums->channelParams[(size_t) selectedChannel];
    // Each value is stored right after its draw, in this order.
    c.waveShape.store (random.nextInt (4));
    c.tune.store (f() * 36.0f - 12.0f);
    c.pitchDecay.store (f() * 0.299f + 0.001f);
    c.noiseLevel.store (f());
    c.noiseColor.store (f() * 11000.0f + 1000.0f);
    // Several spans are narrower than their knobs: the attack stays below 0.02 s while the knob
    // reaches 0.1 s.
    c.attack.store (f() * 0.02f);
    c.hold.store (f() * 0.1f);
    c.decay.store (f() * 1.47f + 0.03f);
    c.filterCutoff.store (f() * 19000.0f + 1000.0f);
    c.filterReso.store (f() * 0.6f);
    c.drive.store (f() * 0.7f);
    // The level lies between 0.4 and about 0.9, so a random channel is never muted by it.
    c.level.store (f() * 0.49999997f + 0.4f);
    c.pan.store (f() - 0.5f);
    updateFromChannel();
    reportEdit (true);
}

namespace
{
// In the order of the sections in resized, which picks widths by index. All six need 1140 px plus
// five gaps of 6, so one row takes 1170 px.
constexpr int sectionWidths[] = { 228, 144, 208, 144, 208, 208 };

/** The rows the sections need at this content width, each as wide as it can be. */
int sectionRowsFor (int width)
{
    // A width of 800 fits four sections: 228, 378, 592, 742. The fifth would reach 956, so it
    // opens row two with 208 and the sixth brings that to 422, giving 2 rows.
    int rows = 1, used = 0;
    for (const int w : sectionWidths)
    {
        const int needed = used == 0 ? w : used + TulloxEditorPanel::sectionGap + w;
        // Testing `used` keeps a first section wider than the panel from counting an empty row.
        // The break rule must stay equal to the one in resized, or the height would not match the
        // rows laid out.
        if (needed > width && used > 0)
        {
            ++rows;
            used = w;
        }
        else
            used = needed;
    }
    return rows;
}
} // namespace

int TulloxEditorPanel::getMinimumHeight() const
{
    // The 12 is the 6 px that resized trims from both sides. A second row adds 86 + 6 = 92 px to
    // the height.
    const int rows = sectionRowsFor (getDockedWidth() - 16 - 12);
    return headerHeight + 16 + 12 + buttonRowHeight + sectionGap + rows * sectionRowHeight + (rows - 1) * sectionGap;
}

void TulloxEditorPanel::resized()
{
    PluginNodeEditorFrame::resized();
    layoutHeaderButtons();

    auto area = getContentBounds().reduced (6);
    auto buttons = area.removeFromTop (juce::jmin (area.getHeight(), buttonRowHeight));
    // Integer division leaves up to 7 px unused at the right: 765 px gives eight slots of 95 and 5
    // px over.
    const int slot = buttons.getWidth() / numChannels;
    for (auto& button : channelButtons)
    {
        auto cell = buttons.removeFromLeft (juce::jmin (buttons.getWidth(), slot));
        button.setBounds (cell.reduced (juce::jmin (1, cell.getWidth() / 2), 0));
    }
    area.removeFromTop (juce::jmin (area.getHeight(), sectionGap));
    auto row = area.removeFromTop (juce::jmin (area.getHeight(), sectionRowHeight));

    struct Layout
    {
        SectionBlock& section;
        int width;
        std::vector<juce::Component*> knobs;
    };
    Layout sections[] = {
        { oscSection, sectionWidths[0], { &tuneKnob, &pitchDecayKnob } },
        { noiseSection, sectionWidths[1], { &noiseLevelKnob, &noiseColorKnob } },
        { ampSection, sectionWidths[2], { &attackKnob, &holdKnob, &decayKnob } },
        { toneSection, sectionWidths[3], { &cutoffKnob, &resoKnob } },
        { channelSection, sectionWidths[4], { &driveKnob, &levelKnob, &channelPanKnob } },
        { masterSection, sectionWidths[5], { &masterKnob, &gainKnob, &panKnob } },
    };
    bool first = true;
    for (auto& s : sections)
    {
        // A section that no longer fits the row starts the next one, in the same order.
        if (! first && row.getWidth() < sectionGap + s.width)
        {
            area.removeFromTop (juce::jmin (area.getHeight(), sectionGap));
            row = area.removeFromTop (juce::jmin (area.getHeight(), sectionRowHeight));
        }
        else if (! first)
            row.removeFromLeft (juce::jmin (row.getWidth(), sectionGap));
        first = false;
        s.section.setBounds (row.removeFromLeft (juce::jmin (row.getWidth(), s.width)));
        auto body = s.section.getBounds().reduced (8, 0);
        body.removeFromTop (juce::jmin (body.getHeight(), SectionBlock::headerHeight + 4));
        // At the full row height of 86 px the knobs get 56 px.
        body.setHeight (juce::jmax (0, s.section.getHeight() - 30));
        if (&s.section == &oscSection)
        {
            // The waveform box takes its 76 px and a gap of 8 before the knobs share the rest: 228
            // - 16 - 76 - 8 = 128 px.
            auto box = body.removeFromLeft (juce::jmin (body.getWidth(), 76));
            waveBox.setBounds (box.withSizeKeepingCentre (box.getWidth(), juce::jmin (28, box.getHeight())));
            body.removeFromLeft (juce::jmin (body.getWidth(), 8));
        }
        for (size_t k = 0; k < s.knobs.size(); ++k)
        {
            const bool last = k + 1 == s.knobs.size();
            // The last knob takes whatever is left. In a 208 px section the body is 192 px, split
            // into 60, 60 and 64 with two gaps of 4.
            s.knobs[k]->setBounds (last ? body : body.removeFromLeft (juce::jmin (body.getWidth(), 60)));
            if (! last)
                body.removeFromLeft (juce::jmin (body.getWidth(), 4));
        }
    }
}
} // namespace zarpo
