#include "audio/MasteringChainPlugin.h"
#include "audio/MixerChannelPlugin.h"
#include "composition/MixerNode.h"
#include "composition/Pattern.h"
#include "composition/PluginNode.h"
#include "core/MidiCCBindingManager.h"
#include "engine/DeviceManager.h"
#include "engine/Edit.h"
#include "engine/HostedAudioDeviceInterface.h"
#include "engine/TransportControl.h"
#include "support/MessageLoop.h"
#include "ui/support/SyntheticInput.h"
#include "ui/support/UiSnapshot.h"
#include "ui/common/UiFrameClock.h"
#include "ui/support/UiTestProject.h"
#include "ui/views/MasteringChainPanel.h"
#include "ui/views/MasteringModuleView.h"
#include "ui/views/MixerPanel.h"

#include <gtest/gtest.h>

namespace zarpo
{
namespace
{
using namespace zarpo::testing;

/** Eight synths on the Mixer, held notes, and the engine's hosted device rendering them at 48 kHz. */
struct PlayingDesk : ::testing::Test
{
    PlayingDesk()
    {
        audioEngine().getDeviceManager().getHostedAudioDeviceInterface().initialise ({ 48000.0, 256, 2, 2, {}, {} });
        mixer = static_cast<MixerNode*> (setup->addNode (std::make_unique<MixerNode>()));
        pattern = setup->addNode (std::make_unique<Pattern>());
        for (int ch = 0; ch < 8; ++ch)
        {
            auto* synth = setup->loadInternalPluginAsNode ("zelzel");
            setup->connectNodes (pattern, synth);
            setup->connectNodes (synth, mixer, 0, ch);
            synths.push_back (synth);
        }
        setup->reconnectMixerChannelPlugins();
        setup->ensureMasterTrack();
        setup->getEdit()->getTransport().ensureContextAllocated (true);
        setup->getEdit()->dispatchPendingUpdates();

        panel = std::make_unique<MixerPanel> (setup.project.get(), &bindings);
        panel->mixerNode = mixer;
        panel->setSize (1600, 360);
        panel->refresh();
        playChord();
    }

    ~PlayingDesk() override
    {
        panel->invalidateAllStrips();
        panel.reset();
    }

    engine::Engine& audioEngine() { return setup.audioEngine; }

    void playChord()
    {
        for (int pitch : { 48, 55, 60, 64, 67, 72 })
            play (pitch);
    }

    void play (int pitch)
    {
        NoteEvent e;
        e.note.pitch = pitch;
        e.note.velocity = 0.9f;
        const juce::ScopedLock sl (setup->getClock().getLock());
        setup->routeNoteToConnectedNodes (pattern, e);
    }

    /** Renders blocks through the hosted device, each followed by a frame of the desk. */
    void render (int blocks)
    {
        auto& host = audioEngine().getDeviceManager().getHostedAudioDeviceInterface();
        juce::AudioBuffer<float> block (2, 256);
        juce::MidiBuffer midi;
        for (int b = 0; b < blocks; ++b)
        {
            block.clear();
            host.processBlock (block, midi);
            for (auto& strip : panel->getStrips())
                strip->uiFrameTick();
            panel->uiFrameTick();
            if (auto* chain = panel->getMasteringPanel())
                chain->uiFrameTick();
        }
    }

