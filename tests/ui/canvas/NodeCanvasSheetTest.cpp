/*
 * Builds one project with many kinds of node, gives them content and playing state by hand, and
 * renders their boxes to images that are saved and probed. The fixture's constructor does nearly
 * all the work: it fills and places the nodes, adds them to the canvas, waits for the audio
 * thumbnails and then runs a few frames. That order matters, since boxes need finished nodes and
 * frames change the meters and pulses seen in the picture. One test checks each box in both
 * themes, the other checks position, size and zoom label at three zooms.
 */
#include "CanvasProject.h"

#include "composition/AudioInputNode.h"
#include "composition/Generator.h"
#include "composition/Granular.h"
#include "composition/GroupInputNode.h"
#include "composition/GroupNode.h"
#include "composition/GroupOutputNode.h"
#include "composition/LinkAudioInputNode.h"
#include "composition/LiveCode.h"
#include "composition/MidiInputNode.h"
#include "composition/MidiOutputNode.h"
#include "composition/MixerNode.h"
#include "composition/OscInputNode.h"
#include "composition/OscOutputNode.h"
#include "composition/Pattern.h"
#include "composition/PluginNode.h"
#include "composition/Rhythm.h"
#include "composition/Sequencer.h"
#include "composition/Slicer.h"
#include "composition/Waveform.h"
#include "composition/transformers/Arpeggiator.h"
#include "composition/transformers/EuclideanRhythm.h"
#include "composition/transformers/ProbabilityGate.h"
#include "support/WaveFiles.h"
#include "ui/canvas/MixerNodeComponent.h"
#include "ui/canvas/NodeCanvas.h"
#include "ui/lookandfeel/ZarpoLookAndFeel.h"
#include "ui/support/PixelProbe.h"
#include "ui/support/UiSnapshot.h"

#include <gtest/gtest.h>

#include <cmath>

