/*
 * Loads a plug-in into this process, describes it, runs audio and MIDI through it, moves its state
 * in and out, and reads its editor's picture back from the X screen. Instances leave load already
 * prepared, and the other methods are static and work on whichever instance they get. The block
 * size given to render should not exceed the one given to load. The editor capture runs the
 * message loop, so it belongs on the message thread.
 */
#include "TestHost.h"

#include "juce_clap_hosting/CLAPPluginFormat.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace zarpo::testhost
{
namespace
{
// Runs the message loop in slices of 10 ms until the time is up, so repaints, timers and window
// events are handled during the wait; a plain sleep would leave the editor unpainted.
void pumpFor (int milliseconds)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) milliseconds;
    while (juce::Time::getMillisecondCounter() < end)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
}

/** What the screen shows in the rectangle, read from the X server. */
juce::Image grabScreen (juce::Rectangle<int> area)
{
    // A connection used for this one grab; without a display the result is a null image.
    auto* display = XOpenDisplay (nullptr);
    if (display == nullptr)
        return {};
    juce::Image image;
    if (auto* x = XGetImage (display, DefaultRootWindow (display), area.getX(), area.getY(), (unsigned) area.getWidth(),
                             (unsigned) area.getHeight(), AllPlanes, ZPixmap))
    {
        image = juce::Image (juce::Image::RGB, area.getWidth(), area.getHeight(), true);
        juce::Image::BitmapData pixels (image, juce::Image::BitmapData::writeOnly);
        for (int y = 0; y < area.getHeight(); ++y)
            for (int i = 0; i < area.getWidth(); ++i)
            {
                // The pixel is taken as 8 bits each of red, green and blue, red highest: 0x336699
                // gives 0x33, 0x66 and 0x99.
                const auto p = XGetPixel (x, i, y);
                pixels.setPixelColour (i, y, juce::Colour ((juce::uint8) ((p >> 16) & 0xff), (juce::uint8) ((p >> 8) & 0xff), (juce::uint8) (p & 0xff)));
            }
        XDestroyImage (x);
    }
    XCloseDisplay (display);
    return image;
}
} // namespace

TestHost::TestHost()
{
    // The manager owns the formats. load tries them in this order and stops at the first that
    // finds a plug-in.
    formats.addFormat (new juce::VST3PluginFormat());
    formats.addFormat (new juce::LV2PluginFormat());
    formats.addFormat (new juce::CLAPPluginFormat());
}

std::unique_ptr<juce::AudioPluginInstance> TestHost::load (const juce::String& fileOrIdentifier, double sampleRate, int blockSize,
                                                           juce::String& error)
{
    juce::OwnedArray<juce::PluginDescription> found;
    for (auto* format : formats.getFormats())
    {
        if (format->getName() == "LV2" && juce::File (fileOrIdentifier).isDirectory())
        {
            // LV2 plug-ins are named by URI: the bundle's folder is searched for the ones it holds.
            const juce::File bundle (fileOrIdentifier);
            const auto manifest = bundle.getChildFile ("manifest.ttl").loadFileAsString();
            const juce::FileSearchPath folder (bundle.getParentDirectory().getFullPathName());
            // The search covers the bundles beside this one too, so a URI counts only if this
            // manifest names it. The brackets keep urn:a from matching inside urn:a:b. A folder
            // without a manifest reads as empty text and matches nothing.
            for (const auto& uri : format->searchPathsForPlugins (folder, false, false))
                if (manifest.contains ("<" + uri + ">"))
                    format->findAllTypesForFile (found, uri);
        }
        else if (format->fileMightContainThisPluginType (fileOrIdentifier))
        {
            format->findAllTypesForFile (found, fileOrIdentifier);
        }
        if (! found.isEmpty())
            break;
    }
    if (found.isEmpty())
    {
        error = "no plug-in found in " + fileOrIdentifier;
        return {};
    }
    auto instance = formats.createPluginInstance (*found[0], sampleRate, blockSize, error);
    if (instance != nullptr)
    {
        // Buses are enabled before the prepare, so the plug-in sets itself up for the layout it
        // will run with.
        instance->enableAllBuses();
        instance->setRateAndBufferSizeDetails (sampleRate, blockSize);
        instance->prepareToPlay (sampleRate, blockSize);
    }
    return instance;
}

