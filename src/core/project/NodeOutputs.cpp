/*
 * Looks one connection ahead from a node and no further, so an instrument that reaches the Mixer
 * only through an effect gives false for feedsMixer and true for feedsEffect.
 */
#include "core/project/NodeOutputs.h"

#include "composition/PluginNode.h"
#include "core/ZarpoProject.h"

namespace zarpo::nodeoutputs
{
bool feedsMixer (const ZarpoProject& project, const CompositionNode& node)
{
    for (const auto& c : node.getOutputs())
        if (auto* to = project.findNodeById (c.targetId); to != nullptr && to->getType() == CompositionNode::Type::Mixer)
            return true;
    return false;
}

bool feedsEffect (const ZarpoProject& project, const CompositionNode& node)
{
    // A target id without a node gives null, which the cast passes on as null, so the connection
    // is skipped.
    for (const auto& c : node.getOutputs())
        if (auto* to = dynamic_cast<const PluginNode*> (project.findNodeById (c.targetId)); to != nullptr && to->isEffect)
            return true;
    return false;
}

bool isInstrument (const PluginNode& node) noexcept { return ! node.isEffect && ! node.isMidiEffect; }
} // namespace zarpo::nodeoutputs
