/*
 * Starts a program with posix_spawn, reads its output through a non-blocking pipe and collects its
 * exit status with waitpid. After start, outputFd holds the read end and processId the child;
 * running stays true until reap has collected it, which is why isRunning, kill and
 * readAllUntilExit all go through reap. The pipe and the child are tracked apart: output can still
 * be read after the child was reaped, until end of file, the next start or the destructor closes
 * the pipe.
 */
#include "composition/ChildProcessRunner.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace zarpo
{
namespace
{
/** The files to try for a program word: itself when it names a path, else one per search folder. */
std::vector<std::string> programCandidates (const juce::String& word, const juce::String& searchPath)
{
    if (word.containsChar ('/'))
        return { word.toStdString() };

    std::vector<std::string> files;
    for (auto folder : juce::StringArray::fromTokens (searchPath, ":", {}))
    {
        // An empty entry in a PATH-style list stands for the current directory.
        if (folder.isEmpty())
            folder = ".";
        files.push_back ((folder + "/" + word).toStdString());
    }
    return files;
}

/** This process's environment with PATH replaced by searchPath. */
std::vector<std::string> childEnvironment (const juce::String& searchPath)
{
    std::vector<std::string> entries;
    // The inherited PATH is dropped first, since with two entries the child might read the old
    // one.
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry)
        if (std::string_view (*entry).substr (0, 5) != "PATH=")
            entries.emplace_back (*entry);
    entries.push_back ("PATH=" + searchPath.toStdString());
    return entries;
}

std::vector<char*> pointersTo (std::vector<std::string>& strings)
{
    // The pointers lead into the given strings, so that vector must stay alive and unchanged until
    // the spawn. The null at the end marks where argv and envp stop.
    std::vector<char*> pointers;
    for (auto& s : strings)
        pointers.push_back (s.data());
    pointers.push_back (nullptr);
    return pointers;
}

bool isExecutableFile (const std::string& path)
{
    struct stat info {};
    return ::stat (path.c_str(), &info) == 0 && S_ISREG (info.st_mode) && ::access (path.c_str(), X_OK) == 0;
}
} // namespace

ChildProcessRunner::~ChildProcessRunner()
{
    kill();
    closeOutput();
}

bool ChildProcessRunner::start (const juce::StringArray& words, const juce::String& searchPath)
{
    // Only reap clears running, so a child that has ended still blocks a new start until
    // isRunning, kill or readAllUntilExit has collected it.
    if (running || words.isEmpty() || words[0].isEmpty())
        return false;
    // Drops whatever the previous child wrote that was not read yet.
    closeOutput();
    exitCode = -1;
    processId = -1;

    const auto path = searchPath.isNotEmpty() ? searchPath : juce::String (std::getenv ("PATH"));
    std::vector<std::string> arguments;
    for (const auto& w : words)
        arguments.push_back (w.toStdString());
    auto argv = pointersTo (arguments);
    auto environment = childEnvironment (path);
    auto envp = pointersTo (environment);

    int fds[2];
    // Close-on-exec, so a child started meanwhile by another thread never holds this pipe open.
    if (::pipe2 (fds, O_CLOEXEC) != 0)
        return false;

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init (&actions);
    // The copies made by dup2 lack the close-on-exec flag, so descriptors 1 and 2 survive the exec
    // while the pipe's own two descriptors close.
    posix_spawn_file_actions_addopen (&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2 (&actions, fds[1], 1);
    posix_spawn_file_actions_adddup2 (&actions, fds[1], 2);
    posix_spawnattr_init (&attributes);
    // Group 0 makes the child the leader of a new group numbered like itself, which lets kill
    // address the whole group by the negated id.
    posix_spawnattr_setflags (&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup (&attributes, 0);

    pid_t child = -1;
    bool started = false;
    for (const auto& file : programCandidates (words[0], path))
    {
        // The C library reports a failed exec as the spawn's error, but only a plain file with the
        // execute permission is worth a try.
        if (! isExecutableFile (file))
            continue;
        if (::posix_spawn (&child, file.c_str(), &actions, &attributes, argv.data(), envp.data()) == 0)
        {
            started = true;
            break;
        }
    }

    // The parent's write end is closed here too; left open, it would keep the pipe from ever
    // reaching end of file, and readAllUntilExit would not return.
    posix_spawnattr_destroy (&attributes);
    posix_spawn_file_actions_destroy (&actions);
    ::close (fds[1]);

    if (! started)
    {
        ::close (fds[0]);
        return false;
    }

    ::fcntl (fds[0], F_SETFL, ::fcntl (fds[0], F_GETFL) | O_NONBLOCK);
    outputFd = fds[0];
    processId = (int) child;
    running = true;
    return true;
}

void ChildProcessRunner::readAvailableInto (std::string& output)
{
    if (outputFd < 0)
        return;
    char chunk[4096];
    for (;;)
    {
        const auto n = ::read (outputFd, chunk, sizeof (chunk));
        if (n > 0)
        {
            output.append (chunk, (size_t) n);
            continue;
        }
        // An interrupted read is tried again. An empty pipe reports an error as well, which ends
        // this call but leaves the pipe open for the next one.
        if (n < 0 && errno == EINTR)
            continue;
        if (n == 0)
            closeOutput(); // every writer has closed its end
        return;
    }
}

bool ChildProcessRunner::isRunning()
{
    reap (false);
    return running;
}

void ChildProcessRunner::kill()
{
    reap (false);
    if (! running)
        return;
    // The group id is the child's own id, and stays taken until the child is reaped below.
    ::kill (-(pid_t) processId, SIGKILL);
    // SIGKILL cannot be caught or ignored, so this waits for the child's end rather than polling.
    reap (true);
}

std::string ChildProcessRunner::readAllUntilExit()
{
    std::string output;
    // Sleeps in poll until there is data or a hang-up, and ends once readAvailableInto has closed
    // the pipe. A program started by the child that holds the output open prolongs the wait.
    while (outputFd >= 0)
    {
        pollfd entry { outputFd, POLLIN, 0 };
        if (::poll (&entry, 1, -1) < 0 && errno != EINTR)
            break;
        readAvailableInto (output);
    }
    reap (true);
    return output;
}

void ChildProcessRunner::closeOutput() noexcept
{
    if (outputFd >= 0)
        ::close (outputFd);
    outputFd = -1;
}

void ChildProcessRunner::reap (bool wait) noexcept
{
    if (! running)
        return;
    int status = 0;
    pid_t result;
    do
        result = ::waitpid ((pid_t) processId, &status, wait ? 0 : WNOHANG);
    while (result < 0 && errno == EINTR);

    // With WNOHANG, 0 means the child is still alive, so running stays true.
    if (result == 0)
        return;
    running = false;
    // A failed waitpid leaves no status to decode, hence -1. A child ended by SIGKILL, signal 9,
    // gives 137.
    if (result < 0)
        exitCode = -1;
    else if (WIFEXITED (status))
        exitCode = WEXITSTATUS (status);
    else if (WIFSIGNALED (status))
        exitCode = 128 + WTERMSIG (status);
}
} // namespace zarpo
