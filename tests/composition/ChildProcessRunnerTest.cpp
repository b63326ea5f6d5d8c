/*
 * Runs small shell scripts from a temporary folder that is also handed over as the search path, so
 * installed programs hardly affect the outcome. The tests cover the whole life of a child: a start
 * that fails or succeeds, its arguments and output, its exit code, and its removal by kill or by
 * the destructor.
 */
#include <gtest/gtest.h>

#include <csignal>
#include <cerrno>

#include <sys/stat.h>

#include "composition/ChildProcessRunner.h"
#include "support/TempHome.h"

using namespace zarpo;

namespace
{
// The line ending is given explicitly because a carriage return after "/bin/sh" would be taken as
// part of the interpreter's name.
juce::File writeScript (const juce::File& folder, const juce::String& name, const juce::String& body, bool executable = true)
{
    const auto file = folder.getChildFile (name);
    file.replaceWithText ("#!/bin/sh\n" + body + "\n", false, false, "\n");
    file.setExecutePermission (executable);
    return file;
}
} // namespace

TEST (ChildProcessRunner, TellsAProgramThatCannotRunFromOneThatStarted)
{
    zarpo::testing::TempHome home;
    const auto bin = home.getFolder().getChildFile ("bin");
    bin.createDirectory();
    writeScript (bin, "works", "echo ok");
    writeScript (bin, "plain-file", "echo never", false);
    bin.getChildFile ("folder").createDirectory();
    // This file exists and may be executed, so a look at its path and permissions finds nothing
    // wrong; only the attempt to run it shows that the interpreter is missing.
    const auto brokenInterpreter = bin.getChildFile ("broken");
    brokenInterpreter.replaceWithText ("#!/no/such/interpreter\n", false, false, "\n");
    brokenInterpreter.setExecutePermission (true);

    struct Case
    {
        const char* name;
        juce::String program;
        bool starts;
    };
    const Case cases[] = {
        { "found on the search path", "works", true },
        { "found by its full path", bin.getChildFile ("works").getFullPathName(), true },
        { "missing", "no-such-program", false },
        { "not executable", "plain-file", false },
        { "a folder", "folder", false },
        { "interpreter missing", "broken", false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ChildProcessRunner process;
        EXPECT_EQ (process.start ({ c.program }, bin.getFullPathName()), c.starts);
        EXPECT_EQ (process.getProcessId() > 0, c.starts);
        if (c.starts)
            EXPECT_EQ (process.readAllUntilExit(), "ok\n");
    }
}

TEST (ChildProcessRunner, PassesWordsUnchangedAndMergesBothStreams)
{
    zarpo::testing::TempHome home;
    const auto bin = home.getFolder().getChildFile ("bin");
    bin.createDirectory();
    // Brackets around each argument make the word boundaries visible, and the exit code of 3
    // differs from the 0 of a normal end.
    writeScript (bin, "echoer", "for a in \"$@\"; do printf '[%s]' \"$a\"; done; echo; echo to-error >&2; exit 3");

    ChildProcessRunner process;
    // A shell would split, expand or unquote these words, so getting them back unchanged shows
    // that they reach the program directly.
    ASSERT_TRUE (process.start ({ "echoer", "two words", "$HOME", "a;b", "'q'" }, bin.getFullPathName()));
    EXPECT_EQ (process.readAllUntilExit(), "[two words][$HOME][a;b]['q']\nto-error\n");
    EXPECT_FALSE (process.isRunning());
    EXPECT_EQ (process.getExitCode(), 3);
}

TEST (ChildProcessRunner, ReadsWithoutWaitingAndKillsAndReapsItsChild)
{
    zarpo::testing::TempHome home;
    const auto bin = home.getFolder().getChildFile ("bin");
    bin.createDirectory();
    // Opening a named pipe for reading blocks until a writer opens it. No writer ever comes, so
    // the child stays alive until it is killed, without any timing in the test.
    const auto gate = home.getFolder().getChildFile ("gate");
    writeScript (bin, "waiter", "echo started; read x < '" + gate.getFullPathName() + "'; echo never");
    // The pipe has to exist before the child starts, or the redirection would fail at once and the
    // script would run on to its end.
    ASSERT_EQ (::mkfifo (gate.getFullPathName().toRawUTF8(), 0600), 0);

    ChildProcessRunner process;
    ASSERT_TRUE (process.start ({ "waiter" }, bin.getFullPathName()));
    std::string output;
    // The child is blocked on the gate, so this returns with whatever it wrote so far.
    process.readAvailableInto (output);
    // The output itself is not compared, because the child may not have printed anything yet.
    EXPECT_TRUE (process.isRunning());

    const int pid = process.getProcessId();
    process.kill();
    EXPECT_FALSE (process.isRunning());
    // Death by a signal is reported the way shells do it, as 128 plus the signal number: 137 for
    // SIGKILL.
    EXPECT_EQ (process.getExitCode(), 128 + SIGKILL);
    errno = 0;
    // Signal 0 is not delivered and only asks whether the process exists. A dead child that nobody
    // has waited for still counts as existing, so ESRCH shows that it was reaped too.
    EXPECT_EQ (::kill (pid, 0), -1);
    EXPECT_EQ (errno, ESRCH);
}

TEST (ChildProcessRunner, TheDestructorLeavesNoChildBehind)
{
    zarpo::testing::TempHome home;
    const auto bin = home.getFolder().getChildFile ("bin");
    bin.createDirectory();
    // With exec the sleep takes over the shell's process id, so the id probed below is that of the
    // sleeping program itself.
    writeScript (bin, "sleeper", "exec /bin/sleep 600");
    int pid = -1;
    {
        ChildProcessRunner process;
        ASSERT_TRUE (process.start ({ "sleeper" }, bin.getFullPathName()));
        pid = process.getProcessId();
    }
    errno = 0;
    EXPECT_EQ (::kill (pid, 0), -1);
    EXPECT_EQ (errno, ESRCH);
}
