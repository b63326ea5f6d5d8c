/*
 * Drives MainComponent's canvas handlers for deleting, connecting, opening menus, double-clicking
 * and selecting, and checks what they leave behind. CanvasWindow builds a graph straight through
 * the project and puts its nodes on the canvas; a test then calls a handler on main and compares
 * connections, status text, undo snapshots, drawn cables or announcements. LateFormat and
 * LateInstance stand in for a hosted plugin whose instance arrives at a moment the test picks. The
 * order matters: counts and names are read before the handler runs, because deletion destroys the
 * node.
 */
#include "ui/MainComponent.h"

#include "composition/ContentCreator.h"
#include "composition/GroupNode.h"
#include "composition/MixerNode.h"
#include "composition/Pattern.h"
#include "composition/PluginNode.h"
#include "composition/Waveform.h"
#include "core/ZarpoProject.h"
#include "engine/AudioTrack.h"
#include "engine/Edit.h"
#include "engine/Engine.h"
#include "engine/plugins/ExternalPlugin.h"
#include "support/MessageLoop.h"
#include "support/TempHome.h"
#include "support/TestPluginFormat.h"
#include "support/WaveFiles.h"
#include "ui/canvas/NodeCanvas.h"
#include "ui/editors/NodeEditorPanel.h"
#include "ui/support/AnnouncementCapture.h"
#include "ui/support/ManualUiTime.h"
#include "ui/support/MenuCapture.h"
#include "ui/support/ScopedLookAndFeel.h"
#include "ui/support/SyntheticInput.h"

#include <gtest/gtest.h>

#include <cmath>

namespace zarpo
{
namespace
{
/** A window with its default Mixer whose graph a test builds through the project. */
struct CanvasWindow
{
    // Members are initialised before this body runs, so main already has its project when the
    // Mixer is looked up.
    CanvasWindow() { mixer = dynamic_cast<MixerNode*> (ContentCreator::findMixerNode (*project())); }

    ZarpoProject* project() { return main.getProject(); }
    NodeCanvas& canvas() { return *main.getCanvas(); }

    // Puts a node made through the project on the canvas by hand. It uses EXPECT because
    // GoogleTest's ASSERT macros need a void function, and this one returns the node.
    template <typename Node>
    Node* shown (Node* node)
    {
        EXPECT_NE (node, nullptr);
        canvas().addNode (node);
        return node;
    }
    // The project takes ownership of the node; the returned pointer is only borrowed and dangles
    // once the node is deleted. Node cannot be deduced, so callers name it, as in add<Pattern>
    // ("P").
    template <typename Node>
    Node* add (const char* name)
    {
        auto* node = shown (dynamic_cast<Node*> (project()->addNode (std::make_unique<Node>())));
        node->name = name;
        return node;
    }
    // The given name replaces whatever the node had, so edge lists, status texts and announcements
    // can be matched against short literals.
    PluginNode* instrument (const char* name)
    {
        auto* node = shown (project()->loadInternalPluginAsNode ("zelzel"));
        node->name = name;
        return node;
    }
    PluginNode* effect (const char* name)
    {
        auto* node = shown (project()->loadInternalEffectAsNode ("reverb"));
        node->name = name;
        return node;
    }
    // Connects in the project only and draws no cable, so cables found on the canvas later come
    // from the handlers under test. A failed assertion here leaves just this helper, not the
    // calling test.
    void link (CompositionNode* from, CompositionNode* to, int targetPort = 0)
    {
        ASSERT_TRUE (project()->connectNodes (from, to, 0, targetPort));
    }

    /** Each output as "source>target:sourcePort/targetPort", sorted. */
    juce::StringArray edges()
    {
        juce::StringArray list;
        // A connection whose target id matches no node is left out of the list.
        for (const auto& node : project()->getNodes())
            for (const auto& c : node->getOutputs())
                if (auto* target = project()->findNodeById (c.targetId))
                    list.add (node->name + ">" + target->name + ":" + juce::String (c.sourcePort) + "/" + juce::String (c.targetPort));
        // Case-sensitive order, independent of the order in which nodes or connections were made;
        // expected lists must be written in the same order.
        list.sort (false);
        return list;
    }

    // Compares addresses and never dereferences the argument, so it can be asked about a node that
    // has already been deleted.
    bool has (const CompositionNode* node)
    {
        for (const auto& n : project()->getNodes())
            if (n.get() == node)
                return true;
        return false;
    }

