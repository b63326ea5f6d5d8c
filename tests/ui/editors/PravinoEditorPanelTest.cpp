/*
 * Checks how the four-oscillator synth panel moves values between its controls and the plug-in:
 * loading patches, writing edits, refreshing on a tick and randomizing. Most tests load a named
 * patch first, change either the plug-in or a control, and then read the other side. The direction
 * matters, because one edit writes the panel's values back over the plug-in's, while a tick copies
 * only part of the plug-in's state to the panel. Recorded calls show whether a step counted as an
 * edit.
 */
#include "ui/editors/PravinoEditorPanel.h"

#include "ui/editors/InstrumentEditorFixture.h"
#include "ui/support/UiSnapshot.h"

#include <gtest/gtest.h>

namespace zarpo
{
namespace
{
struct PravinoEditorPanelTest : ::testing::Test
{
    testing::InstrumentEditorFixture<PravinoEditorPanel> f { "pravino" };
    PravinoEditorPanel& panel() { return *f.panel; }
    engine::FourOscPlugin& synth() { return *f.panel->synth; }
    // A name that is not in the list gives -1, which loadPreset() ignores, so a misspelt name
    // would leave the previous patch in place.
    int rowOf (const char* name) { return panel().getBuiltInPresetNames().indexOf (name); }
};

/** Counts the changes the plug-in's state tree sends. */
struct TreeChanges : juce::ValueTree::Listener
{
    // A JUCE listener belongs to the ValueTree object it was added to, not to the shared data. The
    // struct therefore keeps its own copy and adds and removes itself on that one; changes in
    // child trees are reported too.
    explicit TreeChanges (juce::ValueTree t) : tree (t) { tree.addListener (this); }
    ~TreeChanges() override { tree.removeListener (this); }
    void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier& id) override { changed.add (id.toString()); }
    juce::ValueTree tree;
    juce::StringArray changed;
};
} // namespace

TEST_F (PravinoEditorPanelTest, TheMenuListsTheTenPatchesAndEachLoadsItsValues)
{
    EXPECT_EQ (panel().getBuiltInPresetNames(),
               juce::StringArray ({ "Pluck", "Velvet", "Blade", "Glass", "Drift", "Ember", "Frost", "Volt", "Haze", "Spark" }));

    // Cells of the patch table: oscillator 2's shape, level and tune; filter type, freq; amp
    // attack and sustain; master level; voice mode and voices.
    struct Row
    {
        const char* name;
        int osc2Shape;
        float osc2Level, osc2Tune;
        int filterType;
        float freq, ampAttack, ampSustain, master;
        int voiceMode, voices;
    };
    // Six of the ten patches, which between them use voice modes 0, 1 and 2 and filter types 0, 1
    // and 3.
    const Row rows[] = {
        { "Pluck", 3, -9, 0, 1, 85, 0.001f, 0, -9.3f, 2, 8 },
        { "Velvet", 1, -10, 12, 1, 95, 0.6f, 85, -9.0f, 2, 8 },
        { "Glass", 1, -12, 12, 0, 69, 0.001f, 0, -6, 2, 8 },
        { "Ember", 5, -8, 0, 1, 60, 0.001f, 60, -4, 0, 1 },
        { "Volt", 3, -10, 12, 1, 80, 0.001f, 75, -6, 1, 1 },
        { "Spark", 5, -8, 7, 3, 65, 0.001f, 0, -6, 2, 8 },
    };
    for (const auto& r : rows)
    {
        SCOPED_TRACE (r.name);
        f.calls.clear();
        panel().loadPreset (rowOf (r.name));
        // A load reports one immediate edit, however many parameters it sets.
        EXPECT_EQ (f.calls, juce::StringArray ({ "edited now" }));
        EXPECT_EQ (synth().oscParams[1]->waveShape.get(), r.osc2Shape);
        EXPECT_FLOAT_EQ (synth().oscParams[1]->level->getCurrentValue(), r.osc2Level);
        EXPECT_FLOAT_EQ (synth().oscParams[1]->tune->getCurrentValue(), r.osc2Tune);
        EXPECT_EQ (synth().filterType.get(), r.filterType);
        EXPECT_FLOAT_EQ (synth().filterFreq->getCurrentValue(), r.freq);
        EXPECT_FLOAT_EQ (synth().ampAttack->getCurrentValue(), r.ampAttack);
        EXPECT_FLOAT_EQ (synth().ampSustain->getCurrentValue(), r.ampSustain);
        EXPECT_FLOAT_EQ (synth().masterLevel->getCurrentValue(), r.master);
        EXPECT_EQ (synth().voiceMode.get(), r.voiceMode);
        EXPECT_EQ (synth().voices.get(), r.voices);
        // The controls show what was loaded.
        EXPECT_EQ (panel().oscRows[1].wave.getSelectedId(), r.osc2Shape + 1);
        // Item ids are one above the stored value, since id 0 means no selection in a JUCE combo
        // box: Velvet's filter type 1 is item 2.
        EXPECT_EQ (panel().filterTypeBox.getSelectedId(), r.filterType + 1);
        EXPECT_NEAR (panel().freqKnob.slider.getValue(), r.freq, 0.051);
        // The plug-in holds sustain in percent and the envelope as a fraction, so 85 shows as
        // 0.85.
        EXPECT_NEAR (panel().ampEnvelope.getSustain(), r.ampSustain / 100.0f, 1.0e-5);
    }
    panel().loadPreset (rowOf ("Ember"));
    EXPECT_EQ (panel().voiceModeBox.getText(), "Mono");
    EXPECT_EQ (panel().voicesKnob.slider.getValue(), 1.0);

    f.calls.clear();
    // Valid rows are 0 to 9; an index just outside either end loads nothing and reports nothing.
    panel().loadPreset (10);
    panel().loadPreset (-1);
    EXPECT_TRUE (f.calls.isEmpty());
}

