/*
 * Drives a mini-notation card through its text editor and knobs and reads the results back from
 * the source it edits. Both tests create the source in a fixture matrix, build and lay out the
 * card on it, then act on the controls. Control changes travel from card to source;
 * refreshFromSource() carries a change of the source back to the card.
 */
#include "ui/modulation/MiniNotationSourceCard.h"

#include "modulation/MiniNotationSource.h"
#include "ui/modulation/ModulationCardFixture.h"
#include "ui/modulation/SourceCardTestSupport.h"

#include <gtest/gtest.h>

namespace zarpo
{
using namespace zarpo::testing;

TEST (MiniNotationSourceCard, LineIsTakenOnReturnOrFocusLossOnly)
{
    ModulationCardFixture f;
    auto* notation = f.matrix.addMiniNotation ("MiniNotation");
    notation->setPatternText ("0 1");
    ASSERT_TRUE (notation->hasPattern());
    MiniNotationSourceCard card (notation, &f.matrix);
    layOutCard (card);
    EXPECT_EQ (card.patternEditor.getText(), "0 1");

    card.patternEditor.selectAll();
    card.patternEditor.insertTextAtCaret ("0 0.5 1");
    EXPECT_EQ (notation->patternText, "0 1"); // typing alone changes nothing
    pressKey (card.patternEditor, juce::KeyPress (juce::KeyPress::returnKey));
    deliverPostedMessages(); // the editor reports Return through a posted message
    EXPECT_EQ (notation->patternText, "0 0.5 1");

    // The caret still sits behind the text typed before, so this appends, and the focus loss hands
    // over the whole line, not just the new part.
    card.patternEditor.insertTextAtCaret (" 0.25");
    card.patternEditor.focusLost (juce::Component::focusChangedDirectly);
    deliverPostedMessages();
    EXPECT_EQ (notation->patternText, "0 0.5 1 0.25");

    // An empty line counts as an entry too: it replaces the old pattern and hasPattern() turns
    // false.
    card.patternEditor.clear();
    pressKey (card.patternEditor, juce::KeyPress (juce::KeyPress::returnKey));
    deliverPostedMessages(); // the editor reports Return through a posted message
    EXPECT_EQ (notation->patternText, "");
    EXPECT_FALSE (notation->hasPattern());
    EXPECT_EQ (card.patternEditor.getText(), "");
}

TEST (MiniNotationSourceCard, KnobsAndRefresh)
{
    ModulationCardFixture f;
    auto* notation = f.matrix.addMiniNotation ("MiniNotation");
    MiniNotationSourceCard card (notation, &f.matrix);
    layOutCard (card);
    turn (card.rateKnob.knob, 4.0);
    turn (card.smoothingKnob.knob, 0.6);
    EXPECT_FLOAT_EQ (notation->rate.load(), 4.0f);
    EXPECT_FLOAT_EQ (notation->smoothing.load(), 0.6f);
    EXPECT_EQ (card.rateKnob.knob.getMinimum(), 0.1);
    // 284 / 2 is 142, less 8 gives a knob 134 px wide.
    EXPECT_EQ (card.rateKnob.getWidth(), 284 / 2 - 8);

    notation->setPatternText ("<0 1>");
    card.refreshFromSource();
    EXPECT_EQ (card.patternEditor.getText(), "<0 1>");
}
} // namespace zarpo
