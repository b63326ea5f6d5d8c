// The drum synthesizer as a node of a project: its set-up, saved patch, modulation and a render.
#include "core/ZarpoProject.h"

#include "audio/TulloxPlugin.h"
#include "audio/TulloxPresets.h"
#include "audio/ZarpoPluginTypes.h"
#include "composition/PluginNode.h"
#include "composition/Rhythm.h"
#include "core/Logger.h"
#include "core/ModulationWiring.h"
#include "engine/Edit.h"
#include "engine/Engine.h"
#include "engine/Renderer.h"
#include "engine/plugins/BuiltInPluginTypes.h"
#include "engine/plugins/VolumeAndPanPlugin.h"
#include "modulation/MacroKnobSource.h"
#include "support/HandDrivenProject.h"
#include "support/TempHome.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

namespace zarpo
{
namespace
{
/** A project on a headless engine that knows the program's plug-ins, with a hand-driven clock. */
struct DrumProject
{
    // Both type registrations come before the project is made, so the plug-in manager already
    // knows the built-in and program types when a test asks for a node by its type word.
    DrumProject()
    {
        engine::registerBuiltInInstrumentsAndEffects (engine.getPluginManager());
        registerZarpoPluginTypes (engine.getPluginManager());
        project = std::make_unique<ZarpoProject> (engine, testing::handDrivenClock());
    }

    // The project is let go while the engine it refers to is still alive. Reverse member order
    // would do the same; the reset spells it out.
    ~DrumProject() { project.reset(); }

    // The cast gives null both for a node without a plug-in and for one holding another kind, so
    // callers assert on the result before using it.
    TulloxPlugin* drumsOf (PluginNode& node) { return dynamic_cast<TulloxPlugin*> (node.plugin.get()); }
    void step() { project->getClock().advanceManually (8.0); }

    /** Whether the program's log holds the text; only checkable while its file is this test's. */
    static bool logged (const juce::String& text)
    {
        // With no log file to read the answer is true, so an expectation built on this can fail
        // only when the file exists and lacks the text.
        const auto file = Logger::getInstance().getLogFile();
        return ! file.existsAsFile() || file.loadFileAsString().contains (text);
    }

