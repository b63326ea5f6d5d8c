/*
 * Implements what the nodes of the graph share: identity, connections, parameters with modulation,
 * a seeded random generator, and saving. A saved tree becomes a node in createFromState, which
 * picks the class by type number, or by a word for transformers, and then lets setState fill it.
 * Only outgoing connections are saved and restored; the inputs list is left as it is by loading.
 * The methods that change the connection lists hold ScopedConnectionLock while they do so.
 */
#include "composition/CompositionNode.h"
#include "engine/OutsideText.h"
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
#include "composition/OscInputNode.h"
#include "composition/OscOutputNode.h"
#include "composition/Rhythm.h"
#include "composition/Sequencer.h"

#include "composition/MixerNode.h"
#include "composition/Pattern.h"
#include "composition/PluginNode.h"
#include "composition/Slicer.h"
#include "composition/Waveform.h"

#include "composition/transformers/Arpeggiator.h"
#include "composition/transformers/ChordGenerator.h"
#include "composition/transformers/EuclideanRhythm.h"
#include "composition/transformers/Humanize.h"
#include "composition/transformers/MarkovChain.h"
#include "composition/transformers/NoteFilter.h"
#include "composition/transformers/ProbabilityGate.h"
#include "composition/transformers/RandomTranspose.h"
#include "composition/transformers/ScaleQuantizer.h"
#include "composition/transformers/StyleLearner.h"
#include "composition/transformers/TransposeTransformer.h"
#include "composition/transformers/VelocityScaler.h"

#include <algorithm>
#include <iostream>

