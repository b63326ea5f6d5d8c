#pragma once

#include <juce_core/juce_core.h>

/** The one-shot crash report: on a fatal signal, "crash_<ms since 1970>.txt" in the log folder. */
namespace zarpo::crash
{
/** Who owns the process's signal handling. */
enum class Mode
{
    Standalone,   // our program: the handler takes every fatal signal and ends the process
    PlugIn        // a host's process: only signals nobody handles, then the host's own action
};

/** Installs the handler for SIGFPE, SIGILL, SIGSEGV, SIGBUS, SIGABRT and SIGSYS, running on an
    alternate signal stack (set up for the calling thread when it has none) so that a stack
    overflow still gets its report. Only the first call has an effect until `uninstall`; safe to
    call from several threads. Prepares every text the report needs, so the handler itself
    allocates nothing.
    Standalone: the report is written, then the process is killed.
    PlugIn: a signal that already has a handler (or is ignored) is left alone; for the others the
    report is written and the signal's previous action then runs. */
void install (Mode mode = Mode::Standalone);

/** Puts back the previous action of every signal whose handler is still ours (a handler
    someone set after ours is left in place). For a plug-in module whose last instance goes, so
    no handler points into code that may be unloaded. Does nothing when nothing is installed. */
void uninstall();

/** Whether the handler is installed for the signal right now. */
bool isInstalledFor (int signalNumber);

/** Names the project file in later reports. The empty path or a file that does not exist
    forgets the project, so reports carry no "Project: " line. Paths are cut to 1023 bytes. [msg] */
void setActiveProjectFile (const juce::File& projectFile);

/** The report writer the signal handler calls. It writes one report per process. A later call
    from another thread (a second fatal signal) waits, at most a few seconds, until that report
    and its log line are whole, then returns; a later call on the writing thread returns at once.
    Exposed so a test child can run it before a real signal. */
void writeReport (int signalNumber) noexcept;
} // namespace zarpo::crash
