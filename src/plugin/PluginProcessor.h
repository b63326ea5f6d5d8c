#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

namespace zarpo
{
class PresetManager;
class ZarpoEngine;
class ZarpoProject;

namespace engine
{
class Engine;
}

/** The plug-in's processor: the engine bundle and the project its editor's main component
    works on. This version renders silence and stores no state. [msg] */
class ZarpoAudioProcessor : public juce::AudioProcessor
{
public:
    ZarpoAudioProcessor();
    ~ZarpoAudioProcessor() override;

    /** Null before the engine bundle exists. */
    ZarpoProject* getProject() noexcept { return project.get(); }
    engine::Engine& getTracktionEngine();
    PresetManager* getPresetManager();
    /** The effect build takes audio in, the instrument build notes. */
    bool isEffectVariant() const noexcept { return effectVariant; }
    void setEffectVariant (bool isEffect) noexcept { effectVariant = isEffect; }

    const juce::String getName() const override { return "Zarpo"; }
    void prepareToPlay (double, int) override {}
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return false; }
    double getTailLengthSeconds() const override { return 0.0; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock&) override {}
    void setStateInformation (const void*, int) override {}

private:
    std::unique_ptr<ZarpoEngine> engineBundle;
    std::unique_ptr<ZarpoProject> project;
    bool effectVariant = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ZarpoAudioProcessor)
};
} // namespace zarpo
