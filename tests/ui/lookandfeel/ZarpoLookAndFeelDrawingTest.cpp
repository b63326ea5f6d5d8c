/*
 * Paints buttons, toggles, sliders and knobs with the look and feel and measures the result by its
 * pixels: where ink begins and ends, how it splits into blocks, and which colour sits at a
 * computed point. Most tests go through the fixture's paint helper, while others call a drawing
 * method directly to choose its arguments or the ground beneath it. Expected colours are worked
 * out from the active theme, which is static, so the fixture resets it around each test.
 */
#include "ui/lookandfeel/ZarpoLookAndFeel.h"
#include "ui/support/PixelProbe.h"
#include "ui/support/UiSnapshot.h"

#include <gtest/gtest.h>

#include <cmath>

namespace zarpo
{
namespace
{
using namespace zarpo::testing;

/** A look and feel installed on the components a test paints, in the dark theme. */
class LookAndFeelDrawing : public ::testing::Test
{
protected:
    // The theme is reset on both sides: before, so that a theme left by another test has no
    // effect, and after, because a test here may switch themes and not switch back.
    void SetUp() override { ZarpoLookAndFeel::resetThemeForTesting(); }
    void TearDown() override { ZarpoLookAndFeel::resetThemeForTesting(); }

    juce::Image paint (juce::Component& c, int width, int height, const juce::String& shot)
    {
        // The component holds lf just for the snapshot. Taking it off again means that no
        // component still refers to the look and feel when the fixture destroys it.
        c.setLookAndFeel (&lf);
        auto image = snapshotOf (c, width, height);
        c.setLookAndFeel (nullptr);
        saveShot (image, "LookAndFeel", shot);
        return image;
    }

    /** A button whose face is the window background, so the probes see only its text. */
    juce::Image paintButtonText (const juce::String& text, const juce::String& shot)
    {
        juce::TextButton button (text);
        button.setButtonText (text);
        button.setColour (juce::TextButton::buttonColourId, ZarpoLookAndFeel::getBackgroundColour());
        return paint (button, 160, 32, shot);
    }

