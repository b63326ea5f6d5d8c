/*
 * Drives the Mixer desk through its own controls on a real project and checks that three places
 * agree: what the strips show, the state the Mixer node keeps for the channel, and the channel
 * plug-in or bus send on the track. A test wires nodes into the Mixer, has the channel plug-ins
 * installed, and calls refresh, which builds the columns from those connections. Strip pointers
 * are fetched after that refresh, and looked up afresh once the panel has rebuilt. Synchronous
 * notifications let a check follow directly on the edit.
 */
#include "audio/MixerChannelPlugin.h"
#include "audio/SpectrumCapturePlugin.h"
#include "composition/MixerNode.h"
#include "composition/PluginNode.h"
#include "core/MidiCCBindingManager.h"
#include "engine/AudioTrack.h"
#include "engine/plugins/AuxSendPlugin.h"
#include "ui/support/MenuCapture.h"
#include "ui/support/SyntheticInput.h"
#include "ui/support/UiTestProject.h"
#include "ui/views/MasteringChainPanel.h"
#include "ui/views/MixerPanel.h"

#include <gtest/gtest.h>

#include <cmath>

namespace zarpo
{
namespace
{
using namespace zarpo::testing;

/** A project with its Mixer, a binding table and the desk, laid out at 1600 x 360. */
struct MixerDesk : ::testing::Test
{
    MixerDesk()
    {
        // The project takes ownership of the node; the raw pointer kept here stays usable while
        // setup holds that node.
        mixer = static_cast<MixerNode*> (setup->addNode (std::make_unique<MixerNode>()));
        panel = std::make_unique<MixerPanel> (setup.project.get(), &bindings);
        panel->mixerNode = mixer;
        // Both callbacks capture the fixture and write to its members, so they must not run once
        // those members are gone.
        panel->onChannelCountChanged = [this] (int count) { countsReported.push_back (count); };
        // The conditional picks the counter to increment: true adds to snapshotsNow, false to
        // snapshotsLater.
        panel->onMixerEdited = [this] (bool now) { (now ? snapshotsNow : snapshotsLater)++; };
        panel->setSize (1600, 360);
    }

    // The panel goes here, not with the members: countsReported is declared after it and would be
    // destroyed first, while the panel still held a callback that writes to it.
    ~MixerDesk() override
    {
        panel->invalidateAllStrips();
        panel.reset();
    }

    // Loads a synth, wires it to the given Mixer channel and installs the channel plug-ins, but
    // leaves the desk as it was: the caller refreshes the panel to get a strip. The checks are
    // EXPECT because gtest's ASSERT macros cannot be used in a function that returns a value.
    PluginNode* synthOn (int channel)
    {
        auto* node = setup->loadInternalPluginAsNode ("zelzel");
        EXPECT_NE (node, nullptr);
        EXPECT_TRUE (setup->connectNodes (node, mixer, 0, channel));
        wireMixerInputs();
        return node;
    }

    /** The channel plug-ins and bus sends of the Mixer's inputs, as the window's Mixer routing installs them. */
    void wireMixerInputs() { setup->reconnectMixerChannelPlugins(); }

    // Walks the plug-ins on the node's track and returns the first send with that bus number. The
    // result is null when the node has no track or the track has no such send.
    engine::AuxSendPlugin* sendOf (CompositionNode* node, int bus)
    {
        if (auto* track = setup->findTrackForNode (node))
            for (auto* p : track->pluginList)
                if (auto* send = dynamic_cast<engine::AuxSendPlugin*> (p); send != nullptr && send->busNumber.get() == bus)
                    return send;
        return nullptr;
    }

    // Writes one character a column, in order: S for a channel strip, a dash for whatever else
    // stands there. Strips on channels 0 and 2 of eight give "S-S-----".
    juce::String kinds() const
    {
        juce::String s;
        for (auto* column : panel->getColumns())
            s << (dynamic_cast<ChannelStrip*> (column) != nullptr ? "S" : "-");
        return s;
    }

