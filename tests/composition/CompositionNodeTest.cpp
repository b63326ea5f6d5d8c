/*
 * Exercises the behaviour that every composition node shares, through a bare subclass with a
 * single parameter. The tests follow a node's state from its setters into a saved tree and back:
 * connections, parameter ranges, modulation, the random seed and freezing. Damaged trees, unknown
 * kinds and extreme number texts are loaded too, to fix which defaults, clamps and refusals a
 * loader must give.
 */
#include "composition/CompositionNode.h"

#include <gtest/gtest.h>

#include <limits>

using zarpo::CompositionNode;
using zarpo::NodeConnection;

namespace
{
/** The least node: the base's behaviour for any kind, with one parameter. */
class BareNode : public CompositionNode
{
public:
    // The kind can be chosen so that the signal test can pose as any of them, even as a value that
    // is no kind at all.
    explicit BareNode (Type t = Type::Transformer) : CompositionNode (t)
    {
        // The bounds of -1 and 2 are the ones that the clamping tests below run into.
        addModulatableParam ("depth", "Depth", -1.0f, 2.0f, 0.5f);
    }

    void process (double) override {}
    void reset() override {}
};

// Properties come back from XML as text, so a load after this trip also tests the conversion from
// strings.
juce::ValueTree throughXml (const juce::ValueTree& tree)
{
    return juce::ValueTree::fromXml (*tree.createXml());
}

NodeConnection edge (const juce::Uuid& from, const juce::Uuid& to, int sourcePort, int targetPort)
{
    return NodeConnection { from, to, sourcePort, targetPort };
}
} // namespace

TEST (CompositionNode, SignalKindsFollowTheNodeKind)
{
    using T = CompositionNode::Type;
    using S = CompositionNode::SignalType;
    struct Case { T type; S output, input; };
    // In each row the output kind stands before the input kind: a Playhead takes Midi and gives
    // Audio. The last row casts 99, which names no kind, and expects Midi on both sides.
    const Case cases[] = {
        { T::Pattern, S::Midi, S::Control },      { T::Generator, S::Midi, S::Control },
        { T::Playhead, S::Audio, S::Midi },       { T::Transformer, S::Midi, S::Midi },
        { T::Plugin, S::Audio, S::Audio },        { T::Mixer, S::Audio, S::Audio },
        { T::Rhythm, S::Midi, S::Control },       { T::Waveform, S::Audio, S::Midi },
        { T::Slicer, S::Audio, S::Midi },         { T::Sequencer, S::Control, S::Control },
        { T::MidiOutput, S::Midi, S::Midi },      { T::MidiInput, S::Midi, S::Midi },
        { T::Group, S::Midi, S::Midi },           { T::LiveCode, S::Midi, S::Control },
        { T::Granular, S::Audio, S::Midi },       { T::OscInput, S::Midi, S::Midi },
        { T::OscOutput, S::Midi, S::Midi },       { T::AudioInput, S::Audio, S::Audio },
        { T::LinkAudioInput, S::Audio, S::Audio }, { (T) 99, S::Midi, S::Midi },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE ((int) c.type);
        const BareNode node (c.type);
        EXPECT_EQ (node.getOutputSignalType(), c.output);
        EXPECT_EQ (node.getInputSignalType(), c.input);
    }
}

TEST (CompositionNode, ConnectionsIgnoreDuplicatesByTheirOwnComparison)
{
    BareNode node;
    // A default-constructed Uuid is a new random one, so these are three different ids.
    const juce::Uuid a, b, x;

    // For outputs the node's own end, sourceId, is left out of the comparison, while the target
    // port counts. Two of these three edges are therefore kept.
    node.addOutput (edge (a, b, 0, 1));
    node.addOutput (edge (x, b, 0, 1));     // differs only in sourceId: a duplicate
    node.addOutput (edge (a, b, 0, 2));     // differs in targetPort: added
    ASSERT_EQ (node.getOutputs().size(), 2u);
    EXPECT_EQ (node.getOutputs()[1].targetPort, 2);

    // Inputs mirror this: targetId is the node's own end and is ignored, while the source and both
    // ports count. Three of the four edges are kept.
    node.addInput (edge (a, b, 0, 1));
    node.addInput (edge (a, x, 0, 1));      // differs only in targetId: a duplicate
    node.addInput (edge (a, b, 1, 1));
    node.addInput (edge (x, b, 0, 3));
    ASSERT_EQ (node.getInputs().size(), 3u);

    node.removeInput (a);                   // every input from a, whatever the ports
    ASSERT_EQ (node.getInputs().size(), 1u);
    EXPECT_EQ (node.getInputs()[0].sourceId, x);

    // This id is random, not null, and matches no target.
    node.removeOutput (juce::Uuid());       // absent: nothing happens
    EXPECT_EQ (node.getOutputs().size(), 2u);
    node.removeOutput (b);
    EXPECT_TRUE (node.getOutputs().empty());
}