    ZarpoLookAndFeel lf;
};

// Read afresh at each call, so it follows a change of theme.
juce::Colour background() { return ZarpoLookAndFeel::getBackgroundColour(); }

/** The x ranges of ink columns in the region, split where a column holds no ink. */
std::vector<juce::Range<int>> inkRuns (const juce::Image& image, juce::Rectangle<int> region)
{
    std::vector<juce::Range<int>> runs;
    for (int x = region.getX(); x < region.getRight(); ++x)
    {
        // The column is probed as a region one pixel wide over the full height, so ink on a single
        // row is enough to count.
        if (inkCount (image, { x, region.getY(), 1, region.getHeight() }, background(), 24) == 0)
            continue;
        // Ranges are half open, so a column that touches the last run starts exactly at its end.
        // Ink in columns 10, 11 and 14 gives [10, 12) and [14, 15).
        if (! runs.empty() && runs.back().getEnd() == x)
            runs.back().setEnd (x + 1);
        else
            runs.push_back ({ x, x + 1 });
    }
    return runs;
}
} // namespace

TEST_F (LookAndFeelDrawing, IconTextDrawsIconAndLabelAsOneCentredGroup)
{
    const auto image = paintButtonText (juce::String::charToString (0xe037) + " Play", "icon-and-label");
    // Leaving out 3 px on each side keeps the button's outline from counting as ink.
    const auto inside = image.getBounds().reduced (3);
    const auto ink = inkBounds (image, inside, background(), 24);
    ASSERT_FALSE (ink.isEmpty());
    EXPECT_NEAR (ink.getCentreX(), 80, 4); // the icon glyph's own side bearings shift its ink a little

    // The icon is one block, then the 4 px spacing plus the glyphs' bearings, then the label's letters.
    const auto runs = inkRuns (image, inside);
    // An assertion and not an expectation, since runs[1] is read next.
    ASSERT_GE (runs.size(), 2u);
    // The gap is measured from the end of the icon's ink to the start of the first letter's ink,
    // so it can be wider than the spacing but not narrower.
    EXPECT_GE (runs[1].getStart() - runs[0].getEnd(), 4);
    EXPECT_LE (runs[1].getStart() - runs[0].getEnd(), 10);
    EXPECT_GE (runs[0].getLength(), 6); // the play triangle, not a missing-glyph outline
    EXPECT_GE (ink.getHeight(), 10);
}

TEST_F (LookAndFeelDrawing, ALabelLongerThanANarrowButtonBreaksOntoTwoLines)
{
    // The transport's Link button is 41 x 30; its longer labels carry the peer count and the
    // start/stop mark, which an ellipsis would hide. Short ones shrink onto one line.
    struct Case { const char* text; int lines; };
    // The pairs lie close to the limit: the three extra characters of (3) and a mark still fit on
    // one line when shrunk, while the longer name and the two-digit count do not.
    for (const auto& c : { Case { "Link", 1 }, Case { "Link (3)", 1 }, Case { "LinkA (12) S", 2 }, Case { "Link (3) S", 1 } })
    {
        SCOPED_TRACE (c.text);
        juce::TextButton button (c.text);
        button.setColour (juce::TextButton::buttonColourId, ZarpoLookAndFeel::getBackgroundColour());
        const auto image = paint (button, 41, 30, juce::String ("narrow ") + c.text);
        const auto inside = image.getBounds().reduced (3);
        const auto ink = inkBounds (image, inside, background(), 24);
        ASSERT_FALSE (ink.isEmpty());
        // Bands of rows holding ink, split by rows that hold none.
        int bands = 0;
        bool inBand = false;
        for (int y = inside.getY(); y < inside.getBottom(); ++y)
        {
            const bool inked = inkCount (image, { inside.getX(), y, inside.getWidth(), 1 }, background(), 24) > 0;
            // A band is counted on the row where ink starts after a row without any. Ink on rows 5
            // to 12 and 16 to 23 gives 2. The dot of an i does not split a line, because the tall
            // letters beside it ink the rows between.
            bands += inked && ! inBand ? 1 : 0;
            inBand = inked;
        }
        EXPECT_EQ (bands, c.lines);
        // A width of 41 puts the centre at 20, and this holds for one line and for two.
        EXPECT_NEAR (ink.getCentreX(), 20, 3);
    }
}

TEST_F (LookAndFeelDrawing, OnlyPrivateUseCharactersCountAsIcons)
{
    struct Case { juce::juce_wchar first; bool icon; };
    // The range runs from U+E000 to U+F8FF with both ends included, so the cases take each end and
    // its neighbour outside.
    for (const auto& c : { Case { 0xe000, true }, Case { 0xf8ff, true }, Case { 0xdfff, false }, Case { 0xf900, false }, Case { 'P', false } })
    {
        SCOPED_TRACE (juce::String::toHexString ((int) c.first));
        EXPECT_EQ (ZarpoLookAndFeel::isIconText (juce::String::charToString (c.first) + " Play"), c.icon);
    }
    EXPECT_FALSE (ZarpoLookAndFeel::isIconText ({}));

    // U+F900 + " Play" is drawn as one plain text line at min (0.6 h, 14) px, centred.
    const auto text = juce::String::charToString (0xf900) + " Play";
    const auto image = paintButtonText (text, "not-an-icon");
    // The reference is drawn by hand at the button's size: 0.6 x 32 = 19.2, so the 14 px limit
    // applies, in a box 2 px in from each edge. It starts from the same background, so one probe
    // measures both images.
    juce::Image plain (juce::Image::ARGB, 160, 32, true);
    {
        juce::Graphics g (plain);
        g.fillAll (background());
        g.setColour (ZarpoLookAndFeel::getTextColour());
        g.setFont (ZarpoLookAndFeel::getInterStatic (14.0f));
        g.drawText (text, juce::Rectangle<float> (2.0f, 2.0f, 156.0f, 28.0f), juce::Justification::centred, true);
    }
    const auto inside = image.getBounds().reduced (3);
    // Equal ink bounds mean the same place and size of text. An icon treatment would draw the
    // first character apart from the label and shift them.
    EXPECT_EQ (inkBounds (image, inside, background(), 24), inkBounds (plain, inside, background(), 24));

    // Nothing at all for an empty text.
    const auto empty = paintButtonText ({}, "empty-text");
    EXPECT_TRUE (inkBounds (empty, empty.getBounds().reduced (3), background(), 24).isEmpty());
}

TEST_F (LookAndFeelDrawing, ToggleGeometryFollowsTheButtonHeight)
{
    struct Case { int height; juce::Rectangle<int> box; int textX; };
    // The box is 18 px, or the height less 2 where that is smaller, and is centred: (40 - 18) / 2
    // = 11, and for a height of 12 it is 10 px at y = 1. The text starts 6 px after the box, at 2
    // + 18 + 6 = 26 or 2 + 10 + 6 = 18.
    for (const auto& c : { Case { 40, { 2, 11, 18, 18 }, 26 }, Case { 12, { 2, 1, 10, 10 }, 18 } })
    {
        SCOPED_TRACE (c.height);
        juce::ToggleButton toggle ("Hg toggle");
        toggle.setColour (juce::ToggleButton::textColourId, ZarpoLookAndFeel::getTextColour());
        const auto image = paint (toggle, 140, c.height, "toggle-" + juce::String (c.height));

        // The box's ink lies inside its square, one pixel in; the text starts at its x.
        const auto boxInk = inkBounds (image, { 0, 0, c.textX - 2, c.height }, background(), 4);
        EXPECT_TRUE (c.box.contains (boxInk)) << boxInk.toString();
        // Being inside the square would hold for a tiny box as well, so the ink also has to span
        // nearly all of its width.
        EXPECT_GE (boxInk.getWidth(), c.box.getWidth() - 3);
        EXPECT_TRUE (regionHolds (image, c.box.reduced (3), ZarpoLookAndFeel::getSurfaceColour().brighter (0.12f), 6));
        // The search starts at the box's right edge and not at textX, so text that begins too
        // early is found and fails the check below. The label's H has a straight stem, which puts
        // its first ink close to the text's start.
        const auto textInk = inkBounds (image, { c.box.getRight(), 0, 140 - c.box.getRight(), c.height }, background(), 24);
        EXPECT_GE (textInk.getX(), c.textX);
        EXPECT_LE (textInk.getX(), c.textX + 2);
    }
}

TEST_F (LookAndFeelDrawing, DisabledTickedBoxIsAtHalfAlpha)
{
    juce::ToggleButton host;
    host.setSize (20, 20);
    // Calls the drawing method directly on a transparent image, so the pixels keep the alpha they
    // were drawn with. On a filled background a half-alpha box would just look like another
    // colour.
    auto draw = [&] (bool enabled)
    {
        juce::Image image (juce::Image::ARGB, 20, 20, true);
        juce::Graphics g (image);
        lf.drawTickBox (g, host, 0.0f, 0.0f, 20.0f, 20.0f, true, enabled, false, false);
        return image;
    };
    const auto on = draw (true), off = draw (false);
    saveShot (off, "LookAndFeel", "tick-box-disabled");
    const auto fill = ZarpoLookAndFeel::getSurfaceColour().brighter (0.12f);
    EXPECT_TRUE (coloursNear (on.getPixelAt (4, 14), fill, 3));
    // 128 of 255 is half alpha; the point lies in the box but off the tick, so it shows the fill
    // alone.
    EXPECT_TRUE (coloursNear (off.getPixelAt (4, 14), fill.withAlpha ((juce::uint8) 128), 3));

    // A point on the tick: the accent over the fill, both at half alpha when disabled.
    const auto accent = ZarpoLookAndFeel::getAccentColour();
    EXPECT_TRUE (coloursNear (on.getPixelAt (8, 13), accent, 24)) << on.getPixelAt (8, 13).toString();
    // Two layers at half alpha leave about 1 - 0.5 x 0.5 = 0.75 of opacity, so the tick on a
    // disabled box is denser than the box around it.
    const auto halfTick = fill.withAlpha ((juce::uint8) 128).overlaidWith (accent.withAlpha ((juce::uint8) 128));
    EXPECT_TRUE (coloursNear (off.getPixelAt (8, 13), halfTick, 24)) << off.getPixelAt (8, 13).toString();
}

TEST_F (LookAndFeelDrawing, RotaryArcGrowsFromTheMiddleOnlyForSymmetricRanges)
{
    // Whether the value arc covers the points at 35 % and at 65 % of the knob's travel.
    struct Case { const char* name; double min, max, value; bool at35, at65; };
    // -1..1 at 0.5 stands at 75 % of the travel, and an arc from the 50 % mark covers 65 % but not
    // 35 %. -1..2 at 1.25 also stands at 2.25 / 3 = 75 %, but that range is not symmetric, so its
    // arc grows from the start and covers both points.
    const Case cases[] {
        { "-1..1 at 0.5", -1.0, 1.0, 0.5, false, true },
        { "-1..1 at -0.5", -1.0, 1.0, -0.5, true, false },
        { "0..1 at 0.75", 0.0, 1.0, 0.75, true, true },
        { "0..1 at 0.2", 0.0, 1.0, 0.2, false, false },
        { "-1..2 at 1.25", -1.0, 2.0, 1.25, true, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        juce::Slider knob (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::NoTextBox);
        knob.setRange (c.min, c.max);
        knob.setValue (c.value, juce::dontSendNotification);
        const auto image = paint (knob, 64, 64, juce::String ("rotary ") + c.name);

        const auto params = knob.getRotaryParameters();
        auto onArc = [&] (float proportion)
        {
            // Turns a share of the travel into a point on the ring. Rotary angles run clockwise
            // from the top, hence x plus the sine and y minus the cosine. A 64 px knob has a
            // radius of 32 less a 2 px margin, and the track lies at 0.8 of that, 24 px from the
            // centre. The 3 x 3 region allows for rounding.
            const auto angle = params.startAngleRadians + proportion * (params.endAngleRadians - params.startAngleRadians);
            const auto ring = 0.8f * 30.0f;
            const juce::Point<float> p (32.0f + ring * std::sin (angle), 32.0f - ring * std::cos (angle));
            return juce::Rectangle<int> ((int) p.x - 1, (int) p.y - 1, 3, 3);
        };
        const auto accent = ZarpoLookAndFeel::getAccentColour();
        EXPECT_EQ (regionHolds (image, onArc (0.35f), accent, 20), c.at35);
        EXPECT_EQ (regionHolds (image, onArc (0.65f), accent, 20), c.at65);
    }

    // A non-finite position draws nothing.
    juce::Image image (juce::Image::ARGB, 40, 40, true);
    juce::Graphics g (image);
    juce::Slider knob;
    // The image starts transparent, so a single drawn pixel would show in the count.
    lf.drawRotarySlider (g, 0, 0, 40, 40, std::nanf (""), 0.0f, 5.0f, knob);
    EXPECT_EQ (inkCount (image, image.getBounds(), juce::Colours::transparentBlack), 0);
}

TEST_F (LookAndFeelDrawing, AKnobsTrackStandsOffTheSurfaceInEveryTheme)
{
    // Painted over the surface it sits on in the panels: the unlit part of the track must show.
    for (const auto theme : { ThemeId::Dark, ThemeId::Light, ThemeId::HighContrast })
    {
        SCOPED_TRACE ((int) theme);
        // The theme chosen last stays active when the loop ends; the fixture's TearDown puts it
        // back.
        ZarpoLookAndFeel::setActiveThemeById (theme);
        juce::Image image (juce::Image::ARGB, 64, 64, true);
        {
            juce::Graphics g (image);
            g.fillAll (ZarpoLookAndFeel::getSurfaceColour());
            juce::Slider knob (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::NoTextBox);
            knob.setRange (0.0, 1.0);
            knob.setValue (0.0, juce::dontSendNotification);
            const auto params = knob.getRotaryParameters();
            // Position 0 leaves the whole track unlit, so its top shows the track's own colour and
            // not the accent. The method is called directly because the surface has to be painted
            // underneath first.
            lf.drawRotarySlider (g, 0, 0, 64, 64, 0.0f, params.startAngleRadians, params.endAngleRadians, knob);
        }
        // The rim stands off the surface, the top of the track (half-way through the travel) off
        // the knob's body around it.
        const auto surface = ZarpoLookAndFeel::getSurfaceColour().getPerceivedBrightness();
        const auto body = image.getPixelAt (32, 32).getPerceivedBrightness();
        // 0.8 x 30 = 24, so this is the pixel at y = 8, in the middle of the track's top.
        const auto trackTop = image.getPixelAt (32, 32 - (int) std::lround (0.8f * 30.0f));
        const auto rimTop = image.getPixelAt (32, 2);
        // Brightness is compared and not colour, in either direction, since a theme may make the
        // track lighter or darker than the body.
        EXPECT_GT (std::abs (trackTop.getPerceivedBrightness() - body), 0.05f) << trackTop.toString();
        EXPECT_GT (std::abs (rimTop.getPerceivedBrightness() - surface), 0.08f) << rimTop.toString();
    }
}

TEST_F (LookAndFeelDrawing, VerticalSliderFillStopsTwoPixelsAboveTheBottom)
{
    juce::Slider slider (juce::Slider::LinearVertical, juce::Slider::NoTextBox);
    // The accent at 65 % over the darkened surface, worked out as one opaque colour because that
    // is what the pixels hold after blending.
    const auto fill = ZarpoLookAndFeel::getSurfaceColour().darker (0.2f).overlaidWith (ZarpoLookAndFeel::getAccentColour().withAlpha (0.65f));
    struct Case { const char* name; float position; bool filled; };
    // The position is a pixel row, and the fill runs from it down to row 78 of 80. From 40 there
    // is room for it, while at 78 and 79 nothing is left to fill.
    for (const auto& c : { Case { "middle", 40.0f, true }, Case { "2 px above the bottom", 78.0f, false }, Case { "bottom", 79.0f, false } })
    {
        SCOPED_TRACE (c.name);
        juce::Image image (juce::Image::ARGB, 20, 80, true);
        {
            juce::Graphics g (image);
            lf.drawLinearSlider (g, 0, 0, 20, 80, c.position, 0.0f, 0.0f, juce::Slider::LinearVertical, slider);
        }
        EXPECT_EQ (regionHolds (image, { 3, 0, 14, 80 }, fill, 6), c.filled);
        const auto line = image.getPixelAt (10, (int) c.position);
        // The thumb line is drawn at all three positions, even where the fill is absent.
        EXPECT_GT (line.getBrightness(), 0.5f) << line.toString(); // the thumb line
    }
}
} // namespace zarpo

namespace zarpo
{
TEST_F (LookAndFeelDrawing, HorizontalSliderFillsFromItsMinimumOrFromZero)
{
    const auto fill = ZarpoLookAndFeel::getSurfaceColour().darker (0.2f).overlaidWith (ZarpoLookAndFeel::getAccentColour().withAlpha (0.65f));
    const auto empty = ZarpoLookAndFeel::getSurfaceColour().darker (0.2f);
    struct Case
    {
        const char* name;
        double minimum, maximum, value;
        int filledFrom, filledTo; // the x range (of 200) that shows the fill
    };
    // A range that crosses zero fills from zero even if it is not symmetric, unlike the knob's
    // arc: in -1..3, zero lies at 25 % and 2 at 75 %, about x = 50 and x = 150 of 200. A range on
    // one side of zero fills from its minimum, so -5 in -8..-2 fills the left half. The listed
    // limits stay a few pixels inside those edges.
    const Case cases[] = {
        { "a length of 16 of 32 fills the left half", 1.0, 32.0, 16.0, 4, 92 },
        { "a base octave of 3 in 0..8 fills from the left", 0.0, 8.0, 3.0, 4, 70 },
        { "a negative range fills from its minimum", -8.0, -2.0, -5.0, 4, 96 },
        { "-1..1 at 0.5 fills from the middle to the right", -1.0, 1.0, 0.5, 104, 146 },
        { "-1..1 at -0.5 fills from the middle to the left", -1.0, 1.0, -0.5, 54, 96 },
        { "-1..3 at 2 fills from zero, a quarter in", -1.0, 3.0, 2.0, 54, 146 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        juce::Slider slider (juce::Slider::LinearHorizontal, juce::Slider::NoTextBox);
        slider.setLookAndFeel (&lf);
        slider.setRange (c.minimum, c.maximum);
        slider.setValue (c.value, juce::dontSendNotification);
        slider.setBounds (0, 0, 200, 20);
        const auto image = snapshotOf (slider, 200, 20);
        slider.setLookAndFeel (nullptr);
        saveShot (image, "LookAndFeel", juce::String ("slider-") + c.name);
        for (int x = 3; x < 197; x += 2)
        {
            const auto pixel = image.getPixelAt (x, 10);
            // Inside the limits the fill has to show, and more than 6 px beyond them it must not.
            // The columns between are left unchecked, as the thumb and the blended edges fall
            // there.
            if (x >= c.filledFrom && x <= c.filledTo)
                EXPECT_TRUE (coloursNear (pixel, fill, 6)) << "x " << x << " " << pixel.toString();
            else if (x < c.filledFrom - 6 || x > c.filledTo + 6)
                EXPECT_FALSE (coloursNear (pixel, fill, 6)) << "x " << x << " " << pixel.toString();
        }
        // Near the right end the track has to show its empty colour, so a fill that runs the full
        // width is caught, as is a track that stops short.
        EXPECT_TRUE (coloursNear (image.getPixelAt (198 - 2, 10), c.value < c.maximum ? empty : fill, 6));
    }
}
} // namespace zarpo