TEST_F (PravinoEditorPanelTest, AShapeOutsideTheListShowsNoItemAndSurvivesTheNextEdit)
{
    // Both patches give the third oscillator shape 6, for which the box has no item.
    for (const char* name : { "Frost", "Haze" })
    {
        SCOPED_TRACE (name);
        panel().loadPreset (rowOf (name));
        EXPECT_EQ (synth().oscParams[2]->waveShape.get(), 6);
        EXPECT_EQ (panel().oscRows[2].wave.getSelectedId(), 0);

        // Any edit writes the other controls too, so a box without a selection has to be skipped.
        // Turning its id 0 into a value would give -1 and lose the 6.
        panel().resoKnob.slider.setValue (40.0, juce::sendNotificationSync);
        EXPECT_EQ (synth().oscParams[2]->waveShape.get(), 6);
        EXPECT_FLOAT_EQ (synth().filterResonance->getCurrentValue(), 40.0f);
    }
}

TEST_F (PravinoEditorPanelTest, OneChangeWritesEveryControlButOnlyChangedChoices)
{
    panel().loadPreset (rowOf ("Velvet"));
    // Values changed behind the panel's back, as automation would.
    synth().filterFreq->setParameter (20.0f, juce::sendNotification);
    synth().oscParams[3]->tune->setParameter (30.0f, juce::sendNotification);
    synth().ampAttack->setParameter (8.0f, juce::sendNotification);
    panel().updateFromPlugin();
    // The attack of 8 is beyond the envelope's limit, so the panel holds 5 from here on.
    EXPECT_FLOAT_EQ (panel().ampEnvelope.getAttack(), 5.0f);
    // Now the plug-in moves away from what the panel shows: the knobs still hold 20 and 30 while
    // the synth has 100 and -30.
    synth().filterFreq->setParameter (100.0f, juce::sendNotification);
    synth().oscParams[3]->tune->setParameter (-30.0f, juce::sendNotification);

    // Starts listening only now, so the list holds the changes made by the single edit below and
    // not the setup.
    TreeChanges changes (synth().state);
    f.calls.clear();
    panel().levelKnob.slider.setValue (-10.0, juce::sendNotificationSync);

    EXPECT_EQ (f.calls, juce::StringArray ({ "edited" }));
    EXPECT_FLOAT_EQ (synth().masterLevel->getCurrentValue(), -10.0f);
    // The level edit pushed every knob, so the frequency returns to 20, the tune to 30, and the
    // attack becomes the limited 5 instead of 8.
    EXPECT_NEAR (synth().filterFreq->getCurrentValue(), 20.0f, 0.051f);
    EXPECT_FLOAT_EQ (synth().oscParams[3]->tune->getCurrentValue(), 30.0f);
    EXPECT_FLOAT_EQ (synth().ampAttack->getCurrentValue(), 5.0f);
    // Choices are written only when they differ from the plug-in's value. An unconditional write
    // would put the voice count and modes among these changes.
    for (const auto& id : changes.changed)
        EXPECT_FALSE (id.containsIgnoreCase ("shape") || id == "filterType" || id == "voiceMode" || id == "voices") << id;

    panel().voiceModeBox.setSelectedId (2, juce::sendNotificationSync);
    EXPECT_EQ (synth().voiceMode.get(), 1);
}

