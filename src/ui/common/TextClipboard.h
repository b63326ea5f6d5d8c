#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace zarpo
{
/** The one door to the desktop's text clipboard, so a test can stand in for it. [msg] */
class TextClipboard
{
public:
    static void copy (const juce::String& text);
    static juce::String paste();

    /** What stands in for the desktop's clipboard while installed (both empty: the desktop's). */
    struct Replacement
    {
        std::function<void (const juce::String&)> copy;
        std::function<juce::String()> paste;
    };
    static void setReplacement (Replacement replacement);
};
} // namespace zarpo
