#pragma once

#include "core/ModulationWiring.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <map>
#include <memory>

namespace zarpo
{
class CompositionNode;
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
    /** The 60 Hz writer: modulated values into hosted plug-in parameters, outside the clock lock. */
    void applyPluginModulationOnMessageThread();

    /** A node came or went: the granular cache is rebuilt on the next step. */
    void markNodesChanged() noexcept { modulationCacheDirty = true; }
    /** The route cache points at nodes or plug-ins that are going: it is rebuilt before its next
        use. Call under the clock lock. */
    void invalidateRouteCache() noexcept { cachedRoutingVersion = -1; }

    ModTarget* getTempoTarget() noexcept { return tempoTarget.get(); }

    // Real-time: [clock] under the clock lock; allocate only when the routes changed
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
    std::atomic<bool> modulationCacheDirty { true };    // also marked by msg without the lock
    ModulationWiring modulationWiring;                  // the node and plug-in caches
    std::map<juce::Uuid, RegistrationCounts> registrationCounts;   // msg
};
} // namespace zarpo
