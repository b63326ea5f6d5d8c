/*
 * Links modulation routes to the parameters they move. Targets are registered under ids that
 * resolve can split again; buildCaches turns the routed ids into direct pointers and adoptCaches
 * puts them in use. The sync then feeds unmodulated values to the targets, node offsets are stored
 * on the nodes, and plug-in values are first collected and then written. The list of modulated
 * plug-in parameters is shared by the sync and the collect, so both need the same lock. Cache
 * entries are plain pointers, so the caches must be rebuilt or suspended before a node, parameter
 * or target they name goes away.
 */
#include "core/ModulationWiring.h"

#include "composition/CompositionNode.h"
#include "engine/Plugin.h"
#include "modulation/ModulationMatrix.h"
#include "modulation/PluginParameterTarget.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace zarpo
{
namespace
{
const juce::String pluginInfix (":plugin:");
// An absolute difference in the parameter's own units; a target no further than this from its base
// counts as not modulated and causes no plug-in write.
constexpr float modulationThreshold = 1.0e-7f;

int indexOfParam (const CompositionNode& node, const juce::String& paramId) noexcept
{
    const auto& params = node.getParameters();
    for (size_t i = 0; i < params.size(); ++i)
        if (params[i].id == paramId)
            return (int) i;
    return -1;
}

/** The entry's parameter: the one at the remembered index while it still has the id (one
    comparison), else the first of the node's parameters with that id. */
ModulatableParameter* findEntryParam (const ModulationWiring::CachedNodeModEntry& entry) noexcept
{
    // The index is only a shortcut: parameters may have been added, removed or reordered since the
    // cache was built. With an index of -1 the search by id is always used, and callers must
    // accept null when the id is gone.
    auto& params = entry.node->getParameters();
    if (entry.paramIndex >= 0 && (size_t) entry.paramIndex < params.size()
        && params[(size_t) entry.paramIndex].id == entry.paramId)
        return &params[(size_t) entry.paramIndex];
    return entry.node->findParam (entry.paramId);
}
} // namespace

juce::String ModulationWiring::nodeIdText (const CompositionNode& node)
{
    return node.id.toString();
}

ModulationWiring::ResolvedId ModulationWiring::resolve (const juce::String& targetId)
{
    ResolvedId resolved;
    const auto pluginAt = targetId.indexOf (pluginInfix);
    // The longer infix has to be tried first, since a plug-in id also contains a plain colon:
    // "ab:plugin:cutoff" would otherwise split into "ab" and "plugin:cutoff". Here the infix is
    // found at 2, its length is 8, and the parameter id starts at 10. An infix at 0 would leave no
    // node id, so it is not accepted.
    if (pluginAt > 0)
    {
        resolved.kind = ResolvedId::Kind::PluginParameter;
        resolved.nodeIdText = targetId.substring (0, pluginAt);
        resolved.parameterId = targetId.substring (pluginAt + pluginInfix.length());
        return resolved;
    }

    const auto colonAt = targetId.indexOfChar (':');
    if (colonAt > 0)
    {
        resolved.kind = ResolvedId::Kind::NodeParameter;
        resolved.nodeIdText = targetId.substring (0, colonAt);
        resolved.parameterId = targetId.substring (colonAt + 1);
    }
    return resolved;
}

void ModulationWiring::registerNodeTargets (ModulationMatrix& matrix, CompositionNode& node, engine::Plugin* plugin)
{
    const auto idText = nodeIdText (node);
    const auto nodeName = node.name;
    for (const auto& p : node.getParameters())
    {
        auto target = std::make_shared<ModTarget> (idText + ":" + p.id, nodeName + ":" + p.name,
                                                   p.minValue, p.maxValue, p.defaultValue);
        // The base starts at the live value rather than the default, so the target agrees with the
        // parameter before the first sync.
        target->setBaseValue (p.value);
        matrix.registerTarget (std::move (target));
    }

    if (plugin == nullptr)
        return;

    for (auto* parameter : plugin->getAutomatableParameters())
    {
        const auto range = parameter->getValueRange();
        const auto current = parameter->getCurrentValue();
        // The node id and the "plugin:" prefixed parameter id are handed over separately;
        // unregistering and resolve use them joined by a colon, as in "ab:plugin:cutoff".
        auto target = std::make_shared<PluginParameterTarget> (idText, "plugin:" + parameter->paramID,
                                                               nodeName + ":" + parameter->paramName, range.getStart(),
                                                               std::max (range.getEnd(), range.getStart()), current);
        target->setBaseValue (current);
        matrix.registerTarget (std::move (target));
    }
}

void ModulationWiring::unregisterNodeTargets (ModulationMatrix& matrix, CompositionNode& node, engine::Plugin* plugin)
{
    // The ids are derived afresh from what the node and plug-in hold now, so call this while both
    // still have the parameters they were registered with; a parameter removed earlier would keep
    // its target.
    const auto idText = nodeIdText (node);
    for (const auto& p : node.getParameters())
        matrix.unregisterTarget (idText + ":" + p.id);

    if (plugin != nullptr)
        for (auto* parameter : plugin->getAutomatableParameters())
            matrix.unregisterTarget (idText + pluginInfix + parameter->paramID);
}

//==============================================================================
void ModulationWiring::rebuildCaches (const ModulationMatrix& matrix,
                                      const std::vector<std::unique_ptr<CompositionNode>>& nodes,
                                      const PluginOfNode& pluginOfNode)
{
    auto caches = buildCaches (matrix, nodes, pluginOfNode);
    adoptCaches (caches);
}

void ModulationWiring::adoptCaches (Caches& caches) noexcept
{
    // Swapping vectors only exchanges their storage, so nothing is allocated or freed here; the
    // caller's object leaves with the old entries.
    std::swap (nodeModCache, caches.nodeEntries);
    std::swap (pluginModCache, caches.pluginEntries);
    cachesInUse = true;
}

ModulationWiring::Caches ModulationWiring::buildCaches (const ModulationMatrix& matrix,
                                                        const std::vector<std::unique_ptr<CompositionNode>>& nodes,
                                                        const PluginOfNode& pluginOfNode)
{
    Caches caches;
    std::vector<juce::String> targetIds;
    for (const auto& route : matrix.getRoutesCopy())
        targetIds.push_back (route.targetId);
    // Several routes may share a target. Sorting lets unique drop the repeats, so each target gets
    // at most one cache entry: routes to "b:x", "a:y" and "b:x" leave "a:y" and "b:x".
    std::sort (targetIds.begin(), targetIds.end());
    targetIds.erase (std::unique (targetIds.begin(), targetIds.end()), targetIds.end());
    if (targetIds.empty())
        return caches;

    // Sorted by id text, stable, so the first node of an id is the one a lookup finds.
    std::vector<std::pair<juce::String, CompositionNode*>> nodesById;
    nodesById.reserve (nodes.size());
    for (const auto& node : nodes)
        nodesById.emplace_back (nodeIdText (*node), node.get());
    std::stable_sort (nodesById.begin(), nodesById.end(), [] (const auto& a, const auto& b) { return a.first < b.first; });

    // Binary search over the sorted pairs; lower_bound stops at the first entry not below the key,
    // so the equality test is what tells a match from a neighbour.
    const auto findNode = [&nodesById] (const juce::String& idText) -> CompositionNode*
    {
        const auto found = std::lower_bound (nodesById.begin(), nodesById.end(), idText,
                                             [] (const auto& entry, const juce::String& key) { return entry.first < key; });
        return found != nodesById.end() && found->first == idText ? found->second : nullptr;
    };

    for (const auto& targetId : targetIds)
    {
        auto* target = matrix.getTarget (targetId);
        if (target == nullptr)
            continue;

        const auto resolved = resolve (targetId);
        if (resolved.kind == ResolvedId::Kind::Nothing)
            continue;

        auto* node = findNode (resolved.nodeIdText);
        if (node == nullptr)
            continue;

        if (resolved.kind == ResolvedId::Kind::NodeParameter)
        {
            // An entry is made even if the node has no such parameter at the moment. Its index is
            // then -1, and the parameter is looked up by id at each use.
            caches.nodeEntries.push_back ({ node, resolved.parameterId, target, indexOfParam (*node, resolved.parameterId) });
            continue;
        }

        auto* plugin = pluginOfNode != nullptr ? pluginOfNode (*node) : nullptr;
        if (plugin == nullptr)
            continue;

        // A plug-in that lacks the parameter adds no entry, so its route is left without effect
        // until a later build finds one.
        for (auto* parameter : plugin->getAutomatableParameters())
        {
            if (parameter->paramID == resolved.parameterId)
            {
                caches.pluginEntries.push_back ({ node, parameter, target });
                break;
            }
        }
    }
    return caches;
}

// Real-time: [clock] --------------------------------------------------------
void ModulationWiring::syncBaseValues() noexcept
{
    if (! cachesInUse)
        return;
    for (const auto& entry : nodeModCache)
        if (const auto* parameter = findEntryParam (entry))
            entry.target->setBaseValue (parameter->value);

    // A plug-in parameter's base is its current value until modulation moves it; while it is
    // modulated the value it had before stays the base.
    for (const auto& entry : pluginModCache)
    {
        if (entry.parameter == nullptr || entry.target == nullptr)
            continue;
        // Reading the current value of a modulated parameter would take the last modulated value
        // as the new base, and the offset would pile up with each pass. A base of 0.4 moved to 0.7
        // must stay 0.4.
        const auto known = std::find_if (modulatedParameters.begin(), modulatedParameters.end(),
                                         [&entry] (const auto& m) { return m.parameter.get() == entry.parameter; });
        entry.target->setBaseValue (known != modulatedParameters.end() ? known->valueBeforeModulation
                                                                       : entry.parameter->getCurrentValue());
    }
}

void ModulationWiring::writeModulationToNodes() noexcept
{
    // The offset is stored unclamped, as the node's own applyModulation does.
    if (! cachesInUse)
        return;
    // Written for each entry found, also when value and base are equal, so an offset that has
    // ended is set back to 0. A base of 0.5 and a value of 0.8 store 0.3.
    for (const auto& entry : nodeModCache)
        if (auto* parameter = findEntryParam (entry))
            parameter->modulation = entry.target->getValue() - entry.target->getBaseValue();
}

//==============================================================================
void ModulationWiring::collectPluginWrites (bool cacheIsCurrent)
{
    pendingWrites.clear();
    // Returning before the marks are touched matters: with an unusable cache nothing would be
    // seen, and each modulated parameter would be restored by mistake.
    if (! cacheIsCurrent || ! cachesInUse)
        return;

    // Mark and sweep: the marks are cleared, the cache pass sets them for parameters still
    // modulated, and the last loop restores those left unmarked.
    for (auto& modulated : modulatedParameters)
        modulated.seen = false;

    for (const auto& entry : pluginModCache)
    {
        if (entry.parameter == nullptr || entry.target == nullptr)
            continue;

        const auto value = entry.target->getValue();
        if (std::abs (value - entry.target->getBaseValue()) <= modulationThreshold)
            continue;

        auto known = std::find_if (modulatedParameters.begin(), modulatedParameters.end(),
                                   [&] (const auto& m) { return m.parameter.get() == entry.parameter; });
        if (known == modulatedParameters.end())
        {
            // Taken before this round's write goes out, so it is the value without modulation. For
            // a parameter at 0.4 whose target says 0.7, 0.4 is remembered and 0.7 queued. Later
            // rounds find the record and leave the 0.4 alone; when the modulation ends, 0.4 is
            // queued and the record erased.
            modulatedParameters.push_back ({ entry.parameter, entry.parameter->getCurrentValue(), false });
            known = std::prev (modulatedParameters.end());
        }
        known->seen = true;
        pendingWrites.push_back ({ entry.parameter, value });
    }

    // A parameter no longer modulated gets back, once, the value it had before modulation moved it.
    for (auto it = modulatedParameters.begin(); it != modulatedParameters.end();)
    {
        if (it->seen)
        {
            ++it;
            continue;
        }
        pendingWrites.push_back ({ it->parameter, it->valueBeforeModulation });
        it = modulatedParameters.erase (it);
    }
}

void ModulationWiring::writeCollectedPluginValues()
{
    // The notifications are synchronous, so a listener may run code that reaches pendingWrites.
    // Looping over a local list keeps the iteration valid if that happens.
    auto writes = std::move (pendingWrites);
    pendingWrites.clear();
    for (const auto& write : writes)
        write.parameter->setParameter (write.value, juce::sendNotificationSync);
    // Clearing drops the parameter references but keeps the capacity, which the swap then hands
    // back.
    writes.clear();
    std::swap (writes, pendingWrites);   // keeps the storage for the next collect
}
} // namespace zarpo
