/*
 * Exercises the modulation panel as a whole: which card each source kind gets, how cards and route
 * pills are stacked, and what a click, drag or menu choice writes to the matrix. Most tests set up
 * targets and sources on the matrix directly, call refresh() so the panel picks them up, act on a
 * control, and then compare matrix state, bounds and the recorded edit reports. Structural edits
 * rebuild the cards, so a card is looked up again after one. Further tests destroy sources under
 * living cards, run the matrix on a second thread and save screenshots.
 */
#include "ui/modulation/ModulationMatrixPanel.h"

#include "composition/Pattern.h"
#include "core/MidiCCBindingManager.h"
#include "modulation/AudioSidechainSource.h"
#include "modulation/AutomationSource.h"
#include "modulation/EnvelopeFollowerSource.h"
#include "modulation/EnvelopeSource.h"
#include "modulation/LFOSource.h"
#include "modulation/MacroKnobSource.h"
#include "modulation/MidiSource.h"
#include "modulation/MiniNotationSource.h"
#include "modulation/ModulationMatrix.h"
#include "modulation/OscSource.h"
#include "modulation/RandomSource.h"
#include "modulation/StepSequencerSource.h"
#include "support/MessageLoop.h"
#include "ui/modulation/AudioSidechainSourceCard.h"
#include "ui/modulation/AutomationSourceCardImpl.h"
#include "ui/modulation/EnvelopeFollowerSourceCard.h"
#include "ui/modulation/EnvelopeSourceCard.h"
#include "ui/modulation/LfoSourceCard.h"
#include "ui/modulation/MacroKnobSourceCard.h"
#include "ui/modulation/MidiSourceCard.h"
#include "ui/modulation/MiniNotationSourceCard.h"
#include "ui/modulation/OscSourceCard.h"
#include "ui/modulation/RandomSourceCard.h"
#include "ui/modulation/StepSeqSourceCard.h"
#include "ui/glyphs/LiveScopeStrip.h"
#include "ui/lookandfeel/ZarpoLookAndFeel.h"
#include "ui/modulation/StepSeqGrid.h"
#include "ui/modulation/WaveformGlyph.h"
#include "ui/support/MenuCapture.h"
#include "ui/support/PixelProbe.h"
#include "ui/support/ScopedLookAndFeel.h"
#include "ui/support/SyntheticInput.h"
#include "ui/support/UiSnapshot.h"
#include "ui/support/UiTestProject.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <stdexcept>
#include <thread>
#include <typeinfo>

namespace zarpo
{
using namespace zarpo::testing;

namespace
{
/** A matrix holding only the targets a test registers, under a panel 320 px wide. */
struct PanelFixture
{
    // Edit reports are kept in the order they arrive, true for a structural edit and false for a
    // value edit, so a test can compare the whole sequence and notice a report too many.
    PanelFixture()
    {
        panel.onEdited = [this] (bool structural) { edits.push_back (structural); };
        panel.setSize (320, 700);
    }

    void target (const juce::String& id, const juce::String& displayName)
    {
        matrix.registerTarget (std::make_shared<ModTarget> (id, displayName, 0.0f, 1.0f, 0.5f));
    }
    // Searches by source id at each call because a rebuild replaces the card objects; don't hold
    // the reference across a structural edit. With no matching card there is nothing to refer to,
    // so it throws, which ends the test.
    SourceCardBase& cardOf (const ModSource& s)
    {
        for (auto& card : panel.getCards())
            if (card->getSourceId() == s.id)
                return *card;
        throw std::runtime_error ("no card");
    }
    int countEdits (bool structural) const { return (int) std::count (edits.begin(), edits.end(), structural); }