    UiTestProject setup;
    // Declared ahead of panel, which is given its address, so that it is destroyed after the
    // panel.
    MidiCCBindingManager bindings;
    MixerNode* mixer = nullptr;
    std::unique_ptr<MixerPanel> panel;
    // The channel counts in the order the panel reported them, so a test can check the sequence
    // and not just the last value.
    std::vector<int> countsReported;
    int snapshotsNow = 0, snapshotsLater = 0;
};
} // namespace

TEST_F (MixerDesk, ColumnsFollowTheChannelsWithBusReturnsAfterThem)
{
    auto* first = synthOn (0);
    synthOn (2);
    auto* busSource = setup->loadInternalEffectAsNode ("reverb");
    ASSERT_TRUE (setup->connectNodes (busSource, mixer, 0, mixer->getBusReturnPort (0)));
    panel->refresh();

    EXPECT_EQ (kinds(), "S-S-----");   // the bus-return input is never a strip
    EXPECT_EQ (panel->getStripForChannel (0)->getNameLabel().getText(), "1. " + first->name);
    // Columns start 4 px in and are 80 px wide, so the second one stands at 84.
    EXPECT_EQ (panel->getColumns()[1]->getX(), 4 + 80);
    EXPECT_EQ (panel->getBusReturnLabel (0).getText(), "BFX1");
    // The returns follow the eight columns: 8 + 640 puts the first at 648, and the second is 50 px
    // further on, at 698.
    EXPECT_EQ (panel->getBusReturnLabel (0).getX(), 8 + 80 * 8);
    EXPECT_EQ (panel->getBusReturnLabel (1).getX(), 8 + 80 * 8 + 50);
    EXPECT_TRUE (panel->getBusReturnFader (1).isVisible());
    EXPECT_EQ (panel->getChannelCountButton().getButtonText(), "8ch");

    clickButton (panel->getChannelCountButton());
    EXPECT_EQ (panel->getChannelCountButton().getButtonText(), "16ch");
    EXPECT_EQ (kinds(), "S-S-------------");
    // The port is asked about again under sixteen channels: the bus connection must still count as
    // a bus return, not turn into one of the added channels.
    EXPECT_TRUE (mixer->isBusReturnPort (busSource->getOutputs().front().targetPort));
    clickButton (panel->getChannelCountButton());
    EXPECT_EQ (panel->getChannelCountButton().getButtonText(), "8ch");
    EXPECT_EQ (kinds(), "S-S-----");
    // One report for each click, in click order; the refresh above added none.
    EXPECT_EQ (countsReported, (std::vector<int> { 16, 8 }));
}

TEST_F (MixerDesk, WithoutAMixerEightPlaceholdersAndTheCountButtonDoesNothing)
{
    panel->mixerNode = nullptr;
    panel->refresh();
    EXPECT_EQ (kinds(), "--------");
    clickButton (panel->getChannelCountButton());
    EXPECT_EQ (panel->getChannelCountButton().getButtonText(), "8ch");
    EXPECT_TRUE (countsReported.empty());

    // With no project there are no columns at all, not even placeholders. The bus faders can still
    // be reached, but have no parent component.
    MixerPanel orphan (nullptr, nullptr);
    EXPECT_TRUE (orphan.getColumns().empty());
    EXPECT_EQ (orphan.getBusReturnFader (0).getParentComponent(), nullptr);
}

TEST_F (MixerDesk, MutedAndInternalTracksGivePlaceholders)
{
    auto* muted = synthOn (0);
    auto* internal = synthOn (1);
    synthOn (2);
    // The tracks change after they are wired, so it is the refresh that has to look at their mute
    // and name. Channel 2 shows that an ordinary track beside them still gets its strip.
    setup->findTrackForNode (muted)->setMute (true);
    setup->findTrackForNode (internal)->setName ("~Hidden");
    panel->refresh();
    EXPECT_EQ (kinds(), "--S-----");
}

TEST_F (MixerDesk, ASynthThroughAReverbIsNamedAfterTheSynthAndEditsTheReverbTrack)
{
    auto* synth = setup->loadInternalPluginAsNode ("zelzel");
    auto* reverb = setup->loadInternalEffectAsNode ("reverb");
    ASSERT_TRUE (setup->connectNodes (reverb, mixer, 0, 0));   // an effect feeding the Mixer unmutes once fed
    ASSERT_TRUE (setup->connectNodes (synth, reverb));
    wireMixerInputs();
    panel->refresh();

    auto* strip = panel->getStripForChannel (0);
    ASSERT_NE (strip, nullptr);
    EXPECT_EQ (strip->getNameLabel().getText(), "1. " + synth->name);
    // The strip draws on both ends of the chain: its name comes from the synth at the head, its
    // track and channel plug-in from the reverb, the node wired to the Mixer.
    EXPECT_EQ (strip->getTrack(), setup->findTrackForNode (reverb));
    EXPECT_EQ (strip->getChannelPlugin(), setup->findMixerChannelPlugin (reverb));

    ASSERT_NE (sendOf (reverb, 0), nullptr);
    // The knob is linear and the send is in decibels: 0.5 becomes 20 * log10 (0.5), about -6.02
    // dB, while the Mixer keeps the 0.5 as it is.
    strip->getSendKnob (0).setValue (0.5, juce::sendNotificationSync);
    EXPECT_NEAR (sendOf (reverb, 0)->getGainDb(), 20.0f * std::log10 (0.5f), 0.01f);
    EXPECT_FLOAT_EQ (mixer->getChannelState (0).bfx1Send, 0.5f);
}

TEST_F (MixerDesk, NameEditsDropTheChannelPrefixAndAClearedNameFallsBack)
{
    auto* synth = synthOn (0);
    panel->refresh();
    // This reference serves every case below, so a name edit must leave the strip in place.
    auto& label = panel->getStripForChannel (0)->getNameLabel();

    struct Case { const char* typed; const char* stored; juce::String shown; };
    const Case cases[] = {
        { "1. Lead", "Lead", "1. Lead" },
        { "Bass", "Bass", "1. Bass" },
        { "2. Pad", "2. Pad", "1. 2. Pad" },   // only the strip's own prefix goes
        { "", "", "1. " + synth->name },
    };
    // The cases run in order on one label, so the empty name has to clear the "2. Pad" stored
    // before it. The Mixer then holds an empty name and the label shows the synth's own.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.typed);
        label.setText (c.typed, juce::sendNotificationSync);
        EXPECT_EQ (mixer->getChannelName (0), c.stored);
        EXPECT_EQ (label.getText(), c.shown);
    }
    EXPECT_GT (snapshotsNow, 0);
}