TEST (CompositionNode, ParameterValuesStayInRangeAndModulationClampsOnlyTheEffectiveValue)
{
    BareNode node;
    // The bounds apply when the value is set, so -5 is stored as -1 and 9 as 2.
    node.setParamValue ("depth", -5.0f);
    EXPECT_FLOAT_EQ (node.findParam ("depth")->value, -1.0f);
    node.setParamValue ("depth", 9.0f);
    EXPECT_FLOAT_EQ (node.findParam ("depth")->value, 2.0f);
    // Setting an unknown parameter is ignored and must not create it.
    node.setParamValue ("missing", 1.0f);
    EXPECT_EQ (node.findParam ("missing"), nullptr);

    node.setParamValue ("depth", 1.5f);
    // The offset is stored as given, 4.0, and only the effective value stops at the bound of 2.0.
    node.applyModulation ("depth", 4.0f);
    EXPECT_FLOAT_EQ (node.findParam ("depth")->modulation, 4.0f);
    EXPECT_FLOAT_EQ (node.findParam ("depth")->getEffectiveValue(), 2.0f);
    // A second call replaces the offset. If the two added up, 4 and -4 would cancel and the
    // effective value would be 1.5 instead of -1.
    node.applyModulation ("depth", -4.0f);
    EXPECT_FLOAT_EQ (node.findParam ("depth")->getEffectiveValue(), -1.0f);
    node.clearModulation();
    EXPECT_FLOAT_EQ (node.findParam ("depth")->getEffectiveValue(), 1.5f);
}

TEST (CompositionNode, GeneratorMatchesTheStandardEngine)
{
    BareNode node;
    auto& rng = node.getRandomEngine();
    // This discards 9999 draws, so the next one is the 10000th, whose value the C++ standard fixes
    // for a default-constructed mt19937_64. A node that was never given a seed must therefore
    // start from the engine's own default.
    for (int i = 1; i < 10000; ++i)
        rng();
    EXPECT_EQ (rng(), 9981545732273789042ull);

    // Setting a seed restarts the engine, so the draws made above leave no trace in the next
    // number.
    node.setRandomSeed (12345);
    std::mt19937_64 reference (12345);
    EXPECT_EQ (node.getRandomEngine()(), reference());
}

TEST (CompositionNode, FreezingCapturesTheSeedOnceUntilUnfrozen)
{
    BareNode node;
    node.setRandomSeed (7);
    node.setFrozen (true);
    // The seed can still be changed while the node is frozen; only the captured copy stays at 7.
    node.setRandomSeed (8);
    node.setFrozen (true);                  // already frozen: keeps 7
    EXPECT_EQ (node.getFrozenSeedState(), 7u);

    // Unfreezing keeps the captured seed. The next change from unfrozen to frozen captures anew
    // and finds 8.
    node.setFrozen (false);
    EXPECT_EQ (node.getFrozenSeedState(), 7u);
    node.setFrozen (true);
    EXPECT_EQ (node.getFrozenSeedState(), 8u);
}

