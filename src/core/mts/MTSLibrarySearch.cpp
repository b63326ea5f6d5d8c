/*
 * Builds the ordered list of paths to try for the runtime library. The form without arguments
 * gathers the environment value and the executable's path, then passes them to the other form,
 * which assembles the list. No candidate is tested for existence here, so the caller learns that
 * by opening them in turn.
 */
#include "core/mts/MTSLibrarySearch.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include <unistd.h>

namespace zarpo::mts::detail
{
namespace
{
constexpr const char* libraryName = "libMTS.so";
} // namespace

std::vector<std::string> getUnixMTSLibrarySearchPaths()
{
    return getUnixMTSLibrarySearchPaths (std::getenv ("ZARPO_MTS_PATH"), readExecutablePath());
}

std::vector<std::string> getUnixMTSLibrarySearchPaths (const char* environmentValue,
                                                       const std::optional<std::string>& executablePath)
{
    std::vector<std::string> candidates;
    if (environmentValue != nullptr && *environmentValue != 0)
        candidates.emplace_back (environmentValue);

    if (executablePath.has_value() && ! executablePath->empty())
    {
        namespace fs = std::filesystem;
        std::error_code error;
        // Resolves symbolic links so that the folders belong to the real executable; on an error
        // the path is used as given. "/opt/z/bin/app" yields "/opt/z/bin/libMTS.so" and then
        // "/opt/z/lib/libMTS.so".
        auto executable = fs::weakly_canonical (fs::path (*executablePath), error);
        if (error)
            executable = fs::path (*executablePath);
        const auto folder = executable.parent_path();
        candidates.push_back ((folder / libraryName).string());
        candidates.push_back ((folder.parent_path() / "lib" / libraryName).string());
    }

    candidates.emplace_back (libraryName);
    candidates.emplace_back ("/usr/local/lib/libMTS.so");
    return candidates;
}

std::optional<std::string> readExecutablePath()
{
    char buffer[4096];
    // readlink() adds no terminating zero, so the string is built from the returned length.
    const auto length = ::readlink ("/proc/self/exe", buffer, 4095);
    if (length <= 0)
        return std::nullopt;
    return std::string (buffer, (size_t) length);
}
} // namespace zarpo::mts::detail
