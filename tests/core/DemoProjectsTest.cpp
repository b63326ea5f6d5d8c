// The ten demo projects the program carries: the generator still writes the embedded files, and
// each file loads cleanly into a project that plays.
#include "DemoProjects.h"

#include "audio/ZarpoPluginTypes.h"
#include "composition/Generator.h"
#include "composition/LiveCode.h"
#include "composition/ScaleLibrary.h"
#include "composition/MixerNode.h"
#include "composition/PluginNode.h"
#include "core/ZarpoProject.h"
#include "engine/Edit.h"
#include "engine/Engine.h"
#include "engine/Renderer.h"
#include "engine/TransportControl.h"
#include "engine/plugins/BuiltInPluginTypes.h"
#include "engine/plugins/LevelMeterPlugin.h"
#include "modulation/EnvelopeFollowerSource.h"
#include "support/HandDrivenProject.h"
#include "support/StandardErrorCapture.h"
#include "support/TempHome.h"

#include <ZarpoBinaryData.h>

#include <gtest/gtest.h>

#include <set>

namespace zarpo
{
namespace
{
/** A fresh project on an engine without devices that knows the program's plug-ins. */
struct DemoProject
{
    engine::Engine engine { "ZarpoTest", nullptr, std::make_unique<testing::HeadlessBehaviour>() };
    std::unique_ptr<ZarpoProject> project;

    DemoProject()
    {
        // Both registrations come before the project is made, so no project code runs against a
        // plug-in manager that lacks these types.
        engine::registerBuiltInInstrumentsAndEffects (engine.getPluginManager());
        registerZarpoPluginTypes (engine.getPluginManager());
        project = std::make_unique<ZarpoProject> (engine, testing::handDrivenClock());
    }

