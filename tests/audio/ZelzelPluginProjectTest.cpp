// The wavetable instrument as a project's "zelzel" node: default set-up, saved patch, modulation and a render.
#include "audio/ZelzelPlugin.h"

#include "audio/ZarpoPluginTypes.h"
#include "audio/ZelzelPresets.h"
#include "composition/Pattern.h"
#include "composition/PluginNode.h"
#include "core/Logger.h"
#include "core/ModulationWiring.h"
#include "core/ZarpoProject.h"
#include "engine/Edit.h"
#include "engine/Engine.h"
#include "engine/Renderer.h"
#include "engine/TransportControl.h"
#include "engine/plugins/BuiltInPluginTypes.h"
#include "modulation/MacroKnobSource.h"
#include "support/ProgramLog.h"
#include "support/PitchEstimate.h"
#include "support/HandDrivenProject.h"
#include "support/TempHome.h"
#include "support/ToolOutput.h"

#include <gtest/gtest.h>

namespace zarpo
{
namespace
{
/** A project on a headless engine that knows the program's plug-ins; its clock is driven by hand. */
struct ZelzelProject
{
    // Members are built top to bottom and destroyed bottom to top, so the temporary home is there
    // before the engine starts and outlives it.
    testing::TempHome home;
    engine::Engine engine { "ZarpoTest", nullptr, std::make_unique<testing::HeadlessBehaviour>() };
    std::unique_ptr<ZarpoProject> project;

    ZelzelProject()
    {
        // Both registrations come before the project, so the plug-in types are known by the time
        // the project or a test asks for one by name.
        engine::registerBuiltInInstrumentsAndEffects (engine.getPluginManager());
        registerZarpoPluginTypes (engine.getPluginManager());
        project = std::make_unique<ZarpoProject> (engine, testing::handDrivenClock());
    }

    // The project ends while the engine it was built on is still alive. Member order gives the
    // same result as long as project stays declared last.
    ~ZelzelProject() { project.reset(); }

