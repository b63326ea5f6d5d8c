#include "plugin/PluginProcessor.h"

#include "core/PresetManager.h"
#include "core/ZarpoProject.h"
#include "ui/ZarpoEngine.h"

namespace zarpo
{
ZarpoAudioProcessor::ZarpoAudioProcessor()
    : juce::AudioProcessor (BusesProperties().withOutput ("Output", juce::AudioChannelSet::stereo(), true))
{
    engineBundle = std::make_unique<ZarpoEngine>();
    project = std::make_unique<ZarpoProject> (engineBundle->audioEngine);
}

ZarpoAudioProcessor::~ZarpoAudioProcessor()
{
    if (project != nullptr)
        project->stop();
    project.reset();
    engineBundle.reset();
}

engine::Engine& ZarpoAudioProcessor::getTracktionEngine()
{
    return engineBundle->audioEngine;
}

PresetManager* ZarpoAudioProcessor::getPresetManager()
{
    return engineBundle->presetManager.get();
}

void ZarpoAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    buffer.clear();
}
} // namespace zarpo