TEST_F (MixerDesk, SoloIsExclusiveAndIsClearedWhenItsConnectionGoes)
{
    auto* a = synthOn (0);
    auto* b = synthOn (1);
    panel->refresh();
    auto* stripA = panel->getStripForChannel (0);
    auto* stripB = panel->getStripForChannel (1);
    auto* plugA = setup->findMixerChannelPlugin (a);
    auto* plugB = setup->findMixerChannelPlugin (b);
    ASSERT_NE (plugA, nullptr);
    ASSERT_NE (plugB, nullptr);

    // Soloing the second strip has to undo the first in the button, the Mixer's state and the
    // plug-in slot alike. anySoloed is expected on both plug-ins, including the one whose own slot
    // is off, since it tells of a solo on another channel too.
    clickButton (stripA->getSoloButton());
    clickButton (stripB->getSoloButton());
    EXPECT_FALSE (stripA->getSoloButton().getToggleState());
    EXPECT_TRUE (stripB->getSoloButton().getToggleState());
    EXPECT_FALSE (mixer->getChannelState (0).soloed);
    EXPECT_TRUE (mixer->getChannelState (1).soloed);
    EXPECT_FALSE (plugA->slots[0].soloed);
    EXPECT_TRUE (plugB->slots[1].soloed);
    EXPECT_TRUE (plugA->anySoloed && plugB->anySoloed);
    EXPECT_EQ (panel->getSoloChannel(), 1);

    // A second click on the soloed strip ends the solo, and -1 stands for no soloed channel.
    clickButton (panel->getStripForChannel (1)->getSoloButton());
    EXPECT_EQ (panel->getSoloChannel(), -1);
    EXPECT_FALSE (mixer->getChannelState (1).soloed);
    EXPECT_FALSE (plugB->slots[1].soloed || plugA->anySoloed || plugB->anySoloed);

    // Solo is switched on again so that its connection can be cut while it holds. The strips are
    // invalidated before the tracks change, and the refresh must drop the solo; otherwise
    // anySoloed would stay set on the first synth's plug-in with no strip left to clear it.
    clickButton (panel->getStripForChannel (1)->getSoloButton());
    panel->invalidateAllStrips();
    setup->disconnectNodes (b, mixer);
    panel->refresh();
    EXPECT_EQ (panel->getSoloChannel(), -1);
    EXPECT_FALSE (mixer->getChannelState (1).soloed);
    EXPECT_FALSE (plugA->anySoloed);
}

