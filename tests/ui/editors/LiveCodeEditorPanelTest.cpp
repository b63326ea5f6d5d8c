/*
 * Checks that text, knobs, mode button and snippet menu of the live code panel change the node,
 * and that the status label reports the result of parsing. The fixture adds a LiveCode node to a
 * project and attaches the panel to it. Typed text travels through the editor's change message to
 * the node, which parses it; the label then shows a count or an error. Edits are logged in calls
 * as "edited" or "edited now", so the tests can tell the two kinds apart and check their order.
 */
#include "ui/editors/LiveCodeEditorPanel.h"

#include "composition/LiveCode.h"
#include "composition/LiveCodeLibrary.h"
#include "ui/lookandfeel/ZarpoLookAndFeel.h"
#include "ui/support/MenuCapture.h"
#include "ui/support/ScopedLookAndFeel.h"
#include "ui/support/SyntheticInput.h"
#include "ui/support/UiSnapshot.h"
#include "ui/support/UiTestProject.h"

#include <gtest/gtest.h>

namespace zarpo
{
namespace
{
class LiveCodePanelTest : public ::testing::Test
{
protected:
    LiveCodePanelTest()
    {
        // The project takes ownership of the node, and liveCode is a plain pointer to it that
        // stays usable as long as setup lives.
        liveCode = dynamic_cast<LiveCode*> (setup->addNode (std::make_unique<LiveCode>()));
        panel.project = setup.project.get();
        panel.onNodeEdited = [this] (bool now) { calls.add (now ? "edited now" : "edited"); };
        // Attached after onNodeEdited is set, so an edit reported while the panel opens would land
        // in calls. The check that a new panel reports nothing depends on this order.
        panel.setNode (liveCode);
        panel.setSize (700, 280);
    }

    /** Types the text as the user would: the editor's change message arrives through the message loop. */
    void type (const juce::String& text)
    {
        panel.codeEditor.setText (text, true);
        testing::deliverPostedMessages();
    }

    juce::Colour statusColour() const { return panel.statusLabel.findColour (juce::Label::textColourId); }

