/*
 * Links a project to an OscService, sends it real messages over the loopback address and checks
 * what reaches the project. OscProject holds both on a hand-driven clock. setOscService fills the
 * service's callbacks and hands the service to the project's OSC nodes, and a null argument undoes
 * both. Tests that send use the external oscsend program and are skipped where it is not
 * installed; the helper returns once the service has counted a new message, so results can be read
 * straight away.
 */
#include "core/project/ProjectOscControl.h"

#include "composition/OscInputNode.h"
#include "composition/OscOutputNode.h"
#include "core/ZarpoProject.h"
#include "engine/Engine.h"
#include "engine/plugins/BuiltInPluginTypes.h"
#include "support/MessageLoop.h"
#include "support/HandDrivenProject.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace zarpo
{
namespace
{
using testing::freeUdpPort;
using testing::pumpUntil;

/** A project on a headless engine (hand-driven clock) and a service on a loopback port. */
struct OscProject
{
    testing::TempHome home;
    engine::Engine engine { "ZarpoTest", nullptr, std::make_unique<testing::HeadlessBehaviour>() };
    std::unique_ptr<OscService> service = std::make_unique<OscService>();
    std::unique_ptr<ZarpoProject> project;

    OscProject()
    {
        engine::registerBuiltInInstrumentsAndEffects (engine.getPluginManager());
        project = std::make_unique<ZarpoProject> (engine, testing::handDrivenClock());
        // The ports and the host are set before the service is switched on, so it starts with
        // these values.
        service->setReceivePort (freeUdpPort());
        service->setSendHost ("127.0.0.1");
        service->setSendPort (freeUdpPort());
        service->setEnabled (true);
    }

    ~OscProject()
    {
        // The project goes first, while the service and the engine it uses still exist. A test may
        // already have reset either pointer, and resetting it again does nothing.
        project.reset();
        service.reset();
    }

    /** Sends one message with Debian's oscsend and waits until the service has taken it. */
    void oscsend (const char* address, const char* types = "", const char* values = "")
    {
        juce::StringArray args { "/usr/bin/oscsend", "127.0.0.1", juce::String (service->getReceivePort()), address };
        if (juce::String (types).isNotEmpty())
        {
            args.add (types);
            // The values are split at spaces into separate arguments, so "60 100" with the types
            // "ii" sends two integers.
            args.addTokens (values, " ", "");
        }
        // The count is read before sending; read any later, it might already include the message
        // and the wait below would run out.
        const auto before = service->getMessagesReceived();
        juce::ChildProcess process;
        ASSERT_TRUE (process.start (args));
        process.waitForProcessToFinish (10000);
        EXPECT_EQ (process.getExitCode(), 0u);
        EXPECT_TRUE (pumpUntil ([&] { return service->getMessagesReceived() > before; })) << address;
    }
};

bool haveOscsend()
{
    return juce::File ("/usr/bin/oscsend").existsAsFile();
}
} // namespace

TEST (ProjectOscControl, TransportTempoAndSceneMessagesReachTheProject)
{
    if (! haveOscsend())
        GTEST_SKIP() << "oscsend (liblo-tools) is not installed";
    OscProject t;
    t.project->setTempo (97.0);
    // The scene at index 2 is recalled by /scene/3, as addresses count from one. It is captured at
    // tempo 97, and the change to 120 that follows makes the recall visible.
    t.project->getSceneManager().captureScene (2, *t.project);
    t.project->setTempo (120.0);
    t.project->setOscService (t.service.get());

    t.oscsend ("/scene/3");
    EXPECT_EQ (t.project->getSceneManager().getActiveSceneIndex(), 2);
    EXPECT_DOUBLE_EQ (t.project->getClock().getMasterTempo(), 97.0);

    t.oscsend ("/transport/play");
    EXPECT_TRUE (t.project->isPlaying());
    t.oscsend ("/transport/tempo", "f", "140.0");
    EXPECT_DOUBLE_EQ (t.project->getTempo(), 140.0);
    t.oscsend ("/transport/stop");
    EXPECT_FALSE (t.project->isPlaying());

    // Without the service the messages no longer reach the project.
    t.project->setOscService (nullptr);
    EXPECT_EQ (t.service->onTransportPlay, nullptr);
    EXPECT_EQ (t.service->onSceneRecall, nullptr);
    // The service still receives and counts this message, as the helper checks, but the project
    // must not start playing.
    t.oscsend ("/transport/play");
    EXPECT_FALSE (t.project->isPlaying());
}

TEST (ProjectOscControl, HeldLoadedAndAddedOscNodesUseTheService)
{
    if (! haveOscsend())
        GTEST_SKIP() << "oscsend (liblo-tools) is not installed";
    OscProject t;
    // This node and the output node are in the project before the service is set, while the loaded
    // and added ones come later. Both orders must end with the node attached.
    auto* held = static_cast<OscInputNode*> (t.project->addNode (std::make_unique<OscInputNode>()));
    auto* output = static_cast<OscOutputNode*> (t.project->addNode (std::make_unique<OscOutputNode>()));
    t.project->setOscService (t.service.get());
    EXPECT_EQ (held->getService(), t.service.get());
    EXPECT_EQ (output->oscService, t.service.get());

    const auto saved = OscInputNode().getState();
    auto* loaded = dynamic_cast<OscInputNode*> (t.project->addNode (CompositionNode::createFromState (saved)));
    auto* added = static_cast<OscInputNode*> (t.project->addNode (std::make_unique<OscInputNode>()));
    ASSERT_NE (loaded, nullptr);

    t.oscsend ("/note", "ii", "60 100");
    // One message must reach all three input nodes, and each must count it exactly once.
    for (auto* node : { held, loaded, added })
        EXPECT_EQ (node->getActivityCounter(), 1);

    t.project->setOscService (nullptr);
    EXPECT_EQ (held->getService(), nullptr);
    EXPECT_EQ (output->oscService, nullptr);
}

TEST (ProjectOscControl, AnOutputNodeSendingOnTheClockThreadNeverMeetsAHalfSetService)
{
    OscProject t;
    auto* output = static_cast<OscOutputNode*> (t.project->addNode (std::make_unique<OscOutputNode>()));
    std::atomic<bool> done { false };
    // The thread captures locals by reference, so it has to be joined before they go out of scope.
    std::thread clockThread ([&] {
        NoteEvent e;
        e.note.pitch = 60;
        e.note.velocity = 0.5f;
        e.noteOn = true;
        while (! done.load())
        {
            // As note routing does: under the clock lock.
            const juce::ScopedLock sl (t.project->getClock().getLock());
            output->receiveNoteEvent (e);
        }
    });
    // Even rounds set the service and odd ones clear it while the other thread keeps sending. The
    // last round is 199, an odd one, so the output node must end with no service.
    for (int i = 0; i < 200; ++i)
        t.project->setOscService (i % 2 == 0 ? t.service.get() : nullptr);
    done = true;
    clockThread.join();
    EXPECT_EQ (output->oscService, nullptr);
}

TEST (ProjectOscControl, EitherMayGoFirst)
{
    struct Row
    {
        const char* name;
        bool projectFirst;
    };
    for (const auto& row : { Row { "project first", true }, Row { "service first", false } })
    {
        SCOPED_TRACE (row.name);
        OscProject t;
        t.project->addNode (std::make_unique<OscInputNode>());
        t.project->addNode (std::make_unique<OscOutputNode>());
        t.project->setOscService (t.service.get());
        if (row.projectFirst)
        {
            // The service outlives the project here, so the project must empty all four callbacks
            // on its way out; one left behind would call into a destroyed object.
            t.project.reset();
            EXPECT_EQ (t.service->onTransportPlay, nullptr);
            EXPECT_EQ (t.service->onTransportStop, nullptr);
            EXPECT_EQ (t.service->onTempoChange, nullptr);
            EXPECT_EQ (t.service->onSceneRecall, nullptr);
        }
        else
        {
            // The project was still linked when the service went away, so it must have dropped its
            // pointer by the time the next node is added.
            t.service.reset();
            t.project->addNode (std::make_unique<OscInputNode>());   // nothing to attach to any more
        }
    }
}
} // namespace zarpo