TEST_F (MixerDesk, TwoSourcesOnOneChannelEditTheTrackTheStripMeters)
{
    auto* earlier = synthOn (0);
    auto* later = synthOn (0);
    panel->refresh();
    auto* strip = panel->getStripForChannel (0);
    ASSERT_NE (strip, nullptr);
    // With two sources on one channel, the one connected last supplies the strip's track, and the
    // edits below must go to that same track.
    EXPECT_EQ (strip->getTrack(), setup->findTrackForNode (later));

    // Read before the knob moves, so that the other source's send can be shown to have stayed put.
    // The later one goes to 20 * log10 (0.25), about -12.04 dB.
    const float earlierSend = sendOf (earlier, 1)->getGainDb();
    strip->getSendKnob (1).setValue (0.25, juce::sendNotificationSync);
    EXPECT_NEAR (sendOf (later, 1)->getGainDb(), 20.0f * std::log10 (0.25f), 0.01f);
    EXPECT_FLOAT_EQ (sendOf (earlier, 1)->getGainDb(), earlierSend);

    clickButton (strip->getSoloButton());
    EXPECT_TRUE (setup->findMixerChannelPlugin (later)->slots[0].soloed);
    // If both nodes resolve to one plug-in, its slot is the soloed one just checked, so the
    // opposite check applies only when they differ.
    if (setup->findMixerChannelPlugin (earlier) != setup->findMixerChannelPlugin (later))
        EXPECT_FALSE (setup->findMixerChannelPlugin (earlier)->slots[0].soloed);
}

TEST_F (MixerDesk, MidiLearnOffersVolumeBelowTheFaderTopAndPanAbove)
{
    synthOn (0);
    panel->refresh();
    auto* strip = panel->getStripForChannel (0);
    const auto label = strip->getNameLabel().getText();
    const auto trackName = strip->getTrack()->getName();
    MenuCapture menus;
    SyntheticMouse mouse (*strip);
    // The two points lie 5 px either side of the fader's top edge, on the strip itself: below it
    // the menu is for volume, above it for pan.
    const float belowTop = (float) strip->getFader().getY() + 5.0f;
    const float aboveTop = (float) strip->getFader().getY() - 5.0f;

    mouse.press ({ 2.0f, aboveTop }, juce::ModifierKeys::rightButtonModifier);
    ASSERT_EQ (menus.count(), 1);
    EXPECT_EQ (menus.lastTexts(), juce::StringArray ("MIDI Learn: " + label + " Pan"));
    menus.dismiss();

    mouse.press ({ 2.0f, belowTop }, juce::ModifierKeys::rightButtonModifier);
    ASSERT_EQ (menus.count(), 2);
    EXPECT_EQ (menus.lastTexts(), juce::StringArray ("MIDI Learn: " + label + " Volume"));
    menus.choose (1);
    ASSERT_TRUE (bindings.isLearning());
    // While learning is on, the first controller message makes the binding. Its target is the
    // track's name with ":0" added, not the label shown in the menu.
    bindings.processCCMessage (7, 0, 1);
    ASSERT_EQ (bindings.getBindings().size(), 1u);
    EXPECT_EQ (bindings.getBindings()[0].targetId, trackName + ":0");
    EXPECT_EQ (bindings.getBindings()[0].targetType, "volume");

    struct Case { int value; double dB; };
    // Controller values spread evenly in decibels over the 66 dB from -60 to 6: 64 gives 64 / 127
    // * 66 - 60, about -26.74. The tolerance of 0.051 leaves room for a fader that moves in steps
    // of 0.1.
    for (const auto& c : { Case { 127, 6.0 }, Case { 0, -60.0 }, Case { 64, -26.7 } })
    {
        SCOPED_TRACE (c.value);
        bindings.processCCMessage (7, c.value, 1);
        EXPECT_NEAR (strip->getFader().getValue(), c.dB, 0.051);
        EXPECT_NEAR (mixer->getChannelState (0).volumeDb, c.dB, 0.051);
    }

    // Now that a binding exists, the menu has a second item, and choosing it removes the binding.
    mouse.press ({ 2.0f, belowTop }, juce::ModifierKeys::rightButtonModifier);
    EXPECT_EQ (menus.lastTexts(), juce::StringArray (juce::String ("MIDI Learn: ") + label + " Volume", juce::String ("Remove MIDI binding")));
    menus.choose (2);
    EXPECT_TRUE (bindings.getBindings().empty());

    mouse.press ({ 2.0f, belowTop });   // a left press offers nothing
    EXPECT_EQ (menus.count(), 3);
}

