/*
 * Tests the behaviour that source cards share, through a minimal subclass whose body only records
 * the rectangle it is given. The fixture makes a card on a source of the matrix, sizes it to its
 * desired height and turns its callbacks into counters and a hover list. The tests then cover
 * layout, the overflow menu, renaming, hover and painting, comparing the source, the counters and
 * pixels of a snapshot. A card must also survive its source being removed, and a menu answered
 * late must survive the card being destroyed.
 */
#include "ui/modulation/SourceCardBase.h"

#include "ui/modulation/ModulationCardFixture.h"
#include "ui/glyphs/LiveScopeStrip.h"
#include "ui/lookandfeel/ZarpoLookAndFeel.h"
#include "ui/support/MenuCapture.h"
#include "ui/support/PixelProbe.h"
#include "ui/support/SyntheticInput.h"
#include "ui/support/UiSnapshot.h"

#include <gtest/gtest.h>

namespace zarpo
{
using namespace zarpo::testing;

namespace
{
/** A card whose body is a plain rectangle of the asked height. */
class TestCard : public SourceCardBase
{
public:
    // The base constructor runs before bodyHeight and withScope are set, and a virtual call made
    // there would not reach this class. The layout that counts is therefore the one from setSize
    // in makeCard.
    TestCard (ModSource* s, ModulationMatrix* m, int body = 100, bool scope = true)
        : SourceCardBase (s, m), bodyHeight (body), withScope (scope) {}

    int getBodyHeight() const override { return bodyHeight; }
    bool showsScope() const override { return withScope; }
    void layoutBody (juce::Rectangle<int> body) override { lastBody = body; }
    // Counts the call and then runs the real refresh, so a test can tell that a refresh happened
    // without losing its effect.
    void refreshFromSource() override
    {
        ++refreshes;
        SourceCardBase::refreshFromSource();
    }

    int bodyHeight;
    bool withScope;
    juce::Rectangle<int> lastBody;
    int refreshes = 0;
};

// The callbacks installed on the cards capture this fixture, so it must outlive them.
struct CardFixture : ModulationCardFixture
{
    std::unique_ptr<TestCard> makeCard (ModSource* s, int body = 100, bool scope = true, int width = 300)
    {
        auto card = std::make_unique<TestCard> (s, &matrix, body, scope);
        card->setSize (width, card->getDesiredHeight());
        card->onSourceEdited = [this] { ++edits; };
        card->onRemoveRequested = [this] { ++removals; };
        card->onShowRoutesRequested = [this] { ++showRoutes; };
        card->onHoverChanged = [this] (bool h) { hovers.push_back (h); };
        return card;
    }
    // Goes through the label's real text editor: the text is set without a notification, and
    // hiding the editor with false keeps it instead of discarding it, which commits the name. A
    // failed ASSERT leaves this helper, not the test that called it.
    void rename (TestCard& card, const juce::String& text)
    {
        card.nameLabel.showEditor();
        ASSERT_NE (card.nameLabel.getCurrentTextEditor(), nullptr);
        card.nameLabel.getCurrentTextEditor()->setText (text, false);
        card.nameLabel.hideEditor (false);
    }

