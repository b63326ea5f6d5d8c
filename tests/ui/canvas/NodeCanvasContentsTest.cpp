/*
 * Checks what the canvas holds and shows: boxes, cables, the proxies of collapsed groups, dropped
 * files and deleted cables. Nodes become boxes through addNode, cables are drawn separately, and
 * applyGroupVisibility then decides which of them show and which proxies are needed, so it comes
 * last in the setup. Some tests start from an empty canvas, the others from one with a collapsed
 * group. Calls to the listener are read from the shared log; deleting a cable is a posted message,
 * so its effect can be checked only after deliverPostedMessages has run.
 */
#include "WorkingCanvas.h"

#include "composition/GroupInputNode.h"
#include "composition/GroupNode.h"
#include "composition/GroupOutputNode.h"
#include "composition/LiveCode.h"
#include "composition/Pattern.h"
#include "composition/Waveform.h"
#include "ui/canvas/GroupNodeComponent.h"
#include "ui/lookandfeel/ZarpoLookAndFeel.h"
#include "ui/support/AnnouncementCapture.h"
#include "ui/support/PixelProbe.h"
#include "ui/support/UiSnapshot.h"

#include <typeinfo>

namespace zarpo
{
namespace
{
using namespace zarpo::testing;

/** The reserved kind, which has no node class of its own. */
struct PlayheadStandIn : CompositionNode
{
    // Only the type and the name matter here, so processing and reset do nothing.
    PlayheadStandIn() : CompositionNode (Type::Playhead) { name = "Head"; }
    void process (double) override {}
    void reset() override {}
};

/** A collapsed group G at (500, 100) holding an input pin and an inner Pattern; outside it a
    Pattern P at (100, 100) feeds the pin's port 0 and a LiveCode L at (100, 400) stays apart. */
struct GroupedCanvas : WorkingCanvas
{
    // The order counts: a member is tied to the group before it gets its box, both boxes exist
    // before cables are drawn between them, and visibility is applied once everything is in place.
    GroupedCanvas()
    {
        for (auto* n : std::initializer_list<CompositionNode*> { pin, inner })
        {
            n->groupId = group->id.toString();
            group->addChild (n->id.toString());
            canvas.addNode (n);
        }
        link (*outside, 0, *pin, 0);
        link (*pin, 0, *inner, 0);
        canvas.createVisualConnection (box (outside), box (pin), 0, 0);
        canvas.createVisualConnection (box (pin), box (inner), 0, 0);
        // Drawn without a connection in the model; it gives the canvas a cable that has nothing to
        // do with the group.
        canvas.createVisualConnection (box (outside), box (apart), 0, 0);
        canvas.applyGroupVisibility();
    }

    // Unlike add(), this creates no box, which lets the constructor set the group first and add
    // the node to the canvas afterwards.
    template <class Node>
    Node* make (const char* name, float x, float y)
    {
        auto n = std::make_unique<Node>();
        n->name = name;
        n->posX = x;
        n->posY = y;
        return setup.add (std::move (n));
    }

