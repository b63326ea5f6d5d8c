#include "ui/common/BrowserLauncher.h"

#include <cerrno>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

namespace zarpo::BrowserLauncher
{
bool open (const juce::String& address)
{
    if (! (address.startsWithIgnoreCase ("https://") || address.startsWithIgnoreCase ("http://")))
        return false;
    // The shell starts the opener in the background and ends at once, so it is reaped here and
    // the opener, whose parent is gone, is reaped by the system. The address is an argument of
    // the shell, never part of its script.
    const char* script = "command -v xdg-open >/dev/null 2>&1 || exit 127; xdg-open \"$1\" >/dev/null 2>&1 </dev/null & exit 0";
    const auto text = address.toStdString();
    char* const arguments[] = { const_cast<char*> ("sh"), const_cast<char*> ("-c"), const_cast<char*> (script),
                                const_cast<char*> ("zarpo-open"), const_cast<char*> (text.c_str()), nullptr };
    pid_t child = 0;
    if (::posix_spawn (&child, "/bin/sh", nullptr, nullptr, arguments, environ) != 0)
        return false;
    int status = 0;
    while (::waitpid (child, &status, 0) < 0)
        if (errno != EINTR)
            return false;
    return WIFEXITED (status) && WEXITSTATUS (status) == 0;
}
} // namespace zarpo::BrowserLauncher
