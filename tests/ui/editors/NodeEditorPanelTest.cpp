#include "ui/editors/NodeEditorPanel.h"

#include "composition/CompositionNode.h"
#include "ui/editors/AudioInputEditorPanel.h"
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

#include <gtest/gtest.h>

#include <functional>
#include <type_traits>

namespace zarpo
{
namespace
{
std::unique_ptr<CompositionNode> nodeOfKind (CompositionNode::Type type)
{
    juce::ValueTree tree ("Node");
    tree.setProperty ("type", (int) type, nullptr);
    if (type == CompositionNode::Type::Transformer)
        tree.setProperty ("transformerType", "Transpose", nullptr);
    return CompositionNode::createFromState (tree);
}

enum class Made
{
    none,
    base,
    pattern,
    rhythm,
    audioInput,
    linkAudioInput
};

Made whatWasMade (const NodeEditorPanel* panel)
{
    if (panel == nullptr)
        return Made::none;
    if (dynamic_cast<const PatternEditorPanel*> (panel) != nullptr)
        return Made::pattern;
    if (dynamic_cast<const RhythmEditorPanel*> (panel) != nullptr)
        return Made::rhythm;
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
        { T::Generator, Made::base, 360 },        { T::Group, Made::base, 360 },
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
        if (panel == nullptr)
            continue;
        EXPECT_EQ (panel->node, node.get());
        EXPECT_EQ (panel->getPreferredHeight(), c.preferredHeight);
        // Nothing is wired or dragged until the main window docks the panel.
        EXPECT_EQ (panel->project, nullptr);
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
    panel->setNode (nullptr);
    EXPECT_EQ (panel->node, nullptr);
}
} // namespace zarpo

namespace zarpo
{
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
    auto is = [] (auto* kind) { return [] (const NodeEditorPanel* p) { return dynamic_cast<const std::remove_pointer_t<decltype (kind)>*> (p) != nullptr; }; };
    const Case cases[] = {
        { T::Plugin, "pravino", is ((PravinoEditorPanel*) nullptr), 400 },
        { T::Plugin, "melisk", is ((MeliskEditorPanel*) nullptr), 380 },
        { T::Plugin, "tullox", is ((TulloxEditorPanel*) nullptr), 170 },
        { T::Plugin, "zelzel", is ((ZelzelEditorPanel*) nullptr), 440 },
        { T::Plugin, "kavrik", is ((KavrikEditorPanel*) nullptr), 200 },
        { T::Plugin, "reverb", is ((InternalEffectEditorPanel*) nullptr), 130 },
        { T::Plugin, "filter", is ((InternalEffectEditorPanel*) nullptr), 130 },
        { T::Plugin, "", is ((PluginEditorPanel*) nullptr), 210 },
        { T::Waveform, "", is ((WaveformEditorPanel*) nullptr), 340 },
        { T::Slicer, "", is ((SlicerEditorPanel*) nullptr), 300 },
        { T::Granular, "", is ((GranularEditorPanel*) nullptr), 230 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String ((int) c.type) + " " + c.word);
        auto node = nodeOfKind (c.type);
        ASSERT_NE (node, nullptr);
        if (auto* plugin = dynamic_cast<PluginNode*> (node.get()))
            plugin->internalType = c.word;
        auto panel = NodeEditorPanel::createForNode (node.get());
        EXPECT_TRUE (c.isExpected (panel.get()));
        EXPECT_EQ (panel->getPreferredHeight(), c.preferredHeight);
    }
}
} // namespace zarpo
