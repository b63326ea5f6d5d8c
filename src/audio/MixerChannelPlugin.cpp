/*
 * Scales a track's audio in place by the combined gains of its active slots. The setters and the
 * audio path share only the atomic slot fields, so a change is picked up by a following block
 * without a lock. Each block, applyToBuffer runs processBlock inside the non-finite guard, which
 * meters every slot and then either scales the buffer or clears it.
 */
#include "audio/MixerChannelPlugin.h"

#include <cmath>

namespace zarpo
{
const char* MixerChannelPlugin::xmlTypeName = "zarpo_mixer_channel";

MixerChannelPlugin::MixerChannelPlugin (engine::PluginCreationInfo info) : Plugin (info) {}

MixerChannelPlugin::~MixerChannelPlugin() = default;

void MixerChannelPlugin::setSlotActive (int slot, bool active) noexcept
{
    if (slot >= 0 && slot < numSlots)
        slotActive[(size_t) slot] = active;
}

bool MixerChannelPlugin::isSlotActive (int slot) const noexcept
{
    return slot >= 0 && slot < numSlots && slotActive[(size_t) slot].load();
}

void MixerChannelPlugin::releaseSlot (int slot) noexcept
{
    if (slot < 0 || slot >= numSlots)
        return;

    auto& s = slots[(size_t) slot];
    s.gain = 1.0f;
    s.pan = 0.0f;
    s.muted = false;
    s.soloed = false;
    slotActive[(size_t) slot] = false;
    slotPeaks[(size_t) slot].left = 0.0f;
    slotPeaks[(size_t) slot].right = 0.0f;
}

bool MixerChannelPlugin::hasActiveSlot() const noexcept
{
    for (auto& a : slotActive)
        if (a.load())
            return true;

    return false;
}

void MixerChannelPlugin::applyToBuffer (const engine::PluginRenderContext& rc)
{
    // The channel keeps no audio, but a bad block must reach neither the meters nor the master.
    nonFinite.run (rc, engine::NonFiniteGuard::Check::InputAndOutput, [&] { processBlock (rc); }, [] {});
}

void MixerChannelPlugin::processBlock (const engine::PluginRenderContext& rc) noexcept
{
    juce::ScopedNoDenormals noDenormals;
    auto* buffer = rc.destBuffer;
    const int start = rc.bufferStartSample;
    const int n = rc.bufferNumSamples;

    if (buffer == nullptr || n < 1)
        return;

    const int channels = buffer->getNumChannels();
    // Both peaks are taken before applyGain overwrites the buffer, so each slot's meter can be
    // derived from the same unscaled input.
    const float leftPeak = channels > 0 ? buffer->getMagnitude (0, start, n) : 0.0f;
    const float rightPeak = channels > 1 ? buffer->getMagnitude (1, start, n) : 0.0f;
    const bool soloing = anySoloed.load();

    float leftSum = 0.0f, rightSum = 0.0f;
    bool contributing = false;

    for (size_t i = 0; i < (size_t) numSlots; ++i)
    {
        if (! slotActive[i].load())
        {
            // Zeroed in each block, or the meter of a deactivated slot would hold its last level.
            slotPeaks[i].left = 0.0f;
            slotPeaks[i].right = 0.0f;
            continue;
        }

        const auto& slot = slots[i];
        const float gain = slot.gain.load();
        // Maps pan -1..+1 to an angle of 0..pi/2. Centre gives pi/4, where cosine and sine are
        // both about 0.707, so left and right power add up to the same total at any pan.
        const float theta = (slot.pan.load() + 1.0f) * (juce::MathConstants<float>::pi / 2.0f) * 0.5f;
        const float l = std::cos (theta) * gain;
        const float r = std::sin (theta) * gain;
        slotPeaks[i].left = leftPeak * l;
        slotPeaks[i].right = rightPeak * r;

        const bool muted = slot.muted.load();
        // Mute wins over solo. While anySoloed is set, a track with no soloed slot of its own
        // falls silent.
        const bool audible = soloing ? (slot.soloed.load() && ! muted) : ! muted;

        if (audible && gain > 0.0001f)
        {
            // The slots all scale the same signal, so adding gains equals mixing separate copies:
            // two centred slots at gain 1 give about 1.414 per side.
            leftSum += l;
            rightSum += r;
            contributing = true;
        }
    }

    if (contributing)
    {
        if (channels > 0)
            buffer->applyGain (0, start, n, leftSum);
        if (channels > 1)
            buffer->applyGain (1, start, n, rightSum);
        return;
    }

    for (int ch = 0; ch < channels; ++ch)
        buffer->clear (ch, start, n);
}
} // namespace zarpo
