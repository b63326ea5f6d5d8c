/*
 * Opens each built-in effect on a real plug-in and checks its panel: knob layout, presets,
 * randomizing, double-click resets, the presets menu and gain modulation. A test calls open() with
 * the effect's word, which loads a node and puts a new panel on it, then acts on the panel and
 * compares the sliders with the plug-in's parameters or stored properties, so a value that is
 * shown but not written fails. The panel's callbacks land as words in the shared edits list, which
 * tells how often and how urgently a change was reported. open() has to come before param() and
 * slider(), which use the current node and panel.
 */
#include "ui/editors/InternalEffectEditorPanel.h"

#include "audio/InternalEffectPresets.h"
#include "composition/PluginNode.h"
#include "engine/plugins/ChorusPlugin.h"
#include "engine/plugins/DelayPlugin.h"
#include "engine/plugins/LowPassPlugin.h"
#include "engine/plugins/PhaserPlugin.h"
#include "ui/support/MenuCapture.h"
#include "ui/support/ScopedLookAndFeel.h"
#include "ui/support/SyntheticInput.h"
#include "ui/support/UiSnapshot.h"
#include "ui/support/UiTestProject.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>

namespace zarpo
{
namespace
{
/** A project, one built-in effect node of the word and its panel, wired as the window wires it. */
struct EffectPanelFixture : ::testing::Test
{
    // Can be called many times in a test: each call loads another node and replaces the panel,
    // while edits keeps its entries. With shownAs the node claims to be a different effect than
    // its plug-in, which lets a test build a mismatch.
    void open (const juce::String& word, const juce::String& shownAs = {})
    {
        node = setup->loadInternalEffectAsNode (word);
        // A failed ASSERT leaves only this function, not the calling test, but it keeps
        // makePanel() from running on a missing node.
        ASSERT_NE (node, nullptr);
        ASSERT_NE (node->plugin, nullptr);
        if (shownAs.isNotEmpty())
            node->internalType = shownAs;
        makePanel (node);
    }

    // Kept apart from open() so that a test can show a node of its own, even one without a
    // plug-in. It does not set the node member, so param() still refers to the last opened effect.
    void makePanel (CompositionNode* shown)
    {
        panel = std::make_unique<InternalEffectEditorPanel> (shown);
        // The project and the callbacks are set after construction, so nothing the constructor
        // fills in can appear in edits.
        panel->project = setup.project.get();
        // The flag separates whole-patch changes from small ones: presets and the randomizer log
        // "now" once, a single knob or the mode box logs "later".
        panel->onNodeEdited = [this] (bool now) { edits.add (now ? "now" : "later"); };
        panel->onSavePreset = [this] { edits.add ("save"); };
        panel->onBrowsePresets = [this] { edits.add ("browse"); };
        panel->setSize (1000, 130);
    }

    // Takes the plug-in's parameter ID, not the knob's caption: the knob "Lo Gain" is the
    // parameter "Low-pass gain". The ID has to exist, since the result is used unchecked.
    float param (const char* id) const { return node->plugin->getAutomatableParameterByID (id)->getCurrentValue(); }
    juce::Slider& slider (const char* caption)
    {
        auto* knob = panel->findKnob (caption);
        // ASSERT macros work only in functions that return void, so EXPECT reports the missing
        // caption here.
        EXPECT_NE (knob, nullptr) << caption;
        return knob->slider;
    }
    // Lists the effect's own knobs in panel order. Gain and Pan belong to the node and are not
    // among getControls().
    juce::StringArray captions() const
    {
        juce::StringArray list;
        for (const auto& control : panel->getControls())
            list.add (control->caption);
        return list;
    }