    int edits = 0, removals = 0, showRoutes = 0;
    std::vector<bool> hovers;
};
} // namespace

TEST (SourceCardBase, HeightsAndBody)
{
    struct Case { const char* name; bool scope; int desired; juce::Rectangle<int> body; bool scopeVisible; };
    // With a scope the height adds up as 30 above the body, 103 body, 3 gap, 28 strip and 6 below,
    // which is 170. Without one the card is 28 px shorter and the body takes over the gap: 30 +
    // 106 + 6 = 142. The body never gets less than the 100 px asked for.
    for (const auto& c : { Case { "with a scope", true, 170, { 10, 30, 284, 103 }, true },
                           Case { "without: the strip hides and the body keeps its room", false, 142, { 10, 30, 284, 106 }, false } })
    {
        SCOPED_TRACE (c.name);
        CardFixture f;
        auto card = f.makeCard (f.lfo, 100, c.scope);
        EXPECT_EQ (card->getDesiredHeight(), c.desired);
        EXPECT_EQ (card->lastBody, c.body);
        EXPECT_EQ (card->getScope().isVisible(), c.scopeVisible);
        if (c.scope)
            EXPECT_EQ (card->getScope().getBounds(), (juce::Rectangle<int> { 10, 136, 284, 28 }));
    }
}

TEST (SourceCardBase, HeaderMakesRoomForTheRouteCount)
{
    CardFixture f;
    auto card = f.makeCard (f.lfo);
    struct Bounds { const char* name; juce::Component& c; juce::Rectangle<int> noRoutes, threeRoutes; };
    // The count button is 44 px wide with a 4 px gap, so + Route moves left by 48, from 170 to
    // 122, and the name gives up the same 48, from 126 to 78. Icon, remove and overflow stay where
    // they are.
    const Bounds table[] {
        { "icon", card->typeIcon, { 10, 6, 24, 24 }, { 10, 6, 24, 24 } },
        { "remove", card->removeButton, { 272, 6, 22, 24 }, { 272, 6, 22, 24 } },
        { "overflow", card->overflowButton, { 248, 6, 22, 24 }, { 248, 6, 22, 24 } },
        { "route count", card->routeCountButton, {}, { 202, 9, 44, 18 } },
        { "+ Route", card->addRouteButton, { 170, 6, 76, 24 }, { 122, 6, 76, 24 } },
        { "name", card->nameLabel, { 38, 6, 126, 24 }, { 38, 6, 78, 24 } },
    };
    EXPECT_FALSE (card->routeCountButton.isVisible());
    // An empty rectangle marks the count button, which is hidden without routes and has no bounds
    // worth checking.
    for (const auto& b : table)
        if (! b.noRoutes.isEmpty())
        {
            SCOPED_TRACE (b.name);
            EXPECT_EQ (b.c.getBounds(), b.noRoutes);
        }

    for (const auto* target : { "node:cutoff", "node:resonance", "node:gain" })
        f.route (*f.lfo, target);
    f.route (*f.macro, "node:gain"); // another source's route is not counted
    // Routes are added to the matrix behind the card's back; the refresh makes it count them and
    // lay the header out again.
    card->refreshFromSource();
    EXPECT_TRUE (card->routeCountButton.isVisible());
    EXPECT_EQ (card->routeCountButton.getButtonText(), juce::String::charToString (0x2192) + " 3");
    for (const auto& b : table)
    {
        SCOPED_TRACE (b.name);
        EXPECT_EQ (b.c.getBounds(), b.threeRoutes);
    }
    clickButton (card->routeCountButton);
    EXPECT_EQ (f.showRoutes, 1);
}

TEST (SourceCardBase, OverflowMenu)
{
    CardFixture f;
    MenuCapture menus;
    auto card = f.makeCard (f.lfo);
    card->showOverflowMenu();
    ASSERT_EQ (menus.count(), 1);
    EXPECT_EQ (menus.last().target, &card->overflowButton);
    EXPECT_EQ (menus.lastTexts(), juce::StringArray ({ "Show routes", "Cycle color", "Remove" }));
    // With no routes the entry is listed but cannot be chosen.
    EXPECT_FALSE (menus.last().items[0].enabled);

    f.route (*f.lfo, "node:cutoff");
    struct Case { const char* item; int edits, removals, showRoutes; };
    // The expected numbers are running totals, because the three cases share one card and one
    // fixture.
    for (const auto& c : { Case { "Show routes", 0, 0, 1 }, Case { "Cycle color", 1, 0, 1 }, Case { "Remove", 1, 1, 1 } })
    {
        SCOPED_TRACE (c.item);
        card->showOverflowMenu();
        EXPECT_TRUE (menus.last().items[0].enabled);
        for (const auto& item : menus.last().items)
            if (item.text == c.item)
                menus.choose (item.id);
        EXPECT_EQ (f.edits, c.edits);
        EXPECT_EQ (f.removals, c.removals);
        EXPECT_EQ (f.showRoutes, c.showRoutes);
    }

    // Cycling wraps from the last palette colour to the first and repaints the card in it.
    f.lfo->colourPaletteIndex = 11;
    const int before = card->refreshes;
    card->showOverflowMenu();
    // Index 2 is "Cycle color": the items include an entry that lastTexts leaves out.
    menus.choose (menus.last().items[2].id);
    EXPECT_EQ (f.lfo->colourPaletteIndex, 0);
    EXPECT_EQ (card->refreshes, before + 1);
    EXPECT_EQ (card->typeIcon.colour, ZarpoLookAndFeel::getModSourcePaletteColour (0));

    // An answer arriving after the panel rebuilt does nothing.
    card->showOverflowMenu();
    // The card is destroyed with its menu still open. Had the answer been carried out, the palette
    // index would have gone from 0 to 1.
    card.reset();
    menus.choose (menus.last().items[2].id);
    EXPECT_EQ (f.lfo->colourPaletteIndex, 0);
}

TEST (SourceCardBase, Renaming)
{
    struct Case { const char* typed; const char* stored; int edits; };
    // Surrounding blanks are trimmed before storing. A name that is empty after trimming is
    // refused, with no edit reported.
    for (const auto& c : { Case { "  Bass  ", "Bass", 1 }, Case { "   ", "Wobble", 0 }, Case { "", "Wobble", 0 } })
    {
        SCOPED_TRACE (juce::String ("'") + c.typed + "'");
        CardFixture f;
        auto card = f.makeCard (f.lfo);
        f.rename (*card, c.typed);
        EXPECT_EQ (f.lfo->name, c.stored);
        EXPECT_EQ (f.edits, c.edits);
        // After a refused name the label must return to the stored one and not keep the blanks.
        if (c.edits == 0)
            EXPECT_EQ (card->nameLabel.getText(), "Wobble");
    }
}

TEST (SourceCardBase, HoverEndsOnlyWhenThePointerLeavesTheCard)
{
    CardFixture f;
    auto card = f.makeCard (f.lfo);
    SyntheticMouse mouse (*card);
    mouse.enter ({ 150.0f, 60.0f });
    // A second enter while already hovered adds nothing to the list.
    mouse.enter ({ 151.0f, 60.0f });
    EXPECT_EQ (f.hovers, std::vector<bool> { true });
    mouse.exit (card->nameLabel.getBounds().getCentre().toFloat()); // onto its own label
    EXPECT_TRUE (card->isHovered());
    SyntheticMouse (*card, card->nameLabel).exit ({ 300.0f, 300.0f }); // an exit of the label is not the card's
    EXPECT_TRUE (card->isHovered());
    // Three pixels above the top edge, so the pointer has really left the card.
    mouse.exit ({ 150.0f, -3.0f });
    EXPECT_EQ (f.hovers, (std::vector<bool> { true, false }));
}

TEST (SourceCardBase, DimmedAndHoveredLook)
{
    CardFixture f;
    auto card = f.makeCard (f.lfo);
    const auto background = ZarpoLookAndFeel::getBackgroundColour();
    const auto stripe = f.lfo->getColour();

    const auto plain = snapshotOf (*card);
    // (2, 80) lies in the coloured stripe at the left edge, (150, 100) in the plain body.
    EXPECT_TRUE (coloursNear (plain.getPixelAt (2, 80), stripe, 8));
    EXPECT_TRUE (coloursNear (plain.getPixelAt (150, 100), ZarpoLookAndFeel::getSurfaceColour(), 4));

    card->setDimmed (true);
    const auto dimmed = snapshotOf (*card);
    // A dimmed stripe is the source colour at 45 % over the background, so it fades without
    // changing the source's own colour.
    EXPECT_TRUE (coloursNear (dimmed.getPixelAt (2, 80), background.overlaidWith (stripe.withMultipliedAlpha (0.45f)), 8));
    // An alpha of 0.45 becomes 114 or 115 of 255, about 0.447 or 0.451, both inside the tolerance.
    for (auto* child : card->getChildren())
        EXPECT_NEAR (child->getAlpha(), 0.45f, 0.005f); // kept in 8 bits
    card->setDimmed (false);
    snapshotOf (*card);
    EXPECT_FLOAT_EQ (card->nameLabel.getAlpha(), 1.0f);

    // The outline at the middle of the top edge: 0.3 alpha, brighter (0.6) while hovered.
    const auto grid = ZarpoLookAndFeel::getModMatrixGrid();
    const auto outlineAt = [&] (const juce::Image& image) { return image.getPixelAt (150, 0); };
    // The pixel is expected to hold only half of the outline's alpha, 0.3 * 0.5 = 0.15, and the
    // tolerance of 20 is wide.
    EXPECT_TRUE (coloursNear (outlineAt (plain), background.overlaidWith (grid.withAlpha (0.3f * 0.5f)), 20));
    SyntheticMouse (*card).enter ({ 10.0f, 10.0f });
    const auto hovered = snapshotOf (*card);
    // Only the direction is checked: the hovered outline must be brighter, by whatever amount.
    EXPECT_GT (outlineAt (hovered).getBrightness() - outlineAt (plain).getBrightness(), 0.0f);
}

TEST (SourceCardBase, SourceRemovedOutsideKeepsTheCardWorking)
{
    CardFixture f;
    MenuCapture menus;
    // A value other than zero, so the later drop to 0 can be told from a scope that never sampled.
    f.macro->value = 0.8f;
    auto card = f.makeCard (f.macro);
    card->getScope().takeSample();
    // The newest sample is at the last index of the ring.
    EXPECT_FLOAT_EQ (card->getScope().getSample (LiveScopeStrip::ringSize - 1), 0.8f);
    const auto lastColour = card->typeIcon.colour;

    card->showOverflowMenu(); // opened before the source goes, answered after
    // The id comes from the card, and nothing below reads f.macro, which no longer points to a
    // living source.
    f.matrix.removeSource (card->getSourceId());
    card->getScope().takeSample();
    // A lost source samples as 0; the strip does not hold on to the last 0.8.
    EXPECT_FLOAT_EQ (card->getScope().getSample (LiveScopeStrip::ringSize - 1), 0.0f);
    menus.choose (menus.last().items[2].id); // "Cycle color"
    EXPECT_EQ (f.edits, 0);
    card->refreshFromSource();
    // The label can still be edited, but with no source to store the name in, no edit is reported.
    f.rename (*card, "Another");
    EXPECT_EQ (f.edits, 0);
    EXPECT_EQ (card->typeIcon.colour, lastColour);
    EXPECT_EQ (card->getRouteCount(), 0);
    const auto image = snapshotOf (*card);
    EXPECT_TRUE (coloursNear (image.getPixelAt (2, 80), lastColour, 8)); // its last look
}

TEST (SourceCardBase, Snapshot)
{
    CardFixture f;
    // The routes exist before the card is made, so its first layout already includes the count
    // button.
    for (const auto* target : { "node:cutoff", "node:resonance", "node:gain" })
        f.route (*f.lfo, target);
    f.lfo->frequency = 0.5f;
    auto card = f.makeCard (f.lfo, 60, true, 320);
    // One sample for each slot fills the whole ring, so the trace spans the strip instead of just
    // its newest end.
    for (int i = 0; i < LiveScopeStrip::ringSize; ++i)
    {
        f.lfo->process (1.0 / 30.0);
        card->getScope().takeSample();
    }
    const auto image = snapshotOf (*card);
    saveShot (image, "SourceCardBase", "three-routes-live-scope");
    const auto surface = ZarpoLookAndFeel::getSurfaceColour();
    EXPECT_GT (inkCount (image, card->getScope().getBounds(), surface, 30), 100);   // the trace
    EXPECT_GT (inkCount (image, card->nameLabel.getBounds(), surface, 60), 20);     // the name
    // The inset of 3 px leaves out the button's own outline, so the ink counted is its arrow and
    // number.
    EXPECT_GT (inkCount (image, card->routeCountButton.getBounds().reduced (3), surface, 60), 8);
}
} // namespace zarpo
