#include "core/AtomicXmlFile.h"

#include <cstdio>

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
        out.flush();
        // A write cut short by a full disk sets no error in the stream; the length tells.
        if (! out.getStatus().wasOk() || out.getPosition() != (juce::int64) text.getNumBytesAsUTF8())
            return false;
    }
    if (temporary.getFile().getSize() != (juce::int64) text.getNumBytesAsUTF8())
        return false;
    return std::rename (temporary.getFile().getFullPathName().toRawUTF8(), target.getFullPathName().toRawUTF8()) == 0;
}
} // namespace zarpo
