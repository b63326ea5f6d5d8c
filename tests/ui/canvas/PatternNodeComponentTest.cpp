/*
 * Renders and ticks pattern boxes for healthy, empty and damaged patterns and probes the pixels
 * where notes, lane lines and ports must appear. Each test builds a pattern, sets its first state
 * and its lanes directly, and then lets the box read them. Expected positions follow from the 160
 * x 110 box and its content rectangle. The active theme is shared by the whole program, so a test
 * that changes it has to put it back.
 */
#include "composition/Pattern.h"
#include "ui/canvas/PatternNodeComponent.h"
#include "ui/lookandfeel/ZarpoLookAndFeel.h"
#include "ui/support/PixelProbe.h"
#include "ui/support/UiSnapshot.h"

#include <gtest/gtest.h>

#include <limits>

namespace zarpo
{
namespace
{
using namespace zarpo::testing;
using LF = ZarpoLookAndFeel;

// Sets only the timing and the pitch; the other fields of the note keep their defaults.
Note noteAt (double start, double duration, int pitch)
{
    Note n;
    n.start = start;
    n.duration = duration;
    n.pitch = pitch;
    return n;
}

// The content rectangle of a 160 x 110 box: (10, 30, 140, 74).
const juce::Rectangle<int> content (10, 30, 140, 74);
} // namespace

TEST (PatternNodeComponent, PerLaneRoutingGivesFourLaneColouredOutputs)
{
    Pattern p;
    PatternNodeComponent box (&p);
    EXPECT_EQ (box.getWidth(), 160);
    EXPECT_EQ (box.getHeight(), 110);
    EXPECT_EQ (box.getNumOutputPorts(), 1);
    EXPECT_EQ (box.getOutputPortPosition (0), juce::Point<float> (154.0f, 55.0f));

    // Changed after the box was built: the port count is worked out from the pattern on each call,
    // so the box needs no rebuilding.
    p.states[0].outputRouting = 1;
    ASSERT_EQ (box.getNumOutputPorts(), 4);
    const auto image = snapshotOf (box);
    saveShot (image, "PatternNodeComponent", "per lane outputs");
    for (int i = 0; i < 4; ++i)
    {
        SCOPED_TRACE (i);
        // Four ports split the height of 110 into five parts of 22, giving y = 22, 44, 66 and 88,
        // at x = 160 - 6.
        EXPECT_EQ (box.getOutputPortPosition (i), juce::Point<float> (154.0f, 22.0f * (float) (i + 1)));
        EXPECT_TRUE (coloursNear (image.getPixelAt (154, 22 * (i + 1)), juce::Colour (Pattern::laneColours[(size_t) i]), 6));
    }

    // Without a pattern there is no routing to read, and the box falls back to a single output.
    PatternNodeComponent empty (nullptr);
    EXPECT_EQ (empty.getNumOutputPorts(), 1);
}

TEST (PatternNodeComponent, NotesFillPitchRowsAndLanesDrawOnlyWhenUnderway)
{
    Pattern p;
    p.states[0].length = 4.0;
    // Four beats share 140 pixels, 35 to a beat, so the first note covers x 10 to 45. The probes
    // from x 12 to 32 stay inside it.
    p.states[0].notes = { noteAt (0.0, 1.0, 60), noteAt (2.0, 1.0, 60) };
    p.lanes[1].enabled = true;
    p.lanes[0].position = 2.0;   // lane 0 halfway, lane 1 enabled but at 0
    PatternNodeComponent box (&p);
    box.animationTick (1.0f / 60.0f);

    const auto image = snapshotOf (box);
    saveShot (image, "PatternNodeComponent", "one pitch");
    const auto accent = LF::getAccentColour();
    // One pitch: range 1, two rows, the notes fill the bottom one.
    EXPECT_TRUE (regionHolds (image, { 12, 70, 20, 30 }, accent, 6));
    // Two rows split the height of 74 into 37 each, so the upper one runs from y 30 to 67. This
    // region stays within it and must hold no note.
    EXPECT_TRUE (regionLacks (image, { 12, 32, 20, 34 }, accent, 6));
    // Lane 0 at 0.5 draws a white line at x 10 + 70; lane 1 at 0 draws none.
    const auto surface = LF::getSurfaceColour();
    EXPECT_TRUE (regionHolds (image, { 79, 32, 3, 30 }, surface.overlaidWith (juce::Colours::white.withAlpha (0.7f)), 8));
    EXPECT_TRUE (regionLacks (image, { 9, 32, 3, 30 }, surface.overlaidWith (juce::Colour (Pattern::laneColours[1]).withAlpha (0.7f)), 8));

    // On the light theme's surface the white lane line still stands out.
    LF::setActiveThemeById (ThemeId::Light);
    const auto light = snapshotOf (box);
    saveShot (light, "PatternNodeComponent", "one pitch light");
    const auto lightSurface = LF::getSurfaceColour();
    // The lane line is at x = 80, and y = 45 lies in the empty upper row, so the line is compared
    // with the bare surface and not with a note.
    EXPECT_GT (std::abs (light.getPixelAt (80, 45).getPerceivedBrightness() - lightSurface.getPerceivedBrightness()), 0.25f);
    // Needed before the steps below, which compare with an accent colour read under the earlier
    // theme, and for tests that run later in the same program.
    LF::resetThemeForTesting();

    // No tick follows: the notes are read when painting, so clearing them is enough to bring up
    // the empty text.
    p.states[0].notes.clear();
    const auto emptyImage = snapshotOf (box);
    EXPECT_TRUE (regionHolds (emptyImage, content, LF::getDimTextColour(), 40));   // "Empty"
    EXPECT_TRUE (regionLacks (emptyImage, content, accent, 6));
}

TEST (PatternNodeComponent, PulsesEveryFrameWhileNotesSound)
{
    Pattern p;
    PatternNodeComponent box (&p);
    p.lanes[0].soundingCount = 1;
    box.animationTick (1.0f / 60.0f);
    // While a note sounds, each tick sets the pulse to 1 and then decays it once, so two ticks
    // still give 0.93^0.5. Without setting it again the result would be 0.93.
    box.animationTick (1.0f / 60.0f);
    EXPECT_NEAR (box.getActivityPulse(), std::pow (0.93f, 0.5f), 1.0e-5f);   // re-armed, then decayed once
    p.lanes[0].soundingCount = 0;
    box.animationTick (1.0f / 60.0f);
    // With nothing sounding the pulse is no longer set, and the second half step brings it from
    // 0.93^0.5 to 0.93.
    EXPECT_NEAR (box.getActivityPulse(), 0.93f, 1.0e-4f);
}

TEST (PatternNodeComponent, DamagedStatesPaintAndTick)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case { const char* name; double length; std::vector<Note> notes; };
    // The lengths try division by zero and a negative span, the far note a position of 10^12
    // beats, and the last case a value that is not a number, once as start and once as duration.
    const Case cases[] {
        { "length 0", 0.0, { noteAt (0.0, 1.0, 60) } },
        { "negative length", -4.0, { noteAt (1.0, 1.0, 60) } },
        { "notes past the length", 4.0, { noteAt (9.0, 3.0, 40), noteAt (1.0e12, 1.0, 90) } },
        { "a start that is not a number", 4.0, { noteAt (nan, 1.0, 60), noteAt (1.0, nan, 61) } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Pattern p;
        p.states[0].length = c.length;
        p.states[0].notes = c.notes;
        // A lane under way makes the box work out position / length too, so the odd lengths also
        // reach the lane drawing.
        p.lanes[0].position = 1.0;
        PatternNodeComponent box (&p);
        box.animationTick (1.0f / 60.0f);
        const auto image = snapshotOf (box);
        // Only the title strip is checked, because no note picture is defined for such data.
        // Finding text there shows that painting went through.
        EXPECT_TRUE (regionHolds (image, { 0, 0, 160, 24 }, LF::getTextColour(), 40));   // the frame still draws
    }
}
} // namespace zarpo