    // The project holds a reference into the engine's world, so it goes first, while the engine is
    // still alive. Declaring the engine above the project gives the same order; keep it if members
    // are added.
    ~DemoProject() { project.reset(); }
};

// Copies the named resource out of the program's binary data. An unknown name gives an empty block
// instead of a failure, so a caller that depends on the data has to check for that.
juce::MemoryBlock embeddedDemo (const char* resourceName)
{
    int size = 0;
    const auto* data = ZarpoBinaryData::getNamedResource (resourceName, size);
    return data != nullptr ? juce::MemoryBlock (data, (size_t) size) : juce::MemoryBlock();
}

// Text that is not well-formed XML gives an invalid tree, which callers test with isValid() before
// comparing.
juce::ValueTree treeOf (const juce::String& text)
{
    const auto xml = juce::parseXML (text);
    return xml != nullptr ? juce::ValueTree::fromXml (*xml) : juce::ValueTree();
}

/** The first differing path of two trees, for a readable failure. */
juce::String firstDifference (const juce::ValueTree& a, const juce::ValueTree& b, const juce::String& path = {})
{
    // The path grows by one type name per level and the caller adds the child's index, so type Y
    // as the third child of a root X is reported as "/X[2]/Y".
    const auto here = path + "/" + a.getType().toString();
    if (a.getType() != b.getType())
        return here + " is " + b.getType().toString() + " in the fresh tree";
    // Values are looked up by name, so the order in which two trees store their properties makes
    // no difference. The loop runs to the larger count and takes names from b once a has none
    // left. Long values are cut to 80 characters to keep the message readable.
    for (int i = 0; i < std::max (a.getNumProperties(), b.getNumProperties()); ++i)
    {
        const auto name = i < a.getNumProperties() ? a.getPropertyName (i) : b.getPropertyName (i);
        if (a[name] != b[name])
            return here + "@" + name.toString() + ": \"" + a[name].toString().substring (0, 80) + "\" vs \""
                 + b[name].toString().substring (0, 80) + "\"";
    }
    if (a.getNumChildren() != b.getNumChildren())
        return here + ": " + juce::String (a.getNumChildren()) + " children vs " + juce::String (b.getNumChildren());
    // The counts are equal by now, so b has a child for every index. The walk goes depth first and
    // hands the first message found straight up; an empty string means it met no difference.
    for (int i = 0; i < a.getNumChildren(); ++i)
        if (const auto d = firstDifference (a.getChild (i), b.getChild (i), here + "[" + juce::String (i) + "]"); d.isNotEmpty())
            return d;
    return {};
}

// Returns the first node with that name, or null. The project keeps ownership, so the pointer is
// good only as long as the project holds the node.
const CompositionNode* findByName (const ZarpoProject& project, const juce::String& name)
{
    for (const auto& node : project.getNodes())
        if (node->name == name)
            return node.get();
    return nullptr;
}

/** Whether a path of connections leads through nodes of these names, in this order. */
bool followsChain (const ZarpoProject& project, const CompositionNode* from, const std::vector<juce::String>& names, size_t next)
{
    // The index next names the node wanted after from, so a caller that already stands on names[0]
    // passes 1. When several outputs lead to nodes of the same name, each branch is tried until
    // one completes the chain. Every step uses up one name, so a loop in the connections cannot
    // keep the recursion going.
    if (next == names.size())
        return true;
    for (const auto& output : from->getOutputs())
        if (const auto* target = project.findNodeById (output.targetId); target != nullptr && target->name == names[next]
                                                                          && followsChain (project, target, names, next + 1))
            return true;
    return false;
}

bool reachesMixer (const ZarpoProject& project, const CompositionNode& node, int depth = 0)
{
    if (dynamic_cast<const MixerNode*> (&node) != nullptr)
        return true;
    // Ends the search when connections form a loop that never meets a mixer. The mixer check comes
    // first, so a mixer 65 connections away is still found, while any other node at that depth
    // gives up.
    if (depth > 64)
        return false;
    for (const auto& output : node.getOutputs())
        if (const auto* target = project.findNodeById (output.targetId); target != nullptr && reachesMixer (project, *target, depth + 1))
            return true;
    return false;
}

// What one demo must turn out to be after loading. Rows are matched to demos::getDemos() by index,
// so the table has to keep the same order as that list.
struct DemoCase
{
    // Compared with the first line of the loaded project's details, not with the file name.
    const char* shownName;
    double tempo;
    std::vector<juce::String> chain;      // node names along one chain, ending in the Mixer
    std::set<juce::String> sources;       // modulation source kinds
};

// Tempi, chains and sources as the File menu's demos promise them.
const std::vector<DemoCase> demoCases {
    { "Ambient Drift", 70.0, { "Drift Melody", "Scale Quantizer", "Zelzel", "Reverb", "Delay", "Mixer" }, { "LFO", "Automation" } },
    { "Algorithmic Beats", 100.0, { "Busy Beat", "Thinning Gate", "Velocity Scaler", "Tullox", "Compressor", "EQ", "Mixer" }, { "MiniNotation", "Midi" } },
    { "Arpeggio Workshop", 125.0, { "Chords", "Slice Arpeggiator", "Loop Slicer", "Mixer" }, { "Random", "MacroKnob" } },
    { "Choral States", 80.0, { "Lyric Steps", "Melisk", "Phaser", "Reverb", "Mixer" }, { "Automation" } },
    { "Euclidean Grooves", 110.0, { "Rhythm B", "Tullox", "EQ", "Mixer" }, { "StepSequencer" } },
    { "Granular Textures", 90.0, { "Cloud Notes", "Grain Cloud", "Multimode Filter", "Delay", "Mixer" }, { "EnvelopeFollower" } },
    { "Live Code Ensemble", 105.0, { "Live Code", "Humanize", "Random Transpose", "Pravino", "Phaser", "Reverb", "Mixer" }, { "LFO" } },
    { "Markov Piano", 95.0, { "Seed Phrase", "Markov Chain", "Chord Generator", "Pravino", "Chorus", "Compressor", "Mixer" }, { "Envelope" } },
    { "Slicer Remix", 115.0, { "Slice Triggers", "Transpose", "Remix Slicer", "EQ", "Multimode Filter", "Delay", "Mixer" }, { "StepSequencer", "Osc" } },
    { "Style Morphing", 120.0, { "Input Melody", "Style Learner", "Scale Quantizer", "Pravino", "Chorus", "Delay", "Mixer" }, {} },
};

/** The loudest sample of a rendered file, in dB full scale. */
double peakDecibels (const juce::File& file)
{
    juce::WavAudioFormat wav;
    // The released stream now belongs to the reader; the true flag has it deleted as well if the
    // data cannot be opened as WAV.
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (file.createInputStream().release(), true));
    // An unreadable file gets the same value as pure silence, so a test that asks for a minimum
    // level fails on both.
    if (reader == nullptr)
        return -1000.0;
    juce::Range<float> ranges[2];
    reader->readMaxLevels (0, reader->lengthInSamples, ranges, 2);
    // Each range holds a channel's lowest and highest sample, and the largest swing may be the
    // negative one: a range from -0.5 to 0.25 gives a peak of 0.5, about -6 dB.
    const auto peak = std::max ({ std::abs (ranges[0].getStart()), std::abs (ranges[0].getEnd()),
                                  std::abs (ranges[1].getStart()), std::abs (ranges[1].getEnd()) });
    return juce::Decibels::gainToDecibels (peak, -1000.0f);
}
} // namespace

