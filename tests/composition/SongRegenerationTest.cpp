/*
 * Generates songs into small projects and compares the resulting parts as printed text. Two
 * projects, or two runs, with the same options must print alike, which is how the tests show that
 * seeds are honoured and that a second generation leaves nothing of the first behind. Scenes link
 * the two sides: a song section names a scene slot, and the scene's snapshot names the state each
 * node plays. States and scenes the generator made carry a mark, and later runs depend on it to
 * tell them from the user's own.
 */
#include "composition/ArrangementEngine.h"
#include "composition/Generator.h"
#include "composition/VariationEngine.h"
#include "core/SceneManager.h"
#include "support/SongProject.h"

#include <gtest/gtest.h>

#include <limits>
#include <set>

namespace zarpo
{
namespace
{
using testing::SongProject;

// Fixes the length and switches off the creation of missing parts, so runs differ only in
// template, seed and intensity.
ArrangementConfig optionsFor (int templateIndex, std::uint64_t seed, float intensity = 1.0f)
{
    ArrangementConfig config;
    config.templateIndex = templateIndex;
    config.seed = seed;
    config.targetDurationMin = 2.0f;
    config.variationIntensity = intensity;
    config.autoCreateMissing = false;
    return config;
}

constexpr int pop = 0, edm = 1;

// Two states print alike only if these fields match in the same order. The state index is not
// checked, so callers must pass an existing one.
juce::String printOf (const Pattern& p, int state)
{
    juce::String text;
    for (const auto& n : p.states[(size_t) state].notes)
        text << n.start << "/" << n.pitch << "/" << n.velocity << "/" << n.duration << "/" << n.timingOffset << " ";
    return text;
}

juce::String printOf (const Rhythm& r, int state)
{
    juce::String text;
    for (const auto& lane : r.states[(size_t) state].lanes)
        for (const auto& h : lane.hits)
            text << lane.midiNote << "@" << h.start << "/" << h.velocity << " ";
    return text;
}

/** The state a scene recalls for a node, or -1 when the slot is empty. */
int sceneState (ZarpoProject& project, int slot, const CompositionNode& node)
{
    const auto* scene = project.getSceneManager().getScene (slot);
    if (scene == nullptr || ! scene->populated)
        return -1;
    for (const auto& snap : scene->nodeSnapshots)
        if (snap.nodeId == node.id)
            return snap.activeStateIndex;
    // The scene is populated but holds no snapshot of this node.
    return -1;
}

/** The node's states that the scene of no song section recalls. */
template <typename Node>
int statesNoSectionRecalls (ZarpoProject& project, const Node& node)
{
    // A set, because several sections may share a scene. A -1 from an empty slot can get in but
    // does no harm, as the count below starts at state 0.
    std::set<int> used;
    for (const auto& section : project.getSongArrangement().getSections())
        used.insert (sceneState (project, section.sceneIndex, node));
    int unused = 0;
    for (int s = 0; s < node.getNumStates(); ++s)
        unused += used.count (s) == 0 ? 1 : 0;
    return unused;
}

/** Every state of the melody and the drums, in order. */
juce::String partsPrint (const SongProject& t)
{
    juce::String text;
    for (int s = 0; s < t.melody->getNumStates(); ++s)
        text << "M" << s << ": " << printOf (*t.melody, s) << "\n";
    for (int s = 0; s < t.drums->getNumStates(); ++s)
        text << "D" << s << ": " << printOf (*t.drums, s) << "\n";
    return text;
}
} // namespace

TEST (SongRegeneration, TheSongSeedReachesTheStatesAGeneratorComposes)
{
    juce::String prints[3];
    // The repeated 42 is the control: without it, differing prints could come from randomness that
    // ignores the seed.
    const std::uint64_t seeds[] = { 42, 43, 42 };
    for (int run = 0; run < 3; ++run)
    {
        SongProject t;
        auto* generator = t.add (std::make_unique<Generator>());
        // The same in every run, so a difference between the prints has to come from the song's
        // seed.
        generator->setRandomSeed (777);
        ArrangementEngine::generate (*t.project, optionsFor (pop, seeds[run]));
        ASSERT_EQ (t.melody->getNumStates(), 6);
        prints[run] = partsPrint (t);
        EXPECT_EQ (generator->getRandomSeed(), 777u) << "the node keeps its own seed";
    }
    EXPECT_NE (prints[0], prints[1]) << "seeds 42 and 43 compose different states";
    EXPECT_EQ (prints[0], prints[2]) << "seed 42 twice composes the same states";
}

TEST (SongRegeneration, ASecondGenerationWritesItsOwnStatesAndLeavesNoneUnused)
{
    // One project gets pop and then EDM, the other EDM alone. With equal seeds for the EDM run,
    // anything that differs afterwards is left over from pop.
    SongProject again, fresh;
    ArrangementEngine::generate (*again.project, optionsFor (pop, 7));
    ASSERT_EQ (again.drums->getNumStates(), 9) << "a state per role and three chorus fills";
    // Kept as text because the next run replaces the states themselves. Slot 1 is pop's Verse and
    // slot 5 its Outro.
    const auto popVerse = printOf (*again.drums, sceneState (*again.project, 1, *again.drums));
    const auto popOutro = printOf (*again.drums, sceneState (*again.project, 5, *again.drums));

    ArrangementEngine::generate (*again.project, optionsFor (edm, 9));
    ArrangementEngine::generate (*fresh.project, optionsFor (edm, 9));

    // Scenes 1 to 5 are the EDM roles and play what a first generation of EDM plays.
    for (int slot = 0; slot < 5; ++slot)
    {
        SCOPED_TRACE (slot);
        const auto* scene = again.project->getSceneManager().getScene (slot);
        EXPECT_EQ (scene->name, fresh.project->getSceneManager().getScene (slot)->name);
        EXPECT_EQ (printOf (*again.melody, sceneState (*again.project, slot, *again.melody)),
                   printOf (*fresh.melody, sceneState (*fresh.project, slot, *fresh.melody)));
        EXPECT_EQ (printOf (*again.drums, sceneState (*again.project, slot, *again.drums)),
                   printOf (*fresh.drums, sceneState (*fresh.project, slot, *fresh.drums)));
    }
    EXPECT_NE (printOf (*again.drums, sceneState (*again.project, 1, *again.drums)), popVerse)
        << "the Buildup is not the pop Verse";

    // Nothing of the first run is left in the parts: pop's Outro, still in slot 6, holds its own copy.
    EXPECT_EQ (again.project->getSceneManager().getScene (5)->name, "Outro");
    EXPECT_EQ (again.drums->getNumStates(), fresh.drums->getNumStates());
    EXPECT_EQ (again.melody->getNumStates(), fresh.melody->getNumStates());
    // Fills are not recalled by a section's scene, so the count need not be 0 for the drums; it
    // only has to match the fresh project. The melody has no fills and must come out at 0.
    EXPECT_EQ (statesNoSectionRecalls (*again.project, *again.drums), statesNoSectionRecalls (*fresh.project, *fresh.drums))
        << "only this run's fills";
    EXPECT_EQ (statesNoSectionRecalls (*again.project, *again.melody), 0);
    EXPECT_EQ (partsPrint (again), partsPrint (fresh));
    EXPECT_EQ (again.melody->getActiveStateIndex(), 0);

    // Left until last because recalling a scene changes the project, which would upset the
    // comparisons above.
    again.project->getSceneManager().recallSceneImmediate (5, *again.project);
    EXPECT_EQ (printOf (*again.drums, again.drums->getActiveStateIndex()), popOutro) << "the scene left in place plays on";
}

TEST (SongRegeneration, ASongLeftPlayingAVariantIsGeneratedAgainFromTheUsersOwnParts)
{
    SongProject played, fresh;
    ArrangementEngine::generate (*played.project, optionsFor (pop, 21));
    played.project->getSceneManager().recallSceneImmediate (3, *played.project);   // the chorus, an octave up
    // Makes sure a generated variant is really active; otherwise the test would pass without
    // testing anything.
    ASSERT_NE (played.melody->getActiveStateIndex(), 0);

    // If the second run started from the active state instead of state 0, the octave shift would
    // be built into the new states and the prints would differ from the fresh project.
    const auto summary = ArrangementEngine::generate (*played.project, optionsFor (pop, 21));
    EXPECT_EQ (summary, ArrangementEngine::generate (*fresh.project, optionsFor (pop, 21))) << "the same key and roles";
    EXPECT_EQ (partsPrint (played), partsPrint (fresh));
}

TEST (SongRegeneration, AStateTheUserMadeIsNeverRemoved)
{
    SongProject t;
    const auto own = t.drums->duplicateState (0);
    ASSERT_EQ (own, 1);
    // The extra hit at 3.5 tells this state from the copy of state 0 it began as.
    t.drums->states[1].lanes[0].hits.push_back ({ 3.5, 1.0f });
    ArrangementEngine::generate (*t.project, optionsFor (pop, 3));
    // The second run is the one that clears out generated states, so it is here that the user's
    // state could be lost.
    ArrangementEngine::generate (*t.project, optionsFor (pop, 4));
    EXPECT_EQ (sceneState (*t.project, 1, *t.drums), 1) << "the user's second state serves the second role";
    EXPECT_FALSE (t.drums->states[1].songGenerated);
    EXPECT_EQ (t.drums->states[1].lanes[0].hits.back().start, 3.5);
}

TEST (SongRegeneration, VariationIntensityScalesTheVariations)
{
    juce::String prints[3];
    const float intensities[] = { 0.0f, 1.0f, 2.0f };
    for (int run = 0; run < 3; ++run)
    {
        SongProject t;
        ArrangementEngine::generate (*t.project, optionsFor (pop, 5, intensities[run]));
        prints[run] = partsPrint (t);
        if (run == 0)
        {
            // Nothing is varied: every role's state holds the part as the user made it.
            for (int s = 1; s < t.melody->getNumStates(); ++s)
                EXPECT_EQ (printOf (*t.melody, s), printOf (*t.melody, 0)) << s;
            // Stops at 6 because the drums hold six role states first and the fills after them; a
            // fill differs from the user's part even at intensity 0. The melody loop above can
            // cover every state, as it has no fills.
            for (int s = 1; s < 6; ++s)
                EXPECT_EQ (printOf (*t.drums, s), printOf (*t.drums, 0)) << s;
        }
    }
    EXPECT_NE (prints[0], prints[1]);
    EXPECT_NE (prints[1], prints[2]);
}

TEST (SongRegeneration, IntensityOneIsTheTreatmentAsTheRolesGiveIt)
{
    std::vector<Note> notes;
    // Sixteen half-beat notes, with pitches that jump by 5 and wrap inside 60 to 73: 60, 65, 70,
    // 61 and so on.
    for (int i = 0; i < 16; ++i)
        notes.push_back (SongProject::noteAt (i * 0.5, 60 + (i * 5) % 14, 0.5, 0.6f));
    // Relies on Break being the last role and on the values having no gaps; a role added after it
    // would not be covered.
    for (int r = 0; r <= (int) SectionRole::Break; ++r)
    {
        SCOPED_TRACE (ElementManager::getSectionRoleName ((SectionRole) r).toStdString());
        // One generator for each call, all with the same seed. Sharing one would let the first
        // call's draws shift the results of the next.
        random::Generator a (17), b (17), c (17), d (17);
        // Leaves the intensity out, so this also checks that the default argument equals an
        // explicit 1.
        const auto plain = VariationEngine::mutateForSection (notes, (SectionRole) r, ElementRole::Melody, 0, "Major", a);
        const auto one = VariationEngine::mutateForSection (notes, (SectionRole) r, ElementRole::Melody, 0, "Major", b, 1.0f);
        ASSERT_EQ (plain.size(), one.size());
        for (size_t i = 0; i < plain.size(); ++i)
        {
            EXPECT_EQ (plain[i].pitch, one[i].pitch);
            EXPECT_EQ (plain[i].velocity, one[i].velocity);
            EXPECT_EQ (plain[i].start, one[i].start);
        }

        // At intensity 0 no note may be added, dropped, moved or changed in loudness or length.
        // Pitch is not compared here.
        const auto none = VariationEngine::mutateForSection (notes, (SectionRole) r, ElementRole::Melody, 0, "Major", c, 0.0f);
        ASSERT_EQ (none.size(), notes.size());
        for (size_t i = 0; i < notes.size(); ++i)
        {
            EXPECT_EQ (none[i].start, notes[i].start);
            EXPECT_EQ (none[i].velocity, notes[i].velocity);
            EXPECT_EQ (none[i].duration, notes[i].duration);
        }
        const auto wild = VariationEngine::mutateForSection (notes, (SectionRole) r, ElementRole::Melody, 0, "Major", d,
                                                             std::numeric_limits<float>::quiet_NaN());
        EXPECT_EQ (wild.size(), plain.size()) << "a value that is not a number counts as 1";
    }
}

TEST (SongRegeneration, WhatTheGeneratorMadeStaysMarkedThroughASaveAndALoad)
{
    SongProject t;
    auto options = optionsFor (pop, 11);
    // Lets the generator add the parts the project lacks, such as the pad looked up below.
    options.autoCreateMissing = true;
    ArrangementEngine::generate (*t.project, options);
    const auto nodesAfterFirst = t.project->getNodes().size();

    // Loads into new objects, so the marks can only come from the saved state.
    SceneManager scenes;
    scenes.setState (t.project->getSceneManager().getState());
    for (int slot = 0; slot < 6; ++slot)
        EXPECT_TRUE (scenes.getScene (slot)->songGenerated) << slot;
    // Pop fills six slots, 0 to 5, so the seventh must stay unmarked.
    EXPECT_FALSE (scenes.getScene (6)->songGenerated);

    Pattern melody;
    melody.setState (t.melody->getState());
    Rhythm drums;
    drums.setState (t.drums->getState());
    // State 0 is the user's own part. If it came back marked, a later run could treat it as its
    // own to remove.
    EXPECT_FALSE (melody.states[0].songGenerated);
    EXPECT_TRUE (melody.states[1].songGenerated);
    EXPECT_FALSE (drums.states[0].songGenerated);
    EXPECT_TRUE (drums.states[8].songGenerated) << "a fill";

    // Only borrowed: the project owns the node. The search goes by name, and the assert below
    // guards the dereference if no such pattern was made.
    Pattern* pad = nullptr;
    for (const auto& node : t.project->getNodes())
        if (node->name == "Pad Pattern 1")
            pad = dynamic_cast<Pattern*> (node.get());
    ASSERT_NE (pad, nullptr);
    Pattern loadedPad;
    loadedPad.setState (pad->getState());
    // The role is saved with the node, so the part can be recognised after a load without judging
    // it by its notes.
    EXPECT_EQ (loadedPad.createdForRole, (int) ElementRole::Pad);

    // The pad's close chords still count as the pad: a second generation adds no second one.
    ArrangementEngine::generate (*t.project, options);
    EXPECT_EQ (t.project->getNodes().size(), nodesAfterFirst);
}
} // namespace zarpo
