/*
 * Works out after a failed write what most likely stood in the way, by asking the file system
 * about the target's folder, then the target, then the free space. The first check that fits gives
 * the sentence, so their order decides.
 */
#include "core/WriteFailure.h"

namespace zarpo
{
namespace
{
// Below this a save of a project (often several megabytes with audio) is taken as a full disk.
constexpr juce::int64 nearlyFullBytes = 1 << 20;

juce::File nearestExistingAncestor (juce::File folder)
{
    // A root folder is its own parent, which ends the climb when nothing on the path exists.
    while (! folder.exists() && folder.getParentDirectory() != folder)
        folder = folder.getParentDirectory();
    return folder;
}
} // namespace

juce::String explainWriteFailure (const juce::File& target)
{
    const auto folder = target.getParentDirectory();
    if (! folder.isDirectory())
    {
        // For /a/b/c/x.wav with a file at /a/b, the climb stops at b and the sentence names it.
        const auto existing = nearestExistingAncestor (folder);
        if (existing.existsAsFile())
            return "\"" + existing.getFileName() + "\" is a file, so the folder \"" + folder.getFullPathName()
                   + "\" cannot be made.";
        return "The folder \"" + folder.getFullPathName() + "\" does not exist and could not be made.";
    }
    if (target.isDirectory())
        return "A folder of that name is already there.";
    if (! folder.hasWriteAccess())
        return "You do not have permission to write in the folder \"" + folder.getFullPathName() + "\".";
    if (target.existsAsFile() && ! target.hasWriteAccess())
        return "The file is read-only.";
    const auto free = folder.getBytesFreeOnVolume();
    if (free >= 0 && free < nearlyFullBytes)
        return "The disk is full.";
    return "The file could not be written whole: the disk may be full, or the file larger than this system allows.";
}
} // namespace zarpo