    testing::ScopedLookAndFeel lookAndFeel;
    testing::UiTestProject setup;
    LiveCode* liveCode = nullptr;
    LiveCodeEditorPanel panel { nullptr };
    juce::StringArray calls;
};
} // namespace

TEST_F (LiveCodePanelTest, ANewNodeShowsTheHintNotesAndTheDefaultKnobs)
{
    EXPECT_TRUE (panel.codeEditor.getText().isEmpty());
    EXPECT_EQ (panel.statusLabel.getText(), "Type a pattern: c4 e4 g4 b4");
    EXPECT_EQ (statusColour(), ZarpoLookAndFeel::getDimTextColour());
    EXPECT_EQ (panel.modeButton.getButtonText(), "Notes");
    EXPECT_DOUBLE_EQ (panel.cycleKnob.getValue(), 4.0);
    EXPECT_DOUBLE_EQ (panel.transposeKnob.getValue(), 0.0);
    // The tolerance leaves room for a value held as a float, where 0.8 is off by about 1e-8.
    EXPECT_NEAR (panel.velocityKnob.getValue(), 0.8, 1e-6);
    EXPECT_DOUBLE_EQ (panel.swingKnob.getValue(), 0.0);
    EXPECT_TRUE (calls.isEmpty()); // opening the panel compiles and reports nothing
}

TEST_F (LiveCodePanelTest, TypingCompilesAndShowsTheCountOrTheError)
{
    type ("c4 e4 g4 b4");
    EXPECT_EQ (liveCode->getText(), "c4 e4 g4 b4");
    EXPECT_EQ (panel.statusLabel.getText(), juce::String (liveCode->getParseStatus().eventsPerCycle) + " events/cycle");
    EXPECT_EQ (liveCode->getParseStatus().eventsPerCycle, 4);
    EXPECT_EQ (statusColour(), ZarpoLookAndFeel::getStatusSuccess());
    EXPECT_EQ (calls, juce::StringArray ("edited"));
    testing::saveShot (testing::snapshotOf (panel), "LiveCodeEditorPanel", "parsed");

    calls.clear();
    // The mode changes without new typing, yet the label must follow: the same four events now
    // read as "4 slices/cycle". Unlike typing, the switch reports "edited now".
    testing::clickButton (panel.modeButton);
    EXPECT_EQ (liveCode->mode.load(), 1);
    EXPECT_EQ (panel.modeButton.getButtonText(), "Slices");
    EXPECT_EQ (panel.statusLabel.getText(), "4 slices/cycle");
    EXPECT_EQ (calls, juce::StringArray ("edited now"));

    // The bracket is left open so that parsing fails. The node still stores the text as typed, so
    // the user can go on from the broken pattern.
    type ("c4 [e4 g4");
    const auto status = liveCode->getParseStatus();
    ASSERT_FALSE (status.ok);
    EXPECT_EQ (panel.statusLabel.getText(), "Error: " + status.error);
    EXPECT_EQ (statusColour(), ZarpoLookAndFeel::getStatusError());
    EXPECT_EQ (liveCode->getText(), "c4 [e4 g4");
    testing::saveShot (testing::snapshotOf (panel), "LiveCodeEditorPanel", "error");
}

TEST_F (LiveCodePanelTest, ReturnInsertsNoLineBreak)
{
    type ("c4 e4");
    panel.codeEditor.moveCaretToEnd();
    testing::pressKey (panel.codeEditor, juce::KeyPress (juce::KeyPress::returnKey));
    testing::deliverPostedMessages();
    EXPECT_EQ (panel.codeEditor.getText(), "c4 e4");
}

TEST_F (LiveCodePanelTest, KnobsSetTheParametersWithACoalescedSnapshot)
{
    panel.transposeKnob.setValue (7.0, juce::sendNotificationSync);
    panel.cycleKnob.setValue (2.0, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (liveCode->findParam ("transpose")->value, 7.0f);
    EXPECT_FLOAT_EQ (liveCode->findParam ("cycleLength")->value, 2.0f);
    // Each knob reports its own plain "edited", never "edited now", so a drag does not ask for an
    // immediate snapshot at every step.
    EXPECT_EQ (calls, juce::StringArray ({ "edited", "edited" }));
}

TEST_F (LiveCodePanelTest, ASnippetReplacesTheWholeTextAndTakesASnapshot)
{
    testing::MenuCapture menus;
    type ("c4 e4");
    calls.clear();
    testing::clickButton (panel.snippetsButton);
    ASSERT_EQ (menus.count(), 1);
    const auto& items = menus.last().items;
    juce::StringArray categories;
    for (const auto& item : items)
        categories.add (item.text);
    auto sorted = categories;
    // Passing false makes the sort case-sensitive, so the categories must be in that order too.
    sorted.sort (false);
    EXPECT_EQ (categories, sorted);

    const auto& snippets = LiveCodeLibrary::getSnippets();
    ASSERT_FALSE (snippets.empty());
    // The menu id is the snippet's index plus one: index 5 is chosen with id 6. An id of 0 would
    // mean that no item was picked.
    const auto& chosen = snippets[5];
    EXPECT_NE (testing::MenuCapture::idOf (items, chosen.name + "   -   " + chosen.code), 0);
    menus.choose (6);
    EXPECT_EQ (panel.codeEditor.getText(), chosen.code);
    EXPECT_EQ (liveCode->getText(), chosen.code);
    // The replaced text first reports a plain "edited", as typing does, and the snapshot request
    // follows it.
    EXPECT_EQ (calls, juce::StringArray ({ "edited", "edited now" }));
}

TEST (LiveCodeEditorPanel, WithoutANodeEveryControlDoesNothing)
{
    testing::ScopedLookAndFeel lookAndFeel;
    testing::MenuCapture menus;
    // With a null node the handlers must return early: no menu opens, no edit is reported and the
    // label stays empty.
    LiveCodeEditorPanel panel (nullptr);
    int edits = 0;
    panel.onNodeEdited = [&] (bool) { ++edits; };
    panel.setSize (600, 280);
    testing::clickButton (panel.snippetsButton);
    testing::clickButton (panel.modeButton);
    panel.swingKnob.setValue (0.5, juce::sendNotificationSync);
    EXPECT_EQ (menus.count(), 0);
    EXPECT_EQ (edits, 0);
    EXPECT_TRUE (panel.statusLabel.getText().isEmpty());
}
} // namespace zarpo
