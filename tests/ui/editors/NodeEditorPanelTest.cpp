/*
 * Checks which docked editor panel a node's kind leads to, and how the header those panels share
 * behaves. Node kinds are turned into real nodes from a minimal state tree and handed to the panel
 * factory, and the result is judged by its dynamic type and preferred height. The header tests
 * work on a plain panel: they drive its labels, freeze button, top edge and slider readout, then
 * read back the node's fields and the lists filled by the panel's callbacks. Panels keep a bare
 * pointer to their node, so the node is created first and outlives them.
 */
#include "ui/editors/NodeEditorPanel.h"

#include "composition/CompositionNode.h"
#include "ui/editors/AudioInputEditorPanel.h"
#include "ui/editors/GroupContentsPanel.h"
#include "ui/editors/LinkAudioInputEditorPanel.h"
#include "ui/editors/PatternEditorPanel.h"
#include "ui/editors/RhythmEditorPanel.h"
#include "composition/PluginNode.h"
#include "ui/editors/GranularEditorPanel.h"
#include "ui/editors/InternalEffectEditorPanel.h"
#include "ui/editors/KavrikEditorPanel.h"
#include "ui/editors/MeliskEditorPanel.h"
#include "ui/editors/PluginEditorPanel.h"
#include "ui/editors/PravinoEditorPanel.h"
#include "ui/editors/SlicerEditorPanel.h"
#include "ui/editors/TulloxEditorPanel.h"
#include "ui/editors/WaveformEditorPanel.h"
#include "ui/editors/ZelzelEditorPanel.h"

#include "ui/support/PixelProbe.h"
#include "ui/support/ScopedLookAndFeel.h"
#include "ui/support/SyntheticInput.h"
#include "ui/support/UiSnapshot.h"

#include <gtest/gtest.h>

#include <functional>
#include <type_traits>

