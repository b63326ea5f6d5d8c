/*
 * Checks that the mode tiles and the two knobs of a RandomSourceCard agree with the random source
 * they edit, in both directions. A second test renders the card and judges the middle tile's glyph
 * by the shape of its pixels, because a missing glyph would pass every check on state.
 */
#include "ui/modulation/RandomSourceCard.h"

#include "modulation/RandomSource.h"
#include "ui/modulation/ModulationCardFixture.h"
#include "ui/modulation/SourceCardTestSupport.h"
#include "ui/support/PixelProbe.h"
#include "ui/support/UiSnapshot.h"

#include <gtest/gtest.h>

namespace zarpo
{
using namespace zarpo::testing;

TEST (RandomSourceCard, ModeTogglesLightTheStoredModeAndStoreTheClickedOne)
{
    ModulationCardFixture f;
    auto* random = f.matrix.addRandom ("Random");
    // Set before the card exists, so the lit tile below can come only from the card reading the
    // source.
    random->mode = 2;
    RandomSourceCard card (random, &f.matrix);
    layOutCard (card);
    const bool noiseLit[] = { false, false, true };
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ (card.modeToggles[i]->isActive(), noiseLit[i]);
    EXPECT_EQ (card.modeToggles[0]->getTooltip(), "Sample & Hold");
    EXPECT_EQ (card.modeToggles[2]->getTooltip(), "Noise");

    clickTile (*card.modeToggles[0]);
    EXPECT_EQ (random->mode.load(), 0);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ (card.modeToggles[i]->isActive(), i == 0);

    turn (card.rateKnob.knob, 2.5);
    turn (card.smoothKnob.knob, 0.4);
    EXPECT_FLOAT_EQ (random->rate.load(), 2.5f);
    EXPECT_FLOAT_EQ (random->smoothness.load(), 0.4f);
    EXPECT_EQ (card.rateKnob.getHeight(), 40);
}
TEST (RandomSourceCard, SmoothModeShowsASineWaveNotAMissingGlyph)
{
    ModulationCardFixture f;
    auto* random = f.matrix.addRandom ("Random");
    RandomSourceCard card (random, &f.matrix);
    layOutCard (card);
    auto& smooth = *card.modeToggles[1];
    const auto image = snapshotOf (smooth);
    saveShot (snapshotOf (card), "RandomSourceCard", "three modes");
    const auto background = image.getPixelAt (2, 2);
    // The 4 px inset keeps the tile's edge out of the measurement; what differs from the colour at
    // (2, 2) by more than the tolerance is the glyph.
    const auto ink = inkBounds (image, image.getBounds().reduced (4), background, 40);
    // Ink 12 px high, for example, must be at least 19 px wide.
    EXPECT_GT (ink.getWidth(), ink.getHeight() * 3 / 2); // a wave lies wide; the missing-glyph box stands tall
}
} // namespace zarpo
