#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace zarpo
{
/** The alerts of an import that failed: a title, which file, and why, with one "OK". [msg] */
namespace failurealerts
{
void showMidiImportFailed (const juce::File& file, const juce::String& why, juce::Component* associatedComponent);
void showPatchImportFailed (const juce::File& file, const juce::String& why, juce::Component* associatedComponent);
} // namespace failurealerts
} // namespace zarpo