    Pattern* outside = add (std::make_unique<Pattern>(), "P", 100.0f, 100.0f);
    LiveCode* apart = add (std::make_unique<LiveCode>(), "L", 100.0f, 400.0f);
    GroupNode* group = add (std::make_unique<GroupNode>(), "G", 500.0f, 100.0f);
    GroupInputNode* pin = make<GroupInputNode> ("In", 0.0f, 0.0f);
    Pattern* inner = make<Pattern> ("Inner", 300.0f, 0.0f);
};

// Counts ordinary cables only; proxies are kept in a list of their own.
int visibleCables (const NodeCanvas& canvas)
{
    int n = 0;
    for (auto& c : canvas.getCables())
        n += c->isVisible() ? 1 : 0;
    return n;
}
} // namespace

TEST_F (WorkingCanvas, AddsTheBoxOfItsKindAndAnnouncesEveryNode)
{
    AnnouncementCapture announcements;
    auto* code = add (std::make_unique<LiveCode>(), "Code", 0.0f, 0.0f);
    ASSERT_NE (box (code), nullptr);
    // Comparing the exact type also rules out a box of a derived class, which a cast would accept.
    EXPECT_EQ (typeid (*box (code)), typeid (NodeComponent));

    PlayheadStandIn head;
    canvas.addNode (&head);
    // A kind without a box is still announced.
    EXPECT_EQ (box (&head), nullptr);
    EXPECT_EQ (announcements.texts, juce::StringArray ({ "Code added", "Head added" }));

    // A grouped node shows only while its group is open, and the minimap and pill stay on top.
    LiveCode member;
    // This node lives on the stack and is not in the project, so the canvas has to let go of it
    // before the test ends.
    member.groupId = "some group";
    canvas.addNode (&member);
    EXPECT_FALSE (box (&member)->isVisible());
    canvas.removeNode (&member);
    canvas.enterGroupView ("some group");
    canvas.addNode (&member);
    EXPECT_TRUE (box (&member)->isVisible());
    const int last = canvas.getNumChildComponents() - 1;
    // The last child is drawn on top, so a newly added box must not take that place from the pill.
    EXPECT_EQ (canvas.getChildComponent (last), canvas.getZoomPill());
    canvas.removeNode (&member);
}

TEST_F (GroupedCanvas, RemovingANodeTakesOnlyItsOwnCables)
{
    ASSERT_EQ (canvas.getCables().size(), 3u);
    ASSERT_EQ (canvas.getProxyCables().size(), 1u);
    // Direction matters: the cable runs from P to L, so asking for L to P matches nothing.
    canvas.removeVisualConnectionsFrom (box (apart), box (outside));   // swapped: nothing
    EXPECT_EQ (canvas.getCables().size(), 3u);

    // P is the source of two of the three cables and of the only proxy, so one cable is left.
    canvas.removeNode (outside);
    ASSERT_EQ (canvas.getCables().size(), 1u);   // the pin's cable to the inner node stays
    EXPECT_EQ (canvas.getCables().front()->getSourceComponent(), box (pin));
    EXPECT_TRUE (canvas.getProxyCables().empty());
}

TEST_F (GroupedCanvas, ACollapsedGroupShowsOneProxyAndItsInsideShowsNone)
{
    // At top level: the outside cable into the pin is hidden, a proxy goes into the group's port 0.
    EXPECT_FALSE (box (pin)->isVisible());
    EXPECT_TRUE (box (group)->isVisible());
    // Of the three cables, the two that touch the pin are hidden.
    EXPECT_EQ (visibleCables (canvas), 1);   // P to L
    ASSERT_EQ (canvas.getProxyCables().size(), 1u);
    // This reference holds only until the proxies are rebuilt, so it is not used after the group
    // is opened.
    auto& proxy = *canvas.getProxyCables().front();
    EXPECT_EQ (proxy.getSourceComponent(), box (outside));
    EXPECT_EQ (proxy.getTargetComponent(), box (group));
    EXPECT_EQ (proxy.getTargetPort(), 0);

    // A proxy refuses deletion.
    canvas.connectionDeleteRequested (&proxy);
    // Deletion is posted, so the queue has to run before it can be said that nothing was deleted.
    deliverPostedMessages();
    EXPECT_EQ (canvas.getProxyCables().size(), 1u);
    EXPECT_FALSE (log.lines.contains ("cable deleted P>In"));

    // Values unlike the default view, so that getting them back on leaving proves that they were
    // remembered.
    canvas.setZoomLevel (1.7f, { 33.0f, 44.0f });
    const auto zoomBefore = canvas.getZoomLevel();
    const auto panBefore = canvas.getPanOffset();
    canvas.selectNode (box (outside));
    // Drops the line left by the selection, so that only what entering the group reports is
    // compared.
    log.lines.clear();
    canvas.enterGroupView (group->id.toString());
    EXPECT_EQ (log.lines, juce::StringArray ({ "cleared" }));
    EXPECT_TRUE (canvas.getSelection().empty());
    EXPECT_TRUE (canvas.getProxyCables().empty());
    EXPECT_TRUE (box (pin)->isVisible());
    EXPECT_FALSE (box (group)->isVisible());
    EXPECT_FALSE (box (outside)->isVisible());
    EXPECT_EQ (visibleCables (canvas), 1);   // the pin's cable to the inner node
    EXPECT_FLOAT_EQ (canvas.getZoomLevel(), 1.0f);   // fitted, never magnified
    const auto image = snapshotOf (canvas, 1200, 700);
    saveShot (image, "NodeCanvasContents", "inside a group");

    canvas.exitGroupView();
    // Compared exactly: leaving the group brings back the very zoom and pan from before, not a
    // fresh fit.
    EXPECT_EQ (canvas.getZoomLevel(), zoomBefore);
    EXPECT_EQ (canvas.getPanOffset(), panBefore);
    EXPECT_EQ (canvas.getProxyCables().size(), 1u);
    EXPECT_FALSE (box (pin)->isVisible());
}

TEST_F (WorkingCanvas, DroppedFilesGoToTheirCallbacksSpacedAlongTheDrop)
{
    auto* pattern = add (std::make_unique<Pattern>(), "P", 600.0f, 100.0f);
    auto* waveform = add (std::make_unique<Waveform>(), "W", 600.0f, 400.0f);
    // The kind of call, the file and the position go into one text, so a single comparison covers
    // them all, order included.
    juce::StringArray calls;
    CompositionNode* landedOn = nullptr;
    canvas.onMidiFileDropped = [&] (const juce::File& f, juce::Point<float> p) { calls.add ("midi " + f.getFileName() + " " + p.toString()); };
    canvas.onAudioFileDropped = [&] (const juce::File& f, juce::Point<float> p) { calls.add ("audio " + f.getFileName() + " " + p.toString()); };
    canvas.onWaveformFileDropped = [&] (const juce::File& f, Waveform* w) { calls.add ("waveform " + f.getFileName()); landedOn = w; };

    struct Case { const char* name; juce::Point<float> world; juce::StringArray expected; };
    // Each file is placed 180 further right than the one before: 100, 280, 460. Whether a file
    // goes to a Waveform depends on the drop point, not on that spacing: c.wav would have been
    // placed at 1010, far from the box. MIDI files keep their places even over a Waveform, and a
    // Pattern box counts as empty canvas. The text file is ignored.
    const Case cases[] {
        { "empty canvas", { 100, 100 }, { "midi a.mid 100, 100", "midi b.MIDI 280, 100", "audio c.wav 460, 100" } },
        { "on a Pattern box", { 650, 150 }, { "midi a.mid 650, 150", "midi b.MIDI 830, 150", "audio c.wav 1010, 150" } },
        { "on a Waveform box", { 650, 450 }, { "midi a.mid 650, 450", "midi b.MIDI 830, 450", "waveform c.wav" } },
    };
    canvas.setZoomLevel (2.0f, { 0.0f, 0.0f });   // the drop point is mapped to the world
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        calls.clear();
        const auto at = canvas.worldToScreen (c.world);
        // Entering first switches the highlight on, so that the check after the drop shows it
        // going off.
        canvas.fileDragEnter ({ "/x/a.mid" }, (int) at.x, (int) at.y);
        canvas.filesDropped ({ "/x/a.mid", "/x/b.MIDI", "/x/c.wav", "/x/notes.txt" }, (int) at.x, (int) at.y);
        EXPECT_FALSE (canvas.isFileDragOver());
        EXPECT_EQ (calls, c.expected);
    }
    EXPECT_EQ (landedOn, waveform);
    juce::ignoreUnused (pattern);

