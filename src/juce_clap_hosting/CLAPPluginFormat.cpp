/*
 * Finds CLAP files, lists the plug-ins inside them and creates instances. A search collects paths;
 * each path is then opened on the message thread through the shared handle cache, and the usable
 * descriptors of its factory become descriptions. Creation opens the file through the same cache
 * and finds the descriptor again by its unique id. The same path check guards searching, listing
 * and creating, and both factory walks use the same capped count.
 */
#include "juce_clap_hosting/CLAPPluginFormat.h"

#include "juce_clap_hosting/CLAPPluginInstance.h"
#include "juce_clap_hosting/ClapDescriptions.h"
#include "juce_clap_hosting/DLLHandleCache.h"
#include "juce_clap_hosting/DescriptionFactory.h"

#include <cstdlib>
#include <limits.h>

namespace juce
{
namespace
{
/** Makes the plug-in's folder the working folder for one creation and restores the old one however
    the creation ends. Every program path is absolute, so nothing else depends on it meanwhile. */
struct ScopedWorkingFolder
{
    // The old folder is saved in the initialiser list, before the body changes it; the destructor
    // could not restore it otherwise.
    explicit ScopedWorkingFolder (const File& folder)
        : previous (File::getCurrentWorkingDirectory())
    {
        folder.setAsCurrentWorkingDirectory();
    }

    ~ScopedWorkingFolder() { previous.setAsCurrentWorkingDirectory(); }

