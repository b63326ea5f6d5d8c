/*
 * Checks the texts, sizes, ports and activity glow of the boxes for MIDI, OSC, audio and Link
 * Audio inputs and outputs. The first test runs a table: each case makes a node, sets its fields,
 * wraps it in its box and compares the main and detail texts. The second reads sizes and ports and
 * then compares pixels beside the badge with the activity pulse at rest and at full. The boxes
 * keep plain pointers to their nodes, so in both tests the nodes outlive them.
 */
#include "composition/AudioInputNode.h"
#include "composition/LinkAudioInputNode.h"
#include "composition/MidiInputNode.h"
#include "composition/MidiOutputDevice.h"
#include "composition/MidiOutputNode.h"
#include "composition/OscInputNode.h"
#include "composition/OscOutputNode.h"
#include "ui/canvas/AudioInputNodeComponent.h"
#include "ui/canvas/LinkAudioInputNodeComponent.h"
#include "ui/canvas/MidiInputNodeComponent.h"
#include "ui/canvas/MidiOutputNodeComponent.h"
#include "ui/canvas/OscInputNodeComponent.h"
#include "ui/canvas/OscOutputNodeComponent.h"
#include "ui/lookandfeel/ZarpoLookAndFeel.h"
#include "ui/support/PixelProbe.h"
#include "ui/support/UiSnapshot.h"

#include <gtest/gtest.h>

