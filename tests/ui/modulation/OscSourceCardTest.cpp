/*
 * Drives an OscSourceCard through its widgets and feeds OSC values through the matrix, then
 * compares the source's stored fields with what the card shows. Each test builds its own fixture,
 * adds one OSC source and lays out a card on it before acting. Slider and toggle edits reach the
 * source at once, a typed address waits for focus loss or Return, and an address learned by the
 * source appears in the field after refreshFromSource.
 */
#include "ui/modulation/OscSourceCard.h"

#include "modulation/OscSource.h"
#include "ui/glyphs/LiveScopeStrip.h"
#include "ui/modulation/ModulationCardFixture.h"
#include "ui/modulation/SourceCardTestSupport.h"

#include <gtest/gtest.h>

namespace zarpo
{
using namespace zarpo::testing;

TEST (OscSourceCard, AddressIsStoredAsTypedAndAnEmptyOneFollowsNothing)
{
    ModulationCardFixture f;
    auto* osc = f.matrix.addOsc ("OSC");
    osc->address = "/fader/1";
    OscSourceCard card (osc, &f.matrix);
    layOutCard (card);
    EXPECT_EQ (card.addressEditor.getTextToShowWhenEmpty(), "/osc/address");

    // Selecting first makes the insertion replace the old address instead of adding to it. Typing
    // alone must leave the source on /fader/1.
    card.addressEditor.selectAll();
    card.addressEditor.insertTextAtCaret (" not checked ");
    EXPECT_EQ (osc->address, "/fader/1");
    card.addressEditor.focusLost (juce::Component::focusChangedDirectly);
    deliverPostedMessages(); // the editor reports focus loss through a posted message
    EXPECT_EQ (osc->address, " not checked ");

    card.addressEditor.clear();
    pressKey (card.addressEditor, juce::KeyPress (juce::KeyPress::returnKey));
    deliverPostedMessages();
    EXPECT_EQ (osc->address, "");
    // The empty address is sent as well, since a plain string comparison would match it to the
    // stored empty one and write 0.7.
    for (const auto* address : { "", "/fader/1", " not checked " })
        f.matrix.processOscValue (address, 0.7f);
    EXPECT_FLOAT_EQ (osc->targetValue.load(), 0.0f);
}

TEST (OscSourceCard, RangesAreStoredEvenReversed)
{
    ModulationCardFixture f;
    auto* osc = f.matrix.addOsc ("OSC");
    OscSourceCard card (osc, &f.matrix);
    layOutCard (card);
    // The minimum ends above the maximum, 0.8 against 0.2, and neither end is clamped or swapped.
    turn (card.rangeMinSlider, 0.8);
    turn (card.rangeMaxSlider, 0.2);
    EXPECT_FLOAT_EQ (osc->rangeMin.load(), 0.8f);
    EXPECT_FLOAT_EQ (osc->rangeMax.load(), 0.2f);
    EXPECT_EQ (card.rangeMinSlider.getTooltip(), "Range minimum");
    EXPECT_EQ (card.rangeMaxSlider.getTextBoxPosition(), juce::Slider::TextBoxRight);
    EXPECT_EQ (card.rangeMaxSlider.getTextBoxWidth(), 50);
    EXPECT_EQ (card.rangeMaxSlider.getY(), card.rangeMinSlider.getBottom());
}

TEST (OscSourceCard, BipolarToggleFlipsTheFlagTheLightAndTheScopeTogether)
{
    ModulationCardFixture f;
    auto* osc = f.matrix.addOsc ("OSC");
    OscSourceCard card (osc, &f.matrix);
    layOutCard (card);
    EXPECT_FALSE (card.getScope().isBipolar());
    for (bool expected : { true, false })
    {
        SCOPED_TRACE (expected);
        clickTile (card.bipolarToggle);
        EXPECT_EQ (osc->bipolar.load(), expected);
        EXPECT_EQ (card.bipolarToggle.isActive(), expected);
        EXPECT_EQ (card.getScope().isBipolar(), expected);
    }
    EXPECT_EQ (card.bipolarToggle.getWidth(), 36);
    EXPECT_EQ (card.bipolarToggle.getHeight(), 24);
}

TEST (OscSourceCard, LearnTakesTheNextAddressShownAfterARefresh)
{
    ModulationCardFixture f;
    auto* osc = f.matrix.addOsc ("OSC");
    OscSourceCard card (osc, &f.matrix);
    layOutCard (card);
    clickButton (card.learnButton);
    EXPECT_TRUE (osc->learning.load());
    f.matrix.processOscValue ("/xy/1", 0.9f);
    // The learned message supplies the address alone: its 0.9 is not taken as a value, and
    // learning ends by itself.
    EXPECT_EQ (osc->address, "/xy/1");
    EXPECT_FALSE (osc->learning.load());
    EXPECT_FLOAT_EQ (osc->targetValue.load(), 0.0f);
    // The card has not been refreshed yet, so button and field still show the state from before
    // the message.
    EXPECT_TRUE (card.learnButton.getToggleState());
    EXPECT_EQ (card.addressEditor.getText(), "");
    card.refreshFromSource();
    EXPECT_EQ (card.addressEditor.getText(), "/xy/1");
    clickButton (card.learnButton);
    EXPECT_FALSE (osc->learning.load());
}
} // namespace zarpo
