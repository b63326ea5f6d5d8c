#pragma once

#include <atomic>
#include <memory>
#include <optional>
#include <vector>

#include <juce_audio_processors/juce_audio_processors.h>

#include "engine/Plugin.h"

namespace zarpo::engine
{
/** A hosted plug-in of any format (type "vst"). Keeps its description and saved state whether or not
    an instance could be made; without an instance it passes audio through and saves its state back
    unchanged.

    Parameter writes never allocate on the audio thread. The framework's LV2 host copies every event
    an LV2 plug-in sends into a queue that grows on the audio thread when the message thread has
    not emptied it for a while; each LV2 plug-in warms that queue once when it loads, on the
    message thread (see Lv2QueueWarmUp.h for what it covers and why it is done that way). */
class ExternalPlugin : public Plugin
{
public:
    static const char* xmlTypeName;   // "vst"
    using Ptr = juce::ReferenceCountedObjectPtr<ExternalPlugin>;

    /** The description comes from the "DESCRIPTION" child of the state, or is given for a new one.
        Loads the instance at once, or in the background for formats that need the message thread
        free while they load. [msg] */
    ExternalPlugin (PluginCreationInfo, const juce::PluginDescription* newDescription = nullptr);
    /** Releases and deletes the instance. [msg] */
    ~ExternalPlugin() override;

    juce::String getName() const override;
    juce::String getPluginType() override { return xmlTypeName; }
    void initialise (const PluginInitialisationInfo&) override;
    void deinitialise() override;
    void applyToBuffer (const PluginRenderContext&) override;
    void reset() override;
    bool isSynth() override { return description.isInstrument; }
    bool takesMidiInput() override { return true; }
    /** The instance's state, base64 in "state", and the parameter values (0..1, blank-separated)
        in "parameterValues"; without an instance the saved text stays. */
    void flushPluginStateToValueTree() override;
    /** Takes "state", "parameterValues" and "enabled" from the tree; the instance gets the state
        with processing suspended around it, then the values. */
    void restorePluginStateFromValueTree (const juce::ValueTree&) override;
    /** The instance's own editor, or null without an instance or without an editor. */
    std::unique_ptr<EditorComponent> createEditor() override;

    /** Null while loading or when loading failed. [msg] */
    juce::AudioPluginInstance* getAudioPluginInstance() const noexcept { return instance.get(); }
    /** Empty when the instance loaded (or is still loading). */
    juce::String getLoadError() const { return loadError; }
    bool isInitialisingAsync() const noexcept { return initialisingAsync; }
    /** The description's identifier: the same across runs for the same plug-in. */
    juce::String getIdentifierString() const { return description.createIdentifierString(); }
    const juce::PluginDescription& getPluginDescription() const noexcept { return description; }
    /** MIDI in and out and no audio channels, as the description says. */
    bool isMidiEffect() const noexcept;
    /** The instance's latency in samples, for diagnostics; it is not compensated. */
    int getLatencySamples() const noexcept;

private:
    class PlayHead;
    class ParameterLink;

    void createInstance();
    void instanceCreated (std::unique_ptr<juce::AudioPluginInstance>, const juce::String& error);
    void setUpInstance();
    double loadingSampleRate() const;
    double deviceSampleRate() const;   // the device's rate, else 44.1 kHz
    void prepareInstance (const PluginInitialisationInfo&);
    void applySavedStateToInstance();
    void buildParameters();
    void applySavedParameterValues();

    juce::PluginDescription description;
    std::unique_ptr<juce::AudioPluginInstance> instance;
    juce::String loadError;
    bool initialisingAsync = false;
    bool warmsLv2Queue = false;   // counted in the LV2 queue warm-up while the instance lives
    std::optional<PluginInitialisationInfo> initialisedWith;
    std::shared_ptr<bool> alive = std::make_shared<bool> (true);
    std::vector<std::shared_ptr<ParameterLink>> parameterLinks;
    std::unique_ptr<PlayHead> playHead;

    // shared: msg publishes once prepared, audio reads
    std::atomic<juce::AudioPluginInstance*> preparedInstance { nullptr };
    // audio only while published; sized when prepared
    juce::AudioBuffer<float> scratch;
    int numInputChannels = 0, numOutputChannels = 0;
};
} // namespace zarpo::engine