    File previous;
};

// The number comes from the plug-in, so it is capped before it bounds a loop. Listing and creation
// share the cap, so a plug-in beyond it is neither listed nor created.
uint32_t usablePluginCount (const clap_plugin_factory_t& factory)
{
    return jmin (factory.get_plugin_count (&factory), juce_clap_helpers::maxPluginsPerFactory);
}

/** Walks the usable descriptors of a file's factory, describing each as a scan finds it. */
Result describeAll (const clap_plugin_factory_t& factory, const File& file, juce_clap_helpers::DescriptionFactory& walker)
{
    const auto count = usablePluginCount (factory);
    for (uint32_t i = 0; i < count; ++i)
    {
        const auto* descriptor = factory.get_plugin_descriptor (&factory, i);
        // An unusable descriptor is passed over without ending the walk, so the ones after it are
        // still listed.
        if (! juce_clap_helpers::isUsableDescriptor (descriptor))
            continue;

        PluginDescription description;
        description.fileOrIdentifier = file.getFullPathName();
        description.lastFileModTime = file.getLastModificationTime();
        description.lastInfoUpdateTime = Time::getCurrentTime();
        // Stereo is assumed both ways, because a scan creates no plug-in whose ports could be
        // asked. An instance reports its own counts in fillInPluginDescription.
        description.numInputChannels = 2;
        description.numOutputChannels = 2;
        juce_clap_helpers::fillDescription (description, *descriptor);

        const auto result = walker.performOnDescription (description);
        if (result.failed())
            return result;
    }
    return Result::ok();
}
} // namespace

bool CLAPPluginFormat::fileMightContainThisPluginType (const String& fileOrIdentifier)
{
    // Tested before the File is built, since a JUCE File expects an absolute path.
    if (! File::isAbsolutePath (fileOrIdentifier))
        return false;
    const File file (fileOrIdentifier);
    // exists() is true for folders too, which lets bundles through as well as single files.
    return file.hasFileExtension (".clap") && file.exists();
}

bool CLAPPluginFormat::pluginNeedsRescanning (const PluginDescription& description)
{
    if (! File::isAbsolutePath (description.fileOrIdentifier))
        return true;
    // Any difference counts, not just a later time, so putting back an older build also leads to a
    // rescan.
    return File (description.fileOrIdentifier).getLastModificationTime() != description.lastFileModTime;
}

bool CLAPPluginFormat::doesPluginStillExist (const PluginDescription& description)
{
    return File::isAbsolutePath (description.fileOrIdentifier) && File (description.fileOrIdentifier).exists();
}

void CLAPPluginFormat::findAllTypesForFile (OwnedArray<PluginDescription>& results, const String& fileOrIdentifier)
{
    if (! fileMightContainThisPluginType (fileOrIdentifier))
        return;

    if (MessageManager::getInstance()->isThisTheMessageThread())
    {
        findAllTypesOnMessageThread (results, fileOrIdentifier);
        return;
    }

    // Plug-in libraries expect to be loaded and asked on the main thread.
    struct Call
    {
        // Plain pointers to the caller's arguments are enough: callFunctionOnMessageThread blocks
        // until the lambda has run, so they outlive the call. For the same reason the calling
        // thread must not hold a lock that the message thread is waiting for.
        CLAPPluginFormat* format;
        OwnedArray<PluginDescription>* results;
        const String* file;
    } call { this, &results, &fileOrIdentifier };
    MessageManager::getInstance()->callFunctionOnMessageThread ([] (void* data) -> void*
    {
        auto& c = *static_cast<Call*> (data);
        c.format->findAllTypesOnMessageThread (*c.results, *c.file);
        return nullptr;
    }, &call);
}

void CLAPPluginFormat::findAllTypesOnMessageThread (OwnedArray<PluginDescription>& results, const String& fileOrIdentifier)
{
    try
    {
        auto& handle = juce_clap_helpers::DLLHandleCache::getInstance()->findOrCreateHandle (fileOrIdentifier);
        if (handle.getEntry() == nullptr)
            return;
        const auto* factory = handle.getFactory();
        if (factory == nullptr)
            return;

        // Descriptions gather here first and reach the results only after the whole walk, so an
        // exception from the plug-in during the walk leaves the results as they were.
        juce_clap_helpers::DescriptionLister lister;
        describeAll (*factory, File (fileOrIdentifier), lister);
        for (auto* description : lister.list)
            results.add (new PluginDescription (*description));
    }
    catch (...)
    {
        // A plug-in that throws while it is asked lists nothing: nothing of it was appended yet.
    }
}

FileSearchPath CLAPPluginFormat::getDefaultLocationsToSearch()
{
    FileSearchPath paths;
    // An unset variable and an empty one are treated alike, and relative pieces are dropped:
    // "/opt/clap::plugins" adds only /opt/clap.
    if (const char* clapPath = std::getenv ("CLAP_PATH"); clapPath != nullptr && *clapPath != 0)
        for (const auto& piece : StringArray::fromTokens (String::fromUTF8 (clapPath), ":", ""))
            if (piece.isNotEmpty() && File::isAbsolutePath (piece))
                paths.add (File (piece));

    paths.add (File::getSpecialLocation (File::userHomeDirectory).getChildFile (".clap"));
    paths.add (File ("/usr/lib/clap"));
    return paths;
}

StringArray CLAPPluginFormat::searchPathsForPlugins (const FileSearchPath& directoriesToSearch, bool recursive, bool)
{
    StringArray results;
    // Shared by all the search folders, so one that is given twice, or reached again through
    // another, adds its files once.
    std::set<std::string> visited;
    for (int i = 0; i < directoriesToSearch.getNumPaths(); ++i)
        searchFolder (directoriesToSearch[i], recursive, results, visited);
    return results;
}

void CLAPPluginFormat::searchFolder (const File& folder, bool recursive, StringArray& results, std::set<std::string>& visited)
{
    // Links are followed, so a link back to a folder above would loop: each real folder is
    // searched once.
    char real[PATH_MAX];
    // realpath fails for a folder that does not exist, which then adds nothing.
    if (::realpath (folder.getFullPathName().toRawUTF8(), real) == nullptr || ! visited.insert (real).second)
        return;

    auto entries = folder.findChildFiles (File::findFilesAndDirectories, false, "*", File::FollowSymlinks::yes);
    // Sorted so that the order of the results does not depend on the file system.
    entries.sort();
    for (const auto& entry : entries)
    {
        // Asked before the folder test: a bundle is itself a folder and would otherwise be
        // searched instead of listed.
        if (fileMightContainThisPluginType (entry.getFullPathName()))
            results.add (entry.getFullPathName());
        else if (recursive && entry.isDirectory())
            searchFolder (entry, recursive, results, visited);
    }
}

void CLAPPluginFormat::createPluginInstance (const PluginDescription& description, double initialSampleRate,
                                             int initialBufferSize, PluginCreationCallback callback)
{
    const auto failure = TRANS ("Unable to load XXX plug-in file").replace ("XXX", "CLAP");
    if (! fileMightContainThisPluginType (description.fileOrIdentifier))
    {
        callback (nullptr, failure);
        return;
    }

    // Declared outside the block so that the working folder is restored before the callback runs
    // with the result.
    std::unique_ptr<CLAPPluginInstance> created;
    {
        const File file (description.fileOrIdentifier);
        ScopedWorkingFolder workingFolder (file.getParentDirectory());

        auto& handle = juce_clap_helpers::DLLHandleCache::getInstance()->findOrCreateHandle (description.fileOrIdentifier);
        const auto* factory = handle.getEntry() != nullptr ? handle.getFactory() : nullptr;
        if (factory != nullptr)
        {
            const auto count = usablePluginCount (*factory);
            for (uint32_t i = 0; i < count && created == nullptr; ++i)
            {
                const auto* descriptor = factory->get_plugin_descriptor (factory, i);
                // The id decides, not the index, so a library that has reordered its plug-ins
                // still yields the right one.
                if (! juce_clap_helpers::isUsableDescriptor (descriptor)
                    || juce_clap_helpers::getUniqueIdForPluginId (descriptor->id) != description.uniqueId)
                    continue;

                auto instance = std::make_unique<CLAPPluginInstance> (factory, descriptor->id, file);
                // An instance that fails to initialise is destroyed at the end of this pass, and
                // the loop goes on to any later match.
                if (instance->initialise())
                    created = std::move (instance);
            }
        }
    }

    // Neither is needed to create the plug-in; rate and block size reach it through prepareToPlay.
    ignoreUnused (initialSampleRate, initialBufferSize);
    if (created != nullptr)
        callback (std::move (created), {});
    else
        callback (nullptr, failure);
}
} // namespace juce
