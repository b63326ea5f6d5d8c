#pragma once

#include <juce_core/juce_core.h>

namespace zarpo::testing
{
/** A just major scale (9/8 5/4 4/3 3/2 5/3 15/8 2/1) laid on the white keys: middle note 60,
    note 69 at 440 Hz, black keys unmapped, so note 60 sounds at 264 Hz, 64 at 330 Hz, 67 at 396. */
inline const char* justMajorScaleText()
{
    return "! just.scl\n!\nJust major\n 7\n!\n 9/8\n 5/4\n 4/3\n 3/2\n 5/3\n 15/8\n 2/1\n";
}
inline const char* whiteKeysMappingText()
{
    return "! white keys\n12\n0\n127\n60\n69\n440.0\n7\n! the keys\n0\nx\n1\nx\n2\n3\nx\n4\nx\n5\nx\n6\n";
}

/** Whether (note - 60) falls on a black key, which the white-key mapping leaves unmapped. */
inline bool isBlackKey (int note)
{
    const auto step = ((note - 60) % 12 + 12) % 12;
    return step == 1 || step == 3 || step == 6 || step == 8 || step == 10;
}

/** Writes text into a file of the folder and gives the file. */
inline juce::File writeTuningFile (const juce::File& folder, const char* name, const char* text)
{
    const auto file = folder.getChildFile (name);
    file.replaceWithText (text);
    return file;
}
} // namespace zarpo::testing
