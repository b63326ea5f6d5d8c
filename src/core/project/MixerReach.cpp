#include "core/project/MixerReach.h"

#include "composition/PluginNode.h"
#include "core/ZarpoProject.h"
#include "core/project/NodeOutputs.h"

#include <unordered_set>
#include <vector>

namespace zarpo::mixerreach
{
namespace
{
/** A Mixer bus, a Waveform, Slicer, Granular or audio input plays into the effect: that source's
    own routing decides where the effect's track is heard. */
bool takesASourceOtherThanPlugins (const ZarpoProject& project, const CompositionNode& node)
{
    for (const auto& c : node.getInputs())
        if (auto* from = project.findNodeById (c.sourceId); from != nullptr && dynamic_cast<const PluginNode*> (from) == nullptr)
            return true;
    return false;
}
} // namespace

bool reachesMixer (const ZarpoProject& project, const CompositionNode& node)
{
    std::unordered_set<const CompositionNode*> visited { &node };
    std::vector<const CompositionNode*> pending { &node };
    while (! pending.empty())
    {
        const auto* at = pending.back();
        pending.pop_back();
        for (const auto& c : at->getOutputs())
        {
            const auto* to = project.findNodeById (c.targetId);
            if (to == nullptr)
                continue;
            if (to->getType() == CompositionNode::Type::Mixer)
                return true;
            // Only audio goes on: a node that sends notes starts a new sound of its own.
            if (to->getOutputSignalType() == CompositionNode::SignalType::Audio && visited.insert (to).second)
                pending.push_back (to);
        }
    }
    return false;
}

void updatePluginTrackMutes (ZarpoProject& project)
{
    for (const auto& n : project.getNodes())
    {
        auto* node = dynamic_cast<PluginNode*> (n.get());
        if (node == nullptr || node->track == nullptr || node->isMidiEffect)
            continue;
        // An instrument that plays straight to the master, and an effect fed by another kind of
        // source, keep what their own routing gave them.
        if (! node->isEffect && ! nodeoutputs::feedsEffect (project, *node))
            continue;
        if (node->isEffect && takesASourceOtherThanPlugins (project, *node))
            continue;
        const bool mute = ! reachesMixer (project, *node);
        if (node->track->isMuted() != mute)
            node->track->setMute (mute);
    }
}
} // namespace zarpo::mixerreach
