#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "engine/Plugin.h"

namespace zarpo::engine
{
/** A hosted plug-in of any format (type "vst"). Keeps its description and saved state whether or not
    an instance could be made; without an instance it passes audio through. */
class ExternalPlugin : public Plugin
{
public:
    static const char* xmlTypeName;   // "vst"
    using Ptr = juce::ReferenceCountedObjectPtr<ExternalPlugin>;

    /** The description comes from the "DESCRIPTION" child of the state, or is given for a new one. */
    ExternalPlugin (PluginCreationInfo, const juce::PluginDescription* newDescription = nullptr);
    ~ExternalPlugin() override;

    juce::String getName() const override;
    juce::String getPluginType() override { return xmlTypeName; }
    void initialise (const PluginInitialisationInfo&) override;
    void deinitialise() override;
    void applyToBuffer (const PluginRenderContext&) override;
    bool isSynth() override { return description.isInstrument; }
    bool takesMidiInput() override { return true; }
    void flushPluginStateToValueTree() override;
    void restorePluginStateFromValueTree (const juce::ValueTree&) override;

    /** Null while loading or when loading failed. [msg] */
    juce::AudioPluginInstance* getAudioPluginInstance() const noexcept { return instance.get(); }
    /** Empty when the instance loaded. */
    juce::String getLoadError() const { return loadError; }
    bool isInitialisingAsync() const noexcept { return initialisingAsync; }
    juce::String getIdentifierString() const { return description.createIdentifierString(); }
    const juce::PluginDescription& getPluginDescription() const noexcept { return description; }

private:
    juce::PluginDescription description;
    std::unique_ptr<juce::AudioPluginInstance> instance;
    juce::String loadError;
    bool initialisingAsync = false;
};
} // namespace zarpo::engine
