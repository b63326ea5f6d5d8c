/*
 * Drives an LFO card by clicking tiles, choosing box entries and turning knobs, then compares the
 * source's fields with what the card shows. Source values set before construction test the reading
 * direction, and the gestures test the writing one. Clicks must update source, tiles, visibility
 * and scope together, without a refresh, while building or refreshing a card must leave the source
 * alone.
 */
#include "ui/modulation/LfoSourceCard.h"

#include "modulation/LFOSource.h"
#include "ui/glyphs/LiveScopeStrip.h"
#include "ui/modulation/ModulationCardFixture.h"
#include "ui/modulation/SourceCardTestSupport.h"

#include <gtest/gtest.h>

namespace zarpo
{
using namespace zarpo::testing;

TEST (LfoSourceCard, SyncModeShowsTheDivisionAndHzSwitchesBackWithoutTouchingTheRate)
{
    ModulationCardFixture f;
    // Set before the card exists, so construction alone has to bring up the division box.
    f.lfo->syncMode = 1;
    f.lfo->frequency = 2.5f;
    LfoSourceCard card (f.lfo, &f.matrix);
    layOutCard (card);
    EXPECT_TRUE (card.divisionBox.isVisible());
    EXPECT_FALSE (card.rateKnob.isVisible());
    EXPECT_TRUE (card.syncToggle.isActive());
    EXPECT_FALSE (card.hzToggle.isActive());

    clickTile (card.hzToggle);
    EXPECT_EQ (f.lfo->syncMode.load(), 0);
    EXPECT_TRUE (card.rateKnob.isVisible());
    EXPECT_FALSE (card.divisionBox.isVisible());
    EXPECT_TRUE (card.hzToggle.isActive());
    EXPECT_FALSE (card.syncToggle.isActive());
    EXPECT_FLOAT_EQ (f.lfo->frequency.load(), 2.5f);
    // Both controls are laid out although only one is visible, so switching mode needs no new
    // layout. The box sits 2 px in from the sides and 4 px from the top and bottom of the knob's
    // place.
    EXPECT_EQ (card.rateKnob.getBounds(), card.divisionBox.getBounds().expanded (2, 4)); // one shared place
}

TEST (LfoSourceCard, DivisionBoxShowsAndStoresTheDivisionIndex)
{
    ModulationCardFixture f;
    f.lfo->syncMode = 1;
    f.lfo->noteDivision = 3;
    LfoSourceCard card (f.lfo, &f.matrix);
    EXPECT_EQ (card.divisionBox.getText(), "1/4");
    EXPECT_EQ (card.divisionBox.getNumItems(), 12);
    // Box ids start at 1 and the stored index at 0, so id 12 stores 11, just as index 3 shows as
    // 1/4.
    choose (card.divisionBox, 12);
    EXPECT_EQ (card.divisionBox.getText(), "1/32");
    EXPECT_EQ (f.lfo->noteDivision.load(), 11);
}

TEST (LfoSourceCard, PolarityTogglesSwitchTheSourceAndTheScopeAtOnce)
{
    ModulationCardFixture f;
    LfoSourceCard card (f.lfo, &f.matrix);
    layOutCard (card);
    EXPECT_TRUE (card.getScope().isBipolar());
    EXPECT_TRUE (card.bipolarToggle.isActive());

    clickTile (card.unipolarToggle);
    EXPECT_TRUE (f.lfo->unipolar.load());
    EXPECT_TRUE (card.unipolarToggle.isActive());
    EXPECT_FALSE (card.bipolarToggle.isActive());
    EXPECT_FALSE (card.getScope().isBipolar());

    clickTile (card.bipolarToggle);
    EXPECT_FALSE (f.lfo->unipolar.load());
    EXPECT_TRUE (card.getScope().isBipolar());
}

TEST (LfoSourceCard, WaveGlyphsPickTheShapeAndLightOnlyIt)
{
    ModulationCardFixture f;
    LfoSourceCard card (f.lfo, &f.matrix);
    layOutCard (card);
    const char* const tips[] = { "Sine", "Triangle", "Square", "Saw", "Reverse Saw", "Random" };
    // Ending on 0 after two other shapes makes the click on the first tile a real change.
    for (int i : { 5, 2, 0 })
    {
        SCOPED_TRACE (tips[i]);
        clickTile (*card.waveGlyphs[i]);
        EXPECT_EQ (f.lfo->waveform.load(), i);
        for (int j = 0; j < 6; ++j)
        {
            EXPECT_EQ (card.waveGlyphs[j]->isActive(), j == i);
            EXPECT_EQ (card.waveGlyphs[j]->getTooltip(), tips[j]);
        }
    }
}

TEST (LfoSourceCard, BuildingAndRefreshingWriteNothingBack)
{
    ModulationCardFixture f;
    f.lfo->frequency = 55.0f;     // above the knob's range: the knob shows 40, the source keeps 55
    f.lfo->phaseOffset = 0.333f;  // between the knob's steps
    LfoSourceCard card (f.lfo, &f.matrix);
    layOutCard (card);
    // Moving the knobs to the source's values must not count as a user edit, otherwise 55 would
    // come back as the clamped 40 and 0.333 as a rounded step.
    card.refreshFromSource();
    EXPECT_FLOAT_EQ (f.lfo->frequency.load(), 55.0f);
    EXPECT_FLOAT_EQ (f.lfo->phaseOffset.load(), 0.333f);

    turn (card.rateKnob.knob, 3.0);
    turn (card.phaseKnob.knob, 0.25);
    EXPECT_FLOAT_EQ (f.lfo->frequency.load(), 3.0f);
    EXPECT_FLOAT_EQ (f.lfo->phaseOffset.load(), 0.25f);
}

TEST (LfoSourceCard, LayoutFollowsTheRowsAndColumns)
{
    ModulationCardFixture f;
    LfoSourceCard card (f.lfo, &f.matrix);
    layOutCard (card);
    EXPECT_EQ (card.getDesiredHeight(), 146);
    const auto first = card.waveGlyphs[0]->getBounds();
    EXPECT_EQ (first.getHeight(), 24);
    // Tiles sit 2 px inside their cells, so taking 2 off a tile's position gives the cell's
    // origin.
    const auto row = card.hzToggle.getY() - 2;
    // The wave row is 24 + 2 * 2 = 28 high and a 4 px gap follows before the next row.
    EXPECT_EQ (row, first.getY() - 2 + 28 + 4);
    // The column holding the Hz toggle is 52 wide, again followed by a gap of 4.
    EXPECT_EQ (card.rateKnob.getX(), card.hzToggle.getX() - 2 + 52 + 4);
    EXPECT_EQ (card.phaseKnob.getX(), card.rateKnob.getRight() + 4);
    EXPECT_EQ (card.bipolarToggle.getX() - 2, card.phaseKnob.getRight() + 4);
    EXPECT_EQ (card.unipolarToggle.getBottom() + 2, row + 44);
}
} // namespace zarpo
