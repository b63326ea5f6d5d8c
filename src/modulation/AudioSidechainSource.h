#pragma once

#include "modulation/LevelClient.h"
#include "modulation/ModSource.h"

#include <atomic>

namespace zarpo
{
/** Opens an envelope (or a gate) while a node's track level is above a threshold in dB. */
class AudioSidechainSource : public ModSource
{
public:
    enum Stage : int { idle = 0, attack = 1, decay = 2, sustain = 3, releasing = 4 };

    AudioSidechainSource();
    ~AudioSidechainSource() override;

    float getValue() const noexcept override { return value.load (std::memory_order_relaxed); }
    void process (double seconds) noexcept override;
    void reset() noexcept override;
    std::vector<SourceParamDescriptor> getModulatableSourceParams() override;
    void clearParamModulation() noexcept override;
    void applyParamModulation (const juce::String& paramId, float offset) noexcept override;
    juce::ValueTree getState() const override;
    void setState (const juce::ValueTree& state) override;

    /** Detaches from the current measurer, then attaches to m; null only detaches. [msg] */
    void attachToMeasurer (engine::LevelMeasurer* m) { level.attach (m); }
    void detachFromMeasurer() { level.detach(); }
    engine::LevelMeasurer* getMeasurer() const noexcept { return level.getMeasurer(); }

    // parameters: written by msg, read by clock
    std::atomic<float> threshold { -20.0f };    // dB, used clamped to -60..0
    std::atomic<int> mode { 0 };                // 0 envelope, 1 gate
    std::atomic<float> attackTime { 0.01f }, decayTime { 0.1f }, sustainLevel { 0.7f }, releaseTime { 0.3f };
    float thresholdMod = 0.0f, attackMod = 0.0f, decayMod = 0.0f, sustainMod = 0.0f, releaseMod = 0.0f;   // clock only
    juce::String inputNodeId;                   // msg only
    // runtime: written by clock (reset on msg)
    std::atomic<int> stage { idle };
    std::atomic<float> value { 0.0f };
    std::atomic<double> stageTime { 0.0 };
    std::atomic<bool> gateOpen { false };

private:
    LevelClient level;
};
} // namespace zarpo
