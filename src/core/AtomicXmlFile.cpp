#include "core/AtomicXmlFile.h"

#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace zarpo
{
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
