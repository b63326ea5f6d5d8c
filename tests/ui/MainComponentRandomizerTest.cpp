/*
 * Checks that randomizing a project is fully determined by the seed and replaces the old project
 * cleanly. A helper replays the random draws on its own generator, and the fixture feeds an equal
 * seed to the real component, so the resulting nodes, cables and names can be compared with the
 * prediction. The fixture keeps one component, one project reference and one generator for a whole
 * test, so successive seeds also exercise replacing an earlier random project. The remaining tests
 * cover the unsaved-changes prompt and save screenshots.
 */
#include "ui/MainComponent.h"

#include "composition/DrumClipLibrary.h"
#include "composition/MidiClipLibrary.h"
#include "composition/MixerNode.h"
#include "composition/Pattern.h"
#include "composition/PluginNode.h"
#include "composition/ScaleLibrary.h"
#include "composition/transformers/ScaleQuantizer.h"
#include "core/ZarpoProject.h"
#include "engine/AudioTrack.h"
#include "engine/Edit.h"
#include "support/TempHome.h"
#include "ui/canvas/NodeCanvas.h"
#include "ui/support/AlertCapture.h"
#include "ui/support/ScopedLookAndFeel.h"
#include "ui/support/UiSnapshot.h"

#include <gtest/gtest.h>

#include <map>

namespace zarpo
{
namespace
{
/** What a seed must give, worked out from the documented order of the draws alone. */
struct Expected
{
    juce::String scale;
    int root = 0;
    juce::String synth, drums;
    juce::StringArray melodicEffects;   // in chain order
    juce::String drumEffect;            // empty: none
};

// Mirrors the draws one for one. Adding, dropping or reordering a single draw shifts every later
// value, so this must change in step with the randomizer.
Expected expectedFor (juce::int64 seed)
{
    juce::Random r (seed);
    Expected e;
    // The clip choice isn't predicted, but its draw must still be consumed. An empty library takes
    // no draw.
    if (! MidiClipLibrary::getClips().empty())
        r.nextInt ((int) MidiClipLibrary::getClips().size());
    const auto scales = ScaleLibrary::getScaleNames();
    // With no scales the fallback is used without drawing, so the root becomes the next draw.
    e.scale = scales.isEmpty() ? juce::String ("Major") : scales[r.nextInt (scales.size())];
    e.root = r.nextInt (12);
    e.synth = r.nextBool() ? "Pravino" : "Zelzel";
    const int count = r.nextInt (3);
    // Shuffles all four indices with exactly three draws, even when count is 0, so the number of
    // draws doesn't depend on count. If order ends as 2, 0, 3, 1 and count is 2, the chain is
    // Chorus, then Delay.
    int order[] = { 0, 1, 2, 3 };
    for (int j = 3; j > 0; --j)
        std::swap (order[j], order[r.nextInt (j + 1)]);
    const char* melodic[] = { "Delay", "Reverb", "Chorus", "Phaser" };
    for (int i = 0; i < count; ++i)
        e.melodicEffects.add (melodic[order[i]]);
    if (! DrumClipLibrary::getClips().empty())
        r.nextInt ((int) DrumClipLibrary::getClips().size());
    e.drums = r.nextBool() ? "Kavrik" : "Tullox";
    const char* drum[] = { "Compressor", "Reverb", "EQ" };
    // The choice of effect is drawn only when the coin flip says there is one.
    if (r.nextBool())
        e.drumEffect = drum[r.nextInt (3)];
    return e;
}

class RandomizerTest : public ::testing::Test
{
protected:
    testing::TempHome home;
    testing::ScopedLookAndFeel lookAndFeel;
    testing::AlertCapture alerts;
    MainComponent main;
    // Bound during construction, so it must stay declared after main.
    ZarpoProject& project = *main.getProject();

    // Reseeds before every run, so a result never depends on the seeds tried earlier.
    void randomize (juce::int64 seed)
    {
        random.setSeed (seed);
        main.randomSource = &random;
        main.randomizeProject();
    }

    // Holds non-owning pointers, so fetch a fresh map after each randomize. Looking up a missing
    // name with [] yields null, which the casts pass on to the ASSERT_NE checks.
    std::map<juce::String, CompositionNode*> byName()
    {
        std::map<juce::String, CompositionNode*> nodes;
        for (const auto& node : project.getNodes())
            nodes[node->name] = node.get();
        return nodes;
    }
    /** The names of the nodes feeding the Mixer, sorted. */
    juce::StringArray mixerSources()
    {
        // Several cables from one source count once, and inputs whose source id isn't found are
        // skipped.
        juce::StringArray names;
        for (const auto& c : main.getMixerNode()->getInputs())
            if (auto* source = project.findNodeById (c.sourceId))
                names.addIfNotAlreadyThere (source->name);
        names.sort (false);
        return names;
    }
    bool anyTrackIntoItself()
    {
        for (auto* track : project.getEdit()->getAudioTracks())
            if (track->getOutput().getDestinationTrack() == track)
                return true;
        return false;
    }

