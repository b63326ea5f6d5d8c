/*
 * Exercises the pill that shows and edits one modulation route: its layout, what it displays, its
 * context menu, its controls and its hover reports. The pill holds a route id and the matrix, so
 * edits are checked by looking the route up again in the matrix, and several tests take the route
 * or its source away while the pill lives on. The fixture counts the edit and remove callbacks,
 * which shows that display alone reports nothing and that removal is requested from the owner.
 * Menu choices go through a MenuCapture, which must exist before the menu opens.
 */
#include "ui/modulation/RoutePillCard.h"

#include "ui/lookandfeel/ZarpoLookAndFeel.h"
#include "ui/modulation/ModulationCardFixture.h"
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
const juce::String activeIcon = juce::String::charToString (0xe037), bypassedIcon = juce::String::charToString (0xe047);

// Builds pills wired to counters. The callbacks capture the fixture, so it has to be declared
// before the pills and outlive them.
struct PillFixture : ModulationCardFixture
{
    std::unique_ptr<RoutePillCard> makePill (const juce::Uuid& routeId, int width = 400)
    {
        auto pill = std::make_unique<RoutePillCard> (routeId, &matrix);
        pill->setSize (width, 44);
        pill->onRouteEdited = [this] { ++edits; };
        pill->onRemoveRequested = [this] { ++removals; };
        return pill;
    }
    // Dereferences the lookup, so the route must still exist; tests for a route that may be gone
    // call getRoute and compare with nullptr.
    const ModulationRoute& routeOf (const juce::Uuid& id) { return *matrix.getRoute (id); }
    // Answers the last opened menu by visible text, searching one level of submenus. A text that
    // is not found records a failure but does not stop the calling test.
    void chooseInMenu (MenuCapture& menus, const juce::String& text)
    {
        for (const auto& item : menus.last().items)
        {
            if (item.text == text)
                return menus.choose (item.id);
            for (const auto& sub : item.subMenu)
                if (sub.text == text)
                    return menus.choose (sub.id);
        }
        ADD_FAILURE() << "no item " << text;
    }

    int edits = 0, removals = 0;
};
} // namespace

TEST (RoutePillCard, LayoutOfA400By44Pill)
{
    PillFixture f;
    auto pill = f.makePill (f.route (*f.lfo, "node:cutoff"));
    struct Bounds { const char* name; juce::Component& c; juce::Rectangle<int> expected; };
    // Read from the right edge: remove ends at 394, 6 px inside the pill, and bypass, curve and
    // arc follow leftwards with 4 px gaps. The names and arrow share the 240 px from 32 to 272 as
    // 108 + 12 + 120, which leaves 8 px before the arc. The rows hold references to the
    // components, so the same table reads the new bounds after the resize.
    const Bounds table[] {
        { "remove", pill->removeButton, { 372, 6, 22, 32 } },
        { "bypass", pill->bypassButton, { 346, 6, 22, 32 } },
        { "curve", pill->curveGlyph, { 316, 8, 26, 28 } },
        { "arc", pill->depthArc, { 280, 6, 32, 32 } },
        { "icon", pill->typeIcon, { 10, 13, 18, 18 } },
        { "source", pill->sourceLabel, { 32, 6, 108, 32 } },
        { "arrow", pill->arrowLabel, { 140, 6, 12, 32 } },
        { "target", pill->targetLabel, { 152, 6, 120, 32 } },
    };
    for (const auto& b : table)
    {
        SCOPED_TRACE (b.name);
        EXPECT_EQ (b.c.getBounds(), b.expected);
    }
    pill->setSize (30, 10); // too small for its controls: nothing gets a negative size
    for (const auto& b : table)
        EXPECT_GE (b.c.getWidth(), 0);
}

TEST (RoutePillCard, ShowsTheRoute)
{
    PillFixture f;
    // Depth, curve and bypass are all set before the pill is built, so the checks cover its first
    // display without an explicit refresh.
    const auto id = f.route (*f.lfo, "node:cutoff", -0.5f);
    f.matrix.setRouteCurveType (id, CurveType::Exponential);
    f.matrix.setRouteBypassed (id, true);
    auto pill = f.makePill (id);
    EXPECT_FLOAT_EQ (pill->depthArc.getDepth(), -0.5f);
    EXPECT_TRUE (pill->depthArc.isBipolar());
    EXPECT_EQ (pill->curveGlyph.getCurveType(), CurveType::Exponential);
    EXPECT_TRUE (pill->bypassButton.getToggleState());
    EXPECT_EQ (pill->bypassButton.getButtonText(), bypassedIcon);
    EXPECT_EQ (pill->sourceLabel.getText(), "Wobble");
    EXPECT_EQ (pill->targetLabel.getText(), "CUTOFF");
    EXPECT_EQ (pill->arrowLabel.getText(), juce::String::charToString (0x2192));
    // The names are dim because the route is bypassed; its source is present.
    for (auto* label : { &pill->sourceLabel, &pill->targetLabel })
        EXPECT_EQ (label->findColour (juce::Label::textColourId), ZarpoLookAndFeel::getDimTextColour());
    EXPECT_EQ (pill->getAccentColour(), f.lfo->getColour());
    EXPECT_EQ (pill->typeIcon.type, ModSource::Type::LFO);
    EXPECT_EQ (f.edits, 0); // showing the route reports nothing
}

