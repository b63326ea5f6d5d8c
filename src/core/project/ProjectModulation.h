#pragma once

#include "core/ModulationWiring.h"

#include <juce_core/juce_core.h>

#include <array>
#include <atomic>
#include <map>
#include <memory>
#include <vector>

namespace zarpo
{
class CompositionNode;
class Granular;
class GranularPlugin;
struct ModulatableParameter;
class ModTarget;
class ZarpoProject;

/** The project's aspect of modulation: targets, the tick's modulation stages, the plug-in writer. */
class ProjectModulation
{
public:
    /** projectAlive expires with the project; deferred registrations test it before they run. */
    ProjectModulation (ZarpoProject& owner, std::weak_ptr<bool> projectAlive) noexcept
        : project (owner), alive (std::move (projectAlive))
    {
    }

    // [msg]
    /** A fresh "global:tempo" target with baseTempoBpm as its base, swapped in under the clock lock. */
    void registerGlobalTargets (double baseTempoBpm);
    void registerNodeTargets (CompositionNode* node);
    void unregisterNodeTargets (CompositionNode* node);
    /** Registers a hosted plug-in's parameters as targets once it has finished initialising,
        testing again every 250 ms while tries are left. */
    void deferredRegisterPluginTargetsWhenReady (const juce::Uuid& nodeId, int triesLeft);
    /** How often a node's targets were registered, and how many deferred registrations still wait
        for its plug-in instance: a ready plug-in registers once, a MIDI effect never waits. */
    struct RegistrationCounts
    {
        int registered = 0;
        int waiting = 0;
    };
    RegistrationCounts getRegistrationCounts (const juce::Uuid& nodeId) const;
    /** The 60 Hz writer: brings the route cache up to date, then writes modulated values into
        hosted plug-in parameters, outside the clock lock. */
    void applyPluginModulationOnMessageThread();
    /** Builds the route cache anew when the routes changed and swaps it in under the clock lock,
        so no clock step has to build it. */
    void refreshRouteCache();
    /** Whether the routes changed since the route cache was built, with an edit to build it from. */
    bool isRouteCacheStale() const;

    /** A node came or went: the granular cache is rebuilt on the next step. */
    void markNodesChanged() noexcept { modulationCacheDirty = true; }
    /** A Granular track or player changed: the granular cache is rebuilt on the next step. [any] */
    void markGranularCacheDirty() noexcept { modulationCacheDirty = true; }
    /** Room in the granular cache for every Granular node, so the clock never grows it. [msg] */
    void reserveGranularCache();
    /** Empties the granular cache before a player it may point at goes; rebuilt on the next step.
        Call under the clock lock. Allocates nothing. */
    void forgetGranularPlugins() noexcept;

    /** A Granular node with the grain player on its track, and the node's eight grain parameters
        in the player's order (null where the node has no parameter of that id). */
    struct CachedGranularPluginEntry
    {
        Granular* node = nullptr;
        GranularPlugin* plugin = nullptr;
        std::array<ModulatableParameter*, 8> params {};
    };
    /** The cache as the last step left it. Read under the clock lock. */
    const std::vector<CachedGranularPluginEntry>& getGranularPluginCache() const noexcept { return granularPluginCache; }
    /** The route cache points at nodes or plug-ins that are going: it is rebuilt before its next
        use. Call under the clock lock. */
    void invalidateRouteCache() noexcept { cachedRoutingVersion = -1; }

    ModTarget* getTempoTarget() noexcept { return tempoTarget.get(); }

    // Real-time: [clock] under the clock lock; allocate nothing off the message thread
    void syncModTargetBaseValues() noexcept;
    void setTempoBaseValue (double baseTempoBpm) noexcept;
    void processAutomation() noexcept;
    void writeModulationToNodes() noexcept;
    void syncGranularParams() noexcept;
    /** While the tempo target carries modulation its value drives the clock, else baseTempoBpm. */
    void applyTempoModulation (double baseTempoBpm) noexcept;

private:
    void rebuildModulationCacheIfNeeded() noexcept;
    void rebuildGranularPluginCacheIfNeeded() noexcept;

    ZarpoProject& project;
    std::weak_ptr<bool> alive;
    std::shared_ptr<ModTarget> tempoTarget;             // swapped under the clock lock
    // clock, under the clock lock (invalidated by msg under it)
    int cachedRoutingVersion = -1;
    // shared: set by msg when a node is added or removed (outside the clock lock), taken by clock
    std::atomic<bool> modulationCacheDirty { true };
    ModulationWiring modulationWiring;                  // the node and plug-in caches
    std::vector<CachedGranularPluginEntry> granularPluginCache;   // clock; reserved and swapped by msg under the clock lock
    std::map<juce::Uuid, RegistrationCounts> registrationCounts;   // msg
};
} // namespace zarpo
