#pragma once

#include <juce_data_structures/juce_data_structures.h>

namespace zarpo
{
/** Writes XML text over a file so that a reader, or a process killed while writing, always sees
    the old file or the new one whole: a temporary file beside the target, its length checked
    against the text (a full disk can cut a write short without an error), synced to the disk,
    then one rename. [any] */
class AtomicXmlFile
{
public:
    /** False (the target untouched) when the tree cannot become XML or any step fails. */
    static bool write (const juce::ValueTree& tree, const juce::File& target);
    static bool write (const juce::XmlElement& xml, const juce::File& target);
    /** The text itself, written as it is. */
    static bool writeText (const juce::String& text, const juce::File& target);

    /** Deletes the temporary files that writes of the target killed midway left beside it: only
        names of exactly the form such a write gives its temporary file (".name_temp" + hexadecimal
        digits + the target's extension) and only those untouched for a minute, so a write that is
        still running elsewhere keeps its file. Gives the number deleted. [msg] */
    static int removeStaleTemporaries (const juce::File& target);
    /** Whether the name is one a write of the target gives its temporary file. [any] */
    static bool isTemporaryNameFor (const juce::String& fileName, const juce::File& target);
};
} // namespace zarpo
