#pragma once

#include <array>

#include "core/RelaxedAtomic.h"
#include "engine/NonFiniteGuard.h"
#include "engine/Plugin.h"

namespace zarpo
{
/** Volume, pan, mute and solo of the Mixer node's channels, applied on the track of a node that
    feeds one or more Mixer ports. Saves nothing: the Mixer node's state holds the settings. */
class MixerChannelPlugin : public engine::Plugin
{
public:
    static constexpr int numSlots = 16;
    static const char* xmlTypeName;   // "zarpo_mixer_channel"
    using Ptr = juce::ReferenceCountedObjectPtr<MixerChannelPlugin>;

    /** One Mixer channel as heard on this track. Writers convert decibels to gain as
        10^(dB * 0.05) above -100 dB, and store 0 otherwise. */
    struct ChannelSlot
    {
        RelaxedAtomic<float> gain { 1.0f };
        RelaxedAtomic<float> pan { 0.0f };   // -1 hard left .. +1 hard right
        RelaxedAtomic<bool> muted { false };
        RelaxedAtomic<bool> soloed { false };
    };

    struct PeakPair
    {
        RelaxedAtomic<float> left { 0.0f };
        RelaxedAtomic<float> right { 0.0f };
    };

    explicit MixerChannelPlugin (engine::PluginCreationInfo);
    ~MixerChannelPlugin() override;

    juce::String getSelectableDescription() override { return "Mixer Channel Plugin"; }
    juce::String getName() const override { return "Mixer Channel"; }
    juce::String getPluginType() override { return xmlTypeName; }
    void initialise (const engine::PluginInitialisationInfo&) override { nonFinite.startStream(); }
    void deinitialise() override {}
    void applyToBuffer (const engine::PluginRenderContext&) override;
    bool needsConstantBufferSize() override { return false; }
    void restorePluginStateFromValueTree (const juce::ValueTree&) override {}

    /** An index outside 0..15 is ignored. [msg] */
    void setSlotActive (int slot, bool active) noexcept;
    /** False for an index outside 0..15. [any] */
    bool isSlotActive (int slot) const noexcept;
    /** Back to gain 1, centre, not muted or soloed, inactive, peaks 0. Outside 0..15 ignored. [msg] */
    void releaseSlot (int slot) noexcept;
    /** Whether any slot is still active. [any] */
    bool hasActiveSlot() const noexcept;

    std::array<ChannelSlot, numSlots> slots;
    std::array<PeakPair, numSlots> slotPeaks;     // written by the audio thread per block
    std::array<RelaxedAtomic<bool>, numSlots> slotActive {};
    RelaxedAtomic<bool> anySoloed { false };

private:
    void processBlock (const engine::PluginRenderContext&) noexcept;

    engine::NonFiniteGuard nonFinite { *this };
};
} // namespace zarpo
