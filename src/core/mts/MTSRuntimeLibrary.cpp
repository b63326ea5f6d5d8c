/*
 * Opens the first library on the search list that loads and keeps its handle for name lookups
 * until destruction; if none loads, the handle stays null and lookups give null.
 */
#include "core/mts/MTSRuntimeLibrary.h"

#include "core/mts/MTSLibrarySearch.h"

#include <dlfcn.h>

namespace zarpo::mts::detail
{
MTSRuntimeLibrary::MTSRuntimeLibrary() noexcept
{
    try
    {
        for (const auto& candidate : getUnixMTSLibrarySearchPaths())
        {
            // RTLD_NOW binds the library's functions at once, so one with unresolved symbols fails
            // here and the next candidate gets its turn.
            if (auto* opened = ::dlopen (candidate.c_str(), RTLD_NOW))
            {
                handle = opened;
                path = candidate;
                return;
            }
        }
    }
    catch (...)
    {
        // Running out of memory this early leaves the program without a runtime library.
    }
}

MTSRuntimeLibrary::~MTSRuntimeLibrary()
{
    if (handle != nullptr)
        ::dlclose (handle);
}

void* MTSRuntimeLibrary::find (const char* name) const noexcept
{
    return handle != nullptr ? ::dlsym (handle, name) : nullptr;
}
} // namespace zarpo::mts::detail
