// A command-line front of the test host, for trying a plug-in build by hand:
//   zarpo_test_host <plug-in file or LV2 bundle> [--render <seconds>] [--note <pitch>]
//                   [--roundtrip] [--editor <png file>]
// It lists the parameters and buses, renders a 440 Hz sine (and a note, when asked) and prints
// the output's peak, checks that a saved state restores in a new instance, and saves a picture
// of the editor.
#include "TestHost.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <iostream>

namespace
{
int run (const juce::StringArray& args)
{
    if (args.isEmpty())
    {
        std::cerr << "usage: zarpo_test_host <plug-in> [--render s] [--note pitch] [--roundtrip] [--editor file.png]\n";
        return 2;
    }
    constexpr double sampleRate = 48000.0;
    constexpr int blockSize = 512;
    zarpo::testhost::TestHost host;
    juce::String error;
    auto instance = host.load (args[0], sampleRate, blockSize, error);
    if (instance == nullptr)
    {
        std::cerr << error << "\n";
        return 1;
    }
    std::cout << "plug-in: " << instance->getName() << "\n";
    for (const auto& line : host.describeParameters (*instance))
        std::cout << "parameter: " << line << "\n";
    for (const auto& line : host.describeBuses (*instance))
        std::cout << "bus: " << line << "\n";
    std::cout << "latency: " << instance->getLatencySamples() << "\n";

    if (const auto at = args.indexOf ("--render"); at > 0 && at + 1 < args.size())
    {
        const auto samples = (int) (args[at + 1].getDoubleValue() * sampleRate);
        juce::AudioBuffer<float> input (2, juce::jmax (1, samples));
        for (int i = 0; i < input.getNumSamples(); ++i)
            for (int c = 0; c < 2; ++c)
                input.setSample (c, i, 0.5f * std::sin (juce::MathConstants<float>::twoPi * 440.0f * (float) i / (float) sampleRate));
        juce::MidiBuffer midi;
        if (const auto note = args.indexOf ("--note"); note > 0 && note + 1 < args.size())
            midi.addEvent (juce::MidiMessage::noteOn (1, args[note + 1].getIntValue(), (juce::uint8) 100), 0);
        const auto output = host.render (*instance, input, midi, blockSize);
        std::cout << "output peak: " << output.getMagnitude (0, output.getNumSamples()) << "\n";
    }

    if (args.contains ("--roundtrip"))
    {
        const auto state = host.saveState (*instance);
        auto second = host.load (args[0], sampleRate, blockSize, error);
        if (second == nullptr)
            return 1;
        host.restoreState (*second, state);
        const auto again = host.saveState (*second);
        std::cout << "state: " << state.getSize() << " bytes, again " << again.getSize() << " bytes\n";
    }

    if (const auto at = args.indexOf ("--editor"); at > 0 && at + 1 < args.size())
    {
        juce::Rectangle<int> bounds;
        const auto image = host.captureEditor (*instance, bounds);
        std::cout << "editor: " << bounds.getWidth() << " x " << bounds.getHeight() << "\n";
        if (image.isValid())
        {
            juce::File file (args[at + 1]);
            file.deleteFile();
            juce::FileOutputStream out (file);
            juce::PNGImageFormat().writeImageToStream (image, out);
        }
    }
    instance->releaseResources();
    instance.reset();
    return 0;
}
} // namespace

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI framework;
    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));
    return run (args);
}
