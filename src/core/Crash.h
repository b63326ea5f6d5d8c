#pragma once

#include <juce_core/juce_core.h>

/** The one-shot crash report: on a fatal signal, "crash_<ms since 1970>.txt" in the log folder. */
namespace zarpo::crash
{
/** Installs the handler for SIGFPE, SIGILL, SIGSEGV, SIGBUS, SIGABRT and SIGSYS. Only the first
    call in a process has an effect; safe to call from several threads. Prepares every text the
    report needs, so the handler itself allocates nothing. */
void install();

/** Names the project file in later reports. The empty path or a file that does not exist
    forgets the project, so reports carry no "Project: " line. Paths are cut to 1023 bytes. [msg] */
void setActiveProjectFile (const juce::File& projectFile);

/** The report writer the signal handler calls. It writes one report per process. A later call
    from another thread (a second fatal signal) waits, at most a few seconds, until that report
    and its log line are whole, then returns; a later call on the writing thread returns at once.
    Exposed so a test child can run it before a real signal. */
void writeReport (int signalNumber) noexcept;
} // namespace zarpo::crash