    // A callback that is not set is skipped, the placement still moves.
    canvas.onMidiFileDropped = nullptr;
    calls.clear();
    // At zoom 2, screen 200 is world 100. The MIDI file uses up that place without a callback, so
    // the audio file gets 100 + 180 = 280.
    canvas.filesDropped ({ "/x/a.mid", "/x/c.flac" }, 200, 200);
    EXPECT_EQ (calls, juce::StringArray ({ "audio c.flac 280, 100" }));

    // One usable file among the others is enough, and the case of the extension does not matter.
    EXPECT_TRUE (canvas.isInterestedInFileDrag ({ "/x/notes.txt", "/x/SONG.MID" }));
    for (auto* ext : { ".wav", ".aif", ".aiff", ".flac", ".mp3", ".ogg", ".midi" })
        EXPECT_TRUE (canvas.isInterestedInFileDrag ({ juce::String ("/x/loop") + juce::String (ext).toUpperCase() })) << ext;
    EXPECT_FALSE (canvas.isInterestedInFileDrag ({ "/x/notes.txt", "/x/readme" }));
}

TEST_F (WorkingCanvas, ACableIsDeletedAfterItsOwnMouseHandlerReturns)
{
    auto* from = add (std::make_unique<Pattern>(), "P", 100.0f, 100.0f);
    auto* to = add (std::make_unique<LiveCode>(), "L", 500.0f, 100.0f);
    link (*from, 0, *to, 0);
    canvas.createVisualConnection (box (from), box (to), 0, 0);
    canvas.createVisualConnection (box (from), box (to), 0, 0);   // a second cable of the pair
    // The listener removes the pair's model connection and every cable of it, as the main window does.
    log.onCableDeleted = [&] (CompositionNode* a, CompositionNode* b) {
        setup.project->disconnectNodes (a, b);
        canvas.removeVisualConnectionsFrom (box (a), box (b));
    };
    auto* cable = canvas.getCables().front().get();
    // The point is chosen on the canvas between the two boxes and converted to the cable's own
    // coordinates, which its hit test and mouse events use.
    const auto onCurve = cable->getLocalPoint (&canvas, juce::Point<float> (380.0f, 150.0f));
    ASSERT_TRUE (cable->hitTest ((int) onCurve.x, (int) onCurve.y));
    SyntheticMouse (*cable).click (onCurve, juce::ModifierKeys::rightButtonModifier);
    // Removing the cable here would destroy it while its own mouse handler is still running.
    EXPECT_EQ (canvas.getCables().size(), 2u);   // nothing inside the cable's own handler
    EXPECT_TRUE (log.lines.isEmpty());
    deliverPostedMessages();
    EXPECT_EQ (log.lines, juce::StringArray ({ "cable deleted P>L" }));
    // The listener has already removed both cables, so the canvas must cope with the clicked one
    // being gone.
    EXPECT_TRUE (canvas.getCables().empty());
    EXPECT_TRUE (from->getOutputs().empty());

    // Without a listener that removes it, the canvas removes the cable itself, once.
    log.onCableDeleted = nullptr;
    canvas.createVisualConnection (box (from), box (to), 0, 0);
    auto* again = canvas.getCables().front().get();
    // Double click and right click each ask for deletion before the queue runs, so two requests
    // wait for one cable. Only one new line may appear: the first line in the log is from the
    // earlier deletion.
    SyntheticMouse (*again).doubleClick (onCurve);
    SyntheticMouse (*again).click (onCurve, juce::ModifierKeys::rightButtonModifier);
    deliverPostedMessages();
    EXPECT_EQ (log.lines, juce::StringArray ({ "cable deleted P>L", "cable deleted P>L" }));
    EXPECT_TRUE (canvas.getCables().empty());
}
} // namespace zarpo