    // Members are destroyed in reverse order, so the panel goes before the project that holds its
    // node and before the look-and-feel it draws with. Keep it declared after both.
    testing::ScopedLookAndFeel lookAndFeel;
    testing::UiTestProject setup;
    PluginNode* node = nullptr;
    std::unique_ptr<InternalEffectEditorPanel> panel;
    juce::StringArray edits;
};

// Feeds the plug-in directly, without a playback graph, and returns the sum of squares over both
// channels. The figure has no absolute meaning; it only serves to compare two settings of one
// plug-in.
float tailEnergy (engine::Plugin& reverb)
{
    // An impulse, then 1.5 s of silence; the energy after the first half second is the tail.
    constexpr double rate = 44100.0;
    constexpr int block = 512;
    // The plug-in has to learn the sample rate and block size before the first applyToBuffer().
    reverb.initialise ({ rate, block });
    juce::AudioBuffer<float> buffer (2, block);
    double energy = 0.0;
    // Only whole blocks are processed: 1.5 s is 66150 samples, which takes 130 blocks and ends at
    // 66560.
    for (int start = 0; start < (int) (1.5 * rate); start += block)
    {
        // The plug-in works in place, so the buffer still holds the last block's output. Without
        // the clear the reverb would be fed its own tail.
        buffer.clear();
        if (start == 0)
            buffer.setSample (0, 0, 1.0f), buffer.setSample (1, 0, 1.0f);
        engine::PluginRenderContext rc;
        rc.destBuffer = &buffer;
        rc.bufferNumSamples = block;
        rc.isPlaying = true;
        reverb.applyToBuffer (rc);
        // Whole blocks are counted, from the first one that starts at or after sample 22050. That
        // is block 44 at 22528, long after the dry impulse has passed.
        if (start >= (int) (0.5 * rate))
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < block; ++i)
                    energy += (double) buffer.getSample (ch, i) * buffer.getSample (ch, i);
    }
    return (float) energy;
}
} // namespace

TEST_F (EffectPanelFixture, EachEffectBuildsItsKnobsInTableOrderThenGainAndPan)
{
    const std::pair<const char*, juce::StringArray> cases[] = {
        { "reverb", { "Room Size", "Damp", "Wet", "Dry", "Width" } },
        { "delay", { "Feedback", "Mix", "Length" } },
        { "eq", { "Lo Freq", "Lo Gain", "Lo Q", "M1 Freq", "M1 Gain", "M1 Q", "M2 Freq", "M2 Gain", "M2 Q", "Hi Freq", "Hi Gain", "Hi Q" } },
        { "compressor", { "Threshold", "Ratio", "Attack", "Release", "Output" } },
        { "chorus", { "Depth", "Width", "Speed", "Mix" } },
        { "phaser", { "Depth", "Rate", "Feedback" } },
        { "filter", { "Frequency" } },
    };
    for (const auto& [word, expected] : cases)
    {
        SCOPED_TRACE (word);
        open (word);
        EXPECT_EQ (captions(), expected);
        // Comparing two truth values catches both a filter without its mode box and a mode box on
        // another effect.
        EXPECT_EQ ((panel->getModeBox() != nullptr), juce::String (word) == "filter");
        EXPECT_EQ (panel->gainKnob.slider.getTitle(), "Gain");
        EXPECT_EQ (panel->gainKnob.slider.getTooltip(), "Node output gain");
        EXPECT_EQ (panel->panKnob.slider.getTooltip(), "Node stereo position");
        EXPECT_EQ (panel->randomizeButton.getTooltip(), "Randomize parameters");
        EXPECT_EQ (panel->presetsButton.getTooltip(), "Save or load presets");
        EXPECT_EQ (panel->getPreferredHeight(), 130);
        // Gain and Pan follow the last effect knob after 12 px.
        const auto& last = *panel->getControls().back()->knob;
        // Measured from the last knob rather than from a fixed position, so the same check holds
        // for the filter's single knob and the equaliser's twelve.
        EXPECT_EQ (panel->gainKnob.getX(), last.getRight() + 12);
        EXPECT_EQ (panel->panKnob.getX(), panel->gainKnob.getRight() + 4);
        testing::saveShot (testing::snapshotOf (*panel), "InternalEffectEditorPanel", juce::String ("default-") + word);
    }
}

