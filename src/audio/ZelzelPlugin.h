#pragma once

#include <array>
#include <atomic>

#include <juce_audio_basics/juce_audio_basics.h>

#include "audio/VoiceSynthPlugin.h"
#include "audio/WavetableBank.h"
#include "audio/ZelzelSettings.h"

namespace zarpo
{
/** The built-in wavetable instrument "zelzel": sixteen voices of two morphing wavetable
    oscillators, then an optional chorus and reverb.

    Every sound setting is a public atomic written whole by the message thread (editor, presets,
    patches) or the clock thread (modulation) and read by the audio thread once per block. */
class ZelzelPlugin : public VoiceSynthPlugin
{
public:
    static const char* xmlTypeName;   // "zarpo_zelzel"
    using Ptr = juce::ReferenceCountedObjectPtr<ZelzelPlugin>;

    /** Generates the shared wavetable bank when it is the first. [msg] */
    explicit ZelzelPlugin (engine::PluginCreationInfo);
    ~ZelzelPlugin() override;

    juce::String getSelectableDescription() override { return "Zelzel Wavetable Synth"; }
    juce::String getName() const override { return "Zelzel"; }
    juce::String getPluginType() override { return xmlTypeName; }
    /** Makes 16 fresh voices (sounding notes stop) and prepares chorus and reverb. [msg, export] */
    void initialise (const engine::PluginInitialisationInfo&) override;

    /** One load of every setting. [any] */
    ZelzelSettings loadSettings() const noexcept;
    /** Stores every setting, one field at a time in block order. [msg] */
    void storeSettings (const ZelzelSettings&) noexcept;
    /** "ZelzelPatch" with every setting under its own name (ints, booleans, the rest as doubles). [msg] */
    juce::ValueTree getPatchState() const;

    /** A live setting that a node parameter of the same id drives while it is modulated. */
    struct ModulatedSetting
    {
        const char* id;
        std::atomic<float> ZelzelPlugin::*field;
    };
    static const std::array<ModulatedSetting, 19> modulatedSettings;

#define ZARPO_ZELZEL_ATOMIC_FIELD(type, name, value) std::atomic<type> name { value };
    ZARPO_ZELZEL_SETTINGS (ZARPO_ZELZEL_ATOMIC_FIELD)
#undef ZARPO_ZELZEL_ATOMIC_FIELD

    /** The process's shared bank; never changes. */
    const WavetableBank& bank = WavetableBank::shared();

private:
    VoiceOutputStage::Effects loadEffects() const noexcept override;

};
} // namespace zarpo
