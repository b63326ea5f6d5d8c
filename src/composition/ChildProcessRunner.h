#pragma once

#include <string>

#include <juce_core/juce_core.h>

namespace zarpo
{
/** One outside program run without a shell, its standard output and error merged into one pipe.
    [any, one thread at a time]

    Unlike the framework's child process it tells a program that cannot be executed from one that
    started, and it never waits for output. The child runs in a process group of its own, so that
    killing it also ends the programs it started; every child started is reaped, at the latest by
    the destructor, which kills one still running.
*/
class ChildProcessRunner
{
public:
    ChildProcessRunner() = default;
    ~ChildProcessRunner();

    /** Starts words[0] with the other words as its arguments, standard input from /dev/null.
        A first word without "/" is looked up in searchPath (a PATH-style list; empty means this
        process's PATH), which the child also gets as its PATH. Returns false, with nothing left
        running, when the program is missing or cannot be executed, or when a child is running. */
    bool start (const juce::StringArray& words, const juce::String& searchPath = {});

    /** Appends what the child has written since the last read; never waits. */
    void readAvailableInto (std::string& output);

    /** Whether the child still runs; reaps it once it has ended. */
    bool isRunning();

    /** The exit code of an ended child, 128 + the signal number for one ended by a signal, or -1
        while it runs or when none was started. */
    int getExitCode() const noexcept { return exitCode; }

    /** The started child's process id, or -1. Stays readable after the child was reaped. */
    int getProcessId() const noexcept { return processId; }

    /** Kills the child and every program of its group, and reaps it. Nothing happens when no
        child is running. */
    void kill();

    /** Waits for the child to close its output and end, collecting everything it writes. */
    std::string readAllUntilExit();

    ChildProcessRunner (const ChildProcessRunner&) = delete;
    ChildProcessRunner& operator= (const ChildProcessRunner&) = delete;

private:
    void closeOutput() noexcept;
    void reap (bool wait) noexcept;

    int processId = -1;
    int outputFd = -1;
    int exitCode = -1;
    bool running = false;
};
} // namespace zarpo
