#pragma once

#include <juce_core/juce_core.h>

namespace zarpo
{
/** One sentence for the user on why a file could not be written there, found by looking at the
    place after the write failed: a missing folder that cannot be made, a folder or file without
    write permission, a full disk; otherwise that the file could not be written whole. [any] */
juce::String explainWriteFailure (const juce::File& target);
} // namespace zarpo