TEST (CompositionNode, BaseTreeRoundTripsEveryKey)
{
    BareNode node;
    node.name = "Lead";
    node.displayName = "Lead line";
    node.groupId = "0123456789abcdef0123456789abcdef";
    node.posX = 12.5f;
    node.posY = -3.0f;
    node.ratioNum = 3;
    node.ratioDen = 2;
    // The top bit is set, so the seed lies beyond the signed 64-bit range. The tree stores it as a
    // negative number, and loading must bring back the same 64 bits.
    const std::uint64_t bigSeed = (std::uint64_t (1) << 63) + 5;
    node.setRandomSeed (bigSeed);
    node.setFrozen (true);
    node.setParamValue ("depth", 1.25f);
    node.applyModulation ("depth", 0.5f);
    const juce::Uuid target;
    node.addOutput (edge (node.id, target, 1, 3));
    // This input is there to show that inputs are not saved: the tree lists one connection, and
    // the loaded node has no inputs.
    node.addInput (edge (target, node.id, 0, 0));

    const auto tree = node.getState();
    EXPECT_EQ (tree.getType().toString(), "CompositionNode");
    EXPECT_EQ (tree["id"].toString(), node.id.toString());
    EXPECT_EQ (tree["id"].toString().length(), 32);
    EXPECT_LT ((juce::int64) tree["randomSeed"], 0);
    EXPECT_EQ (tree.getChildWithName ("Connections").getNumChildren(), 1);   // outputs only

    BareNode back;
    back.setState (throughXml (tree));
    EXPECT_EQ (back.id, node.id);
    EXPECT_EQ (back.name, "Lead");
    EXPECT_EQ (back.displayName, "Lead line");
    EXPECT_EQ (back.groupId, node.groupId);
    EXPECT_FLOAT_EQ (back.posX, 12.5f);
    EXPECT_FLOAT_EQ (back.posY, -3.0f);
    EXPECT_EQ (back.ratioNum, 3);
    EXPECT_EQ (back.ratioDen, 2);
    EXPECT_EQ (back.getRandomSeed(), bigSeed);
    EXPECT_TRUE (back.isFrozen());
    EXPECT_EQ (back.getFrozenSeedState(), bigSeed);
    EXPECT_FLOAT_EQ (back.findParam ("depth")->value, 1.25f);
    // Modulation is a passing state, so only the parameter's own value of 1.25 comes back.
    EXPECT_FLOAT_EQ (back.findParam ("depth")->modulation, 0.0f);
    ASSERT_EQ (back.getOutputs().size(), 1u);
    EXPECT_EQ (back.getOutputs()[0], edge (node.id, target, 1, 3));
    EXPECT_TRUE (back.getInputs().empty());

    // Loading must reseed the engine as well as store the number, so the first draw has to equal
    // that of a fresh engine with this seed.
    std::mt19937_64 reference (bigSeed);
    EXPECT_EQ (back.getRandomEngine()(), reference());
}

TEST (CompositionNode, TreeOfAPlainNodeLeavesOutOptionalKeys)
{
    const BareNode node;
    const auto tree = node.getState();
    // These keys are written only when they say something: a name or group that is set, or a
    // frozen node. Their absence is then read as the default.
    for (auto key : { "displayName", "groupId", "frozen", "frozenSeedState" })
    {
        SCOPED_TRACE (key);
        EXPECT_FALSE (tree.hasProperty (key));
    }
    // The order of properties and children is checked too, not just their presence.
    EXPECT_EQ (tree.getPropertyName (0).toString(), "type");
    EXPECT_EQ (tree.getChild (0).getType().toString(), "Parameters");
    EXPECT_EQ (tree.getChild (1).getType().toString(), "Connections");
}

// Loading resets what the tree does not mention, so the name, ratio and seed set beforehand go
// back to their defaults. The node's id and its inputs are the exceptions and keep what they had.
TEST (CompositionNode, DamagedTreeTakesDefaultsAndClamps)
{
    BareNode node;
    node.name = "Before";
    node.ratioNum = 5;
    node.addOutput (edge (node.id, juce::Uuid(), 0, 0));
    node.addInput (edge (juce::Uuid(), node.id, 0, 0));
    const auto ownId = node.id;

    juce::ValueTree tree ("CompositionNode");
    juce::ValueTree params ("Parameters");
    // An entry is recognised by its "id" property and not by its element name, so "Anything" is
    // accepted. Its value of 50 is clamped to the upper bound of 2.
    params.appendChild (juce::ValueTree ("Anything").setProperty ("id", "depth", nullptr).setProperty ("value", 50.0, nullptr), nullptr);
    // An entry for a parameter that the node lacks is skipped without disturbing the others.
    params.appendChild (juce::ValueTree ("Param").setProperty ("id", "unknown", nullptr).setProperty ("value", 1.0, nullptr), nullptr);
    tree.appendChild (params, nullptr);
    const juce::Uuid writer, target;
    juce::ValueTree connections ("Connections");
    // Without port properties both ports read as 0, and the source is the node itself.
    connections.appendChild (juce::ValueTree ("Output").setProperty ("targetId", target.toString(), nullptr), nullptr);
    tree.appendChild (connections, nullptr);

    node.setState (tree);
    EXPECT_EQ (node.id, ownId);             // no "id": kept
    EXPECT_TRUE (node.name.isEmpty());
    EXPECT_EQ (node.ratioNum, 1);
    EXPECT_EQ (node.getRandomSeed(), 0u);
    EXPECT_FALSE (node.isFrozen());
    EXPECT_FLOAT_EQ (node.findParam ("depth")->value, 2.0f);
    ASSERT_EQ (node.getOutputs().size(), 1u);
    EXPECT_EQ (node.getOutputs()[0], edge (ownId, target, 0, 0));
    EXPECT_EQ (node.getInputs().size(), 1u);    // inputs untouched

    tree.setProperty ("id", "not a uuid", nullptr);
    node.setState (tree);
    EXPECT_EQ (node.id, ownId);             // unreadable: kept, never the null id

    tree.setProperty ("id", writer.toString(), nullptr);
    // Each load replaces the list of outputs, so the first entry now carries the new id and not
    // the one from the earlier loads.
    node.setState (tree);
    EXPECT_EQ (node.id, writer);
    EXPECT_EQ (node.getOutputs()[0].sourceId, writer);  // outputs follow the loaded id
}