TEST_F (EffectPanelFixture, WithoutAPlugInOrOfAnotherClassOnlyTheFrameIsShownAndActionsDoNothing)
{
    // The panel keeps a pointer to this local node until open() below replaces the panel, so that
    // later call also ends the panel's use of it.
    PluginNode bare;
    bare.internalType = "reverb";
    makePanel (&bare);
    EXPECT_TRUE (panel->getControls().empty());
    testing::clickButton (panel->randomizeButton);
    panel->loadPreset (0);
    EXPECT_TRUE (edits.isEmpty());

    // "filter" over a reverb plug-in: no mode box, no knob, and the row starts with Gain.
    open ("reverb", "filter");
    EXPECT_TRUE (panel->getControls().empty());
    EXPECT_EQ (panel->getModeBox(), nullptr);
    // With no knob in the row, Gain starts after the 8 px margin and the usual 12 px gap.
    EXPECT_EQ (panel->gainKnob.getX(), panel->getContentBounds().getX() + 8 + 12);
    // Read before both actions and compared after them, which shows that the plug-in itself was
    // left alone and not merely that no edit was reported.
    const float room = param ("room size");
    panel->loadPreset (1);
    panel->randomizePatch();
    EXPECT_FLOAT_EQ (param ("room size"), room);
    EXPECT_TRUE (edits.isEmpty());
}

TEST_F (EffectPanelFixture, DoubleClickingAKnobReturnsItToItsTableValueAndWritesIt)
{
    struct Case
    {
        const char* word;
        const char* caption;
        double expected;
    };
    const Case cases[] = {
        { "filter", "Frequency", 22000 }, { "reverb", "Dry", 1.0 }, { "reverb", "Wet", 0.33 },
        { "delay", "Feedback", -12 },     { "delay", "Length", 250 }, { "eq", "M2 Freq", 2000 },
        { "eq", "Hi Q", 0.7 },            { "compressor", "Attack", 10 }, { "chorus", "Mix", 0.3 },
        { "phaser", "Feedback", 0.5 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.word) + " " + c.caption);
        open (c.word);
        auto& s = slider (c.caption);
        // The knob is first moved to its minimum, so one that already stands at its table value
        // can't pass without the double-click doing its work.
        s.setValue (s.getMinimum(), juce::sendNotificationSync);
        testing::SyntheticMouse mouse (s);
        mouse.doubleClick (s.getLocalBounds().getCentre().toFloat());
        EXPECT_NEAR (s.getValue(), c.expected, 1e-6);
    }
    // The written values reach the plug-in.
    open ("filter");
    testing::SyntheticMouse (slider ("Frequency")).doubleClick ({ 20.0f, 20.0f });
    EXPECT_FLOAT_EQ (param ("frequency"), 22000.0f);
    open ("delay");
    // 900 makes the return to 250 a real change. Length is read from the plug-in's lengthMs,
    // because param() reaches automatable parameters only.
    slider ("Length").setValue (900, juce::sendNotificationSync);
    testing::SyntheticMouse (slider ("Length")).doubleClick ({ 20.0f, 20.0f });
    EXPECT_EQ (dynamic_cast<engine::DelayPlugin&> (*node->plugin).lengthMs.get(), 250);
}

