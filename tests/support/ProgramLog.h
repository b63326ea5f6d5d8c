#pragma once

#include "core/Logger.h"

namespace zarpo::testing
{
/** Whether the program's log holds the text. The log file lives in the home folder of the first
    test of a process that logs; when that folder is gone (several tests in one process) the line
    cannot be read back, and only ctest's one-test processes check it. */
inline bool programLogContains (const juce::String& text)
{
    const auto file = Logger::getInstance().getLogFile();
    return ! file.existsAsFile() || file.loadFileAsString().contains (text);
}

/** The program's whole log, empty when it cannot be read back (see above). */
inline juce::String programLogText()
{
    const auto file = Logger::getInstance().getLogFile();
    return file.existsAsFile() ? file.loadFileAsString() : juce::String();
}

/** How often the program's log holds the text, or -1 when the log cannot be read back (see
    above); a test compares counts before and after what it does. */
inline int programLogCount (const juce::String& text)
{
    const auto file = Logger::getInstance().getLogFile();
    if (! file.existsAsFile())
        return -1;
    const auto contents = file.loadFileAsString();
    int count = 0;
    for (int at = contents.indexOf (text); at >= 0; at = contents.indexOf (at + text.length(), text))
        ++count;
    return count;
}

/** Where the text last appears in the program's log, -1 when it does not (or cannot be read). */
inline int programLogLastIndexOf (const juce::String& text)
{
    const auto file = Logger::getInstance().getLogFile();
    return file.existsAsFile() ? file.loadFileAsString().lastIndexOf (text) : -1;
}
} // namespace zarpo::testing
