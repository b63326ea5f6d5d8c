// The host hears through the framework's state-changed notice (which the VST3, LV2 and CLAP
// wrappers pass on) when the project changes from the plug-in's side, at most once per 100 ms.
#include "plugin/PluginEditor.h"

#include "composition/Pattern.h"
#include "core/ZarpoProject.h"
#include "engine/ExternalPlayheadSynchroniser.h"
#include "modulation/MacroKnobSource.h"
#include "modulation/ModulationMatrix.h"
#include "support/MessageLoop.h"
#include "support/TempHome.h"
#include "ui/MainComponent.h"

#include <gtest/gtest.h>

namespace zarpo
{
namespace
{
/** Counts the state-changed notices the processor gives its wrapper. */
struct StateNoticeCounter : juce::AudioProcessorListener
{
    int notices = 0;

    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details) override
    {
        if (details.nonParameterStateChanged)
            ++notices;
    }
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
};

/** Runs the message loop for longer than the notice's interval, so a late notice would arrive. */
void letIntervalPass()
{
    const auto until = juce::Time::getMillisecondCounter() + 4 * HostChangeNotice::intervalMs;
    testing::pumpUntil ([until] { return juce::Time::getMillisecondCounter() > until; });
}

class HostToldTest : public ::testing::Test
{
protected:
    HostToldTest()
    {
        MainComponent::postStartupStep = [] (std::function<void()>) {};
        processor.addListener (&host);
    }

    ~HostToldTest() override
    {
        editor.reset();
        processor.removeListener (&host);
        MainComponent::postStartupStep = nullptr;
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    }

    MainComponent& openWindow()
    {
        editor.reset (static_cast<ZarpoPluginEditor*> (processor.createEditor()));
        return *editor->getContent();
    }

    /** An edit as the window makes one: a node, then the snapshot the window records of it. */
    void editIn (MainComponent& window)
    {
        auto pattern = std::make_unique<Pattern>();
        pattern->name = "Pattern " + juce::String (++edits);
        window.getProject()->addNode (std::move (pattern));
        window.pushUndoSnapshot();
    }

    testing::TempHome home;
    ZarpoAudioProcessor processor;
    StateNoticeCounter host;
    std::unique_ptr<ZarpoPluginEditor> editor;
    int edits = 0;
};
} // namespace

TEST_F (HostToldTest, OpeningTheWindowIsNoChangeAndEachEditUndoAndRedoIsOneNotice)
{
    auto& window = openWindow();
    letIntervalPass();
    EXPECT_EQ (host.notices, 0);

    editIn (window);
    EXPECT_EQ (host.notices, 1);
    letIntervalPass();
    EXPECT_EQ (host.notices, 1);

    window.performUndo();
    letIntervalPass();
    EXPECT_EQ (host.notices, 2);
    window.performRedo();
    letIntervalPass();
    EXPECT_EQ (host.notices, 3);

    // A snapshot equal to the last one records nothing, and nothing is said.
    window.pushUndoSnapshot();
    letIntervalPass();
    EXPECT_EQ (host.notices, 3);
}

TEST_F (HostToldTest, EditsWithinTheIntervalAreOneNoticeNowAndOneAtItsEnd)
{
    auto& window = openWindow();
    for (int i = 0; i < 5; ++i)
        editIn (window);
    EXPECT_EQ (host.notices, 1);
    EXPECT_TRUE (testing::pumpUntil ([this] { return host.notices == 2; }));
    letIntervalPass();
    EXPECT_EQ (host.notices, 2);
}

TEST_F (HostToldTest, AProjectLoadedInTheWindowIsOneNoticeAndAHostRestoreNone)
{
    auto& window = openWindow();
    editIn (window);
    const auto file = home.getFolder().getChildFile ("saved.zpi");
    ASSERT_TRUE (processor.getProject()->saveToFile (file));
    juce::MemoryBlock hostState;
    processor.getStateInformation (hostState);
    letIntervalPass();
    host.notices = 0;

    ASSERT_TRUE (window.loadProject (file));
    letIntervalPass();
    EXPECT_EQ (host.notices, 1);

    // The host restoring its own session has nothing to be told.
    processor.setStateInformation (hostState.getData(), (int) hostState.getSize());
    letIntervalPass();
    EXPECT_EQ (host.notices, 1);
}

TEST_F (HostToldTest, AMacroMovedInTheProjectIsANoticeAndAMoveFromTheHostIsNot)
{
    processor.ensureEngineCreatedOnMessageThread();
    auto& matrix = processor.getProject()->getModulationMatrix();
    auto* macro = static_cast<MacroKnobSource*> (matrix.addSource (std::make_unique<MacroKnobSource>()));
    processor.timerCallback();
    letIntervalPass();
    host.notices = 0;

    macro->value = 0.6f;   // as the window's macro knob writes it
    processor.timerCallback();
    EXPECT_EQ (host.notices, 1);
    letIntervalPass();

    processor.getParameterState().getParameter ("macro1")->setValueNotifyingHost (0.3f);
    processor.timerCallback();
    processor.timerCallback();
    letIntervalPass();
    EXPECT_EQ (host.notices, 1);
    EXPECT_NEAR (macro->value.load(), 0.3f, 1.0e-6f);
}
TEST_F (HostToldTest, TheHostSyncFollowsTheEditOfAProjectLoadedOrStartedInTheWindow)
{
    auto& window = openWindow();
    editIn (window);
    const auto file = home.getFolder().getChildFile ("saved.zpi");
    ASSERT_TRUE (processor.getProject()->saveToFile (file));
    const auto followsTheProject = [this]
    {
        auto* bundle = processor.getEngineBundle();
        return bundle != nullptr && bundle->synchroniser != nullptr && bundle->project->getEdit() != nullptr
               && &bundle->synchroniser->getEdit() == bundle->project->getEdit();
    };
    ASSERT_TRUE (followsTheProject());

    // Each of these replaces the project's edit; the host's play head is then read through the
    // new one, at the next timer tick and the next block alike.
    ASSERT_TRUE (window.loadProject (file));
    EXPECT_TRUE (followsTheProject());
    letIntervalPass();
    window.getProject()->clear();
    EXPECT_TRUE (followsTheProject());
    letIntervalPass();
    juce::MemoryBlock hostState;
    processor.getStateInformation (hostState);
    processor.setStateInformation (hostState.getData(), (int) hostState.getSize());
    letIntervalPass();
    EXPECT_TRUE (followsTheProject());
}
} // namespace zarpo
