/*
 * Checks the wavetable editor from its arithmetic up to its pixels. The display's static functions
 * are tested alone first: they turn a morph value into two frames and a blend, and then into the
 * points of a curve. The other tests use a panel joined to a synth: presets, knobs and random
 * patches write into the synth, while the panel's timer brings the morph value back to the
 * displays. Notifications collect in a shared list, which tests clear just before the action they
 * measure. The last test lays the panel out at two sizes and checks that the rows fit.
 */
#include "ui/editors/ZelzelEditorPanel.h"

#include "ui/editors/InstrumentEditorFixture.h"
#include "ui/lookandfeel/ZarpoLookAndFeel.h"
#include "ui/support/PixelProbe.h"
#include "ui/support/SyntheticInput.h"
#include "ui/support/UiSnapshot.h"

#include <gtest/gtest.h>

#include <cmath>

namespace zarpo
{
namespace
{
using Display = ZelzelEditorPanel::WavetableDisplay;

// panel() and synth() dereference what the fixture holds at that moment, so synth() may be called
// only while the panel's node has a plugin. rowOf gives -1 for a name that is not in the list.
struct ZelzelEditorPanelTest : ::testing::Test
{
    testing::InstrumentEditorFixture<ZelzelEditorPanel> f { "zelzel" };
    ZelzelEditorPanel& panel() { return *f.panel; }
    ZelzelPlugin& synth() { return *f.panel->synth; }
    int rowOf (const char* name) { return panel().getBuiltInPresetNames().indexOf (name); }
};

// Turns a point's height back into a sample value, undoing the display's scaling. A value of 1
// lies 0.42 of the height above the centre: in an area from y = 5 with height 40, the centre is 25
// and the value 1 sits at 8.2.
float valueAt (const juce::Point<float>& p, juce::Rectangle<float> area)
{
    return (area.getCentreY() - p.y) / (0.42f * area.getHeight());
}
} // namespace

TEST (WavetableDisplay, MorphPicksTheTwoFramesAndTheirBlend)
{
    struct Case { float morph; int lower, upper; float blend; };
    // Five frames leave four steps, so morph x 4 gives the position: 0.875 becomes 3.5, halfway
    // between frames 3 and 4. At 1.0 the lower frame stays 3 with a blend of 1, so that the upper
    // index never passes the last frame. Values outside 0 to 1 are clamped first.
    const Case cases[] = { { 0.0f, 0, 1, 0.0f }, { 0.25f, 1, 2, 0.0f }, { 0.875f, 3, 4, 0.5f }, { 1.0f, 3, 4, 1.0f },
                           { -0.5f, 0, 1, 0.0f }, { 7.0f, 3, 4, 1.0f }, { 0.6f, 2, 3, 0.4f } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.morph);
        const auto chosen = Display::chooseFrames (c.morph);
        EXPECT_EQ (chosen.lower, c.lower);
        EXPECT_EQ (chosen.upper, c.upper);
        EXPECT_NEAR (chosen.blend, c.blend, 1.0e-6);
    }
}

TEST (WavetableDisplay, TheCurveFollowsTheFramesAndClosesOnItsFirstSample)
{
    const WavetableBank bank;
    const juce::Rectangle<float> area (10.0f, 5.0f, 20.0f, 40.0f);
    // Without a bank there is no curve, and the result is empty.
    EXPECT_TRUE (Display::computePoints (nullptr, 0, 0.0f, area).empty());

    struct Case { int stack; float morph; };
    // Stack 12 is out of range on purpose; the expected values below come from stack 7, the last
    // one.
    for (const auto& c : { Case { 0, 1.0f }, Case { 3, 0.25f }, Case { 6, 0.875f }, Case { 12, 0.5f } })
    {
        SCOPED_TRACE (c.stack);
        const auto points = Display::computePoints (&bank, c.stack, c.morph, area);
        // The area is just 20 pixels wide, so this is the lower limit of 32 points. The 300-pixel
        // area at the end gets one point per pixel.
        ASSERT_EQ (points.size(), 32u);
        const auto& stack = bank.getStack (juce::jlimit (0, 7, c.stack));
        const auto frames = Display::chooseFrames (c.morph);
        // The first point is sample 0 of both frames, mixed by the blend.
        const auto expectedFirst = stack.frames[(size_t) frames.lower][0]
                                   + (stack.frames[(size_t) frames.upper][0] - stack.frames[(size_t) frames.lower][0]) * frames.blend;
        EXPECT_NEAR (valueAt (points.front(), area), expectedFirst, 1.0e-4);
        // The last point repeats the height of the first, so the drawn cycle closes, and the curve
        // spans the full width from 10 to 30.
        EXPECT_NEAR (points.back().y, points.front().y, 1.0e-4);
        EXPECT_FLOAT_EQ (points.front().x, 10.0f);
        EXPECT_FLOAT_EQ (points.back().x, 30.0f);
        // Point 8 of 32 sits at phase 8/31 of the cycle.
        const float s = 2048.0f * 8.0f / 31.0f;
        // 32 points have 31 gaps, so point 8 falls on sample 2048 x 8 / 31 = 528.5. It is read
        // between samples 528 and 529, first within each frame and then across the two frames.
        const int i = (int) s;
        const float w = s - (float) i;
        auto at = [&] (int frame) { const auto& fr = stack.frames[(size_t) frame]; return fr[(size_t) i] + (fr[(size_t) i + 1] - fr[(size_t) i]) * w; };
        EXPECT_NEAR (valueAt (points[8], area), at (frames.lower) + (at (frames.upper) - at (frames.lower)) * frames.blend, 1.0e-4);
    }
    EXPECT_EQ (Display::computePoints (&bank, 0, 0.0f, { 0, 0, 300, 40 }).size(), 300u);
}

