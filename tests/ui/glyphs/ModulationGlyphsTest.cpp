/*
 * Checks the small modulation controls by pixels, by synthetic mouse input and by captured menus.
 * The icon and curve tests draw straight into images, while the scope strip is sampled both
 * through the shared frame clock and by direct calls. The arc and curve glyph tests count
 * callbacks, because a change to the same value and a change made by a setter must not report. The
 * clock is a singleton and its ticks are counted, so the order of ticks in the strip's test
 * matters.
 */
#include "ui/common/UiFrameClock.h"
#include "ui/glyphs/BipolarArc.h"
#include "ui/glyphs/CurveGlyph.h"
#include "ui/glyphs/LiveScopeStrip.h"
#include "ui/glyphs/SourceTypeIcon.h"
#include "ui/lookandfeel/ZarpoLookAndFeel.h"
#include "support/MessageLoop.h"
#include "ui/support/MenuCapture.h"
#include "ui/support/PixelProbe.h"
#include "ui/support/SyntheticInput.h"
#include "ui/support/UiSnapshot.h"

#include <gtest/gtest.h>

#include <limits>
#include <memory>

namespace zarpo
{
using namespace zarpo::testing;

namespace
{
// The image starts transparent, so whatever ink it holds came from the icon. The cast is unchecked
// on purpose of the caller: it lets values outside the enum, such as 11 and -1, reach the drawing
// code.
juce::Image iconImage (int kind)
{
    juce::Image image (juce::Image::ARGB, 40, 40, true);
    juce::Graphics g (image);
    SourceTypeIcon::draw (g, { 0.0f, 0.0f, 40.0f, 40.0f }, (ModSource::Type) kind, juce::Colours::white);
    return image;
}
} // namespace

TEST (SourceTypeIcon, EveryKindDrawsAndOthersDrawNothing)
{
    for (int kind = 0; kind <= 10; ++kind)
    {
        SCOPED_TRACE (kind);
        EXPECT_GT (inkCount (iconImage (kind), { 0, 0, 40, 40 }, juce::Colours::transparentBlack), 40);
    }
    for (const int kind : { 11, -1 })
    {
        SCOPED_TRACE (kind);
        EXPECT_EQ (inkCount (iconImage (kind), { 0, 0, 40, 40 }, juce::Colours::transparentBlack), 0);
    }

    // The vector shapes: the envelope filled below its sustain, the ducking shape below its line.
    const auto fill = juce::Colours::white.withAlpha (0.35f);
    const auto envelope = iconImage ((int) ModSource::Type::Envelope);
    // The two probes form a pair: a point inside the shape has to show the 35 % fill, and a point
    // outside it has to stay fully transparent.
    EXPECT_TRUE (coloursNear (envelope.getPixelAt (22, 28), fill, 6));
    EXPECT_EQ (envelope.getPixelAt (30, 8).getAlpha(), 0);
    const auto ducking = iconImage ((int) ModSource::Type::AudioSidechain);
    EXPECT_TRUE (coloursNear (ducking.getPixelAt (8, 24), fill, 6));
    EXPECT_EQ (ducking.getPixelAt (21, 20).getAlpha(), 0);
}

TEST (LiveScopeStrip, SamplesOnlyWhileShowingAndClamps)
{
    float value = 1.7f;
    auto strip = std::make_unique<LiveScopeStrip> ([&] { return value; }, juce::Colours::orange);
    strip->setSize (240, 28);
    // A new strip adds itself to the clock, so the last entry is the one just made. The assertion
    // guards back(), which is undefined on an empty list.
    const auto& entries = UiFrameClock::getInstance().getEntries();
    ASSERT_FALSE (entries.empty());
    EXPECT_EQ (entries.back().rateHz, 30);

    // This tick still counts towards the strip's rate: it is the first, the next one falls between
    // two samples and the third is due. Dropping it would shift the two checks below.
    UiFrameClock::getInstance().tickForTesting(); // not on screen: no sample
    EXPECT_EQ (strip->getSample (255), 0.0f);

    juce::Component window;
    window.setSize (240, 28);
    window.addAndMakeVisible (*strip);
    // A JUCE component counts as showing only when its top-level parent is on the desktop, so
    // being visible inside the window is not enough.
    window.addToDesktop (0);
    window.setVisible (true);
    ASSERT_TRUE (pumpUntil ([&] { return strip->isShowing(); })); // the display maps the window
    UiFrameClock::getInstance().tickForTesting(); // the strip's 2nd tick: between its 30 Hz ones
    EXPECT_EQ (strip->getSample (255), 0.0f);
    UiFrameClock::getInstance().tickForTesting();
    EXPECT_EQ (strip->getSample (255), 1.0f); // 1.7 kept as 1
    window.removeFromDesktop();

    struct Case { const char* name; bool bipolar; float sample; int row; };
    for (const auto& c : { Case { "unipolar -0.4 on the bottom line", false, -0.4f, 26 }, Case { "bipolar 0 on the centre line", true, 0.0f, 14 } })
    {
        SCOPED_TRACE (c.name);
        LiveScopeStrip scope ([&] { return c.sample; }, juce::Colours::orange);
        scope.setBipolar (c.bipolar);
        // Calling takeSample directly needs neither the clock nor a window. Filling the whole ring
        // with one value turns the trace into a flat line that can be looked for on a single row.
        for (int i = 0; i < LiveScopeStrip::ringSize; ++i)
            scope.takeSample();
        const auto image = snapshotOf (scope, 240, 28);
        saveShot (image, "LiveScopeStrip", c.name);
        EXPECT_TRUE (regionHolds (image, { 20, c.row - 1, 200, 3 }, juce::Colours::orange, 100));
        // The band starting seven rows higher must be free of the line. For the unipolar case the
        // line is sought on rows 25 to 27 and ruled out on rows 19 to 21.
        EXPECT_TRUE (regionLacks (image, { 20, c.row - 7, 200, 3 }, juce::Colours::orange, 100));
    }

    // With no value source, taking a sample leaves the reading at 0.
    LiveScopeStrip silent ({}, juce::Colours::orange);
    silent.takeSample();
    EXPECT_EQ (silent.getSample (255), 0.0f);
}

TEST (BipolarArc, DragsRightClicksAndText)
{
    struct Drag { const char* name; float start; std::vector<float> moves; float depth; int reports; };
    // 80 px of travel is a depth of 1, and up is negative y: 0.5 - 40 / 80 = 0 for the downward
    // drag. Once the depth has stopped at 1, further upward moves change nothing and so add no
    // report.
    const Drag drags[] {
        { "80 px up from 0", 0.0f, { -80.0f }, 1.0f, 1 },
        { "further up stays at 1", 0.0f, { -80.0f, -120.0f, -160.0f }, 1.0f, 1 },
        { "40 px down from 0.5", 0.5f, { 40.0f }, 0.0f, 1 },
        { "no movement", 0.5f, { 0.0f }, 0.5f, 0 },
    };
    for (const auto& d : drags)
    {
        SCOPED_TRACE (d.name);
        BipolarArc arc;
        arc.setSize (40, 40);
        arc.setDepth (d.start, juce::dontSendNotification);
        int reports = 0;
        arc.onDepthChange = [&] (float) { ++reports; };
        SyntheticMouse mouse (arc);
        mouse.press ({ 20.0f, 20.0f });
        for (const auto dy : d.moves)
            mouse.drag ({ 20.0f, 20.0f + dy });
        // The button is let go back at the press point. If the release counted as a move, the
        // depth would return to its start value and the check below would fail.
        mouse.release ({ 20.0f, 20.0f });
        EXPECT_FLOAT_EQ (arc.getDepth(), d.depth);
        EXPECT_EQ (reports, d.reports);
    }

    BipolarArc arc;
    std::vector<bool> polarity;
    int depthReports = 0;
    arc.onBipolarChange = [&] (bool b) { polarity.push_back (b); };
    arc.onDepthChange = [&] (float) { ++depthReports; };
    SyntheticMouse mouse (arc);
    mouse.press ({ 5.0f, 5.0f }, juce::ModifierKeys::rightButtonModifier);
    // This is the 80 px that would take the depth to 1 with the left button. After a right press
    // it leaves the default 0.5 alone, and the polarity flips once, from true to false.
    mouse.drag ({ 5.0f, -75.0f });
    mouse.release ({ 5.0f, -75.0f });
    EXPECT_EQ (polarity, std::vector<bool> { false });
    EXPECT_FLOAT_EQ (arc.getDepth(), 0.5f);
    EXPECT_EQ (depthReports, 0);
    // Setting the polarity from code does not call back, so the one entry from the right click
    // remains the only one.
    arc.setBipolar (true);
    EXPECT_EQ (polarity.size(), 1u);

    struct Text { float depth; const char* text; };
    // -33.3 reads as -33, and 12.5 reads as 12 rather than 13.
    for (const auto& t : { Text { -0.333f, "-33%" }, Text { 0.125f, "12%" }, Text { 1.0f, "100%" } })
    {
        SCOPED_TRACE (t.text);
        arc.setDepth (t.depth, juce::dontSendNotification);
        EXPECT_EQ (arc.getDepthText(), t.text);
    }
}

TEST (BipolarArc, ApproximatelyEqualScalesWithTheLargerMagnitude)
{
    constexpr auto eps = std::numeric_limits<float>::epsilon();
    struct Case { const char* name; float a, b; bool equal; };
    // The tolerance follows the larger value: two epsilons off 1 is more than one epsilon x 1, and
    // 1e-30 is far more than epsilon x 1e-30. Near zero a relative tolerance alone would
    // underflow, so a floor is needed for 1e-39, which lies below the smallest normal float of
    // about 1.18e-38, to equal 0.
    const Case cases[] {
        { "same", 0.5f, 0.5f, true },
        { "within half an epsilon of 1", 1.0f, 1.0f + eps * 0.5f, true },
        { "two epsilons off 1", 1.0f, 1.0f + 2.0f * eps, false },
        { "zero and a subnormal", 0.0f, 1.0e-39f, true },
        { "zero and a small normal", 0.0f, 1.0e-30f, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (BipolarArc::approximatelyEqual (c.a, c.b), c.equal);
    }
}

TEST (CurveGlyph, MenuChoosesTheCurve)
{
    MenuCapture menus;
    auto glyph = std::make_unique<CurveGlyph>();
    EXPECT_EQ (glyph->getTooltip(), "Response curve  -  click to change");
    std::vector<CurveType> reports;
    glyph->onChange = [&] (CurveType c) { reports.push_back (c); };

    SyntheticMouse (*glyph).click ({ 2.0f, 2.0f });
    ASSERT_EQ (menus.count(), 1);
    EXPECT_EQ (menus.lastTexts(), juce::StringArray ({ "Linear", "Exponential", "Logarithmic", "S-Curve" }));
    EXPECT_TRUE (menus.last().items[0].ticked);
    EXPECT_FALSE (menus.last().items[3].ticked);
    EXPECT_TRUE (menus.last().items[3].enabled);
    EXPECT_EQ (menus.last().target, glyph.get());

    struct Case { const char* name; int item; std::vector<CurveType> reported; };
    // The cases build on each other, as the glyph and the report list live on between them. Menu
    // answers count from 1, with 0 for a dismissed menu, so answer 4 is items[3]. Choosing the
    // curve already set reports nothing.
    const Case cases[] {
        { "Linear while Linear", 1, {} },
        { "S-Curve", 4, { CurveType::SCurve } },
        { "dismissed", 0, { CurveType::SCurve } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        SyntheticMouse (*glyph).click ({ 2.0f, 2.0f }, juce::ModifierKeys::rightButtonModifier);
        menus.choose (c.item);
        EXPECT_EQ (reports, c.reported);
    }
    EXPECT_EQ (glyph->getCurveType(), CurveType::SCurve);

    // An answer after the glyph is gone does nothing.
    SyntheticMouse (*glyph).click ({ 2.0f, 2.0f });
    // Answer 2 would be a change from S-Curve to Exponential, so a callback that outlived the
    // glyph would show up as a second report.
    glyph.reset();
    menus.choose (2);
    EXPECT_EQ (reports.size(), 1u);
}

TEST (CurveGlyph, DrawsEachCurveThroughItsMidpoint)
{
    struct Case { CurveType curve; float atHalf; };
    for (const auto& c : { Case { CurveType::Linear, 0.5f }, Case { CurveType::Exponential, 0.25f },
                           Case { CurveType::Logarithmic, 0.7071f }, Case { CurveType::SCurve, 0.5f } })
    {
        SCOPED_TRACE ((int) c.curve);
        // The curve spans 38 px between y = 40 for 0 and y = 2 for 1. Exponential at one half is
        // 0.25, so y = 40 - 9.5 = 30.5, cut to 30, and the probe covers rows 28 to 31. The inner
        // scope ends the Graphics before the pixels are read.
        juce::Image image (juce::Image::ARGB, 42, 42, true);
        {
            juce::Graphics g (image);
            CurveGlyph::drawCurve (g, { 0.0f, 0.0f, 42.0f, 42.0f }, c.curve, juce::Colours::white);
        }
        // u = 0.5 lies between the polyline's points 9 and 10, close enough at this size.
        const auto y = (int) (40.0f - c.atHalf * 38.0f);
        EXPECT_TRUE (regionHolds (image, { 19, y - 2, 4, 4 }, juce::Colours::white, 90));
    }
}
} // namespace zarpo