TEST_F (PravinoEditorPanelTest, TheTimerRefreshesTheKnobsButNotTheChoices)
{
    panel().loadPreset (rowOf ("Pluck"));
    synth().filterFreq->setParameter (100.0f, juce::sendNotification);
    synth().oscParams[0]->level->setParameter (-30.0f, juce::sendNotification);
    // The filter type and voice count change without the panel following: after the tick it still
    // shows Pluck's type 1 as item 2, and 8 voices. The voice count is a knob, yet it is treated
    // as a choice here.
    synth().filterType.setValue (4);
    synth().voices.setValue (3);
    f.calls.clear();
    panel().timerCallback();
    EXPECT_NEAR (panel().freqKnob.slider.getValue(), 100.0, 0.051);
    EXPECT_NEAR (panel().oscRows[0].level.getValue(), -30.0, 0.051);
    EXPECT_EQ (panel().filterTypeBox.getSelectedId(), 2);
    EXPECT_EQ (panel().voicesKnob.slider.getValue(), 8.0);
    EXPECT_TRUE (f.calls.isEmpty());
}

TEST_F (PravinoEditorPanelTest, RandomPatchesKeepTheirRanges)
{
    panel().loadPreset (rowOf ("Blade"));
    // The no-filter checks sit inside a condition, so this flag proves that at least one seed
    // reached them.
    bool sawNoFilter = false;
    for (int seed = 0; seed < 200; ++seed)
    {
        SCOPED_TRACE (seed);
        // Seeding with the loop index makes each patch repeatable, and the trace names the seed
        // that failed.
        juce::Random random (seed);
        panel().randomizePatch (random);
        EXPECT_FLOAT_EQ (synth().masterLevel->getCurrentValue(), -16.4f);
        EXPECT_FLOAT_EQ (synth().oscParams[0]->fineTune->getCurrentValue(), 0.0f);
        // The first oscillator never gets shape 0. The others may, and their level must then be
        // -100.
        EXPECT_GE (synth().oscParams[0]->waveShape.get(), 1);
        for (auto* osc : synth().oscParams)
        {
            const int shape = osc->waveShape.get();
            EXPECT_TRUE (shape >= 0 && shape <= 5);
            if (shape == 0)
                EXPECT_FLOAT_EQ (osc->level->getCurrentValue(), -100.0f);
        }
        // With the filter off, its frequency and envelope must hold these fixed values instead of
        // random ones.
        if (synth().filterType.get() == 0)
        {
            sawNoFilter = true;
            EXPECT_FLOAT_EQ (synth().filterFreq->getCurrentValue(), 69.0f);
            EXPECT_FLOAT_EQ (synth().filterAttack->getCurrentValue(), 0.01f);
            EXPECT_FLOAT_EQ (synth().filterDecay->getCurrentValue(), 0.3f);
            EXPECT_FLOAT_EQ (synth().filterSustain->getCurrentValue(), 50.0f);
            EXPECT_FLOAT_EQ (synth().filterRelease->getCurrentValue(), 0.3f);
        }
        const int voices = synth().voices.get();
        EXPECT_TRUE (voices == 4 || voices == 6 || voices == 8);
    }
    EXPECT_TRUE (sawNoFilter);
    EXPECT_EQ (f.calls.strings.getLast(), "edited now");
}

TEST_F (PravinoEditorPanelTest, OscillatorRowsCarryTheirTitlesAndTheLayoutFitsThePanel)
{
    // Titles count oscillators from one, so index 2 reads "Osc 3".
    EXPECT_EQ (panel().oscRows[2].level.getTitle(), "Osc 3 Level");
    EXPECT_EQ (panel().oscRows[2].pulseWidth.getTitle(), "Osc 3 Pulse Width");
    EXPECT_EQ (panel().oscRows[0].wave.getTitle(), "Osc 1 Waveform");
    EXPECT_EQ (panel().oscRows[1].tune.getTextValueSuffix(), " st");
    // The sliders are skewed: the middle of the travel is 60 for the frequency and -20 for the
    // level.
    EXPECT_NEAR (panel().freqKnob.slider.proportionOfLengthToValue (0.5), 60.0, 0.01);
    EXPECT_NEAR (panel().oscRows[0].level.proportionOfLengthToValue (0.5), -20.0, 0.01);

    panel().loadPreset (rowOf ("Velvet"));
    // The height of 400 is below the 424 this panel asks for, so the layout has to fit with less
    // room than it prefers. Hidden children are skipped, as their bounds do not show.
    panel().setBounds (0, 0, 1000, 400);
    for (auto* c : panel().getChildren())
        if (c->isVisible())
            EXPECT_TRUE (panel().getLocalBounds().contains (c->getBounds())) << c->getTitle() << " " << c->getBounds().toString();
    EXPECT_EQ (panel().oscRows[0].wave.getWidth(), 76);
    EXPECT_EQ (panel().freqKnob.getWidth(), 64);
    testing::saveShot (testing::snapshotOf (panel()), "InstrumentEditors", "pravino_velvet");
}
} // namespace zarpo
