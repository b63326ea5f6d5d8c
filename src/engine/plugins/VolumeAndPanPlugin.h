#pragma once

#include "engine/Plugin.h"

namespace zarpo::engine
{
/** Fader law: position 0..1 to dB, +6 dB at 1, 0 dB at 0.794, -100 dB at and below 0. */
float volumeFaderPositionToDB (float position) noexcept;
/** The inverse; -100 dB and below gives 0, +6 dB and above gives 1. */
float decibelsToVolumeFaderPosition (float dB) noexcept;

/** Gain and balance of a track, or of the edit's master. */
class VolumeAndPanPlugin : public Plugin
{
public:
    static const char* xmlTypeName;   // "volume"
    using Ptr = juce::ReferenceCountedObjectPtr<VolumeAndPanPlugin>;

    explicit VolumeAndPanPlugin (PluginCreationInfo);

    juce::String getName() const override { return "Volume & Pan"; }
    juce::String getPluginType() override { return xmlTypeName; }
    void initialise (const PluginInitialisationInfo&) override;
    void deinitialise() override {}
    void applyToBuffer (const PluginRenderContext&) override;

    /** [any] */
    void setVolumeDb (float dB) noexcept;
    float getVolumeDb() const noexcept;
    /** -1 (left) .. 1 (right). [any] */
    void setPan (float pan) noexcept;
    float getPan() const noexcept;

    /** Fader position 0..1, "volume". */
    AutomatableParameter* const volParam;
    /** -1..1, "pan". */
    AutomatableParameter* const panParam;

private:
    // audio only
    juce::SmoothedValue<float> leftGain, rightGain;
};
} // namespace zarpo::engine
