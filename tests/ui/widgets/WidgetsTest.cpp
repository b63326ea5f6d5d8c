/*
 * Drives a section block, a toolbar and a knob with synthetic clicks, then checks their state,
 * callbacks, bounds and painted colours. Stack is the parent of a SectionBlock and records what
 * the block tells it: layouts through resized() and collapse reports through onCollapsedChange.
 * Sizes are set before child bounds are read, since layout follows a resize. The expected numbers
 * are exact, so a changed margin or header height shows up here.
 */
#include "ui/lookandfeel/ZarpoLookAndFeel.h"
#include "ui/support/PixelProbe.h"
#include "ui/support/SyntheticInput.h"
#include "ui/support/UiSnapshot.h"
#include "ui/widgets/EditorToolbar.h"
#include "ui/widgets/ParamKnob.h"
#include "ui/widgets/SectionBlock.h"

#include <gtest/gtest.h>

namespace zarpo
{
namespace
{
using namespace zarpo::testing;

/** A parent that counts its layouts, holding one section block with a 40 px body. */
struct Stack : juce::Component
{
    Stack()
    {
        auto body = std::make_unique<juce::Component>();
        body->setSize (100, 40);
        block.setBody (std::move (body));
        addAndMakeVisible (block);
        block.setBounds (0, 0, 200, 70);
        block.onCollapsedChange = [this] (bool c) { reports.push_back (c); };
    }
    // The stack itself is given no size, so a count here comes from the block asking its parent to
    // lay out again after a toggle.
    void resized() override { ++layouts; }

    SectionBlock block { "Filter" };
    int layouts = 0;
    std::vector<bool> reports;
};
} // namespace

TEST (SectionBlock, HeaderPressesToggleOnlyCollapsibleBlocks)
{
    // Two cases sit on either side of the header's lower edge: a press at y 22 toggles, one at y
    // 23 does not.
    struct Case { const char* name; bool collapsible; float y; bool collapses; };
    const Case cases[] {
        { "press at y 22", true, 22.0f, true },
        { "press at y 23", true, 23.0f, false },
        { "not collapsible", false, 5.0f, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Stack stack;
        stack.block.setCollapsible (c.collapsible);
        SyntheticMouse (stack.block).click ({ 50.0f, c.y });
        EXPECT_EQ (stack.block.isCollapsed(), c.collapses);
        EXPECT_EQ (stack.layouts, c.collapses ? 1 : 0);
        EXPECT_EQ (stack.reports, c.collapses ? std::vector<bool> { true } : std::vector<bool> {});
        EXPECT_EQ (stack.block.getBody()->isVisible(), ! c.collapses);
    }

    Stack stack;
    stack.block.setCollapsed (false); // unchanged: no report, no layout
    EXPECT_EQ (stack.layouts, 0);
    EXPECT_TRUE (stack.reports.empty());
}

TEST (SectionBlock, DesiredHeightAndBodyLayout)
{
    SectionBlock block ("Empty");
    EXPECT_EQ (block.getDesiredHeight(), 26);
    // A body without a height counts as 60 pixels, 26 + 60 = 86; once it has a height that is used
    // instead, 26 + 50 = 76.
    block.setBody (std::make_unique<juce::Component>());
    EXPECT_EQ (block.getDesiredHeight(), 86); // a body of no height
    block.getBody()->setSize (10, 50);
    EXPECT_EQ (block.getDesiredHeight(), 76);
    block.setBounds (0, 0, 200, 80);
    EXPECT_EQ (block.getBody()->getBounds(), juce::Rectangle<int> (6, 26, 188, 50));
    block.setCollapsed (true);
    EXPECT_EQ (block.getDesiredHeight(), 26);
}

TEST (EditorToolbar, WidthsAndLayout)
{
    // A separator takes 17 pixels in all, so 40 + 17 + 28 = 85 and 17 + 30 = 47.
    struct Case { const char* name; std::vector<int> widths; int ideal; }; // -1 stands for a separator
    const Case cases[] {
        { "button, separator, button", { 40, -1, 28 }, 85 },
        { "separator, button", { -1, 30 }, 47 },
        { "empty", {}, 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EditorToolbar bar;
        for (const int w : c.widths)
            w < 0 ? bar.addSeparator() : (void) bar.addButton ("B", {}, {}, w);
        EXPECT_EQ (bar.getIdealWidth(), c.ideal);
    }

    EditorToolbar bar;
    auto* random = bar.addRandomize ({}, "Randomise");
    bar.addSeparator();
    int presses = 0;
    auto* presets = bar.addPresets ([&] { ++presses; }, "Presets");
    bar.setSize (200, 24);
    EXPECT_EQ (random->getButtonText(), "!!!");
    EXPECT_EQ (EditorToolbar::widthFor (bar.getItems()[0]), 28); // narrow text: at least 28
    EXPECT_EQ (presets->getX(), 28 + 4 + 13);                    // no gap after a separator
    EXPECT_EQ (presets->getHeight(), 24);
    EXPECT_EQ (presets->getTooltip(), "Presets");
    presets->triggerClick();
    // triggerClick posts its click as a message, so the handler runs when the queue is emptied
    // here.
    deliverPostedMessages();
    EXPECT_EQ (presses, 1);
}

TEST (ParamKnob, RightPressOnItsOwnAreaAndTheAutomationDot)
{
    ParamKnob knob ("Cutoff", "Filter cutoff");
    knob.setup (0.0, 1.0, 0.0, 0.25);
    knob.setSize (48, 60);
    // The caption takes the bottom 12 of the 60 pixels; the slider is the 44 pixel square left in
    // the 48 above after a margin of 2.
    EXPECT_EQ (knob.slider.getBounds(), juce::Rectangle<int> (2, 2, 44, 44));
    EXPECT_EQ (knob.captionLabel.getBounds(), juce::Rectangle<int> (0, 48, 48, 12));
    EXPECT_EQ (knob.slider.getDoubleClickReturnValue(), 0.25);

    int rightPresses = 0;
    knob.onRightClick = [&] (const juce::MouseEvent&) { ++rightPresses; };
    SyntheticMouse mouse (knob);
    // y 54 is in the caption strip, below the slider. The plain click that follows at the same
    // point must not raise the count.
    mouse.click ({ 24.0f, 54.0f }, juce::ModifierKeys::rightButtonModifier);
    mouse.click ({ 24.0f, 54.0f });
    EXPECT_EQ (rightPresses, 1);

    const auto dot = juce::Colour (0xFFFF00FF);
    const juce::Rectangle<int> dotArea (39, 5, 5, 5);
    knob.setAutomated (dot);
    EXPECT_TRUE (regionHolds (snapshotOf (knob), dotArea, dot, 8));
    // A fully transparent colour means not automated.
    knob.setAutomated (juce::Colours::transparentBlack);
    EXPECT_FALSE (knob.isAutomated());
    EXPECT_TRUE (regionLacks (snapshotOf (knob), dotArea, dot, 8));
}
} // namespace zarpo
