#pragma once

#include "modulation/LevelClient.h"
#include "modulation/ModSource.h"

#include <atomic>

namespace zarpo
{
/** Follows the audio level of a node's track with an attack and a release time. */
class EnvelopeFollowerSource : public ModSource
{
public:
    EnvelopeFollowerSource();
    ~EnvelopeFollowerSource() override;

    float getValue() const noexcept override { return value.load (std::memory_order_relaxed); }
    void process (double seconds) noexcept override;
    void reset() noexcept override { value.store (0.0f, std::memory_order_relaxed); }
    std::vector<SourceParamDescriptor> getModulatableSourceParams() override;
    void clearParamModulation() noexcept override;
    void applyParamModulation (const juce::String& paramId, float offset) noexcept override;
    juce::ValueTree getState() const override;
    void setState (const juce::ValueTree& state) override;

    /** Detaches from the current measurer, then attaches to m; null only detaches. [msg] */
    void attachToMeasurer (engine::LevelMeasurer* m) { level.attach (m); }
    void detachFromMeasurer() { level.detach(); }
    engine::LevelMeasurer* getMeasurer() const noexcept { return level.getMeasurer(); }

    // parameters: written by msg, read by clock; times in seconds
    std::atomic<float> attackTime { 0.01f }, releaseTime { 0.1f }, sensitivity { 1.0f };
    float attackMod = 0.0f, releaseMod = 0.0f, sensitivityMod = 0.0f;     // clock only
    juce::String inputNodeId;                   // msg only
    // runtime: written by clock
    std::atomic<float> value { 0.0f };

private:
    LevelClient level;
};
} // namespace zarpo
