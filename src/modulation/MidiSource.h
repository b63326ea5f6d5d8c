#pragma once

#include "modulation/ModSource.h"

#include <atomic>

namespace zarpo
{
/** Follows a MIDI controller, note-on velocity, channel pressure or the pitch wheel. */
class MidiSource : public ModSource
{
public:
    enum class Mode : std::int32_t { CC = 0, NoteVelocity = 1, Aftertouch = 2, PitchWheel = 3 };

    MidiSource();

    float getValue() const noexcept override { return currentValue.load (std::memory_order_relaxed); }
    /** Moves the output towards the last received value. [clock] */
    void process (double seconds) noexcept override;
    /** Output to 0 and learning off. */
    void reset() noexcept override;
    std::vector<SourceParamDescriptor> getModulatableSourceParams() override;
    void clearParamModulation() noexcept override { smoothingMod = 0.0f; }
    void applyParamModulation (const juce::String& paramId, float offset) noexcept override;
    juce::ValueTree getState() const override;
    void setState (const juce::ValueTree& state) override;

    /** Also zeroes the output at once. [msg] */
    void setMode (Mode m) noexcept;
    Mode getMode() const noexcept { return (Mode) mode.load (std::memory_order_relaxed); }
    void setCCNumber (int n) noexcept { ccNumber = n; }
    /** -1 any, else 1..16 as the input delivers it; unchecked. */
    void setChannel (int c) noexcept { channel = c; }
    /** Clamped to 0..1. */
    void setSmoothing (float s) noexcept { smoothing = clampTo (s, 0.0f, 1.0f); }
    void startLearning() noexcept { learning = true; }
    void stopLearning() noexcept { learning = false; }
    bool channelMatches (int c) const noexcept;

    /** While learning in CC mode, takes the controller number instead of the value. [msg] */
    void receiveMidiCC (int controller, int value, int messageChannel) noexcept;
    /** Note-on velocity 0..1, only while following any channel. [msg, midi] */
    void receiveMidiNote (int note, float velocity, bool isNoteOn) noexcept;
    void receiveMidiAftertouch (int value, int messageChannel) noexcept;
    /** 0..16383 maps to -1..8191/8192. */
    void receiveMidiPitchWheel (int value, int messageChannel) noexcept;

    // written by msg (and midi for notes), read by clock
    std::atomic<int> mode { 0 };
    std::atomic<int> ccNumber { -1 };
    std::atomic<int> channel { -1 };
    std::atomic<float> smoothing { 0.0f };
    float smoothingMod = 0.0f;                  // clock only
    std::atomic<bool> learning { false };
    std::atomic<float> currentValue { 0.0f };
    std::atomic<float> targetValue { 0.0f };
};
} // namespace zarpo
