/*
 * Maps a plug-in path to one shared DLLHandle per library file, so repeated requests reuse a
 * single initialised entry. The path is resolved before the search, which lets a bundle folder and
 * the library file inside it find the same handle.
 */
#include "juce_clap_hosting/DLLHandleCache.h"

#include <sys/utsname.h>

namespace juce_clap_helpers
{
JUCE_IMPLEMENT_SINGLETON (DLLHandleCache)

DLLHandleCache::~DLLHandleCache()
{
    handles.clear();
    clearSingletonInstance();
}

DLLHandle& DLLHandleCache::findOrCreateHandle (const juce::String& clapPath)
{
    const auto libraryFile = getDLLFileFromBundle (clapPath);
    for (auto* handle : handles)
        if (handle->getFile() == libraryFile)
            return *handle;
    return *handles.add (new DLLHandle (libraryFile));
}

juce::File DLLHandleCache::getDLLFileFromBundle (const juce::String& clapPath)
{
    const juce::File path (clapPath);
    if (! path.isDirectory())
        return path;

    struct utsname identity {};
    const juce::String machine = ::uname (&identity) == 0 ? juce::String (identity.machine) : juce::String();
    // On an x86_64 machine, "Foo.clap" leads to "Foo.clap/Contents/x86_64-linux/Foo.so".
    const auto candidate = path.getChildFile ("Contents")
                               .getChildFile (machine + "-linux")
                               .getChildFile (path.getFileNameWithoutExtension() + ".so");
    return candidate.existsAsFile() ? candidate : path;
}
} // namespace juce_clap_helpers
