#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <set>
#include <string>

namespace juce
{
/** The plug-in format of CLAP plug-ins (".clap" files and bundle folders), named "CLAP". Lists the
    plug-ins of a file and creates instances of them; loaded libraries stay loaded until shut-down. [msg] */
class CLAPPluginFormat : public AudioPluginFormat
{
public:
    CLAPPluginFormat() = default;
    ~CLAPPluginFormat() override = default;

    String getName() const override { return "CLAP"; }
    /** Appends nothing when the file holds no usable plug-in or throws. [any; runs on msg] */
    void findAllTypesForFile (OwnedArray<PluginDescription>& results, const String& fileOrIdentifier) override;
    bool fileMightContainThisPluginType (const String& fileOrIdentifier) override;
    String getNameOfPluginFromIdentifier (const String& fileOrIdentifier) override { return fileOrIdentifier; }
    bool pluginNeedsRescanning (const PluginDescription&) override;
    bool doesPluginStillExist (const PluginDescription&) override;
    bool canScanForPlugins() const override { return true; }
    bool isTrivialToScan() const override { return false; }
    /** Every ".clap" file or bundle below the folders (links followed; a bundle is not looked into). */
    StringArray searchPathsForPlugins (const FileSearchPath& directoriesToSearch, bool recursive,
                                       bool allowPluginsWhichRequireAsynchronousInstantiation = false) override;
    /** "CLAP_PATH" (split at ':', empty pieces skipped), then ~/.clap and /usr/lib/clap. */
    FileSearchPath getDefaultLocationsToSearch() override;
    bool requiresUnblockedMessageThreadDuringCreation (const PluginDescription&) const override { return false; }

protected:
    void createPluginInstance (const PluginDescription&, double initialSampleRate, int initialBufferSize,
                               PluginCreationCallback) override;

private:
    void findAllTypesOnMessageThread (OwnedArray<PluginDescription>& results, const String& fileOrIdentifier);
    void searchFolder (const File& folder, bool recursive, StringArray& results, std::set<std::string>& visited);

    JUCE_DECLARE_NON_COPYABLE (CLAPPluginFormat)
};
} // namespace juce