TEST_F (MixerDesk, ARightPressOnTheFaderPanOrNameOffersThatStripsLearnAndMovesNothing)
{
    // A synth through a delay: the strip's track is the delay's, its label the synth's.
    auto* synth = setup->loadInternalPluginAsNode ("zelzel");
    auto* delay = setup->loadInternalEffectAsNode ("delay");
    ASSERT_TRUE (setup->connectNodes (delay, mixer, 0, 0));
    ASSERT_TRUE (setup->connectNodes (synth, delay));
    wireMixerInputs();
    panel->refresh();
    auto* strip = panel->getStripForChannel (0);
    ASSERT_NE (strip, nullptr);
    // Set without notification, so these are just starting positions. Both lie away from zero, so
    // a control that jumped or reset would show in the checks below.
    strip->getFader().setValue (-12.0, juce::dontSendNotification);
    strip->getPanSlider().setValue (0.25, juce::dontSendNotification);
    const auto label = "1. " + synth->name;
    ASSERT_EQ (strip->getNameLabel().getText(), label);

    // fromListener selects how the press arrives: true sends it to the strip with the control as
    // its source, false straight to the control.
    struct Case { const char* name; juce::Component* control; bool fromListener; juce::String item; };
    const Case cases[] = {
        { "fader", &strip->getFader(), false, "MIDI Learn: " + label + " Volume" },
        { "pan", &strip->getPanSlider(), false, "MIDI Learn: " + label + " Pan" },
        { "name", &strip->getNameLabel(), true, "MIDI Learn: " + label + " Volume" },
    };
    MenuCapture menus;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const int before = menus.count();
        auto centre = c.control->getLocalBounds().getCentre().toFloat();
        if (c.fromListener)
        {
            SyntheticMouse mouse (*strip, *c.control);
            mouse.press (centre, juce::ModifierKeys::rightButtonModifier);
            mouse.release (centre);
        }
        else
        {
            SyntheticMouse mouse (*c.control);
            // The gesture covers 23 px upwards with the right button held, enough to move a slider
            // that took it for a drag.
            mouse.press (centre.translated (0.0f, 3.0f), juce::ModifierKeys::rightButtonModifier);
            mouse.drag (centre.translated (6.0f, -20.0f));
            mouse.release (centre.translated (6.0f, -20.0f));
        }
        ASSERT_EQ (menus.count(), before + 1);
        EXPECT_EQ (menus.lastTexts(), juce::StringArray (c.item));
        menus.dismiss();
        EXPECT_DOUBLE_EQ (strip->getFader().getValue(), -12.0);
        EXPECT_DOUBLE_EQ (strip->getPanSlider().getValue(), 0.25);
    }

    // A left drag still moves the fader.
    SyntheticMouse mouse (strip->getFader());
    // The left drag starts at the fader's centre and goes 30 px up. The menu count must stay at
    // the three the loop opened.
    const auto top = strip->getFader().getLocalBounds().getCentre().toFloat();
    mouse.press (top);
    mouse.drag (top.translated (0.0f, -30.0f));
    mouse.release (top.translated (0.0f, -30.0f));
    EXPECT_GT (strip->getFader().getValue(), -12.0);
    EXPECT_EQ (menus.count(), 3);
}