TEST_F (EffectPanelFixture, TheFilterModeBoxReadsAndWritesTheStoredText)
{
    // Text that names no known mode is shown as the first entry: "notch" selects id 1, Low Pass.
    const std::pair<const char*, int> stored[] = { { "lowpass", 1 }, { "", 1 }, { "notch", 1 }, { "highpass", 2 }, { "bandpass", 3 } };
    for (const auto& [text, id] : stored)
    {
        SCOPED_TRACE (text);
        open ("filter");
        node->plugin->state.setProperty ("mode", text, nullptr);
        // The text was written straight into the state, so the plug-in's own mode is brought into
        // line before the panel reads it.
        dynamic_cast<engine::LowPassPlugin&> (*node->plugin).mode.refresh();
        panel->updateFromPlugin();
        EXPECT_EQ (panel->getModeBox()->getSelectedId(), id);
        EXPECT_EQ (panel->getModeBox()->getText(), id == 1 ? "Low Pass" : (id == 2 ? "High Pass" : "Band Pass"));
    }
    // Showing a stored mode must not count as an edit, so five loads and updates leave the list
    // empty.
    EXPECT_TRUE (edits.isEmpty());

    // The last case left the box on id 3, so both selections below are real changes and each one
    // notifies.
    panel->getModeBox()->setSelectedId (2, juce::sendNotificationSync);
    EXPECT_EQ (node->plugin->state.getProperty ("mode").toString(), "highpass");
    panel->getModeBox()->setSelectedId (1, juce::sendNotificationSync);
    EXPECT_EQ (node->plugin->state.getProperty ("mode").toString(), "lowpass");
    EXPECT_EQ (edits, juce::StringArray ({ "later", "later" }));

    // The mode column: the box 4 px in and 24 high at the top, the label below it, then 8 px to the knob.
    auto* box = panel->getModeBox();
    const auto content = panel->getContentBounds().reduced (8, 4);
    EXPECT_EQ (box->getBounds(), juce::Rectangle<int> (content.getX() + 4, content.getY(), 82, 24));
    EXPECT_EQ (panel->getModeLabel()->getY(), content.getY() + 28);
    // The 98 px are made up of 4 + 82 + 4 for the box with its margins, plus the 8 px gap.
    EXPECT_EQ (panel->findKnob ("Frequency")->getX(), content.getX() + 98);
    EXPECT_EQ (panel->getModeLabel()->getText(), "Mode");
}