TEST_F (ZelzelEditorPanelTest, TheTwelvePresetsLoadTheirBlock)
{
    EXPECT_EQ (panel().getBuiltInPresetNames(),
               juce::StringArray ({ "Morphscape", "Digital Pluck", "Warm Bass", "Crystal Bell", "Vocal Drift", "Glitch Lead",
                                    "Ethereal Strings", "PWM Lead", "Texture Wash", "Formant Stab", "Metal Pad", "Sub Wobble" }));
    struct Row { const char* name; int osc1Table, osc2Table; float osc1Morph, filterFreq; int voiceMode, voices, lfoDest; float lfoRate; bool chorus; };
    // Four of the twelve presets are compared value by value. They differ in voice mode, LFO
    // target and chorus, so values left over from the previous row would show.
    const Row rows[] = {
        { "Morphscape", 0, 6, 0.3f, 4000, 2, 8, 0, 1.5f, true },
        { "Warm Bass", 5, 0, 0.3f, 800, 0, 1, 0, 1.0f, false },
        { "Texture Wash", 6, 2, 0.8f, 3000, 2, 6, 1, 0.2f, true },
        { "Sub Wobble", 0, 5, 0.5f, 600, 0, 1, 3, 4.0f, false },
    };
    for (const auto& r : rows)
    {
        SCOPED_TRACE (r.name);
        f.calls.clear();
        panel().loadPreset (rowOf (r.name));
        EXPECT_EQ (synth().osc1Wavetable.load(), r.osc1Table);
        EXPECT_EQ (synth().osc2Wavetable.load(), r.osc2Table);
        EXPECT_FLOAT_EQ (synth().osc1Morph.load(), r.osc1Morph);
        EXPECT_FLOAT_EQ (synth().filterFreq.load(), r.filterFreq);
        EXPECT_EQ (synth().voiceMode.load(), r.voiceMode);
        EXPECT_EQ (synth().numVoices.load(), r.voices);
        EXPECT_EQ (synth().lfoDest.load(), r.lfoDest);
        EXPECT_FLOAT_EQ (synth().lfoRate.load(), r.lfoRate);
        EXPECT_EQ (synth().chorusEnabled.load(), r.chorus);
        // Loading writes many values but sends a single, immediate notification.
        EXPECT_EQ (f.calls, juce::StringArray ({ "edited now" }));
        // The combo box ids start at 1, since JUCE keeps 0 for "nothing selected"; table 0
        // therefore has id 1.
        EXPECT_EQ (panel().oscs[0].wavetableBox.getSelectedId(), r.osc1Table + 1);
        EXPECT_EQ (panel().oscs[1].display.stackIndex, r.osc2Table);
        // The display points at the synth's own bank and does not hold a copy.
        EXPECT_EQ (panel().oscs[0].display.bank, &synth().bank);
    }
    // These are the values of Sub Wobble, the last row loaded.
    EXPECT_NEAR (panel().oscs[0].morph.slider.getValue(), 0.5, 1.0e-6);
    EXPECT_NEAR (panel().oscs[1].morph.slider.getValue(), 0.6, 1.0e-6);
    EXPECT_EQ (panel().voiceModeBox.getText(), "Mono");
    EXPECT_EQ (panel().lfoDestBox.getText(), "Filter");

    f.calls.clear();
    // The valid rows are 0 to 11, so 12 is the first one past the end and must be ignored without
    // a notification.
    panel().loadPreset (12);
    EXPECT_TRUE (f.calls.isEmpty());
}