namespace zarpo
{
namespace
{
// Goes through createFromState, so the node gets the class that loading a saved project would give
// it. A transformer also needs a transformerType; this helper knows just "Transpose", so a test
// that wants another one has to build its own tree.
std::unique_ptr<CompositionNode> nodeOfKind (CompositionNode::Type type)
{
    juce::ValueTree tree ("Node");
    tree.setProperty ("type", (int) type, nullptr);
    if (type == CompositionNode::Type::Transformer)
        tree.setProperty ("transformerType", "Transpose", nullptr);
    return CompositionNode::createFromState (tree);
}

// The panel classes FactoryAnswersEachKind tells apart. `base` means that a panel exists but is
// none of the five named classes; it does not prove that the object is exactly a NodeEditorPanel.
enum class Made
{
    none,
    base,
    groupContents,
    pattern,
    rhythm,
    audioInput,
    linkAudioInput
};

Made whatWasMade (const NodeEditorPanel* panel)
{
    // Null has to be sorted out first: a dynamic_cast of null yields null, so a missing panel
    // would otherwise fall through all the casts and be reported as `base`.
    if (panel == nullptr)
        return Made::none;
    if (dynamic_cast<const PatternEditorPanel*> (panel) != nullptr)
        return Made::pattern;
    if (dynamic_cast<const RhythmEditorPanel*> (panel) != nullptr)
        return Made::rhythm;
    if (dynamic_cast<const GroupContentsPanel*> (panel) != nullptr)
        return Made::groupContents;
    if (dynamic_cast<const AudioInputEditorPanel*> (panel) != nullptr)
        return Made::audioInput;
    if (dynamic_cast<const LinkAudioInputEditorPanel*> (panel) != nullptr)
        return Made::linkAudioInput;
    return Made::base;
}
} // namespace

TEST (NodeEditorPanel, FactoryAnswersEachKind)
{
    using T = CompositionNode::Type;
    struct Case
    {
        T type;
        Made made;
        int preferredHeight;
    };
    const Case cases[] = {
        { T::Pattern, Made::pattern, 400 },       { T::Rhythm, Made::rhythm, 400 },
        { T::AudioInput, Made::audioInput, 150 }, { T::LinkAudioInput, Made::linkAudioInput, 180 },
        { T::Generator, Made::base, 392 },        { T::Group, Made::groupContents, 64 },
        { T::Transformer, Made::base, 180 },      { T::Sequencer, Made::base, 220 },
        { T::MidiOutput, Made::base, 160 },       { T::MidiInput, Made::base, 120 },
        { T::LiveCode, Made::base, 280 },         { T::OscInput, Made::base, 140 },
        { T::OscOutput, Made::base, 180 },
        { T::Mixer, Made::none, 0 },              { T::GroupInput, Made::none, 0 },
        { T::GroupOutput, Made::none, 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE ((int) c.type);
        auto node = nodeOfKind (c.type);
        ASSERT_NE (node, nullptr);
        auto panel = NodeEditorPanel::createForNode (node.get());
        EXPECT_EQ (whatWasMade (panel.get()), c.made);
        // For kinds without a panel the comparison above is the whole check; the height of 0 in
        // their rows is never read.
        if (panel == nullptr)
            continue;
        // The group panel is painted here while its project is still null, so its drawing code has
        // to cope with that. The look and feel is installed only after the panel was built, hence
        // the explicit lookAndFeelChanged.
        if (c.type == T::Group)
        {
            testing::ScopedLookAndFeel lookAndFeel;
            panel->lookAndFeelChanged();
            panel->setSize (500, panel->getPreferredHeight());
            testing::saveShot (testing::snapshotOf (*panel), "NodeEditorPanel", "group-without-project");
        }
        EXPECT_EQ (panel->node, node.get());
        EXPECT_EQ (panel->getPreferredHeight(), c.preferredHeight);
        // Nothing is wired or dragged until the main window docks the panel.
        EXPECT_EQ (panel->project, nullptr);
        // -1 stands for "no height chosen by the user"; a drag on the top edge replaces it with a
        // height in pixels.
        EXPECT_EQ (panel->userHeight, -1);
        EXPECT_FALSE (panel->onNodeEdited);
        EXPECT_FALSE (panel->onStatusMessage);
    }
    EXPECT_EQ (NodeEditorPanel::createForNode (nullptr), nullptr);
}

TEST (NodeEditorPanel, SetNodeReplacesTheShownNode)
{
    auto first = nodeOfKind (CompositionNode::Type::Pattern);
    auto second = nodeOfKind (CompositionNode::Type::Pattern);
    auto panel = NodeEditorPanel::createForNode (first.get());
    panel->setNode (second.get());
    EXPECT_EQ (panel->node, second.get());
    // Null is a valid argument: the panel stays alive and merely lets go of its node.
    panel->setNode (nullptr);
    EXPECT_EQ (panel->node, nullptr);
}
} // namespace zarpo

namespace zarpo
{
// A plug-in node is matched by the exact text of its internalType. "pravino" gives a panel of its
// own at 424 px, while "Pravino" and the empty word both fall back to PluginEditorPanel at 210 px,
// so the match is case-sensitive. "reverb" and "filter" share one panel class.
TEST (NodeEditorPanel, PluginNodesGetThePanelOfTheirTypeWordAndAudioNodesTheirOwn)
{
    using T = CompositionNode::Type;
    struct Case
    {
        T type;
        const char* word;
        std::function<bool (const NodeEditorPanel*)> isExpected;
        int preferredHeight;
    };
    // Builds a type check from a typed null pointer. The pointer is never dereferenced; only its
    // declared type is used, so is ((SlicerEditorPanel*) nullptr) returns a predicate that is true
    // for a SlicerEditorPanel or a class derived from it. This lets panel types sit in a plain
    // table.
    auto is = [] (auto* kind) { return [] (const NodeEditorPanel* p) { return dynamic_cast<const std::remove_pointer_t<decltype (kind)>*> (p) != nullptr; }; };
    const Case cases[] = {
        { T::Plugin, "pravino", is ((PravinoEditorPanel*) nullptr), 424 },
        { T::Plugin, "melisk", is ((MeliskEditorPanel*) nullptr), 380 },
        { T::Plugin, "tullox", is ((TulloxEditorPanel*) nullptr), 176 },
        { T::Plugin, "zelzel", is ((ZelzelEditorPanel*) nullptr), 440 },
        { T::Plugin, "kavrik", is ((KavrikEditorPanel*) nullptr), 200 },
        { T::Plugin, "reverb", is ((InternalEffectEditorPanel*) nullptr), 130 },
        { T::Plugin, "filter", is ((InternalEffectEditorPanel*) nullptr), 130 },
        { T::Plugin, "", is ((PluginEditorPanel*) nullptr), 210 },
        { T::Plugin, "Pravino", is ((PluginEditorPanel*) nullptr), 210 },
        { T::Plugin, "Reverb", is ((PluginEditorPanel*) nullptr), 210 },
        { T::Waveform, "", is ((WaveformEditorPanel*) nullptr), 340 },
        { T::Slicer, "", is ((SlicerEditorPanel*) nullptr), 300 },
        { T::Granular, "", is ((GranularEditorPanel*) nullptr), 230 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String ((int) c.type) + " " + c.word);
        auto node = nodeOfKind (c.type);
        ASSERT_NE (node, nullptr);
        // The word is set after the node was loaded but before createForNode, which chooses the
        // panel by it. The audio kinds are no PluginNode, so the cast skips them.
        if (auto* plugin = dynamic_cast<PluginNode*> (node.get()))
            plugin->internalType = c.word;
        auto panel = NodeEditorPanel::createForNode (node.get());
        EXPECT_TRUE (c.isExpected (panel.get()));
        EXPECT_EQ (panel->getPreferredHeight(), c.preferredHeight);
    }
}
} // namespace zarpo

#include "composition/Generator.h"
#include "ui/lookandfeel/ZarpoLookAndFeel.h"

namespace zarpo
{
namespace
{
/** A node of any kind number without a class of its own behind it. */
class StrayNode : public CompositionNode
{
public:
    explicit StrayNode (Type t) : CompositionNode (t) {}
    void process (double) override {}
    void reset() override {}
};

/** A header-only panel on a node without random behaviour, laid out at a docked size. */
struct HeaderFixture : ::testing::Test
{
    HeaderFixture()
    {
        node->name = "Chords";
        panel.setSize (600, 300);
        // The flag is stored as it comes, so a test can compare both the number of reported edits
        // and whether each was a discrete one.
        panel.onNodeEdited = [this] (bool discrete) { edits.push_back (discrete); };
        panel.onStatusMessage = [this] (const juce::String& text) { statuses.add (text); };
    }

