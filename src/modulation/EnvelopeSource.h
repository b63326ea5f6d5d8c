#pragma once

#include "modulation/ModSource.h"

#include <atomic>

namespace zarpo
{
/** An attack-decay-sustain-release envelope started and ended by the notes of one node. */
class EnvelopeSource : public ModSource
{
public:
    EnvelopeSource();

    float getValue() const noexcept override { return level.load (std::memory_order_relaxed); }
    void process (double seconds) noexcept override;
    void reset() noexcept override;
    /** Starts the attack from any stage; the level follows at the next process. */
    void trigger() noexcept override;
    /** Starts the release from attack, decay or sustain. */
    void release() noexcept override;
    std::vector<SourceParamDescriptor> getModulatableSourceParams() override;
    void clearParamModulation() noexcept override;
    void applyParamModulation (const juce::String& paramId, float offset) noexcept override;
    juce::ValueTree getState() const override;
    void setState (const juce::ValueTree& state) override;

    /** Changes triggerNodeId under the matrix lock (the clock thread compares it there). [msg] */
    void setTriggerNodeId (const juce::String& nodeIdText);

    enum Stage : int { idle = 0, attack = 1, decay = 2, sustain = 3, releasing = 4 };

    // parameters: written by msg, read by clock; times in seconds
    std::atomic<float> attackTime { 0.01f }, decayTime { 0.1f }, sustainLevel { 0.7f }, releaseTime { 0.3f };
    float attackMod = 0.0f, decayMod = 0.0f, sustainMod = 0.0f, releaseMod = 0.0f;    // clock only
    juce::String triggerNodeId;                 // read under the matrix lock
    // runtime: written by clock (triggers from any note-routing thread under the matrix lock)
    std::atomic<int> stage { idle };
    std::atomic<float> level { 0.0f };
    std::atomic<double> stageTime { 0.0 };
};
} // namespace zarpo