    // Declaration order matters: the panel is given the matrix's address, and members are
    // destroyed in reverse, so the panel goes before the matrix, the menu capture and the look and
    // feel.
    ScopedLookAndFeel lookAndFeel;
    MenuCapture menus;
    ModulationMatrix matrix;
    ModulationMatrixPanel panel { &matrix };
    std::vector<bool> edits;
};

/** A source whose kind number names no kind of card. */
struct StrayKindSource : ModSource
{
    // The cast lets a test pass a number that no enumerator has, which the typed constructor of
    // ModSource would otherwise refuse.
    explicit StrayKindSource (int kind) : ModSource ((Type) kind) {}
    float getValue() const noexcept override { return 0.0f; }
    void process (double) noexcept override {}
    void reset() noexcept override {}
    juce::ValueTree getState() const override { return createBaseState(); }
};

/** One source of every kind, in kind order, as a musician would have set them up. */
void addOneOfEachKind (ModulationMatrix& matrix)
{
    // The order of these calls fixes the index of each source. The screenshot test picks sources
    // by index, 0 for the LFO, 2 for the step sequencer and 6 for the macro knob, so a new call
    // belongs at the end.
    matrix.addLFO ("LFO");
    matrix.addEnvelope ("Envelope");
    auto* steps = matrix.addStepSequencer ("Step Seq", 8);
    // Both signs, full and partial heights and a zero, so the grid has every sort of bar to draw.
    const float drawn[] = { 1.0f, 0.5f, -0.25f, -1.0f, 0.75f, 0.0f, -0.5f, 0.25f };
    for (int i = 0; i < 8; ++i)
        steps->setStepValue (i, drawn[i]);
    matrix.addRandom ("Random");
    matrix.addEnvelopeFollower ("Follow");
    matrix.addAudioSidechain ("Side");
    matrix.addMacroKnob ("Macro")->value = 0.6f;
    matrix.addMidi ("MIDI");
    matrix.addMiniNotation ("MiniNotation")->setPatternText ("0 0.5 1 0.25");
    matrix.addOsc ("OSC");
    matrix.addAutomation ("Auto");
}

/** Every child control a user could click, drag or choose in. */
void useEveryControl (juce::Component& root)
{
    // Goes depth first: a child is used, then its own children are visited. The first cast that
    // matches decides the gesture, so the project's own widgets are tried before the stock JUCE
    // classes.
    for (auto* child : root.getChildren())
    {
        if (auto* toggle = dynamic_cast<GlyphToggle*> (child))
            SyntheticMouse (*toggle).click ({ 4.0f, 4.0f });
        else if (auto* glyph = dynamic_cast<WaveformGlyph*> (child))
            SyntheticMouse (*glyph).click ({ 4.0f, 4.0f });
        else if (auto* grid = dynamic_cast<StepSeqGrid*> (child))
        {
            SyntheticMouse (*grid).click ({ 4.0f, 4.0f });
            grid->pollCurrentStep();
        }
        else if (auto* slider = dynamic_cast<juce::Slider*> (child))
            slider->setValue (slider->getMinimum(), juce::sendNotificationSync);
        else if (auto* box = dynamic_cast<juce::ComboBox*> (child))
            box->setSelectedItemIndex (box->getNumItems() - 1, juce::sendNotificationSync);
        else if (auto* button = dynamic_cast<juce::TextButton*> (child); button != nullptr && button->getButtonText() != "")
        {
            // Of the captioned buttons only those with "Learn" in the text are clicked; the rest
            // are left alone. A button without a caption fails the condition above and is merely
            // searched for children.
            if (button->getButtonText().contains ("Learn"))
                clickButton (*button);
        }
        else if (auto* editor = dynamic_cast<juce::TextEditor*> (child))
        {
            // The false keeps setText() from sending a change message, so it is the focus loss
            // that makes the editor report its text.
            editor->setText ("/typed", false);
            editor->focusLost (juce::Component::focusChangedDirectly);
        }
        useEveryControl (*child);
    }
}

// Returns the leaves of a menu in display order. An item with a submenu is replaced by that
// submenu's leaves and does not appear itself: "Bass" holding "Cutoff" and "volume" yields just
// those two.
std::vector<CapturedItem> flatten (const std::vector<CapturedItem>& items)
{
    std::vector<CapturedItem> all;
    for (const auto& item : items)
    {
        if (item.subMenu.empty())
            all.push_back (item);
        for (const auto& sub : flatten (item.subMenu))
            all.push_back (sub);
    }
    return all;
}
} // namespace

TEST (ModulationMatrixPanel, CardFactoryMakesTheCardOfEachKindAndNoneForStrayKinds)
{
    PanelFixture f;
    SourcePanelDeps deps;
    EXPECT_EQ (makeSourceCard (nullptr, &f.matrix, deps), nullptr);
    // The kinds are numbered 0 to 10, so 11 and -1 are the nearest numbers outside on either side.
    // The factory answers them with nullptr, as it does a null source, and a caller has to check
    // for that.
    for (int kind : { 11, -1 })
    {
        SCOPED_TRACE (kind);
        StrayKindSource stray (kind);
        EXPECT_EQ (makeSourceCard (&stray, &f.matrix, deps), nullptr);
    }

    // Holding a type_info makes the comparison below one of exact dynamic types: a card of a base
    // or derived class would not pass, as it would with dynamic_cast.
    struct Case { ModSource* source; const std::type_info& card; };
    const Case cases[] = {
        { f.matrix.addLFO ("a"), typeid (LfoSourceCard) },
        { f.matrix.addEnvelope ("a"), typeid (EnvelopeSourceCard) },
        { f.matrix.addStepSequencer ("a", 4), typeid (StepSeqSourceCard) },
        { f.matrix.addRandom ("a"), typeid (RandomSourceCard) },
        { f.matrix.addEnvelopeFollower ("a"), typeid (EnvelopeFollowerSourceCard) },
        { f.matrix.addAudioSidechain ("a"), typeid (AudioSidechainSourceCard) },
        { f.matrix.addMacroKnob ("a"), typeid (MacroKnobSourceCard) },
        { f.matrix.addMidi ("a"), typeid (MidiSourceCard) },
        { f.matrix.addMiniNotation ("a"), typeid (MiniNotationSourceCard) },
        { f.matrix.addOsc ("a"), typeid (OscSourceCard) },
        { f.matrix.addAutomation ("a"), typeid (AutomationSourceCardImpl) },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.card.name());
        auto card = makeSourceCard (c.source, &f.matrix, deps);
        ASSERT_NE (card, nullptr);
        EXPECT_EQ (typeid (*card), c.card);
    }
}