    // The order of these members matters: the panel is built from the node and under the look and
    // feel, so both come before it and are destroyed after it.
    testing::ScopedLookAndFeel lookAndFeel;
    std::unique_ptr<CompositionNode> node = nodeOfKind (CompositionNode::Type::Transformer);
    NodeEditorPanel panel { node.get() };
    std::vector<bool> edits;
    juce::StringArray statuses;
};
} // namespace

TEST (NodeEditorPanel, KindsWithoutAnEditorOrWithoutTheirClassGetNoPanel)
{
    using T = CompositionNode::Type;
    // Plugin is in this list although plug-in nodes do have panels: the factory has to look at the
    // node's class as well as at its kind number. The last entry is a bare number cast to the
    // kind.
    for (auto type : { T::Playhead, T::Mixer, T::GroupInput, T::GroupOutput, T::Plugin, (T) 21 })
    {
        SCOPED_TRACE ((int) type);
        StrayNode stray (type); // a Plugin-kind node that is no plug-in node included
        EXPECT_EQ (NodeEditorPanel::createForNode (&stray), nullptr);
    }
}

TEST_F (HeaderFixture, RenamingSetsOrClearsTheDisplayNameAndAlwaysReportsAnEdit)
{
    struct Case
    {
        const char* typed;
        const char* displayName;
        const char* shown;
        const char* inParentheses;
    };
    // The typed text is trimmed, and a result that is empty or equal to the node's own name is
    // stored as no display name. "  Pad chords " becomes "Pad chords" and moves the real name into
    // "(Chords)"; typing "Chords" clears the display name, and the parentheses disappear with it.
    const Case cases[] = {
        { "  Pad chords ", "Pad chords", "Pad chords", "(Chords)" },
        { "Chords", "", "Chords", "" },
        { "   ", "", "Chords", "" },
        { "", "", "Chords", "" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.typed);
        // Starting from a leftover name makes clearing visible. Without it the last two rows would
        // find the field already empty and pass even if nothing was written.
        node->displayName = "Old";
        edits.clear();
        // A Label notifies only when its text really changes. Each later row starts from the text
        // the row before it left, such as "Chords" before the three blanks, so the callback does
        // run every time.
        panel.displayNameLabel.setText (c.typed, juce::sendNotificationSync);
        EXPECT_EQ (node->displayName, c.displayName);
        EXPECT_EQ (node->name, "Chords");
        EXPECT_EQ (panel.displayNameLabel.getText(), c.shown);
        EXPECT_EQ (panel.nodeNameLabel.getText(), c.inParentheses);
        EXPECT_EQ (edits, std::vector<bool> { true });
    }
}

TEST_F (HeaderFixture, HeaderRowLeavesNoRoomForAFreezeButtonWithoutRandomBehaviour)
{
    panel.updateHeaderLabels();
    EXPECT_FALSE (panel.freezeButton.isVisible());
    EXPECT_EQ (panel.freezeButton.getParentComponent(), nullptr);
    // At 600 px the margins of 8 px leave 584 for the row, and without a freeze button or a second
    // name the display name takes all of it.
    EXPECT_EQ (panel.displayNameLabel.getBounds(), juce::Rectangle<int> (8, 4, 584, 20));
    EXPECT_TRUE (panel.nodeNameLabel.getBounds().isEmpty());

    node->displayName = "Pad";
    panel.updateHeaderLabels();
    const auto nameBounds = panel.nodeNameLabel.getBounds();
    // The name in parentheses gets its text width plus 12 px, but at most a third of the row: 584
    // / 3 is 194 in whole pixels. It is placed against the right margin at 592, and the display
    // name keeps what is left.
    const int expectedWidth = juce::jmin (panel.nodeNameLabel.getFont().getStringWidth ("(Chords)") + 12, 584 / 3);
    EXPECT_EQ (nameBounds, juce::Rectangle<int> (592 - expectedWidth, 4, expectedWidth, 20));
    EXPECT_EQ (panel.displayNameLabel.getBounds(), juce::Rectangle<int> (8, 4, 584 - expectedWidth, 20));
}

TEST (NodeEditorPanel, FreezeButtonFollowsNodesWithRandomBehaviour)
{
    testing::ScopedLookAndFeel lookAndFeel;
    auto generator = nodeOfKind (CompositionNode::Type::Generator);
    ASSERT_TRUE (generator->hasNonDeterministicBehavior());
    // Frozen before the panel exists, so the button has to take its toggle state from the node and
    // not from a click.
    generator->setFrozen (true);
    auto transformer = nodeOfKind (CompositionNode::Type::Transformer);

    NodeEditorPanel panel (generator.get());
    panel.setSize (400, 200);
    std::vector<bool> edits;
    panel.onNodeEdited = [&] (bool discrete) { edits.push_back (discrete); };
    ASSERT_TRUE (panel.freezeButton.isVisible());
    EXPECT_EQ (panel.freezeButton.getButtonText(), juce::String::charToString ((juce::juce_wchar) 0xEB3B));
    EXPECT_TRUE (panel.freezeButton.getToggleState());
    // The button sits at the right margin: 400 - 8 - 24 = 368.
    EXPECT_EQ (panel.freezeButton.getBounds(), juce::Rectangle<int> (368, 4, 24, 20));
    EXPECT_TRUE (edits.empty()); // showing the frozen state is no edit
    generator->name = "Generator 1";
    generator->displayName = "Lead line";
    panel.updateHeaderLabels();
    testing::saveShot (testing::snapshotOf (panel), "NodeEditorPanel", "header-frozen");

    testing::clickButton (panel.freezeButton);
    EXPECT_FALSE (generator->isFrozen());
    EXPECT_EQ (edits, std::vector<bool> { true });

    // A node without random behaviour takes the button out of the panel altogether instead of just
    // hiding it. Going back adds it again, now switched off, because the click above left the
    // generator unfrozen.
    panel.setNode (transformer.get());
    EXPECT_EQ (panel.freezeButton.getParentComponent(), nullptr);
    panel.setNode (generator.get());
    EXPECT_TRUE (panel.freezeButton.isVisible());
    EXPECT_FALSE (panel.freezeButton.getToggleState());
}

TEST_F (HeaderFixture, TopEdgeDragSetsTheHeightWithinItsLimits)
{
    struct Case
    {
        const char* name;
        float pressY;
        float dragToY;
        int userHeight;
    };
    // The new height is the height at the press minus the distance dragged, held between 120 and
    // 800. From 300 px, pressing at 0 and dragging to -50 gives 350; from 2 to -2000 would give
    // 2302 and stops at 800. A press at y = 5 misses the grip, so no height is set.
    const Case cases[] = {
        { "far up", 2.0f, -2000.0f, 800 },
        { "far down", 2.0f, 2000.0f, 120 },
        { "up by 50", 0.0f, -50.0f, 350 },
        { "below the grip zone", 5.0f, -200.0f, -1 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Each row gets its own panel because userHeight has to start at -1: a height left by an
        // earlier row would spoil the one that expects no change.
        NodeEditorPanel fresh (node.get());
        fresh.setSize (600, 300);
        testing::SyntheticMouse mouse (fresh);
        mouse.press ({ 100.0f, c.pressY });
        mouse.drag ({ 100.0f, c.dragToY });
        mouse.release ({ 100.0f, c.dragToY });
        EXPECT_EQ (fresh.userHeight, c.userHeight);
        mouse.drag ({ 100.0f, -5000.0f }); // after the release nothing follows the mouse
        EXPECT_EQ (fresh.userHeight, c.userHeight);
    }
}

TEST_F (HeaderFixture, TopEdgeDragStopsAtThePanelsOwnMinimum)
{
    // A transformer with four knob rows needs more than the common 120 px to keep them whole.
    juce::ValueTree tree ("Node");
    // Built by hand because nodeOfKind makes only "Transpose" transformers.
    tree.setProperty ("type", (int) CompositionNode::Type::Transformer, nullptr);
    tree.setProperty ("transformerType", "Note Filter", nullptr);
    auto filter = CompositionNode::createFromState (tree);
    auto panel = NodeEditorPanel::createForNode (filter.get());
    ASSERT_NE (panel, nullptr);
    // Without this the final check would prove little, since a panel whose own minimum equals the
    // common one would stop at the same height either way.
    EXPECT_GT (panel->getMinimumHeight(), NodeEditorPanel::minUserHeight);
    panel->setSize (600, panel->getPreferredHeight());
    testing::SyntheticMouse mouse (*panel);
    mouse.press ({ 100.0f, 2.0f });
    mouse.drag ({ 100.0f, 2000.0f });
    mouse.release ({ 100.0f, 2000.0f });
    EXPECT_EQ (panel->userHeight, panel->getMinimumHeight());
}

TEST_F (HeaderFixture, SliderReadoutKeepsEarlierCallbacksAndSpeaksOnlyForTheUser)
{
    juce::Slider slider;
    slider.setRange (0.0, 10.0);
    int earlierChanges = 0, earlierDragEnds = 0;
    slider.onValueChange = [&] { ++earlierChanges; };
    slider.onDragEnd = [&] { ++earlierDragEnds; };
    // Called after the slider's own callbacks were assigned, because it wraps the ones it finds.
    // Assigning onValueChange or onDragEnd later would throw the readout away.
    panel.setupSliderReadout (slider, "Depth", " %", 1);

    slider.setValue (4.25, juce::sendNotificationSync); // from code: no mouse is down on the slider
    EXPECT_EQ (earlierChanges, 1);
    EXPECT_TRUE (statuses.isEmpty());

    // Ending a drag first runs the earlier callback and also sends one empty text, which clears
    // the status line. That is why the list holds a single empty string and is not itself empty.
    slider.onDragEnd();
    EXPECT_EQ (earlierDragEnds, 1);
    EXPECT_EQ (statuses, juce::StringArray { "" });

    panel.onStatusMessage = nullptr; // unset callbacks are never called
    slider.setValue (1.0, juce::sendNotificationSync);
    slider.onDragEnd();
    EXPECT_EQ (earlierDragEnds, 2);
}

TEST_F (HeaderFixture, ContentAreaSitsBelowTheHeaderAndNeverGoesNegative)
{
    struct Case
    {
        int width, height;
        juce::Rectangle<int> expected;
    };
    // The origin stays at (8, 36) whatever the size, and 16 px of width and 44 px of height are
    // taken off. 300 - 44 leaves 256; 40 - 44 would be -4 and is held at 0, as is a width of 10 -
    // 16.
    const Case cases[] = {
        { 600, 300, { 8, 36, 584, 256 } },
        { 600, 44, { 8, 36, 584, 0 } },
        { 600, 40, { 8, 36, 584, 0 } },
        { 10, 10, { 8, 36, 0, 0 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.width) + "x" + juce::String (c.height));
        panel.setSize (c.width, c.height);
        EXPECT_EQ (panel.getContentBounds(), c.expected);
    }
}

TEST_F (HeaderFixture, PaintShowsTheHeaderBandItsLineAndTheSurface)
{
    node->displayName = "Pad";
    panel.updateHeaderLabels();
    const auto shot = testing::snapshotOf (panel);
    testing::saveShot (shot, "NodeEditorPanel", "header-display-name");

    const auto surface = ZarpoLookAndFeel::getSurfaceColour();
    // The separator is the accent colour at 30 % laid over the header band, so the expected colour
    // has to be mixed in the same order as the painting.
    const auto line = surface.darker (0.1f).overlaidWith (ZarpoLookAndFeel::getAccentColour().withAlpha (0.3f));
    EXPECT_TRUE (testing::regionHolds (shot, { 20, 27, 560, 1 }, line, 6));
    EXPECT_TRUE (testing::regionHolds (shot, { 20, 40, 560, 200 }, surface, 3));
    // This stretch lies between the short display name on the left and "(Chords)" on the right, so
    // only the plain band should show there.
    EXPECT_TRUE (testing::regionHolds (shot, { 200, 8, 200, 12 }, surface.darker (0.1f), 3));
    EXPECT_GT (testing::inkCount (shot, { 8, 4, 100, 20 }, surface.darker (0.1f)), 0); // the display name
}
} // namespace zarpo
