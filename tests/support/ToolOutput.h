#pragma once

#include <juce_core/juce_core.h>

namespace zarpo::testing
{
/** Runs an outside tool (sox, ffprobe, ...) and answers what it printed on both its outputs;
    empty when it could not start. */
inline juce::String toolOutput (const juce::StringArray& command)
{
    juce::ChildProcess p;
    if (! p.start (command, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
        return {};
    return p.readAllProcessOutput();
}
} // namespace zarpo::testing