TEST (RoutePillCard, MissingSourceAndTarget)
{
    PillFixture f;
    const auto id = f.route (*f.macro, "node:gain");
    auto pill = f.makePill (id);
    const auto lastIconColour = pill->typeIcon.colour;
    f.matrix.unregisterTarget ("node:gain"); // drops its routes too: reload the route alone
    auto state = f.matrix.getState();
    // The orphan reuses the pill's route id, so the pill finds it again by lookup. A default
    // juce::Uuid is a newly generated id, which matches no source, and node:gone is not a
    // registered target.
    ModulationRoute orphan;
    orphan.id = id;
    orphan.sourceId = juce::Uuid();
    orphan.targetId = "node:gone";
    state.getChildWithName ("Routes").appendChild (orphan.toValueTree(), nullptr);
    f.matrix.setState (state);
    // Cleared after the load so that nothing later in the test can reach a source from before it.
    f.macro = nullptr;
    f.lfo = nullptr;

    pill->refreshFromRoute();
    // The two ends fall back differently: a lost source has a fixed text, while a lost target
    // shows its raw id.
    EXPECT_EQ (pill->sourceLabel.getText(), "(missing)");
    EXPECT_EQ (pill->targetLabel.getText(), "node:gone");
    EXPECT_EQ (pill->getAccentColour(), ZarpoLookAndFeel::getDimTextColour());
    EXPECT_EQ (pill->typeIcon.type, ModSource::Type::MacroKnob); // its last look
    EXPECT_EQ (pill->typeIcon.colour, lastIconColour);
    const auto image = snapshotOf (*pill);
    // Halfway down the left edge, where the pill paints its accent colour.
    EXPECT_TRUE (coloursNear (image.getPixelAt (2, 22), ZarpoLookAndFeel::getDimTextColour(), 8));
}

TEST (RoutePillCard, ContextMenuRateBypassRemove)
{
    PillFixture f;
    MenuCapture menus;
    const auto id = f.route (*f.lfo, "node:cutoff");
    // A multiplier of 2 is the fourth of the five choices, hence the tick expected at index 3.
    f.matrix.setRouteRateMultiplier (id, 2.0f);
    auto pill = f.makePill (id);

    SyntheticMouse (*pill).press ({ 60.0f, 20.0f }); // a left press opens nothing
    EXPECT_EQ (menus.count(), 0);
    SyntheticMouse (*pill).press ({ 60.0f, 20.0f }, juce::ModifierKeys::rightButtonModifier);
    ASSERT_EQ (menus.count(), 1);
    EXPECT_EQ (menus.last().target, pill.get());
    EXPECT_EQ (menus.lastTexts(), juce::StringArray ({ "Rate multiplier", "Bypass", "Remove" }));
    const auto& rates = menus.last().items[0].subMenu;
    ASSERT_EQ (rates.size(), 5u);
    for (size_t i = 0; i < rates.size(); ++i)
    {
        SCOPED_TRACE (rates[i].text);
        EXPECT_EQ (rates[i].text, (juce::StringArray { "x 0.25", "x 0.5", "x 1", "x 2", "x 4" })[(int) i]);
        EXPECT_EQ (rates[i].ticked, i == 3);
    }
    f.chooseInMenu (menus, "x 0.25");
    EXPECT_FLOAT_EQ (f.routeOf (id).rateMultiplier, 0.25f);
    EXPECT_EQ (f.edits, 1);
    // Reopening shows the tick moved to the first choice: the menu reflects the route as it is
    // when opened.
    pill->showRouteContextMenu();
    EXPECT_TRUE (menus.last().items[0].subMenu[0].ticked);
    menus.dismiss();

    struct Step { bool bypassed; const char* icon; juce::Colour names; };
    for (const auto& s : { Step { true, "bypassed", ZarpoLookAndFeel::getDimTextColour() },
                           Step { false, "active", ZarpoLookAndFeel::getTextColour() } })
    {
        SCOPED_TRACE (s.icon);
        pill->showRouteContextMenu();
        // The index counts an entry that lastTexts leaves out, so Bypass sits at 2 although it is
        // the second text. The tick is read before the choice and therefore shows the opposite of
        // the state the step leads to.
        EXPECT_EQ (menus.last().items[2].ticked, ! s.bypassed);
        f.chooseInMenu (menus, "Bypass");
        EXPECT_EQ (f.routeOf (id).bypassed, s.bypassed);
        EXPECT_EQ (pill->bypassButton.getButtonText(), s.bypassed ? bypassedIcon : activeIcon);
        EXPECT_EQ (pill->sourceLabel.findColour (juce::Label::textColourId), s.names);
    }
    // One edit from the rate and two from the bypass steps.
    EXPECT_EQ (f.edits, 3);

    pill->showRouteContextMenu();
    f.chooseInMenu (menus, "Remove");
    EXPECT_EQ (f.removals, 1);
    EXPECT_NE (f.matrix.getRoute (id), nullptr); // the panel removes it

    f.matrix.removeRoute (id);
    const int shown = menus.count();
    pill->showRouteContextMenu(); // a gone route opens nothing
    EXPECT_EQ (menus.count(), shown);
}

