#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

namespace zarpo::testhost
{
/** A small plug-in host of our own for the plug-in builds: VST3, LV2 and CLAP through the
    framework's hosting, in this process. [msg] */
class TestHost
{
public:
    TestHost();

    /** The plug-in in the file (a bundle folder or a shared object), prepared at the rate and
        block size; null with the reason in error. LV2 bundles take their first plug-in, or the
        one whose URI is given. */
    std::unique_ptr<juce::AudioPluginInstance> load (const juce::String& fileOrIdentifier, double sampleRate, int blockSize,
                                                     juce::String& error);

    /** "name | text at 0 | text at 1 | text at the default" for every parameter the host sees. */
    static juce::StringArray describeParameters (juce::AudioPluginInstance&);
    /** "in Input 2" or "out Output 2" per bus. */
    static juce::StringArray describeBuses (juce::AudioPluginInstance&);

    /** The blocks of input through the plug-in in order, with the MIDI at its sample of the whole
        run; the output of every channel. */
    static juce::AudioBuffer<float> render (juce::AudioPluginInstance&, const juce::AudioBuffer<float>& input,
                                            const juce::MidiBuffer& midi, int blockSize);

    static juce::MemoryBlock saveState (juce::AudioPluginInstance&);
    static void restoreState (juce::AudioPluginInstance&, const juce::MemoryBlock&);

    /** Opens the plug-in's editor in a window of its own, lets it paint, and returns what the
        screen shows of it, with its size; an invalid image when it has no editor. Needs a display. */
    static juce::Image captureEditor (juce::AudioPluginInstance&, juce::Rectangle<int>& editorBounds);

    juce::AudioPluginFormatManager formats;
};
} // namespace zarpo::testhost
