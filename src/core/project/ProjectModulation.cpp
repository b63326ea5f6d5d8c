#include "core/project/ProjectModulation.h"

#include "composition/PluginNode.h"
#include "core/ZarpoProject.h"
#include "modulation/ModulationMatrix.h"

#include "engine/plugins/ExternalPlugin.h"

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

void ProjectModulation::applyPluginModulationOnMessageThread()
{
    {
        const juce::ScopedLock sl (project.getClock().getLock());
        // While stopped no clock step rebuilds the cache, so a parameter whose route went away
        // would wait for the next play to get its value back; the cache is rebuilt here instead.
        if (! project.isPlaying() && project.getEdit() != nullptr)
            rebuildModulationCacheIfNeeded();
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

    modulationWiring.rebuildCaches (matrix, project.getNodes(), [] (CompositionNode& node) { return pluginOf (node); });
    cachedRoutingVersion = version;
}

void ProjectModulation::syncModTargetBaseValues() noexcept
{
    rebuildModulationCacheIfNeeded();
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

// The grain players come with the Granular nodes; until then the cache has nothing to hold.
void ProjectModulation::rebuildGranularPluginCacheIfNeeded() noexcept
{
    if (modulationCacheDirty)
        modulationCacheDirty = false;
}

void ProjectModulation::syncGranularParams() noexcept
{
    rebuildGranularPluginCacheIfNeeded();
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
