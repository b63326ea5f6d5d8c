/*
 * Covers a macro card's knob and its controller learning. The learn button arms the binding
 * manager, and the card then polls in manually advanced time until learning ends and updates its
 * label and the source's controller number. Separately, followSource brings the knob up to date
 * with the macro's value, driven here by frame ticks or called directly. The tests also destroy
 * the card or remove its source midway, since binding and poll can outlive either.
 */
#include "ui/modulation/MacroKnobSourceCard.h"

#include "core/MidiCCBindingManager.h"
#include "modulation/MacroKnobSource.h"
#include "support/MessageLoop.h"
#include "ui/glyphs/LiveScopeStrip.h"
#include "ui/modulation/ModulationCardFixture.h"
#include "ui/modulation/SourceCardTestSupport.h"
#include "ui/support/ManualUiTime.h"

#include <gtest/gtest.h>

namespace zarpo
{
using namespace zarpo::testing;

namespace
{
struct MacroFixture : ModulationCardFixture
{
    MacroFixture()
    {
        // Hands out the fixture's own manager, so tests can send controller messages to the very
        // object the card arms.
        deps.getMidiCCBindingManager = [this] { return &bindings; };
        deps.onBindingsChanged = [this] { ++bindingChanges; };
    }

    // Returns the card on the heap so that a test can destroy it at a chosen moment, as happens
    // below while a learn is running.
    std::unique_ptr<MacroKnobSourceCard> makeCard()
    {
        auto card = std::make_unique<MacroKnobSourceCard> (macro, &matrix, deps);
        layOutCard (*card);
        return card;
    }

