// The plug-in builds as a host sees them, loaded by our test host in this process.
#include "TestHost.h"

#include <gtest/gtest.h>
#include <pluginterfaces/base/ipluginbase.h>

#include <dlfcn.h>

#include <cmath>
#include <cstring>
#include <iostream>
#include <thread>

namespace zarpo::testhost
{
namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;
// The maximizer's 3 ms look-ahead at 48 kHz holds the signal back by 143 samples.
constexpr int lookahead = 143;

juce::File shotFolder() { return juce::File (ZARPO_UI_SHOT_DIR).getChildFile ("ZarpoPluginBinaries"); }

juce::AudioBuffer<float> sine (int samples, float frequency = 440.0f)
{
    juce::AudioBuffer<float> buffer (2, samples);
    for (int i = 0; i < samples; ++i)
        for (int c = 0; c < 2; ++c)
            buffer.setSample (c, i, 0.5f * std::sin (juce::MathConstants<float>::twoPi * frequency * (float) i / (float) sampleRate));
    return buffer;
}

/** How far the output is from the input delayed by the latency, at the one gain that fits
    best (the channel's pan law), after the first blocks the engine needs to start. */
struct DelayedInputFit
{
    float gain = 0.0f, worstDeviation = 1.0f;
};

DelayedInputFit fitDelayedInput (const juce::AudioBuffer<float>& in, const juce::AudioBuffer<float>& out, int latency, int from)
{
    double cross = 0.0, energy = 0.0;
    const auto first = juce::jmax (from, latency);
    for (int c = 0; c < 2; ++c)
        for (int i = first; i < out.getNumSamples(); ++i)
        {
            cross += (double) out.getSample (c, i) * in.getSample (c, i - latency);
            energy += (double) in.getSample (c, i - latency) * in.getSample (c, i - latency);
        }
    DelayedInputFit fit;
    fit.gain = energy > 0.0 ? (float) (cross / energy) : 0.0f;
    fit.worstDeviation = 0.0f;
    for (int c = 0; c < 2; ++c)
        for (int i = first; i < out.getNumSamples(); ++i)
            fit.worstDeviation = juce::jmax (fit.worstDeviation, std::abs (out.getSample (c, i) - fit.gain * in.getSample (c, i - latency)));
    return fit;
}

juce::MemoryBlock bytesOf (const juce::ValueTree& tree)
{
    juce::MemoryBlock bytes;
    juce::MemoryOutputStream stream (bytes, false);
    tree.writeToStream (stream);
    stream.flush();
    return bytes;
}

/** Where the plug-in's own state sits in what the host saved: the base64 text of the VST3
    component inside the host's XML, or the quoted base64 string of the LV2 state. */
struct EmbeddedState
{
    std::unique_ptr<juce::XmlElement> vst3;
    juce::String lv2Text;
    int lv2Start = -1, lv2End = -1;
    juce::ValueTree tree;
};

EmbeddedState findEmbeddedState (const juce::MemoryBlock& hostState)
{
    EmbeddedState found;
    const auto decode = [] (const juce::String& text)
    {
        juce::MemoryBlock bytes;
        if (! bytes.fromBase64Encoding (text))
            return juce::ValueTree();
        // The plug-in frames its tree: a 20-byte header of its own ("ZPHS", version, length,
        // checksum) comes first. The frame's checks are the processor's tests'.
        constexpr size_t frameHeaderBytes = 20;
        if (bytes.getSize() >= frameHeaderBytes && std::memcmp (bytes.getData(), "ZPHS", 4) == 0)
            return juce::ValueTree::readFromData (static_cast<const char*> (bytes.getData()) + frameHeaderBytes,
                                                  bytes.getSize() - frameHeaderBytes);
        return juce::ValueTree::readFromData (bytes.getData(), bytes.getSize());
    };
    found.vst3 = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int) hostState.getSize());
    if (found.vst3 != nullptr)
    {
        if (auto* component = found.vst3->getChildByName ("IComponent"))
            found.tree = decode (component->getAllSubText().trim());
        return found;
    }
    found.lv2Text = hostState.toString();
    for (int start = found.lv2Text.indexOfChar ('"'); start >= 0; start = found.lv2Text.indexOfChar (start + 1, '"'))
    {
        const auto end = found.lv2Text.indexOfChar (start + 1, '"');
        if (end < 0)
            break;
        if (auto tree = decode (found.lv2Text.substring (start + 1, end)); tree.isValid())
        {
            found.tree = tree;
            found.lv2Start = start + 1;
            found.lv2End = end;
            break;
        }
        start = end;
    }
    return found;
}

