// The project's modulation wiring, conductor and pre-render, end to end through the clock's tick.
#include "core/ZarpoProject.h"

#include "composition/Generator.h"
#include "composition/Pattern.h"
#include "composition/PluginNode.h"
#include "core/ModulationWiring.h"
#include "core/Conductor.h"
#include "core/PrerenderClips.h"
#include "engine/Clip.h"
#include "engine/Engine.h"
#include "engine/plugins/BuiltInPluginTypes.h"
#include "engine/plugins/ExternalPlugin.h"
#include "modulation/LFOSource.h"
#include "modulation/MacroKnobSource.h"
#include "support/AllocationCounter.h"
#include "support/InstalledPlugins.h"
#include "support/MessageLoop.h"
#include "support/TempHome.h"
#include "support/TestPluginFormat.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <optional>

using zarpo::CompositionNode;
using zarpo::ModulationWiring;
using zarpo::PluginNode;
using zarpo::ZarpoProject;

namespace
{
// Keeps the engine from opening an audio device or listing the system's device types, so the tests
// need no sound hardware.
struct Headless : zarpo::engine::EngineBehaviour
{
    bool autoInitialiseDeviceManager() override { return false; }
    bool addSystemAudioIODeviceTypes() override { return false; }
};

// A node that does nothing when processed, so a change in its parameters can come only from the
// test or from modulation. One range is 0 to 1 and the other runs from -24 to 24, which covers
// both a one-sided and a signed parameter.
class TwoParamNode : public CompositionNode
{
public:
    TwoParamNode() : CompositionNode (Type::Transformer)
    {
        addModulatableParam ("depth", "Depth", 0.0f, 1.0f, 0.5f);
        addModulatableParam ("pitch", "Pitch", -24.0f, 24.0f, 0.0f);
    }
    void process (double) override {}
    void reset() override {}
};

/** A project with the built-in plug-ins on a headless engine; its clock is driven by hand. */
struct ModProject
{
    // Declared before the engine so that it is set up first and torn down last, around the
    // engine's whole life.
    zarpo::testing::TempHome home;
    zarpo::engine::Engine engine { "ZarpoTest", nullptr, std::make_unique<Headless>() };
    std::unique_ptr<ZarpoProject> project;
    // Points at a source held by the project's matrix; it is not deleted here and must not be used
    // once the project is gone.
    zarpo::MacroKnobSource* macro = nullptr;

    ModProject()
    {
        zarpo::engine::registerBuiltInInstrumentsAndEffects (engine.getPluginManager());
        zarpo::PolyrhythmClock::Environment env;
        // Time stands still, posted functions are dropped and no timer thread starts, so the clock
        // moves only when a test calls advanceManually. The callbacks have to be complete before
        // the project is built, as they are moved into it.
        env.nowMs = [] { return std::int64_t (0); };
        env.postToMessageThread = [] (std::function<void()>) {};
        env.startTimerThread = [] (int) {};
        env.stopTimerThread = [] {};
        project = std::make_unique<ZarpoProject> (engine, std::move (env));
        macro = project->getModulationMatrix().addMacroKnob ("Macro");
    }

    // The project goes while the engine it was built on is still alive.
    ~ModProject() { project.reset(); }

    zarpo::ModulationMatrix& matrix() { return project->getModulationMatrix(); }
    zarpo::PolyrhythmClock& clock() { return project->getClock(); }
    // Routes the macro to a target named by node id, a colon and the parameter id. A plug-in
    // parameter carries its own prefix, as in "plugin:room size". The returned id is what
    // removeRoute needs.
    juce::Uuid routeTo (const CompositionNode& node, const juce::String& paramId, float depth)
    {
        return matrix().addRoute (macro->id, ModulationWiring::nodeIdText (node) + ":" + paramId, depth);
    }
    // Advances by 8 ms, not to 8 ms: the argument is added to the clock's position. At 120 BPM
    // that is 0.016 beats.
    void step() { clock().advanceManually (8.0); }
};
} // namespace

