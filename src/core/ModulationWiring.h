#pragma once

#include "engine/AutomatableParameter.h"

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>
#include <vector>

namespace zarpo
{
class CompositionNode;
class ModTarget;
class ModulationMatrix;

namespace engine
{
class Plugin;
}

/** Ties the modulation matrix's targets to the node parameters and plug-in parameters they drive:
    target ids, registration, the route caches of the clock step and the plug-in writer's values.

    Registration and the cache build run on msg, the swap into place under the clock lock; the
    base-value sync and the node writes on clock under the clock lock; the writer collects under the clock lock and writes on msg after it. */
class ModulationWiring
{
public:
    /** What a target id names. */
    struct ResolvedId
    {
        enum class Kind
        {
            Nothing,
            NodeParameter,
            PluginParameter
        };

        Kind kind = Kind::Nothing;
        juce::String nodeIdText;
        juce::String parameterId;   // the node parameter's id, or the engine parameter's id
    };

    /** A node parameter that some route targets. None of the pointers owns anything. */
    struct CachedNodeModEntry
    {
        CompositionNode* node = nullptr;
        juce::String paramId;
        ModTarget* target = nullptr;
        int paramIndex = -1;    // where the parameter was at the rebuild; checked by id before use
    };

    /** A plug-in parameter that some route targets. */
    struct CachedPluginModEntry
    {
        CompositionNode* node = nullptr;
        engine::AutomatableParameter* parameter = nullptr;
        ModTarget* target = nullptr;
    };

    /** The engine plug-in of a plug-in node, or null for every other node. [msg, clock] */
    using PluginOfNode = std::function<engine::Plugin* (CompositionNode&)>;

    //==============================================================================
    /** The node's id as 32 lower-case hexadecimal digits. */
    static juce::String nodeIdText (const CompositionNode& node);
    /** ":plugin:" after the first character: a plug-in parameter; else a ":" after the first
        character: a node parameter, split at the first ":"; else nothing. */
    static ResolvedId resolve (const juce::String& targetId);

    /** Registers the node's parameters, then every automatable parameter of plugin (may be null),
        each as a fresh target whose base is the current value. Replaces targets of the same ids. [msg] */
    static void registerNodeTargets (ModulationMatrix& matrix, CompositionNode& node, engine::Plugin* plugin);
    /** Unregisters the same ids; the matrix removes the routes to them. [msg] */
    static void unregisterNodeTargets (ModulationMatrix& matrix, CompositionNode& node, engine::Plugin* plugin);

    //==============================================================================
    /** Both caches, built away from the clock and then swapped in. */
    struct Caches
    {
        std::vector<CachedNodeModEntry> nodeEntries;
        std::vector<CachedPluginModEntry> pluginEntries;
    };

    /** The targets that routes use, in ascending id order, matched to the nodes (the first node of
        an id wins). Allocates. [msg] */
    static Caches buildCaches (const ModulationMatrix& matrix, const std::vector<std::unique_ptr<CompositionNode>>& nodes,
                               const PluginOfNode& pluginOfNode);
    /** Swaps the caches in; the old ones are left in caches, to be freed outside the clock lock.
        Call under the clock lock. */
    void adoptCaches (Caches& caches) noexcept;
    /** Leaves both caches unused until the next adoptCaches, which frees their entries off the
        clock thread. [clock] under the clock lock */
    void suspendCaches() noexcept { cachesInUse = false; }
    /** buildCaches and adoptCaches in one. Allocates. [msg] under the clock lock */
    void rebuildCaches (const ModulationMatrix& matrix, const std::vector<std::unique_ptr<CompositionNode>>& nodes,
                        const PluginOfNode& pluginOfNode);

    /** Each cached node parameter's value becomes its target's base value, and each cached plug-in
        parameter's current value (or, while modulated, the value it had before) its target's. [clock] */
    void syncBaseValues() noexcept;
    /** Each cached node parameter receives its target's value minus its base as modulation. [clock] */
    void writeModulationToNodes() noexcept;

    const std::vector<CachedNodeModEntry>& getNodeEntries() const noexcept { return nodeModCache; }
    bool areCachesInUse() const noexcept { return cachesInUse; }
    const std::vector<CachedPluginModEntry>& getPluginEntries() const noexcept { return pluginModCache; }

    //==============================================================================
    /** Takes the plug-in parameters to write from the plug-in cache: those whose target differs
        from its base by more than 1e-7, and, once, each one that stopped being modulated, with the
        value it had before modulation first moved it. A cache that is not current gives nothing
        (and forgets nothing). Call under the clock lock. [msg] */
    void collectPluginWrites (bool cacheIsCurrent);
    /** Writes what the last collect took, synchronously, outside the clock lock. [msg] */
    void writeCollectedPluginValues();

private:
    struct PendingWrite
    {
        engine::AutomatableParameter::Ptr parameter;
        float value = 0.0f;
    };

    struct ModulatedParameter
    {
        engine::AutomatableParameter::Ptr parameter;
        float valueBeforeModulation = 0.0f;
        bool seen = false;
    };

    // clock, under the clock lock
    std::vector<CachedNodeModEntry> nodeModCache;
    std::vector<CachedPluginModEntry> pluginModCache;
    bool cachesInUse = true;
    // msg
    std::vector<PendingWrite> pendingWrites;
    std::vector<ModulatedParameter> modulatedParameters;
};
} // namespace zarpo