TEST_F (EffectPanelFixture, TelephoneSetsAllTwelveEqualiserValuesWithOneImmediateSnapshot)
{
    open ("eq");
    panel->loadPreset (5);
    // The IDs, the expected values and the panel's controls share one order, Lo, M1, M2, Hi with
    // frequency, gain and Q in each, so a single index serves all three.
    const char* ids[] = { "Low-pass freq", "Low-pass gain", "Low-pass Q", "Mid freq 1", "Mid gain 1", "Mid Q 1",
                          "Mid freq 2",    "Mid gain 2",    "Mid Q 2",    "High-pass freq", "High-pass gain", "High-pass Q" };
    const float expected[] = { 300, -12, 1, 800, 2, 1, 3000, 2, 1, 4000, -12, 1 };
    for (size_t i = 0; i < 12; ++i)
    {
        EXPECT_FLOAT_EQ (param (ids[i]), expected[i]) << ids[i];
        EXPECT_NEAR (panel->getControls()[i]->knob->slider.getValue(), expected[i], 1e-4) << ids[i];
    }
    // Twelve values were written but only one entry may appear; a report for each knob would log
    // twelve.
    EXPECT_EQ (edits, juce::StringArray ("now"));

    edits.clear();
    slider ("Lo Gain").setValue (3.0, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (param ("Low-pass gain"), 3.0f);
    EXPECT_EQ (edits, juce::StringArray ("later"));

    // The knobs stand in three groups of three, 12 px apart beyond the 4 px gap.
    EXPECT_EQ (panel->findKnob ("Lo Q")->getX(), panel->findKnob ("Lo Gain")->getRight() + 4);
    EXPECT_EQ (panel->findKnob ("M1 Freq")->getX(), panel->findKnob ("Lo Q")->getRight() + 16);
    testing::saveShot (testing::snapshotOf (*panel), "InternalEffectEditorPanel", "eq-telephone");
}

TEST_F (EffectPanelFixture, EveryPresetRowIsWrittenAndShownAtOnce)
{
    open ("reverb");
    // Rows count from 0, so 7 is the eighth preset. Each block below checks the plug-in's value
    // and then the knob, since a preset has to reach both without waiting for a timer tick.
    panel->loadPreset (7);
    EXPECT_FLOAT_EQ (param ("room size"), 0.85f);
    EXPECT_FLOAT_EQ (param ("wet level"), 0.65f);
    EXPECT_NEAR (slider ("Dry").getValue(), 0.35, 1e-6);
    testing::saveShot (testing::snapshotOf (*panel), "InternalEffectEditorPanel", "reverb-wash");

    open ("delay");
    panel->loadPreset (2);
    EXPECT_FLOAT_EQ (param ("feedback"), -8.0f);
    // 375 ms is three quarters of a 500 ms beat, a dotted eighth at 120 BPM.
    EXPECT_EQ (dynamic_cast<engine::DelayPlugin&> (*node->plugin).lengthMs.get(), 375);
    EXPECT_DOUBLE_EQ (slider ("Length").getValue(), 375.0);
    testing::saveShot (testing::snapshotOf (*panel), "InternalEffectEditorPanel", "delay-dotted-eighth");

    open ("compressor");
    panel->loadPreset (4);
    EXPECT_FLOAT_EQ (param ("threshold"), 0.1f);
    EXPECT_FLOAT_EQ (param ("ratio"), 20.0f);
    EXPECT_FLOAT_EQ (param ("output gain"), 6.0f);
    testing::saveShot (testing::snapshotOf (*panel), "InternalEffectEditorPanel", "compressor-limiter");

    // Stored-property knobs: shown by the row at once, though the timer never refreshes them.
    open ("chorus");
    auto& chorus = dynamic_cast<engine::ChorusPlugin&> (*node->plugin);
    panel->loadPreset (3);
    EXPECT_FLOAT_EQ (chorus.speedHz.get(), 5.0f);
    EXPECT_NEAR (slider ("Speed").getValue(), 5.0, 1e-6);
    EXPECT_NEAR (slider ("Mix").getValue(), 0.5, 1e-6);
    testing::saveShot (testing::snapshotOf (*panel), "InternalEffectEditorPanel", "chorus-vibrato");
    // The depth changes in the plug-in only. After a tick the knob still shows 3, the value from
    // the preset row, not 12.
    chorus.depthMs.setValue (12.0f);
    panel->timerCallback();
    EXPECT_NEAR (slider ("Depth").getValue(), 3.0, 1e-6);

    open ("phaser");
    auto& phaser = dynamic_cast<engine::PhaserPlugin&> (*node->plugin);
    panel->loadPreset (4);
    EXPECT_FLOAT_EQ (phaser.feedback.get(), 0.85f);
    EXPECT_NEAR (slider ("Feedback").getValue(), 0.85, 1e-6);
    testing::saveShot (testing::snapshotOf (*panel), "InternalEffectEditorPanel", "phaser-resonant");

    open ("filter");
    panel->loadPreset (8);
    EXPECT_FLOAT_EQ (param ("frequency"), 1200.0f);
    // A filter row carries a mode besides the frequency, so the stored text and the box have to
    // follow it too.
    EXPECT_EQ (node->plugin->state.getProperty ("mode").toString(), "bandpass");
    EXPECT_EQ (panel->getModeBox()->getSelectedId(), 3);
    testing::saveShot (testing::snapshotOf (*panel), "InternalEffectEditorPanel", "filter-vocal-focus");

    // Rows outside the table change nothing.
    edits.clear();
    // Row 10 lies past the end of the table and -1 before its start. An accepted row would log
    // "now", so an empty list shows that both were turned away.
    panel->loadPreset (10);
    panel->loadPreset (-1);
    EXPECT_TRUE (edits.isEmpty());
}

TEST_F (EffectPanelFixture, ThePresetsMenuListsTheRowsAndHandsOnSaveAndBrowse)
{
    open ("filter");
    // Has to exist before the button is clicked, as it receives the menu in place of the screen
    // and lets the test answer it.
    testing::MenuCapture menus;
    testing::clickButton (panel->presetsButton);
    ASSERT_EQ (menus.count(), 1);
    EXPECT_EQ (menus.last().target, &panel->presetsButton);
    const auto& items = menus.last().items;
    ASSERT_EQ (items.front().text, "Built-in Presets");
    // The count comes from the preset table itself, so adding a row doesn't break this line, but
    // the last row's name below is fixed.
    EXPECT_EQ (items.front().subMenu.size(), filterPresets.size());
    EXPECT_EQ (items.front().subMenu.back().text, "Mid Scoop");
    EXPECT_EQ (menus.lastTexts(), juce::StringArray ({ "Built-in Presets", "Save as Preset...", "Browse All..." }));

    menus.dismiss();
    EXPECT_TRUE (edits.isEmpty());

    testing::clickButton (panel->presetsButton);
    // Preset ids are looked up by their text in the newest menu. Each click opens another menu, so
    // the items are fetched again here.
    menus.choose (testing::MenuCapture::idOf (menus.last().items, "Sub Remove"));
    EXPECT_FLOAT_EQ (param ("frequency"), 80.0f);
    testing::clickButton (panel->presetsButton);
    // 10000 stands for saving and 10001 for browsing, as the order of the entries in edits
    // confirms. One menu takes one choice, so the button is clicked before each.
    menus.choose (10000);
    testing::clickButton (panel->presetsButton);
    menus.choose (10001);
    EXPECT_EQ (edits, juce::StringArray ({ "now", "save", "browse" }));
}

TEST_F (EffectPanelFixture, TheEqualiserRandomizerLeavesFortyPercentOfGainsFlat)
{
    open ("eq");
    int flat = 0, total = 0;
    // Fixed seeds make every run draw the same values. 400 seeds with 4 gains each give 1600
    // samples.
    for (int seed = 1; seed <= 400; ++seed)
    {
        juce::Random random (seed);
        panel->randomizePatch (random);
        for (const char* id : { "Low-pass gain", "Mid gain 1", "Mid gain 2", "High-pass gain" })
        {
            const float gain = param (id);
            ++total;
            // An exact comparison is right here: a flat band is set to exactly 0, while a draw
            // from -8 to 8 practically never hits it.
            if (gain == 0.0f)
                ++flat;
            else
                EXPECT_TRUE (gain >= -8.0f && gain <= 8.0f) << gain;
        }
        EXPECT_TRUE (param ("Low-pass freq") >= 40.0f && param ("Low-pass freq") <= 300.0f);
        EXPECT_TRUE (param ("High-pass freq") >= 4000.0f && param ("High-pass freq") <= 16000.0f);
        EXPECT_TRUE (param ("Mid Q 1") >= 0.3f && param ("Mid Q 1") <= 3.0f);
    }
    // Of 1600 gains about 640 should be flat, and 560 to 720 pass. The standard deviation is near
    // 0.012, so the margin of 0.05 is about four times as wide.
    EXPECT_NEAR ((double) flat / total, 0.4, 0.05);
}

TEST_F (EffectPanelFixture, RandomizingStaysWithinEachEffectsRanges)
{
    // The limits are in the plug-in's own units and both ends are allowed.
    struct Range
    {
        const char* word;
        const char* id;
        float lo, hi;
    };
    const Range ranges[] = {
        { "reverb", "room size", 0.1f, 0.95f }, { "reverb", "dry level", 0.3f, 1.0f },
        { "delay", "feedback", -25.0f, -3.0f }, { "delay", "mix proportion", 0.1f, 0.5f },
        { "compressor", "ratio", 1.5f, 12.0f }, { "compressor", "attack", 0.5f, 100.0f },
        { "filter", "frequency", 200.0f, 15000.0f },
    };
    for (const auto& r : ranges)
    {
        SCOPED_TRACE (juce::String (r.word) + " " + r.id);
        open (r.word);
        for (int seed = 1; seed <= 50; ++seed)
        {
            juce::Random random (seed);
            panel->randomizePatch (random);
            EXPECT_TRUE (param (r.id) >= r.lo && param (r.id) <= r.hi) << param (r.id);
        }
    }

    open ("compressor");
    // Row 1 puts the output gain at 3, and the randomizer has to leave it there whatever the seed,
    // so that a random patch doesn't change the make-up level.
    panel->loadPreset (1);
    for (int seed = 1; seed <= 20; ++seed)
    {
        juce::Random random (seed);
        panel->randomizePatch (random);
        EXPECT_FLOAT_EQ (param ("output gain"), 3.0f);
    }

    open ("delay");
    // A random length has to be one of these ten values; merely lying between 80 and 1000 is not
    // enough.
    const juce::Array<int> lengths { 80, 125, 167, 188, 250, 333, 375, 500, 750, 1000 };
    std::set<juce::String> modes;
    for (int seed = 1; seed <= 50; ++seed)
    {
        juce::Random random (seed);
        panel->randomizePatch (random);
        EXPECT_TRUE (lengths.contains (dynamic_cast<engine::DelayPlugin&> (*node->plugin).lengthMs.get()));
    }

    open ("filter");
    for (int seed = 1; seed <= 100; ++seed)
    {
        juce::Random random (seed);
        panel->randomizePatch (random);
        // The set drops repeats, so after 100 seeds it has to hold exactly the three modes: one
        // never drawn fails as much as an unknown one.
        modes.insert (node->plugin->state.getProperty ("mode").toString());
    }
    EXPECT_EQ (modes, (std::set<juce::String> { "lowpass", "highpass", "bandpass" }));

    open ("chorus");
    auto& chorus = dynamic_cast<engine::ChorusPlugin&> (*node->plugin);
    edits.clear();
    // The button takes no seed, so its result can only be checked against the range and against
    // the knob.
    testing::clickButton (panel->randomizeButton);
    EXPECT_TRUE (chorus.depthMs.get() >= 1.0f && chorus.depthMs.get() <= 15.0f);
    // The knob may round what it shows, hence a wider tolerance than the 1e-6 used for exact
    // values.
    EXPECT_NEAR (slider ("Depth").getValue(), chorus.depthMs.get(), 0.051);
    EXPECT_EQ (edits, juce::StringArray ("now"));
}

TEST_F (EffectPanelFixture, GainModulationMovesTheKnobWithoutWritingTheNode)
{
    open ("delay");
    panel->gainKnob.slider.setValue (-3.0, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (node->gainDb, -3.0f);
    auto* gain = node->findParam ("gain");
    ASSERT_NE (gain, nullptr);

    // The knob shows the node's gain plus the modulation, held at its upper end: -3 + 2 = -1, but
    // -3 + 20 = 17 is shown as 6. A tiny modulation still reads as -3.
    const std::pair<float, double> cases[] = { { 0.0f, -3.0 }, { 1.0e-7f, -3.0 }, { 2.0f, -1.0 }, { 20.0f, 6.0 } };
    for (const auto& [modulation, shown] : cases)
    {
        gain->modulation = modulation;
        panel->timerCallback();
        EXPECT_NEAR (panel->gainKnob.slider.getValue(), shown, 1e-6) << modulation;
        // If a tick wrote the shown value back, the modulation would be added again each time: -3,
        // -1, 1 and so on.
        EXPECT_FLOAT_EQ (node->gainDb, -3.0f);
    }

    // Parameter knobs follow the engine on each tick.
    node->plugin->getAutomatableParameterByID ("mix proportion")->setParameter (0.8f, juce::sendNotification);
    panel->timerCallback();
    EXPECT_NEAR (slider ("Mix").getValue(), 0.8, 1e-6);

    testing::SyntheticMouse (panel->panKnob.slider).doubleClick ({ 20.0f, 20.0f });
    EXPECT_FLOAT_EQ (node->pan, 0.0f);
}

TEST_F (EffectPanelFixture, WashAudiblyLengthensTheReverbTail)
{
    open ("reverb");
    const float before = tailEnergy (*node->plugin);
    panel->loadPreset (7);
    const float wash = tailEnergy (*node->plugin);
    // The same plug-in is measured before and after the preset. Four times the energy is about 6
    // dB more tail, well beyond rounding.
    EXPECT_GT (wash, 4.0f * before);
}
} // namespace zarpo