namespace zarpo
{
namespace
{
using namespace zarpo::testing;
using LF = ZarpoLookAndFeel;

/** A project holding a node of every kind that has a box, set playing, on a canvas. */
struct SheetFixture : ::testing::Test
{
    // Anything a test should see must be set up here. Pulses are set last, because a frame fades
    // them.
    SheetFixture()
    {
        // Fills rows of six, 190 apart across and 215 down: with placed = 7 the node goes to
        // column 1, row 1, at (210, 235). It returns the base type, so nodes whose own members are
        // needed later keep a separate typed pointer.
        auto place = [this] (CompositionNode* n) {
            n->posX = 20.0f + 190.0f * (float) (placed % 6);
            n->posY = 20.0f + 215.0f * (float) (placed / 6);
            if (n->name.isEmpty())
                n->name = CompositionNode::getTypeName (n->getType());
            ++placed;
            return n;
        };

        auto* pattern = setup.add (std::make_unique<Pattern>());
        pattern->name = "Lead";
        pattern->states[0].outputRouting = 1;
        for (int i = 0; i < 8; ++i)
        {
            Note n;
            n.start = 0.5 * i;
            n.duration = 0.4;
            // Steps of five wrapped at twelve give 60, 65, 70, 63, 68, 61, 66, 71, so the eight
            // notes spread over one octave without repeating.
            n.pitch = 60 + (i * 5) % 12;
            pattern->states[0].notes.push_back (n);
        }
        pattern->reserveStorage();
        pattern->lanes[1].enabled = true;
        // No audio engine runs here, so play positions and the sounding count are written
        // directly. The two lanes differ so that their play lines don't coincide.
        pattern->lanes[0].position = 1.4;
        pattern->lanes[1].position = 2.9;
        pattern->lanes[0].soundingCount = 1;
        place (pattern);

        // Second node added and second placed, so it has index 1 and sits at (210, 20). The zoom
        // test relies on both.
        auto* generator = place (setup.add (std::make_unique<Generator>()));
        auto* rhythm = setup.add (std::make_unique<Rhythm>());
        // Leaves gaps that shift from lane to lane: lane 0 skips hits 0 and 3 and keeps 1.0 and
        // 2.0, lane 1 skips hit 2 and keeps 0.25, 1.25 and 3.25. The second value rises from 0.5
        // in lane 0 to 0.92 in lane 7.
        for (int lane = 0; lane < 8; ++lane)
            for (int hit = 0; hit < 4; ++hit)
                if ((hit + lane) % 3 != 0)
                    rhythm->states[0].lanes[(size_t) lane].hits.push_back ({ hit * 1.0 + lane * 0.25, 0.5f + 0.06f * (float) lane });
        // The empty handler is set before processing, so the notes produced have somewhere to go.
        rhythm->onNoteEvent = [] (const NoteEvent&) {};
        rhythm->process (1.3);
        place (rhythm);

        auto* gate = place (setup.add (std::make_unique<ProbabilityGate>()));
        // The cast is needed because the placing helper hands back the base type.
        static_cast<ProbabilityGate*> (gate)->setEnabled (false);
        auto* arp = setup.add (std::make_unique<Arpeggiator>());
        arp->onNoteEvent = [] (const NoteEvent&) {};
        // The notes are switched on and never off, so the arpeggiator holds a four-note chord when
        // it is processed.
        for (int pitch : { 60, 63, 67, 70 })
        {
            NoteEvent e;
            e.note.pitch = pitch;
            e.noteOn = true;
            arp->receiveNoteEvent (e);
        }
        arp->process (0.6);
        place (arp);
        auto* eucl = setup.add (std::make_unique<EuclideanRhythm>());
        eucl->steps = 16;
        eucl->hits = 5;
        // Steps and hits are plain fields, so the pattern has to be rebuilt after both are
        // written.
        eucl->rebuildPattern();
        place (eucl);

        auto* instrument = place (setup.project->loadInternalPluginAsNode ("zelzel"));
        auto* effect = place (setup.project->loadInternalEffectAsNode ("reverb"));
        // This node and the hosted one below get a name and no plugin, so their boxes are drawn
        // from the node's own fields.
        auto* midiFx = setup.add (std::make_unique<PluginNode>());
        midiFx->name = "Chord FX";
        midiFx->isMidiEffect = true;
        place (midiFx);
        auto* hosted = setup.add (std::make_unique<PluginNode>());
        hosted->name = "Hosted Synth";
        place (hosted);

        mixer = setup.add (std::make_unique<MixerNode>());
        place (mixer);
        setup.project->connectNodes (instrument, mixer, 0, 0);
        // Goes to mixer input 3, while the instrument goes to input 0. The meters fed further down
        // have the same indices.
        setup.project->connectNodes (effect, mixer, 0, 3);

        auto* sequencer = setup.add (std::make_unique<Sequencer>());
        for (int s = 0; s < 12; ++s)
            sequencer->setStep (s, s % 5);
        sequencer->targetStateCount = 4;
        sequencer->currentStep = 2;
        place (sequencer);

        const auto file = temp.getFolder().getChildFile ("loop.wav");
        // Two channels of 16000 samples at 8000 Hz make two seconds of sound. The peaks are 0.6
        // and 0.4, so the channels look different, and the slow second sine makes the level swell
        // and fade. Three nodes below load this one file.
        writeWaveFile (file, 2, 8000.0, 16000, [] (int ch, int i) { return (0.6f - 0.2f * (float) ch) * std::sin ((float) i * 0.01f) * std::sin ((float) i * 0.0007f); });
        auto* wave = setup.add (std::make_unique<Waveform>());
        wave->loadAudioFile (file);
        wave->outputRouting = 1;
        wave->lanes[0].enabled = true;
        // Must follow the loading, since the position is taken as 30 percent of the loaded length.
        wave->lanes[0].position = wave->length * 0.3;
        place (wave);
        waveform = wave;

        auto* slicer = setup.add (std::make_unique<Slicer>());
        slicer->loadAudioFile (file);
        slicer->name = "Break";
        slicer->applyStraightSlices (Slicer::SliceMode::Sixteenths);
        // Bits 2 and 5 are set.
        slicer->activeSliceMask = 0b100100;   // two slices sounding
        slicer->receiveNoteEvent ({});
        place (slicer);

        auto* granular = setup.add (std::make_unique<Granular>());
        granular->loadAudioFile (file);
        granular->name = "Cloud";
        granular->findParam ("position")->value = 0.35f;
        // Bits 0, 1, 3, 4 and 6 are set.
        granular->activeGrainMask = 0b1011011;   // five grains sounding
        granular->receiveNoteEvent ({});
        place (granular);

        auto* group = setup.add (std::make_unique<GroupNode>());
        group->name = "Drums";
        place (group);
        auto* pinIn = setup.add (std::make_unique<GroupInputNode>());
        auto* pinOut = setup.add (std::make_unique<GroupOutputNode>());
        // Only the group's child list is written; the pins' own group id is left unset, and their
        // boxes are checked on the sheet along with the others.
        for (auto* pin : { (CompositionNode*) pinIn, (CompositionNode*) pinOut })
            group->addChild (pin->id.toString());
        // A connection is stored at both ends, as an output of its source and an input of its
        // target. These are written by hand, so each add needs its counterpart. The second one
        // runs from output 1 to input 2.
        const NodeConnection feed { generator->id, pinIn->id, 0, 0 };
        generator->addOutput (feed);
        pinIn->addInput (feed);
        const NodeConnection second { pinIn->id, pinOut->id, 1, 2 };
        pinIn->addOutput (second);
        pinOut->addInput (second);
        place (pinIn);
        place (pinOut);

        auto* midiOut = setup.add (std::make_unique<MidiOutputNode>());
        midiOut->setDeviceIdentifier (MidiOutputNode::hostIdentifier);
        place (midiOut);
        place (setup.add (std::make_unique<MidiInputNode>()));
        place (setup.add (std::make_unique<OscInputNode>()));
        auto* oscOut = setup.add (std::make_unique<OscOutputNode>());
        oscOut->targetHost = "192.168.1.20";
        place (oscOut);
        auto* audioIn = setup.add (std::make_unique<AudioInputNode>());
        audioIn->gainDb = -3.0f;
        audioIn->monoInput = true;
        place (audioIn);
        auto* linkIn = setup.add (std::make_unique<LinkAudioInputNode>());
        linkIn->linkPeer = "Laptop";
        linkIn->linkChannel = "Main";
        place (linkIn);
        auto* live = setup.add (std::make_unique<LiveCode>());
        place (live);

        // The 25 nodes fill four rows and start a fifth at y = 20 + 4 * 215 = 880. The last column
        // starts at x = 970 and a 160 wide box ends at 1130, so the sheet fits. More rows would
        // need a taller canvas.
        canvas.setSize (1160, 1090);
        canvas.toggleMinimap();   // the sheet shows the boxes; the minimap would cover the first
        for (auto& n : setup.project->getNodes())
            canvas.addNode (n.get());
        // Runs after the loop, when the boxes at both ends of a connection exist.
        canvas.rebuildProxyConnections();

        // Variants: a selected box, a frozen one, pulsing ones.
        canvas.selectNode (canvas.findNodeComponentForNode (pattern));
        generator->setFrozen (true);
        eucl->setFrozen (true);

        // Thumbnails are filled in the background, and a picture taken too early would show
        // incomplete waves. Each gets up to 500 * 10 ms = 5 seconds; after that the setup goes on
        // without failing.
        for (auto* thumbnail : { &wave->getThumbnail(), &slicer->getThumbnail(), &granular->getThumbnail() })
            for (int i = 0; i < 500 && ! thumbnail->isFullyLoaded(); ++i)
                juce::Thread::sleep (10);

        // The first frame gives the later ones a time to count from. Twelve more at 60 per second,
        // up to 1.2, let the meters move towards the levels, which are fed again before each
        // frame.
        canvas.onVBlank (1.0);
        auto* mixerBox = static_cast<MixerNodeComponent*> (canvas.findNodeComponentForNode (mixer));
        for (int frame = 0; frame < 12; ++frame)
        {
            mixerBox->getMeters()[0]->client.updateLevel (0, -4.0f, 0);
            mixerBox->getMeters()[3]->client.updateLevel (1, -14.0f, 0);
            canvas.onVBlank (1.0 + (frame + 1) / 60.0);
        }
        // Set after the last frame, so the pulses are still at these strengths when the picture is
        // taken.
        canvas.findNodeComponentForNode (hosted)->setActivityPulse (1.0f);
        canvas.findNodeComponentForNode (audioIn)->setActivityPulse (0.8f);
        canvas.findNodeComponentForNode (linkIn)->setActivityPulse (0.8f);
    }

