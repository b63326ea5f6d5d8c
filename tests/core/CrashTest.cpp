#include "core/Crash.h"
#include "core/Logger.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <thread>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
/** Runs body in a forked child that is expected to die; returns how it ended. */
template <typename Body>
int runInCrashingChild (Body&& body)
{
    const pid_t child = ::fork();
    if (child == 0)
    {
        body();
        ::_exit (99);   // the handler should have ended the process before this
    }
    int status = 0;
    ::waitpid (child, &status, 0);
    return status;
}

/** Recurses until the stack runs out; each frame keeps a buffer the compiler cannot drop. */
[[gnu::noinline]] int recurse (int depth, int limit)
{
    volatile char frame[256];
    frame[0] = (char) depth;
    if (depth >= limit)
        return frame[0];
    return recurse (depth + 1, limit) + frame[0];
}

/** A crash in a child process whose application-data folder is a temporary one. */
class CrashReport : public ::testing::Test
{
protected:
    juce::File logFolder() const { return home.getAppDataFolder().getChildFile ("Logs"); }

    juce::Array<juce::File> reports() const
    {
        return logFolder().findChildFiles (juce::File::findFiles, false, "crash_*.txt");
    }

    /** The log the child wrote to: its own new file, or the logger this process already had. */
    juce::String childLogText() const
    {
        if (auto* existing = zarpo::Logger::getInstanceIfCreated())
            return existing->getLogFile().loadFileAsString();
        auto logs = logFolder().findChildFiles (juce::File::findFiles, false, "zarpo_*.log");
        return logs.isEmpty() ? juce::String() : logs.getFirst().loadFileAsString();
    }

    zarpo::testing::TempHome home;
};
} // namespace

