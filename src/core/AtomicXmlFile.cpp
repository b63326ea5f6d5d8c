#include "core/AtomicXmlFile.h"

#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace zarpo
{
namespace
{
// The framework names a hidden temporary file "." + the target's name without its extension +
// "_temp" + a random number in hexadecimal (a number appended when that name is taken) + the
// target's extension.
constexpr int maxTemporaryDigits = 16;
const juce::RelativeTime staleAfter = juce::RelativeTime::minutes (1);
} // namespace

bool AtomicXmlFile::isTemporaryNameFor (const juce::String& fileName, const juce::File& target)
{
    const auto prefix = "." + target.getFileNameWithoutExtension() + "_temp";
    const auto extension = target.getFileExtension();
    if (target == juce::File() || ! fileName.startsWith (prefix) || ! fileName.endsWith (extension))
        return false;
    const auto digits = fileName.substring (prefix.length(), fileName.length() - extension.length());
    return digits.isNotEmpty() && digits.length() <= maxTemporaryDigits && digits.containsOnly ("0123456789abcdef");
}

int AtomicXmlFile::removeStaleTemporaries (const juce::File& target)
{
    const auto folder = target.getParentDirectory();
    if (target == juce::File() || ! folder.isDirectory())
        return 0;
    const auto pattern = "." + target.getFileNameWithoutExtension() + "_temp*" + target.getFileExtension();
    const auto now = juce::Time::getCurrentTime();
    int removed = 0;
    for (const auto& file : folder.findChildFiles (juce::File::findFiles, false, pattern))
        if (isTemporaryNameFor (file.getFileName(), target) && ! file.isSymbolicLink()
            && now - file.getLastModificationTime() > staleAfter && file.deleteFile())
            ++removed;
    return removed;
}

bool AtomicXmlFile::write (const juce::ValueTree& tree, const juce::File& target)
{
    const auto xml = tree.createXml();
    return xml != nullptr && write (*xml, target);
}

bool AtomicXmlFile::write (const juce::XmlElement& xml, const juce::File& target)
{
    return writeText (xml.toString(), target);
}

bool AtomicXmlFile::writeText (const juce::String& text, const juce::File& target)
{
    if (target == juce::File())
        return false;
    // Deleted again unless the rename below took it into the target's place.
    const juce::TemporaryFile temporary (target, juce::TemporaryFile::useHiddenFile);
    {
        juce::FileOutputStream out (temporary.getFile());
        if (! out.openedOk())
            return false;
        if (! out.writeText (text, false, false, nullptr))
            return false;
        // flush() also syncs the file to the disk (fsync), so the rename below never puts a file
        // in place whose data is still only in memory; a failed sync fails the stream.
        out.flush();
        // A write cut short by a full disk sets no error in the stream; the length tells.
        if (! out.getStatus().wasOk() || out.getPosition() != (juce::int64) text.getNumBytesAsUTF8())
            return false;
    }
    if (temporary.getFile().getSize() != (juce::int64) text.getNumBytesAsUTF8())
        return false;
    if (std::rename (temporary.getFile().getFullPathName().toRawUTF8(), target.getFullPathName().toRawUTF8()) != 0)
        return false;
    // The rename itself lives in the folder: synced too, so that it survives a power loss.
    if (const int folder = ::open (target.getParentDirectory().getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY); folder >= 0)
    {
        (void) ::fsync (folder);
        ::close (folder);
    }
    return true;
}
} // namespace zarpo