namespace zarpo
{
namespace
{
using namespace zarpo::testing;
using LF = ZarpoLookAndFeel;

// Drops its messages: the texts depend only on whether a device was opened, not on what it is
// sent.
struct SilentOutput : MidiOutputDevice
{
    void sendMessageNow (const juce::MidiMessage&) override {}
};

/** A MIDI output node whose devices open or fail as the test says. */
struct OutputNode : MidiOutputNode
{
    // The flag is captured by value because the opener is called long after this constructor has
    // returned. The device name is ignored, so the flag alone decides, and a null result stands
    // for a failed open.
    explicit OutputNode (bool devicesOpen)
    {
        deviceOpener = [devicesOpen] (const juce::String&) -> std::unique_ptr<MidiOutputDevice> {
            return devicesOpen ? std::make_unique<SilentOutput>() : nullptr;
        };
    }
};
} // namespace

TEST (InputOutputNodeComponent, MainAndDetailTextsFollowTheSettings)
{
    // make is a function and not a finished box, so that each box is built inside the loop, under
    // the trace that names its case, and is gone before the next one.
    struct Case { const char* name; std::function<std::unique_ptr<InputOutputNodeComponent>()> make; const char* main; const char* detail; };
    // Owns the nodes until the test ends, and is declared ahead of the boxes that point into it.
    std::vector<std::unique_ptr<CompositionNode>> nodes;
    // The raw pointer is taken before the move, which leaves node empty. It also keeps the
    // concrete type, which the vector of CompositionNode pointers loses and the lambdas below need
    // for setting fields.
    auto keep = [&nodes] (auto node) { auto* raw = node.get(); nodes.push_back (std::move (node)); return raw; };

    auto midiOut = [&] (const char* identifier, bool opens, int channel) {
        auto* n = keep (std::make_unique<OutputNode> (opens));
        // The identifier goes in before openDevice, so that the attempt to open concerns the named
        // device.
        n->setDeviceIdentifier (identifier);
        n->openDevice();
        n->midiChannel = channel;
        return std::make_unique<MidiOutputNodeComponent> (n);
    };
    // Channel 0 stands for all channels; other numbers show as they are, so 10 gives "Ch 10".
    auto midiIn = [&] (int channel) {
        auto* n = keep (std::make_unique<MidiInputNode>());
        n->midiChannel = channel;
        return std::make_unique<MidiInputNodeComponent> (n);
    };
    auto audioIn = [&] (float gain, const char* device, bool mono) {
        auto* n = keep (std::make_unique<AudioInputNode>());
        n->gainDb = gain;
        n->inputDevice = device;
        n->monoInput = mono;
        return std::make_unique<AudioInputNodeComponent> (n);
    };
    auto linkIn = [&] (const char* peer, const char* channel) {
        auto* n = keep (std::make_unique<LinkAudioInputNode>());
        // 1.3f is stored as about 1.29999995, so the expected "1.3 dB" also shows that the gain is
        // rounded to one decimal.
        n->gainDb = 1.3f;
        n->linkPeer = peer;
        n->linkChannel = channel;
        return std::make_unique<LinkAudioInputNodeComponent> (n);
    };
    auto oscOut = [&] (const char* host) {
        auto* n = keep (std::make_unique<OscOutputNode>());
        n->targetHost = host;
        return std::make_unique<OscOutputNodeComponent> (n);
    };

    // Names of up to 18 characters show whole. A name of 20 is cut to its first 16 plus "..",
    // which makes 18 again. "#host" shows as the host even though its open fails, while "Synth"
    // with a failed open reads "No Device". An empty audio device means the host's audio, an empty
    // OSC host the global sender, and Link Audio needs a channel as well as a peer before it names
    // a source.
    const Case cases[] {
        { "host output, no device", [&] { return midiOut ("#host", false, 3); }, "Host (DAW)", "Ch 3" },
        { "20 characters, open", [&] { return midiOut ("ABCDEFGHIJKLMNOPQRST", true, 1); }, "ABCDEFGHIJKLMNOP..", "Ch 1" },
        { "18 characters, open", [&] { return midiOut ("ABCDEFGHIJKLMNOPQR", true, 1); }, "ABCDEFGHIJKLMNOPQR", "Ch 1" },
        { "a device that failed to open", [&] { return midiOut ("Synth", false, 1); }, "No Device", "Ch 1" },
        { "MIDI input, all channels", [&] { return midiIn (0); }, "All Channels", "MIDI Devices" },
        { "MIDI input, channel 10", [&] { return midiIn (10); }, "Ch 10", "MIDI Devices" },
        { "OSC input", [&] { return std::make_unique<OscInputNodeComponent> (keep (std::make_unique<OscInputNode>())); }, "IN", "/note" },
        { "OSC output, no host", [&] { return oscOut (""); }, "OUT", "Global Sender" },
        { "OSC output to a host", [&] { return oscOut ("10.0.0.2"); }, "OUT", "10.0.0.2" },
        { "audio input, mono", [&] { return audioIn (-3.0f, "", true); }, "Gain: -3.0 dB", "Host Audio (Mono)" },
        { "audio input on a device", [&] { return audioIn (0.0f, "USB In", false); }, "Gain: 0.0 dB", "USB In" },
        { "Link Audio with a channel", [&] { return linkIn ("Studio", "Drums"); }, "Gain: 1.3 dB", "Studio / Drums" },
        { "Link Audio, peer but no channel", [&] { return linkIn ("Studio", ""); }, "Gain: 1.3 dB", "No LinkAudio source" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto box = c.make();
        EXPECT_EQ (box->getMainText(), c.main);
        EXPECT_EQ (box->getDetailText(), c.detail);
        saveShot (snapshotOf (*box), "InputOutputNodeComponent", c.name);
    }
}

TEST (InputOutputNodeComponent, SizesPortsAndTheGlowOfActivity)
{
    MidiInputNode in;
    MidiInputNodeComponent inBox (&in);
    EXPECT_EQ (inBox.getBounds().getWidth(), 140);
    EXPECT_EQ (inBox.getHeight(), 90);
    EXPECT_EQ (inBox.getNumInputPorts(), 0);
    EXPECT_EQ (inBox.getNumOutputPorts(), 1);
    LinkAudioInputNode link;
    LinkAudioInputNodeComponent linkBox (&link);
    EXPECT_EQ (linkBox.getBounds().getWidth(), 150);
    // Link Audio has no palette entry of its own here: its colour is entry 12 moved 35 percent of
    // the way to the accent.
    EXPECT_EQ (linkBox.getNodeColour(), LF::getNodeColour (12).interpolatedWith (LF::getAccentColour(), 0.35f));
    OscOutputNode oscOut;
    OscOutputNodeComponent oscBox (&oscOut);
    EXPECT_EQ (oscBox.getNumInputPorts(), 1);
    EXPECT_EQ (oscBox.getNumOutputPorts(), 0);

    // Badge box of the 140-wide boxes: (62, 32.5, 16, 16); the glow reaches 3 beyond it.
    const auto surface = LF::getSurfaceColour();
    // At rest the strip left of the badge must be free of the glow colour; otherwise the later
    // match would prove nothing.
    EXPECT_TRUE (regionLacks (snapshotOf (inBox), { 60, 31, 2, 18 }, surface.overlaidWith (LF::getAccentColour().withAlpha (0.4f)), 6));
    in.countRoutedNote();
    inBox.animationTick (1.0f / 60.0f);
    // Set after the tick, so that the pulse is exactly full when painted, whatever the tick made
    // of the counted note. The glow then has its full alpha of 0.4.
    inBox.setActivityPulse (1.0f);
    const auto glowing = snapshotOf (inBox);
    saveShot (glowing, "InputOutputNodeComponent", "glowing MIDI input");
    // The glow starts at x 62 - 3 = 59, which the strip of columns 58 and 59 just takes in.
    EXPECT_TRUE (regionHolds (glowing, { 58, 31, 2, 18 }, surface.overlaidWith (LF::getAccentColour().withAlpha (0.4f)), 6));

    linkBox.setActivityPulse (1.0f);
    const auto linkGlow = snapshotOf (linkBox);
    // This box is 150 wide, so its badge starts at 75 - 8 = 67 and the glow at 64, inside columns
    // 63 and 64. The glow takes the audio signal colour here, where the MIDI box uses the accent.
    EXPECT_TRUE (regionHolds (linkGlow, { 63, 31, 2, 18 }, surface.overlaidWith (LF::getAudioSignalColour().withAlpha (0.4f)), 6));

    // A squeezed box keeps its rows inside the content.
    inBox.setSize (140, 40);
    const auto squeezed = snapshotOf (inBox);
    EXPECT_TRUE (regionLacks (squeezed, { 10, 36, 120, 4 }, LF::getTextColour().withAlpha (0.8f).withAlpha (1.0f), 0));

    // Without a node there is no activity to follow, so the tick must leave the pulse at 0.
    MidiInputNodeComponent none (nullptr);
    none.animationTick (1.0f / 60.0f);
    EXPECT_EQ (none.getActivityPulse(), 0.0f);
}
} // namespace zarpo
