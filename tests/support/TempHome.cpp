/*
 * Creates a temporary folder, remembers the current HOME and points it there; destruction undoes
 * this in reverse.
 */
#include "support/TempHome.h"

#include <cstdlib>

namespace zarpo::testing
{
TempHome::TempHome()
{
    folder = juce::File::createTempFile ("zarpo_test_home");
    folder.createDirectory();
    if (const char* home = std::getenv ("HOME"))
    {
        hadHome = true;
        previousHome = home;
    }
    ::setenv ("HOME", folder.getFullPathName().toRawUTF8(), 1);
}

TempHome::~TempHome()
{
    // The flag tells an unset HOME from an empty one, so each comes back as it was.
    if (hadHome)
        ::setenv ("HOME", previousHome.toRawUTF8(), 1);
    else
        ::unsetenv ("HOME");
    folder.deleteRecursively();
}

juce::File TempHome::getAppDataFolder() const
{
    return folder.getChildFile (".config").getChildFile ("Zarpo");
}
} // namespace zarpo::testing