juce::ValueTree treeOf (const juce::MemoryBlock& hostState)
{
    return findEmbeddedState (hostState).tree;
}

/** The host's state with the plug-in's own state replaced by the tree. */
juce::MemoryBlock withTree (const juce::MemoryBlock& hostState, const juce::ValueTree& tree)
{
    auto found = findEmbeddedState (hostState);
    const auto text = bytesOf (tree).toBase64Encoding();
    if (found.vst3 != nullptr)
    {
        if (auto* component = found.vst3->getChildByName ("IComponent"))
        {
            component->deleteAllTextElements();
            component->addTextElement (text);
        }
        juce::MemoryBlock result;
        juce::AudioProcessor::copyXmlToBinary (*found.vst3, result);
        return result;
    }
    const auto replaced = found.lv2Text.replaceSection (found.lv2Start, found.lv2End - found.lv2Start, text);
    return juce::MemoryBlock (replaced.toRawUTF8(), replaced.getNumBytesAsUTF8() + 1);
}

juce::ValueTree withoutEdit (juce::ValueTree tree)
{
    tree = tree.createCopy();
    for (int i = tree.getNumChildren(); --i >= 0;)
        if ((bool) tree.getChild (i).getProperty ("zarpoEditMarker"))
            tree.removeChild (i, nullptr);
    return tree;
}

juce::ValueTree nodeNamed (const juce::ValueTree& state, const juce::String& name)
{
    for (const auto& node : state.getChildWithName ("Nodes"))
        if (node.getProperty ("name").toString() == name)
            return node;
    return {};
}

/** Runs the host's message loop until the condition holds, within a bound that only ends a hang. */
void eventually (const std::function<bool()>& condition, int limitMs = 10000)
{
    const auto limit = juce::Time::getMillisecondCounter() + (juce::uint32) limitMs;
    while (! condition() && juce::Time::getMillisecondCounter() < limit)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
}

class PluginBinaryTest : public ::testing::Test
{
protected:
    std::unique_ptr<juce::AudioPluginInstance> load (const char* file)
    {
        juce::String error;
        auto instance = host.load (file, sampleRate, blockSize, error);
        EXPECT_NE (instance, nullptr) << error;
        return instance;
    }

    TestHost host;
};
} // namespace

