#include "audio/LinkAudioInputPlugin.h"

namespace zarpo
{
const char* LinkAudioInputPlugin::xmlTypeName = "linkAudioInput";

LinkAudioInputPlugin::LinkAudioInputPlugin (engine::PluginCreationInfo info) : Plugin (info) {}

LinkAudioInputPlugin::~LinkAudioInputPlugin() = default;

void LinkAudioInputPlugin::applyToBuffer (const engine::PluginRenderContext& rc)
{
    juce::ScopedNoDenormals noDenormals;
    if (rc.destBuffer == nullptr || rc.bufferNumSamples < 1)
        return;

    for (int ch = 0; ch < rc.destBuffer->getNumChannels(); ++ch)
        rc.destBuffer->clear (ch, rc.bufferStartSample, rc.bufferNumSamples);
}

void LinkAudioInputPlugin::setController (LinkAudioController* newController)
{
    const juce::SpinLock::ScopedLockType sl (lock);
    controller = newController;
    hasSource = false;
    subscribedChannel = 0;
    receiving = false;
}

LinkAudioController* LinkAudioInputPlugin::getController() const
{
    const juce::SpinLock::ScopedLockType sl (lock);
    return controller;
}

void LinkAudioInputPlugin::subscribe (std::uint64_t channelId)
{
    const juce::SpinLock::ScopedLockType sl (lock);
    hasSource = controller != nullptr && channelId != 0;
    subscribedChannel = hasSource ? channelId : 0;
    receiving = false;
}

void LinkAudioInputPlugin::unsubscribe()
{
    const juce::SpinLock::ScopedLockType sl (lock);
    hasSource = false;
    subscribedChannel = 0;
    receiving = false;
}

bool LinkAudioInputPlugin::isSubscribed() const
{
    const juce::SpinLock::ScopedLockType sl (lock);
    return hasSource;
}
} // namespace zarpo
