/*
 * Tests the generation of whole songs from built-in templates, first the pure template functions
 * and then ArrangementEngine::generate on real projects. A generation takes a config and a
 * project, scales the template's parts to the wanted length, and leaves sections, one scene and
 * pattern state per role, added parts and automation curves, which the helpers here read back.
 * SongProject supplies the usual project, and MixedSong one with known gains. The last two tests
 * also run the clock on its own thread, so the order of stepping, joining and running posted calls
 * matters there.
 */
#include "composition/ArrangementEngine.h"

#include "core/SceneManager.h"
#include "engine/AbletonLink.h"
#include "engine/Edit.h"
#include "modulation/AutomationSource.h"
#include "modulation/ModulationMatrix.h"
#include "support/SongProject.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

using zarpo::ArrangementEngine;
using zarpo::ArrangementTemplatePart;
using zarpo::SectionRole;

namespace
{
// Returns a copy, so a test may scale or change the parts without touching another test's. An
// unknown name marks the test as failed and gives an empty list.
std::vector<ArrangementTemplatePart> partsOf (const char* name)
{
    for (auto& t : ArrangementEngine::getBuiltInTemplates())
        if (t.name == name)
            return t.parts;
    ADD_FAILURE() << "no template " << name;
    return {};
}

// Reads minBars because scaleToDuration writes the chosen length there; before scaling it is the
// template's minimum.
std::vector<int> lengthsOf (const std::vector<ArrangementTemplatePart>& parts)
{
    std::vector<int> bars;
    for (const auto& p : parts)
        bars.push_back (p.minBars);
    return bars;
}
} // namespace