TEST (ModulationMatrixPanel, EmptyMatrixLaysOutTheTwoSectionsAndOffersElevenKinds)
{
    PanelFixture f;
    EXPECT_TRUE (f.panel.getCards().empty());
    EXPECT_TRUE (f.panel.getPills().empty());
    const int w = f.panel.getViewport().getMaximumVisibleWidth();
    EXPECT_EQ (f.panel.sourcesLabel.getBounds(), (juce::Rectangle<int> { 0, 0, w, 22 }));
    // With no cards the list ends at 26, where the first card would start, and the routes heading
    // follows 8 px lower. Pills would start at 26 + 34 = 60, and a bottom margin of 8 px makes the
    // content 68 px high.
    EXPECT_EQ (f.panel.routesLabel.getY(), 34);
    EXPECT_EQ (f.panel.getContent().getHeight(), 68);
    EXPECT_FALSE (f.panel.showAllButton.isVisible());
    // The button keeps 8 px to the right edge, so its x is 320 - 8 - 76 = 236. The viewport begins
    // 8 px under it, at 44.
    EXPECT_EQ (f.panel.addButton.getBounds(), (juce::Rectangle<int> { 320 - 8 - 76, 8, 76, 28 }));
    EXPECT_EQ (f.panel.getViewport().getY(), 8 + 28 + 8);

    clickButton (f.panel.addButton);
    ASSERT_EQ (f.menus.count(), 1);
    EXPECT_EQ (f.menus.lastTexts(), juce::StringArray ({ "LFO", "Envelope", "Step Sequencer", "Random", "Envelope Follower", "Audio Sidechain",
                                                        "Macro Knob", "MIDI", "Mini-Notation", "OSC", "Automation" }));
    EXPECT_EQ (f.menus.last().target, &f.panel.addButton);
}

TEST (ModulationMatrixPanel, AddMenuMakesUnnumberedSourcesWithFreshColours)
{
    PanelFixture f;
    const char* const names[] = { "LFO", "Envelope", "Step Seq", "Random", "Follow", "Side", "Macro", "MIDI", "MiniNotation", "OSC", "Auto" };
    // Menu ids start at 1 while kinds start at 0, so choosing id i adds kind i - 1 and the sources
    // end up in kind order, which the loop further down relies on.
    for (int i = 1; i <= 11; ++i)
    {
        clickButton (f.panel.addButton);
        f.menus.choose (i);
    }
    // A twelfth source repeats the first kind. It gets the plain name "LFO" again, with no number
    // added, and is told apart by its colour.
    clickButton (f.panel.addButton);
    f.menus.choose (1);
    const auto& sources = f.matrix.getSourcesUnlocked();
    ASSERT_EQ (sources.size(), 12u);
    for (int i = 0; i < 11; ++i)
    {
        SCOPED_TRACE (names[i]);
        EXPECT_EQ (sources[(size_t) i]->name, names[i]);
        EXPECT_EQ ((int) sources[(size_t) i]->type, i);
    }
    EXPECT_EQ (static_cast<StepSequencerSource&> (*sources[2]).getNumSteps(), 8);
    EXPECT_EQ (sources[11]->name, "LFO");
    EXPECT_NE (sources[11]->getColour(), sources[0]->getColour());
    EXPECT_EQ (f.panel.getCards().size(), 12u);
    // One structural report for each of the twelve choices; opening the menu reports nothing.
    EXPECT_EQ (f.edits, std::vector<bool> (12, true));
}

