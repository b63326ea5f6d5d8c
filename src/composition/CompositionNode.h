#pragma once

#include "composition/ModulatableParameter.h"
#include "composition/NodeConnection.h"

#include <juce_data_structures/juce_data_structures.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <random>
#include <vector>

namespace zarpo
{
/** Abstract base of every node of the graph: identity, names, connections, parameters, randomness
    and the common part of the saved "CompositionNode" tree.

    Nodes never own each other; the project owns every node and hands it the clock's lock as
    connectionLock. Connection edits and setState take that lock; getState, the parameter setters
    and the modulation calls take none.
*/
class CompositionNode
{
public:
    /** The node kind, saved as the integer "type". The numbers are fixed for every saved file. */
    enum class Type : int
    {
        Pattern = 0,
        Generator = 1,
        Playhead = 2,       // reserved: no node class exists
        Transformer = 3,
        Plugin = 4,
        Mixer = 5,
        Rhythm = 6,
        Waveform = 7,
        Slicer = 8,
        Sequencer = 9,
        MidiOutput = 10,
        MidiInput = 11,
        Group = 12,
        GroupInput = 13,
        GroupOutput = 14,
        LiveCode = 15,
        Granular = 16,
        OscInput = 17,
        OscOutput = 18,
        AudioInput = 19,
        LinkAudioInput = 20
    };

    static constexpr int lastTypeNumber = 20;

    /** The kind of a node's input or output ports. */
    enum class SignalType : int
    {
        Midi = 0,
        Audio = 1,
        Control = 2
    };

    /** Holds a node's connectionLock for its lifetime, or nothing when the node has none yet. */
    class ScopedConnectionLock
    {
    public:
        explicit ScopedConnectionLock (const CompositionNode& node) noexcept : lock (node.connectionLock)
        {
            if (lock != nullptr)
                lock->enter();
        }

        ~ScopedConnectionLock()
        {
            if (lock != nullptr)
                lock->exit();
        }

        ScopedConnectionLock (const ScopedConnectionLock&) = delete;
        ScopedConnectionLock& operator= (const ScopedConnectionLock&) = delete;

    private:
        juce::CriticalSection* lock;
    };

    //==============================================================================
    virtual SignalType getOutputSignalType() const;
    virtual SignalType getInputSignalType() const;
    /** Whether a Sequencer may drive this node's state. */
    virtual bool acceptsControlInput() const;
    /** Whether a node whose input kind is not Audio also takes an audio connection. */
    virtual bool acceptsAudioInput() const;
    /** Activity shown by the canvas (sounding notes, hits); 0 in the base. */
    virtual int getActivityCounter() const;
    virtual int getNumStates() const;
    virtual int getActiveStateIndex() const;
    virtual void setActiveState (int index);
    /** Returns the new state's index, or -1 when the node has no states or they are full. */
    virtual int addState();
    virtual int duplicateState (int index);
    virtual void deleteState (int index);

    virtual ~CompositionNode();

    /** Stores the seed and reseeds the node's generator with the standard MT19937-64 seeding. */
    virtual void setRandomSeed (std::uint64_t seed);
    virtual bool hasNonDeterministicBehavior() const;
    /** Freezing captures the current seed; a frozen node replays its random choices every loop. */
    virtual void setFrozen (bool shouldBeFrozen);

    /** One clock step of deltaBeats. [clock] under the shared lock */
    virtual void process (double deltaBeats) = 0;
    /** Back to the start position (transport stop or reset). */
    virtual void reset() = 0;

    /** The base tree; subclasses add their own attributes and children. Takes no lock. */
    virtual juce::ValueTree getState() const;
    /** Reads the base tree under connectionLock. A tree without a readable "id" keeps the id. */
    virtual void setState (const juce::ValueTree& tree);

    //==============================================================================
    /** Builds the node class that the tree's "type" names and restores it from the tree.
        Returns an empty pointer for the reserved type, for numbers outside the table and for
        kinds whose class is not part of the program; an unknown transformer word is also
        reported on the standard error stream. The new node gets a fresh id when the tree has none. */
    static std::unique_ptr<CompositionNode> createFromState (const juce::ValueTree& tree);

    /** The enumerator word of a kind ("Pattern", "LinkAudioInput"), also the preset category. */
    static const char* getTypeName (Type type) noexcept;

    Type getType() const noexcept { return type; }

    //==============================================================================
    // Connections: each takes connectionLock when set.
    /** Appends unless an input with the same sourceId, sourcePort and targetPort is present. */
    void addInput (const NodeConnection& connection);
    /** Appends unless an output with the same targetId, sourcePort and targetPort is present. */
    void addOutput (const NodeConnection& connection);
    /** Removes every input coming from sourceNodeId. */
    void removeInput (const juce::Uuid& sourceNodeId);
    /** Removes every output going to targetNodeId. */
    void removeOutput (const juce::Uuid& targetNodeId);

    const std::vector<NodeConnection>& getInputs() const noexcept { return inputs; }
    const std::vector<NodeConnection>& getOutputs() const noexcept { return outputs; }

    //==============================================================================
    // Parameters: no lock taken.
    void addModulatableParam (const juce::String& paramId, const juce::String& paramName,
                              float minValue, float maxValue, float defaultValue);
    /** The first parameter with this id, or nullptr. Allocates nothing. [any] */
    ModulatableParameter* findParam (juce::StringRef paramId) noexcept;
    const ModulatableParameter* findParam (juce::StringRef paramId) const noexcept;
    /** Sets the value clamped to the parameter's range; an unknown id does nothing. */
    void setParamValue (juce::StringRef paramId, float newValue) noexcept;
    /** Stores the offset unclamped; an unknown id does nothing. [clock] */
    void applyModulation (juce::StringRef paramId, float offset) noexcept;
    /** Sets every parameter's modulation to 0. [clock] */
    void clearModulation() noexcept;

    const std::vector<ModulatableParameter>& getParameters() const noexcept { return params; }
    std::vector<ModulatableParameter>& getParameters() noexcept { return params; }

    //==============================================================================
    std::uint64_t getRandomSeed() const noexcept { return randomSeed; }
    bool isFrozen() const noexcept { return frozen; }
    std::uint64_t getFrozenSeedState() const noexcept { return frozenSeedState; }
    /** The node's own generator; node classes draw from it. [clock, or msg while stopped] */
    std::mt19937_64& getRandomEngine() noexcept { return rng; }

    //==============================================================================
    std::function<void()> onLoopComplete;   // called when the node's loop wraps (Sequencer control)

protected:
    explicit CompositionNode (Type nodeType);
    CompositionNode (const CompositionNode&) = default;
    CompositionNode (CompositionNode&&) = default;
    CompositionNode& operator= (const CompositionNode&) = default;
    CompositionNode& operator= (CompositionNode&&) = default;

private:
    Type type;

public:
    juce::Uuid id;
    juce::String name;
    juce::String displayName;
    juce::String groupId;           // id text of the enclosing group, empty when not grouped
    float posX = 0.0f, posY = 0.0f; // canvas position
    int ratioNum = 1, ratioDen = 1; // clock ratio, written by the clock when the node joins a track

protected:
    std::vector<NodeConnection> inputs;
    std::vector<NodeConnection> outputs;
    std::vector<ModulatableParameter> params;

public:
    juce::CriticalSection* connectionLock = nullptr;   // the clock's lock, not owned; set by the project

protected:
    std::uint64_t randomSeed = 0;
    std::mt19937_64 rng { std::mt19937_64::default_seed };
    bool frozen = false;
    std::uint64_t frozenSeedState = 0;
};
} // namespace zarpo