// Builds every demo anew, saves it, and compares the result with the embedded copy as trees rather
// than as text, so XML layout plays no part. A change to the generator or to what a project saves
// shows up here until the embedded files are written again.
TEST (DemoProjects, TheGeneratorStillWritesTheEmbeddedFiles)
{
    testing::TempHome home;
    for (int index = 0; index < demos::numDemos; ++index)
    {
        const auto& demo = demos::getDemos()[(size_t) index];
        SCOPED_TRACE (demo.resourceName);
        DemoProject fresh;
        ASSERT_TRUE (demos::buildDemo (index, *fresh.project));
        const auto file = home.getFolder().getChildFile (demo.fileName);
        ASSERT_TRUE (demos::saveDemo (*fresh.project, file));

        const auto embedded = embeddedDemo (demo.resourceName);
        ASSERT_FALSE (embedded.isEmpty()) << "run the demo writer into resources/demos";
        const auto committed = treeOf (embedded.toString());
        // The saved file is read back instead of using the project's live state, so both sides
        // have passed through XML and hold their values in the same form.
        const auto regenerated = treeOf (file.loadFileAsString());
        ASSERT_TRUE (committed.isValid());
        ASSERT_TRUE (regenerated.isValid());
        // The streamed message is evaluated only when the check fails, so the search for the first
        // difference costs nothing on a pass.
        EXPECT_TRUE (committed.isEquivalentTo (regenerated)) << firstDifference (committed, regenerated).toStdString();
    }
    // Valid indices run from 0 to numDemos - 1; the first one past the end must be refused.
    EXPECT_FALSE (demos::buildDemo (demos::numDemos, *DemoProject().project));
}

// Fixed identifiers are what lets a regenerated demo equal the embedded one. The five attributes
// cover plain digits in mixed case, the dashed form, a repeat of the first in lower case, a run of
// 33 digits, and a short number.
TEST (DemoProjects, IdentifiersAreRenumberedByFirstAppearanceOnly)
{
    const juce::String text ("a=\"0123456789abcdef0123456789ABCDEF\" b=\"fedcba98-7654-3210-fedc-ba9876543210\" "
                             "c=\"0123456789abcdef0123456789abcdef\" d=\"0123456789abcdef0123456789abcdef0\" e=\"12345\"");
    // The ninth to sixteenth digits carry the counter: a is seen first and gets 1, b gets 2, and c
    // equals a apart from case and so gets 1 again. Dashes stay where they were, and d and e are
    // left as they are.
    const auto fixed = demos::withFixedIdentifiers (text);
    EXPECT_EQ (fixed, "a=\"d3e00000000000010000000000000000\" b=\"d3e00000-0000-0002-0000-000000000000\" "
                      "c=\"d3e00000000000010000000000000000\" d=\"0123456789abcdef0123456789abcdef0\" e=\"12345\"")
        << "the same identifier in either case gets one new value; longer runs of digits stay";
}