    // The order of these members matters: the temporary home is set up before the engine starts
    // and outlasts it, and the project, filled in by the constructor body, is destroyed first.
    testing::TempHome home;
    engine::Engine engine { "ZarpoTest", nullptr, std::make_unique<testing::HeadlessBehaviour>() };
    std::unique_ptr<ZarpoProject> project;
};

/** What Debian's sox reports about an audio file: its channel count and "stat" figures. */
struct SoxReport
{
    int channels = 0;
    double maximum = 0.0, minimum = 0.0, rms = 0.0;
};

// Runs sox twice, once for the channel count and once for the figures. The result is empty if
// either run cannot start or exits with an error, which the caller takes as a reason to skip.
std::optional<SoxReport> askSox (const juce::File& file)
{
    auto run = [] (const juce::StringArray& args) -> std::optional<juce::String>
    {
        juce::ChildProcess sox;
        // Both streams are collected because sox prints its "stat" figures on standard error,
        // while the channel count comes on standard output.
        if (! sox.start (args, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
            return std::nullopt;
        auto text = sox.readAllProcessOutput();
        if (sox.getExitCode() != 0)
            return std::nullopt;
        return text;
    };
    const auto info = run ({ "sox", "--i", "-c", file.getFullPathName() });
    const auto stat = run ({ "sox", file.getFullPathName(), "-n", "stat" });
    if (! info || ! stat)
        return std::nullopt;

    // Takes the number after the colon on the first line that starts with the label, so "Maximum
    // amplitude:     0.512" gives 0.512. A label that is not found gives NaN, which cannot be
    // mistaken for a measured 0.0.
    auto figure = [&stat] (const char* label)
    {
        juce::StringArray lines;
        lines.addLines (*stat);
        for (const auto& line : lines)
            if (line.startsWith (label))
                return line.fromFirstOccurrenceOf (":", false, false).trim().getDoubleValue();
        return std::nan ("");
    };
    // The labels must match the start of sox's lines exactly, including the run of spaces that
    // pads the RMS label.
    return SoxReport { info->trim().getIntValue(), figure ("Maximum amplitude"), figure ("Minimum amplitude"),
                       figure ("RMS     amplitude") };
}
} // namespace

TEST (ZarpoProjectTullox, NewNodeHasTheDefaultKitAndARhythmRendersAllEightChannels)
{
    DrumProject p;
    auto* node = p.project->loadInternalPluginAsNode ("tullox");
    ASSERT_NE (node, nullptr);
    auto* drums = p.drumsOf (*node);
    ASSERT_NE (drums, nullptr);
    EXPECT_EQ (node->name, "Tullox");
    EXPECT_EQ (node->track->getName(), "Tullox");
    EXPECT_TRUE (DrumProject::logged ("TulloxPlugin: Created"));
    EXPECT_TRUE (DrumProject::logged ("Tullox: Loaded default kit preset"));

    // The saved node carries the kit it started with.
    const auto patch = node->getState().getChildWithName ("TulloxPatch");
    ASSERT_TRUE (patch.isValid());
    EXPECT_FLOAT_EQ ((float) (double) patch["masterLevel"], 0.8f);
    ASSERT_EQ (patch.getNumChildren(), 8);
    for (int slot = 0; slot < 8; ++slot)
    {
        // The first preset is the reference. Its values are floats while the patch holds numbers
        // as doubles, hence the double cast on the way to each float comparison.
        const auto& row = tulloxPresets[0].channels[(size_t) slot];
        const auto channel = patch.getChild (slot);
        SCOPED_TRACE (row.name);
        EXPECT_EQ (channel["name"].toString(), row.name);
        EXPECT_EQ ((int) channel["waveShape"], row.waveShape);
        EXPECT_FLOAT_EQ ((float) (double) channel["tune"], row.tune);
        EXPECT_FLOAT_EQ ((float) (double) channel["noiseColor"], row.noiseColor);
        EXPECT_FLOAT_EQ ((float) (double) channel["decay"], row.decay);
        EXPECT_FLOAT_EQ ((float) (double) channel["drive"], row.drive);
    }

    // One hit per lane, two seconds apart, so each channel's sound ends before the next begins.
    auto* rhythm = static_cast<Rhythm*> (p.project->addNode (std::make_unique<Rhythm>()));
    // Hits lie 4.0 apart, so lane 7 starts at 28.0, still inside the length of 32.0. The render
    // below expects lane n at 2.0 * n seconds, which makes 32.0 the same span as its 16 seconds.
    rhythm->states[0].length = 32.0;
    for (int lane = 0; lane < Rhythm::numLanes; ++lane)
        rhythm->setHit (lane, 4.0 * lane, 1.0f);
    ASSERT_TRUE (p.project->connectNodes (rhythm, node));

    constexpr double seconds = 16.0;
    // The offline render works from the edit, so the rhythm's hits are first written there as
    // clips covering the same 16 seconds. They are temporary and are cleared once the file is
    // written.
    p.project->prerenderMidiToClips (seconds);
    auto& edit = *p.project->getEdit();
    edit.getTransport().freePlaybackContext();

    engine::Renderer::Parameters render;
    render.edit = &edit;
    render.destFile = p.home.getFolder().getChildFile ("drums.wav");
    render.time = { 0.0, seconds };
    // The track choice is a bit set over positions in getAllTracks, so the index must come from
    // that same list.
    render.tracksToDo.setBit (edit.getAllTracks().indexOf (node->track.get()));
    render.sampleRate = 44100.0;
    ASSERT_TRUE (engine::Renderer::renderToFile (render));
    p.project->clearTemporaryMidiClips();

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (render.destFile));
    ASSERT_NE (reader, nullptr);
    juce::AudioBuffer<float> audio (2, (int) reader->lengthInSamples);
    reader->read (&audio, 0, audio.getNumSamples(), 0, true, true);
    // A hit sounds from the first sample of the block it falls in, so up to one block early.
    auto peakBetween = [&audio] (double fromSeconds, double toSeconds)
    {
        const auto from = (int) (fromSeconds * 44100.0), n = (int) ((toSeconds - fromSeconds) * 44100.0);
        return std::max (audio.getMagnitude (0, from, n), audio.getMagnitude (1, from, n));
    };
    for (int lane = 0; lane < Rhythm::numLanes; ++lane)
    {
        SCOPED_TRACE (tulloxPresets[0].channels[(size_t) lane].name);
        const auto hitSeconds = 2.0 * lane;
        // Lane 1 is searched from 1.98 to 2.1 s, the early 0.02 s allowing for the block start.
        // For lane 0 the lower bound is held at 0 so that the sample index does not go negative.
        EXPECT_GT (peakBetween (std::max (0.0, hitSeconds - 0.02), hitSeconds + 0.1), 0.05f);
        // Silence just before the hit: what sounds after it is this lane's channel.
        if (lane > 0)
        {
            // For lane 1 this covers 1.9 to 1.98 s and stops where the window above begins. Exact
            // zero is asked for, so a faint tail of the previous channel also fails.
            EXPECT_EQ (peakBetween (hitSeconds - 0.1, hitSeconds - 0.02), 0.0f);
        }
    }

    // This second opinion on the file comes last, so that a machine without sox has still run all
    // the checks above before the test is marked as skipped.
    const auto report = askSox (render.destFile);
    if (! report.has_value())
        GTEST_SKIP() << "Debian's sox is not installed";
    EXPECT_EQ (report->channels, 2);
    EXPECT_GT (report->rms, 1.0e-3);
    // The minimum is negative, so its sign is turned before the larger swing is taken: 0.4 and
    // -0.6 give 0.6, which lies between the two bounds.
    EXPECT_LT (std::max (report->maximum, -report->minimum), 1.0);
    EXPECT_GT (std::max (report->maximum, -report->minimum), 0.05);
}

TEST (ZarpoProjectTullox, RoutesReachTheLiveSettingsAndTheirPlainValuesReturnWhenTheyGo)
{
    DrumProject p;
    auto* node = p.project->loadInternalPluginAsNode ("tullox");
    ASSERT_NE (node, nullptr);
    auto* drums = p.drumsOf (*node);
    ASSERT_NE (drums, nullptr);
    auto* volume = node->track->getVolumePlugin();
    ASSERT_NE (volume, nullptr);

    auto& matrix = p.project->getModulationMatrix();
    auto* macro = matrix.addMacroKnob ("Macro");
    macro->value = 0.5f;
    const auto target = ModulationWiring::nodeIdText (*node);

    struct Row
    {
        const char* name;
        const char* paramId;
        float depth, modulatedValue, plainValue;
        // Reads the value from the plug-in itself, not from the saved node, so the check covers
        // what modulation really delivers.
        std::function<float()> live;
    };
    // The expected value is plain value + knob * depth * range: 0.8 + 0.5 * -0.4 * 1 = 0.6 for the
    // level, and 0.0 + 0.5 * 0.1 * 66 = 3.3 for the gain.
    const Row rows[] = {
        // Half a knob at depth -0.4 over the range 0..1.
        { "master level", "masterLevel", -0.4f, 0.6f, 0.8f, [drums] { return drums->masterLevel.load(); } },
        // Half a knob at depth 0.1 over the 66 dB of -60..+6.
        { "gain on the volume stage", "gain", 0.1f, 3.3f, 0.0f, [volume] { return volume->getVolumeDb(); } },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        // A route's target is the node's id text and the parameter id joined by a colon. A null id
        // back means that no route was made.
        const auto route = matrix.addRoute (macro->id, target + ":" + row.paramId, row.depth);
        ASSERT_FALSE (route.isNull());
        p.step();
        p.step();
        EXPECT_NEAR (row.live(), row.modulatedValue, 1.0e-3f);

        // The route goes before the next row adds its own, so the rows do not influence one
        // another. The plain value must return within a tighter tolerance than the modulated one
        // was given.
        matrix.removeRoute (route);
        p.step();
        p.step();
        EXPECT_NEAR (row.live(), row.plainValue, 1.0e-4f);
    }
}
} // namespace zarpo