TEST_F (MixerDesk, ALearntControllerReachesTheNewStripAfterARebuildAndNeverADeletedOne)
{
    synthOn (0);
    panel->refresh();
    MenuCapture menus;
    // The argument false asks for the pan menu; the checks below follow the pan slider.
    panel->getStripForChannel (0)->showMidiLearnMenu (false);
    menus.choose (1);
    bindings.processCCMessage (10, 64, 1);
    ASSERT_EQ (bindings.getBindings().size(), 1u);

    // A node added elsewhere: the main window invalidates, changes tracks and refreshes.
    panel->invalidateAllStrips();
    // Invalidation empties the callback but keeps the binding, so the next refresh can attach it
    // to the strip that replaces this one.
    EXPECT_FALSE ((bool) bindings.getBindings()[0].callback);
    bindings.processCCMessage (10, 127, 1);   // nothing to reach, and nothing deleted is touched
    synthOn (3);
    panel->refresh();

    // The strip is looked up again after the rebuild. Value 0 is hard left, -1, and 127 at the end
    // of the test is hard right, 1.
    bindings.processCCMessage (10, 0, 1);
    EXPECT_DOUBLE_EQ (panel->getStripForChannel (0)->getPanSlider().getValue(), -1.0);
    EXPECT_FLOAT_EQ (mixer->getChannelState (0).pan, -1.0f);

    // A binding loaded without callbacks gets one from reconnectCCBindings.
    const auto saved = bindings.getState();
    bindings.setState (saved);
    panel->reconnectCCBindings();
    bindings.processCCMessage (10, 127, 1);
    EXPECT_DOUBLE_EQ (panel->getStripForChannel (0)->getPanSlider().getValue(), 1.0);
}

TEST_F (MixerDesk, FaderWritesTheChannelAndTheSlotGain)
{
    auto* synth = synthOn (0);
    panel->refresh();
    auto* strip = panel->getStripForChannel (0);
    auto* slots = setup->findMixerChannelPlugin (synth);

    struct Case { const char* name; double dB; float gain; };
    // Gain is 10 to the power dB / 20: -60 gives 0.001, 0 gives 1, and 6 gives about 1.9953.
    const Case cases[] = { { "bottom of the range", -60.0, 0.001f }, { "unity", 0.0, 1.0f }, { "top", 6.0, 1.9953f } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        strip->getFader().setValue (c.dB, juce::sendNotificationSync);
        EXPECT_NEAR (slots->slots[0].gain, c.gain, 1e-4f);
        EXPECT_FLOAT_EQ (mixer->getChannelState (0).volumeDb, (float) c.dB);
    }
    // Below the fader's range the gain is exactly zero, whereas the bottom of the range, -60 dB,
    // still gives 0.001.
    EXPECT_FLOAT_EQ (ChannelStrip::gainOfDb (-100.0f), 0.0f);
    // The travel is skewed towards the loud end: halfway up reads -12 dB, where an even scale from
    // -60 to 6 would read -27.
    EXPECT_FLOAT_EQ (strip->getFader().proportionOfLengthToValue (0.5), -12.0f);

    slots->slotPeaks[0].left = 1.0f;   // what the audio thread left after a block
    slots->slotPeaks[0].right = 0.5f;
    // One frame takes the meter 0.17 of the way from rest to the new peak: 1.0 gives 0.17 and 0.5
    // gives 0.085. The held peak rises with the level.
    strip->uiFrameTick();
    EXPECT_NEAR (strip->getMeter().getLeftLevel(), 0.17f, 1e-5f);
    EXPECT_NEAR (strip->getMeter().getRightLevel(), 0.085f, 1e-5f);
    EXPECT_NEAR (strip->getMeter().getLeftPeak(), 0.17f, 1e-5f);

    clickButton (strip->getMuteButton());
    EXPECT_TRUE (mixer->getChannelState (0).muted);
    EXPECT_TRUE (slots->slots[0].muted);
    mixer->setChannelMute (0, false);   // changed elsewhere (a scene): the next frame shows it
    strip->uiFrameTick();
    EXPECT_FALSE (strip->getMuteButton().getToggleState());
}

