#pragma once

#include <juce_core/juce_core.h>

/** The working copies of the audio that Waveform, Slicer and Granular nodes hold: where they lie,
    how they are named and how they travel inside a saved node. [msg] */
namespace zarpo::nodeaudio
{
/** "zarpo_waves" inside the user's private temporary folder; invalid when it cannot be made safe. */
juce::File getWorkingFolder();

/** A name from outside (a clip name, a saved node name) as one plain file name: path separators
    and characters that file names cannot hold removed, no leading dots; fallback when nothing is
    left. */
juce::String toPlainFileName (const juce::String& untrustedName, const juce::String& fallback);

/** Where a working copy went. */
struct WrittenCopy
{
    juce::File file;            // invalid when nothing could be written
    bool createdNow = false;    // false when an identical file was already there
};

/** Writes the bytes into the working folder under the plain form of fileName, through a
    temporary file and a rename. A file of that name holding the same bytes is reused; one holding
    other audio is never replaced: the copy then gets a name unique to its bytes. */
WrittenCopy writeWorkingCopy (const juce::String& fileName, const juce::MemoryBlock& bytes);

/** Standard Base64 (the alphabet and padding that base64 -d reads), no line breaks. */
juce::String toBase64 (const juce::MemoryBlock& bytes);
/** False, leaving bytes empty, for text that is not standard Base64. */
bool fromBase64 (const juce::String& text, juce::MemoryBlock& bytes);
} // namespace zarpo::nodeaudio
