/*
 * Builds small song projects and checks the bass and pad parts generated for them, from the single
 * notes up to finished chains of pattern, instrument, effect and mixer channel. A reference
 * element supplies the notes, from which a chord root is found for each bar of four beats; the
 * parts are then built on those roots in a given key and scale. Random choices come from a
 * generator with a fixed seed, so a failure can be repeated. Pitches, velocities and chords are
 * mostly checked by range, while structure, names and note starts are checked exactly.
 */
#include "composition/ContentCreator.h"

#include "audio/MixerChannelPlugin.h"
#include "composition/ProjectAnalyzer.h"
#include "composition/ScaleLibrary.h"
#include "engine/plugins/VolumeAndPanPlugin.h"
#include "support/SongProject.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

namespace zarpo
{
namespace
{
using testing::SongProject;

// Fills in just the role and the source pattern, which is enough for the functions that write a
// bass or pad part.
ClassifiedElement referenceOf (Pattern* pattern, ElementRole role = ElementRole::Melody)
{
    ClassifiedElement e;
    e.role = role;
    e.sourceNode = pattern;
    return e;
}

// The project takes over the pattern, so the returned pointer is only for use while the project
// lives. The notes go into state 0, and storage is reserved after they are in place.
Pattern* patternOf (SongProject& t, std::vector<Note> notes, double length)
{
    auto p = std::make_unique<Pattern>();
    p->states[0].notes = std::move (notes);
    p->states[0].length = length;
    p->reserveStorage();
    return t.add (std::move (p));
}

const std::vector<Note>& notesOf (const Pattern* p) { return p->states[(size_t) p->activeState].notes; }

// Looks at the outgoing edges of the first node only, so it tells nothing about whether the target
// has recorded the matching input.
bool feeds (const CompositionNode& from, const CompositionNode& to, int targetPort = 0)
{
    const auto& outs = from.getOutputs();
    return std::any_of (outs.begin(), outs.end(), [&] (const NodeConnection& c)
    {
        return c.targetId == to.id && c.targetPort == targetPort;
    });
}

/** A seed whose first draw makes the bass line from hits Euclidean hits. */
std::uint64_t seedForBassHits (int hits)
{
    // The search has no end of its own, so hits must lie between 4 and 8. The draw below has to
    // match the first one made by createBassLine; if another draw came before it there, the seed
    // found would no longer give the wanted number of hits.
    for (std::uint64_t seed = 1;; ++seed)
    {
        random::Generator probe (seed);
        if (4 + random::uniformInt (probe, 0, 4) == hits)
            return seed;
    }
}
} // namespace

TEST (ContentCreator, AddsABassAndAPadChainOnTheNextFreeMixerChannels)
{
    SongProject t;
    // Channel 1 is turned down beforehand to show that a new chain takes over its channel's
    // volume: -6 dB is a gain of 10^(-6/20), about 0.5012. The pad on channel 2 stays at a gain of
    // 1.
    t.mixer->setChannelVolume (1, -6.0f);
    auto inventory = ProjectAnalyzer::analyze (*t.project);
    // The project starts with two elements, so the new ones are found at indices 2 and 3.
    ASSERT_EQ (inventory.elements.size(), 2u);
    random::Generator rng (7);

    EXPECT_EQ (ContentCreator::createMissingElements (*t.project, inventory, rng), 2);
    ASSERT_EQ (inventory.elements.size(), 4u);

    struct Row { const char* name; ElementRole role; const char* pattern; const char* instrument; const char* effect;
                 float y; int port; float slotGain; };
    // The rows stand in the order of creation, bass before pad, which also explains why the bass
    // gets the lower channel.
    const Row rows[] = {
        { "bass", ElementRole::Bass, "Bass Pattern 1", "Pravino 2", "Compressor 1", 750.0f, 1, 0.5011872f },
        { "pad", ElementRole::Pad, "Pad Pattern 1", "Zelzel 2", "Reverb 1", 1050.0f, 2, 1.0f },
    };
    for (size_t i = 0; i < 2; ++i)
    {
        const auto& row = rows[i];
        SCOPED_TRACE (row.name);
        const auto& e = inventory.elements[2 + i];
        EXPECT_EQ (e.role, row.role);
        ASSERT_NE (e.sourceNode, nullptr);
        ASSERT_NE (e.instrument, nullptr);
        ASSERT_EQ (e.effectChain.size(), 1u);
        auto* effect = e.effectChain[0];
        // The effect is the last link before the mixer and therefore the element's output node.
        EXPECT_EQ (e.outputNode, effect);
        EXPECT_EQ (e.sourceNode->name, row.pattern);
        EXPECT_EQ (e.instrument->name, row.instrument);
        EXPECT_EQ (effect->name, row.effect);
        EXPECT_TRUE (effect->isEffect);
        EXPECT_EQ (e.sourceNode->posX, 100.0f);
        EXPECT_EQ (e.sourceNode->posY, row.y);
        EXPECT_EQ (e.instrument->posX, 550.0f);
        EXPECT_EQ (effect->posX, 750.0f);
        EXPECT_EQ (effect->posY, row.y);

        EXPECT_TRUE (feeds (*e.sourceNode, *e.instrument));
        EXPECT_TRUE (feeds (*e.instrument, *effect));
        EXPECT_TRUE (feeds (*effect, *t.mixer, row.port));

        // The effect sits on the instrument's track ahead of its mix stages.
        ASSERT_NE (e.instrument->track, nullptr);
        EXPECT_EQ (effect->track, e.instrument->track);
        auto& list = e.instrument->track->pluginList;
        const int effectIndex = list.indexOf (effect->plugin.get());
        // indexOf gives -1 for a plugin that is not in the list, which would pass the comparison
        // below, so presence is checked first.
        ASSERT_GE (effectIndex, 0);
        EXPECT_LT (effectIndex, list.indexOf (e.instrument->track->getVolumePlugin()));
        EXPECT_FALSE (e.instrument->track->isMuted());

        // The edge in the node graph is not enough; the mixer plugin must also have the slot for
        // this port switched on at the right gain.
        auto* channel = t.project->findMixerChannelPlugin (effect);
        ASSERT_NE (channel, nullptr);
        EXPECT_TRUE (channel->isSlotActive (row.port));
        EXPECT_NEAR (channel->slots[(size_t) row.port].gain, row.slotGain, 1.0e-5f);
    }
}

TEST (ContentCreator, TheChannelIsTheLowestFreeOneOrChannelZero)
{
    struct Row { const char* name; int channels; std::vector<int> used; int expected; };
    // Ports at or above the channel count are bus returns: with 8 channels, ports 8 and 9 are
    // neither free nor usable, and a full mixer falls back to channel 0. With 16 channels port 8
    // is an ordinary channel and comes next.
    const Row rows[] = {
        { "gap in the middle", 8, { 0, 1, 3 }, 2 },
        { "all 8 of 8 taken", 8, { 0, 1, 2, 3, 4, 5, 6, 7 }, 0 },
        { "bus returns are no channels", 8, { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9 }, 0 },
        { "16 channels go on past 8", 16, { 0, 1, 2, 3, 4, 5, 6, 7 }, 8 },
    };
    // The rows share one project, but each has its own mixer and node, so edges from one row
    // cannot occupy a channel in the next.
    SongProject t;
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        MixerNode mixer;
        mixer.setChannelCount (row.channels);
        for (int port : row.used)
            mixer.addInput ({ juce::Uuid(), mixer.id, 0, port });
        PluginNode node;
        ContentCreator::connectToMixer (*t.project, &node, &mixer);
        ASSERT_EQ (node.getOutputs().size(), 1u);
        EXPECT_EQ (node.getOutputs()[0].targetPort, row.expected);
    }
}

