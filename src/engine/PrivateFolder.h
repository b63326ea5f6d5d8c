#pragma once

#include <juce_core/juce_core.h>

/** Folders under the system temp directory that only this user can reach. [any] */
namespace zarpo::engine::privatefolder
{
/** Makes folder a directory only this user can reach: created with mode 0700 when missing (also
    when another thread or process creates it at the same moment), refused when it is a symbolic
    link, not a directory or owned by someone else, and tightened when others could enter it.
    False when it cannot be made safe. */
bool ensure (const juce::File& folder);

/** "<system temp>/<application>-<uid>", made private; an invalid file when that is not possible.
    The application name is used in lower case. */
juce::File userRoot (const juce::String& applicationName = "zarpo");

/** A folder of the given plain name inside userRoot(), made private; an invalid file when either
    cannot be made safe. */
juce::File inUserRoot (const juce::String& folderName);
} // namespace zarpo::engine::privatefolder