TEST (ModulationMatrixPanel, TargetMenuGroupsByNodeAndSortsEntries)
{
    struct Target { const char* id; const char* name; };
    struct Case { const char* name; std::vector<Target> targets; std::vector<juce::String> topLevel; std::vector<juce::String> flat; };
    // A display name splits at its first colon into group and entry. A group with one entry
    // becomes a single "Group: Entry" item, a larger one becomes a submenu, and a name without a
    // colon goes to "Other". Groups compare by code point, so "Zed" comes before "alpha", capitals
    // being lower than small letters. The targets of the "Bass" case are registered in reverse, so
    // its expected order comes from sorting.
    const Case cases[] = {
        { "the tempo alone is one item", { { "global:tempo", "Global:Tempo (BPM)" } }, { "Global: Tempo (BPM)" }, { "Global: Tempo (BPM)" } },
        { "Bass: Cutoff before volume", { { "b:vol", "Bass:volume" }, { "b:cut", "Bass:Cutoff" } }, { "Bass" }, { "Cutoff", "volume" } },
        { "no colon goes to Other", { { "x", "Loose" }, { "y", "Bass:Gain" } }, { "Bass: Gain", "Other: Loose" }, { "Bass: Gain", "Other: Loose" } },
        { "two colons split at the first", { { "a1", "Lead:Env:Attack" }, { "a2", "Lead:Pan" } }, { "Lead" }, { "Env:Attack", "Pan" } },
        { "groups in code-point order", { { "1", "alpha:x" }, { "2", "Zed:y" }, { "3", "Zed:z" } }, { "Zed", "alpha: x" }, { "y", "z", "alpha: x" } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        PanelFixture f;
        for (const auto& t : c.targets)
            f.target (t.id, t.name);
        f.panel.showTargetMenuForSource (juce::Uuid(), &f.panel);
        ASSERT_EQ (f.menus.count(), 1);
        std::vector<juce::String> top, flat;
        for (const auto& item : f.menus.last().items)
            top.push_back (item.text);
        // Ids count up from 1 over the leaves in display order and run on across submenus, so an
        // id names one target wherever it is shown. Submenu headings use up no id.
        int expectedId = 1;
        for (const auto& item : flatten (f.menus.last().items))
        {
            flat.push_back (item.text);
            EXPECT_EQ (item.id, expectedId++);
        }
        EXPECT_EQ (top, c.topLevel);
        EXPECT_EQ (flat, c.flat);
    }

    // Without targets the menu still opens, with one disabled line in it. Forcing that line's
    // choice must not pass for a real target, hence the check that no edit was reported.
    PanelFixture f;
    f.panel.showTargetMenuForSource (juce::Uuid(), &f.panel);
    ASSERT_EQ (f.menus.last().items.size(), 1u);
    EXPECT_EQ (f.menus.last().items[0].text, "(no parameters available)");
    EXPECT_FALSE (f.menus.last().items[0].enabled);
    f.menus.choose (1);
    EXPECT_TRUE (f.edits.empty());
}

TEST (ModulationMatrixPanel, ChosenTargetAddsARouteEachTimeAndItsPill)
{
    PanelFixture f;
    f.target ("bass:cutoff", "Bass:Cutoff");
    f.target ("bass:volume", "Bass:volume");
    auto* lfo = f.matrix.addLFO ("LFO");
    f.panel.refresh();
    // A failed ASSERT leaves this lambda but not the test. The route count checked after the two
    // calls then comes out short, so the test still stops there.
    auto chooseCutoff = [&]
    {
        auto& card = f.cardOf (*lfo); // each route rebuilds the cards
        clickButton (card.addRouteButton);
        // The menu is attached to the card, not to the button that was clicked.
        ASSERT_EQ (f.menus.last().target, &card);
        // The id is looked up by text because it depends on the sorted order, not on the order in
        // which the targets were registered.
        const auto items = flatten (f.menus.last().items);
        const auto cutoff = std::find_if (items.begin(), items.end(), [] (const CapturedItem& i) { return i.text == "Cutoff"; });
        ASSERT_NE (cutoff, items.end());
        f.menus.choose (cutoff->id);
    };
    // Two identical choices must give two routes: duplicates of source and target are allowed and
    // are not merged.
    chooseCutoff();
    chooseCutoff();

    const auto& routes = f.matrix.getRoutesUnlocked();
    ASSERT_EQ (routes.size(), 2u);
    for (const auto& r : routes)
    {
        EXPECT_EQ (r.targetId, "bass:cutoff");
        EXPECT_EQ (r.sourceId, lfo->id);
        // A route made from the menu starts at full depth.
        EXPECT_FLOAT_EQ (r.depth, 1.0f);
    }
    EXPECT_EQ (f.panel.getPills().size(), 2u);
    EXPECT_EQ (f.edits, (std::vector<bool> { true, true }));

    // Two targets give the ids 1 and 2, so 99 matches no entry and must leave the routes as they
    // are.
    clickButton (f.cardOf (*lfo).addRouteButton);
    f.menus.choose (99); // out of range
    EXPECT_EQ (f.matrix.getRoutesUnlocked().size(), 2u);
}

TEST (ModulationMatrixPanel, PillsStackBySourceWithAGapWhereTheSourceChanges)
{
    PanelFixture f;
    f.target ("t1", "Bass:Cutoff");
    f.target ("t2", "Bass:volume");
    auto* a = f.matrix.addLFO ("A");
    auto* b = f.matrix.addRandom ("B");
    f.matrix.addRoute (a->id, "t1", 0.5f);
    f.matrix.addRoute (a->id, "t2", 0.5f);
    f.matrix.addRoute (b->id, "t1", 0.5f);
    f.panel.refresh();
    const auto& cards = f.panel.getCards();
    ASSERT_EQ (cards.size(), 2u);
    // The sources heading is 22 px high and 4 px follow, which puts the first card at 26. Cards
    // are 6 px apart, and the last one is followed by 6 px too, which is the y below.
    EXPECT_EQ (cards[0]->getY(), 26);
    EXPECT_EQ (cards[1]->getY(), 26 + cards[0]->getHeight() + 6);
    const int y = cards[1]->getBottom() + 6;
    EXPECT_EQ (f.panel.routesLabel.getY(), y + 8);
    const int p = y + 34;
    const auto& pills = f.panel.getPills();
    ASSERT_EQ (pills.size(), 3u);
    // A pill is 44 px high with 4 px after it, so the second starts 48 px down. The third would
    // start at 96, but its source differs from the one above and adds another 4 px, giving 100.
    // The content ends after that pill's 48 px and a margin of 8.
    EXPECT_EQ (pills[0]->getBounds(), (juce::Rectangle<int> { 0, p, f.panel.getViewport().getMaximumVisibleWidth(), 44 }));
    EXPECT_EQ (pills[1]->getY(), p + 48);
    EXPECT_EQ (pills[2]->getY(), p + 100);
    EXPECT_EQ (f.panel.getContent().getHeight(), p + 100 + 48 + 8);
}

TEST (ModulationMatrixPanel, RouteFilterAndShowAll)
{
    PanelFixture f;
    f.target ("t1", "Bass:Cutoff");
    auto* a = f.matrix.addLFO ("A");
    auto* b = f.matrix.addRandom ("B");
    f.matrix.addRoute (a->id, "t1", 0.5f);
    f.matrix.addRoute (b->id, "t1", 0.5f);
    f.matrix.addRoute (a->id, "t1", 0.5f);
    f.panel.refresh();

    // The route count button of a card also sets the filter. Two of the three routes start at A,
    // so two pills remain.
    clickButton (f.cardOf (*a).routeCountButton);
    EXPECT_EQ (f.panel.getRouteFilterSourceId(), a->id);
    ASSERT_EQ (f.panel.getPills().size(), 2u);
    for (auto& pill : f.panel.getPills())
        EXPECT_EQ (f.matrix.getRoute (pill->routeId)->sourceId, a->id);
    ASSERT_TRUE (f.panel.showAllButton.isVisible());
    // "Show all" takes the right end of the heading row, and the heading shrinks to end 4 px
    // before it.
    EXPECT_EQ (f.panel.showAllButton.getRight(), f.panel.getViewport().getMaximumVisibleWidth());
    EXPECT_EQ (f.panel.routesLabel.getRight() + 4, f.panel.showAllButton.getX());

    clickButton (f.cardOf (*b).removeButton); // another source: the filter stays
    EXPECT_EQ (f.panel.getRouteFilterSourceId(), a->id);
    EXPECT_TRUE (f.panel.showAllButton.isVisible());
    clickButton (f.cardOf (*a).removeButton); // the filtered one: cleared
    EXPECT_TRUE (f.panel.getRouteFilterSourceId().isNull());
    EXPECT_FALSE (f.panel.showAllButton.isVisible());
    // Just the two removals are reported. Filtering changes what is shown, not the matrix, and so
    // is no edit.
    EXPECT_EQ (f.edits, (std::vector<bool> { true, true }));

    // Removed from outside (an undo): the filter stays until "Show all"
    auto* c = f.matrix.addLFO ("C");
    f.matrix.addRoute (c->id, "t1", 0.5f);
    f.panel.filterRoutesToSource (c->id);
    // This bypasses the panel, which neither reports an edit nor clears the filter for it. After
    // refresh() the filter names a source that is gone, so no pill matches, and "Show all" has to
    // stay visible as the way out.
    f.matrix.removeSource (c->id);
    f.panel.refresh();
    EXPECT_TRUE (f.panel.getPills().empty());
    EXPECT_TRUE (f.panel.showAllButton.isVisible());
    clickButton (f.panel.showAllButton);
    EXPECT_FALSE (f.panel.showAllButton.isVisible());
}

TEST (ModulationMatrixPanel, DepthDragsReportValueEditsWithoutRebuildingAndAReleaseReportsAStructuralOne)
{
    PanelFixture f;
    f.target ("t1", "Bass:Cutoff");
    auto* a = f.matrix.addLFO ("A");
    f.matrix.addRoute (a->id, "t1", 0.5f);
    f.panel.refresh();
    // The raw pointer is kept on purpose. Finding the same object in the list after the drags
    // shows that no rebuild took place, which would have destroyed the pill in the middle of the
    // gesture.
    auto* pill = f.panel.getPills().front().get();
    SyntheticMouse arc (pill->depthArc);
    arc.press ({ 16.0f, 16.0f });
    arc.drag ({ 16.0f, 8.0f });
    arc.drag ({ 16.0f, 0.0f });
    // The press reports nothing, and each of the two drag steps reports one value edit.
    EXPECT_EQ (f.edits, (std::vector<bool> { false, false }));
    EXPECT_EQ (f.panel.getPills().front().get(), pill);

    // The clicks below are sent through a window's peer, which a component has only while it is on
    // the desktop. So the panel is put into a real window, and the test waits until it is showing.
    juce::Component window;
    window.setSize (320, 700);
    window.addAndMakeVisible (f.panel);
    window.addToDesktop (0);
    window.setVisible (true);
    ASSERT_TRUE (pumpUntil ([&] { return f.panel.isShowing(); }));
    // A click on a plain heading changes no value, yet its release inside the content is enough
    // for one structural report. The same click on the panel's header must leave the count at 1.
    clickThroughPeer (f.panel.sourcesLabel, { 10.0f, 10.0f });
    EXPECT_EQ (f.countEdits (true), 1);
    clickThroughPeer (f.panel.headerLabel, { 10.0f, 10.0f }); // outside the content
    EXPECT_EQ (f.countEdits (true), 1);
    window.removeFromDesktop();
}

TEST (ModulationMatrixPanel, HoveringACardOrAPillDimsWhatBelongsToOtherSources)
{
    PanelFixture f;
    f.target ("t1", "Bass:Cutoff");
    auto* a = f.matrix.addLFO ("A");
    auto* b = f.matrix.addRandom ("B");
    f.matrix.addRoute (a->id, "t1", 0.5f);
    f.matrix.addRoute (b->id, "t1", 0.5f);
    f.matrix.addRoute (a->id, "t1", 0.5f);
    f.panel.refresh();
    const auto& pills = f.panel.getPills();
    // Collects the flags of the two cards and then of the three pills, in panel order, which is
    // how the five expected values below are to be read.
    auto dimmed = [&]
    {
        std::vector<bool> d;
        for (auto& card : f.panel.getCards())
            d.push_back (card->isDimmed());
        for (auto& pill : pills)
            d.push_back (pill->isDimmed());
        return d;
    };
    struct Case { const char* name; juce::Component* hovered; std::vector<bool> expected; };
    // Pills keep the order of the routes, A, B, A, so pills[1] is the one of B. Hovering it dims
    // A's card and A's two pills: true, false for the cards and true, false, true for the pills.
    // Hovering A's card gives the exact opposite.
    const Case cases[] = {
        { "pill of B", pills[1].get(), { true, false, true, false, true } },
        { "card of A", &f.cardOf (*a), { false, true, false, true, false } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        SyntheticMouse mouse (*c.hovered);
        mouse.enter ({ 5.0f, 5.0f });
        EXPECT_EQ (dimmed(), c.expected);
        // Leaving the component must clear the dimming everywhere, or the next case would start
        // from stale flags.
        mouse.exit ({ -5.0f, -5.0f });
        EXPECT_EQ (dimmed(), std::vector<bool> (5, false));
    }
}

TEST (ModulationMatrixPanel, MacroBindingsGetCallbacksThatClampAndDieWithTheirSource)
{
    PanelFixture f;
    MidiCCBindingManager bindings;
    f.panel.sourceDeps.getMidiCCBindingManager = [&] { return &bindings; };
    auto* macro = f.matrix.addMacroKnob ("Macro");
    auto* lfo = f.matrix.addLFO ("LFO");
    int untouchedCalls = 0;
    auto keep = [&] (float) { ++untouchedCalls; };
    // Just the first entry has the macro kind and the id of a macro knob, and it starts with an
    // empty callback. The second points at an LFO, the third at an id found nowhere, and the
    // fourth has another kind; each of these misses one condition, so its own callback has to
    // survive.
    bindings.getBindings() = {
        { 1, 0, "macro_knob", macro->id.toString(), "Macro", {} },
        { 2, 0, "macro_knob", lfo->id.toString(), "LFO", keep },
        { 3, 0, "macro_knob", juce::Uuid().toString(), "Gone", keep },
        { 4, 0, "volume", macro->id.toString(), "Vol", keep },
    };
    f.panel.reconnectMacroCCBindings();
    ASSERT_TRUE (bindings.getBindings()[0].callback);
    // Values are clamped to 0..1 before they reach the knob: 1.3 becomes 1, -0.2 becomes 0, and
    // 0.4 passes unchanged.
    for (const auto& [value, expected] : { std::pair { 1.3f, 1.0f }, std::pair { -0.2f, 0.0f }, std::pair { 0.4f, 0.4f } })
    {
        bindings.getBindings()[0].callback (value);
        EXPECT_FLOAT_EQ (macro->value.load(), expected);
    }
    // Calls the three remaining callbacks once each. A count of 3 proves that none of them was
    // replaced or emptied.
    for (int i = 1; i < 4; ++i)
        bindings.getBindings()[(size_t) i].callback (0.5f);
    EXPECT_EQ (untouchedCalls, 3);

    // The macro pointer must not be used after this call, since the source is removed from the
    // matrix.
    f.panel.removeSourceById (macro->id);
    bindings.processCCMessage (1, 127, 1); // the binding stays, its source is gone: nothing happens
    EXPECT_EQ (bindings.getBindings().size(), 4u);

    PanelFixture withoutManager;
    withoutManager.panel.reconnectMacroCCBindings(); // no provider: nothing
}

TEST (ModulationMatrixPanel, AnotherMatrixRebuildsAndKeepsTheFilter)
{
    PanelFixture f;
    auto* a = f.matrix.addLFO ("A");
    f.panel.filterRoutesToSource (a->id);
    ModulationMatrix other;
    other.addRandom ("R");
    other.addRandom ("S");
    // The filter id belongs to no source of the new matrix and is kept all the same; the cards are
    // not filtered, so both new ones appear.
    f.panel.setModulationMatrix (&other);
    EXPECT_EQ (f.panel.getCards().size(), 2u);
    EXPECT_EQ (f.panel.getRouteFilterSourceId(), a->id);
    // other is declared after f and so is destroyed first. The panel gets its own matrix back
    // before that, or it would be left with a pointer to a dead one.
    f.panel.setModulationMatrix (&f.matrix);
}
TEST (ModulationMatrixPanel, CardsOfSourcesRemovedFromOutsideDrawTheirLastLookAndWriteNothing)
{
    PanelFixture f;
    MidiCCBindingManager bindings;
    f.panel.sourceDeps.getMidiCCBindingManager = [&] { return &bindings; };
    addOneOfEachKind (f.matrix);
    f.panel.refresh();
    ASSERT_EQ (f.panel.getCards().size(), 11u);
    const auto before = snapshotOf (f.panel.getContent());

    // An undo that restores a state without these sources destroys them under the cards.
    auto state = f.matrix.getState();
    // The nullptr means that no undo manager records the removal. The edited tree then goes back
    // through setState(), which leaves the matrix without sources.
    state.getChildWithName ("Sources").removeAllChildren (nullptr);
    f.matrix.setState (state);
    ASSERT_TRUE (f.matrix.getSourcesUnlocked().empty());

    // The panel is not refreshed first, so these cards outlive their sources. Each control is
    // used, then the card is asked to refresh and to sample its scope; every path has to cope with
    // a source id that no longer resolves.
    for (auto& card : f.panel.getCards())
    {
        SCOPED_TRACE (typeid (*card).name());
        useEveryControl (*card);
        card->refreshFromSource();
        if (auto* macro = dynamic_cast<MacroKnobSourceCard*> (card.get()))
            macro->followSource();
        card->getScope().takeSample();
    }
    // Reports that were posted rather than sent at once arrive here, while the cards still exist
    // and their sources do not.
    deliverPostedMessages();
    const auto after = snapshotOf (f.panel.getContent());
    saveShot (after, "ModulationMatrixPanel", "sources removed from outside");
    // The test compares sizes only; how the cards look without their sources is left to the saved
    // image.
    EXPECT_EQ (after.getBounds(), before.getBounds());
    EXPECT_TRUE (f.matrix.getSourcesUnlocked().empty());

    f.panel.refresh();
    EXPECT_TRUE (f.panel.getCards().empty());
}

TEST (ModulationMatrixPanel, ClockKeepsEvaluatingWhileThePanelRebuilds)
{
    PanelFixture f;
    f.target ("t1", "Bass:Cutoff");
    addOneOfEachKind (f.matrix);
    std::atomic<bool> running { true };
    std::atomic<int> steps { 0 };
    // Plays the part of the clock: it sets the tempo, syncs the base values and advances the
    // matrix by 1 ms, over and over, while the loop below changes sources, routes and cards on the
    // test's own thread.
    std::thread clock ([&]
    {
        while (running.load())
        {
            f.matrix.setSourceTempo (120.0);
            f.matrix.syncSourceParamBaseValues();
            f.matrix.process (0.001);
            steps.fetch_add (1);
        }
    });
    for (int round = 0; round < 20; ++round)
    {
        // Twenty rounds over eleven kinds add every kind at least once.
        f.panel.addSourceOfType ((ModSource::Type) (round % 11));
        const auto& sources = f.matrix.getSourcesUnlocked();
        f.matrix.addRoute (sources.back()->id, "t1", 0.5f);
        f.panel.refresh();
        for (auto& card : f.panel.getCards())
            card->getScope().takeSample();
        // Rounds 2, 5, 8, 11, 14 and 17 remove the oldest source, so from the 11 at the start, 11
        // + 20 - 6 = 25 are left.
        if (round % 3 == 2)
            f.panel.removeSourceById (sources.front()->id);
    }
    // The thread uses f and both atomics by reference, so it has to be joined before they go out
    // of scope. Keep ASSERT macros out of the stretch before join(): an early return would destroy
    // a joinable std::thread, which terminates the program.
    running = false;
    clock.join();
    EXPECT_GT (steps.load(), 0);
    EXPECT_EQ (f.panel.getCards().size(), f.matrix.getSourcesUnlocked().size());
}

TEST (ModulationMatrixPanel, ScreenshotsOfEveryCardAndOfAFilteredHoveredPanel)
{
    PanelFixture f;
    for (const auto& [id, name] : { std::pair { "global:tempo", "Global:Tempo (BPM)" }, std::pair { "bass:cutoff", "Bass:Cutoff" },
                                    std::pair { "bass:volume", "Bass:volume" }, std::pair { "lead:pan", "Lead:Pan" } })
        f.target (id, name);
    addOneOfEachKind (f.matrix);
    const auto& sources = f.matrix.getSourcesUnlocked();
    auto* lfo = sources[0].get();
    auto* steps = sources[2].get();
    auto* macro = sources[6].get();
    f.matrix.addRoute (lfo->id, "bass:cutoff", 0.7f);
    f.matrix.addRoute (lfo->id, "lead:pan", -0.4f);
    f.matrix.addRoute (steps->id, "bass:volume", 0.5f);
    f.matrix.addRoute (steps->id, "global:tempo", 0.2f);
    f.matrix.addRoute (macro->id, "bass:cutoff", 1.0f);
    f.panel.setSize (520, 900);
    f.panel.refresh();

    // The LFO runs for a while so its scope shows a trace.
    for (int i = 0; i < LiveScopeStrip::ringSize; ++i)
    {
        // One matrix step of 1/30 s goes with one sample per card, repeated ringSize times.
        f.matrix.process (1.0 / 30.0);
        for (auto& card : f.panel.getCards())
            card->getScope().takeSample();
    }

    const auto panelShot = snapshotOf (f.panel);
    saveShot (panelShot, "ModulationMatrixPanel", "panel 520x900 top");
    const auto contentShot = snapshotOf (f.panel.getContent());
    saveShot (contentShot, "ModulationMatrixPanel", "every card and five pills");
    EXPECT_EQ (f.panel.getPills().size(), 5u);
    const auto background = ZarpoLookAndFeel::getModMatrixBackground();
    for (auto& card : f.panel.getCards())
    {
        SCOPED_TRACE (typeid (*card).name());
        // The bounds are cut by 8 px on each side so that the card's edge does not count, and the
        // drawn pixels inside must outnumber the card's width. A card that painted just its frame
        // would fail.
        EXPECT_GT (inkCount (contentShot, card->getBounds().reduced (8), background), card->getWidth());
        saveShot (snapshotOf (*card), "ModulationMatrixPanel", "card " + card->nameLabel.getText());
    }
    EXPECT_TRUE (regionHolds (contentShot, f.cardOf (*lfo).getBounds(), lfo->getColour(), 40));

    // The content height lies beyond the last possible scroll position; the viewport limits it,
    // which lands at the very bottom.
    f.panel.getViewport().setViewPosition (0, f.panel.getContent().getHeight());
    saveShot (snapshotOf (f.panel), "ModulationMatrixPanel", "panel 520x900 scrolled to the routes");

    f.panel.filterRoutesToSource (lfo->id);
    ASSERT_EQ (f.panel.getPills().size(), 2u);
    // With the filter on, the second pill is the LFO's other route. Hovering it therefore leaves
    // the LFO's card bright and dims the other ten.
    SyntheticMouse (*f.panel.getPills()[1]).enter ({ 5.0f, 5.0f });
    const auto filtered = snapshotOf (f.panel.getContent());
    saveShot (filtered, "ModulationMatrixPanel", "filtered to the LFO, a pill hovered");
    for (auto& card : f.panel.getCards())
        EXPECT_EQ (card->isDimmed(), card->getSourceId() != lfo->id);
    EXPECT_TRUE (f.panel.showAllButton.isVisible());
}
TEST (ModulationMatrixPanel, EnvelopeAddedThroughThePanelIsTriggeredByTheNoteNodeChosenOnItsCard)
{
    ScopedLookAndFeel lookAndFeel;
    MenuCapture menus;
    UiTestProject project;
    auto* pattern = project->addNode (std::make_unique<Pattern>());
    pattern->name = "Bass line";
    auto& matrix = project->getModulationMatrix();
    ModulationMatrixPanel panel (&matrix);
    // Supplies the choices of the envelope card's trigger box as pairs of id and name, taken from
    // the project's Pattern nodes at the time of the call.
    panel.sourceDeps.listNoteSourceNodes = [&]
    {
        SourcePanelDeps::NodeList list;
        for (const auto& node : project->getNodes())
            if (dynamic_cast<Pattern*> (node.get()) != nullptr)
                list.add ({ node->id.toString(), node->name });
        return list;
    };
    panel.setSize (360, 800);
    panel.refresh();
    // Adding through the panel rebuilds the cards too, so the last source and the last card belong
    // together.
    panel.addSourceOfType (ModSource::Type::Envelope);
    auto* envelope = dynamic_cast<EnvelopeSource*> (matrix.getSourcesUnlocked().back().get());
    ASSERT_NE (envelope, nullptr);
    auto* card = dynamic_cast<EnvelopeSourceCard*> (panel.getCards().back().get());
    ASSERT_NE (card, nullptr);
    ASSERT_EQ (card->triggerBox.getItemText (1), "Bass line");
    // ComboBox indices count from 0 and the ids here from 1, so the entry read at index 1 is
    // selected with id 2.
    card->triggerBox.setSelectedId (2, juce::sendNotificationSync);
    EXPECT_EQ (envelope->triggerNodeId, pattern->id.toString());

    // The card stored the node's id as a string, and the matrix is triggered with that same
    // string, so the envelope enters its attack stage.
    matrix.triggerEnvelopeSources (pattern->id.toString(), true);
    EXPECT_EQ (envelope->stage.load(), EnvelopeSource::attack);
}

TEST (ModulationMatrixPanel, RenamingOrRecolouringACardRebuildsThePanel)
{
    PanelFixture f;
    auto* lfo = f.matrix.addLFO ("LFO");
    f.panel.refresh();
    auto* before = &f.cardOf (*lfo);
    before->nameLabel.showEditor();
    ASSERT_NE (before->nameLabel.getCurrentTextEditor(), nullptr);
    before->nameLabel.getCurrentTextEditor()->setText ("Wobble", false);
    // The false means the typed text is kept, not discarded, and so becomes the new name. After
    // this, before points to a destroyed card, so the checks below go through the panel again.
    before->nameLabel.hideEditor (false); // destroys the card it came from
    EXPECT_EQ (lfo->name, "Wobble");
    ASSERT_EQ (f.panel.getCards().size(), 1u);
    EXPECT_EQ (f.panel.getCards()[0]->nameLabel.getText(), "Wobble");

    const int colour = lfo->colourPaletteIndex;
    f.cardOf (*lfo).showOverflowMenu();
    f.menus.choose (2); // "Cycle color"
    // The palette index steps by one and wraps after twelve colours, so 11 is followed by 0.
    EXPECT_EQ (lfo->colourPaletteIndex, (colour + 1) % 12);
    EXPECT_EQ (f.panel.getCards().size(), 1u);
}
} // namespace zarpo
