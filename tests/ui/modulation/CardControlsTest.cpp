/*
 * Exercises the small controls that source cards are built from: clickable tiles, wave paths, a
 * captioned knob and its setup helper. Clicks are played through a synthetic mouse and counted by
 * a callback, while painting is checked by rendering a component to an image and probing its
 * pixels against the blended tile colour. The tests that compare colours create a
 * ScopedLookAndFeel first and then read the expected colours from the active theme, so a palette
 * change moves both sides together.
 */
#include "ui/lookandfeel/ZarpoLookAndFeel.h"
#include "ui/modulation/CaptionedKnob.h"
#include "ui/modulation/GlyphToggle.h"
#include "ui/modulation/WaveformGlyph.h"
#include "ui/support/PixelProbe.h"
#include "ui/support/ScopedLookAndFeel.h"
#include "ui/support/SyntheticInput.h"
#include "ui/support/UiSnapshot.h"

#include <gtest/gtest.h>

namespace zarpo
{
using namespace zarpo::testing;

namespace
{
// Plays one press, an optional drag and a release on a fresh 40 by 20 tile and returns how often
// onClick ran. It is a template so that both tile classes are held to the same table.
template <typename Tile>
int clicksFor (bool withCallback, juce::Point<float> down, std::optional<juce::Point<float>> dragTo, juce::Point<float> up, bool startActive)
{
    Tile tile;
    tile.setSize (40, 20);
    tile.setActive (startActive);
    int calls = 0;
    // Left unset otherwise, so the release also has to cope with an empty onClick.
    if (withCallback)
        tile.onClick = [&] { ++calls; };
    SyntheticMouse mouse (tile);
    mouse.press (down);
    if (dragTo)
        mouse.drag (*dragTo);
    mouse.release (up);
    EXPECT_EQ (tile.isActive(), startActive); // the owner decides, never the tile
    return calls;
}
} // namespace

TEST (CardTiles, ClickRule)
{
    struct Case { const char* name; bool callback; juce::Point<float> down; std::optional<juce::Point<float>> drag; juce::Point<float> up; bool active; int calls; };
    // The tile covers x 0 to 39 and y 0 to 19, so (39, 19) is the last point inside and x = 40 the
    // first outside. A drag cancels the click even when it ends inside, as the move from x 10 to
    // 20 does.
    const Case cases[] {
        { "a click inside", true, { 10, 10 }, {}, { 10, 10 }, false, 1 },
        { "on an active tile it calls again", true, { 10, 10 }, {}, { 10, 10 }, true, 1 },
        { "released on the last pixel", true, { 10, 10 }, {}, { 39, 19 }, false, 1 },
        { "a drag released inside", true, { 10, 10 }, { { 20, 10 } }, { 20, 10 }, false, 0 },
        { "released past the right edge", true, { 10, 10 }, {}, { 40, 10 }, false, 0 },
        { "released above", true, { 10, 10 }, {}, { 10, -1 }, false, 0 },
        { "without a callback", false, { 10, 10 }, {}, { 10, 10 }, false, 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (clicksFor<WaveformGlyph> (c.callback, c.down, c.drag, c.up, c.active), c.calls);
        EXPECT_EQ (clicksFor<GlyphToggle> (c.callback, c.down, c.drag, c.up, c.active), c.calls);
    }
}

TEST (CardTiles, ToggleTextAndGlyphHeights)
{
    ScopedLookAndFeel lookAndFeel;
    struct Case { bool text; int tileHeight; float height; };
    // The height does not scale in step with the tile: halving 40 to 20 takes text from 14 only to
    // 9.9 and a glyph from 18 to 12.6. A 1 px tile must give 0, not a negative font height.
    for (const auto& c : { Case { true, 40, 14.0f }, Case { true, 20, 9.9f }, Case { false, 40, 18.0f }, Case { false, 20, 12.6f },
                           Case { true, 1, 0.0f } })
    {
        SCOPED_TRACE (juce::String (c.text ? "text " : "glyph ") + juce::String (c.tileHeight));
        GlyphToggle toggle;
        if (c.text)
            toggle.setText ("Hz");
        EXPECT_NEAR (toggle.foregroundHeight (c.tileHeight), c.height, 1.0e-5);
    }

    // What the paint shows: text in the foreground colour, no taller than its font.
    GlyphToggle toggle;
    toggle.setText ("SYNC");
    // An idle tile is the grid colour at quarter opacity over the background. Ink is whatever
    // departs from that blend, so the probe needs the mixed colour and not either part.
    const auto background = ZarpoLookAndFeel::getModMatrixGrid().withAlpha (0.25f);
    const auto image = snapshotOf (toggle, 60, 20);
    const auto tileColour = ZarpoLookAndFeel::getBackgroundColour().overlaidWith (background);
    // The searched area stays 2 px inside the 60 by 20 image, which keeps the tile's edge from
    // counting as ink.
    const auto ink = inkBounds (image, { 2, 2, 56, 16 }, tileColour, 40);
    EXPECT_GT (ink.getHeight(), 4);
    EXPECT_LE (ink.getHeight(), 10);
    EXPECT_NEAR (ink.getCentreX(), 30, 3);
    EXPECT_TRUE (regionHolds (image, ink, ZarpoLookAndFeel::getTextColour(), 40));

    toggle.setAccent (juce::Colours::orange);
    toggle.setActive (true);
    const auto active = snapshotOf (toggle, 60, 20);
    // Pixel (4, 10) lies left of the centred text, so it shows the lit fill alone: the accent at
    // 0.85 opacity over the background.
    EXPECT_TRUE (coloursNear (active.getPixelAt (4, 10), ZarpoLookAndFeel::getBackgroundColour().overlaidWith (juce::Colours::orange.withAlpha (0.85f)), 6));
}

// Text on a lit tile takes either the theme's background colour or its text colour, depending on
// the accent beneath. darkInk says which of the two is expected, so navy needs the light one and
// the three brighter accents the dark one.
TEST (CardTiles, ALitTileInksInTheThemeColourThatReadsOnIt)
{
    ScopedLookAndFeel lookAndFeel;
    struct Case
    {
        const char* name;
        ThemeId theme;
        juce::Colour accent;
        bool darkInk;
    };
    const Case cases[] = {
        { "orange on dark", ThemeId::Dark, juce::Colours::orange, true },
        { "orange on light", ThemeId::Light, juce::Colours::orange, true },
        { "sky blue on light", ThemeId::Light, juce::Colour (0xff4fc3f7), true },
        { "navy on light", ThemeId::Light, juce::Colour (0xff1a237e), false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // The theme has to be set before the snapshot and before the expected colours are read,
        // since both come from the active theme.
        ZarpoLookAndFeel::setActiveThemeById (c.theme);
        GlyphToggle toggle;
        toggle.setText ("S/H");
        toggle.setAccent (c.accent);
        toggle.setActive (true);
        const auto image = snapshotOf (toggle, 60, 20);
        const auto tile = ZarpoLookAndFeel::getBackgroundColour().overlaidWith (c.accent.withAlpha (0.85f));
        const auto ink = inkBounds (image, { 2, 2, 56, 16 }, tile, 40);
        // Stops here when nothing was drawn, as the colour check below would have no ink to look
        // at.
        ASSERT_GT (ink.getHeight(), 4);
        // Which role is the darker one swaps between dark and light themes, so it is found by
        // comparing brightness instead of being tied to the theme id.
        const auto dark = ZarpoLookAndFeel::getBackgroundColour().getPerceivedBrightness()
                                  < ZarpoLookAndFeel::getTextColour().getPerceivedBrightness()
                              ? ZarpoLookAndFeel::getBackgroundColour()
                              : ZarpoLookAndFeel::getTextColour();
        const auto light = dark == ZarpoLookAndFeel::getBackgroundColour() ? ZarpoLookAndFeel::getTextColour()
                                                                           : ZarpoLookAndFeel::getBackgroundColour();
        EXPECT_TRUE (regionHolds (image, ink, c.darkInk ? dark : light, 40));
    }
    // The active theme is static state that outlives this test's objects, and the last case leaves
    // the light one set.
    ZarpoLookAndFeel::resetThemeForTesting();
}

TEST (CardTiles, WaveShapes)
{
    const juce::Rectangle<float> area { 5, 5, 30, 20 };
    struct Case { const char* name; int shape; juce::Rectangle<float> bounds; };
    // Expected bounds inside an area running from y 5 to 25. The sine swings 8 either side of the
    // middle at 15, so it covers 7 to 23; random covers 5 + 3 = 8 down to 19, a height of 11. The
    // other four fill the area.
    const Case cases[] {
        { "sine", 0, { 5, 15 - 8.0f, 30, 16 } },
        { "triangle", 1, { 5, 5, 30, 20 } },
        { "square", 2, { 5, 5, 30, 20 } },
        { "saw", 3, { 5, 5, 30, 20 } },
        { "reverse saw", 4, { 5, 5, 30, 20 } },
        { "random", 5, { 5, 5 + 0.15f * 20, 30, 0.55f * 20 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto b = WaveformGlyph::shapePath (c.shape, area).getBounds();
        EXPECT_NEAR (b.getX(), c.bounds.getX(), 0.05f);
        EXPECT_NEAR (b.getY(), c.bounds.getY(), 0.2f);
        EXPECT_NEAR (b.getWidth(), c.bounds.getWidth(), 0.05f);
        EXPECT_NEAR (b.getHeight(), c.bounds.getHeight(), 0.2f);
    }
    // Shape numbers on either side of 0 to 5 give an empty path, not a fallback wave.
    EXPECT_TRUE (WaveformGlyph::shapePath (6, area).isEmpty());
    EXPECT_TRUE (WaveformGlyph::shapePath (-1, area).isEmpty());
    // Saw rises: it starts at the bottom left and reaches the top right.
    const auto saw = WaveformGlyph::shapePath (3, area);
    // Saw and reverse saw share the same bounds, so only the path's first point tells them apart.
    // Y grows downwards, which makes 5 + 20 = 25 the bottom edge.
    juce::Path::Iterator it (saw);
    ASSERT_TRUE (it.next());
    EXPECT_FLOAT_EQ (it.y1, 25.0f);

    // Tiny tiles paint; at 12 px the path collapses to a point.
    for (const int size : { 2, 1, 0, 12 })
    {
        SCOPED_TRACE (size);
        WaveformGlyph glyph;
        glyph.setShape (0);
        snapshotOf (glyph, size, size);
    }
    // A 10 px square reduced by 5 on each side has no width or height left, and the path must
    // survive that as a point.
    const auto collapsed = WaveformGlyph::shapePath (1, juce::Rectangle<float> { 1, 1, 10, 10 }.reduced (5.0f)).getBounds();
    EXPECT_EQ (collapsed.getWidth(), 0.0f);
    EXPECT_EQ (collapsed.getHeight(), 0.0f);
}

TEST (CardTiles, CaptionedKnobAndSetup)
{
    ScopedLookAndFeel lookAndFeel;
    CaptionedKnob knob ("RATE", "Rate in Hz");
    EXPECT_EQ (knob.knob.getTooltip(), "Rate in Hz");
    EXPECT_EQ (knob.caption.getText(), "RATE");
    bool self = true, children = true;
    knob.caption.getInterceptsMouseClicks (self, children);
    // The caption must let the mouse through, both for itself and for its children, or it would
    // swallow clicks meant for what lies under it.
    EXPECT_FALSE (self || children);
    EXPECT_EQ (knob.getIndexOfChildComponent (&knob.knob), 0);
    struct Case { int height; juce::Rectangle<int> caption, slider; };
    // The caption keeps 12 px at the bottom and the slider gets the rest less a 2 px margin: 60 -
    // 12 - 4 = 44. At height 10 the caption takes everything and the slider height stops at 0.
    for (const auto& c : { Case { 10, { 0, 0, 50, 10 }, { 2, 2, 46, 0 } }, Case { 60, { 0, 48, 50, 12 }, { 2, 2, 46, 44 } } })
    {
        SCOPED_TRACE (c.height);
        knob.setSize (50, c.height);
        EXPECT_EQ (knob.caption.getBounds(), c.caption);
        EXPECT_EQ (knob.knob.getBounds(), c.slider);
    }

    int changes = 0;
    // Attached before the setup call, so that a notification sent while range and value are being
    // set would be counted.
    knob.knob.onValueChange = [&] { ++changes; };
    setupKnob (knob.knob, 0.01, 40.0, 0.01, 2.5, "Frequency");
    EXPECT_EQ (knob.knob.getSliderStyle(), juce::Slider::RotaryHorizontalVerticalDrag);
    EXPECT_EQ (knob.knob.getTextBoxPosition(), juce::Slider::NoTextBox);
    EXPECT_DOUBLE_EQ (knob.knob.getMinimum(), 0.01);
    EXPECT_DOUBLE_EQ (knob.knob.getMaximum(), 40.0);
    EXPECT_DOUBLE_EQ (knob.knob.getInterval(), 0.01);
    EXPECT_DOUBLE_EQ (knob.knob.getValue(), 2.5);
    EXPECT_EQ (knob.knob.getTooltip(), "Frequency");
    EXPECT_EQ (changes, 0);

    knob.setSize (60, 70);
    saveShot (snapshotOf (knob), "CardTiles", "captioned-knob");
}

TEST (CardTiles, Snapshot)
{
    ScopedLookAndFeel lookAndFeel;
    juce::Component row;
    row.setSize (6 * 44 + 3 * 64 + 20, 72);
    // Owns the tiles, while the row only refers to them. Being declared after the row, it is
    // destroyed first, and each tile then detaches itself from a parent that still exists.
    juce::OwnedArray<juce::Component> tiles;
    const auto accent = ZarpoLookAndFeel::getModSourcePaletteColour (2);
    for (int shape = 0; shape < 6; ++shape)
    {
        // add returns the array's base type, hence the cast back to reach the glyph's own setters.
        auto* tile = tiles.add (new WaveformGlyph());
        auto& glyph = *static_cast<WaveformGlyph*> (tile);
        glyph.setShape (shape);
        glyph.setAccent (accent);
        glyph.setActive (shape == 2);
        glyph.setBounds (4 + shape * 44, 4, 40, 28);
        row.addAndMakeVisible (glyph);
    }
    const char* texts[] { "SYNC", "UNI", "1/4" };
    for (int i = 0; i < 3; ++i)
    {
        auto* toggle = static_cast<GlyphToggle*> (tiles.add (new GlyphToggle()));
        toggle->setText (texts[i]);
        toggle->setAccent (accent);
        toggle->setActive (i == 0);
        toggle->setBounds (4 + 6 * 44 + i * 64, 4, 60, 28);
        row.addAndMakeVisible (*toggle);
    }
    auto* glyphMode = static_cast<GlyphToggle*> (tiles.add (new GlyphToggle()));
    glyphMode->setGlyph (0xe037);
    glyphMode->setBounds (4, 38, 40, 30);
    row.addAndMakeVisible (*glyphMode);
    const auto image = snapshotOf (row);
    saveShot (image, "CardTiles", "wave-tiles-and-toggles");
    // The active square tile is filled in the accent, its wave drawn in the background colour.
    EXPECT_TRUE (regionHolds (image, { 4 + 2 * 44 + 2, 6, 4, 4 }, ZarpoLookAndFeel::getBackgroundColour().overlaidWith (accent.withAlpha (0.85f)), 6));
    // The triangle tile starts at x = 4 + 44 and is idle, so its ink is counted against the idle
    // blend and not the accent.
    EXPECT_GT (inkCount (image, { 4 + 44, 4, 40, 28 }, ZarpoLookAndFeel::getBackgroundColour().overlaidWith (ZarpoLookAndFeel::getModMatrixGrid().withAlpha (0.25f)), 40), 20);
}
} // namespace zarpo
