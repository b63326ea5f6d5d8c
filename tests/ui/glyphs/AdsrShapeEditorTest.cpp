/*
 * Drives the envelope editor with synthetic mouse events and checks the values it reports, the
 * handle it holds and the pixels it draws. The local Editor fixture turns every callback into
 * text, so a drag is judged by the exact order of its reports. Press points come from the layout
 * computed for the current values, so a layout has to be read again once the values change.
 */
#include "ui/glyphs/AdsrShapeEditor.h"
#include "ui/lookandfeel/ZarpoLookAndFeel.h"
#include "ui/support/PixelProbe.h"
#include "ui/support/SyntheticInput.h"
#include "ui/support/UiSnapshot.h"

#include <gtest/gtest.h>

namespace zarpo
{
using namespace zarpo::testing;

namespace
{
/** A 280 x 100 editor at the default values, noting every report. */
struct Editor
{
    Editor (int width = 280, int height = 100)
    {
        editor.setSize (width, height);
        editor.onChange = [this] (const juce::String& name, float value) { reports.add (name + "=" + juce::String (value, 3)); };
    }
    AdsrShapeEditor::Layout layout() const { return editor.computeLayout (editor.envelopeArea()); }

    AdsrShapeEditor editor;
    juce::StringArray reports;
};
} // namespace

TEST (AdsrShapeEditor, SetValuesClampsToTheRanges)
{
    AdsrShapeEditor editor;
    // Both zero times rise to 0.001, the sustain level of 2 falls to 1 and the release of 99 falls
    // to 5.
    editor.setValues (0.0f, 0.0f, 2.0f, 99.0f);
    EXPECT_FLOAT_EQ (editor.getAttack(), 0.001f);
    EXPECT_FLOAT_EQ (editor.getDecay(), 0.001f);
    EXPECT_FLOAT_EQ (editor.getSustain(), 1.0f);
    EXPECT_FLOAT_EQ (editor.getRelease(), 5.0f);

    // The layout of a 280 px area: g = 0.78 x 268 / 3, full times end the release 6 px from the right.
    editor.setSize (280, 100);
    const auto l = editor.computeLayout (editor.envelopeArea());
    EXPECT_NEAR (l.segmentWidth, 0.78f * 268.0f / 3.0f, 1.0e-3f);
    editor.setValues (5.0f, 5.0f, 0.5f, 5.0f);
    EXPECT_NEAR (editor.computeLayout (editor.envelopeArea()).releaseEndX, 274.0f, 1.0e-3f);
}

TEST (AdsrShapeEditor, DraggingHandlesReportsOnEveryEvent)
{
    struct Case { const char* name; float pressX, pressY; std::vector<juce::Point<float>> drags; juce::StringArray reports; };
    Editor probe;
    const auto l = probe.layout();
    // The positions come from a probe at the default values, so they fit the fresh Editor built
    // for each case. A drag to the decay handle's own x leaves decay at 0.200 but still reports
    // it, and a second identical drag reports the same pair again.
    const std::vector<Case> cases {
        { "attack past its segment", l.attackPeakX, l.topY, { { l.leftX + l.segmentWidth + 30.0f, 50.0f } }, { "attack=5.000" } },
        { "attack left of the edge", l.attackPeakX, l.topY, { { 0.0f, 50.0f } }, { "attack=0.001" } },
        { "decay then sustain, twice", l.decayEndX, l.sustainY, { { l.decayEndX, l.topY }, { l.decayEndX, l.topY } },
          { "decay=0.200", "sustain=1.000", "decay=0.200", "sustain=1.000" } },
        { "below the line between decay and sustain end", (l.decayEndX + l.sustainEndX) / 2.0f, 99.0f,
          { { (l.decayEndX + l.sustainEndX) / 2.0f, 200.0f } }, { "sustain=0.000" } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Editor e;
        SyntheticMouse mouse (e.editor);
        mouse.press ({ c.pressX, c.pressY });
        for (const auto& p : c.drags)
            mouse.drag (p);
        // Letting go adds no report and brings the handle back to 0, which means none is held.
        mouse.release (c.drags.back());
        EXPECT_EQ (e.reports.joinIntoString (" "), c.reports.joinIntoString (" "));
        EXPECT_EQ (e.editor.getDragHandle(), 0);
    }
}

TEST (AdsrShapeEditor, OnlyTheLeft720PixelsCount)
{
    Editor e (900, 100);
    SyntheticMouse mouse (e.editor);
    // x = 800 is inside the component but right of the 720 px in use, so the press takes no handle
    // and the drag has nothing to change.
    mouse.press ({ 800.0f, 50.0f });
    EXPECT_EQ (e.editor.getDragHandle(), 0);
    mouse.drag ({ 810.0f, 20.0f });
    EXPECT_TRUE (e.reports.isEmpty());

    const auto image = snapshotOf (e.editor);
    saveShot (image, "AdsrShapeEditor", "900px");
    EXPECT_EQ (inkCount (image, { 721, 0, 179, 100 }, ZarpoLookAndFeel::getBackgroundColour(), 2), 0);
    EXPECT_GT (inkCount (image, { 0, 0, 720, 100 }, ZarpoLookAndFeel::getBackgroundColour(), 2), 1000);
    // A section over 1,000 px wide draws the envelope across 720 of them, not 280.
    EXPECT_GT (inkCount (image, { 560, 0, 160, 100 }, ZarpoLookAndFeel::getBackgroundColour(), 2), 50);
}

TEST (AdsrShapeEditor, TinyAreasUsePixelsAsTheFraction)
{
    Editor e (14, 40); // usable width 2, segment width 0.52
    SyntheticMouse mouse (e.editor);
    const auto l = e.layout();
    ASSERT_LE (l.segmentWidth, 1.0f);
    mouse.press ({ l.leftX - 20.0f, 20.0f }); // left of the attack peak: the attack handle
    // Half a pixel counts as the fraction 0.5, and 0.5 x 5 s = 2.5. Dividing by the segment width
    // instead would give 0.5 / 0.52 x 5, about 4.81.
    mouse.drag ({ l.leftX + 0.5f, 20.0f });
    EXPECT_EQ (e.reports.joinIntoString (" "), "attack=2.500");
}
} // namespace zarpo