TEST (ZarpoProject, RoutedNodeParameterFollowsAConstantSourceThroughTheTick)
{
    ModProject p;
    auto* node = p.project->addNode (std::make_unique<TwoParamNode>());
    node->setParamValue ("depth", 0.2f);
    p.macro->value = 0.5f;
    const auto route = p.routeTo (*node, "depth", 0.5f);

    p.step();
    // Macro 0.5 times depth 0.5 over a range of 1 gives 0.25. The offset is kept beside the
    // parameter's value and does not change it.
    EXPECT_NEAR (node->findParam ("depth")->modulation, 0.25f, 1.0e-6f);

    node->setParamValue ("depth", 0.9f);   // the base follows the value; the sum is clamped
    p.step();
    // 0.9 plus 0.25 would be 1.15, so the sum stops at the maximum of 1 and only 0.1 is left as
    // modulation.
    EXPECT_NEAR (node->findParam ("depth")->modulation, 0.1f, 1.0e-6f);

    p.matrix().removeRoute (route);
    p.step();
    // The next tick must clear the offset to exactly 0; otherwise the last modulation would stay
    // on a parameter that no longer has a route.
    EXPECT_EQ (node->findParam ("depth")->modulation, 0.0f);
}

TEST (ZarpoProject, TempoRouteReachesTheClockAndTheSourcesFollowIt)
{
    ModProject p;
    auto* lfo = p.matrix().addLFO ("LFO");
    lfo->syncMode = 1;
    p.macro->value = 0.5f;
    // 120 BPM plus half a knob at depth 0.1 over the target's 280 BPM range.
    ASSERT_FALSE (p.matrix().addRoute (p.macro->id, "global:tempo", 0.1f).isNull());

    p.step();
    EXPECT_NEAR (p.clock().getMasterTempo(), 134.0, 1.0e-3);
    p.step();
    // The LFO is checked one step later than the clock, since it takes over the clock's tempo on
    // the step after the route has changed it.
    EXPECT_NEAR (lfo->tempoBpm.load(), 134.0, 1.0e-3);
}

TEST (ZarpoProject, StartingPlaySyncsTempoSyncedSourcesToThePosition)
{
    ModProject p;
    auto* lfo = p.matrix().addLFO ("LFO");
    lfo->syncMode = 1;   // one cycle per beat
    p.clock().advanceManually (100.0);   // 0.2 beats at 120 BPM
    // A deliberately wrong phase, so the 0.2 expected below can come only from syncing to the
    // position when play starts.
    lfo->phase = 0.9;

    p.project->playInternal();
    EXPECT_NEAR (lfo->phase.load(), 0.2, 1.0e-9);
    p.project->stopInternal();
}

TEST (ZarpoProject, EnteringASongSectionSyncsTempoSyncedSourcesToThePosition)
{
    ModProject p;
    auto& song = p.project->getSongArrangement();
    zarpo::SongSection section;
    section.lengthBars = 1;
    song.addSection (section);
    song.addSection (section);
    song.setSongMode (true);
    auto* lfo = p.matrix().addLFO ("LFO");
    lfo->syncMode = 1;   // one cycle per beat

    p.clock().advanceManually (1000.0);   // beat 2, inside the first section
    // Without a sync the phase would simply run on: 1016 ms is 2.032 beats, which would take 0.77
    // to about 0.80. Entering the second section must set it from the position instead, which is
    // beat 4.032 and so phase 0.032.
    lfo->phase = 0.77;
    p.clock().advanceManually (1016.0);   // into the second section at beat 4
    // The tolerance of 0.02 is a little more than one 8 ms step, which is 0.016 of a cycle at this
    // tempo.
    EXPECT_NEAR (lfo->phase.load(), 0.032, 0.02);
}

TEST (ZarpoProject, PluginParameterIsModulatedAt60HzAndReturnsToItsBaseWhenItsRouteGoesAway)
{
    ModProject p;
    auto* reverb = p.project->loadInternalEffectAsNode ("reverb");
    ASSERT_NE (reverb, nullptr);
    auto* room = reverb->plugin->getAutomatableParameterByID ("room size");
    ASSERT_NE (room, nullptr);
    // Taken before a route exists, so this is the unmodulated value that the parameter must return
    // to.
    const auto base = room->getCurrentValue();
    p.macro->value = 1.0f;
    const auto route = p.routeTo (*reverb, "plugin:room size", 0.2f);

    p.project->applyPluginModulationOnMessageThread();   // no step has computed the modulation yet
    EXPECT_EQ (room->getCurrentValue(), base);

    p.step();
    p.project->applyPluginModulationOnMessageThread();
    // Modulating a plug-in takes two stages: the tick computes the offset, then the message thread
    // writes base plus offset into the parameter. That is why the step has to come before the
    // call.
    EXPECT_NEAR (room->getCurrentValue(), base + 0.2f, 1.0e-6f);

    // Stopped, the last modulation keeps being applied while the cache is current.
    room->setParameter (0.0f, juce::dontSendNotification);
    p.project->applyPluginModulationOnMessageThread();
    // The writer restores the full value from the base it remembers. It does not take the 0 just
    // written from outside as a new base.
    EXPECT_NEAR (room->getCurrentValue(), base + 0.2f, 1.0e-6f);

    // A route removed while stopped gives the parameter its base back at once, not at the next play.
    p.matrix().removeRoute (route);
    p.project->applyPluginModulationOnMessageThread();
    EXPECT_NEAR (room->getCurrentValue(), base, 1.0e-6f);
    p.step();
    p.project->applyPluginModulationOnMessageThread();
    // A further step and write must leave the parameter where it is, so giving the base back
    // happens once and does not drift.
    EXPECT_NEAR (room->getCurrentValue(), base, 1.0e-6f);
}

