#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace zarpo::testing
{
/** A plug-in format of a test: it finds nothing on disk and takes every description as its own;
    a subclass names it and decides how its instances are made. */
struct TestPluginFormat : juce::AudioPluginFormat
{
    void findAllTypesForFile (juce::OwnedArray<juce::PluginDescription>&, const juce::String&) override {}
    bool fileMightContainThisPluginType (const juce::String&) override { return true; }
    juce::String getNameOfPluginFromIdentifier (const juce::String& id) override { return id; }
    bool pluginNeedsRescanning (const juce::PluginDescription&) override { return false; }
    bool doesPluginStillExist (const juce::PluginDescription&) override { return true; }
    bool canScanForPlugins() const override { return false; }
    bool isTrivialToScan() const override { return true; }
    juce::StringArray searchPathsForPlugins (const juce::FileSearchPath&, bool, bool) override { return {}; }
    juce::FileSearchPath getDefaultLocationsToSearch() override { return {}; }
};
} // namespace zarpo::testing