    juce::Random random;
};
} // namespace

TEST_F (RandomizerTest, EverySeedGivesTwoChainsIntoTheMixerAsTheDrawsSay)
{
    // A real window is needed because the unsaved marker is read from its title. It doesn't own
    // main, which belongs to the fixture.
    juce::DocumentWindow window ("Zarpo", juce::Colours::black, 0);
    window.setContentNonOwned (&main, false);
    bool reverbTwice = false;
    for (juce::int64 seed = 1; seed <= 40; ++seed)
    {
        SCOPED_TRACE (seed);
        const auto e = expectedFor (seed);
        randomize (seed);
        auto nodes = byName();

        juce::StringArray expectedNames { "Mixer", "Pattern 1", "Scale Quantizer 1", "Rhythm 1", e.synth + " 1", e.drums + " 1" };
        // One counter serves both chains: a melodic Reverb is "Reverb 1", and a drum Reverb after
        // it becomes "Reverb 2".
        std::map<juce::String, int> counts;
        juce::StringArray effectNames;
        for (const auto& name : e.melodicEffects)
            effectNames.add (name + " " + juce::String (++counts[name]));
        if (e.drumEffect.isNotEmpty())
            effectNames.add (e.drumEffect + " " + juce::String (++counts[e.drumEffect]));
        reverbTwice = reverbTwice || effectNames.contains ("Reverb 2");
        expectedNames.addArray (effectNames);
        juce::StringArray names;
        for (const auto& [name, node] : nodes)
            names.add (name);
        // Only this list needs sorting, since the map already yields its names in order.
        expectedNames.sort (false);
        EXPECT_EQ (names.joinIntoString (", "), expectedNames.joinIntoString (", "));

        auto* quantizer = dynamic_cast<ScaleQuantizer*> (nodes["Scale Quantizer 1"]);
        ASSERT_NE (quantizer, nullptr);
        EXPECT_EQ (quantizer->scaleName, e.scale);
        EXPECT_EQ (quantizer->rootNote.load(), e.root);
        EXPECT_EQ (juce::Point<float> (quantizer->posX, quantizer->posY), juce::Point<float> (325.0f, 150.0f));

        // The melodic effects follow the synth at 750 and 950 on its own track; the chain ends
        // are the Mixer's only sources.
        auto* synth = dynamic_cast<PluginNode*> (nodes[e.synth + " 1"]);
        ASSERT_NE (synth, nullptr);
        juce::String melodicEnd = synth->name, drumEnd = e.drums + " 1";
        // Melodic names were added to effectNames first, so the same index fits both lists.
        for (int i = 0; i < e.melodicEffects.size(); ++i)
        {
            auto* effect = dynamic_cast<PluginNode*> (nodes[effectNames[i]]);
            ASSERT_NE (effect, nullptr);
            EXPECT_EQ (juce::Point<float> (effect->posX, effect->posY), juce::Point<float> (750.0f + 200.0f * (float) i, 150.0f));
            EXPECT_TRUE (effect->isEffect);
            EXPECT_EQ (effect->track, synth->track);
            // At least 1 means the effect isn't first in the track's plugin list.
            EXPECT_GE (synth->track->pluginList.indexOf (effect->plugin.get()), 1);
            melodicEnd = effect->name;
        }
        if (e.drumEffect.isNotEmpty())
            drumEnd = effectNames[effectNames.size() - 1];
        juce::StringArray ends { melodicEnd, drumEnd };
        ends.sort (false);
        EXPECT_EQ (mixerSources(), ends);
        // Each node except the Mixer has one outgoing cable: 6 nodes without effects give 5
        // cables, and 9 nodes with three effects give 8.
        EXPECT_EQ (main.getCanvas()->getCables().size(), (size_t) (project.getNodes().size() - 1));
        EXPECT_FALSE (anyTrackIntoItself());

        EXPECT_FALSE (main.getUndoHistory().isDirty());
        EXPECT_FALSE (main.canUndo());
        EXPECT_EQ (main.getCurrentProjectFile(), juce::File());
        EXPECT_FALSE (window.getName().endsWith (" *"));
        EXPECT_EQ (main.getStatusText(), "Randomized project loaded");
    }
    // The drum chain's reverb counts the melodic one.
    EXPECT_TRUE (reverbTwice);
    // Detaches main before the window is destroyed, as the fixture's component outlives this
    // local.
    window.clearContentComponent();
}

TEST_F (RandomizerTest, CancelInTheUnsavedPromptKeepsTheOldProject)
{
    main.addPattern();
    ASSERT_TRUE (main.getUndoHistory().isDirty());
    const auto before = project.getNodes().size();
    // The answer is set up beforehand because the prompt appears inside the randomize call.
    alerts.willPress ("Cancel");

    randomize (7);

    EXPECT_EQ (alerts.last().request.title, "Unsaved Changes");
    EXPECT_EQ (project.getNodes().size(), before);
    EXPECT_TRUE (main.getUndoHistory().isDirty());

    alerts.willPress ("Don't Save");
    randomize (7);
    EXPECT_EQ (main.getStatusText(), "Randomized project loaded");

    // The File menu's entry: nothing unsaved now, so no question and a new project at once.
    const auto firstPattern = project.getNodes().size() > 1 ? project.getNodes()[1]->id : juce::Uuid();
    const int alertsBefore = alerts.count();
    main.performMenuItem (62);
    EXPECT_EQ (alerts.count(), alertsBefore);
    // Looks up by id because a new project reuses names such as "Pattern 1".
    EXPECT_EQ (project.findNodeById (firstPattern), nullptr);
    EXPECT_EQ (main.getStatusText(), "Randomized project loaded");
}

// Makes no assertions; it writes one picture per seed for viewing by eye.
TEST_F (RandomizerTest, ThreeRandomizedProjectsOnScreen)
{
    main.setSize (1400, 800);
    for (juce::int64 seed : { 3, 11, 29 })
    {
        randomize (seed);
        // Repeated for each seed because the layout's extent varies with the number of effects.
        main.zoomToFit();
        testing::saveShot (testing::snapshotOf (main), "Randomizer", "seed-" + juce::String (seed));
    }
}
} // namespace zarpo
