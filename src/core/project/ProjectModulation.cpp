#include "core/project/ProjectModulation.h"

#include "audio/GranularPlugin.h"
#include "composition/Granular.h"
#include "composition/PluginNode.h"
#include "core/MessageThread.h"
#include "core/ZarpoProject.h"
#include "modulation/ModulationMatrix.h"

#include "engine/plugins/ExternalPlugin.h"

#include <algorithm>
#include <cmath>

namespace zarpo
{
namespace
{
engine::Plugin* pluginOf (CompositionNode& node)
{
    auto* pluginNode = dynamic_cast<PluginNode*> (&node);
    return pluginNode != nullptr ? pluginNode->plugin.get() : nullptr;
}
} // namespace

void ProjectModulation::registerGlobalTargets (double baseTempoBpm)
{
    auto target = std::make_shared<ModTarget> ("global:tempo", "Global:Tempo (BPM)", 20.0f, 300.0f, 120.0f);
    {
        const juce::ScopedLock sl (project.getClock().getLock());
        std::swap (tempoTarget, target);
    }
    tempoTarget->setBaseValue ((float) baseTempoBpm);
    project.getModulationMatrix().registerTarget (tempoTarget);
}

void ProjectModulation::registerNodeTargets (CompositionNode* node)
{
    if (node == nullptr)
        return;
    ModulationWiring::registerNodeTargets (project.getModulationMatrix(), *node, pluginOf (*node));
    ++registrationCounts[node->id].registered;
}

void ProjectModulation::unregisterNodeTargets (CompositionNode* node)
{
    if (node == nullptr)
        return;
    ModulationWiring::unregisterNodeTargets (project.getModulationMatrix(), *node, pluginOf (*node));
    registrationCounts.erase (node->id);
    // The route cache may point at the targets just released.
    cachedRoutingVersion = -1;
}

ProjectModulation::RegistrationCounts ProjectModulation::getRegistrationCounts (const juce::Uuid& nodeId) const
{
    const auto found = registrationCounts.find (nodeId);
    return found != registrationCounts.end() ? found->second : RegistrationCounts {};
}

void ProjectModulation::deferredRegisterPluginTargetsWhenReady (const juce::Uuid& nodeId, int triesLeft)
{
    if (triesLeft <= 0)
        return;

    auto* pluginNode = dynamic_cast<PluginNode*> (project.findNodeById (nodeId));
    if (pluginNode == nullptr)
        return;
    auto* hosted = dynamic_cast<engine::ExternalPlugin*> (pluginNode->plugin.get());
    if (hosted == nullptr)
        return;

    if (hosted->getAudioPluginInstance() == nullptr || hosted->isInitialisingAsync())
    {
        ++registrationCounts[nodeId].waiting;
        juce::Timer::callAfterDelay (250, [this, liveness = alive, nodeId, triesLeft]
        {
            if (liveness.expired())
                return;
            if (auto found = registrationCounts.find (nodeId); found != registrationCounts.end())
                --found->second.waiting;
            deferredRegisterPluginTargetsWhenReady (nodeId, triesLeft - 1);
        });
        return;
    }

    const juce::ScopedLock sl (project.getClock().getLock());
    registerNodeTargets (pluginNode);
    cachedRoutingVersion = -1;
}

void ProjectModulation::reserveGranularCache()
{
    size_t granularNodes = 0;
    for (auto& node : project.getNodes())
        granularNodes += node->getType() == CompositionNode::Type::Granular ? 1 : 0;
    if (granularPluginCache.capacity() >= granularNodes)
        return;

    std::vector<CachedGranularPluginEntry> bigger;
    bigger.reserve (std::max<size_t> ({ granularNodes, 2 * granularPluginCache.capacity(), 16 }));
    {
        const juce::ScopedLock sl (project.getClock().getLock());
        granularPluginCache.swap (bigger);
        modulationCacheDirty = true;
    }
}   // the old storage goes here, outside the lock

void ProjectModulation::refreshRouteCache()
{
    auto& matrix = project.getModulationMatrix();
    const auto version = matrix.getRoutingVersion();
    {
        const juce::ScopedLock sl (project.getClock().getLock());
        if (cachedRoutingVersion == version)
            return;
    }

    // Built here, without the clock lock: only this thread changes the nodes and the matrix.
    auto caches = ModulationWiring::buildCaches (matrix, project.getNodes(), [] (CompositionNode& node) { return pluginOf (node); });
    {
        const juce::ScopedLock sl (project.getClock().getLock());
        if (matrix.getRoutingVersion() != version)
            return;
        modulationWiring.adoptCaches (caches);
        cachedRoutingVersion = version;
    }
}   // the old caches are freed here, outside the lock

bool ProjectModulation::isRouteCacheStale() const
{
    if (project.getEdit() == nullptr)
        return false;
    const juce::ScopedLock sl (project.getClock().getLock());
    return cachedRoutingVersion != project.getModulationMatrix().getRoutingVersion();
}

void ProjectModulation::applyPluginModulationOnMessageThread()
{
    if (project.getEdit() != nullptr)
        refreshRouteCache();
    {
        const juce::ScopedLock sl (project.getClock().getLock());
        modulationWiring.collectPluginWrites (cachedRoutingVersion == project.getModulationMatrix().getRoutingVersion());
    }
    // Outside the clock lock, so no plug-in parameter listener runs under it.
    modulationWiring.writeCollectedPluginValues();
}

//==============================================================================
// Real-time: [clock] -------------------------------------------------------
void ProjectModulation::rebuildModulationCacheIfNeeded() noexcept
{
    auto& matrix = project.getModulationMatrix();
    const auto version = matrix.getRoutingVersion();
    if (cachedRoutingVersion == version)
        return;

    if (! messagethread::isCurrent())
    {
        // Building allocates: the message thread's frame does it (refreshRouteCache). Until then
        // the steps keep the cache they have, which stays safe to use: whatever it points at is
        // released only after invalidateRouteCache, and then it is set aside here (its entries
        // own strings, which must not be freed on this thread).
        if (cachedRoutingVersion == -1)
            modulationWiring.suspendCaches();
        return;
    }

    modulationWiring.rebuildCaches (matrix, project.getNodes(), [] (CompositionNode& node) { return pluginOf (node); });
    cachedRoutingVersion = version;
}

void ProjectModulation::syncModTargetBaseValues() noexcept
{
    rebuildModulationCacheIfNeeded();
    // A built-in instrument's settings may have been set by a preset, an editor or a patch since the
    // last step: its node parameters take them first, so the bases below are the current values.
    for (auto& node : project.getNodes())
        if (node->getType() == CompositionNode::Type::Plugin)
            static_cast<PluginNode&> (*node).adoptLiveSettings();
    modulationWiring.syncBaseValues();
}

void ProjectModulation::setTempoBaseValue (double baseTempoBpm) noexcept
{
    if (tempoTarget != nullptr)
        tempoTarget->setBaseValue ((float) baseTempoBpm);
}

void ProjectModulation::processAutomation() noexcept
{
    auto& clock = project.getClock();
    project.getModulationMatrix().processAutomationSources (clock.getCurrentBeat(), clock.getMasterTempo());
}

void ProjectModulation::writeModulationToNodes() noexcept
{
    rebuildModulationCacheIfNeeded();
    modulationWiring.writeModulationToNodes();
}

void ProjectModulation::forgetGranularPlugins() noexcept
{
    granularPluginCache.clear();   // the entries hold plain pointers: the storage stays
    modulationCacheDirty = true;
}

void ProjectModulation::rebuildGranularPluginCacheIfNeeded() noexcept
{
    if (! modulationCacheDirty.exchange (false))
        return;
    granularPluginCache.clear();
    if (project.getEdit() == nullptr)
        return;

    static const char* const paramIds[] = { "position", "grainSize", "density", "scatter",
                                            "pitch", "panSpread", "reverseProb", "gain" };
    for (auto& node : project.getNodes())
    {
        if (node->getType() != CompositionNode::Type::Granular)
            continue;
        auto& granular = static_cast<Granular&> (*node);
        // The player was resolved on the node's own track when it was wired.
        auto* player = dynamic_cast<GranularPlugin*> (granular.player.get());
        if (player == nullptr || granularPluginCache.size() == granularPluginCache.capacity())
            continue;
        player->setAudioData (&granular.audioBuffer, granular.audioSampleRate, &granular.bufferLock);
        CachedGranularPluginEntry entry;
        entry.node = &granular;
        entry.plugin = player;
        for (size_t i = 0; i < entry.params.size(); ++i)
            entry.params[i] = granular.findParam (paramIds[i]);
        granularPluginCache.push_back (entry);
    }
}

void ProjectModulation::syncGranularParams() noexcept
{
    rebuildGranularPluginCacheIfNeeded();
    const bool playing = project.isPlaying();
    for (const auto& entry : granularPluginCache)
    {
        if (entry.node == nullptr || entry.plugin == nullptr)
            continue;
        auto& player = *entry.plugin;
        RelaxedAtomic<float>* fields[] = { &player.position, &player.grainSize, &player.density, &player.scatter,
                                           &player.pitch, &player.panSpread, &player.reverseProb, &player.gain };
        for (size_t i = 0; i < entry.params.size(); ++i)
            if (const auto* param = entry.params[i])
                *fields[i] = param->getEffectiveValue();

        const auto mode = entry.node->granularMode.load (std::memory_order_relaxed);
        if (player.granularMode.exchange (mode) != mode)
            player.resetRequested = true;
        player.envelopeType = entry.node->envelopeType.load (std::memory_order_relaxed);
        if (player.transportPlaying.exchange (playing) && ! playing)
            player.resetRequested = true;
    }
}

void ProjectModulation::applyTempoModulation (double baseTempoBpm) noexcept
{
    if (tempoTarget == nullptr)
        return;

    // The tempo target's range ends at 300 BPM, the clock's at 999: while nothing modulates the
    // tempo, the project's own tempo holds, not the target's clamped copy of it.
    auto& clock = project.getClock();
    const auto modulatedTempo = (double) tempoTarget->getValue();
    const bool isModulated = std::abs (modulatedTempo - (double) tempoTarget->getBaseValue()) > 1.0e-7;
    const auto tempo = isModulated ? modulatedTempo : baseTempoBpm;
    if (std::abs (tempo - clock.getMasterTempo()) > 0.01)
        clock.setMasterTempo (tempo);
}
} // namespace zarpo