// Takes each embedded file through the steps of a real load, then checks its settings, its graph
// and its modulation, and finally renders it to hear that it sounds.
TEST (DemoProjects, EachLoadsWithoutWarningsAndSoundsWithinFourSeconds)
{
    testing::TempHome home;
    // The rows below are picked by index, so a count that differs must stop the test before
    // demoCases is read out of range.
    ASSERT_EQ ((int) demoCases.size(), demos::numDemos);
    for (int index = 0; index < demos::numDemos; ++index)
    {
        const auto& demo = demos::getDemos()[(size_t) index];
        const auto& expected = demoCases[(size_t) index];
        SCOPED_TRACE (expected.shownName);
        const auto file = home.getFolder().getChildFile (demo.fileName);
        ASSERT_TRUE (file.replaceWithData (embeddedDemo (demo.resourceName).getData(), embeddedDemo (demo.resourceName).getSize()));

        DemoProject p;
        auto& project = *p.project;
        juce::String logged;
        {
            // The capture covers loading and reconnecting only. Its text has to be fetched before
            // the block ends, and output from the later checks stays out of it.
            testing::StandardErrorCapture errors;
            ASSERT_TRUE (project.loadFromFile (file));
            project.reconnectNodesAfterLoad();
            logged = errors.text();
        }
        for (const auto& line : juce::StringArray::fromLines (logged))
            if (line.contains (" WARN ") || line.contains (" ERROR "))
                EXPECT_TRUE (line.contains ("Audio device not ready")                              // the test's engine has no device
                             || line.contains ("has 0 slices  -  re-setting audio data")) << line; // a built-in loop comes back after its player

        EXPECT_EQ (project.getBaseTempo(), expected.tempo);
        EXPECT_FALSE (project.isMasterKeyEnabled());
        const auto detailLines = juce::StringArray::fromLines (project.getProjectDetails());
        ASSERT_GE (detailLines.size(), 3);
        EXPECT_EQ (detailLines[0], expected.shownName);
        // Takes the text between the first and second blank lines and keeps only its full stops,
        // so the length is their number. Details without a blank line give 0 and fail.
        EXPECT_GE (project.getProjectDetails().fromFirstOccurrenceOf ("\n\n", false, false).upToFirstOccurrenceOf ("\n\n", false, false)
                       .retainCharacters (".").length(), 2) << "two sentences on the chain";

        int mixers = 0;
        for (const auto& node : project.getNodes())
        {
            SCOPED_TRACE (node->name);
            mixers += dynamic_cast<const MixerNode*> (node.get()) != nullptr ? 1 : 0;
            EXPECT_TRUE (reachesMixer (project, *node)) << "every chain ends in the Mixer";
            if (const auto* plugin = dynamic_cast<const PluginNode*> (node.get()))
                EXPECT_TRUE (plugin->internalType.isNotEmpty()) << "only the program's own instruments and effects";
            if (const auto* generator = dynamic_cast<const Generator*> (node.get()))
            {
                const auto& scale = generator->getActiveGeneratorState().scaleRule;
                EXPECT_EQ (scale.degreeWeights.size(), ScaleLibrary::getByName (scale.scaleName).intervals.size())
                    << "one weight per degree of " << scale.scaleName;
            }
            if (const auto* code = dynamic_cast<const LiveCode*> (node.get()))
            {
                EXPECT_TRUE (code->getParseStatus().ok) << code->getParseStatus().error;
                // Code can parse and still play nothing, so a good status alone is not enough.
                EXPECT_GT (code->getParseStatus().eventsPerCycle, 0);
            }
        }
        EXPECT_EQ (mixers, 1);
        const auto* start = findByName (project, expected.chain.front());
        ASSERT_NE (start, nullptr);
        // The start node already matches the chain's first name, so the search begins with the
        // second.
        EXPECT_TRUE (followsChain (project, start, expected.chain, 1));

        // A set keeps each kind once, so two sources of one kind count as one. The comparison
        // fails on a missing kind and on an unexpected one.
        std::set<juce::String> sources;
        for (const auto& source : project.getModulationMatrix().getSourcesUnlocked())
            sources.insert (ModSource::getTypeWord (source->type));
        EXPECT_EQ (sources, expected.sources);
        // Works in both directions: a demo with sources needs at least one route, and Style
        // Morphing, which expects none, must have no routes either.
        EXPECT_EQ (project.getModulationMatrix().getRoutesCopy().size() > 0, ! expected.sources.empty()) << "every source is routed";

        // Four seconds rendered offline, everything that feeds the master sounding.
        project.prerenderMidiToClips (4.0);
        auto& edit = *project.getEdit();
        edit.getTransport().freePlaybackContext();
        engine::Renderer::Parameters params;
        params.edit = &edit;
        params.destFile = home.getFolder().getChildFile (juce::String (demo.fileName) + ".wav");
        params.time = { 0.0, 4.0 };
        // Tracks are chosen by bit, numbered by their position in getAllTracks(), so the index
        // must come from this same edit.
        params.tracksToDo.setBit (edit.getAllTracks().indexOf (project.getMasterTrack()));
        ASSERT_TRUE (engine::Renderer::renderToFile (params));
        // -50 dB is a peak of about 0.003 of full scale, which tells sound from silence without
        // fixing a loudness.
        EXPECT_GT (peakDecibels (params.destFile), -50.0);
    }
}