TEST (ContentCreator, BassAndPadPitchesStayInTheirRangesForEveryScale)
{
    SongProject t;
    // Chord roots on every pitch class, one per bar.
    std::vector<Note> notes;
    // Twelve bars with the pitches 60 to 71 cover each pitch class once and fill 12 times 4, or 48
    // beats.
    for (int bar = 0; bar < 12; ++bar)
        notes.push_back (SongProject::noteAt (bar * 4.0, 60 + bar, 2.0));
    const auto reference = referenceOf (patternOf (t, notes, 48.0));

    for (const auto& scaleName : ScaleLibrary::getScaleNames())
    {
        SCOPED_TRACE (scaleName.toStdString());
        for (int root : { 0, 7, 11 })
        {
            // The seed is 99, 106 or 110 depending on the root, so the keys do not all see the
            // same random numbers.
            random::Generator rng (99 + (std::uint64_t) root);
            const auto* bass = ContentCreator::createBassLine (*t.project, reference, root, scaleName, rng);
            const auto* pad = ContentCreator::createPadPart (*t.project, reference, root, scaleName, rng);
            ASSERT_NE (bass, nullptr);
            ASSERT_NE (pad, nullptr);
            for (const auto& n : notesOf (bass))
            {
                EXPECT_GE (n.pitch, 24);
                EXPECT_LE (n.pitch, 60);
                EXPECT_EQ (n.duration, 0.5);
                EXPECT_GE (n.velocity, 0.7f);
                // The upper limit is exclusive here and for the pad, whereas the pitch limits are
                // inclusive.
                EXPECT_LT (n.velocity, 0.95f);
            }
            for (const auto& n : notesOf (pad))
            {
                EXPECT_GE (n.pitch, 48);
                EXPECT_LE (n.pitch, 84);
                EXPECT_EQ (n.duration, 4.0);
                EXPECT_GE (n.velocity, 0.45f);
                EXPECT_LT (n.velocity, 0.65f);
            }
        }
    }
}