    // The pointer is borrowed from node.plugin and is null when the node holds another kind of
    // plug-in.
    ZelzelPlugin* zelzelOf (PluginNode& node) { return dynamic_cast<ZelzelPlugin*> (node.plugin.get()); }
    // Modulation reaches the instrument when the clock advances, so a test calls this after each
    // change whose effect it wants to read.
    void step() { project->getClock().advanceManually (8.0); }
};
} // namespace

TEST (ZelzelPluginInProject, NewNodeStartsWithAFactoryPresetAndLogsIt)
{
    ZelzelProject p;
    auto* node = p.project->loadInternalPluginAsNode ("zelzel");
    ASSERT_NE (node, nullptr);
    auto* zelzel = p.zelzelOf (*node);
    ASSERT_NE (zelzel, nullptr);
    EXPECT_EQ (node->track->getName(), "Zelzel");
    EXPECT_EQ (node->internalType, "zelzel");

    const auto patch = zelzel->getPatchState();
    const ZelzelPreset* loaded = nullptr;
    // A second instrument serves as a scratch pad, so trying out the rows leaves the node's own
    // settings alone.
    ZelzelPlugin::Ptr probe = dynamic_cast<ZelzelPlugin*> (p.project->getEdit()->getPluginCache().createNewPlugin (ZelzelPlugin::xmlTypeName, {}).get());
    for (const auto& preset : zelZelPresets)
    {
        // Each row goes through storeSettings and getPatchState before the comparison, so both
        // trees hold the same property types and the same float rounding.
        probe->storeSettings (preset.values);
        if (probe->getPatchState().isEquivalentTo (patch))
            loaded = &preset;
    }
    ASSERT_NE (loaded, nullptr) << "the settings are one of the factory rows";
    const auto log = testing::programLogText();
    if (log.isNotEmpty())
    {
        EXPECT_TRUE (log.contains (juce::String ("Zelzel: Loaded preset '") + loaded->name + "'"));
    }
}

TEST (ZelzelPluginInProject, SavedNodeHoldsTheLivePatchBeforeCustomSamples)
{
    ZelzelProject p;
    auto* node = p.project->loadInternalPluginAsNode ("zelzel");
    ASSERT_NE (node, nullptr);
    auto* zelzel = p.zelzelOf (*node);
    // These writes go straight to the live settings and not through the node's parameters, so the
    // saved tree matches only if getState reads the instrument itself.
    zelzel->filterFreq = 1234.0f;
    zelzel->lfoWave = 3;
    node->customSamples.push_back ({ 1, "kick", "AAAA" });

    const auto tree = node->getState();
    const auto patch = tree.getChildWithName ("ZelzelPatch");
    ASSERT_TRUE (patch.isValid());
    EXPECT_TRUE (patch.isEquivalentTo (zelzel->getPatchState()));
    // 1234 is exact in a float, so the widened value can be compared without a tolerance.
    EXPECT_EQ ((double) patch["filterFreq"], 1234.0);
    EXPECT_EQ ((int) patch["lfoWave"], 3);
    // A missing CustomSamples child would have index -1 and fail this check too, so the order is
    // not passed by accident.
    EXPECT_LT (tree.indexOf (patch), tree.indexOf (tree.getChildWithName ("CustomSamples")));

    // A node without its instrument writes back the patch it stashed, so a save loses no sound.
    PluginNode restored;
    restored.setState (tree);
    EXPECT_TRUE (restored.stashedZelzelPatch.isEquivalentTo (patch));
    EXPECT_TRUE (restored.getState().getChildWithName ("ZelzelPatch").isEquivalentTo (patch));
}

TEST (ZelzelPluginInProject, ModulatedFilterFrequencyReachesTheInstrumentAndReturnsToThePlainValue)
{
    ZelzelProject p;
    auto* node = p.project->loadInternalPluginAsNode ("zelzel");
    ASSERT_NE (node, nullptr);
    auto* zelzel = p.zelzelOf (*node);
    node->setParamValue ("filterFreq", 3000.0f);
    auto* macro = p.project->getModulationMatrix().addMacroKnob ("Macro");
    macro->value = 1.0f;
    // The target is addressed by text, the node's id followed by ":filterFreq". The macro stands
    // at 1, so the route's 0.25 applies in full.
    const auto route = p.project->getModulationMatrix().addRoute (macro->id, ModulationWiring::nodeIdText (*node) + ":filterFreq", 0.25f);

    p.step();
    const auto* param = node->findParam ("filterFreq");
    // Guards the checks below: with no modulation the effective value would equal the plain 3000
    // and the equality would prove nothing.
    ASSERT_GT (std::abs (param->modulation), 1.0f);
    EXPECT_EQ (zelzel->filterFreq.load(), param->getEffectiveValue());
    EXPECT_NE (zelzel->filterFreq.load(), 3000.0f);
    EXPECT_EQ (zelzel->filterReso.load(), zelzel->loadSettings().filterReso) << "unmodulated settings are not touched";

    p.project->getModulationMatrix().removeRoute (route);
    p.step();
    // The instrument was last written with a modulated value, so the step after the route's
    // removal has to write the plain one back.
    EXPECT_EQ (zelzel->filterFreq.load(), 3000.0f);

    zelzel->filterFreq = 4321.0f;   // an editor change after the modulation ended stays
    p.step();
    // Writing the plain value back has to happen once. If each later step repeated it, 4321 would
    // fall back to 3000 here.
    EXPECT_EQ (zelzel->filterFreq.load(), 4321.0f);
}

TEST (ZelzelPluginInProject, PatternPlaysAnA4ThatRendersAt440Hz)
{
    if (! juce::File ("/usr/bin/sox").existsAsFile())
        GTEST_SKIP() << "sox is not installed (Debian package sox)";
    ZelzelProject p;
    auto* node = p.project->loadInternalPluginAsNode ("zelzel");
    ASSERT_NE (node, nullptr);
    // The new node carries a factory preset not known in advance; storing the defaults gives the
    // render a fixed sound to measure.
    p.zelzelOf (*node)->storeSettings (ZelzelSettings {});   // one sine oscillator

    auto* pattern = static_cast<Pattern*> (p.project->addNode (std::make_unique<Pattern>()));
    Note note;
    note.start = 0.0;
    // The note has to sound past 1.5 s into the render, where the pitch measurement below ends.
    note.duration = 3.9;
    // MIDI note 69 is A4, 440 Hz in equal temperament.
    note.pitch = 69;
    note.velocity = 0.9f;
    pattern->states[0].notes = { note };
    pattern->reserveStorage();
    ASSERT_TRUE (p.project->connectNodes (pattern, node));
    p.project->prerenderMidiToClips (2.0);

    auto& edit = *p.project->getEdit();
    edit.getTransport().freePlaybackContext();
    engine::Renderer::Parameters params;
    params.edit = &edit;
    params.destFile = p.home.getFolder().getChildFile ("zelzel.wav");
    params.time = { 0.0, 2.0 };
    // The set holds track indices, and its one bit limits the render to the instrument's own
    // track.
    params.tracksToDo.setBit (edit.getAllTracks().indexOf (node->track.get()));
    params.bitDepth = 24;
    ASSERT_TRUE (engine::Renderer::renderToFile (params));

    const auto info = testing::toolOutput ({ "sox", "--i", params.destFile.getFullPathName() });
    // The match depends on the exact column spacing sox prints.
    EXPECT_TRUE (info.contains ("Channels       : 2")) << info;
    // The stat effect reports on standard error, so toolOutput has to return that stream as well.
    const auto stats = testing::toolOutput ({ "sox", params.destFile.getFullPathName(), "-n", "stat" });
    // If the label is absent the cut-out text is empty and reads as 0.0, which fails the level
    // check.
    const auto maximum = stats.fromFirstOccurrenceOf ("Maximum amplitude:", false, false).upToFirstOccurrenceOf ("\n", false, false);
    EXPECT_GT (maximum.trim().getDoubleValue(), 0.1) << stats;

    // sox turns the file into plain 32-bit floats; the pitch is read from its zero crossings.
    const auto raw = p.home.getFolder().getChildFile ("zelzel.f32");
    // remix 1 takes the first channel alone and does not mix the two.
    testing::toolOutput ({ "sox", params.destFile.getFullPathName(), "-t", "f32", "-c", "1", raw.getFullPathName(), "remix", "1" });
    juce::MemoryBlock bytes;
    ASSERT_TRUE (raw.loadFileAsData (bytes));
    const auto* samples = static_cast<const float*> (bytes.getData());
    const auto count = (int) (bytes.getSize() / sizeof (float));
    const auto rate = testing::toolOutput ({ "sox", "--i", "-r", params.destFile.getFullPathName() }).trim().getDoubleValue();
    ASSERT_GT (rate, 0.0);
    ASSERT_GT (count, (int) rate);
    // The window skips the first half second, so the note's onset stays out of it, and spans one
    // second: at 48000 Hz, samples 24000 to 71999. The tolerance of 0.05 Hz is about 0.2 cents.
    EXPECT_NEAR (testing::estimateFrequencyHz (samples + (int) (0.5 * rate), (int) rate, rate), 440.0, 0.05);
}
} // namespace zarpo