// Here the project's own writer runs from the pumped message loop, where the test above calls it
// by hand. The checks are about when it starts and when it goes quiet.
TEST (ZarpoProject, PluginModulationWriterTicksOnlyWhilePlayingOrAfterARouteChange)
{
    using zarpo::testing::pumpUntil;
    ModProject p;
    auto* reverb = p.project->loadInternalEffectAsNode ("reverb");
    ASSERT_NE (reverb, nullptr);
    auto* room = reverb->plugin->getAutomatableParameterByID ("room size");
    ASSERT_NE (room, nullptr);
    const auto base = room->getCurrentValue();
    const auto quiet = [&] { return ! p.project->isPluginModulationTicking(); };
    // The targets just registered are written once; then an idle project runs no writer.
    ASSERT_TRUE (pumpUntil (quiet));

    p.macro->value = 1.0f;
    const auto route = p.routeTo (*reverb, "plugin:room size", 0.2f);
    EXPECT_TRUE (p.project->isPluginModulationTicking());
    ASSERT_TRUE (pumpUntil (quiet));
    // The new route wakes the writer at once, but no step has run, so there is no computed offset
    // and the value must not move.
    EXPECT_EQ (room->getCurrentValue(), base);

    p.project->playInternal();
    EXPECT_TRUE (p.project->isPluginModulationTicking());
    p.step();
    EXPECT_TRUE (pumpUntil ([&] { return std::abs (room->getCurrentValue() - (base + 0.2f)) < 1.0e-6f; }));
    // While playing, the writer keeps ticking even after the value has been reached, because the
    // sources may move again at the next step.
    EXPECT_TRUE (p.project->isPluginModulationTicking());

    // A stop keeps the last modulation; a route removed while stopped gives the base back.
    p.project->stopInternal();
    ASSERT_TRUE (pumpUntil (quiet));
    EXPECT_NEAR (room->getCurrentValue(), base + 0.2f, 1.0e-6f);
    p.matrix().removeRoute (route);
    EXPECT_TRUE (p.project->isPluginModulationTicking());
    // Both conditions are needed: the base must have been written back, and the writer must then
    // stop by itself.
    EXPECT_TRUE (pumpUntil ([&] { return quiet() && std::abs (room->getCurrentValue() - base) < 1.0e-6f; }));

    // Paused for an export, neither a route nor playback starts it; resuming does.
    p.project->setPluginModulationPaused (true);
    p.routeTo (*reverb, "plugin:room size", 0.2f);
    p.project->playInternal();
    // Two things that would normally start the writer have just happened, a new route and
    // playback. The pause has to win over both, and lifting it must start the writer without
    // another trigger.
    EXPECT_FALSE (p.project->isPluginModulationTicking());
    p.project->setPluginModulationPaused (false);
    EXPECT_TRUE (p.project->isPluginModulationTicking());
    p.project->stopInternal();
    EXPECT_TRUE (pumpUntil (quiet));
}

TEST (ZarpoProject, RemovingAModulatedPluginNodeLeavesTheWriterSafe)
{
    ModProject p;
    auto* reverb = p.project->loadInternalEffectAsNode ("reverb");
    ASSERT_NE (reverb, nullptr);
    p.macro->value = 1.0f;
    p.routeTo (*reverb, "plugin:room size", 0.2f);
    p.step();
    p.project->applyPluginModulationOnMessageThread();

    // The write that follows comes before any step, so the cached targets must already have let go
    // of the removed plug-in. The step after it then rebuilds them without the node.
    p.project->removeNode (reverb);
    p.project->applyPluginModulationOnMessageThread();
    p.step();
    p.project->applyPluginModulationOnMessageThread();
    // Removing the node must also remove the routes that pointed at it, not only its targets.
    EXPECT_TRUE (p.matrix().getRoutesCopy().empty());
}