TEST (ArrangementEngine, BuiltInTemplatesAreTheTenForms)
{
    // The order counts as well as the names, since templateIndex selects by position: 0 is the pop
    // form, 1 the build-drop form, 3 AABA and 8 Hip-Hop in the tests below.
    EXPECT_EQ (ArrangementEngine::getTemplateNames(),
               juce::StringArray ({ "Pop Verse-Chorus", "EDM Build-Drop", "Progressive", "AABA", "Through-Composed",
                                    "Rondo", "Minimal Techno", "Ambient", "Hip-Hop", "Drum & Bass" }));

    // The two bar counts are sums over all parts and so the shortest and longest song a form can
    // give. For the pop form, 60 and 112 bars are 2:00 and 3:44 at 120 BPM in 4/4.
    struct Case { const char* name; size_t parts; int minBars, maxBars; };
    const Case cases[] = {
        { "Pop Verse-Chorus", 10, 60, 112 }, { "EDM Build-Drop", 7, 64, 128 }, { "Progressive", 5, 80, 160 },
        { "AABA", 4, 32, 64 }, { "Through-Composed", 5, 40, 80 }, { "Rondo", 5, 40, 80 },
        { "Minimal Techno", 8, 64, 128 }, { "Ambient", 5, 64, 128 }, { "Hip-Hop", 8, 40, 80 }, { "Drum & Bass", 7, 60, 120 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto parts = partsOf (c.name);
        EXPECT_EQ (parts.size(), c.parts);
        int low = 0, high = 0;
        for (const auto& p : parts)
        {
            low += p.minBars;
            high += p.maxBars;
            EXPECT_NE (p.role, SectionRole::Break);
        }
        EXPECT_EQ (low, c.minBars);
        EXPECT_EQ (high, c.maxBars);
    }

    const auto ambient = partsOf ("Ambient");
    EXPECT_FLOAT_EQ (ambient.back().energy, 0.1f);
    EXPECT_FLOAT_EQ (ambient.front().energy, 0.15f);
    const auto through = partsOf ("Through-Composed");
    EXPECT_EQ (through.back().role, SectionRole::E);
    EXPECT_FLOAT_EQ (through.back().variation, 1.0f);
    const auto techno = partsOf ("Minimal Techno");
    EXPECT_EQ (techno[2].role, SectionRole::Variation);
    EXPECT_FLOAT_EQ (techno[2].energy, 0.7f);

    // Built afresh: changing one list leaves the next one whole.
    auto first = ArrangementEngine::getBuiltInTemplates();
    first[0].parts.clear();
    EXPECT_EQ (ArrangementEngine::getBuiltInTemplates()[0].parts.size(), 10u);
}

TEST (ArrangementEngine, ScalingFitsThePopFormToTheWantedLength)
{
    // At 120 BPM in 4/4 a minute is 30 bars. Three minutes ask for 90, which is 30 above the pop
    // minimum of 60, and the parts have room for 52 more. Whole shares of 30/52 give 2 bars to a
    // part with room 4 and 4 to one with room 8, together 26; the 4 bars left go to the first four
    // parts with room. So the intro gets 4 + 2 + 1 = 7 and the last chorus 8 + 4 = 12.
    struct Case { const char* label; float minutes; std::vector<int> expected; };
    // The pre-chorus has equal minimum and maximum and stays at 4 in every row. The last row asks
    // for about 3e31 bars, more than an int can hold, so the length has to be limited before it
    // becomes an integer.
    const std::vector<Case> cases {
        { "one minute keeps the minimums", 1.0f, { 4, 8, 4, 8, 8, 4, 8, 4, 8, 4 } },
        { "two minutes is exactly the minimums", 2.0f, { 4, 8, 4, 8, 8, 4, 8, 4, 8, 4 } },
        { "three minutes", 3.0f, { 7, 13, 4, 13, 13, 4, 12, 6, 12, 6 } },
        { "five minutes reaches every maximum", 5.0f, { 8, 16, 4, 16, 16, 4, 16, 8, 16, 8 } },
        { "an absurd length stops at the maximums", 1.0e30f, { 8, 16, 4, 16, 16, 4, 16, 8, 16, 8 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        auto parts = partsOf ("Pop Verse-Chorus");
        ArrangementEngine::scaleToDuration (parts, c.minutes, 120.0, 4);
        EXPECT_EQ (lengthsOf (parts), c.expected);
    }
}

TEST (ArrangementEngine, ScalingIgnoresWhatItCannotUse)
{
    const auto pop = partsOf ("Pop Verse-Chorus");
    // The wanted bars are minutes * tempo / beatsPerBar: a tempo of 0 or less gives no usable
    // length, and 0 beats per bar would divide by zero. With valid values 3 minutes would lengthen
    // the form, so unchanged lengths show that nothing was scaled.
    struct Case { const char* label; double tempo; int beatsPerBar; };
    for (auto c : { Case { "tempo 0", 0.0, 4 }, Case { "negative tempo", -120.0, 4 }, Case { "0 beats per bar", 120.0, 0 } })
    {
        SCOPED_TRACE (c.label);
        auto parts = pop;
        ArrangementEngine::scaleToDuration (parts, 3.0f, c.tempo, c.beatsPerBar);
        EXPECT_EQ (lengthsOf (parts), lengthsOf (pop));
    }

    std::vector<ArrangementTemplatePart> none;
    ArrangementEngine::scaleToDuration (none, 3.0f, 120.0, 4);
    EXPECT_TRUE (none.empty());

    // No room anywhere: lengths stay however short the song is.
    std::vector<ArrangementTemplatePart> fixed { { SectionRole::Intro, 4, 4, 0.5f, 0.0f }, { SectionRole::Verse, 2, 2, 0.5f, 0.0f } };
    ArrangementEngine::scaleToDuration (fixed, 10.0f, 120.0, 4);
    EXPECT_EQ (lengthsOf (fixed), (std::vector<int> { 4, 2 }));
}

// This order also numbers the scenes: the first role to appear gets scene 0, the next new one
// scene 1, and a repeated role uses the scene it already has.
TEST (ArrangementEngine, UniqueRolesKeepTheOrderOfFirstAppearance)
{
    using R = SectionRole;
    EXPECT_EQ (ArrangementEngine::getUniqueSectionRoles (partsOf ("Pop Verse-Chorus")),
               (std::vector<R> { R::Intro, R::Verse, R::PreChorus, R::Chorus, R::Bridge, R::Outro }));
    EXPECT_EQ (ArrangementEngine::getUniqueSectionRoles (partsOf ("EDM Build-Drop")),
               (std::vector<R> { R::Intro, R::Buildup, R::Drop, R::Breakdown, R::Outro }));
    EXPECT_TRUE (ArrangementEngine::getUniqueSectionRoles ({}).empty());
}

namespace zarpo
{
namespace
{
using testing::SongProject;

// At 120 BPM in 4/4 the default 5 minutes ask for 150 bars, more than the maximum of any template
// except Progressive, so the parts reach their full lengths. Seed 0 is special: it gives a
// different song each time.
ArrangementConfig configFor (int templateIndex, std::uint64_t seed, float minutes = 5.0f)
{
    ArrangementConfig config;
    config.templateIndex = templateIndex;
    config.seed = seed;
    config.targetDurationMin = minutes;
    return config;
}

/** The fixture with a held pad on the wavetable synth at -6 dB (Mixer channel 2) and the drums on
    the drum synth (channel 1): generation then only adds a bass. */
struct MixedSong : SongProject
{
    explicit MixedSong (PolyrhythmClock::Environment env = testing::handDrivenClock()) : SongProject (std::move (env))
    {
        auto padNode = std::make_unique<Pattern>();
        // The notes are two-note chords held for 4 beats that fill the 8-beat state, so the part
        // is taken for the pad and generation has no need to add one.
        padNode->name = "Strings";
        padNode->states[0].length = 8.0;
        padNode->states[0].notes = { noteAt (0.0, 60, 4.0), noteAt (0.0, 76, 4.0), noteAt (4.0, 57, 4.0), noteAt (4.0, 72, 4.0) };
        padNode->reserveStorage();
        pad = add (std::move (padNode));
        padSynth = project->loadInternalPluginAsNode ("zelzel");
        project->connectNodes (pad, padSynth);
        project->connectNodes (padSynth, mixer, 0, 2);
        // A level other than 0 dB shows whether scene gains are scaled from the node's own level
        // and whether that level is restored afterwards.
        padSynth->setGainDb (-6.0f);
        drumSynth = giveDrumsAnInstrument();
    }

    // Looks the node up by id in the scene's snapshots. A node that is not there fails the test,
    // and the 0 dB returned is only a filler.
    float sceneGainDb (int scene, const PluginNode* node) const
    {
        const auto* s = project->getSceneManager().getScene (scene);
        for (const auto& snap : s->nodeSnapshots)
            if (snap.nodeId == node->id)
                return snap.gainDb;
        ADD_FAILURE() << "node not in scene " << scene;
        return 0.0f;
    }

    // These point into nodes owned by the project and are valid as long as it keeps them.
    Pattern* pad = nullptr;
    PluginNode* padSynth = nullptr;
    PluginNode* drumSynth = nullptr;
};

// The matrix owns the curves. Recalling a scene replaces the matrix contents, so call this again
// after a recall instead of keeping the pointers. The sources are read without a lock, so nothing
// else may be changing them meanwhile.
std::vector<AutomationSource*> curvesOf (ZarpoProject& project)
{
    std::vector<AutomationSource*> curves;
    for (const auto& source : project.getModulationMatrix().getSourcesUnlocked())
        if (auto* a = dynamic_cast<AutomationSource*> (source.get()))
            curves.push_back (a);
    return curves;
}

std::vector<juce::String> namesOf (const std::vector<AutomationSource*>& curves)
{
    std::vector<juce::String> names;
    for (auto* c : curves)
        names.push_back (c->name);
    return names;
}

/** Everything generation wrote that a seed decides: the sections and every part's notes. */
juce::String songPrint (ZarpoProject& project)
{
    juce::String text;
    for (const auto& s : project.getSongArrangement().getSections())
        text << s.name << " " << s.lengthBars << " " << s.sceneIndex << " " << s.crossfadeBeats << " "
             << juce::String ((juce::int64) s.randomSeed) << " " << s.energy << " " << s.roleId << "\n";
    // Nodes, states and notes are written in stored order, so two songs match only if generation
    // also created everything in the same order.
    for (const auto& node : project.getNodes())
    {
        if (auto* p = dynamic_cast<Pattern*> (node.get()))
            for (int st = 0; st < p->getNumStates(); ++st)
                for (const auto& n : p->states[(size_t) st].notes)
                    text << p->name << st << ":" << n.start << "/" << n.pitch << "/" << n.velocity << " ";
        if (auto* r = dynamic_cast<Rhythm*> (node.get()))
            for (int st = 0; st < r->getNumStates(); ++st)
                for (const auto& lane : r->states[(size_t) st].lanes)
                    for (const auto& h : lane.hits)
                        text << r->name << st << ":" << lane.midiNote << "@" << h.start << "/" << h.velocity << " ";
    }
    return text;
}

/** A Link session without a network; start and stop requests go nowhere. */
class SilentLinkSession : public engine::LinkBackend
{
public:
    void setCallbacks (Callbacks) override {}
    void enable (bool) override {}
    void enableStartStopSync (bool) override {}
    std::size_t getNumPeers() const override { return 0; }
    void requestTempo (double) override {}
    // Counts only the stops. The request is never answered with a callback, so a clock that waits
    // for the session to stop it keeps running.
    void requestStartStop (bool playing) override { stopRequests += playing ? 0 : 1; }
    std::chrono::microseconds now() const noexcept override { return std::chrono::microseconds (0); }
    double beatAtTime (std::chrono::microseconds, double) const noexcept override { return 0.0; }
    int stopRequests = 0;
};
} // namespace

TEST (ArrangementEngine, RefusedGenerationsSayWhyAndLeaveTheProject)
{
    {
        SongProject t;
        t.project->playInternal();
        // Both indices lie just outside the ten templates, 0 to 9. The index is checked before
        // anything else is touched, so playback goes on and the four nodes of the fixture stay as
        // they are.
        for (int index : { 10, -1 })
        {
            SCOPED_TRACE (index);
            EXPECT_EQ (ArrangementEngine::generate (*t.project, configFor (index, 1)), "Invalid template index.");
            EXPECT_TRUE (t.project->isPlaying());
            EXPECT_EQ (t.project->getSongArrangement().getNumSections(), 0);
            EXPECT_EQ (t.project->getNodes().size(), 4u);
        }
        t.project->stopInternal();
    }

    testing::TempHome home;
    engine::Engine audioEngine { "ZarpoTest", nullptr, std::make_unique<testing::HeadlessBehaviour>() };
    auto empty = std::make_unique<ZarpoProject> (audioEngine, testing::handDrivenClock());
    empty->addNode (std::make_unique<MixerNode>());
    // Here the index is valid, so generation gets as far as stopping playback before it finds no
    // part to arrange. Unlike a bad index, this refusal leaves the project stopped.
    empty->playInternal();
    EXPECT_EQ (ArrangementEngine::generate (*empty, configFor (0, 1)), "No Pattern or Rhythm nodes found.");
    EXPECT_FALSE (empty->isPlaying());
    EXPECT_EQ (empty->getNodes().size(), 1u);
    // The project was built on audioEngine and has to be gone before the engine is.
    empty.reset();
}

TEST (ArrangementEngine, PopGivesTenSectionsOverSixScenesNamedAfterTheirRoles)
{
    SongProject t;
    const auto summary = ArrangementEngine::generate (*t.project, configFor (0, 1));
    EXPECT_TRUE (summary.startsWith ("Generated \"Pop Verse-Chorus\" arrangement:\n10 sections, 6 unique roles\n"
                                     "6 scenes captured\n2 elements auto-created (bass/pad)\n")) << summary;

    const char* names[] = { "Intro", "Verse", "PreChorus", "Chorus", "Bridge", "Outro" };
    auto& scenes = t.project->getSceneManager();
    for (int i = 0; i < 6; ++i)
    {
        ASSERT_TRUE (scenes.isScenePopulated (i));
        EXPECT_EQ (scenes.getScene (i)->name, names[i]);
    }
    EXPECT_FALSE (scenes.isScenePopulated (6));

    // The scene is the role's place among the unique roles and the role its SectionRole value, so
    // the two can differ: Outro is scene 5 but role 8. The crossfade, in beats, depends on the
    // role being entered, and the opening section has none.
    struct Row { const char* name; int scene; double crossfade; int role; };
    const Row expected[] = { { "Intro", 0, 0, 0 }, { "Verse", 1, 4, 1 }, { "PreChorus", 2, 4, 2 }, { "Chorus", 3, 2, 3 },
                             { "Verse", 1, 4, 1 }, { "PreChorus", 2, 4, 2 }, { "Chorus", 3, 2, 3 }, { "Bridge", 4, 4, 4 },
                             { "Chorus", 3, 2, 3 }, { "Outro", 5, 8, 8 } };
    const auto& song = t.project->getSongArrangement();
    ASSERT_EQ (song.getNumSections(), 10);
    int startBar = 0;
    for (int i = 0; i < 10; ++i)
    {
        SCOPED_TRACE (i);
        const auto& s = *song.getSection (i);
        EXPECT_EQ (s.name, expected[i].name);
        EXPECT_EQ (s.sceneIndex, expected[i].scene);
        EXPECT_EQ (s.crossfadeBeats, expected[i].crossfade);
        EXPECT_EQ (s.roleId, expected[i].role);
        // Sections must follow each other without gaps or overlap, each starting at the sum of the
        // lengths before it.
        EXPECT_EQ (s.startBar, startBar);
        EXPECT_NE (s.randomSeed, 0u);
        startBar += s.lengthBars;
    }
    EXPECT_EQ (startBar, 112);                  // five minutes at 120 BPM: every part at its longest
    EXPECT_TRUE (song.isSongMode());
    // 112 bars of 4 beats. The clock needs this end to stop by itself when the song is over.
    EXPECT_EQ (t.project->getClock().getEndBeat(), 448.0);
    EXPECT_FALSE (t.project->isPlaying());

    // Every part ends on its first state, with one state per role.
    EXPECT_EQ (t.melody->getActiveStateIndex(), 0);
    EXPECT_EQ (t.melody->getNumStates(), 6);
}

// A drop has to start at full level on its first beat, so its crossfade is 0, while the other
// sections after the intro blend in over 4 to 8 beats.
TEST (ArrangementEngine, EdmDropsLandWithoutACrossfadeAfterTheirBuildups)
{
    SongProject t;
    ArrangementEngine::generate (*t.project, configFor (1, 2));
    const auto& sections = t.project->getSongArrangement().getSections();
    ASSERT_EQ (sections.size(), 7u);
    std::vector<double> crossfades;
    for (const auto& s : sections)
        crossfades.push_back (s.crossfadeBeats);
    // Intro, Buildup, Drop, Breakdown, Buildup, Drop, Outro
    EXPECT_EQ (crossfades, (std::vector<double> { 0, 4, 0, 6, 4, 0, 8 }));
}

TEST (ArrangementEngine, ScenesHoldEachRolesLevelsAndTheLiveGainsComeBack)
{
    struct Row { const char* name; int templateIndex; int scene; const char* sceneName; bool pad; float expectedDb; };
    // A role's scale is turned into dB and added to the node's own gain: 20 * log10 (0.5) is
    // -6.0206, so the pad at -6 dB lands on -12.0206 in the pre-chorus. Scene numbers follow the
    // order of first appearance, which makes Breakdown the fourth role of the build-drop form and
    // thus scene 3.
    const Row rows[] = {
        { "pad in the bridge: scale 1", 0, 4, "Bridge", true, -6.0f },
        { "pad in the pre-chorus: scale 0.5", 0, 2, "PreChorus", true, -12.0206f },
        // Scale 0 asks for -96 dB; the node's gain stops at its floor of -60 dB.
        { "drums in the breakdown: silenced", 1, 3, "Breakdown", false, -60.0f },
        { "drums in the drop: scale 1", 1, 2, "Drop", false, 0.0f },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        MixedSong t;
        const auto summary = ArrangementEngine::generate (*t.project, configFor (row.templateIndex, 3));
        EXPECT_TRUE (summary.contains ("1 elements auto-created (bass/pad)")) << summary;
        EXPECT_EQ (t.project->getSceneManager().getScene (row.scene)->name, row.sceneName);
        EXPECT_NEAR (t.sceneGainDb (row.scene, row.pad ? t.padSynth : t.drumSynth), row.expectedDb, 0.001f);
        // Capturing the scenes changes the live gains and states for each role in turn. The values
        // from before must be back at the end, or the user's mix would stay at the last role's
        // levels.
        EXPECT_EQ (t.padSynth->gainDb, -6.0f);
        EXPECT_EQ (t.drumSynth->gainDb, 0.0f);
        EXPECT_EQ (t.pad->getActiveStateIndex(), 0);
    }
}

TEST (ArrangementEngine, TheKeyOfTheOptionsEndsTheSummary)
{
    SongProject t;
    auto config = configFor (3, 4);
    // Root notes count semitones up from C, so 9 is A.
    config.rootNote = 9;
    config.scaleName = "Dorian";
    EXPECT_TRUE (ArrangementEngine::generate (*t.project, config).endsWith ("\nKey: Dorian A\n"));
}

TEST (ArrangementEngine, TheSameSeedGivesTheSameSong)
{
    // Two separate projects, so that neither starts from nodes or curves the other generation left
    // behind.
    SongProject a, b;
    const auto summaryA = ArrangementEngine::generate (*a.project, configFor (0, 42));
    const auto summaryB = ArrangementEngine::generate (*b.project, configFor (0, 42));
    EXPECT_EQ (summaryA, summaryB);
    EXPECT_EQ (songPrint (*a.project), songPrint (*b.project));
    // Pins the full text for one seed. The drums have no instrument in this fixture, so their line
    // has no arrow, and 112 bars at 2 s each make 3:44.
    EXPECT_EQ (summaryA,
               "Generated \"Pop Verse-Chorus\" arrangement:\n"
               "10 sections, 6 unique roles\n"
               "6 scenes captured\n"
               "2 elements auto-created (bass/pad)\n"
               "\n"
               "Elements:\n"
               "  Melody: Melody -> Melody Synth\n"
               "  Drums: Beat\n"
               "  Bass: Bass Pattern 1 -> Pravino 2\n"
               "  Pad: Pad Pattern 1 -> Zelzel 2\n"
               "\n"
               "112 bars total (3:44)\n"
               "Key: Pentatonic Major C\n");
    // The section seeds are the draws that follow content creation and the variations, so any
    // change in what those draw shows here.
    juce::String seeds;
    // Written in hex without leading zeros, which is why the ninth seed has 14 digits instead of
    // 16.
    for (const auto& s : a.project->getSongArrangement().getSections())
        seeds << juce::String::toHexString ((juce::int64) s.randomSeed) << " ";
    EXPECT_EQ (seeds, "73543fd4e8b2b445 a425bc383ec06e48 1002e3f0e61d8802 82bdf82d8c203068 59fb9cb0b19517c4 "
                      "c376899f5b7afb34 6deb569d22f538eb 3309e77e61f4441f 2f1afaa25a1949 a362b384b3f0f039 ");

    // With seed 0 every generation picks a seed of its own, so two equal projects must get
    // different songs.
    SongProject c, d;
    ArrangementEngine::generate (*c.project, configFor (0, 0));
    ArrangementEngine::generate (*d.project, configFor (0, 0));
    EXPECT_NE (c.project->getSongArrangement().getSection (0)->randomSeed,
               d.project->getSongArrangement().getSection (0)->randomSeed);
}

TEST (ArrangementEngine, ANewGenerationReplacesOnlyTheCurvesItWroteBefore)
{
    SongProject t;
    auto& matrix = t.project->getModulationMatrix();
    // Added before any generation, so it stays first in the list. Clearing by name or clearing
    // everything would remove it or its route; only the songGenerated mark separates the generated
    // curves from the user's.
    auto* mine = matrix.addAutomation ("My Curve");
    mine->addBreakpoint (0.0, 0.5f);
    const auto myRoute = matrix.addRoute (mine->id, t.melodySynth->id.toString() + ":gain", 0.5f);
    ASSERT_NE (matrix.getRoute (myRoute), nullptr);

    ArrangementEngine::generate (*t.project, configFor (1, 5));
    const auto first = namesOf (curvesOf (*t.project));
    ArrangementEngine::generate (*t.project, configFor (1, 6));
    const auto curves = curvesOf (*t.project);
    EXPECT_EQ (namesOf (curves), first);
    ASSERT_FALSE (curves.empty());
    EXPECT_EQ (curves[0], mine);
    EXPECT_NE (matrix.getRoute (myRoute), nullptr);
    // The user's curve, then per output node one fade in and one fade out, two sweeps up, one down.
    EXPECT_EQ (curves.size(), 1u + 3u + 3u + 3u);
    EXPECT_EQ (matrix.getRoutesCopy().size(), curves.size());

    // The mark survives a save and a load of the matrix; the user's curve stays unmarked.
    ModulationMatrix loaded;
    loaded.setState (matrix.getState());
    int marked = 0;
    for (const auto& source : loaded.getSourcesUnlocked())
        if (auto* a = dynamic_cast<AutomationSource*> (source.get()))
        {
            EXPECT_EQ (a->songGenerated, a->name != "My Curve") << a->name;
            marked += a->songGenerated ? 1 : 0;
        }
    EXPECT_EQ (marked, 9);
}

TEST (ArrangementEngine, PartsSharingAnOutputNodeGetOneFade)
{
    SongProject t;
    auto second = std::make_unique<Pattern>();
    second->name = "Counter";
    second->states[0].notes = { SongProject::noteAt (0.0, 67, 1.0), SongProject::noteAt (1.0, 71, 1.0) };
    auto* counter = t.add (std::move (second));
    // Both patterns now play into one synth. Fades belong to the output node, so it gets a single
    // pair named after its first part; a second pair for Counter would act on the same node.
    t.project->connectNodes (counter, t.melodySynth);

    auto config = configFor (0, 7);
    // Without added parts the melody synth is the one output node, and the pop form has no
    // buildups that would bring sweeps into the list.
    config.autoCreateMissing = false;
    ArrangementEngine::generate (*t.project, config);
    std::vector<juce::String> fades;
    for (const auto& name : namesOf (curvesOf (*t.project)))
        fades.push_back (name);
    EXPECT_EQ (fades, (std::vector<juce::String> { "Fade In Melody", "Fade Out Melody" }));
}

TEST (ArrangementEngine, SongModePlaysTheGeneratedSectionsToTheEnd)
{
    std::mutex postedLock;
    std::vector<std::function<void()>> posted;
    auto env = testing::handDrivenClock();
    // Calls posted from the clock thread wait in a list until runPosted executes them on the
    // test's thread. The list and its lock are declared before the project, so they outlive it.
    env.postToMessageThread = [&] (std::function<void()> call)
    {
        const std::lock_guard<std::mutex> l (postedLock);
        posted.push_back (std::move (call));
    };
    SongProject t (std::move (env));
    const auto runPosted = [&]
    {
        // What the scene frame takes from the clock's steps, then what was posted.
        t.project->getSceneManager().handleClockThreadWork (*t.project);
        t.project->getSceneManager().handleUpdateNowIfNeeded();
        std::vector<std::function<void()>> calls;
        {
            // The calls are taken out under the lock but run without it, because a call may post
            // another one and would then wait for a lock its own thread holds.
            const std::lock_guard<std::mutex> l (postedLock);
            calls.swap (posted);
        }
        for (auto& call : calls)
            call();
        // Posted calls can trigger further asynchronous updates. No message loop runs here, so
        // they are carried out by hand.
        t.project->getSceneManager().handleUpdateNowIfNeeded();
    };
    auto& clock = t.project->getClock();
    const auto runTo = [&] (double beat)
    {
        // The steps run on a separate thread, as the clock's do in playback. Joining it before
        // returning lets the test read the project without a race, and the guard ends the loop if
        // the clock stops making progress.
        std::thread clockThread ([&clock, beat]
        {
            for (int guard = 0; guard < 200000 && clock.isRunning() && clock.getCurrentBeat() < beat; ++guard)
                clock.advanceManually (8.0);
        });
        clockThread.join();
    };

    // One minute asks for 30 bars, less than the form's minimum of 40, so every part keeps its
    // shortest length and the song is 160 beats long.
    ArrangementEngine::generate (*t.project, configFor (8, 9, 1.0f));     // Hip-Hop at its shortest
    // A copy, so the expected values stay fixed while the song plays.
    const auto sections = t.project->getSongArrangement().getSections();
    ASSERT_EQ (sections.size(), 8u);
    const auto curveCount = curvesOf (*t.project).size();
    ASSERT_GT (curveCount, 0u);

    t.project->playInternal();
    for (const auto& s : sections)
    {
        SCOPED_TRACE (s.name.toStdString());
        const double start = s.startBar * 4.0;
        // Into the section and past its crossfade, handing the clock's work over beat by beat.
        for (double beat = start + 0.5; beat <= start + s.crossfadeBeats + 2.0; beat += 1.0)
        {
            runTo (beat);
            runPosted();
        }
        EXPECT_EQ (t.project->getSceneManager().getActiveSceneIndex(), s.sceneIndex);
        // A recall replaces the matrix with the scene's: the song's curves are part of it.
        EXPECT_EQ (curvesOf (*t.project).size(), curveCount);
    }

    const double end = t.project->getSongArrangement().getTotalBeats (4);
    EXPECT_EQ (end, 160.0);
    // The target lies past the end on purpose: the loop finishes because the clock stops itself,
    // exactly on beat 160. The project's own playing state is checked after the posted work has
    // run.
    runTo (end + 1.0);
    EXPECT_EQ (clock.getCurrentBeat(), end);
    runPosted();
    EXPECT_FALSE (t.project->isPlaying());
}

TEST (ArrangementEngine, AGenerationWhileLinkKeepsTheClockRunningChangesThePlayingSongUnderTheClockLock)
{
    SongProject t;
    SilentLinkSession* session = nullptr;
    // Set before Link is switched on, since that is when the session is made. The Link object owns
    // the session; the raw pointer only observes it and is read while Link is still on.
    t.project->getEdit()->getAbletonLink().setBackendFactory ([&session] (double)
    {
        auto s = std::make_unique<SilentLinkSession>();
        session = s.get();
        return s;
    });
    t.project->setLinkStartStopSync (true);
    t.project->setLinkMode (ZarpoProject::LinkMode::Link);
    ASSERT_NE (session, nullptr);

    t.giveDrumsAnInstrument();
    t.project->playInternal();
    auto& clock = t.project->getClock();
    std::atomic<bool> done { false };
    std::atomic<int> steps { 0 };
    std::thread clockThread ([&]
    {
        while (! done.load())
        {
            clock.advanceManually (8.0);
            steps.fetch_add (1);
            std::this_thread::yield();
        }
    });
    // Waits until the clock thread is really stepping, so the generation below overlaps with it
    // instead of finishing first.
    while (steps.load() < 10)
        std::this_thread::yield();

    auto config = configFor (1, 10);
    config.autoCreateMissing = true;
    const auto summary = ArrangementEngine::generate (*t.project, config);
    // Twenty more steps after the generation show that the clock thread was not left blocked and
    // can play the new song.
    const int stepsAfter = steps.load() + 20;
    while (steps.load() < stepsAfter)
        std::this_thread::yield();
    done = true;
    clockThread.join();

    EXPECT_TRUE (summary.startsWith ("Generated \"EDM Build-Drop\"")) << summary;
    EXPECT_GE (session->stopRequests, 1);
    EXPECT_TRUE (t.project->isPlaying());               // only asked to stop: the clock ran on
    EXPECT_EQ (t.project->getSongArrangement().getNumSections(), 7);
    // With Link on, a stop is only a request, so Link is switched off before the transport is
    // stopped. The clock thread has ended by then.
    t.project->setLinkMode (ZarpoProject::LinkMode::Off);
    t.project->stopInternal();
}
} // namespace zarpo