    ManualUiTime time;
    MidiCCBindingManager bindings;
    SourcePanelDeps deps;
    int bindingChanges = 0;
};
} // namespace

TEST (MacroKnobSourceCard, LearnedControllerMovesTheMacroAndTheKnobFollowsWithinThreeFrameTicks)
{
    MacroFixture f;
    auto card = f.makeCard();
    EXPECT_EQ (card->ccLabel.getText(), "(no CC)");
    EXPECT_FALSE (card->getScope().isBipolar());

    clickButton (card->learnButton);
    ASSERT_TRUE (f.bindings.isLearning());
    ASSERT_TRUE (f.bindings.processCCMessage (21, 0, 1)); // learns; the learning message's own value applies
    // The binding already exists at this point; the label and midiCC change only when the card's
    // poll runs, and that takes an advance of the manual time.
    f.time.advance (200);
    EXPECT_EQ (card->ccLabel.getText(), "CC 21");
    EXPECT_EQ (f.macro->midiCC.load(), 21);
    EXPECT_FALSE (card->learnButton.getToggleState());
    EXPECT_EQ (f.bindingChanges, 1);
    EXPECT_EQ (f.time.pendingCalls(), 0); // the poll ended by itself

    // The card needs a visible desktop window, because isShowing is false for a component without
    // one.
    juce::Component window;
    window.setSize (300, card->getHeight());
    window.addAndMakeVisible (*card);
    window.addToDesktop (0);
    window.setVisible (true);
    ASSERT_TRUE (pumpUntil ([&] { return card->isShowing(); }));
    // Empties the queue first, so that no earlier message can be what moves the knob later.
    deliverPostedMessages();

    f.bindings.processCCMessage (21, 127, 1);
    EXPECT_FLOAT_EQ (f.macro->value.load(), 1.0f);
    for (int tick = 0; tick < 3; ++tick)
        UiFrameClock::getInstance().tickForTesting();
    EXPECT_DOUBLE_EQ (card->knob.getValue(), 1.0); // the frame clock, before any posted update ran
    window.removeFromDesktop();
    deliverPostedMessages();
}

TEST (MacroKnobSourceCard, KnobFollowsTheSourceUnlessHeldOrCloseEnough)
{
    MacroFixture f;
    auto card = f.makeCard();
    turn (card->knob, 0.3);
    EXPECT_FLOAT_EQ (f.macro->value.load(), 0.3f);

    // Differs from the knob by only 0.00005, which is too little to move it.
    f.macro->value = 0.30005f;
    card->followSource();
    EXPECT_DOUBLE_EQ (card->knob.getValue(), 0.3);

    SyntheticMouse mouse (card->knob);
    const auto centre = card->knob.getLocalBounds().getCentre().toFloat();
    mouse.press (centre);
    // Dragging upwards, towards smaller y, raises the value.
    mouse.drag (centre.translated (0.0f, -30.0f));
    const double dragged = card->knob.getValue();
    EXPECT_GT (dragged, 0.3);
    // Changes the source while the mouse still holds the knob. followSource must not pull it away;
    // after the release the next call takes it to 0.9.
    f.macro->value = 0.9f;
    card->followSource();
    EXPECT_DOUBLE_EQ (card->knob.getValue(), dragged);
    mouse.release (centre.translated (0.0f, -30.0f));
    card->followSource();
    EXPECT_NEAR (card->knob.getValue(), 0.9, 1.0e-6);
}

TEST (MacroKnobSourceCard, LearnCancelKeepsTheEarlierBindingOnTheLabel)
{
    MacroFixture f;
    auto card = f.makeCard();
    clickButton (card->learnButton);
    f.bindings.processCCMessage (5, 10, 1);
    f.time.advance (200);
    ASSERT_EQ (card->ccLabel.getText(), "CC 5");

    clickButton (card->learnButton);
    EXPECT_TRUE (f.bindings.isLearning());
    for (int i = 0; i < 4; ++i)
    {
        f.time.advance (200);
        EXPECT_EQ (f.time.pendingCalls(), 1); // no time limit while the manager learns
    }
    // A second click while armed cancels. The poll already waiting then finds learning over, runs
    // once more and does not schedule itself again.
    clickButton (card->learnButton);
    EXPECT_FALSE (f.bindings.isLearning());
    f.time.advance (200);
    EXPECT_EQ (f.time.pendingCalls(), 0);
    EXPECT_EQ (card->ccLabel.getText(), "CC 5");
    EXPECT_FALSE (card->learnButton.getToggleState());
}

TEST (MacroKnobSourceCard, LearnOutlivesTheCardWithoutTouchingIt)
{
    MacroFixture f;
    auto card = f.makeCard();
    clickButton (card->learnButton);
    // The waiting poll is still queued here. When it fires it must notice that its card is gone
    // and end, leaving the manager armed.
    card.reset(); // the panel rebuilt while armed
    f.time.advance (200);
    EXPECT_EQ (f.time.pendingCalls(), 0);
    EXPECT_TRUE (f.bindings.isLearning());

    // The first message only completes the learn on controller 9 as far as this test cares; the
    // second, at 127, sets the macro to 1.0.
    f.bindings.processCCMessage (9, 64, 1);
    f.bindings.processCCMessage (9, 127, 1);
    deliverPostedMessages(); // the knob update finds no card
    EXPECT_FLOAT_EQ (f.macro->value.load(), 1.0f);
    EXPECT_EQ (f.macro->midiCC.load(), -1); // only the card that started the learn shows it

    auto newer = f.makeCard();
    newer->followSource();
    EXPECT_DOUBLE_EQ (newer->knob.getValue(), 1.0);

    const auto id = f.macro->id;
    f.matrix.removeSource (id);
    // The message carries 0, so a knob still at 1.0 shows that neither the binding nor the card
    // reached for the removed source.
    f.bindings.processCCMessage (9, 0, 1); // the binding stays; its source is gone
    deliverPostedMessages();
    newer->followSource();
    EXPECT_DOUBLE_EQ (newer->knob.getValue(), 1.0);
}

TEST (MacroKnobSourceCard, WithoutAManagerLearnOnlyToggles)
{
    MacroFixture f;
    // The callback is present but returns null, which the card has to tell apart from a usable
    // manager. The button still toggles, yet no poll is started.
    f.deps.getMidiCCBindingManager = [] { return static_cast<MidiCCBindingManager*> (nullptr); };
    auto card = f.makeCard();
    clickButton (card->learnButton);
    EXPECT_TRUE (card->learnButton.getToggleState());
    EXPECT_EQ (f.time.pendingCalls(), 0);
    EXPECT_EQ (card->knob.getWidth(), 96);
    EXPECT_EQ (card->learnButton.getWidth(), 90);
    EXPECT_EQ (card->ccLabel.getX(), card->learnButton.getRight() + 8);
}
} // namespace zarpo
