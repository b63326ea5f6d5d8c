/*
 * Builds one panel holding the shared controls in fixed states and paints it under four themes,
 * saving a shot of each and probing a few places for theme colours. The Gallery owns its controls,
 * the look and feel they inherit and the pattern its state selector shows, so the order of its
 * members and of its destructor matters. The same panel is reused for all the themes, which makes
 * the test cover switching a live interface as well as drawing a fresh one. The active theme is
 * static and has to be put back at the end.
 */
#include "composition/Pattern.h"
#include "ui/glyphs/AdsrShapeEditor.h"
#include "ui/glyphs/BipolarArc.h"
#include "ui/glyphs/CurveGlyph.h"
#include "ui/glyphs/LiveScopeStrip.h"
#include "ui/glyphs/SourceTypeIcon.h"
#include "ui/lookandfeel/ZarpoLookAndFeel.h"
#include "ui/support/PixelProbe.h"
#include "ui/support/UiSnapshot.h"
#include "ui/widgets/EditorToolbar.h"
#include "ui/widgets/LevelMeter.h"
#include "ui/widgets/PanelSplitter.h"
#include "ui/widgets/ParamKnob.h"
#include "ui/widgets/SectionBlock.h"
#include "ui/widgets/StateSelector.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace zarpo
{
namespace
{
using namespace zarpo::testing;

/** The eleven source-kind icons in a row, in palette colours. */
struct IconRow : juce::Component
{
    void paint (juce::Graphics& g) override
    {
        // Each step is 26 px for a 20 px icon, so the eleventh ends at 10 x 26 + 20 = 280 and fits
        // the 290 px the gallery gives the row.
        for (int kind = 0; kind <= 10; ++kind)
            SourceTypeIcon::draw (g, { (float) kind * 26.0f, 0.0f, 20.0f, 20.0f }, (ModSource::Type) kind,
                                  ZarpoLookAndFeel::getModSourcePaletteColour (kind));
    }
};

/** Every shared control of the look and feel, laid out on one panel. */
struct Gallery : juce::Component
{
    Gallery()
    {
        // Set on the panel alone: JUCE components without a look and feel of their own take the
        // one of their parent, so the controls added below pick it up.
        setLookAndFeel (&lf);
        auto button = [this] (const juce::String& text, juce::Rectangle<int> bounds) -> juce::TextButton&
        {
            auto& b = add (std::make_unique<juce::TextButton> (text), bounds);
            b.setButtonText (text);
            return b;
        };
        button (juce::String::charToString (0xe037) + " Play", { 10, 10, 100, 28 });
        button (juce::String::charToString (0xe047), { 116, 10, 32, 28 });
        button ("Plain text", { 154, 10, 90, 28 });
        button ("metronome", { 250, 10, 32, 28 }).getProperties().set ("metroIcon", true);
        auto& pinned = button (juce::String::charToString (0xe55f) + " Pinned", { 288, 10, 100, 28 });
        pinned.setClickingTogglesState (true);
        pinned.setToggleState (true, juce::dontSendNotification);

        auto toggle = [this] (const juce::String& text, juce::Rectangle<int> bounds, bool on) -> juce::ToggleButton&
        {
            auto& t = add (std::make_unique<juce::ToggleButton> (text), bounds);
            t.setToggleState (on, juce::dontSendNotification);
            return t;
        };
        toggle ("Enabled", { 10, 46, 90, 24 }, true);
        toggle ("Off", { 104, 46, 60, 24 }, false);
        toggle ("Disabled", { 168, 46, 90, 24 }, true).setEnabled (false);
        toggle ("Radio", { 262, 46, 80, 24 }, true).setRadioGroupId (1);

        // The item ids start at 1 because JUCE keeps 0 for no selection, so id 1 selects Sine.
        auto& combo = add (std::make_unique<juce::ComboBox>(), { 400, 10, 120, 24 });
        combo.addItemList ({ "Sine", "Saw", "Square" }, 1);
        combo.setSelectedId (1, juce::dontSendNotification);
        auto& horizontal = add (std::make_unique<juce::Slider> (juce::Slider::LinearHorizontal, juce::Slider::NoTextBox), { 400, 42, 160, 20 });
        // The range comes before the value, since a JUCE slider limits a new value to the range it
        // has at that moment.
        horizontal.setRange (-1.0, 1.0);
        horizontal.setValue (0.4, juce::dontSendNotification);
        auto& vertical = add (std::make_unique<juce::Slider> (juce::Slider::LinearVertical, juce::Slider::NoTextBox), { 570, 10, 20, 80 });
        vertical.setRange (0.0, 1.0);
        vertical.setValue (0.6, juce::dontSendNotification);

        auto& cutoff = add (std::make_unique<ParamKnob> ("Cutoff"), { 600, 10, 48, 60 });
        cutoff.setup (0.0, 1.0, 0.0, 0.7);
        cutoff.setAutomated (ZarpoLookAndFeel::getModSourcePaletteColour (2));
        add (std::make_unique<ParamKnob> ("Pan"), { 654, 10, 48, 60 }).setup (-1.0, 1.0, 0.0, -0.3);

        auto& closed = add (std::make_unique<SectionBlock> ("Collapsed section"), { 10, 84, 250, 26 });
        closed.setCollapsible (true);
        closed.setBody (std::make_unique<juce::Component>());
        // The collapsed section gets a body too, so that there is something for it to hide. Its
        // bounds are 26 px high against 100 for the open one.
        closed.setCollapsed (true);
        auto& open = add (std::make_unique<SectionBlock> ("Open section"), { 10, 116, 250, 100 });
        open.setCollapsible (true);
        auto body = std::make_unique<ParamKnob> ("Body knob");
        // The knob is set up before it is handed over, as the pointer is null after the move.
        body->setup (0.0, 1.0, 0.0, 0.4);
        open.setBody (std::move (body));

        auto& stereo = add (std::make_unique<LevelMeter>(), { 280, 84, 24, 132 });
        // The theme test looks for the meter green within this meter's bounds, so a change of its
        // levels or its place has to keep that probe true.
        stereo.setLevels (0.1f, 0.9f);
        stereo.setPeaks (0.6f, 0.95f);
        auto& mono = add (std::make_unique<LevelMeter>(), { 310, 84, 12, 132 });
        mono.setStereo (false);
        mono.setLevels (0.2f, 0.0f);
        mono.setPeaks (0.3f, 0.0f);
        auto& across = add (std::make_unique<LevelMeter> (LevelMeter::Orientation::Horizontal), { 330, 84, 160, 16 });
        across.setLevels (0.7f, 0.1f);
        across.setPeaks (0.8f, 0.2f);

        auto& toolbar = add (std::make_unique<EditorToolbar>(), { 330, 108, 260, 24 });
        // The empty callbacks are enough here, because the gallery is painted and not clicked.
        toolbar.addButton ("Clear", "Clear the pattern", {});
        toolbar.addSeparator();
        toolbar.addRandomize ({}, "Randomise");
        toolbar.addPresets ({}, "Presets");

        auto& splitter = add (std::make_unique<PanelSplitter>(), { 600, 84, 8, 132 });
        splitter.currentWidth = 320;

        // The states are added first so that state 1 exists when it is made active. The loop tops
        // the pattern up to three from whatever number it starts with.
        while (node.getNumStates() < 3)
            node.addState();
        node.setActiveState (1);
        // The selector is given the address of a member declared before children, so the pattern
        // outlives it.
        add (std::make_unique<StateSelector>(), { 330, 140, 208, 24 }).setNode (&node);

        add (std::make_unique<IconRow>(), { 10, 228, 290, 20 });
        // The source steps a counter rather than reading a clock, so every run draws the same wave
        // of height 0.8, with a period of 2 pi / 0.15, about 42 samples. It captures this and must
        // not be called once the gallery is gone.
        auto& scope = add (std::make_unique<LiveScopeStrip> ([this] { return std::sin ((float) ++phase * 0.15f) * 0.8f; },
                                                            ZarpoLookAndFeel::getModSourcePaletteColour (0)),
                           { 310, 224, 240, 28 });
        // The ring is filled by hand, so the snapshot shows a full trace without waiting for frame
        // ticks.
        for (int i = 0; i < LiveScopeStrip::ringSize; ++i)
            scope.takeSample();

        const float depths[] { 0.5f, -0.333f, 1.0f };
        for (int i = 0; i < 3; ++i)
        {
            // The arcs start at x = 10, 58 and 106 and take palette colours 3, 4 and 5. The first
            // alone is bipolar, so both polarities are on show.
            auto& arc = add (std::make_unique<BipolarArc>(), { 10 + i * 48, 262, 40, 40 });
            arc.setDepth (depths[i], juce::dontSendNotification);
            arc.setBipolar (i == 0);
            arc.setColour (ZarpoLookAndFeel::getModSourcePaletteColour (i + 3));
        }
        for (int i = 0; i < 4; ++i)
        {
            auto& curve = add (std::make_unique<CurveGlyph>(), { 160 + i * 40, 270, 32, 24 });
            // The cast relies on the curve types having the values 0 to 3; a reordered enum would
            // only swap the glyphs' places.
            curve.setCurveType ((CurveType) i, juce::dontSendNotification);
        }
        add (std::make_unique<AdsrShapeEditor>(), { 330, 262, 280, 100 });
        setSize (720, 372);
    }

    // The controls go first, while the look and feel they draw with is still in place. The panel
    // then lets go of lf before that member is destroyed, as JUCE expects no component to be using
    // a look and feel when it is deleted.
    ~Gallery() override
    {
        children.clear();
        setLookAndFeel (nullptr);
    }

    // Shows the child, places it and takes ownership. The reference it returns has the child's own
    // type, so the caller can go on setting it up, and it stays valid as the vector grows because
    // the component itself does not move.
    template <typename C>
    C& add (std::unique_ptr<C> child, juce::Rectangle<int> bounds)
    {
        auto& c = *child;
        addAndMakeVisible (c);
        c.setBounds (bounds);
        children.push_back (std::move (child));
        return c;
    }

    void paint (juce::Graphics& g) override { g.fillAll (ZarpoLookAndFeel::getBackgroundColour()); }

    // Declared before children, so it is destroyed after them.
    ZarpoLookAndFeel lf;
    Pattern node;
    int phase = 0;
    std::vector<std::unique_ptr<juce::Component>> children;
};
} // namespace

TEST (ThemeGallery, EveryThemeDrawsTheSharedControls)
{
    struct Case { const char* name; ThemeId id; };
    const Case themes[] { { "Dark", ThemeId::Dark }, { "Light", ThemeId::Light }, { "High Contrast", ThemeId::HighContrast },
                          { "Midnight", ThemeId::Midnight } };
    Gallery gallery;
    for (const auto& t : themes)
    {
        SCOPED_TRACE (t.name);
        // The three steps depend on their order: the static theme changes first, setDefaultColours
        // then loads its colours into the look and feel, and the change message lets the existing
        // controls react to them before the snapshot.
        ZarpoLookAndFeel::setActiveThemeById (t.id);
        gallery.lf.setDefaultColours();
        gallery.sendLookAndFeelChange();
        const auto image = snapshotOf (gallery);
        saveShot (image, "ThemeGallery", t.name);

        // No control reaches this corner: the top row starts at y = 10 and its last knob ends at x
        // = 702. The pixel is the panel's own fill.
        EXPECT_TRUE (coloursNear (image.getPixelAt (715, 5), ZarpoLookAndFeel::getBackgroundColour(), 2));
        // The plain button's label and the state selector's text read in the theme's text colour.
        EXPECT_TRUE (regionHolds (image, { 160, 14, 80, 20 }, ZarpoLookAndFeel::getTextColour(), 40));
        // The probe lies inside the state selector, which covers x 330 to 538 and y 140 to 164, so
        // it has to move along with that control.
        EXPECT_TRUE (regionHolds (image, { 358, 144, 56, 16 }, ZarpoLookAndFeel::getTextColour(), 40));
        EXPECT_TRUE (regionHolds (image, { 12, 48, 86, 20 }, ZarpoLookAndFeel::getTextColour(), 40)); // toggle text
        EXPECT_TRUE (regionHolds (image, { 280, 84, 24, 132 }, ZarpoLookAndFeel::getMeterGreen(), 6));
    }
    // Without this, tests run later in the same process would start in the last theme.
    ZarpoLookAndFeel::resetThemeForTesting();
}
} // namespace zarpo