    UiTestProject setup;
    MidiCCBindingManager bindings;
    MixerNode* mixer = nullptr;
    CompositionNode* pattern = nullptr;
    std::vector<PluginNode*> synths;
    std::unique_ptr<MixerPanel> panel;
};
} // namespace

TEST_F (PlayingDesk, StripsMeterAndAnalyseTheAudioTheEngineRenders)
{
    clickButton (panel->getStripForChannel (2)->getSoloButton());
    clickButton (panel->getStripForChannel (5)->getMuteButton());
    clickButton (panel->getSpectrumButton());
    render (120);

    // Work the synths' tracks wait for on the message thread (a graph rebuild, say) may still be
    // due; a rebuild prepares the synths again, which ends their held notes. Render on, with the
    // loop turning and the chord struck again, until the soloed channel sounds.
    auto* playing = panel->getStripForChannel (2);
    pumpUntil ([&]
    {
        render (8);
        if (playing->getMeter().getLeftLevel() > 0.0f)
            return true;
        playChord();
        return false;
    });
    EXPECT_GT (playing->getMeter().getLeftLevel(), 0.0f);
    EXPECT_TRUE (setup->findMixerChannelPlugin (synths[5])->slots[5].muted);
    EXPECT_TRUE (setup->findMixerChannelPlugin (synths[2])->slots[2].soloed);
    float loudest = 0.0f;
    for (float band : panel->getMergedSpectrum())
        loudest = juce::jmax (loudest, band);
    EXPECT_GT (loudest, 0.1f);
    saveShot (snapshotOf (*panel), "MixerPanel", "merged-spectrum");

    clickButton (panel->getSpectrumButton());
    render (30);
    saveShot (snapshotOf (*panel), "MixerPanel", "eight-strips-playing");
}

TEST_F (PlayingDesk, FallingMetersKeepTheFrameClockGoingUntilTheyRest)
{
    panel->addToDesktop (0);
    panel->setVisible (true);
    auto* strip = panel->getStripForChannel (0);
    pumpUntil ([&]
    {
        render (8);
        if (strip->getMeter().getLeftPeak() > 0.2f)
            return true;
        playChord();
        return false;
    });
    ASSERT_GT (strip->getMeter().getLeftPeak(), 0.2f);

    // The audio goes quiet: every channel's peaks read zero, as after a silent block.
    for (auto* synth : synths)
        if (auto* plugin = setup->findMixerChannelPlugin (synth))
            for (auto& peaks : plugin->slotPeaks)
            {
                peaks.left = 0.0f;
                peaks.right = 0.0f;
            }

    auto& clock = UiFrameClock::getInstance();
    clock.wake();
    int ticks = 0;
    for (; clock.isRunning() && ticks < 5000; ++ticks)
        clock.tickForTesting();
    EXPECT_FALSE (clock.isRunning());
    // A held peak of 0.2 falls by 2.5 % a tick: it keeps the clock well past the wake's ticks.
    EXPECT_GT (ticks, UiFrameClock::wakeTicks + 30);
    EXPECT_EQ (strip->getMeter().getLeftLevel(), 0.0f);
    EXPECT_EQ (strip->getMeter().getLeftPeak(), 0.0f);
    panel->removeFromDesktop();
}

TEST_F (PlayingDesk, EachMasteringViewOnAPresetWhileAudioPlays)
{
    clickButton (panel->getMasteringButton());
    auto* chainPanel = panel->getMasteringPanel();
    ASSERT_NE (chainPanel, nullptr);
    auto* chain = chainPanel->getPlugin();
    ASSERT_NE (chain, nullptr);
    chain->applyEQPreset (9);
    chain->applyImagerPreset (1);
    chain->applyDynamicsPreset (1);
    chain->applyMaximizerPreset (2);
    for (int tab = 0; tab < MasteringChainPanel::numTabs; ++tab)
    {
        SCOPED_TRACE (tab);
        chainPanel->selectTab (tab);
        chainPanel->getView (tab).updateFromPlugin();
        render (60);
        saveShot (snapshotOf (*panel), "MasteringChainPanel", juce::String (tab) + "-" + MasteringChainPanel::stageNames[tab]);
    }
    // As above: a rebuild due on the message thread may have ended the held chord. Strike it
    // again until the loud master pushes the maximizer.
    pumpUntil ([&]
    {
        render (8);
        if (chain->blockGainReduction.load() < 0.0f)
            return true;
        playChord();
        return false;
    });
    EXPECT_LT (chain->blockGainReduction.load(), 0.0f);
}
} // namespace zarpo
