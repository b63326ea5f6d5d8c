/*
 * Draws a canvas full of boxes and checks both its state and single pixels while several things
 * happen at once. The fixture puts the nodes in the project first, then joins each pair twice,
 * once in the model and once as a drawn cable. Its tests drive frames, mouse drags and group views
 * through the shared canvas and take a picture in the middle of each state, so a gesture left open
 * for one picture is closed before the next. The minimap test builds its own project, with sixty
 * boxes and no cables.
 */
#include "WorkingCanvas.h"

#include "composition/Generator.h"
#include "composition/GroupNode.h"
#include "composition/LiveCode.h"
#include "composition/MixerNode.h"
#include "composition/Pattern.h"
#include "composition/PluginNode.h"
#include "composition/Rhythm.h"
#include "composition/Sequencer.h"
#include "composition/transformers/Arpeggiator.h"
#include "composition/transformers/TransposeTransformer.h"
#include "ui/canvas/MinimapOverlay.h"
#include "ui/lookandfeel/ZarpoLookAndFeel.h"
#include "ui/support/PixelProbe.h"
#include "ui/support/UiSnapshot.h"

namespace zarpo
{
namespace
{
using namespace zarpo::testing;
using LF = ZarpoLookAndFeel;

// Fills the first state with eight notes 0.5 apart and 0.4 long, which leaves a gap of 0.1 between
// them. (i * 7) % 14 is 0 for even i and 7 for odd i, so the pitches alternate between 55 and 62.
// Handing the same pointer back lets the call wrap add() in a member initialiser.
Pattern* withNotes (Pattern* p)
{
    for (int i = 0; i < 8; ++i)
    {
        Note n;
        n.start = 0.5 * i;
        n.duration = 0.4;
        n.pitch = 55 + (i * 7) % 14;
        p->states[0].notes.push_back (n);
    }
    p->reserveStorage();
    return p;
}

/** Twenty real nodes wired with MIDI, audio and control cables, as a small song would be. */
struct StudioCanvas : WorkingCanvas
{
    // The member initialisers below have already made every node when this body runs, so wiring
    // can start at once.
    StudioCanvas()
    {
        for (auto* e : { verb, delay })
            e->isEffect = true;
        wire (lead, up);
        wire (up, keys);
        wire (bass, bassSynth);
        wire (pad, arp);
        wire (arp, padSynth);
        wire (melody, lead2);
        wire (drums, kit);
        wire (chords, down);
        wire (down, pluck);
        wire (steps, lead, 0, 0);
        wire (steps, pad, 0, 0);
        // The synths take channels 0 to 5 in list order: Keys on 0, Pluck on 5.
        int channel = 0;
        for (auto* synth : { keys, bassSynth, padSynth, lead2, kit, pluck })
            wire (synth, mixer, 0, channel++);
        wire (keys, verb);
        wire (padSynth, delay);
        // The port of a bus return is asked for, not written down, because returns sit above the
        // channels and move when the Mixer grows.
        wire (verb, mixer, 0, mixer->getBusReturnPort (0));
        wire (delay, mixer, 0, mixer->getBusReturnPort (1));
        canvas.updateConnections();
        // The first frame sets the time to 1.0; later frames in the tests count on from there.
        canvas.onVBlank (1.0);
    }

    // The two calls take the ports in opposite order, source first for the project and target
    // first for the canvas. The assertion sits in this void helper because a constructor cannot
    // hold an ASSERT; on failure it leaves the helper before a cable is drawn for a connection
    // that was not made.
    void wire (CompositionNode* from, CompositionNode* to, int fromPort = 0, int toPort = 0)
    {
        ASSERT_TRUE (setup.project->connectNodes (from, to, fromPort, toPort)) << from->name << " > " << to->name;
        canvas.createVisualConnection (box (from), box (to), toPort, fromPort);
    }

    juce::Image shot (const char* name)
    {
        auto image = snapshotOf (canvas);
        saveShot (image, "NodeCanvasAtWork", name);
        return image;
    }