TEST (RoutePillCard, ControlsWriteByRouteId)
{
    PillFixture f;
    const auto id = f.route (*f.lfo, "node:cutoff");
    auto pill = f.makePill (id);
    const auto textBefore = pill->sourceLabel.getText();
    // The new name acts as a probe: the label keeps the old text until something refreshes the
    // pill.
    f.lfo->name = "Renamed"; // a refresh would show it

    SyntheticMouse arc (pill->depthArc);
    // The press reports no edit and each of the two upward moves reports one, so the count is 2.
    arc.press ({ 16.0f, 16.0f });
    arc.drag ({ 16.0f, 8.0f });
    arc.drag ({ 16.0f, 0.0f });
    EXPECT_EQ (f.edits, 2);
    EXPECT_GT (f.routeOf (id).depth, 0.5f);
    EXPECT_FLOAT_EQ (f.routeOf (id).depth, pill->depthArc.getDepth());
    EXPECT_EQ (pill->sourceLabel.getText(), textBefore); // no refresh during a drag

    // The callbacks are called directly, as the glyph and the arc would call them, so this covers
    // the pill's handlers and not the gestures.
    pill->curveGlyph.onChange (CurveType::SCurve);
    EXPECT_EQ (f.routeOf (id).curveType, CurveType::SCurve);
    pill->depthArc.onBipolarChange (false);
    EXPECT_FALSE (f.routeOf (id).bipolar);
    clickButton (pill->bypassButton);
    EXPECT_TRUE (f.routeOf (id).bypassed);
    EXPECT_EQ (pill->sourceLabel.getText(), "Renamed"); // the bypass button refreshes
    // Two drag moves, one curve change, one polarity change and one bypass click.
    EXPECT_EQ (f.edits, 5);

    // Once the route and its source are gone, the pill's controls change nothing and read nothing freed.
    f.matrix.removeSource (f.lfo->id);
    // The pointer dangles once the source is removed, so it is cleared before the pill is used
    // again.
    f.lfo = nullptr;
    arc.press ({ 16.0f, 16.0f });
    arc.drag ({ 16.0f, 30.0f });
    pill->refreshFromRoute();
    pill->curveGlyph.onChange (CurveType::Linear);
    snapshotOf (*pill);
    EXPECT_EQ (f.matrix.getRoute (id), nullptr);
}

TEST (RoutePillCard, HoverAndSnapshots)
{
    PillFixture f;
    std::vector<bool> hovers;
    auto active = f.makePill (f.route (*f.lfo, "node:cutoff", 0.6f));
    active->onHoverChanged = [&] (bool h) { hovers.push_back (h); };
    SyntheticMouse mouse (*active);
    mouse.enter ({ 100.0f, 20.0f });
    // Moving onto a child makes JUCE send the parent an exit. This position is still inside the
    // pill, so no hover change is reported; the next one, at y = 50, lies below the 44 px height
    // and ends the hover.
    mouse.exit (active->targetLabel.getBounds().getCentre().toFloat());
    mouse.exit ({ 100.0f, 50.0f });
    EXPECT_EQ (hovers, (std::vector<bool> { true, false }));

    const auto bypassedId = f.route (*f.macro, "node:gain", -0.4f);
    f.matrix.setRouteBypassed (bypassedId, true);
    f.matrix.setRouteCurveType (bypassedId, CurveType::Logarithmic);
    auto bypassed = f.makePill (bypassedId);
    // This pill is built while its source still exists and loses it later, so it has to be
    // refreshed before its picture is taken.
    const auto missingId = f.route (*f.macro, "node:resonance", 0.3f);
    auto missing = f.makePill (missingId);

    // Both pictures are taken before the sources are dropped, while the routes they show are still
    // complete.
    saveShot (snapshotOf (*active), "RoutePillCard", "active");
    saveShot (snapshotOf (*bypassed), "RoutePillCard", "bypassed");
    f.dropSourcesKeepingRoutes();
    missing->refreshFromRoute();
    const auto image = snapshotOf (*missing);
    saveShot (image, "RoutePillCard", "missing-source");
    // More than 20 pixels must stand out from the surface, which proves that the label for the
    // lost source is drawn and not blank.
    EXPECT_GT (inkCount (image, missing->sourceLabel.getBounds(), ZarpoLookAndFeel::getSurfaceColour(), 40), 20);
}
} // namespace zarpo