TEST_F (CrashReport, WritesTheFixedLinesAndABacktrace)
{
    struct Case { const char* name; int signal; bool projectExists; };
    const Case cases[] = {
        { "segfault with a project",     SIGSEGV, true },
        { "abort, project file missing", SIGABRT, false },
        { "floating point, no project",  SIGFPE,  false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        logFolder().deleteRecursively();
        const auto project = home.getFolder().getChildFile ("My Song.zpi");
        project.deleteFile();
        if (c.projectExists)
            project.replaceWithText ("<ZarpoProject/>");

        const int status = runInCrashingChild ([&]
        {
            zarpo::Logger::getInstance();
            zarpo::crash::install();
            zarpo::crash::setActiveProjectFile (home.getFolder().getChildFile ("Old.zpi"));
            zarpo::crash::setActiveProjectFile (project);
            std::raise (c.signal);
        });
        ASSERT_TRUE (WIFSIGNALED (status));
        EXPECT_EQ (WTERMSIG (status), SIGKILL);

        const auto found = reports();
        ASSERT_EQ (found.size(), 1);
        EXPECT_TRUE (found[0].getFileName().matchesWildcard ("crash_*.txt", false));
        EXPECT_TRUE (found[0].getFileNameWithoutExtension().substring (6).containsOnly ("0123456789"));

        juce::StringArray lines;
        found[0].readLines (lines);
        int next = 0;
        EXPECT_EQ (lines[next++], "Zarpo 1.0.0 beta 6");
        EXPECT_EQ (lines[next++], "OS: " + juce::SystemStats::getOperatingSystemName());
        EXPECT_EQ (lines[next++], "Build: Release");
        if (c.projectExists)
        {
            EXPECT_EQ (lines[next++], "Project: " + project.getFullPathName());
        }
        EXPECT_EQ (lines[next++], "");
        EXPECT_EQ (lines[next++], "Backtrace:");
        EXPECT_GT (lines.size(), next + 2) << "a backtrace of several frames follows";
        EXPECT_FALSE (found[0].loadFileAsString().contains ("Old.zpi"));

        EXPECT_TRUE (childLogText().contains ("ERROR [Crash.cpp:"));
        EXPECT_TRUE (childLogText().contains ("] CRASH - report written to " + found[0].getFullPathName()));
    }
}

TEST_F (CrashReport, ASecondSignalWritesNoSecondReport)
{
    const int status = runInCrashingChild ([]
    {
        zarpo::crash::install();
        zarpo::crash::install();
        zarpo::crash::writeReport (SIGSEGV);   // the first crash, still being handled
        ::usleep (5000);                        // a later report would get another name
        std::raise (SIGBUS);
    });
    ASSERT_TRUE (WIFSIGNALED (status));
    EXPECT_EQ (WTERMSIG (status), SIGKILL);
    EXPECT_EQ (reports().size(), 1);
}

TEST_F (CrashReport, TwoSignalsOnTwoThreadsLeaveOneWholeReport)
{
    // Whichever thread loses the race must not return into the framework's kill while the other
    // is still writing: every report has all its lines and the log names it.
    const auto project = home.getFolder().getChildFile ("Both.zpi");
    project.replaceWithText ("<ZarpoProject/>");
    for (int run = 0; run < 40; ++run)
    {
        SCOPED_TRACE ("run " + std::to_string (run));
        logFolder().deleteRecursively();
        const int status = runInCrashingChild ([&]
        {
            zarpo::Logger::getInstance();
            zarpo::crash::install();
            zarpo::crash::setActiveProjectFile (project);
            std::atomic<int> ready { 0 };
            auto crashTogether = [&ready] (int signal)
            {
                ready.fetch_add (1);
                while (ready.load() < 2) {}
                std::raise (signal);
            };
            std::thread other (crashTogether, SIGSEGV);
            crashTogether (SIGBUS);
            other.join();
        });
        ASSERT_TRUE (WIFSIGNALED (status));
        EXPECT_EQ (WTERMSIG (status), SIGKILL);

        const auto found = reports();
        ASSERT_EQ (found.size(), 1);
        juce::StringArray lines;
        found[0].readLines (lines);
        ASSERT_GE (lines.size(), 7);
        EXPECT_EQ (lines[0], "Zarpo 1.0.0 beta 6");
        EXPECT_EQ (lines[3], "Project: " + project.getFullPathName());
        EXPECT_EQ (lines[5], "Backtrace:");
        EXPECT_TRUE (lines[6].isNotEmpty()) << "the backtrace follows";
        EXPECT_TRUE (childLogText().contains ("] CRASH - report written to " + found[0].getFullPathName()));
    }
}

TEST_F (CrashReport, ForgetsTheProjectWhenItsFileIsGone)
{
    const auto project = home.getFolder().getChildFile ("Gone.zpi");
    project.replaceWithText ("<ZarpoProject/>");
    const int status = runInCrashingChild ([&]
    {
        zarpo::crash::install();
        zarpo::crash::setActiveProjectFile (project);
        project.deleteFile();
        zarpo::crash::setActiveProjectFile (project);
        std::raise (SIGILL);
    });
    ASSERT_TRUE (WIFSIGNALED (status));
    const auto found = reports();
    ASSERT_EQ (found.size(), 1);
    EXPECT_FALSE (found[0].loadFileAsString().contains ("Project: "));
}

TEST_F (CrashReport, AStackOverflowStillWritesItsReport)
{
    const int status = runInCrashingChild ([]
    {
        // An unlimited stack would only run out after eating the machine's memory.
        const rlimit stackLimit { 8 * 1024 * 1024, 8 * 1024 * 1024 };
        ::setrlimit (RLIMIT_STACK, &stackLimit);
        zarpo::crash::install();
        recurse (0, 1 << 30);
    });
    ASSERT_TRUE (WIFSIGNALED (status));
    EXPECT_EQ (WTERMSIG (status), SIGKILL) << "the handler did not run";
    const auto found = reports();
    ASSERT_EQ (found.size(), 1);
    juce::StringArray lines;
    found[0].readLines (lines);
    ASSERT_GE (lines.size(), 6);
    EXPECT_EQ (lines[4], "Backtrace:");
    EXPECT_GT (lines.size(), 5 + 100) << "the overflowing frames fill the backtrace";
}

namespace
{
void markerHandler (int) { ::_exit (42); }

/** A child starts as a host that handles no fatal signal: a sanitizer in the test build installs
    handlers of its own, which a plug-in must leave alone like any host's. */
void handleNoFatalSignal()
{
    for (const int signal : { SIGFPE, SIGILL, SIGSEGV, SIGBUS, SIGABRT, SIGSYS })
        ::signal (signal, SIG_DFL);
}

bool isDefaultAction (int signal)
{
    struct sigaction current {};
    ::sigaction (signal, nullptr, &current);
    return (current.sa_flags & SA_SIGINFO) == 0 && current.sa_handler == SIG_DFL;
}
} // namespace

// Inside a host: where the host handles a signal it keeps doing so; elsewhere the report is
// written and the signal then does what it would have done without us.
TEST_F (CrashReport, InAHostOnlyUnhandledSignalsAreTakenAndTheirOwnActionFollows)
{
    struct Case { const char* name; bool hostHandles; int expectedSignal; int expectedExit; int expectedReports; };
    const Case cases[] = {
        { "the host handles the signal", true, 0, 42, 0 },
        { "nobody handles the signal",   false, SIGSEGV, 0, 1 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        logFolder().deleteRecursively();
        const int status = runInCrashingChild ([&]
        {
            const rlimit noCore { 0, 0 };
            ::setrlimit (RLIMIT_CORE, &noCore);
            handleNoFatalSignal();
            if (c.hostHandles)
                ::signal (SIGSEGV, markerHandler);
            zarpo::crash::install (zarpo::crash::Mode::PlugIn);
            if (zarpo::crash::isInstalledFor (SIGSEGV) == c.hostHandles)
                ::_exit (3);
            std::raise (SIGSEGV);
        });
        if (c.expectedSignal != 0)
        {
            ASSERT_TRUE (WIFSIGNALED (status));
            EXPECT_EQ (WTERMSIG (status), c.expectedSignal);
        }
        else
        {
            ASSERT_TRUE (WIFEXITED (status));
            EXPECT_EQ (WEXITSTATUS (status), c.expectedExit);
        }
        EXPECT_EQ (reports().size(), c.expectedReports);
    }
}

TEST (CrashHandler, UninstallPutsBackOnlyWhatIsStillOurs)
{
    const pid_t child = ::fork();
    if (child == 0)
    {
        handleNoFatalSignal();
        zarpo::crash::install (zarpo::crash::Mode::PlugIn);
        bool ok = zarpo::crash::isInstalledFor (SIGSEGV) && zarpo::crash::isInstalledFor (SIGABRT);
        ::signal (SIGABRT, markerHandler);   // the host takes one signal over meanwhile
        zarpo::crash::uninstall();
        ok = ok && isDefaultAction (SIGSEGV) && ! zarpo::crash::isInstalledFor (SIGSEGV);
        struct sigaction abortAction {};
        ::sigaction (SIGABRT, nullptr, &abortAction);
        ok = ok && abortAction.sa_handler == markerHandler;
        zarpo::crash::install (zarpo::crash::Mode::PlugIn);   // a later first instance installs again
        ok = ok && zarpo::crash::isInstalledFor (SIGSEGV) && ! zarpo::crash::isInstalledFor (SIGABRT);
        ::_exit (ok ? 0 : 1);
    }
    int status = 0;
    ::waitpid (child, &status, 0);
    ASSERT_TRUE (WIFEXITED (status));
    EXPECT_EQ (WEXITSTATUS (status), 0);
}