namespace zarpo
{
namespace
{
/** Reads a 64-bit seed saved as a signed integer; the text form of a loaded file included.
    Seeds at or above 2^63 are saved negative and come back with the same bits. */
std::uint64_t readSeed (const juce::var& value)
{
    // Digits are gathered in unsigned arithmetic, which wraps instead of overflowing, so the full
    // 64-bit range can be read from text.
    if (value.isString())
    {
        const auto trimmed = value.toString().trim();   // keeps the text alive while it is read
        auto text = trimmed.getCharPointer();
        const bool negative = *text == '-';
        if (negative || *text == '+')
            ++text;

        std::uint64_t magnitude = 0;
        // Stops at the first character that is not a digit: "12x" reads as 12, and text without
        // digits as 0.
        for (auto c = text.getAndAdvance(); c >= '0' && c <= '9'; c = text.getAndAdvance())
            magnitude = magnitude * 10u + (std::uint64_t) (c - '0');

        // "-1" becomes 0 - 1, which wraps to 2^64 - 1, the seed that seedToVar stores as -1.
        return negative ? (std::uint64_t) 0 - magnitude : magnitude;
    }

    // Goes through the signed type because converting a negative double straight to an unsigned
    // one is undefined.
    if (value.isDouble())
        return (std::uint64_t) (std::int64_t) (double) value;

    return (std::uint64_t) (juce::int64) value;
}

/** The id of a saved tree: 32 hexadecimal digits (dashes allowed); anything else gives the null id. */
juce::Uuid readNodeId (const juce::String& text)
{
    // Checked here because juce::Uuid takes any text without complaint and would make some id out
    // of a short or garbled one.
    const auto digits = text.removeCharacters ("-{}").trim();
    if (digits.length() != 32 || ! digits.containsOnly ("0123456789abcdefABCDEF"))
        return juce::Uuid::null();

    return juce::Uuid (digits);
}

juce::var seedToVar (std::uint64_t seed)
{
    // A var has no unsigned 64-bit type, so the bits are stored as signed: 2^63 is saved as -2^63,
    // and readSeed turns it back.
    return juce::var ((juce::int64) seed);
}
} // namespace

CompositionNode::CompositionNode (Type nodeType) : type (nodeType)
{
}

CompositionNode::~CompositionNode() = default;

//==============================================================================
CompositionNode::SignalType CompositionNode::getOutputSignalType() const
{
    switch (type)
    {
        case Type::Playhead:
        case Type::Plugin:
        case Type::Mixer:
        case Type::Waveform:
        case Type::Slicer:
        case Type::Granular:
        case Type::AudioInput:
        case Type::LinkAudioInput:
            return SignalType::Audio;
        case Type::Sequencer:
            return SignalType::Control;
        // A kind not named above counts as a MIDI source, so a new kind with audio or control
        // output needs its own case.
        default:
            return SignalType::Midi;
    }
}

CompositionNode::SignalType CompositionNode::getInputSignalType() const
{
    switch (type)
    {
        case Type::Pattern:
        case Type::Generator:
        case Type::Rhythm:
        case Type::Sequencer:
        case Type::LiveCode:
            return SignalType::Control;
        case Type::Plugin:
        case Type::Mixer:
        case Type::AudioInput:
        case Type::LinkAudioInput:
            return SignalType::Audio;
        // Waveform, Slicer and Granular arrive here although they put out audio: what they take in
        // is MIDI.
        default:
            return SignalType::Midi;
    }
}

// A node that keeps these defaults takes neither control nor audio input and has a single state,
// number 0. The -1 from addState and duplicateState says that no state was made.
bool CompositionNode::acceptsControlInput() const { return false; }
bool CompositionNode::acceptsAudioInput() const { return false; }
int CompositionNode::getActivityCounter() const { return 0; }
int CompositionNode::getNumStates() const { return 1; }
int CompositionNode::getActiveStateIndex() const { return 0; }
void CompositionNode::setActiveState (int) {}
int CompositionNode::addState() { return -1; }
int CompositionNode::duplicateState (int) { return -1; }
void CompositionNode::deleteState (int) {}
bool CompositionNode::hasNonDeterministicBehavior() const { return false; }

// Also restarts the generator, so setting the same seed again replays the same random sequence.
void CompositionNode::setRandomSeed (std::uint64_t seed)
{
    randomSeed = seed;
    rng.seed (seed);
}

void CompositionNode::setFrozen (bool shouldBeFrozen)
{
    // Freezing twice must not replace the remembered seed. If a node is frozen at seed 5, the seed
    // is then set to 9 and setFrozen (true) comes again, frozenSeedState stays 5.
    if (shouldBeFrozen == frozen)
        return;

    frozen = shouldBeFrozen;
    if (frozen)
        frozenSeedState = randomSeed;
}

//==============================================================================
void CompositionNode::addInput (const NodeConnection& connection)
{
    const ScopedConnectionLock sl (*this);
    // This node's own end needs no comparing. Ports count, so one source may feed target ports 0
    // and 1 as two connections, while repeating either of them adds nothing.
    const auto duplicate = std::any_of (inputs.begin(), inputs.end(), [&] (const NodeConnection& c)
    {
        return c.sourceId == connection.sourceId && c.sourcePort == connection.sourcePort
            && c.targetPort == connection.targetPort;
    });

    if (! duplicate)
        inputs.push_back (connection);
}

void CompositionNode::addOutput (const NodeConnection& connection)
{
    // Changes this node's list only; the matching input at the target has to be added there.
    const ScopedConnectionLock sl (*this);
    const auto duplicate = std::any_of (outputs.begin(), outputs.end(), [&] (const NodeConnection& c)
    {
        return c.targetId == connection.targetId && c.sourcePort == connection.sourcePort
            && c.targetPort == connection.targetPort;
    });

    if (! duplicate)
        outputs.push_back (connection);
}

void CompositionNode::removeInput (const juce::Uuid& sourceNodeId)
{
    const ScopedConnectionLock sl (*this);
    // Ports are not looked at: if a source is connected to ports 0 and 1, both connections go. An
    // unknown source changes nothing.
    inputs.erase (std::remove_if (inputs.begin(), inputs.end(),
                                  [&] (const NodeConnection& c) { return c.sourceId == sourceNodeId; }),
                  inputs.end());
}

void CompositionNode::removeOutput (const juce::Uuid& targetNodeId)
{
    // Drops every connection to that target, whatever its ports; the target's own inputs are not
    // touched.
    const ScopedConnectionLock sl (*this);
    outputs.erase (std::remove_if (outputs.begin(), outputs.end(),
                                   [&] (const NodeConnection& c) { return c.targetId == targetNodeId; }),
                   outputs.end());
}

//==============================================================================
void CompositionNode::addModulatableParam (const juce::String& paramId, const juce::String& paramName,
                                           float minValue, float maxValue, float defaultValue)
{
    // Ids are not checked for repeats. findParam returns the first match, so a second parameter
    // with the same id could not be reached through it.
    ModulatableParameter p;
    p.name = paramName;
    p.id = paramId;
    p.minValue = minValue;
    p.maxValue = maxValue;
    p.defaultValue = defaultValue;
    p.value = defaultValue;
    p.modulation = 0.0f;
    params.push_back (std::move (p));
}

ModulatableParameter* CompositionNode::findParam (juce::StringRef paramId) noexcept
{
    for (auto& p : params)
        if (p.id == paramId)
            return &p;

    // Null is the normal answer for an unknown id, and the setters below then do nothing.
    return nullptr;
}

const ModulatableParameter* CompositionNode::findParam (juce::StringRef paramId) const noexcept
{
    for (auto& p : params)
        if (p.id == paramId)
            return &p;

    return nullptr;
}

void CompositionNode::setParamValue (juce::StringRef paramId, float newValue) noexcept
{
    // The value is clamped before it is stored, so a caller may pass one outside the parameter's
    // range.
    if (auto* p = findParam (paramId))
        p->value = p->clampToRange (newValue);
}

void CompositionNode::applyModulation (juce::StringRef paramId, float offset) noexcept
{
    // The offset replaces the previous one instead of adding to it, and value is left alone, so
    // clearing the modulation brings the set value back. The offset is stored without a clamp.
    if (auto* p = findParam (paramId))
        p->modulation = offset;
}

void CompositionNode::clearModulation() noexcept
{
    for (auto& p : params)
        p.modulation = 0.0f;
}

//==============================================================================
juce::ValueTree CompositionNode::getState() const
{
    // Only the parameter's set value goes into the tree, never its modulation, so saving in the
    // middle of a modulation does not make the offset permanent.
    juce::ValueTree tree ("CompositionNode");
    tree.setProperty ("type", (int) type, nullptr);
    tree.setProperty ("id", id.toString(), nullptr);
    tree.setProperty ("name", name, nullptr);
    // Optional properties are written only when they say something; setState reads a missing one
    // as empty, or as not frozen.
    if (displayName.isNotEmpty())
        tree.setProperty ("displayName", displayName, nullptr);
    if (groupId.isNotEmpty())
        tree.setProperty ("groupId", groupId, nullptr);
    tree.setProperty ("posX", (double) posX, nullptr);
    tree.setProperty ("posY", (double) posY, nullptr);
    tree.setProperty ("ratioNum", ratioNum, nullptr);
    tree.setProperty ("ratioDen", ratioDen, nullptr);
    tree.setProperty ("randomSeed", seedToVar (randomSeed), nullptr);
    if (frozen)
    {
        tree.setProperty ("frozen", true, nullptr);
        tree.setProperty ("frozenSeedState", seedToVar (frozenSeedState), nullptr);
    }

    juce::ValueTree parameters ("Parameters");
    // Name, range and default are not saved. They come from the node's own parameter list, so a
    // changed range applies to older trees too.
    for (const auto& p : params)
    {
        juce::ValueTree param ("Param");
        param.setProperty ("id", p.id, nullptr);
        param.setProperty ("value", (double) p.value, nullptr);
        parameters.appendChild (param, nullptr);
    }
    tree.appendChild (parameters, nullptr);

    juce::ValueTree connections ("Connections");
    // The source id is left out because it is this node's own; setState fills it in again.
    for (const auto& c : outputs)
    {
        juce::ValueTree output ("Output");
        output.setProperty ("targetId", c.targetId.toString(), nullptr);
        output.setProperty ("sourcePort", c.sourcePort, nullptr);
        output.setProperty ("targetPort", c.targetPort, nullptr);
        connections.appendChild (output, nullptr);
    }
    tree.appendChild (connections, nullptr);

    return tree;
}

void CompositionNode::setState (const juce::ValueTree& tree)
{
    // Held for the whole load, so a thread taking the same lock cannot meet the new id together
    // with the old outputs.
    const ScopedConnectionLock sl (*this);

    // A tree without a usable id (a preset, a hand-made file) keeps the node's own id, so two
    // loaded nodes never share the null id.
    if (tree.hasProperty ("id"))
    {
        const auto loaded = readNodeId (tree["id"].toString());
        if (! loaded.isNull())
            id = loaded;
    }

    // Unlike the id, the names and the group are not kept when the tree lacks them: they become
    // empty.
    name = tree["name"].toString();
    displayName = tree.getProperty ("displayName", juce::String()).toString();
    groupId = tree.getProperty ("groupId", juce::String()).toString();
    posX = engine::outsidetext::readFiniteFloat (tree, "posX", 0.0);
    posY = engine::outsidetext::readFiniteFloat (tree, "posY", 0.0);
    ratioNum = tree.getProperty ("ratioNum", 1);
    ratioDen = tree.getProperty ("ratioDen", 1);

    randomSeed = tree.hasProperty ("randomSeed") ? readSeed (tree["randomSeed"]) : 0;
    // The generator starts again from the seed, so a loaded node begins its random sequence anew
    // and does not resume where it stood when saved.
    rng.seed (randomSeed);

    // Set directly and not through setFrozen, which would put randomSeed in place of the saved
    // frozen seed. A tree that is not frozen leaves frozenSeedState unchanged.
    frozen = tree.getProperty ("frozen", false);
    if (frozen)
        frozenSeedState = tree.hasProperty ("frozenSeedState") ? readSeed (tree["frozenSeedState"]) : 0;

    // Matched by id, so the order of entries is free and unknown ones are skipped. A parameter the
    // tree does not mention keeps its present value; an entry without a usable number counts as 0
    // before the clamp.
    for (const auto& param : tree.getChildWithName ("Parameters"))
    {
        const auto paramId = param["id"].toString();
        if (auto* p = findParam (paramId))
            p->value = p->clampToRange (engine::outsidetext::readFiniteFloat (param, "value", 0.0));
    }

    // Cleared first, so that loading into a node that already has outputs replaces them instead of
    // adding to them.
    outputs.clear();
    for (const auto& output : tree.getChildWithName ("Connections"))
    {
        NodeConnection c;
        // Relies on the id having been settled above; reading the connections earlier would stamp
        // them with the old one.
        c.sourceId = id;
        c.targetId = readNodeId (output["targetId"].toString());
        c.sourcePort = output.getProperty ("sourcePort", 0);
        c.targetPort = output.getProperty ("targetPort", 0);
        outputs.push_back (c);
    }
}

//==============================================================================
const char* CompositionNode::getTypeName (Type t) noexcept
{
    // Has no default case, so compilers that check switches over an enum can point out a kind
    // added without a name. The empty string answers a number outside the enum.
    switch (t)
    {
        case Type::Pattern:         return "Pattern";
        case Type::Generator:       return "Generator";
        case Type::Playhead:        return "Playhead";
        case Type::Transformer:     return "Transformer";
        case Type::Plugin:          return "Plugin";
        case Type::Mixer:           return "Mixer";
        case Type::Rhythm:          return "Rhythm";
        case Type::Waveform:        return "Waveform";
        case Type::Slicer:          return "Slicer";
        case Type::Sequencer:       return "Sequencer";
        case Type::MidiOutput:      return "MidiOutput";
        case Type::MidiInput:       return "MidiInput";
        case Type::Group:           return "Group";
        case Type::GroupInput:      return "GroupInput";
        case Type::GroupOutput:     return "GroupOutput";
        case Type::LiveCode:        return "LiveCode";
        case Type::Granular:        return "Granular";
        case Type::OscInput:        return "OscInput";
        case Type::OscOutput:       return "OscOutput";
        case Type::AudioInput:      return "AudioInput";
        case Type::LinkAudioInput:  return "LinkAudioInput";
    }
    return "";
}

namespace
{
// Compared letter for letter with the saved property, so renaming one makes trees that hold the
// old word unreadable. A new transformer needs its word here and a line in createTransformer.
const char* const transformerWords[] = {
    "Probability Gate", "Transpose", "Velocity Scaler", "Note Filter", "Chord Generator", "Arpeggiator",
    "Euclidean Rhythm", "Humanize", "Scale Quantizer", "Random Transpose", "Markov Chain", "Style Learner"
};

/** The transformer class for a "transformerType" word. An empty pointer for a known word means the
    class is not part of the program; unknown words are reported by the caller. */
std::unique_ptr<CompositionNode> createTransformer (const juce::String& word, bool& known)
{
    // Reported apart from the result, because an empty pointer alone would not tell an unknown
    // word from a known one without a class.
    known = std::any_of (std::begin (transformerWords), std::end (transformerWords),
                         [&] (const char* w) { return word == w; });

    if (word == "Probability Gate")     return std::make_unique<ProbabilityGate>();
    if (word == "Transpose")            return std::make_unique<TransposeTransformer>();
    if (word == "Velocity Scaler")      return std::make_unique<VelocityScaler>();
    if (word == "Note Filter")          return std::make_unique<NoteFilter>();
    if (word == "Chord Generator")      return std::make_unique<ChordGenerator>();
    if (word == "Arpeggiator")          return std::make_unique<Arpeggiator>();
    if (word == "Euclidean Rhythm")     return std::make_unique<EuclideanRhythm>();
    if (word == "Humanize")             return std::make_unique<Humanize>();
    if (word == "Scale Quantizer")      return std::make_unique<ScaleQuantizer>();
    if (word == "Random Transpose")     return std::make_unique<RandomTranspose>();
    if (word == "Markov Chain")         return std::make_unique<MarkovChain>();
    if (word == "Style Learner")        return std::make_unique<StyleLearner>();
    return {};
}
} // namespace

std::unique_ptr<CompositionNode> CompositionNode::createFromState (const juce::ValueTree& tree)
{
    // The number comes from a file, so its range is checked before it is cast to Type. A tree
    // without the property counts as type 0.
    const int typeNumber = tree.getProperty ("type", 0);
    if (typeNumber < 0 || typeNumber > lastTypeNumber)
        return {};

    std::unique_ptr<CompositionNode> node;

    switch ((Type) typeNumber)
    {
        case Type::Pattern:
            node = std::make_unique<Pattern>();
            break;

        case Type::Mixer:
            node = std::make_unique<MixerNode>();
            break;

        case Type::Generator:
            node = std::make_unique<Generator>();
            break;

        case Type::Transformer:
        {
            const auto word = tree.getProperty ("transformerType", juce::String()).toString();
            bool known = false;
            node = createTransformer (word, known);
            // The unknown word is only logged; node stays empty and the caller receives an empty
            // pointer, which it has to check for.
            if (! known)
                std::cerr << "createFromState: unknown transformer type: " << word << std::endl;
            break;
        }

        case Type::Rhythm:          node = std::make_unique<Rhythm>(); break;
        case Type::Sequencer:       node = std::make_unique<Sequencer>(); break;
        case Type::MidiOutput:      node = std::make_unique<MidiOutputNode>(); break;
        case Type::MidiInput:       node = std::make_unique<MidiInputNode>(); break;
        case Type::AudioInput:      node = std::make_unique<AudioInputNode>(); break;
        case Type::LinkAudioInput:  node = std::make_unique<LinkAudioInputNode>(); break;
        case Type::OscInput:        node = std::make_unique<OscInputNode>(); break;
        case Type::OscOutput:       node = std::make_unique<OscOutputNode>(); break;
        case Type::Group:           node = std::make_unique<GroupNode>(); break;
        case Type::GroupInput:      node = std::make_unique<GroupInputNode>(); break;
        case Type::GroupOutput:     node = std::make_unique<GroupOutputNode>(); break;
        case Type::LiveCode:        node = std::make_unique<LiveCode>(); break;
        case Type::Plugin:          node = std::make_unique<PluginNode>(); break;
        case Type::Waveform:        node = std::make_unique<Waveform>(); break;
        case Type::Slicer:          node = std::make_unique<Slicer>(); break;
        case Type::Granular:        node = std::make_unique<Granular>(); break;

        // Kinds whose classes join the program later answer no node until they exist.
        default:
            // Playhead is the one named kind without a case of its own, so its trees end here with
            // an empty pointer.
            break;
    }

    // Runs on the finished object so that the derived class's setState is reached. The parameters
    // must be registered by then, since loading fills in existing ones and creates none.
    if (node != nullptr)
        node->setState (tree);

    return node;
}
} // namespace zarpo