TEST (ContentCreator, TheEuclideanHitsPlaceTheBassNotesInEachBar)
{
    struct Row { const char* name; int hits; std::vector<double> beatsInBar; };
    const Row rows[] = {
        { "8 hits: beats 1 and 3", 8, { 1.0, 3.0 } },
        { "4 hits: beat 3 only", 4, { 3.0 } },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        SongProject t;
        // A seed is searched for because the number of hits is drawn inside createBassLine and
        // cannot be passed in.
        random::Generator rng (seedForBassHits (row.hits));
        const auto* bass = ContentCreator::createBassLine (*t.project, referenceOf (t.melody), 0, "Major", rng);
        ASSERT_NE (bass, nullptr);
        std::vector<double> expected;
        // The melody yields two bars, so the beats of a row are repeated four beats later: 1 and 3
        // become 1, 3, 5, 7, and 3 alone becomes 3, 7.
        for (int bar = 0; bar < 2; ++bar)
            for (double b : row.beatsInBar)
                expected.push_back (bar * 4.0 + b);
        std::vector<double> starts;
        for (const auto& n : notesOf (bass))
            starts.push_back (n.start);
        // Comparing whole lists checks the order and number of the notes along with their places.
        EXPECT_EQ (starts, expected);
    }
}

TEST (ContentCreator, AShortReferenceGivesOneBarAndKeepsItsLength)
{
    SongProject t;
    // Two beats are less than a bar. The count of bars is rounded up to one while the new patterns
    // keep the length of 2, so the pad's notes of four beats reach past the end of their pattern.
    const auto reference = referenceOf (patternOf (t, { SongProject::noteAt (0.0, 62), SongProject::noteAt (1.0, 65) }, 2.0));
    random::Generator rng (3);
    const auto* bass = ContentCreator::createBassLine (*t.project, reference, 0, "Major", rng);
    const auto* pad = ContentCreator::createPadPart (*t.project, reference, 0, "Major", rng);
    ASSERT_NE (bass, nullptr);
    ASSERT_NE (pad, nullptr);
    EXPECT_EQ (bass->states[0].length, 2.0);
    EXPECT_EQ (pad->states[0].length, 2.0);
    ASSERT_EQ (notesOf (pad).size(), 3u);                // one chord, held over a whole bar
    for (const auto& n : notesOf (pad))
    {
        EXPECT_EQ (n.start, 0.0);
        EXPECT_EQ (n.duration, 4.0);
    }
    for (const auto& n : notesOf (bass))
        EXPECT_LT (n.start, 4.0);
}

TEST (ContentCreator, EachBarTakesTheChordRootItsNotesWeighMost)
{
    struct Row { const char* name; std::vector<Note> bar; int root; int expected; };
    // Pitch 57 sounds for 2 beats against half a beat for 64, and 57 modulo 12 is 9. In the last
    // row 67 and 62 last equally long, and of their classes 7 and 2 the lower one wins.
    const Row rows[] = {
        { "a silent bar takes the key root", {}, 5, 5 },
        { "the longest and loudest pitch class", { SongProject::noteAt (0.0, 64, 0.5), SongProject::noteAt (1.0, 57, 2.0) }, 0, 9 },
        { "equal weights take the lower pitch class", { SongProject::noteAt (0.0, 67, 1.0), SongProject::noteAt (1.0, 62, 1.0) }, 0, 2 },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        SongProject t;
        // Bar 1 holds a C so the reference has notes; bar 0 is the row's.
        auto notes = row.bar;
        notes.push_back (SongProject::noteAt (4.0, 60, 1.0));
        const auto reference = referenceOf (patternOf (t, notes, 8.0));
        random::Generator rng (11);
        // The chromatic scale contains every pitch class, so no expected root can lie outside the
        // scale.
        const auto* pad = ContentCreator::createPadPart (*t.project, reference, row.root, "Chromatic", rng);
        ASSERT_NE (pad, nullptr);
        // The first bar plays the plain triad, whose lowest note is the chord root + 60.
        int lowest = 127;
        // The search starts at 127, the highest MIDI pitch, so any note found can only lower it.
        for (const auto& n : notesOf (pad))
            if (n.start == 0.0)
                lowest = std::min (lowest, n.pitch);
        EXPECT_EQ (lowest - 60, row.expected);
    }
}

