/*
 * Plays projects through the window's own engine and checks that sound reaches the output. The
 * fixture gives the clock a counter for its time and the engine a hosted device for its output,
 * and play() moves both forward together, so no real time has to pass. One test builds a chain
 * step by step from the toolbar menus, compares the wiring as text and listens after each step.
 * The other listens to projects made from fixed random seeds.
 */
#include "ui/MainComponent.h"

#include "composition/MixerNode.h"
#include "composition/Pattern.h"
#include "composition/PluginNode.h"
#include "core/ZarpoProject.h"
#include "engine/AudioTrack.h"
#include "engine/DeviceManager.h"
#include "engine/Edit.h"
#include "engine/Engine.h"
#include "engine/HostedAudioDeviceInterface.h"
#include "engine/plugins/LevelMeterPlugin.h"
#include "support/TempHome.h"
#include "ui/canvas/NodeCanvas.h"
#include "ui/support/MenuCapture.h"
#include "ui/support/ScopedLookAndFeel.h"
#include "ui/support/UiSnapshot.h"

#include <gtest/gtest.h>

#include <cmath>

namespace zarpo
{
namespace
{
/** A standalone window whose engine plays into the hosted device and whose clock the test steps
    a millisecond at a time, so two seconds of music take as long as the machine needs. */
class EndToEndTest : public ::testing::Test
{
protected:
    // The clock environment is a static member, so it is set before the window is built and
    // cleared straight afterwards. Left in place, it would hand later windows a callback that
    // points into this fixture.
    EndToEndTest()
    {
        PolyrhythmClock::Environment env;
        env.nowMs = [this] { return nowMs; };
        env.postToMessageThread = [] (std::function<void()> call) { juce::MessageManager::callAsync (std::move (call)); };
        // No timer thread is started, because play() calls the clock's timer callback itself. A
        // real thread would tick at its own pace beside it.
        env.startTimerThread = [] (int) {};
        env.stopTimerThread = [] {};
        MainComponent::clockEnvironment = env;
        main = std::make_unique<MainComponent>();
        MainComponent::clockEnvironment = {};

        auto& host = main->getTracktionEngine().getDeviceManager().getHostedAudioDeviceInterface();
        // The rate and block size given here must match the numbers play() uses for its buffer and
        // its clock.
        host.initialise ({ 44100.0, 512, 2, 2, {}, {} });
        host.prepareToPlay (44100.0, 512);
    }

    ~EndToEndTest() override
    {
        if (main != nullptr)
            main->getProject()->stop();
    }

    ZarpoProject& project() { return *main->getProject(); }

    /** Plays for the seconds and gives the loudest output block's peak. */
    float play (double seconds)
    {
        auto& host = main->getTracktionEngine().getDeviceManager().getHostedAudioDeviceInterface();
        project().play();
        // The playback context has to exist before the first block is asked for, or the opening
        // blocks could come out silent.
        project().getEdit()->getTransport().ensureContextAllocated();
        juce::AudioBuffer<float> block (2, 512);
        juce::MidiBuffer midi;
        float loudest = 0.0f;
        // Rounds up to whole blocks: two seconds are 172.3 blocks of 512 samples, so 173 are
        // rendered.
        const int blocks = (int) std::ceil (seconds * 44100.0 / 512.0);
        // Sums the exact block lengths while nowMs moves in whole milliseconds, so the rounding
        // doesn't build up. A block lasts 11.61 ms: the first two blocks take 12 ticks each and
        // the third 11, which leaves the clock at 35 ms for a target of 34.83.
        double clockMs = 0.0;
        for (int b = 0; b < blocks; ++b)
        {
            // The clock runs ahead of each block by the block's length, a millisecond at a time.
            for (clockMs += 512.0 / 44.1; nowMs < startMs + clockMs; nowMs += 1.0)
                project().getClock().hiResTimerCallback();
            block.clear();
            host.processBlock (block, midi);
            // The magnitude covers both channels, so sound on one side is enough.
            loudest = std::max (loudest, block.getMagnitude (0, 512));
        }
        project().stop();
        return loudest;
    }

    // Gives the first match in project order, or null.
    CompositionNode* named (const juce::String& name)
    {
        for (const auto& node : project().getNodes())
            if (node->name == name)
                return node.get();
        return nullptr;
    }

