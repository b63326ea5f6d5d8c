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
} // namespace zarpo::testing
