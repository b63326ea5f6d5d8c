/*
 * Checks built CLAP modules from the side of a JUCE host. Each module file is scanned into plugin
 * descriptions, and the fixture's description is then used to create running instances. A separate
 * handle on the fixture module gives access to a probe, which shows what arrived inside the
 * processor. State saved from one instance is loaded into a second one made from the same
 * description.
 */
#include "juce_clap_hosting/CLAPPluginFormat.h"
#include "juce_clap_hosting/CLAPPluginInstance.h"
#include "fixtures/clapwrapper/WrapperFixtureProbe.h"
#include "plugin/clap/RawClapHost.h"

#include <gtest/gtest.h>

namespace zarpo::testing::clap
{
namespace
{
// The descriptions belong to the returned array, so they stay valid after the format that filled
// it goes out of scope.
juce::OwnedArray<juce::PluginDescription> listed (const char* file)
{
    juce::CLAPPluginFormat format;
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile (found, file);
    return found;
}
} // namespace

TEST (ClapModules, EachFileListsItsOnePluginWithNameVendorKindAndCategory)
{
    struct Case { const char* file; const char* name; bool isInstrument; const char* category; };
    const Case cases[] = {
        { ZARPO_CLAP_FX_MODULE, "Zarpo FX", false, "multi-effects" },
        { ZARPO_CLAP_INSTRUMENT_MODULE, "Zarpo", true, "synthesizer" },
        { ZARPO_CLAP_WRAPPER_FIXTURE, "Wrapper Fixture", false, "multi-effects" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto found = listed (c.file);
        // Has to be fatal, because the lines below dereference found[0], which is null for an
        // empty array.
        ASSERT_EQ (found.size(), 1);
        EXPECT_EQ (found[0]->name, c.name);
        EXPECT_EQ (found[0]->manufacturerName, "Quillmarsh");
        EXPECT_EQ (found[0]->isInstrument, c.isInstrument);
        EXPECT_EQ (found[0]->category, c.category);
        EXPECT_EQ (found[0]->pluginFormatName, "CLAP");
    }
}

TEST (ClapModules, TheFixtureThroughOurHostIsStereoTakesMidiAndReportsOneBlockOfLatency)
{
    juce::CLAPPluginFormat format;
    const auto found = listed (ZARPO_CLAP_WRAPPER_FIXTURE);
    ASSERT_EQ (found.size(), 1);
    juce::String error;
    auto instance = format.createInstanceFromDescription (*found[0], 48000.0, 512, error);
    ASSERT_NE (instance, nullptr) << error;
    EXPECT_EQ (instance->getTotalNumInputChannels(), 2);
    EXPECT_EQ (instance->getTotalNumOutputChannels(), 2);
    EXPECT_TRUE (instance->acceptsMidi());
    EXPECT_EQ (instance->getParameters().size(), 3);
    instance->prepareToPlay (48000.0, 512);
    EXPECT_EQ (instance->getLatencySamples(), 512);

    // A host value reaches the processor with the next block; the state carries it to a new instance.
    ClapModule module (ZARPO_CLAP_WRAPPER_FIXTURE);
    // The probe is read through this handle while the instance runs through the format's own, so
    // the check works only if both refer to one loaded image.
    auto* probe = module.symbol<WrapperFixtureProbeFunction> ("zarpo_wrapper_fixture_probe")();
    // This parameter's plain range is 0 to 1, so the normalised 0.25 can be compared with the
    // probe's value directly.
    instance->getParameters()[2]->setValue (0.25f);
    juce::AudioBuffer<float> audio (2, 512);
    audio.clear();
    juce::MidiBuffer midi;
    instance->processBlock (audio, midi);
    EXPECT_FLOAT_EQ (probe->macro, 0.25f);
    juce::MemoryBlock state;
    instance->getStateInformation (state);
    auto other = format.createInstanceFromDescription (*found[0], 48000.0, 512, error);
    ASSERT_NE (other, nullptr) << error;
    other->setStateInformation (state.getData(), (int) state.getSize());
    EXPECT_NEAR (other->getParameters()[2]->getValue(), 0.25f, 1e-6f);
    instance->releaseResources();
}
} // namespace zarpo::testing::clap