    // Tests compare this with a count taken earlier, so snapshots from setting up do not matter.
    int snapshots() { return main.getUndoHistory().getNumSnapshots(); }

    MainComponent main;
    // Borrowed from the project inside main.
    MixerNode* mixer = nullptr;
};

/** A hosted instance with a generic editor, so its window can open. */
struct LateInstance : juce::AudioPluginInstance
{
    void fillInPluginDescription (juce::PluginDescription& d) const override { d.name = "Late"; }
    const juce::String getName() const override { return "Late"; }
    void prepareToPlay (double, int) override {}
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return false; }
    // The caller owns the returned editor, as JUCE requires.
    juce::AudioProcessorEditor* createEditor() override { return new juce::GenericAudioProcessorEditor (*this); }
    bool hasEditor() const override { return true; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock&) override {}
    void setStateInformation (const void*, int) override {}
};

/** Loads in the background and hands its instance over only when the test says so. */
struct LateFormat : testing::TestPluginFormat
{
    juce::String getName() const override { return "Late"; }
    // Tells JUCE that creation cannot finish while the message thread is blocked, which fits a
    // callback held back until deliver() runs.
    bool requiresUnblockedMessageThreadDuringCreation (const juce::PluginDescription&) const override { return true; }
    // Keeps the callback instead of answering it, so the plugin counts as loading until deliver().
    // One callback is held at a time; a further request would replace it.
    void createPluginInstance (const juce::PluginDescription&, double, int, PluginCreationCallback callback) override
    {
        pending = std::move (callback);
    }
    void deliver()
    {
        // The exchange empties pending before the callback runs, so a second deliver() does
        // nothing and a request made from inside the callback is not wiped afterwards.
        if (auto callback = std::exchange (pending, {}))
            callback (std::make_unique<LateInstance>(), {});
    }
    PluginCreationCallback pending;
};

// GoogleTest builds a new fixture for each test. Windows are locals of the test bodies, so they
// are destroyed before these members.
class CanvasHandlingTest : public ::testing::Test
{
protected:
    testing::TempHome home;
    testing::ScopedLookAndFeel lookAndFeel;
    testing::AnnouncementCapture announcements;
};
} // namespace