// Follows the modulation path from end to end: the follower must read the meter of the cloud's own
// track, rest at zero before any audio, and rise once the render has run audio through that meter.
TEST (DemoProjects, TheGranularTexturesFollowerMovesWhileTheCloudPlays)
{
    testing::TempHome home;
    const auto found = std::find_if (demos::getDemos().begin(), demos::getDemos().end(),
                                     [] (const auto& demo) { return juce::String (demo.fileName).contains ("Granular"); });
    ASSERT_NE (found, demos::getDemos().end());
    const auto file = home.getFolder().getChildFile (found->fileName);
    const auto data = embeddedDemo (found->resourceName);
    ASSERT_TRUE (file.replaceWithData (data.getData(), data.getSize()));

    DemoProject p;
    auto& project = *p.project;
    ASSERT_TRUE (project.loadFromFile (file));
    project.reconnectNodesAfterLoad();
    EnvelopeFollowerSource* follower = nullptr;
    for (const auto& source : project.getModulationMatrix().getSourcesUnlocked())
        if (auto* candidate = dynamic_cast<EnvelopeFollowerSource*> (source.get()))
            follower = candidate;
    ASSERT_NE (follower, nullptr);
    auto* cloud = findByName (project, "Grain Cloud");
    ASSERT_NE (cloud, nullptr);
    // The lookup returns a const pointer but findTrackForNode takes a mutable one. The cast is
    // valid because the project created here is not const.
    auto* track = project.findTrackForNode (const_cast<CompositionNode*> (cloud));
    ASSERT_NE (track, nullptr);
    // Compares addresses: the follower has to share this track's measurer, since an equal but
    // separate one would never see the cloud's signal.
    ASSERT_EQ (follower->getMeasurer(), &track->getLevelMeterPlugin()->measurer);
    // The baseline before any audio. Without it, a follower that always reports some level would
    // pass the last check.
    follower->process (0.01);
    EXPECT_EQ (follower->getValue(), 0.0f);

    project.prerenderMidiToClips (4.0);
    auto& edit = *project.getEdit();
    edit.getTransport().freePlaybackContext();
    engine::Renderer::Parameters params;
    params.edit = &edit;
    params.destFile = home.getFolder().getChildFile ("granular.wav");
    params.time = { 0.0, 4.0 };
    params.tracksToDo.setBit (edit.getAllTracks().indexOf (project.getMasterTrack()));
    ASSERT_TRUE (engine::Renderer::renderToFile (params));
    // The value is refreshed only when process() is called, so this call has to come after the
    // render to pick up the level it left behind.
    follower->process (0.05);
    EXPECT_GT (follower->getValue(), 0.01f);
}
} // namespace zarpo
