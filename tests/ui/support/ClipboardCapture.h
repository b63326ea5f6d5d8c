#pragma once

#include "ui/common/TextClipboard.h"

namespace zarpo::testing
{
/** A clipboard of the test's own while it lives: what the program copies lands in text, and a
    paste reads it. */
class ClipboardCapture
{
public:
    ClipboardCapture()
    {
        TextClipboard::setReplacement ({ [this] (const juce::String& copied) { text = copied; ++copies; },
                                         [this] { return text; } });
    }
    ~ClipboardCapture() { TextClipboard::setReplacement ({}); }

    juce::String text;
    int copies = 0;
};
} // namespace zarpo::testing