juce::StringArray TestHost::describeParameters (juce::AudioPluginInstance& instance)
{
    juce::StringArray lines;
    for (auto* p : instance.getParameters())
        lines.add (p->getName (64) + " | " + p->getText (0.0f, 64) + " | " + p->getText (1.0f, 64) + " | " + p->getText (p->getDefaultValue(), 64));
    return lines;
}

juce::StringArray TestHost::describeBuses (juce::AudioPluginInstance& instance)
{
    juce::StringArray lines;
    for (const bool isInput : { true, false })
        for (int i = 0; i < instance.getBusCount (isInput); ++i)
            if (auto* bus = instance.getBus (isInput, i))
                lines.add (juce::String (isInput ? "in " : "out ") + bus->getName() + " " + juce::String (bus->getNumberOfChannels()));
    return lines;
}

juce::AudioBuffer<float> TestHost::render (juce::AudioPluginInstance& instance, const juce::AudioBuffer<float>& input,
                                           const juce::MidiBuffer& midi, int blockSize)
{
    // processBlock works in place, so the block needs the larger channel count: 1 in and 2 out
    // gives 2.
    const auto channels = juce::jmax (instance.getTotalNumInputChannels(), instance.getTotalNumOutputChannels());
    juce::AudioBuffer<float> output (instance.getTotalNumOutputChannels(), input.getNumSamples());
    juce::AudioBuffer<float> block (channels, blockSize);
    for (int start = 0; start < input.getNumSamples(); start += blockSize)
    {
        // The last block may be short: 1000 samples in blocks of 512 run as 512 and 488.
        const auto n = juce::jmin (blockSize, input.getNumSamples() - start);
        block.setSize (channels, n, false, false, true);
        block.clear();
        // Input channels beyond the plug-in's are dropped; those the input lacks stay silent from
        // the clear.
        for (int c = 0; c < juce::jmin (channels, input.getNumChannels()); ++c)
            block.copyFrom (c, 0, input, c, start, n);
        juce::MidiBuffer blockMidi;
        // Moves events from run time to block time: with start at 512, an event at sample 600
        // arrives at 88.
        blockMidi.addEvents (midi, start, n, -start);
        instance.processBlock (block, blockMidi);
        for (int c = 0; c < output.getNumChannels(); ++c)
            output.copyFrom (c, start, block, c, 0, n);
    }
    return output;
}

juce::MemoryBlock TestHost::saveState (juce::AudioPluginInstance& instance)
{
    juce::MemoryBlock state;
    instance.getStateInformation (state);
    return state;
}

void TestHost::restoreState (juce::AudioPluginInstance& instance, const juce::MemoryBlock& state)
{
    instance.setStateInformation (state.getData(), (int) state.getSize());
}

juce::Image TestHost::captureEditor (juce::AudioPluginInstance& instance, juce::Rectangle<int>& editorBounds)
{
    std::unique_ptr<juce::AudioProcessorEditor> editor (instance.createEditorIfNeeded());
    if (editor == nullptr)
        return {};
    juce::Component window;
    window.setOpaque (true);
    window.addAndMakeVisible (*editor);
    window.setBounds (editor->getLocalBounds().withPosition (0, 0));
    window.addToDesktop (0);
    window.setVisible (true);
    // Gives the editor time to appear and paint; its bounds are read afterwards because it may
    // resize itself meanwhile.
    pumpFor (3000);
    editorBounds = editor->getBounds();
    const auto image = grabScreen (window.getScreenBounds());
    // The editor is detached and deleted while its window and instance still exist; the short pump
    // then handles what closing has queued.
    window.removeChildComponent (editor.get());
    editor.reset();
    window.removeFromDesktop();
    pumpFor (200);
    return image;
}
} // namespace zarpo::testhost