    // Members are destroyed in reverse order, so the canvas goes before the project it points to.
    // It must stay declared after the setup, which its initialiser also reads.
    CanvasProject setup;
    ScopedTempDirectory temp;
    MixerNode* mixer = nullptr;
    Waveform* waveform = nullptr;
    int placed = 0;
    NodeCanvas canvas { setup.project.get(), nullptr };
};
} // namespace

TEST_F (SheetFixture, EveryBoxKindPlaysInBothThemes)
{
    for (auto& node : setup.project->getNodes())
        EXPECT_NE (canvas.findNodeComponentForNode (node.get()), nullptr) << CompositionNode::getTypeName (node->getType());
    struct Case { const char* name; ThemeId theme; };
    for (const auto& c : { Case { "dark", ThemeId::Dark }, Case { "light", ThemeId::Light } })
    {
        SCOPED_TRACE (c.name);
        // The theme is shared by the whole program, so it is switched before the picture is taken
        // and its colours are read.
        LF::setActiveThemeById (c.theme);
        const auto image = snapshotOf (canvas);
        saveShot (image, "NodeCanvasSheet", juce::String ("every box ") + c.name);
        for (auto& box : canvas.getNodeComponents())
        {
            SCOPED_TRACE (box->getTitle());
            const auto shown = box->getBoundsInParent();
            // Cutting a third from each side leaves the middle of the box, away from border and
            // title.
            EXPECT_TRUE (regionHolds (image, shown.reduced (shown.getWidth() / 3, shown.getHeight() / 3), LF::getSurfaceColour(), 2));
            // The top 24 pixels less 6 above and below leave a strip 12 pixels high.
            EXPECT_TRUE (regionHolds (image, shown.withHeight (24).reduced (12, 6), LF::getTextColour(), 60));   // the name
        }
    }
    // Puts the dark theme back, so tests that run later in the same process don't inherit the
    // light one.
    LF::setActiveThemeById (ThemeId::Dark);
}

TEST_F (SheetFixture, TheCanvasAtThreeZooms)
{
    for (float zoom : { 0.5f, 1.0f, 2.0f })
    {
        SCOPED_TRACE (zoom);
        // Zoom and pan carry over from the previous pass. With the pan at zero and the zoom
        // anchored at the origin, a screen position is just world times zoom.
        canvas.resetView();
        canvas.setZoomLevel (zoom, {});
        const auto image = snapshotOf (canvas);
        saveShot (image, "NodeCanvasSheet", "zoom " + juce::String (zoom, 1));
        auto* box = canvas.getNodeComponents()[1].get();   // the Generator at world (210, 20)
        // At zoom 0.5 the box is at (105, 10) and 80 wide, at zoom 2 at (420, 40) and 320 wide.
        EXPECT_EQ (box->getBoundsInParent().getTopLeft(), juce::Point<int> ((int) (210.0f * zoom), (int) (20.0f * zoom)));
        EXPECT_EQ (box->getBoundsInParent().getWidth(), juce::roundToInt (160.0f * zoom));
        EXPECT_EQ (canvas.getZoomPill()->getText(), juce::String (juce::roundToInt (zoom * 100.0f)) + "%");
    }
}
} // namespace zarpo
