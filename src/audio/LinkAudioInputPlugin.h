#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "audio/LinkAudioBus.h"
#include "engine/Plugin.h"

namespace zarpo
{
class LinkAudioController;

/** Plays one Link Audio channel of a peer into a Link Audio Input node's track, frame for frame
    at the engine's rate, through a one-second FIFO. Registered in the standalone program only. */
class LinkAudioInputPlugin : public engine::Plugin
{
public:
    static const char* xmlTypeName;   // "linkAudioInput"
    static constexpr int fifoFrames = 48000;   // at most fifoFrames - 1 wait at once

    explicit LinkAudioInputPlugin (engine::PluginCreationInfo);
    ~LinkAudioInputPlugin() override;

    juce::String getSelectableDescription() override { return "Link Audio Input Plugin"; }
    juce::String getName() const override { return "Link Audio Input"; }
    juce::String getPluginType() override { return xmlTypeName; }
    void initialise (const engine::PluginInitialisationInfo&) override {}
    void deinitialise() override {}
    /** Replaces channels 0 and 1 with the waiting frames; silence where none wait. [audio] */
    void applyToBuffer (const engine::PluginRenderContext&) override;
    bool needsConstantBufferSize() override { return false; }
    void restorePluginStateFromValueTree (const juce::ValueTree&) override {}

    /** A different controller (or null) ends the subscription; the same one changes nothing. [msg] */
    void setController (LinkAudioController*);
    LinkAudioController* getController() const;
    /** Starts receiving the channel, whether or not a peer announces it yet; the names are those
        of the announced channel, else empty. Nothing happens without a controller. [msg] */
    void subscribe (std::uint64_t channelId);
    void unsubscribe();
    bool isSubscribed() const noexcept { return hasSource.load(); }
    bool isReceiving() const noexcept { return receiving.load(); }
    juce::String getSubscribedChannelName() const;
    juce::String getSubscribedPeerName() const;

    /** One received buffer: 16-bit samples to floats, mono on both sides; frames beyond the free
        room are dropped. [Link thread] */
    void onIncomingBuffer (const LinkAudioBus::Incoming&) noexcept;

private:
    /** Ends the source and marks everything written so far for the audio thread to drop. [msg, lock held] */
    void endSubscription();

    mutable juce::SpinLock lock;
    LinkAudioController* controller = nullptr;
    std::unique_ptr<LinkAudioBus::Source> source;
    std::atomic<bool> hasSource { false };
    std::atomic<bool> receiving { false };
    juce::String subscribedChannelName, subscribedPeerName;

    // One writer (the source's thread), one reader (the audio thread). A reset is asked for on the
    // message thread while no source writes and done by the reader: it drops the frames written
    // up to the mark, so the two never overlap.
    juce::AbstractFifo fifo { fifoFrames };
    std::vector<float> ring;   // fifoFrames stereo frames, left then right
    std::atomic<std::uint64_t> framesWritten { 0 };
    std::atomic<std::uint64_t> discardMark { 0 };
    std::atomic<bool> discardRequested { false };
    std::uint64_t framesRead = 0;   // audio only
};
} // namespace zarpo
