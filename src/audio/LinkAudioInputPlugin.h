#pragma once

#include <cstdint>

#include "core/RelaxedAtomic.h"
#include "engine/Plugin.h"

namespace zarpo
{
class LinkAudioController;

/** Plays one Link Audio channel of a peer into a Link Audio Input node's track. The Link library
    in use carries no audio, so a subscribed channel never delivers and the track stays silent. */
class LinkAudioInputPlugin : public engine::Plugin
{
public:
    static const char* xmlTypeName;   // "linkAudioInput"

    explicit LinkAudioInputPlugin (engine::PluginCreationInfo);
    ~LinkAudioInputPlugin() override;

    juce::String getSelectableDescription() override { return "Link Audio Input Plugin"; }
    juce::String getName() const override { return "Link Audio Input"; }
    juce::String getPluginType() override { return xmlTypeName; }
    void initialise (const engine::PluginInitialisationInfo&) override {}
    void deinitialise() override {}
    /** Silence over the block range until audio of the subscription arrives. [audio] */
    void applyToBuffer (const engine::PluginRenderContext&) override;
    bool needsConstantBufferSize() override { return false; }
    void restorePluginStateFromValueTree (const juce::ValueTree&) override {}

    /** Null detaches; any change ends the subscription. [msg] */
    void setController (LinkAudioController*);
    LinkAudioController* getController() const;
    void subscribe (std::uint64_t channelId);
    void unsubscribe();
    bool isSubscribed() const;
    bool isReceiving() const noexcept { return receiving.load(); }

private:
    mutable juce::SpinLock lock;
    LinkAudioController* controller = nullptr;
    std::uint64_t subscribedChannel = 0;
    bool hasSource = false;
    RelaxedAtomic<bool> receiving { false };
};
} // namespace zarpo