TEST_F (MixerDesk, SpectrumAndMasteringAreExclusive)
{
    synthOn (0);
    panel->refresh();
    clickButton (panel->getSpectrumButton());
    EXPECT_TRUE (panel->isSpectrumVisible());
    auto* strip = panel->getStripForChannel (0);
    EXPECT_TRUE (strip->isSpectrumEnabled());
    ASSERT_NE (strip->getSpectrumPlugin(), nullptr);
    EXPECT_TRUE (strip->getSpectrumPlugin()->spectrumEnabled);
    auto& plugins = strip->getTrack()->pluginList;
    EXPECT_EQ (plugins.indexOf (strip->getSpectrumPlugin()), plugins.size() - 2);   // just ahead of the last
    // The columns get the smaller of 760 and 1400, so 760 here, and the rest of the width goes to
    // the spectrum.
    EXPECT_EQ (panel->getViewport().getWidth(), juce::jmin (8 * 80 + 120, 1600 - 200));

    clickButton (panel->getMasteringButton());
    EXPECT_TRUE (panel->isMasteringVisible());
    EXPECT_FALSE (panel->isSpectrumVisible());
    EXPECT_FALSE (panel->getSpectrumButton().getToggleState());
    EXPECT_FALSE (strip->isSpectrumEnabled());
    ASSERT_NE (panel->getMasteringPanel(), nullptr);
    EXPECT_NE (panel->getMasteringPanel()->getPlugin(), nullptr);
    // Mastering takes what the columns leave: 1600 - 760 is 840 wide, and 360 - 28 is 332 high
    // below the top bar, less 2 px on each side.
    EXPECT_EQ (panel->getMasteringPanel()->getBounds(), juce::Rectangle<int> (760, 28, 840, 332).reduced (2));

    clickButton (panel->getSpectrumButton());
    EXPECT_FALSE (panel->isMasteringVisible());
    EXPECT_EQ (panel->getMasteringPanel(), nullptr);
    EXPECT_FALSE (panel->getMasteringButton().getToggleState());

    // A refresh keeps the spectrum on for the new strips, reusing the capture already there.
    const auto* capture = panel->getStripForChannel (0)->getSpectrumPlugin();
    panel->refresh();
    EXPECT_EQ (panel->getStripForChannel (0)->getSpectrumPlugin(), capture);
    clickButton (panel->getSpectrumButton());
    EXPECT_FALSE (capture->spectrumEnabled);
    EXPECT_EQ (panel->getViewport().getWidth(), 1600);
}

TEST_F (MixerDesk, TheTopEdgeDragStopsAt120And800)
{
    struct Case { const char* name; float toY; int height; };
    // The height comes from the panel's actual 360 px, not from preferredHeight: dragging from y =
    // 2 to y = -38 adds 40 and gives 400, although the case before left 120. The panel itself is
    // not resized between cases.
    const Case cases[] = { { "far up", -2000.0f, 800 }, { "far down", 2000.0f, 120 }, { "by 40 up", -38.0f, 400 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        SyntheticMouse mouse (*panel);
        mouse.press ({ 100.0f, 2.0f });
        mouse.drag ({ 100.0f, c.toY });
        mouse.release ({ 100.0f, c.toY });
        EXPECT_EQ (panel->preferredHeight, c.height);
    }
    // A press at y = 10 is off the edge strip, so even a long drag leaves the last height.
    SyntheticMouse below (*panel);
    below.press ({ 100.0f, 10.0f });
    below.drag ({ 100.0f, -500.0f });
    EXPECT_EQ (panel->preferredHeight, 400);
}

TEST_F (MixerDesk, BusReturnControlsWriteTheMixerAndFollowItOnRefresh)
{
    panel->refresh();
    panel->getBusReturnFader (1).setValue (-6.0, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (mixer->getBusReturnState (1)->volumeDb, -6.0f);
    clickButton (panel->getBusReturnMute (0));
    EXPECT_TRUE (mixer->getBusReturnState (0)->muted);

    // Changed behind the panel's back; the refresh must copy it to the fader.
    mixer->setBusReturnVolume (0, -12.0f);
    panel->refresh();
    EXPECT_DOUBLE_EQ (panel->getBusReturnFader (0).getValue(), -12.0);

    struct Case { float level, target, expected; };
    // A step covers 0.17 of the gap: from 0 towards 1 gives 0.17, and 0.5 falls to 0.5 * 0.83 =
    // 0.415. From 0.006 the result would be 0.00498, but it snaps to zero so that a falling level
    // comes to rest.
    const Case steps[] = { { 0.0f, 1.0f, 0.17f }, { 0.5f, 0.0f, 0.415f }, { 0.006f, 0.0f, 0.0f } };
    for (const auto& c : steps)
        EXPECT_NEAR (MixerPanel::stepBusLevel (c.level, c.target), c.expected, 1e-5f);
}
} // namespace zarpo
