/*
 * Pins down which paths are tried for libMTS.so and in what order. The first test passes an
 * environment value and an executable path straight to the search function and compares whole
 * lists. The second calls the form without arguments, which takes both from the running process,
 * so it has to change ZARPO_MTS_PATH for a moment and put it back.
 */
#include "core/mts/MTSLibrarySearch.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace zarpo::mts::detail
{
TEST (MTSLibrarySearch, CandidatesComeInTheirOrder)
{
    using List = std::vector<std::string>;
    struct Case
    {
        const char* name;
        // Null stands for a variable that is not set; an empty text must lead to the same list.
        const char* environment;
        // Without a value, both paths derived from the executable drop out.
        std::optional<std::string> executable;
        List expected;
    };
    // In the last case the path resolves to /opt/app/sbin/prog, giving /opt/app/sbin and its
    // sibling /opt/app/lib.
    const Case cases[] = {
        { "everything", "/custom/libMTS.so", "/opt/app/bin/prog",
          { "/custom/libMTS.so", "/opt/app/bin/libMTS.so", "/opt/app/lib/libMTS.so", "libMTS.so", "/usr/local/lib/libMTS.so" } },
        { "environment set but empty", "", "/opt/app/bin/prog",
          { "/opt/app/bin/libMTS.so", "/opt/app/lib/libMTS.so", "libMTS.so", "/usr/local/lib/libMTS.so" } },
        { "no environment", nullptr, "/opt/app/bin/prog",
          { "/opt/app/bin/libMTS.so", "/opt/app/lib/libMTS.so", "libMTS.so", "/usr/local/lib/libMTS.so" } },
        { "executable path unreadable", "/custom/libMTS.so", std::nullopt,
          { "/custom/libMTS.so", "libMTS.so", "/usr/local/lib/libMTS.so" } },
        { "neither", nullptr, std::nullopt, { "libMTS.so", "/usr/local/lib/libMTS.so" } },
        { "executable path made canonical", nullptr, "/opt/app/bin/../sbin/./prog",
          { "/opt/app/sbin/libMTS.so", "/opt/app/lib/libMTS.so", "libMTS.so", "/usr/local/lib/libMTS.so" } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (getUnixMTSLibrarySearchPaths (c.environment, c.executable), c.expected);
    }
}

TEST (MTSLibrarySearch, TheProcessListStartsWithTheEnvironmentAndTheRunningExecutable)
{
    const auto executable = readExecutablePath();
    ASSERT_TRUE (executable.has_value());

    const char* previous = std::getenv ("ZARPO_MTS_PATH");
    // Copied because the setenv calls below may invalidate the pointer getenv returned.
    const std::string saved = previous != nullptr ? previous : "";
    ::setenv ("ZARPO_MTS_PATH", "/elsewhere/libMTS.so", 1);
    const auto list = getUnixMTSLibrarySearchPaths();
    ::setenv ("ZARPO_MTS_PATH", "", 1);
    const auto withEmpty = getUnixMTSLibrarySearchPaths();
    // Restored before the assertions, since a failing ASSERT leaves the test at once.
    if (previous != nullptr)
        ::setenv ("ZARPO_MTS_PATH", saved.c_str(), 1);
    else
        ::unsetenv ("ZARPO_MTS_PATH");

    ASSERT_EQ (list.size(), 5u);
    EXPECT_EQ (list[0], "/elsewhere/libMTS.so");
    EXPECT_EQ (list[1], (std::filesystem::path (*executable).parent_path() / "libMTS.so").string());
    EXPECT_EQ (withEmpty.size(), 4u);
    // With the first entry gone, the executable's neighbour moves up from index 1 to 0.
    EXPECT_EQ (withEmpty[0], list[1]);
}
} // namespace zarpo::mts::detail