    // Writes each connection as "source>target:port". Sorting makes the result independent of the
    // order in which nodes were added, and a connection whose target is no longer in the project
    // is left out.
    juce::StringArray edges()
    {
        juce::StringArray list;
        for (const auto& node : project().getNodes())
            for (const auto& c : node->getOutputs())
                if (auto* target = project().findNodeById (c.targetId))
                    list.add (node->name + ">" + target->name + ":" + juce::String (c.targetPort));
        list.sort (false);
        return list;
    }

    void select (CompositionNode* node)
    {
        main->getCanvas()->selectNode (main->getCanvas()->findNodeComponentForNode (node));
    }

    testing::TempHome home;
    testing::ScopedLookAndFeel lookAndFeel;
    testing::MenuCapture menus;
    // nowMs is moved by play() alone; startMs is the point from which play() measures its target.
    double nowMs = 1000.0, startMs = 1000.0;
    std::unique_ptr<MainComponent> main;
};
} // namespace

TEST_F (EndToEndTest, AnInstrumentAndThenAnEffectFromTheToolbarPlayThroughTheMixer)
{
    auto made = std::make_unique<Pattern>();
    made->name = "Pattern 1";
    auto* pattern = dynamic_cast<Pattern*> (project().addNode (std::move (made)));
    // Four notes on successive beats, so that something sounds early in the two seconds played.
    for (double beat : { 0.0, 1.0, 2.0, 3.0 })
        pattern->addNote ({ beat, 0.9, 60 });
    project().wireUpPattern (pattern);
    main->getCanvas()->addNode (pattern);
    // The selection decides where the chosen instrument goes: behind the pattern, as the expected
    // edges show.
    select (pattern);

    main->showInstrumentSelector();
    ASSERT_EQ (menus.count(), 1);
    const int pravino = testing::MenuCapture::idOf (menus.last().items, "Pravino (4-Osc Synth)");
    // A menu id of 0 means that no item was found, so the test stops here and doesn't choose
    // nothing.
    ASSERT_NE (pravino, 0);
    menus.choose (pravino);

    auto* synth = dynamic_cast<PluginNode*> (named ("Pravino 1"));
    ASSERT_NE (synth, nullptr);
    EXPECT_EQ (edges(), juce::StringArray ({ "Pattern 1>Pravino 1:0", "Pravino 1>Mixer:0" }));
    const float instrumentPeak = play (2.0);
    // -60 dB is a gain of 0.001. The test tells sound from silence and doesn't judge the level.
    EXPECT_GT (juce::Decibels::gainToDecibels (instrumentPeak), -60.0f);
    auto* master = project().getMasterTrack();
    ASSERT_NE (master, nullptr);

    // With the synth selected, the effect goes into its path: the direct cable to the mixer gives
    // way to one through the reverb.
    select (synth);
    main->showEffectSelector();
    ASSERT_EQ (menus.count(), 2);
    const int reverb = testing::MenuCapture::idOf (menus.last().items, "Reverb");
    ASSERT_NE (reverb, 0);
    menus.choose (reverb);

    ASSERT_NE (named ("Reverb 1"), nullptr);
    EXPECT_EQ (edges(), juce::StringArray ({ "Pattern 1>Pravino 1:0", "Pravino 1>Reverb 1:0", "Reverb 1>Mixer:0" }));
    // The clock target starts again from the present time. Otherwise it would begin two seconds
    // behind nowMs and the clock would stand still during this play.
    startMs = nowMs;
    project().resetPlayback();
    EXPECT_GT (juce::Decibels::gainToDecibels (play (2.0)), -60.0f);

    // The chain on the canvas with the mixer page below it.
    select (named ("Mixer"));
    EXPECT_EQ (main->getBottomPanelMode(), 2);
    main->setSize (1600, 1000);
    const auto shot = testing::snapshotOf (*main);
    EXPECT_EQ (shot.getWidth(), 1600);
    testing::saveShot (shot, "MainComponentEndToEnd", "chain with the mixer page");
}
} // namespace zarpo

namespace zarpo
{
TEST_F (EndToEndTest, ARandomizedProjectPlaysThroughTheMixer)
{
    // Fixed seeds feed the project's random choices, so a failure can be repeated from the seed in
    // the trace.
    for (juce::int64 seed : { 2, 5 })
    {
        SCOPED_TRACE (seed);
        juce::Random random (seed);
        main->randomSource = &random;
        main->randomizeProject();
        ASSERT_EQ (main->getStatusText(), "Randomized project loaded");
        EXPECT_GT (juce::Decibels::gainToDecibels (play (2.0)), -60.0f);
    }
}
} // namespace zarpo
