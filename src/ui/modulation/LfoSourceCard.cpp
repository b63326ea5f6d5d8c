/*
 * Edits an LFO's shape, rate, phase and polarity. Clicks and knob moves write to the source's
 * atomics, and the toggles are then lit by reading the source back, so they show its state and not
 * the click itself. The rate knob and the division box share one place in the layout, and the sync
 * mode decides which of them is visible. The scope is switched along with the polarity so that its
 * axis matches the signal.
 */
#include "ui/modulation/LfoSourceCard.h"

#include "modulation/LFOSource.h"
#include "ui/glyphs/LiveScopeStrip.h"

namespace zarpo
{
LfoSourceCard::LfoSourceCard (LFOSource* sourceToShow, ModulationMatrix* owningMatrix)
    : SourceCardBase (sourceToShow, owningMatrix), lfo (sourceToShow)
{
    const auto accent = lfo->getColour();
    static const char* const shapeNames[] = { "Sine", "Triangle", "Square", "Saw", "Reverse Saw", "Random" };
    for (int i = 0; i < 6; ++i)
    {
        auto* glyph = waveGlyphs.add (new WaveformGlyph());
        addAndMakeVisible (glyph);
        // The index serves as glyph shape, tooltip index and stored waveform number, so the order
        // of shapeNames must match the numbering of both.
        glyph->setShape (i);
        glyph->setTooltip (shapeNames[i]);
        glyph->setAccent (accent);
        glyph->onClick = [this, i]
        {
            if (auto* s = findSourceAs<LFOSource>())
            {
                s->waveform.store (i);
                updateState();
            }
        };
    }

    // Only 1 counts as synced; other values show the free rate.
    const bool synced = lfo->syncMode.load() == 1;
    for (auto* t : { &hzToggle, &syncToggle })
    {
        addAndMakeVisible (*t);
        t->setAccent (accent);
    }
    hzToggle.setText ("Hz");
    hzToggle.setTooltip ("Free-running rate in Hz");
    hzToggle.onClick = [this] { setSyncMode (0); };
    syncToggle.setText ("Sync");
    syncToggle.setTooltip ("Sync to tempo");
    syncToggle.onClick = [this] { setSyncMode (1); };

    // Added hidden, unlike the other controls, because visibility depends on the sync mode and is
    // set below.
    addChildComponent (rateKnob);
    setupKnob (rateKnob.knob, 0.01, 40.0, 0.01, lfo->frequency.load(), "Rate (Hz)");
    rateKnob.knob.onValueChange = [this]
    {
        if (auto* s = findSourceAs<LFOSource>())
            s->frequency.store ((float) rateKnob.knob.getValue());
    };
    rateKnob.setVisible (! synced);

    addChildComponent (divisionBox);
    // Item ids start at 1, since 0 means no selection. Division 0 has id 1, so the code adds 1 to
    // show a stored division and subtracts 1 to store a chosen one.
    divisionBox.addItemList (LFOSource::getNoteDivisionNames(), 1);
    divisionBox.setSelectedId (lfo->noteDivision.load() + 1, juce::dontSendNotification);
    divisionBox.onChange = [this]
    {
        // Without the id check, an empty selection would store -1 as the division.
        if (auto* s = findSourceAs<LFOSource>(); s != nullptr && divisionBox.getSelectedId() > 0)
            s->noteDivision.store (divisionBox.getSelectedId() - 1);
    };
    divisionBox.setVisible (synced);

    addAndMakeVisible (phaseKnob);
    setupKnob (phaseKnob.knob, 0.0, 1.0, 0.01, lfo->phaseOffset.load(), "Phase");
    phaseKnob.knob.onValueChange = [this]
    {
        if (auto* s = findSourceAs<LFOSource>())
            s->phaseOffset.store ((float) phaseKnob.knob.getValue());
    };

    for (auto* t : { &bipolarToggle, &unipolarToggle })
    {
        addAndMakeVisible (*t);
        t->setAccent (accent);
    }
    // U+2195 is the up-down arrow for a signal swinging both ways; U+2191 below is the up arrow
    // for one that stays above zero.
    bipolarToggle.setText (juce::String::charToString (0x2195));
    bipolarToggle.setTooltip ("Bipolar (-1 to +1)");
    bipolarToggle.onClick = [this] { setUnipolar (false); };
    unipolarToggle.setText (juce::String::charToString (0x2191));
    unipolarToggle.setTooltip ("Unipolar (0 to +1)");
    unipolarToggle.onClick = [this] { setUnipolar (true); };

    getScope().setBipolar (! lfo->unipolar.load());
    updateState();
}

void LfoSourceCard::setSyncMode (int mode)
{
    auto* s = findSourceAs<LFOSource>();
    if (s == nullptr)
        return;
    // Stored before updateState, which reads the mode back from the source to light the toggles.
    s->syncMode.store (mode);
    rateKnob.setVisible (mode != 1);
    divisionBox.setVisible (mode == 1);
    updateState();
}

void LfoSourceCard::setUnipolar (bool shouldBeUnipolar)
{
    auto* s = findSourceAs<LFOSource>();
    if (s == nullptr)
        return;
    s->unipolar.store (shouldBeUnipolar);
    // The scope is not covered by updateState, so it is switched here.
    getScope().setBipolar (! shouldBeUnipolar);
    updateState();
}

void LfoSourceCard::updateState()
{
    auto* s = findSourceAs<LFOSource>();
    if (s == nullptr)
        return;
    const int wave = s->waveform.load();
    // Exactly one glyph lights up for a waveform of 0 to 5, and none for a number outside that
    // range.
    for (int i = 0; i < waveGlyphs.size(); ++i)
        waveGlyphs[i]->setActive (i == wave);
    const bool synced = s->syncMode.load() == 1;
    hzToggle.setActive (! synced);
    syncToggle.setActive (synced);
    const bool unipolar = s->unipolar.load();
    bipolarToggle.setActive (! unipolar);
    unipolarToggle.setActive (unipolar);
}

void LfoSourceCard::refreshFromSource()
{
    SourceCardBase::refreshFromSource();
    auto* s = findSourceAs<LFOSource>();
    if (s == nullptr)
        return;
    // The source's colour may have changed since construction, so the accents are applied again.
    const auto accent = s->getColour();
    for (auto* glyph : waveGlyphs)
        glyph->setAccent (accent);
    for (auto* t : { &hzToggle, &syncToggle, &bipolarToggle, &unipolarToggle })
        t->setAccent (accent);
    getScope().setBipolar (! s->unipolar.load());
    updateState();
}

void LfoSourceCard::layoutBody (juce::Rectangle<int> body)
{
    auto glyphRow = body.removeFromTop (28);
    // The division's remainder stays blank on the right: a width of 196 gives six cells of 32 px
    // and 4 px left over.
    const int cell = body.getWidth() / 6;
    for (auto* glyph : waveGlyphs)
        glyph->setBounds (glyphRow.removeFromLeft (cell).reduced (2));

    body.removeFromTop (4);
    // The rows add up to 28 + 4 + 44 = 76 px, the card's bodyHeight. The columns and gaps in this
    // row need 224 px of width; in a narrower body the rightmost ones shrink first.
    auto row = body.removeFromTop (44);
    auto rateColumn = row.removeFromLeft (52);
    hzToggle.setBounds (rateColumn.removeFromTop (22).reduced (2));
    syncToggle.setBounds (rateColumn.reduced (2));
    row.removeFromLeft (4);
    const auto rateArea = row.removeFromLeft (62);
    // Both controls get the same area, which works because only one of them is visible at a time.
    rateKnob.setBounds (rateArea);
    divisionBox.setBounds (rateArea.reduced (2, 4));
    row.removeFromLeft (4);
    phaseKnob.setBounds (row.removeFromLeft (54));
    row.removeFromLeft (4);
    auto polarityColumn = row.removeFromLeft (44);
    bipolarToggle.setBounds (polarityColumn.removeFromTop (22).reduced (2));
    unipolarToggle.setBounds (polarityColumn.reduced (2));
}
} // namespace zarpo
