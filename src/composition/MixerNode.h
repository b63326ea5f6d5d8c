#pragma once

#include "composition/CompositionNode.h"

#include <array>
#include <map>
#include <optional>
#include <set>

namespace zarpo
{
/** The project's one mixer: settings per channel (addressed by the connection's target port), two
    bus returns and the saved mastering-chain tree. It plays nothing itself. [msg] */
class MixerNode : public CompositionNode
{
public:
    static constexpr int maxChannels = 16;
    static constexpr int defaultChannelCount = 8;

    struct ChannelState
    {
        float volumeDb = 0.0f;      // -60 to +6 through setChannelVolume
        float pan = 0.0f;           // -1 to +1
        bool muted = false;
        bool soloed = false;
        juce::String name;
        float bfx1Send = 0.0f;      // 0 to 1, to bus return 1
        float bfx2Send = 0.0f;      // 0 to 1, to bus return 2
    };

    struct BusReturnState
    {
        float volumeDb = 0.0f;
        bool muted = false;
    };

    MixerNode();
    ~MixerNode() override;

    void process (double deltaBeats) override;
    void reset() override;
    juce::ValueTree getState() const override;
    /** Stores what it reads without clamping; channels outside 0..15 are skipped. */
    void setState (const juce::ValueTree& tree) override;

    //==============================================================================
    /** A copy of the port's settings, or the defaults; creates nothing. */
    ChannelState getChannelState (int port) const;
    juce::String getChannelName (int port) const;
    void setChannelVolume (int port, float volumeDb);
    void setChannelPan (int port, float pan);
    void setChannelMute (int port, bool shouldBeMuted);
    void setChannelSolo (int port, bool shouldBeSoloed);
    void setChannelName (int port, const juce::String& channelName);
    /** bus 0 or 1; any other bus changes nothing. */
    void setChannelBfxSend (int port, int bus, float level);
    void removeChannelState (int port);
    bool hasChannelState (int port) const { return channelStates.count (port) > 0; }

    /** The distinct target ports of the input connections, ascending. */
    std::set<int> getActivePortSet() const;
    void pruneOrphanedChannelStates();

    /** Index 0 or 1; null for any other index. */
    BusReturnState* getBusReturnState (int index) noexcept;
    const BusReturnState* getBusReturnState (int index) const noexcept;
    void setBusReturnVolume (int index, float volumeDb);
    void setBusReturnMute (int index, bool shouldBeMuted);

    int getChannelCount() const noexcept { return channelCount; }
    /** The bus returns take the two ports just above the channels: channelCount and channelCount + 1. */
    int getBusReturnPort (int bus) const noexcept { return channelCount + bus; }
    bool isBusReturnPort (int port) const noexcept { return port == channelCount || port == channelCount + 1; }
    void setChannelCount (int count) noexcept { channelCount = count; }
    /** Grows to 16 channels; the inputs on the two bus-return ports move up with them first (8 and 9
        to 16 and 17), so no bus return turns into a channel. Answers the connections as they were
        before the move; nothing when the Mixer has 16 channels already. */
    std::vector<NodeConnection> growToMaxChannels();

    /** The mastering chain's "MasteringChain" tree, kept without looking inside; invalid when none. */
    juce::ValueTree masteringChainState;

private:
    ChannelState& channelEntry (int port);
    /** Moves the inputs on the bus-return ports above newCount channels; the caller holds the lock. */
    std::vector<NodeConnection> moveBusReturnInputsAbove (int newCount);

    int channelCount = defaultChannelCount;
    std::map<int, ChannelState> channelStates;
    std::array<BusReturnState, 2> busReturns {};
};
} // namespace zarpo