TEST_F (ZelzelEditorPanelTest, OneKnobRewritesTheBlockAndTheDisplaysFollowModulatedMorph)
{
    panel().loadPreset (rowOf ("Morphscape"));
    // Both values are written straight into the synth, past the knobs. After the tick the display
    // shows the moving 0.9 while the knob keeps the patch's 0.3.
    synth().osc1Morph.store (0.9f);   // as modulation writes it
    synth().filterFreq.store (123.0f);
    panel().timerCallback();
    EXPECT_FLOAT_EQ (panel().oscs[0].display.morph, 0.9f);
    EXPECT_NEAR (panel().oscs[0].morph.slider.getValue(), 0.3, 1.0e-6);

    f.calls.clear();
    // Moving one knob writes the whole block from the knob positions, so the modulated 0.9 and 123
    // are replaced by the patch's 0.3 and 4000. An edit by knob is sent without the immediate
    // flag.
    panel().oscs[1].tune.slider.setValue (5.0, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (synth().osc2Tune.load(), 5.0f);
    EXPECT_FLOAT_EQ (synth().osc1Morph.load(), 0.3f);
    EXPECT_FLOAT_EQ (synth().filterFreq.load(), 4000.0f);
    EXPECT_FLOAT_EQ (panel().oscs[0].display.morph, 0.3f);
    EXPECT_EQ (f.calls, juce::StringArray ({ "edited" }));

    auto& level = panel().oscs[0].level.slider;
    // A double click returns a knob to its own default, not to the preset's value: the filter
    // frequency goes to 8000 although Morphscape has 4000.
    testing::SyntheticMouse (level).doubleClick (level.getLocalBounds().getCentre().toFloat());
    EXPECT_FLOAT_EQ (synth().osc1Level.load(), 0.7f);
    auto& freq = panel().freqKnob.slider;
    testing::SyntheticMouse (freq).doubleClick (freq.getLocalBounds().getCentre().toFloat());
    EXPECT_FLOAT_EQ (synth().filterFreq.load(), 8000.0f);
    // The title names the oscillator too, which tells apart two knobs that share the label Morph.
    EXPECT_EQ (panel().oscs[1].morph.slider.getTitle(), "Osc 2 Morph");
}

TEST_F (ZelzelEditorPanelTest, RandomPatchesKeepTheirInvariants)
{
    // Loaded once, before the loop, so its master level has to survive a hundred random patches in
    // a row.
    panel().loadPreset (rowOf ("Crystal Bell"));
    for (int seed = 0; seed < 100; ++seed)
    {
        SCOPED_TRACE (seed);
        // A fixed seed makes every patch repeatable, and the trace names the seed that failed.
        juce::Random random (seed);
        panel().randomizePatch (random);
        // Read back from the synth and not from the knobs, so the values have really arrived
        // there.
        const auto s = synth().loadSettings();
        EXPECT_FLOAT_EQ (s.masterLevel, 0.27f);   // Crystal Bell's
        EXPECT_EQ (s.osc1Fine, 0.0f);
        // The second oscillator is either off or clearly audible: levels between 0 and 0.3 are not
        // allowed. The LFO depth below follows the same idea with 0.1 as its least value.
        EXPECT_TRUE (s.osc2Level == 0.0f || (s.osc2Level >= 0.3f && s.osc2Level < 0.8f));
        if (s.filterType == 0)
            EXPECT_EQ (s.filterEnvAmount, 0.0f);
        EXPECT_TRUE (s.lfoDepth == 0.0f || s.lfoDepth >= 0.1f);
        EXPECT_TRUE (s.osc1Wavetable >= 0 && s.osc1Wavetable <= 7);
        EXPECT_TRUE (s.numVoices == 4 || s.numVoices == 6 || s.numVoices == 8);
    }
}

TEST_F (ZelzelEditorPanelTest, ANodeWithoutPluginClearsTheDisplays)
{
    panel().loadPreset (rowOf ("Morphscape"));
    // The node carries the right type name but no plugin was created for it.
    auto* bare = dynamic_cast<PluginNode*> (f.setup->addNode (std::make_unique<PluginNode>()));
    bare->internalType = "zelzel";
    panel().setNode (bare);
    // The displays had pointed into the previous synth's bank, and must let go of it when the node
    // changes.
    EXPECT_EQ (panel().oscs[0].display.bank, nullptr);
    EXPECT_EQ (panel().oscs[1].display.bank, nullptr);
    f.calls.clear();
    // Tries the three ways of editing, by random patch, preset menu and knob. Without a synth to
    // write to, none of them may report an edit.
    testing::clickButton (panel().randomizeButton);
    panel().handlePresetMenuResult (1);
    panel().oscs[0].tune.slider.setValue (3.0, juce::sendNotificationSync);
    EXPECT_TRUE (f.calls.isEmpty());
}

TEST_F (ZelzelEditorPanelTest, TheDisplaysDrawTheCurveOverTheirBackground)
{
    panel().loadPreset (rowOf ("Morphscape"));
    auto& display = panel().oscs[0].display;
    // Makes sure the layout has given the display a real size before its pixels are judged.
    ASSERT_GT (display.getWidth(), 100);
    const auto image = testing::snapshotOf (display);
    // The accent curve crosses the middle column somewhere; the corners keep the background.
    int accentPixels = 0;
    const auto accent = ZarpoLookAndFeel::getAccentColour();
    // The height of the curve at the middle depends on the patch, so the whole column is searched.
    // The margin of 40 per channel accepts pixels softened by antialiasing.
    for (int y = 0; y < image.getHeight(); ++y)
    {
        const auto c = image.getPixelAt (image.getWidth() / 2, y);
        if (std::abs (c.getRed() - accent.getRed()) < 40 && std::abs (c.getGreen() - accent.getGreen()) < 40
            && std::abs (c.getBlue() - accent.getBlue()) < 40)
            ++accentPixels;
    }
    EXPECT_GT (accentPixels, 0);
    testing::saveShot (testing::snapshotOf (panel(), 1200, 440), "InstrumentEditors", "zelzel_morphscape");
}
} // namespace zarpo