TEST (ZarpoProject, ReleasingTheEditStopsThePluginWriterUntilTheCacheIsRebuilt)
{
    ModProject p;
    auto* reverb = p.project->loadInternalEffectAsNode ("reverb");
    ASSERT_NE (reverb, nullptr);
    // A counted reference, unlike the raw pointer in the other tests: it keeps the parameter alive
    // after the edit and its plug-in have been released, so its value can still be read.
    zarpo::engine::AutomatableParameter::Ptr room = reverb->plugin->getAutomatableParameterByID ("room size");
    p.macro->value = 1.0f;
    p.routeTo (*reverb, "plugin:room size", 0.2f);
    p.step();
    p.project->applyPluginModulationOnMessageThread();
    const auto modulated = room->getCurrentValue();

    // The plug-ins go with the edit while the routes stay; the writer must not follow its cache.
    p.project->releaseCurrentEdit (false);
    room->setParameter (0.0f, juce::dontSendNotification);
    p.project->applyPluginModulationOnMessageThread();
    // Had the writer still used its old cache, it would have replaced this 0 with the modulated
    // value.
    EXPECT_EQ (room->getCurrentValue(), 0.0f);
    // Shows that the check above means something: a modulated value of 0 could not be told apart
    // from no write at all.
    EXPECT_GT (modulated, 0.0f);

    p.project->createDefaultEdit();
    p.step();
    // The routes now name a plug-in that went with the old edit. This write after the rebuild must
    // simply cope with that; no value is expected from it.
    p.project->applyPluginModulationOnMessageThread();
}

TEST (ZarpoProject, HostedPluginParameterIsRegisteredWhenReadyAndReturnsToItsBaseWhenItsRouteGoesAway)
{
    ModProject p;
    auto amp = zarpo::testing::findInstalledPlugin (p.engine.getPluginManager().pluginFormatManager,
                                                    "LADSPA", "/usr/lib/ladspa/amp.so", "Stereo Amplifier");
    if (! amp.has_value())
        GTEST_SKIP() << "Debian's ladspa-sdk (amp.so) is not installed";
    // loadEffectAsNode finds the plug-in by its name in the known list, so the description has to
    // be added first.
    p.engine.getPluginManager().knownPluginList.addType (*amp);

    const auto targetsBefore = p.matrix().getNumTargets();
    auto* node = p.project->loadEffectAsNode ("Stereo Amplifier");
    ASSERT_NE (node, nullptr);
    auto* hosted = dynamic_cast<zarpo::engine::ExternalPlugin*> (node->plugin.get());
    ASSERT_NE (hosted, nullptr);
    ASSERT_NE (hosted->getAudioPluginInstance(), nullptr) << hosted->getLoadError();

    zarpo::engine::AutomatableParameter* gain = nullptr;
    for (auto* parameter : hosted->getAutomatableParameters())
        if (parameter->paramName == "Gain")
            gain = parameter;
    ASSERT_NE (gain, nullptr);
    // The parameter was found by its display name, but the target is named by its parameter id.
    const auto targetId = ModulationWiring::nodeIdText (*node) + ":plugin:" + gain->paramID;
    EXPECT_GT (p.matrix().getNumTargets(), targetsBefore);   // a ready instance registers at once
    EXPECT_NE (p.matrix().getTarget (targetId), nullptr);

    const auto base = gain->getCurrentValue();
    p.macro->value = 1.0f;
    const auto route = p.matrix().addRoute (p.macro->id, targetId, -0.2f);   // down: the default gain may sit at the top
    p.step();
    p.project->applyPluginModulationOnMessageThread();
    EXPECT_LT (gain->getCurrentValue(), base - 0.01f);

    p.matrix().removeRoute (route);
    p.step();
    p.project->applyPluginModulationOnMessageThread();
    EXPECT_NEAR (gain->getCurrentValue(), base, 1.0e-6f);
}

namespace
{
/** A plug-in format whose instances load on the message thread and never arrive: a plug-in of
    it stays "initialising" for as long as a test looks. */
struct NeverArrivingFormat : zarpo::testing::TestPluginFormat
{
    juce::String getName() const override { return "NeverArriving"; }
    bool requiresUnblockedMessageThreadDuringCreation (const juce::PluginDescription&) const override { return true; }
    // The callback is dropped without a call, so the load neither succeeds nor fails and the
    // plug-in stays in its loading state.
    void createPluginInstance (const juce::PluginDescription&, double, int, PluginCreationCallback) override {}
};
} // namespace