    Pattern* lead = withNotes (add (std::make_unique<Pattern>(), "Lead", 40.0f, 40.0f + 120.0f));
    Pattern* bass = withNotes (add (std::make_unique<Pattern>(), "Bass", 40.0f, 300.0f));
    Pattern* pad = withNotes (add (std::make_unique<Pattern>(), "Pad", 40.0f, 460.0f));
    Generator* melody = add (std::make_unique<Generator>(), "Melody", 40.0f, 640.0f);
    Rhythm* drums = add (std::make_unique<Rhythm>(), "Drums", 40.0f, 820.0f);
    Sequencer* steps = add (std::make_unique<Sequencer>(), "Song", 260.0f, 10.0f);
    TransposeTransformer* up = add (std::make_unique<TransposeTransformer>(), "Up", 380.0f, 160.0f);
    Arpeggiator* arp = add (std::make_unique<Arpeggiator>(), "Arp", 380.0f, 480.0f);
    Pattern* chords = withNotes (add (std::make_unique<Pattern>(), "Chords", 380.0f, 820.0f));
    TransposeTransformer* down = add (std::make_unique<TransposeTransformer>(), "Down", 620.0f, 820.0f);
    PluginNode* keys = add (std::make_unique<PluginNode>(), "Keys", 720.0f, 140.0f);
    PluginNode* bassSynth = add (std::make_unique<PluginNode>(), "Sub", 720.0f, 300.0f);
    PluginNode* padSynth = add (std::make_unique<PluginNode>(), "Strings", 720.0f, 480.0f);
    PluginNode* lead2 = add (std::make_unique<PluginNode>(), "Saw", 720.0f, 640.0f);
    PluginNode* kit = add (std::make_unique<PluginNode>(), "Kit", 900.0f, 760.0f);
    PluginNode* pluck = add (std::make_unique<PluginNode>(), "Pluck", 900.0f, 900.0f);
    PluginNode* verb = add (std::make_unique<PluginNode>(), "Hall", 1000.0f, 40.0f);
    PluginNode* delay = add (std::make_unique<PluginNode>(), "Echo", 1000.0f, 560.0f);
    MixerNode* mixer = add (std::make_unique<MixerNode>(), "Mixer", 1280.0f, 200.0f);
    // The one node that stays unwired.
    LiveCode* sketch = add (std::make_unique<LiveCode>(), "Sketch", 1240.0f, 840.0f);
};

// Gives the first match in stored order, or nullptr if no cable starts at the box. The Song has
// two cables, so only one of them is found. The canvas keeps ownership.
const ConnectionComponent* cableFrom (const NodeCanvas& canvas, const NodeComponent* from)
{
    for (auto& c : canvas.getCables())
        if (c->getSourceComponent() == from)
            return c.get();
    return nullptr;
}
} // namespace

TEST_F (StudioCanvas, TwentyNodesAtWork)
{
    ASSERT_EQ (canvas.getNodeComponents().size(), 20u);
    // The Lead plays: its cables flash and carry dots.
    lead->lanes[0].soundingCount = 1;
    box (lead)->setActivityPulse (1.0f);
    // Three frames at 60 per second, ending at 1.05.
    for (int frame = 1; frame <= 3; ++frame)
        canvas.onVBlank (1.0 + frame / 60.0);
    // Raised again after the last frame, so that the picture below is taken at full pulse.
    box (lead)->setActivityPulse (1.0f);
    EXPECT_GT (cableFrom (canvas, box (lead))->getFlash(), 0.5f);

    // A rubber band in progress and a cable being dragged out of the Strings over the inputs.
    SyntheticMouse band (canvas);
    // Press and drag without a release keep the band open, from (560, 380) to (700, 620), until
    // the picture is taken.
    band.press ({ 560.0f, 380.0f });
    band.drag ({ 700.0f, 620.0f });
    canvas.startConnection (box (padSynth), 0);
    // An offset of (4, 3) is 5 units from the port, near enough to hover without sitting exactly
    // on it.
    canvas.updateDragConnection (inputPortOf (delay) + juce::Point<float> (4.0f, 3.0f));
    const auto image = shot ("twenty nodes");

    EXPECT_TRUE (box (delay)->areInputPortsHighlighted());
    EXPECT_EQ (box (delay)->getHoveredInputPort(), 0);
    // The Strings send audio, which a Pattern does not take.
    EXPECT_FALSE (box (lead)->areInputPortsHighlighted());
    // The band is translucent, so the expected colour is the accent at a tenth over the
    // background; (605, 405) lies inside the band.
    const auto bandFill = LF::getBackgroundColour().overlaidWith (LF::getAccentColour().withAlpha (0.1f));
    EXPECT_TRUE (coloursNear (image.getPixelAt (605, 405), bandFill, 4));   // between grid dots

    // The Song's control cables are dashed: along the cable some pixels show the colour, some not.
    auto* control = cableFrom (canvas, box (steps));
    ASSERT_NE (control, nullptr);
    int lit = 0, gaps = 0;
    for (float f = 0.3f; f < 0.7f; f += 0.004f)
    {
        // Points on the path are local to the cable, so its position is added to reach the pixel
        // in the canvas picture.
        const auto p = (control->getPointOnPath (f) + control->getPosition().toFloat()).toInt();
        (coloursNear (image.getPixelAt (p.x, p.y), LF::getControlSignalColour(), 50) ? lit : gaps) += 1;
    }
    // Both counts matter: a solid line would leave no gaps, and a missing one would leave nothing
    // lit.
    EXPECT_GT (lit, 10);
    EXPECT_GT (gaps, 5);

    // Ends the band where it was last dragged, then drops the open cable, so neither shows in the
    // next picture.
    SyntheticMouse (canvas).release ({ 700.0f, 620.0f });
    canvas.cancelConnection();

    // Dropping a file: the highlight over everything.
    canvas.fileDragEnter ({ "/x/loop.wav" }, 300, 300);
    const auto dropping = shot ("file drop");
    EXPECT_TRUE (regionHolds (dropping, { 600, 480, 400, 40 }, LF::getAccentColour(), 90));   // "Drop file to create node"
    canvas.fileDragExit ({});
}

TEST_F (StudioCanvas, AGroupCollapsesWithProxyCablesAndOpensWithItsBanner)
{
    auto* group = add (std::make_unique<GroupNode>(), "Strings group", 560.0f, 360.0f);
    group->displayName = "Strings";
    // The list type is spelled out because an Arpeggiator pointer and PluginNode pointers have no
    // common type to deduce.
    for (auto* n : std::initializer_list<CompositionNode*> { arp, padSynth, delay })
    {
        // Membership is written on both sides, in the node and in the group's list of children.
        n->groupId = group->id.toString();
        group->addChild (n->id.toString());
    }
    // The group was changed directly in the model, so the canvas has to be told before it hides
    // members and builds proxies.
    canvas.applyGroupVisibility();
    canvas.updateConnections();
    shot ("group collapsed");
    // Pad feeds the Arp, the Strings feed the Mixer, the Echo returns to it: three crossings.
    EXPECT_EQ (canvas.getProxyCables().size(), 3u);
    // Arp to Strings and Strings to Echo run wholly inside the group and get no proxy.
    for (auto& proxy : canvas.getProxyCables())
        EXPECT_TRUE (proxy->isVisible());
    EXPECT_FALSE (box (arp)->isVisible());

    canvas.enterGroupView (group->id.toString());
    const auto inside = shot ("group opened");
    EXPECT_TRUE (canvas.getProxyCables().empty());
    EXPECT_TRUE (box (delay)->isVisible());
    EXPECT_FALSE (box (lead)->isVisible());
    EXPECT_TRUE (regionHolds (inside, { 224, 14, 80, 16 }, LF::getTextColour(), 60));   // "Inside: Strings ..."
    canvas.exitGroupView();
}

TEST (NodeCanvasAtWork, TheMinimapOverSixtyNodes)
{
    // Declared before the canvas, which points into its project, and therefore destroyed after it.
    CanvasProject setup;
    NodeCanvas canvas (setup.project.get(), nullptr);
    for (int i = 0; i < 60; ++i)
    {
        std::unique_ptr<CompositionNode> n;
        switch (i % 4)
        {
            case 0:  n = std::make_unique<Pattern>(); break;
            case 1:  n = std::make_unique<TransposeTransformer>(); break;
            case 2:  n = std::make_unique<PluginNode>(); break;
            default: n = std::make_unique<Generator>(); break;
        }
        n->name = "Node " + juce::String (i + 1);
        // Ten columns 220 apart and six rows 170 apart: the last node, i = 59, is in column 9 and
        // row 5, at (2280, 1050).
        n->posX = 300.0f + 220.0f * (float) (i % 10);
        n->posY = 200.0f + 170.0f * (float) (i / 10);
        // The project takes ownership first; the canvas is given only the pointer that comes back.
        canvas.addNode (setup.project->addNode (std::move (n)));
    }
    canvas.setZoomLevel (0.6f, {});
    canvas.selectNode (canvas.getNodeComponents()[12].get());
    const auto image = snapshotOf (canvas);
    saveShot (image, "NodeCanvasAtWork", "minimap over sixty nodes");
    auto& map = *canvas.getMinimap();
    // Every box is drawn inside the map area; the view rectangle is there too.
    EXPECT_TRUE (map.getMapArea().contains (map.worldToMinimap ({ 300.0f, 200.0f })));
    // The far corner, (2440, 1150), is the last node's position plus 160 by 100 for its box. With
    // the first node's position above, it spans the whole grid.
    EXPECT_TRUE (map.getMapArea().contains (map.worldToMinimap ({ 300.0f + 220.0f * 9 + 160.0f, 200.0f + 170.0f * 5 + 100.0f })));
    // Two translucent layers: the accent at 0.6 over the map's background at 0.92.
    const auto outline = LF::getBackgroundColour().withAlpha (0.92f).overlaidWith (LF::getMinimapAccent().withAlpha (0.6f));
    EXPECT_TRUE (regionHolds (image, map.getBounds(), outline, 30));
}
} // namespace zarpo
