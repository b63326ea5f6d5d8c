/*
 * Checks that a saved state reaches a hosted plug-in only if its text decodes completely. A stub
 * plug-in keeps the bytes it is given and counts the deliveries, and a stub format creates it, so
 * no installed plug-in is needed. The test restores one good state and then tries a list of
 * damaged texts on the same plug-in, after each of which the bytes and the count must be as
 * before.
 */
#include <gtest/gtest.h>

#include "engine/support/HeadlessEngine.h"
#include "support/TestPluginFormat.h"

namespace zarpo::engine::testing
{
namespace
{
/** A plug-in that keeps the last state it was given. */
class StateKeeper : public juce::AudioPluginInstance
{
public:
    StateKeeper()
        : juce::AudioPluginInstance (BusesProperties().withInput ("In", juce::AudioChannelSet::stereo())
                                                      .withOutput ("Out", juce::AudioChannelSet::stereo()))
    {
    }
    void fillInPluginDescription (juce::PluginDescription& d) const override { d.name = "Keeper"; }
    const juce::String getName() const override { return "Keeper"; }
    void prepareToPlay (double, int) override {}
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock& block) override { block = kept; }
    void setStateInformation (const void* data, int size) override
    {
        kept = juce::MemoryBlock (data, (size_t) size);
        ++given;
    }

    juce::MemoryBlock kept;
    // Counted apart from the bytes: a refused state that led to the old bytes being delivered
    // again would leave them equal, and only this number would tell.
    int given = 0;
};

struct KeeperFormat : zarpo::testing::TestPluginFormat
{
    juce::String getName() const override { return "Keeper"; }
    // With false here and the callback made before createPluginInstance returns, the instance
    // exists as soon as the plug-in does, and the test needs no message loop.
    bool requiresUnblockedMessageThreadDuringCreation (const juce::PluginDescription&) const override { return false; }
    void createPluginInstance (const juce::PluginDescription&, double, int, PluginCreationCallback callback) override
    {
        callback (std::make_unique<StateKeeper>(), {});
    }
};
} // namespace

TEST (ExternalPluginState, ASavedStateWhoseSizeDoesNotFitItsTextIsRefusedAndTheCurrentStateKept)
{
    HeadlessEngine h;
    // The format manager takes ownership of the format.
    h.engine->getPluginManager().pluginFormatManager.addFormat (new KeeperFormat());
    juce::PluginDescription description;
    description.name = "Keeper";
    // Must equal the format's getName, as that is how the manager finds the format for a
    // description.
    description.pluginFormatName = "Keeper";
    description.fileOrIdentifier = "keeper";
    description.numInputChannels = description.numOutputChannels = 2;

    auto created = h.edit->getPluginCache().createNewPlugin (ExternalPlugin::xmlTypeName, description);
    auto* plugin = dynamic_cast<ExternalPlugin*> (created.get());
    ASSERT_NE (plugin, nullptr);
    auto* keeper = dynamic_cast<StateKeeper*> (plugin->getAudioPluginInstance());
    ASSERT_NE (keeper, nullptr);

    const char savedBytes[] = "saved plug-in state";
    // sizeof counts the closing zero as well, so the state is 20 bytes long.
    const juce::MemoryBlock saved (savedBytes, sizeof (savedBytes));
    auto tree = plugin->state.createCopy();
    // The encoding is the number of bytes, a dot, and then characters of six bits each. The
    // damaged texts below each break one part of that.
    tree.setProperty ("state", saved.toBase64Encoding(), nullptr);
    plugin->restorePluginStateFromValueTree (tree);
    ASSERT_EQ (keeper->kept, saved);
    const int givenBefore = keeper->given;

    // 3 bytes are 24 bits and fill exactly 4 characters, so "3.AAAA" would fit. "4.AAAA" is too
    // short for its size and "3.AAAAA" too long. The others have a size that is negative, huge,
    // padded, signed or absent, a character outside the alphabet, or no data.
    const char* damaged[] = {
        "-1.x", "-1.AAAA", "2000000000.AAAA", "4.AAAA",   // 4 bytes take 6 characters
        "3.AAAAA", " 3.AAAA", "+3.AAAA", "3.AA*A", "99999999999999999999.A", ".AAAA", "3", "",
    };
    for (const auto* text : damaged)
    {
        SCOPED_TRACE (text);
        const int warningsBefore = h.countLog (EngineLogLevel::warn);
        tree.setProperty ("state", text, nullptr);
        plugin->restorePluginStateFromValueTree (tree);
        EXPECT_EQ (keeper->given, givenBefore);
        EXPECT_EQ (keeper->kept, saved);
        // Each text that has any content adds exactly one warning; an empty one is passed over in
        // silence.
        const int expected = juce::String (text).isNotEmpty() ? warningsBefore + 1 : warningsBefore;
        EXPECT_EQ (h.countLog (EngineLogLevel::warn), expected);
    }
}
} // namespace zarpo::engine::testing