TEST (ZarpoProject, OnlyAHostedPluginStillLoadingWaitsForItsTargetsAndAReadyOneRegistersOnce)
{
    ModProject p;
    auto& plugins = p.engine.getPluginManager();
    // The format manager takes ownership of the new format, so the bare pointer is not deleted
    // here.
    plugins.pluginFormatManager.addFormat (new NeverArrivingFormat());
    auto describe = [] (const char* pluginName, bool instrument, int channels)
    {
        juce::PluginDescription d;
        d.name = pluginName;
        d.pluginFormatName = "NeverArriving";
        d.fileOrIdentifier = juce::String ("never:") + pluginName;
        d.isInstrument = instrument;
        d.numInputChannels = channels;
        d.numOutputChannels = channels;
        return d;
    };
    plugins.knownPluginList.addType (describe ("Slow Lead", true, 2));
    plugins.knownPluginList.addType (describe ("Slow Arp", false, 0));
    const auto amp = zarpo::testing::findInstalledPlugin (plugins.pluginFormatManager, "LADSPA", "/usr/lib/ladspa/amp.so", "Stereo Amplifier");
    if (amp.has_value())
        plugins.knownPluginList.addType (*amp);
    p.project->ensureMasterTrack();

    struct Case { const char* name; std::function<PluginNode*()> load; bool needsAmp; int registered, waiting; };
    // Each load registers its node's targets once, even when the plug-in is not there yet. Only
    // the loading instrument also starts a wait for its parameters; the MIDI effect does not,
    // though it is still loading too.
    const Case cases[] = {
        { "an instrument still loading waits", [&p] { return p.project->loadPluginAsNode ("Slow Lead"); }, false, 1, 1 },
        { "a MIDI effect still loading never waits", [&p] { return p.project->loadMidiEffectAsNode ("Slow Arp"); }, false, 1, 0 },
        { "a ready hosted effect registers once", [&p] { return p.project->loadEffectAsNode ("Stereo Amplifier"); }, true, 1, 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        if (c.needsAmp && ! amp.has_value())
            continue;   // Debian's ladspa-sdk (amp.so) is not installed
        auto* node = c.load();
        ASSERT_NE (node, nullptr);
        auto* hosted = dynamic_cast<zarpo::engine::ExternalPlugin*> (node->plugin.get());
        ASSERT_NE (hosted, nullptr);
        // needsAmp doubles as the expected state: the installed amplifier is ready at once, while
        // both plug-ins of the test format are still loading.
        EXPECT_EQ (hosted->isInitialisingAsync(), ! c.needsAmp);

        // The counts are kept for each node id, so the loads of earlier cases do not add to this
        // one.
        const auto counts = p.project->getTargetRegistrationCounts (node->id);
        EXPECT_EQ (counts.registered, c.registered);
        EXPECT_EQ (counts.waiting, c.waiting);
    }
}

TEST (ZarpoProject, DeferredPluginRegistrationWithoutTriesOrHostedPluginDoesNothing)
{
    ModProject p;
    auto* reverb = p.project->loadInternalEffectAsNode ("reverb");
    ASSERT_NE (reverb, nullptr);
    // A hosted plug-in whose binary is missing never becomes ready.
    juce::PluginDescription description;
    description.name = "Ghost";
    description.pluginFormatName = "VST3";
    description.fileOrIdentifier = "/nonexistent/Ghost.vst3";
    // Built straight from the plug-in cache and added as a plain node, which gives a hosted
    // plug-in that has no instance behind it.
    auto ghost = std::make_unique<PluginNode>();
    ghost->setPlugin (p.project->getEdit()->getPluginCache().createNewPlugin (zarpo::engine::ExternalPlugin::xmlTypeName, description));
    auto* hosted = p.project->addNode (std::move (ghost));
    auto* plain = p.project->addNode (std::make_unique<TwoParamNode>());

    // Counted after every node has been added, so targets registered by those additions do not
    // show up as a change below.
    const auto targets = p.matrix().getNumTargets();
    struct Case { const char* name; juce::Uuid id; int tries; };
    // Each case gives the call a different reason to register nothing. A default juce::Uuid is a
    // fresh random id, not a null one, so it stands for a node the project does not have.
    const Case cases[] = {
        { "no tries", reverb->id, 0 },
        { "built-in plug-in", reverb->id, 40 },
        { "node that is gone", juce::Uuid(), 40 },
        { "node without a plug-in", plain->id, 40 },
        { "hosted plug-in not ready, one try", hosted->id, 1 },
        { "hosted plug-in not ready, 40 tries", hosted->id, 40 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // The message loop is not pumped here, so the count shows what the call itself does, not
        // what a later retry might do.
        p.project->deferredRegisterPluginTargetsWhenReady (c.id, c.tries);
        EXPECT_EQ (p.matrix().getNumTargets(), targets);
    }
}

TEST (ZarpoProject, ConductorMovesWithTheTick)
{
    ModProject p;
    auto& conductor = p.project->getConductorState();
    conductor.progressionTemplate = 1;   // I-V-vi-IV
    conductor.targetEnergy = 1.0f;

    p.clock().advanceManually (2000.0);   // disabled: nothing moves
    EXPECT_EQ (conductor.chordDegree, 1);
    EXPECT_EQ (conductor.energy.load(), 0.5f);

    // Puts the clock back to beat 0, so the first chord lasts a full bar from here.
    p.clock().reset();
    conductor.enabled = true;
    // 1992 ms is 3.984 beats at 120 BPM, just short of the bar line. The next 24 ms reach 4.032,
    // and the progression moves from degree 1 to 5.
    p.clock().advanceManually (1992.0);   // steps start before beat 4 until here
    EXPECT_EQ (conductor.chordDegree, 1);
    p.clock().advanceManually (24.0);    // the last of these starts past beat 4
    EXPECT_EQ (conductor.chordDegree, 5);
    EXPECT_GT (conductor.energy.load(), 0.5f);
}

TEST (ZarpoProject, GeneratorIsWiredToTheConductorAndTheNoteRouting)
{
    ModProject p;
    auto* generator = static_cast<zarpo::Generator*> (p.project->addNode (std::make_unique<zarpo::Generator>()));
    EXPECT_EQ (generator->conductor, &p.project->getConductorState());
    // Adding a generator connects it to the conductor but not to the note routing; it plays notes
    // only after being wired up.
    EXPECT_FALSE ((bool) generator->onNoteEvent);

    p.project->wireUpGenerator (generator);
    EXPECT_TRUE ((bool) generator->onNoteEvent);
    // Wiring must also place the generator among the nodes of ratio track 0, in addition to
    // setting its callback.
    const auto& masterNodes = p.clock().getRatioTrack (0)->nodes;
    EXPECT_NE (std::find (masterNodes.begin(), masterNodes.end(), generator), masterNodes.end());

    // A copy added as a node of its own keeps none of the original's callbacks.
    auto copy = std::make_unique<zarpo::Generator>();
    // The copy carries the original's id and callback on purpose. addNode has to replace the id
    // and drop the callback, or two nodes would answer to one id and the copy's notes would take
    // the original's path.
    copy->id = generator->id;
    copy->onNoteEvent = generator->onNoteEvent;
    auto* added = static_cast<zarpo::Generator*> (p.project->addNode (std::move (copy)));
    EXPECT_NE (added->id, generator->id);
    EXPECT_FALSE ((bool) added->onNoteEvent);
    EXPECT_EQ (added->conductor, &p.project->getConductorState());

    auto* another = static_cast<zarpo::Generator*> (p.project->addNode (std::make_unique<zarpo::Generator>()));
    p.project->wireUpNodeForPlayback (another);
    EXPECT_TRUE ((bool) another->onNoteEvent);

    // A null generator must be accepted and ignored. Removing the original afterwards must leave
    // the copy in place, which works because their ids differ.
    p.project->wireUpGenerator (nullptr);
    p.project->removeNode (generator);
    EXPECT_EQ (p.project->findNodeById (added->id), added);
}

TEST (ZarpoProject, PrerenderAdvancesInMillisecondsAndClipsOnlyTracksThatReceivedNotes)
{
    ModProject p;
    auto* pattern = static_cast<zarpo::Pattern*> (p.project->addNode (std::make_unique<zarpo::Pattern>()));
    zarpo::Note note;
    note.start = 0.0;
    note.duration = 0.5;
    note.pitch = 60;
    pattern->states[0].notes = { note };
    pattern->reserveStorage();
    auto* played = p.project->loadInternalPluginAsNode ("pravino");
    auto* silent = p.project->loadInternalPluginAsNode ("pravino");
    ASSERT_TRUE (p.project->connectNodes (pattern, played));

    int ticks = 0;
    // Counts a single stage of the tick so that each tick adds one, however many stages it has.
    p.project->onTickStage = [&ticks] (ZarpoProject::TickStage stage) { ticks += stage == ZarpoProject::TickStage::songSections ? 1 : 0; };
    p.project->prerenderMidiToClips (2.5);
    // The callback holds a reference to the local counter, so it is cleared before the counter
    // goes out of scope.
    p.project->onTickStage = nullptr;

    // 2.5 seconds in steps of 1 ms make 2500 ticks.
    EXPECT_EQ (ticks, 2500);
    EXPECT_FALSE (p.project->prerendering);
    EXPECT_FALSE (p.project->isPlaying());
    EXPECT_TRUE (silent->track->getClips().isEmpty());

    const auto clips = played->track->getClips();
    ASSERT_EQ (clips.size(), 1);
    auto* clip = dynamic_cast<zarpo::engine::MidiClip*> (clips.getFirst());
    ASSERT_NE (clip, nullptr);
    EXPECT_EQ (clip->getName(), zarpo::PrerenderClips::clipName);
    EXPECT_EQ (clip->getPosition().start, 0.0);
    EXPECT_EQ (clip->getPosition().end, 2.5);

    // 5 beats at 120 BPM: the 4-beat loop plays its note at 0 s and again at 2 s.
    const auto& sequence = clip->getSequence();
    // Two notes, each with its on and off event. The note at beat 4 starts at 2 s and ends at beat
    // 4.5, which is 2.25 s and still inside the 2.5 s clip.
    ASSERT_EQ (sequence.getNumEvents(), 4);
    EXPECT_EQ (sequence.getEventTime (0), 0.0);
    EXPECT_NEAR (sequence.getEventTime (2), 2.0, 0.0015);
    for (int i = 0; i < sequence.getNumEvents(); ++i)
    {
        EXPECT_GE (sequence.getEventTime (i), 0.0);
        // The last of the 2500 ticks lies at 2.499 s, so no event may reach the end of the clip.
        EXPECT_LE (sequence.getEventTime (i), 2.499);
    }

    p.project->clearTemporaryMidiClips();
    EXPECT_TRUE (played->track->getClips().isEmpty());
    EXPECT_TRUE (p.project->prerenderSequences.empty());
}

TEST (ZarpoProject, PrerenderOfNoLengthRecordsNothing)
{
    struct Case { const char* name; double seconds; };
    // Lengths that cannot be turned into a number of ticks, as well as zero and a negative one.
    // The infinite case also shows that the render does not loop without end.
    const Case cases[] = { { "zero", 0.0 }, { "negative", -2.0 }, { "not a number", std::nan ("") }, { "infinite", INFINITY } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // A new project for each case, so the clock starts at beat 0 and the last check can show
        // that it never moved.
        ModProject p;
        auto* pattern = static_cast<zarpo::Pattern*> (p.project->addNode (std::make_unique<zarpo::Pattern>()));
        auto* played = p.project->loadInternalPluginAsNode ("pravino");
        ASSERT_TRUE (p.project->connectNodes (pattern, played));
        p.project->prerenderMidiToClips (c.seconds);
        EXPECT_FALSE (p.project->prerendering);
        EXPECT_TRUE (played->track->getClips().isEmpty());
        EXPECT_EQ (p.clock().getCurrentBeat(), 0.0);
    }
}

TEST (ZarpoProject, TickModulationSectionAllocatesNothingInSteadyState)
{
    ModProject p;
    auto* a = p.project->addNode (std::make_unique<TwoParamNode>());
    auto* b = p.project->addNode (std::make_unique<TwoParamNode>());
    auto* reverb = p.project->loadInternalEffectAsNode ("reverb");
    auto* lfo = p.matrix().addLFO ("LFO");
    p.matrix().addRoute (lfo->id, ModulationWiring::nodeIdText (*a) + ":depth", 0.5f);
    p.matrix().addRoute (lfo->id, ModulationWiring::nodeIdText (*b) + ":pitch", 0.5f);
    p.matrix().addRoute (lfo->id, ModulationWiring::nodeIdText (*reverb) + ":plugin:room size", 0.5f);
    p.matrix().addRoute (p.macro->id, "global:tempo", 0.1f);
    auto& conductor = p.project->getConductorState();
    conductor.enabled = true;
    conductor.harmonicRhythmBars = 0.25f;
    // The first steps may allocate while the new routes and targets are taken up. They run before
    // counting starts, so only the steady state is measured.
    p.step();
    p.step();

    const zarpo::testing::ScopedAllocationCount count;
    // 200 steps are 1.6 s, about 3.2 beats at 120 BPM. With the short harmonic rhythm set above,
    // chord changes fall inside the measured stretch too.
    for (int i = 0; i < 200; ++i)
        p.step();
    EXPECT_EQ (count.get().total(), 0);
    // Shows that the modulation was really running; a tick that skipped it would also allocate
    // nothing.
    EXPECT_NE (a->findParam ("depth")->modulation, 0.0f);
}

namespace
{
/** Remembers the seeds it is given. */
class SeedRecordingSource : public zarpo::ModSource
{
public:
    SeedRecordingSource() : ModSource (Type::MacroKnob) {}   // a kind the matrix never casts to its class
    float getValue() const noexcept override { return 0.0f; }
    void process (double) noexcept override {}
    void reset() noexcept override {}
    juce::ValueTree getState() const override { return juce::ValueTree ("Source"); }
    void setSeed (std::uint64_t seed) noexcept override { seeds.push_back (seed); }
    std::vector<std::uint64_t> seeds;
};

/** The chord degrees of a conductor choosing by chance, one per bar, from a generator as given. */
std::vector<int> chanceChordsPerBar (std::mt19937_64 rng, int bars)
{
    // The generator was passed by value, so the caller's one is untouched, while this copy is used
    // on from bar to bar.
    zarpo::ConductorState state;
    state.enabled = true;
    zarpo::Conductor::advance (state, 0.008, 0.0, 4, false, rng);
    std::vector<int> degrees;
    for (int bar = 1; bar <= bars; ++bar)
    {
        // Each call lands just past a bar line, at beat 4.008 for the first bar, so one new chord
        // is chosen per call.
        zarpo::Conductor::advance (state, 0.008, 4.0 * bar + 0.008, 4, false, rng);
        degrees.push_back (state.chordDegree);
    }
    return degrees;
}
} // namespace

TEST (ZarpoProject, RandomSeedReachesTheProjectGeneratorEveryNodeAndEverySource)
{
    struct Case { const char* name; std::uint64_t seed; };
    // The second seed uses the upper half of its 64 bits, so a seed cut down to 32 bits anywhere
    // on its way to the nodes would fail the comparisons.
    for (const auto c : { Case { "small seed", 7u }, Case { "seed with high bits", 0xDEADBEEF00C0FFEEull } })
    {
        SCOPED_TRACE (c.name);
        std::vector<std::vector<int>> chordsOfRun;
        for (int run = 0; run < 2; ++run)           // the same seed twice plays the same chords
        {
            ModProject p;
            auto* pattern = p.project->addNode (std::make_unique<zarpo::Pattern>());
            auto* generator = p.project->addNode (std::make_unique<zarpo::Generator>());
            auto* first = static_cast<SeedRecordingSource*> (p.matrix().addSource (std::make_unique<SeedRecordingSource>()));
            auto* second = static_cast<SeedRecordingSource*> (p.matrix().addSource (std::make_unique<SeedRecordingSource>()));
            p.project->getConductorState().enabled = true;
            // Uses up some random numbers first, so setting the seed must restart the generator
            // completely for the chords below to match.
            p.clock().advanceManually (8.0);       // some draws before the seed is set

            p.project->setRandomSeed (c.seed);
            EXPECT_EQ (p.project->getRandomSeed(), c.seed);
            EXPECT_EQ (pattern->getRandomSeed(), c.seed);
            EXPECT_EQ (generator->getRandomSeed(), c.seed);
            // Exactly one seed each: adding a source gives it none, and setRandomSeed reaches it
            // once.
            ASSERT_EQ (first->seeds.size(), 1u);
            ASSERT_EQ (second->seeds.size(), 1u);
            EXPECT_NE (first->seeds[0], second->seeds[0]);   // each source gets a seed of its own

            p.clock().reset();
            // Resetting the clock does not make the conductor forget its last chord step, so it is
            // set back by hand for the run to begin like a fresh one.
            p.project->getConductorState().lastChordStep = -1.0;
            // A start of 24 ms, or 0.048 beats, puts the position after each following 2000 ms
            // just past a bar line, so the chord read there is already the new bar's.
            p.clock().advanceManually (24.0);
            std::vector<int> chords;
            for (int bar = 0; bar < 8; ++bar)
            {
                p.clock().advanceManually (2000.0);
                chords.push_back (p.project->getConductorState().chordDegree);
            }
            chordsOfRun.push_back (chords);
        }
        // The expected chords come from a separate generator seeded with the same mix. They match
        // only if nothing else draws from the project's generator during the run, so a new user of
        // it would show up here.
        EXPECT_EQ (chordsOfRun[0], chanceChordsPerBar (std::mt19937_64 (c.seed ^ 0xC0FFEEull), 8));
        EXPECT_EQ (chordsOfRun[0], chordsOfRun[1]);
    }
}