TEST_F (CanvasHandlingTest, DeletingANodeBridgesItsNeighboursOfMatchingSignal)
{
    struct Case
    {
        const char* name;
        std::function<CompositionNode* (CanvasWindow&)> build;   // gives the node to delete
        juce::StringArray edgesAfter;
        // Cables on the canvas after the deletion. Connections made by link() have none, so this
        // counts bridges alone.
        int bridgesDrawn;
    };
    const Case cases[] = {
        { "two upstream, two downstream: four bridges",
          [] (CanvasWindow& t)
          {
              // Each upstream node is paired with each downstream node: 2 x 2 = 4 connections,
              // each with its own cable.
              auto* a = t.instrument ("A");
              auto* b = t.instrument ("B");
              auto* x = t.effect ("X");
              t.link (a, x);
              t.link (b, x);
              t.link (x, t.effect ("C"));
              t.link (x, t.effect ("D"));
              return x;
          },
          { "A>C:0/0", "A>D:0/0", "B>C:0/0", "B>D:0/0" }, 4 },
        { "a Pattern never reaches an effect",
          [] (CanvasWindow& t)
          {
              // P feeds X and X feeds E, but the signal P sends is not what E takes, so removing X
              // leaves no connection at all.
              auto* x = t.instrument ("X");
              t.link (t.add<Pattern> ("P"), x);
              t.link (x, t.effect ("E"));
              return x;
          },
          {}, 0 },
        { "an existing connection is not made twice",
          [] (CanvasWindow& t)
          {
              // A>C exists before X goes. It must appear once afterwards, and with no new bridge
              // there is no cable either.
              auto* a = t.instrument ("A");
              auto* x = t.effect ("X");
              auto* c = t.effect ("C");
              t.link (a, x);
              t.link (x, c);
              t.link (a, c);
              return x;
          },
          { "A>C:0/0" }, 0 },
        { "an instrument reaches the Mixer's next free channel",
          [] (CanvasWindow& t)
          {
              // X occupies Mixer port 0, yet the expected bridge ends at port 1: the channel is
              // the next free one, not the one X used.
              auto* a = t.instrument ("A");
              auto* x = t.effect ("X");
              t.link (a, x);
              t.link (x, t.mixer, 0);
              return x;
          },
          { "A>Mixer:0/1" }, 1 },
        { "a Waveform gets no bridge into the Mixer",
          [] (CanvasWindow& t)
          {
              // The same shape as the case before with a Waveform as source; here nothing may
              // replace the lost connection.
              auto* w = t.add<Waveform> ("W");
              auto* x = t.effect ("X");
              t.link (w, x);
              t.link (x, t.mixer, 0);
              return x;
          },
          {}, 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        CanvasWindow w;
        auto* victim = c.build (w);
        // A copy, because the node and its name are gone after the request.
        const auto name = victim->name;
        const int before = w.snapshots();

        w.main.nodeDeleteRequested (victim);

        EXPECT_FALSE (w.has (victim));
        EXPECT_EQ (w.edges(), c.edgesAfter);
        // One snapshot covers the deletion and its bridges together, even in the first case with
        // four bridges.
        EXPECT_EQ (w.snapshots(), before + 1);
        EXPECT_EQ (w.main.getStatusText(), "Deleted: " + name);
        EXPECT_TRUE (announcements.texts.contains (name + " deleted"));
        EXPECT_EQ ((int) w.canvas().getCables().size(), c.bridgesDrawn);
    }
}

TEST_F (CanvasHandlingTest, AGroupGoesAfterItsChildrenEachWithItsOwnSnapshot)
{
    CanvasWindow w;
    auto* group = w.add<GroupNode> ("Drums");
    std::vector<CompositionNode*> children { w.add<Pattern> ("Kick"), w.add<Pattern> ("Snare"), w.instrument ("Kit") };
    for (auto* child : children)
    {
        // Membership is stored on both sides, as an id in the group's list and as groupId on the
        // child, so both are set.
        group->addChild (child->id.toString());
        child->groupId = group->id.toString();
    }
    w.link (children[0], children[2]);
    const int before = w.snapshots();

    w.main.nodeDeleteRequested (group);

    // Three children and the group make 3 + 1 = 4 snapshots, one for each deleted node.
    EXPECT_EQ (w.snapshots(), before + 4);
    EXPECT_EQ (w.main.getStatusText(), "Deleted: Drums");
    EXPECT_EQ (w.project()->getNodes().size(), 1u);   // the Mixer
    for (auto* name : { "Kick deleted", "Snare deleted", "Kit deleted", "Drums deleted" })
        EXPECT_TRUE (announcements.texts.contains (name)) << name;
}

TEST_F (CanvasHandlingTest, TheMixerCannotBeDeleted)
{
    CanvasWindow w;
    const int before = w.snapshots();
    w.main.nodeDeleteRequested (w.mixer);
    // A null request is ignored: the status checked below is still the Mixer's refusal, and no
    // snapshot is added.
    w.main.nodeDeleteRequested (nullptr);
    EXPECT_TRUE (w.has (w.mixer));
    EXPECT_EQ (w.main.getStatusText(), "Cannot delete the Mixer node");
    EXPECT_EQ (w.snapshots(), before);
}

TEST_F (CanvasHandlingTest, DeletingAnInstrumentBehindAMidiEffectLeavesNoTrackAndReturnsTheEffect)
{
    CanvasWindow w;
    auto* arp = w.instrument ("Arp");
    arp->isMidiEffect = true;
    // Keeps a reference to the effect's own track, since arp->track changes once it feeds an
    // instrument.
    arp->holdingTrack = arp->track;
    auto* pattern = w.add<Pattern> ("P");
    w.link (pattern, arp);
    auto* synth = w.instrument ("Synth");
    w.link (arp, synth);
    w.link (synth, w.mixer, 0);
    // link() changed only the project; this tells the window about the connection. The assertion
    // below confirms that the effect now shares the synth's track, without which its return could
    // not be tested.
    w.main.connectionCreated (synth, w.mixer);
    ASSERT_EQ (arp->track, synth->track);
    auto tracksAfter = w.project()->getEdit()->getAudioTracks();
    // The expected list is worked out while the synth still exists: every current track except the
    // synth's, so the holding track has to survive.
    tracksAfter.removeFirstMatchingValue (synth->track.get());

    w.main.nodeDeleteRequested (synth);

    EXPECT_EQ (w.project()->getEdit()->getAudioTracks(), tracksAfter);
    EXPECT_EQ (arp->track, arp->holdingTrack);
    // The plugin itself must be back on its holding track, in first place, not just the node's
    // track pointer.
    EXPECT_EQ (arp->holdingTrack->pluginList.indexOf (arp->plugin.get()), 0);
    // P still feeds the effect, and no bridge runs from the effect to the Mixer in the synth's
    // place.
    EXPECT_EQ (w.edges(), juce::StringArray ("P>Arp:0/0"));
    EXPECT_TRUE (w.mixer->getInputs().empty());
}

TEST_F (CanvasHandlingTest, TheNodeMenuActsOnTheNodeItWasOpenedFor)
{
    // Declared before the window, so it outlives it.
    testing::MenuCapture menus;
    CanvasWindow w;
    auto* group = w.add<GroupNode> ("G");
    auto* pattern = w.add<Pattern> ("P");

    w.main.nodeContextMenuRequested (pattern);
    ASSERT_EQ (menus.count(), 1);
    EXPECT_EQ (menus.lastTexts(), juce::StringArray ({ "Connect", "Delete", "Disconnect", "Edit", "Replace with..." }));
    EXPECT_EQ (menus.last().target, w.canvas().findNodeComponentForNode (pattern));
    // Deleted by other means before the choice arrives: the choice does nothing.
    w.main.nodeDeleteRequested (pattern);
    // Taken after the deletion, so the deletion's own snapshot is not counted against the menu
    // choice.
    const int before = w.snapshots();
    menus.choose (2);
    EXPECT_EQ (w.snapshots(), before);
    EXPECT_EQ (w.main.getStatusText(), "Deleted: P");

    w.main.nodeContextMenuRequested (group);
    // On a group, this choice enters the group on the canvas, as the next two checks show.
    menus.choose (4);
    EXPECT_EQ (w.canvas().getOpenGroupId(), group->id.toString());
    EXPECT_EQ (w.main.getStatusText(), "Inside: G");

    // Without a node no menu opens, so the count stays at the two opened above.
    w.main.nodeContextMenuRequested (nullptr);
    EXPECT_EQ (menus.count(), 2);
}

TEST_F (CanvasHandlingTest, AHostedPluginStillLoadingGetsItsWindowAtTheNextCheck)
{
    struct Case
    {
        const char* name;
        int deliverAtMs;   // -1: never
        int windowAtMs;    // -1: never
        const char* status;
    };
    const Case cases[] = {
        { "instance after 1.2 s", 1200, 1500, "Ready" },
        { "instance never", -1, -1, "Late: Plugin failed to load" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Declared before the window so that it is in place when the window is built and is
        // destroyed after it.
        testing::ManualUiTime time;
        CanvasWindow w;
        // The format manager takes ownership in addFormat; the raw pointer stays usable while the
        // window lives.
        auto* format = new LateFormat();
        w.main.getTracktionEngine().getPluginManager().pluginFormatManager.addFormat (format);
        juce::PluginDescription d;
        d.name = "Late";
        // Must equal LateFormat::getName(), since JUCE picks the format by this name.
        d.pluginFormatName = "Late";
        d.fileOrIdentifier = "late:1";
        d.isInstrument = true;
        d.numOutputChannels = 2;
        auto plugin = w.project()->getEdit()->getPluginCache().createNewPlugin (engine::ExternalPlugin::xmlTypeName, d);
        ASSERT_NE (plugin, nullptr);
        // The format is asked for its instance through the message loop.
        testing::pumpUntil ([&] { return format->pending != nullptr; });
        // deliver() quietly does nothing without a held callback, so its presence is asserted
        // first.
        ASSERT_TRUE (format->pending != nullptr);
        auto* track = w.project()->getEdit()->insertNewAudioTrack();
        track->pluginList.insertPlugin (plugin, 0);
        // The node is put together by hand from a plugin and track that already exist, with the
        // instance still outstanding.
        auto* node = w.add<PluginNode> ("Late");
        node->plugin = plugin;
        node->track = track;

        w.main.nodeDoubleClicked (node);
        EXPECT_EQ (w.main.getStatusText(), "Loading Late...");

        int windowAt = -1;
        // Thirty steps of 100 ms. In the first case the instance arrives just before the clock
        // reaches 1200, and the window is first seen at 1500: arrival alone does not open it, the
        // next check does. In the second, -1 matches no step.
        for (int ms = 100; ms <= 3000; ms += 100)
        {
            if (ms == c.deliverAtMs)
            {
                format->deliver();
                // Lets messages posted by the delivery run before the clock moves on.
                testing::deliverPostedMessages();
            }
            time.advance (100);
            // Records only the first step at which the window shows; -1 remains if it never does.
            if (windowAt < 0 && plugin->windowState->isWindowShowing())
                windowAt = ms;
        }
        EXPECT_EQ (windowAt, c.windowAtMs);
        EXPECT_EQ (w.main.getStatusText(), c.status);
        // Checking must have stopped in both cases, after success and after giving up, with no
        // call left scheduled.
        EXPECT_EQ (time.pendingCalls(), 0);
        plugin->windowState->closeWindowExplicitly();
    }
}

TEST_F (CanvasHandlingTest, SelectingAndDoubleClickingTheMixerAndSeveralNodes)
{
    CanvasWindow w;
    auto* a = w.add<Pattern> ("A");
    auto* b = w.add<Pattern> ("B");
    // Kept to show that double-clicking the Mixer changes neither the status nor the bottom panel.
    const auto status = w.main.getStatusText();

    w.main.nodeDoubleClicked (w.mixer);
    EXPECT_EQ (w.main.getBottomPanelMode(), 0);
    EXPECT_EQ (w.main.getStatusText(), status);

    w.canvas().selectNode (w.canvas().findNodeComponentForNode (w.mixer));
    // The panel modes seen in these tests are 0 for closed, 1 for a node's editor and 2 for the
    // mixer page.
    EXPECT_EQ (w.main.getBottomPanelMode(), 2);
    EXPECT_TRUE (w.main.mixerButton.getToggleState());
    EXPECT_EQ (w.main.getStatusText(), "Selected: Mixer");
    EXPECT_TRUE (announcements.texts.contains ("Selected Mixer"));

    // A second node with the mixer page up changes only the status line.
    w.canvas().addToSelection (w.canvas().findNodeComponentForNode (a));
    EXPECT_EQ (w.main.getStatusText(), "2 nodes selected");
    EXPECT_EQ (w.main.getBottomPanelMode(), 2);
    EXPECT_TRUE (w.main.mixerButton.getToggleState());

    // Replaces the selection of two, so the panel leaves the mixer page for B's editor and the
    // button goes off.
    w.canvas().selectNode (w.canvas().findNodeComponentForNode (b));
    EXPECT_EQ (w.main.getBottomPanelMode(), 1);
    EXPECT_EQ (w.main.getStatusText(), "Editing: B");
    EXPECT_FALSE (w.main.mixerButton.getToggleState());

    w.main.nodeSelected (nullptr);
    EXPECT_EQ (w.main.getStatusText(), "Ready");
    EXPECT_EQ (w.main.getBottomPanelMode(), 0);
}

TEST_F (CanvasHandlingTest, HidingTheMixerPageBringsBackTheSelectedNodesEditor)
{
    CanvasWindow w;
    auto* a = w.add<Pattern> ("A");
    w.canvas().selectNode (w.canvas().findNodeComponentForNode (a));
    ASSERT_EQ (w.main.getBottomPanelMode(), 1);
    ASSERT_NE (w.main.getCurrentEditor(), nullptr);

    w.main.toggleMixerPanel();
    EXPECT_EQ (w.main.getBottomPanelMode(), 2);
    // The editor is hidden, not destroyed, while the mixer page is up; it is still the current
    // editor.
    EXPECT_FALSE (w.main.getCurrentEditor()->isVisible());

    w.main.toggleMixerPanel();
    EXPECT_EQ (w.main.getBottomPanelMode(), 1);
    ASSERT_NE (w.main.getCurrentEditor(), nullptr);
    EXPECT_TRUE (w.main.getCurrentEditor()->isVisible());
    // The editor that returns must belong to the node selected before the mixer page was opened.
    EXPECT_EQ (w.main.getCurrentEditor()->node, a);
    EXPECT_FALSE (w.main.mixerButton.getToggleState());

    // With nothing selected the page simply closes.
    w.main.nodeSelected (nullptr);
    // Opens the page and closes it again; with no node to go back to, the mode ends at 0 instead
    // of 1.
    w.main.toggleMixerPanel();
    w.main.toggleMixerPanel();
    EXPECT_EQ (w.main.getBottomPanelMode(), 0);
}
} // namespace zarpo