TEST (CompositionNode, FactoryBuildsNothingForTheReservedAndUnknownKinds)
{
    // The factory answers with a null pointer for all of these, so a caller must check the result
    // before using it.
    for (int type : { 2, -1, 21, 1000 })
    {
        SCOPED_TRACE (type);
        juce::ValueTree tree ("CompositionNode");
        tree.setProperty ("type", type, nullptr);
        EXPECT_EQ (CompositionNode::createFromState (tree), nullptr);
    }
}

TEST (CompositionNode, FactoryReportsAnUnknownTransformerWord)
{
    juce::ValueTree tree ("CompositionNode");
    // For this kind the word in "transformerType" selects the class, so a word it does not know
    // leaves nothing to build.
    tree.setProperty ("type", 3, nullptr);
    tree.setProperty ("transformerType", "arpeggiator", nullptr);

    ::testing::internal::CaptureStderr();
    EXPECT_EQ (CompositionNode::createFromState (tree), nullptr);
    // The null result alone does not say why nothing was built, so the message must name the word.
    const auto err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE (err.find ("createFromState: unknown transformer type: arpeggiator"), std::string::npos);
}

TEST (CompositionNode, SeedTextWithBlanksAroundItReadsAsItsNumber)
{
    struct Case { const char* name; const char* text; std::uint64_t expected; };
    // The first number is above the signed 64-bit maximum of 9223372036854775807, so it has to be
    // read as unsigned. "-1" wraps round to 18446744073709551615, with all 64 bits set.
    const Case cases[] = {
        { "blanks both sides", "  9981545732273789042  ", 9981545732273789042ull },
        { "leading plus",      " +42",                    42 },
        { "negative wraps",    "-1 ",                     ~std::uint64_t (0) },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        juce::ValueTree tree ("CompositionNode");
        // The seed is stored as text, the form in which it arrives from a saved file.
        tree.setProperty ("randomSeed", juce::String (c.text), nullptr);
        BareNode node;
        node.setState (tree);
        EXPECT_EQ (node.getRandomSeed(), c.expected);
    }
}

TEST (CompositionNode, HugeExponentsInASavedTreeReadAsTheReadersDefaults)
{
    // Attribute texts as a saved file holds them; the framework's own number reading overflows here.
    const auto tree = juce::ValueTree::fromXml (
        "<CompositionNode type=\"3\" posX=\"1e9999999999\" posY=\"-2.5e1\">"
        "<Parameters><Param id=\"depth\" value=\"1e9999999999\"/></Parameters></CompositionNode>");

    BareNode node;
    // A value of 1.25 beforehand makes the outcomes distinct: 1.25 would mean the load was
    // skipped, 2 that the overflow was clamped to the upper bound, and 0 that the reader's default
    // was used.
    node.setParamValue ("depth", 1.25f);
    node.setState (tree);
    EXPECT_EQ (node.posX, 0.0f);
    // An ordinary exponent must still be read, so -2.5e1 gives -25.
    EXPECT_EQ (node.posY, -25.0f);
    EXPECT_EQ (node.findParam ("depth")->value, 0.0f);
}