namespace zarpo
{
// The docked editor is shorter than the rows need at their full heights: the filter and LFO rows
// give way so that the effects row still shows whole knobs; a tall panel keeps the full rows.
TEST_F (ZelzelEditorPanelTest, EffectsRowKeepsWholeKnobsInTheDockedEditor)
{
    // knobHeight is the least height for the knobs listed below, while filterAmpHeight is the
    // exact height of the filter row.
    struct Case { const char* name; int width, height; int knobHeight, filterAmpHeight; };
    const Case cases[] {
        { "docked", 900, panel().getPreferredHeight(), 50, 76 },
        { "tall", 1200, 600, 56, 96 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Changing the bounds lays out the children at once, so their positions can be read
        // straight away.
        panel().setBounds (0, 0, c.width, c.height);
        const std::pair<const char*, juce::Component*> knobs[] {
            { "chorus speed", &panel().chorusSpeedKnob }, { "reverb mix", &panel().reverbMixKnob },
            { "voices", &panel().voicesKnob },            { "master level", &panel().masterLevelKnob },
            { "gain", &panel().gainKnob },                { "pan", &panel().panKnob },
        };
        for (const auto& [name, knob] : knobs)
        {
            SCOPED_TRACE (name);
            EXPECT_GE (knob->getHeight(), c.knobHeight);
            if (c.width >= 1200) // at 900 the row's sections run out before the output's pan
                EXPECT_EQ (knob->getWidth(), 60);
            EXPECT_LE (knob->getBottom(), c.height);
        }
        // The knob is 30 pixels shorter than its row: 46 of 76 when docked, 66 of 96 when tall.
        EXPECT_EQ (panel().freqKnob.getHeight(), c.filterAmpHeight - 30);
        EXPECT_GE (panel().filterTypeBox.getHeight(), 22);
        EXPECT_GE (panel().chorusToggle.getHeight(), 28);
        // The toggle must end before the first knob begins, and the LFO row above must end before
        // the effects row starts, so shrinking the rows cannot make them overlap.
        EXPECT_LE (panel().chorusToggle.getRight(), panel().chorusSpeedKnob.getX());
        EXPECT_GE (panel().voiceModeBox.getHeight(), 28);
        EXPECT_LE (panel().lfoDepthKnob.getBottom(), panel().chorusSpeedKnob.getY());
    }
    testing::saveShot (testing::snapshotOf (panel(), 900, panel().getPreferredHeight()), "InstrumentEditors", "zelzel_docked");
}
} // namespace zarpo
