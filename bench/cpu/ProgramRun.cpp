/*
 * Spawns a child program with a changed environment and redirected standard streams, polls it, and
 * ends it. The constructor starts it, isRunning() polls and reaps it, and stop(), which the
 * destructor also calls, asks isRunning() before it sends a signal. They share pid, which stays 0
 * after a failed start, and ended, set once the child is reaped: from then on the system may give
 * that pid to another process, so it gets no more signals.
 */
#include "cpu/ProgramRun.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <thread>

extern char** environ;

namespace zarpo::bench
{
ProgramRun::ProgramRun (const std::string& program, const std::vector<std::string>& arguments,
                        const std::map<std::string, std::string>& environment, const std::string& outputFile)
{
    std::vector<std::string> variables;
    for (char** entry = environ; *entry != nullptr; ++entry)
    {
        const std::string variable (*entry);
        const auto name = variable.substr (0, variable.find ('='));
        // A name in the map drops the inherited entry, so the loop below adds its new value
        // without a duplicate, or leaves the variable out.
        if (environment.count (name) == 0)
            variables.push_back (variable);
    }
    for (const auto& [name, value] : environment)
        if (! value.empty())
            variables.push_back (name + "=" + value);

    std::vector<char*> argv { const_cast<char*> (program.c_str()) };
    for (const auto& argument : arguments)
        argv.push_back (const_cast<char*> (argument.c_str()));
    argv.push_back (nullptr);
    std::vector<char*> envp;
    for (auto& variable : variables)
        envp.push_back (variable.data());
    envp.push_back (nullptr);

    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init (&actions);
    // The actions run in order: descriptor 2 copies 1, so 1 has to be opened first.
    const auto output = outputFile.empty() ? std::string ("/dev/null") : outputFile;
    ::posix_spawn_file_actions_addopen (&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::posix_spawn_file_actions_adddup2 (&actions, 1, 2);
    ::posix_spawn_file_actions_addopen (&actions, 0, "/dev/null", O_RDONLY, 0);
    if (::posix_spawnp (&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data()) != 0)
        pid = 0;
    ::posix_spawn_file_actions_destroy (&actions);
}

ProgramRun::~ProgramRun()
{
    stop();
}

bool ProgramRun::isRunning()
{
    if (pid == 0 || ended)
        return false;
    int status = 0;
    if (::waitpid (pid, &status, WNOHANG) == pid)
        ended = true;
    return ! ended;
}

void ProgramRun::stop()
{
    if (! isRunning())
        return;
    ::kill (pid, SIGTERM);
    // Up to 100 waits of 50 ms, so about 5 s.
    for (int i = 0; i < 100 && isRunning(); ++i)
        std::this_thread::sleep_for (std::chrono::milliseconds (50));
    if (isRunning())
    {
        ::kill (pid, SIGKILL);
        // SIGKILL cannot be caught, so this wait may block; it reaps the child.
        int status = 0;
        ::waitpid (pid, &status, 0);
        ended = true;
    }
}
} // namespace zarpo::bench
