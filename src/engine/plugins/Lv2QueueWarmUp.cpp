#include "engine/plugins/Lv2QueueWarmUp.h"

namespace zarpo::engine::lv2queuewarmup
{
namespace
{
struct Registry
{
    int liveInstances = 0;
    juce::StringArray warmed;   // plug-ins warmed since liveInstances was last zero
};

Registry& registry()
{
    static Registry r;
    return r;
}

void renderBlock (juce::AudioPluginInstance& instance, int channels, juce::AudioBuffer<float>& audio, juce::MidiBuffer& midi)
{
    midi.clear();
    if (channels == 0)
    {
        float* none[1] = { nullptr };
        juce::AudioBuffer<float> empty (none, 0, warmUpBlockSize);
        instance.processBlock (empty, midi);
        return;
    }
    audio.clear();
    instance.processBlock (audio, midi);
}
} // namespace

void instanceLoaded (juce::AudioPluginFormatManager& formats, const juce::PluginDescription& description, double sampleRate)
{
    JUCE_ASSERT_MESSAGE_THREAD
    auto& r = registry();
    ++r.liveInstances;
    const auto identifier = description.createIdentifierString();
    if (r.warmed.contains (identifier))
        return;
    r.warmed.add (identifier);

    juce::String error;
    std::unique_ptr<juce::AudioPluginInstance> throwaway;
    try
    {
        throwaway = formats.createPluginInstance (description, sampleRate, warmUpBlockSize, error);
    }
    catch (...)
    {
        throwaway.reset();   // the user's instance loaded; only the warm-up is lost
    }
    if (throwaway != nullptr)
        warmUp (*throwaway, sampleRate);
}

void instanceDeleted()
{
    JUCE_ASSERT_MESSAGE_THREAD
    auto& r = registry();
    if (--r.liveInstances <= 0)
    {
        // The last instance took the framework's queue with it; the next one starts from 8 KB.
        r.liveInstances = 0;
        r.warmed.clear();
    }
}

void warmUp (juce::AudioPluginInstance& instance, double sampleRate)
{
    instance.enableAllBuses();
    const auto& parameters = instance.getParameters();
    const int channels = std::max (instance.getTotalNumInputChannels(), instance.getTotalNumOutputChannels());
    juce::AudioBuffer<float> audio (std::max (channels, 1), warmUpBlockSize);
    juce::MidiBuffer midi;
    instance.setRateAndBufferSizeDetails (sampleRate, warmUpBlockSize);
    instance.prepareToPlay (sampleRate, warmUpBlockSize);
    for (int block = 0; block < warmUpBlocks; ++block)
    {
        if (block % blocksBetweenMoves == 0)
        {
            // Near the top of each range, and never the same value twice in a row.
            const float value = (block / blocksBetweenMoves) % 2 == 0 ? 1.0f : 0.9f;
            for (auto* p : parameters)
                p->setValue (value);
        }
        renderBlock (instance, channels, audio, midi);
    }
    instance.releaseResources();
}
} // namespace zarpo::engine::lv2queuewarmup
