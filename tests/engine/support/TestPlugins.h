#pragma once

#include <array>
#include <atomic>

#include "engine/Plugin.h"

namespace zarpo::engine::testing
{
/** Adds a constant per channel into its buffer, or a single impulse. Counts destructors that ran
    off the message thread. */
class TestSource : public Plugin
{
public:
    static const char* xmlTypeName;   // "test_source"
    using Ptr = juce::ReferenceCountedObjectPtr<TestSource>;

    explicit TestSource (PluginCreationInfo);
    ~TestSource() override;

    juce::String getName() const override { return "Test Source"; }
    juce::String getPluginType() override { return xmlTypeName; }
    void initialise (const PluginInitialisationInfo&) override {}
    void deinitialise() override {}
    void applyToBuffer (const PluginRenderContext&) override;
    bool producesAudioWhenNoAudioInput() override { return true; }

    /** [any] */
    void setValues (float left, float right) noexcept { leftValue = left, rightValue = right; }
    /** The next block starts with one sample of the value, then silence. [any] */
    void fireImpulse (float value) noexcept { impulse = value; }

    /** The next block waits inside this plug-in until releaseStall(), like a plug-in that hangs
        for seconds. [any] */
    void stallNextBlock() noexcept { stallArmed = true; }
    void releaseStall() noexcept { stallReleased = true; }
    bool isStalling() const noexcept { return stalling.load(); }
    bool hasStallEnded() const noexcept { return stallEnded.load(); }

    static std::atomic<int> destroyedOffMessageThread;
    static std::atomic<int> destroyedTotal;

private:
    std::atomic<float> leftValue { 0.0f }, rightValue { 0.0f }, impulse { 0.0f };
    std::atomic<bool> stallArmed { false }, stallReleased { false }, stalling { false }, stallEnded { false };
};

/** Records the MIDI it sees with sample positions and can transpose it; no audio effect. */
class TestMidi : public Plugin
{
public:
    static const char* xmlTypeName;   // "test_midi"
    using Ptr = juce::ReferenceCountedObjectPtr<TestMidi>;
    static constexpr int capacity = 8192;

    struct Event
    {
        juce::uint8 bytes[3] {};
        int size = 0;
        int samplePosition = 0;
    };

    explicit TestMidi (PluginCreationInfo);

    juce::String getName() const override { return "Test MIDI"; }
    juce::String getPluginType() override { return xmlTypeName; }
    bool takesMidiInput() override { return true; }
    void initialise (const PluginInitialisationInfo&) override;
    void deinitialise() override {}
    void applyToBuffer (const PluginRenderContext&) override;

    /** Semitones added to notes passing through. [msg, before processing] */
    std::atomic<int> transpose { 0 };

    /** What was seen since the last clear; read after the audio side has stopped. */
    int getNumEvents() const noexcept { return numEvents.load(); }
    const Event& getEvent (int i) const noexcept { return events[(size_t) i]; }
    void clearEvents() noexcept { numEvents = 0; }

private:
    std::array<Event, capacity> events {};
    std::atomic<int> numEvents { 0 };
    juce::MidiBuffer scratch;
};
} // namespace zarpo::engine::testing
