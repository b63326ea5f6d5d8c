#pragma once

#include <optional>
#include <string>
#include <vector>

namespace zarpo::mts::detail
{
/** Where the MTS-ESP runtime library is looked for, in order: "ZARPO_MTS_PATH" when set and not
    empty, then beside the running executable and in its parent's "lib" folder, then the bare
    "libMTS.so" for the loader's own search, then "/usr/local/lib/libMTS.so". Built anew on each
    call; never fails. [any] */
std::vector<std::string> getUnixMTSLibrarySearchPaths();

/** The same list for a given environment value (null when unset) and executable path (nothing
    when it cannot be read). */
std::vector<std::string> getUnixMTSLibrarySearchPaths (const char* environmentValue,
                                                       const std::optional<std::string>& executablePath);

/** The running executable's path from "/proc/self/exe" (at most 4095 bytes), nothing when it
    cannot be read. */
std::optional<std::string> readExecutablePath();
} // namespace zarpo::mts::detail