TEST (ContentCreator, PadChordsAfterTheFirstBarAreLedAroundMiddleC)
{
    SongProject t;
    // Four bars whose chord roots are C, F, G and A.
    std::vector<Note> notes;
    // Modulo 12 these pitches give the chord roots 0, 5, 7 and 9.
    const int roots[] = { 60, 65, 67, 69 };
    for (int bar = 0; bar < 4; ++bar)
        notes.push_back (SongProject::noteAt (bar * 4.0, roots[bar], 3.0));
    const auto reference = referenceOf (patternOf (t, notes, 16.0));
    for (const char* scaleName : { "Major", "Minor", "Chromatic" })
    {
        SCOPED_TRACE (scaleName);
        random::Generator rng (5);
        const auto* pad = ContentCreator::createPadPart (*t.project, reference, 0, scaleName, rng);
        ASSERT_NE (pad, nullptr);
        for (int bar = 0; bar < 4; ++bar)
        {
            SCOPED_TRACE (bar);
            // A set merges doubled pitches, so the size counts different notes and the first and
            // last entries are the lowest and highest.
            std::set<int> pitches;
            for (const auto& n : notesOf (pad))
                if (n.start == bar * 4.0)
                    pitches.insert (n.pitch);
            EXPECT_GT (pitches.size(), 1u) << "a chord, not one note";
            // The assertion has to stop the test here, because reading the first element of an
            // empty set is undefined.
            ASSERT_FALSE (pitches.empty());
            // Two octaves either side of middle C allow the pitches 36 to 84.
            EXPECT_GE (*pitches.begin(), 60 - 24);
            EXPECT_LE (*pitches.rbegin(), 60 + 24);
            // Leading the voices may move the root by an octave, so three octaves are accepted:
            // for G these are 55, 67 and 79.
            EXPECT_TRUE (pitches.count (roots[bar] % 12 + 60) > 0 || pitches.count (roots[bar] % 12 + 48) > 0
                         || pitches.count (roots[bar] % 12 + 72) > 0) << "the chord holds its root";
        }
    }
}

TEST (ContentCreator, CreatesOnlyTheMissingParts)
{
    struct Row { const char* name; std::vector<ElementRole> roles; int expected; std::vector<ElementRole> added; };
    // A part is created only if its role is absent and some element can serve as the reference. A
    // bass can be that reference, but drums alone cannot, so nothing is added for them.
    const Row rows[] = {
        { "a melody gets bass and pad", { ElementRole::Melody }, 2, { ElementRole::Bass, ElementRole::Pad } },
        { "a bass is there: only a pad", { ElementRole::Melody, ElementRole::Bass }, 1, { ElementRole::Pad } },
        { "bass and pad are there", { ElementRole::Melody, ElementRole::Bass, ElementRole::Pad }, 0, {} },
        { "a bass alone is the reference", { ElementRole::Bass }, 1, { ElementRole::Pad } },
        { "drums only", { ElementRole::Drums }, 0, {} },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        SongProject t;
        ProjectInventory inventory;
        // All roles except drums share the melody's pattern as their source, since the decision
        // under test depends on the roles. The drum element starts without a source and gets the
        // drum node in the next step.
        for (auto role : row.roles)
            inventory.elements.push_back (referenceOf (role == ElementRole::Drums ? nullptr : t.melody, role));
        if (row.roles == std::vector<ElementRole> { ElementRole::Drums })
            inventory.elements[0].sourceNode = t.drums;
        random::Generator rng (5);
        EXPECT_EQ (ContentCreator::createMissingElements (*t.project, inventory, rng), row.expected);
        std::vector<ElementRole> added;
        // New elements are appended, so those past the original count are the ones created, and
        // their order is compared as well.
        for (size_t i = row.roles.size(); i < inventory.elements.size(); ++i)
            added.push_back (inventory.elements[i].role);
        EXPECT_EQ (added, row.added);
    }
}

TEST (ContentCreator, NumberedNamesCountTheNodesThatStartWithTheBase)
{
    SongProject t;
    // The number is one more than the count of nodes whose name starts with the base: none gives
    // 1, and two give 3. It is a count of prefixes, not the highest number in use.
    EXPECT_EQ (ContentCreator::getNumberedName (*t.project, "Bass Pattern"), "Bass Pattern 1");
    EXPECT_EQ (ContentCreator::getNumberedName (*t.project, "Melody"), "Melody 3");     // "Melody" and "Melody Synth"
    EXPECT_EQ (ContentCreator::findMixerNode (*t.project), t.mixer);
}
} // namespace zarpo
