#include "ui/MainComponent.h"

#include "audio/MixerChannelPlugin.h"
#include "composition/GroupNode.h"
#include "composition/MixerNode.h"
#include "composition/PluginNode.h"
#include "core/Logger.h"
#include "core/ZarpoProject.h"
#include "engine/AudioTrack.h"
#include "ui/canvas/MixerNodeComponent.h"
#include "ui/canvas/NodeCanvas.h"
#include "ui/canvas/NodeComponent.h"

#include <cmath>
#include <set>

namespace zarpo
{
//==============================================================================
// The Mixer

void MainComponent::ensureMixerNode()
{
    if (mixerNode != nullptr)
        return;

    auto mixer = std::make_unique<MixerNode>();
    mixer->name = "Mixer";
    mixer->posX = 1100.0f;
    mixer->posY = 250.0f;
    mixerNode = mixer.get();
    canvas->addNode (mixerNode);
    project->addNode (std::move (mixer));
}

void MainComponent::reattachMixerNode()
{
    mixerNode = nullptr;
    for (const auto& node : project->getNodes())
        if (node->getType() == CompositionNode::Type::Mixer)
        {
            mixerNode = node.get();
            return;
        }
}

void MainComponent::assignGroupIfNeeded (CompositionNode* node)
{
    const auto groupId = canvas->getOpenGroupId();
    if (groupId.isEmpty() || node == nullptr)
        return;

    node->groupId = groupId;
    for (const auto& candidate : project->getNodes())
        if (auto* group = dynamic_cast<GroupNode*> (candidate.get()); group != nullptr && group->id.toString() == groupId)
            group->addChild (node->id.toString());
}

engine::AudioTrack* MainComponent::trackForPluginNode (PluginNode* node)
{
    if (node->track != nullptr)
        return node->track.get();
    if (node->plugin == nullptr)
        return nullptr;
    auto* owner = node->plugin->getOwnerTrack();
    if (owner != nullptr)
    {
        // The clock thread plays notes into this track: it is swapped under the clock lock.
        const juce::ScopedLock sl (project->getClock().getLock());
        node->track = owner;
    }
    return owner;
}

void MainComponent::connectToMixer (PluginNode* node)
{
    if (node == nullptr)
        return;
    if (canvas->getOpenGroupId().isNotEmpty())
    {
        connectToGroupOutput (node);
        return;
    }
    if (mixerNode == nullptr)
        return;

    if (auto* track = trackForPluginNode (node))
    {
        project->routeTrackToMaster (track);
        track->setMute (false);
    }

    auto* mixer = dynamic_cast<MixerNode*> (mixerNode);
    const int channelCount = mixer != nullptr ? mixer->getChannelCount() : MixerNode::defaultChannelCount;
    std::set<int> usedPorts;
    for (const auto& input : mixerNode->getInputs())
        usedPorts.insert (input.targetPort);

    int channel = -1;
    for (int port = 0; port < channelCount && channel < 0; ++port)
        if (usedPorts.count (port) == 0)
            channel = port;

    if (channel < 0)
    {
        if (mixer == nullptr || channelCount > 15)
        {
            ZARPO_LOG (LogLevel::Info, "Mixer is full (16 channels)  -  cannot connect");
            return;
        }
        // The bus returns sit just above the channels: growing moves them out of the way first.
        project->growMixerChannels (mixer);
        channel = channelCount;
    }

    const NodeConnection edge { node->id, mixerNode->id, 0, channel };
    node->addOutput (edge);
    mixerNode->addInput (edge);

    project->insertMixerChannelPlugin (node);
    if (auto* channelPlugin = project->findMixerChannelPlugin (node))
    {
        channelPlugin->setSlotActive (channel, true);
        if (mixer != nullptr && channel < MixerChannelPlugin::numSlots)
        {
            const auto state = mixer->getChannelState (channel);
            auto& slot = channelPlugin->slots[(size_t) channel];
            slot.gain = state.volumeDb <= -100.0f ? 0.0f : std::pow (10.0f, state.volumeDb * 0.05f);
            slot.pan = state.pan;
            slot.muted = state.muted;
        }
    }

    auto* nodeBox = canvas->findNodeComponentForNode (node);
    auto* mixerBox = canvas->findNodeComponentForNode (mixerNode);
    if (nodeBox != nullptr && mixerBox != nullptr)
    {
        if (auto* mixerComponent = dynamic_cast<MixerNodeComponent*> (mixerBox))
            mixerComponent->updatePortCount();
        canvas->createVisualConnection (nodeBox, mixerBox, channel, 0);
    }

    if (node->isEffect)
    {
        // An effect sounds only when what plays into it does; further upstream stays as it is.
        for (const auto& input : node->getInputs())
            if (auto* source = dynamic_cast<PluginNode*> (project->findNodeById (input.sourceId)))
                if (auto* track = trackForPluginNode (source))
                {
                    track->setMute (false);
                    ZARPO_LOG (LogLevel::Info, "Unmuted upstream '%s' for effect -> mixer connection", source->name.toRawUTF8());
                }
    }

    ZARPO_LOG (LogLevel::Info, "Connected %s -> Mixer", node->name.toRawUTF8());
}

void MainComponent::connectToGroupOutput (CompositionNode* node)
{
    const auto groupId = canvas->getOpenGroupId();
    if (node == nullptr || groupId.isEmpty())
        return;

    CompositionNode* pin = nullptr;
    for (const auto& candidate : project->getNodes())
        if (candidate->getType() == CompositionNode::Type::GroupOutput && candidate->groupId == groupId)
        {
            pin = candidate.get();
            break;
        }
    if (pin == nullptr)
        return;

    std::set<int> usedPorts;
    for (const auto& input : pin->getInputs())
        usedPorts.insert (input.targetPort);
    int port = 0;
    while (usedPorts.count (port) != 0)
        ++port;

    const NodeConnection edge { node->id, pin->id, 0, port };
    node->addOutput (edge);
    pin->addInput (edge);
    project->wireConnection (node, pin);

    if (auto* pinBox = canvas->findNodeComponentForNode (pin))
    {
        pinBox->updateVisualState();
        if (auto* nodeBox = canvas->findNodeComponentForNode (node))
            canvas->createVisualConnection (nodeBox, pinBox, port, 0);
    }
    ZARPO_LOG (LogLevel::Info, "Connected %s -> Group Output", node->name.toRawUTF8());
}

bool MainComponent::connectNodeToPlugin (CompositionNode* source, PluginNode* target)
{
    if (source == nullptr || target == nullptr)
        return false;
    // A loop of notes would hand the same event round for ever: such an edge is never made.
    if (project->wouldCloseNoteCycle (source, target))
    {
        ZARPO_LOG (LogLevel::Info, "Not connecting %s -> %s: it would close a note cycle", source->name.toRawUTF8(),
                   target->name.toRawUTF8());
        return false;
    }

    const NodeConnection edge { source->id, target->id, 0, 0 };
    source->addOutput (edge);
    target->addInput (edge);
    project->wireConnection (source, target);

    auto* sourceBox = canvas->findNodeComponentForNode (source);
    auto* targetBox = canvas->findNodeComponentForNode (target);
    if (sourceBox != nullptr && targetBox != nullptr)
        canvas->createVisualConnection (sourceBox, targetBox, 0, 0);
    ZARPO_LOG (LogLevel::Info, "Connected %s -> %s", source->name.toRawUTF8(), target->name.toRawUTF8());
    return true;
}
} // namespace zarpo