TEST_F (PluginBinaryTest, TheVst3ShowsItsIdentityParametersAndBuses)
{
    // The class identifiers carry the manufacturer and plug-in codes.
    const auto binary = juce::File (ZARPO_FX_VST3).getChildFile ("Contents/x86_64-linux/Zarpo FX.so");
    ASSERT_TRUE (binary.existsAsFile()) << binary.getFullPathName();
    auto* library = dlopen (binary.getFullPathName().toRawUTF8(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE (library, nullptr) << dlerror();
    using Entry = bool (*) (void*);
    using Factory = Steinberg::IPluginFactory* (*)();
    auto moduleEntry = (Entry) dlsym (library, "ModuleEntry");
    auto getFactory = (Factory) dlsym (library, "GetPluginFactory");
    ASSERT_TRUE (moduleEntry != nullptr && getFactory != nullptr);
    ASSERT_TRUE (moduleEntry (library));
    auto* factory = getFactory();
    ASSERT_NE (factory, nullptr);
    Steinberg::PFactoryInfo vendor;
    factory->getFactoryInfo (&vendor);
    EXPECT_STREQ (vendor.vendor, "Quillmarsh");
    bool foundProcessor = false;
    for (Steinberg::int32 i = 0; i < factory->countClasses(); ++i)
    {
        Steinberg::PClassInfo info;
        factory->getClassInfo (i, &info);
        EXPECT_EQ (juce::String (info.cid + 8, 4), "Qmsh") << info.name;
        EXPECT_EQ (juce::String (info.cid + 12, 4), "ZpFx") << info.name;
        foundProcessor = foundProcessor || (juce::String (info.category) == "Audio Module Class" && juce::String (info.name) == "Zarpo FX");
    }
    EXPECT_TRUE (foundProcessor);
    factory->release();
    if (auto moduleExit = (bool (*)()) dlsym (library, "ModuleExit"))
        moduleExit();
    dlclose (library);

    auto instance = load (ZARPO_FX_VST3);
    ASSERT_NE (instance, nullptr);
    EXPECT_EQ (instance->getName(), "Zarpo FX");
    const juce::StringArray expected {
        "Master Volume | -60.0 | 6.0 | 0.0",
        "Host Sync | Off | On | On",
        "Macro 1 | 0.000 | 1.000 | 0.000", "Macro 2 | 0.000 | 1.000 | 0.000",
        "Macro 3 | 0.000 | 1.000 | 0.000", "Macro 4 | 0.000 | 1.000 | 0.000",
        "Macro 5 | 0.000 | 1.000 | 0.000", "Macro 6 | 0.000 | 1.000 | 0.000",
        "Macro 7 | 0.000 | 1.000 | 0.000", "Macro 8 | 0.000 | 1.000 | 0.000",
    };
    auto parameters = host.describeParameters (*instance);
    ASSERT_GE (parameters.size(), expected.size()) << parameters.joinIntoString ("\n");
    parameters.removeRange (expected.size(), parameters.size());
    EXPECT_EQ (parameters, expected) << parameters.joinIntoString ("\n");
    EXPECT_EQ (host.describeBuses (*instance), (juce::StringArray { "in Input 2", "out Output 2" }));
    EXPECT_TRUE (instance->acceptsMidi());
    EXPECT_TRUE (instance->producesMidi());
    // The plug-in reports its latency as it prepares, after the host asked for it the first time.
    eventually ([&] { return instance->getLatencySamples() == blockSize + lookahead; });
    EXPECT_EQ (instance->getLatencySamples(), blockSize + lookahead);

    // The host asks the plug-in itself only while it is not running.
    instance->releaseResources();
    auto layout = instance->getBusesLayout();
    layout.getChannelSet (false, 0) = juce::AudioChannelSet::mono();
    EXPECT_FALSE (instance->checkBusesLayoutSupported (layout));
}

TEST_F (PluginBinaryTest, AFreshEffectPassesASineAndABypassedChainGivesTheInputDelayed)
{
    auto instance = load (ZARPO_FX_VST3);
    ASSERT_NE (instance, nullptr);
    const auto input = sine ((int) sampleRate);
    eventually ([&] { return instance->getLatencySamples() == blockSize + lookahead; });
    EXPECT_EQ (instance->getLatencySamples(), blockSize + lookahead);
    const auto latency = blockSize + lookahead;
    // The fresh project builds its graph on the plug-in's message thread, so on a loaded
    // machine the start of the first second may still be silent; a later second is not.
    auto freshLevel = 0.0f;
    eventually ([&]
    {
        const auto fresh = host.render (*instance, input, {}, blockSize);
        freshLevel = fresh.getRMSLevel (0, latency, fresh.getNumSamples() - latency);
        return freshLevel > 0.1f;
    });
    EXPECT_GT (freshLevel, 0.1f) << "a fresh effect passes no audio";

    // The same graph with the mastering chain bypassed: the track's audio, one block late.
    juce::ValueTree state;
    const auto built = juce::Time::getMillisecondCounter() + 10000;
    while (! nodeNamed (state = treeOf (host.saveState (*instance)), "Mixer").isValid() && juce::Time::getMillisecondCounter() < built)
        std::this_thread::sleep_for (std::chrono::milliseconds (20));
    auto mixer = nodeNamed (state, "Mixer");
    ASSERT_TRUE (mixer.isValid());
    mixer.getOrCreateChildWithName ("MasteringChain", nullptr).setProperty ("globalBypassed", 1, nullptr);
    host.restoreState (*instance, withTree (host.saveState (*instance), state));
    // Without the chain there is no look-ahead, and the host is told the latency is one block.
    eventually ([&] { return instance->getLatencySamples() == blockSize; });
    EXPECT_EQ (instance->getLatencySamples(), blockSize);
    // The restore runs on the plug-in's message thread; its first blocks may still be silent,
    // and a render that is silent throughout fits the input at gain 0 without any deviation.
    DelayedInputFit fit;
    const auto deadline = juce::Time::getMillisecondCounter() + 10000;
    while (! (fit.worstDeviation < 1.0e-4f && fit.gain > 0.5f) && juce::Time::getMillisecondCounter() < deadline)
        fit = fitDelayedInput (input, host.render (*instance, input, {}, blockSize), blockSize, 4 * blockSize);
    EXPECT_LT (fit.worstDeviation, 1.0e-4f);
    EXPECT_GT (fit.gain, 0.5f);
    EXPECT_LE (fit.gain, 1.0001f);
    std::cout << "bypassed chain: output = " << fit.gain << " x input delayed by " << blockSize << " samples\n";
}

TEST_F (PluginBinaryTest, AStateRestoredInANewInstanceSavesTheSameProject)
{
    auto first = load (ZARPO_FX_VST3);
    ASSERT_NE (first, nullptr);
    // The plug-in builds its project on its own message thread; until then it has no state to save.
    juce::ValueTree edited;
    const auto built = juce::Time::getMillisecondCounter() + 10000;
    while (! (edited = treeOf (host.saveState (*first))).isValid() && juce::Time::getMillisecondCounter() < built)
        std::this_thread::sleep_for (std::chrono::milliseconds (20));
    ASSERT_TRUE (edited.isValid());
    // With host sync on, the host's tempo would take over at the plug-in's next tick.
    edited.setProperty ("tempo", 101.0, nullptr);
    edited.setProperty ("hostSyncEnabled", false, nullptr);
    for (auto parameter : edited.getChildWithName ("APVTS"))
        if (parameter["id"].toString() == "hostSync")
            parameter.setProperty ("value", 0.0, nullptr);
    host.restoreState (*first, withTree (host.saveState (*first), edited));
    juce::MemoryBlock saved;
    const auto applied = juce::Time::getMillisecondCounter() + 10000;
    do
    {
        saved = host.saveState (*first);
    } while ((double) treeOf (saved).getProperty ("tempo") != 101.0 && juce::Time::getMillisecondCounter() < applied);

    auto second = load (ZARPO_FX_VST3);
    ASSERT_NE (second, nullptr);
    host.restoreState (*second, saved);
    juce::ValueTree again;
    const auto deadline = juce::Time::getMillisecondCounter() + 10000;
    do
    {
        again = treeOf (host.saveState (*second));
    } while (! withoutEdit (again).isEquivalentTo (withoutEdit (treeOf (saved))) && juce::Time::getMillisecondCounter() < deadline);
    EXPECT_TRUE (withoutEdit (again).isEquivalentTo (withoutEdit (treeOf (saved))));
    EXPECT_DOUBLE_EQ ((double) again.getProperty ("tempo"), 101.0);
}

TEST_F (PluginBinaryTest, TheLv2InstrumentKeepsItsBindingsThroughASessionWithoutAnEditor)
{
    // A state restored without its parameters shows when the plug-in has applied it: its saves
    // have them again.
    const auto restoreAndWaitUntilApplied = [this] (juce::AudioPluginInstance& instance, juce::ValueTree tree)
    {
        tree = tree.createCopy();
        tree.removeChild (tree.getChildWithName ("APVTS"), nullptr);
        host.restoreState (instance, withTree (host.saveState (instance), tree));
        juce::ValueTree saved;
        const auto deadline = juce::Time::getMillisecondCounter() + 10000;
        while (! (saved = treeOf (host.saveState (instance))).getChildWithName ("APVTS").isValid()
               && juce::Time::getMillisecondCounter() < deadline)
            std::this_thread::sleep_for (std::chrono::milliseconds (20));
        return saved;
    };

    auto first = load (ZARPO_INSTRUMENT_LV2);
    ASSERT_NE (first, nullptr);
    juce::ValueTree edited;
    const auto built = juce::Time::getMillisecondCounter() + 10000;
    while (! (edited = treeOf (host.saveState (*first))).isValid() && juce::Time::getMillisecondCounter() < built)
        std::this_thread::sleep_for (std::chrono::milliseconds (20));
    ASSERT_TRUE (edited.isValid());
    edited.removeChild (edited.getChildWithName ("MidiCCBindings"), nullptr);
    juce::ValueTree bindings ("MidiCCBindings");
    juce::ValueTree binding ("Binding");
    binding.setProperty ("ccNumber", 74, nullptr);
    binding.setProperty ("channel", 1, nullptr);
    binding.setProperty ("targetType", "macro_knob", nullptr);
    binding.setProperty ("targetId", "cutoff", nullptr);
    binding.setProperty ("displayName", "Cutoff", nullptr);
    bindings.appendChild (binding, nullptr);
    edited.appendChild (bindings, nullptr);

    const auto saved = restoreAndWaitUntilApplied (*first, edited);
    ASSERT_TRUE (saved.getChildWithName ("APVTS").isValid());
    ASSERT_EQ (saved.getChildWithName ("MidiCCBindings").getNumChildren(), 1) << saved.toXmlString();
    EXPECT_TRUE (saved.getChildWithName ("MidiCCBindings").getChild (0).isEquivalentTo (binding));

    // The session reopened: a new instance restores the save and saves again.
    auto second = load (ZARPO_INSTRUMENT_LV2);
    ASSERT_NE (second, nullptr);
    const auto again = restoreAndWaitUntilApplied (*second, saved);
    ASSERT_TRUE (again.getChildWithName ("APVTS").isValid());
    ASSERT_EQ (again.getChildWithName ("MidiCCBindings").getNumChildren(), 1) << again.toXmlString();
    EXPECT_TRUE (again.getChildWithName ("MidiCCBindings").getChild (0).isEquivalentTo (binding));
}

TEST_F (PluginBinaryTest, TheEditorOpensAt1400By900)
{
    auto instance = load (ZARPO_FX_VST3);
    ASSERT_NE (instance, nullptr);
    juce::Rectangle<int> bounds;
    const auto image = host.captureEditor (*instance, bounds);
    EXPECT_EQ (bounds.getWidth(), 1400);
    EXPECT_EQ (bounds.getHeight(), 900);
    ASSERT_TRUE (image.isValid());
    shotFolder().createDirectory();
    auto file = shotFolder().getChildFile ("Zarpo FX VST3 editor.png");
    file.deleteFile();
    juce::FileOutputStream out (file);
    ASSERT_TRUE (juce::PNGImageFormat().writeImageToStream (image, out));

    // The host hears of the editor's limits through the wrapper; its own window is checked
    // against them in the editor's tests, where the constrainer is the editor's.
}

TEST_F (PluginBinaryTest, TheInstrumentPlaysHostMidiThroughABuiltInInstrument)
{
    auto instance = load (ZARPO_INSTRUMENT_LV2);
    ASSERT_NE (instance, nullptr);
    EXPECT_EQ (instance->getName(), "Zarpo");

    // A demo project with a Pravino on its track, and a MIDI Input that plays into it.
    eventually ([&] { return treeOf (host.saveState (*instance)).isValid(); });
    const auto xml = juce::parseXML (juce::File (ZARPO_DEMO_DIR).getChildFile ("MarkovPiano.zpi"));
    ASSERT_NE (xml, nullptr);
    auto state = juce::ValueTree::fromXml (*xml);
    const auto pravino = nodeNamed (state, "Pravino");
    ASSERT_TRUE (pravino.isValid());
    // Only the notes from the host play: the demo's own pattern is cut off from the graph.
    for (auto node : state.getChildWithName ("Nodes"))
        if (node.getProperty ("name").toString() == "Seed Phrase")
            node.getOrCreateChildWithName ("Connections", nullptr).removeAllChildren (nullptr);
    juce::ValueTree keys ("CompositionNode");
    keys.setProperty ("type", 11, nullptr).setProperty ("id", "d3e00000000000770000000000000000", nullptr);
    keys.setProperty ("name", "MIDI Input", nullptr).setProperty ("midiChannel", 0, nullptr);
    keys.setProperty ("posX", 100.0, nullptr).setProperty ("posY", 150.0, nullptr);
    keys.appendChild (juce::ValueTree ("Parameters"), nullptr);
    juce::ValueTree toPravino ("Output");
    toPravino.setProperty ("targetId", pravino.getProperty ("id"), nullptr).setProperty ("sourcePort", 0, nullptr).setProperty ("targetPort", 0, nullptr);
    keys.getOrCreateChildWithName ("Connections", nullptr).appendChild (toPravino, nullptr);
    state.getChildWithName ("Nodes").appendChild (keys, nullptr);
    host.restoreState (*instance, withTree (host.saveState (*instance), state));
    eventually ([&] { return nodeNamed (treeOf (host.saveState (*instance)), "Pravino").isValid(); });

    // Notes reach the project at the plug-in's 30 Hz tick, on its own message thread: the blocks
    // go on until the instrument sounds, within a bound that only ends a hang.
    juce::AudioBuffer<float> silence (2, blockSize * 8);
    silence.clear();
    juce::MidiBuffer note;
    note.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 110), 0);
    float level = 0.0f;
    bool sent = false;
    const auto limit = juce::Time::getMillisecondCounter() + 15000;
    while (level < 0.001f && juce::Time::getMillisecondCounter() < limit)
    {
        // The note goes again until the restored graph has its instrument.
        const auto out = host.render (*instance, silence, sent && level > 0.0f ? juce::MidiBuffer() : note, blockSize);
        sent = true;
        level = out.getRMSLevel (0, 0, out.getNumSamples());
        std::this_thread::sleep_for (std::chrono::milliseconds (40));
    }
    EXPECT_GT (level, 0.001f) << "no sound from the instrument";
}
} // namespace zarpo::testhost
