/*
 * Creates or checks directories for one user, accepting only a real directory that this user owns;
 * inUserRoot() settles the root first, since mkdir() makes one level at a time.
 */
#include "engine/PrivateFolder.h"

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace zarpo::engine::privatefolder
{
bool ensure (const juce::File& folder)
{
    const auto path = folder.getFullPathName();
    // lstat() describes a symbolic link itself and not its target, so a link fails the S_ISDIR
    // test below.
    struct stat info {};
    if (::lstat (path.toRawUTF8(), &info) != 0)
    {
        // EEXIST: someone made it between the two calls; it is checked like any existing folder.
        if (::mkdir (path.toRawUTF8(), 0700) != 0 && errno != EEXIST)
            return false;
        if (::lstat (path.toRawUTF8(), &info) != 0)
            return false;
    }
    if (! S_ISDIR (info.st_mode) || info.st_uid != ::getuid())
        return false;
    // Mode 0755 leaves 0055 here and is changed to 0700; mode 0700 leaves 0 and needs no call.
    return (info.st_mode & 0077) == 0 || ::chmod (path.toRawUTF8(), 0700) == 0;
}

juce::File userRoot (const juce::String& applicationName)
{
    const auto root = juce::File::getSpecialLocation (juce::File::tempDirectory)
                          .getChildFile (applicationName.toLowerCase() + "-" + juce::String ((int) ::getuid()));
    return ensure (root) ? root : juce::File();
}

juce::File inUserRoot (const juce::String& folderName)
{
    const auto root = userRoot();
    if (root == juce::File())
        return {};
    const auto folder = root.getChildFile (folderName);
    return ensure (folder) ? folder : juce::File();
}
} // namespace zarpo::engine::privatefolder
