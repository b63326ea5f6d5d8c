// A host of its own for the crash handler of the plug-in builds: it sets up its own signal
// handling as a host would, loads the real CLAP module, makes and destroys instances, and raises
// signals. Each case runs in a forked child, so a signal ends only that child. Nothing of the
// framework is linked here: the host is plain C++ over the CLAP ABI.
#include "juce_clap_hosting/ClapAbi.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <dlfcn.h>
#include <functional>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace
{
constexpr int hostHandlerExitCode = 42;
constexpr int fatalSignals[] = { SIGFPE, SIGILL, SIGSEGV, SIGBUS, SIGABRT, SIGSYS };
const char* modulePath = nullptr;
std::string reportFolder;   // the child's log folder, below its own HOME

//==============================================================================
// The host's own handler: it tells the parent it ran, and how many crash reports existed then.

int countReports()
{
    int count = 0;
    if (DIR* dir = ::opendir (reportFolder.c_str()))
    {
        while (dirent* entry = ::readdir (dir))
            if (std::strncmp (entry->d_name, "crash_", 6) == 0)
                ++count;
        ::closedir (dir);
    }
    return count;
}

void hostHandler (int)
{
    // The exit code carries the finding; the parent reads the report count from the folder.
    ::_exit (hostHandlerExitCode);
}

void installHostHandler (int signal)
{
    struct sigaction action {};
    action.sa_handler = hostHandler;
    sigemptyset (&action.sa_mask);
    ::sigaction (signal, &action, nullptr);
}

bool isDefault (int signal)
{
    struct sigaction current {};
    ::sigaction (signal, nullptr, &current);
    return (current.sa_flags & SA_SIGINFO) == 0 && current.sa_handler == SIG_DFL;
}

bool isHostHandler (int signal)
{
    struct sigaction current {};
    ::sigaction (signal, nullptr, &current);
    return (current.sa_flags & SA_SIGINFO) == 0 && current.sa_handler == hostHandler;
}

//==============================================================================
// The module and its instances

struct Module
{
    Module()
    {
        handle = ::dlopen (modulePath, RTLD_NOW | RTLD_LOCAL);
        if (handle != nullptr)
            entry = static_cast<const clap_plugin_entry_t*> (::dlsym (handle, "clap_entry"));
        if (entry != nullptr && entry->init (modulePath))
            factory = static_cast<const clap_plugin_factory_t*> (entry->get_factory (CLAP_PLUGIN_FACTORY_ID));
        host.clap_version = CLAP_VERSION;
        host.name = "Crash test host";
        host.vendor = "Quillmarsh";
        host.url = "";
        host.version = "1";
        host.get_extension = [] (const clap_host_t*, const char*) -> const void* { return nullptr; };
        host.request_restart = [] (const clap_host_t*) {};
        host.request_process = [] (const clap_host_t*) {};
        host.request_callback = [] (const clap_host_t*) {};
    }

    const clap_plugin_t* createInstance()
    {
        if (factory == nullptr || factory->get_plugin_count (factory) == 0)
            return nullptr;
        const auto* descriptor = factory->get_plugin_descriptor (factory, 0);
        const auto* plugin = factory->create_plugin (factory, &host, descriptor->id);
        if (plugin != nullptr && ! plugin->init (plugin))
        {
            plugin->destroy (plugin);
            return nullptr;
        }
        return plugin;
    }

    void unload()
    {
        if (factory != nullptr)
            entry->deinit();
        factory = nullptr;
        if (handle != nullptr)
            ::dlclose (handle);
        handle = nullptr;
    }

    void* handle = nullptr;
    const clap_plugin_entry_t* entry = nullptr;
    const clap_plugin_factory_t* factory = nullptr;
    clap_host_t host {};
};

//==============================================================================
// Cases

/** How a child ended: an exit code, or the signal that ended it. */
struct Ending
{
    bool signalled = false;
    int value = 0;
};

struct Outcome
{
    Ending ending;
    int reports = 0;
};

Outcome runInChild (const std::function<void()>& body)
{
    char folderTemplate[] = "/tmp/zarpo-crash-host-XXXXXX";
    const std::string home = ::mkdtemp (folderTemplate);
    const std::string logs = home + "/.config/Zarpo/Logs";

    const pid_t child = ::fork();
    if (child == 0)
    {
        const rlimit noCore { 0, 0 };   // the default action of a fatal signal would dump one
        ::setrlimit (RLIMIT_CORE, &noCore);
        // Each case starts as a host that handles no fatal signal; a sanitizer in a test build
        // installs handlers of its own, which the plug-in leaves alone like any host's.
        for (const int signal : fatalSignals)
            ::signal (signal, SIG_DFL);
        ::setenv ("HOME", home.c_str(), 1);
        reportFolder = logs;
        body();
        ::_exit (99);   // the case should have ended the process before this
    }

    int status = 0;
    ::waitpid (child, &status, 0);
    Outcome outcome;
    outcome.ending.signalled = WIFSIGNALED (status);
    outcome.ending.value = WIFSIGNALED (status) ? WTERMSIG (status) : WEXITSTATUS (status);
    reportFolder = logs;
    outcome.reports = countReports();
    const std::string removal = "rm -rf '" + home + "'";
    if (std::system (removal.c_str()) != 0)
        std::fprintf (stderr, "could not remove %s\n", home.c_str());
    return outcome;
}

/** A check inside a child: on failure the child says why and exits with 1. */
void require (bool condition, const char* what)
{
    if (! condition)
    {
        std::fprintf (stderr, "    child: %s\n", what);
        ::_exit (1);
    }
}

int failures = 0;

void expect (bool condition, const char* caseName, const char* what, const Outcome& outcome)
{
    if (condition)
        return;
    ++failures;
    std::fprintf (stderr, "FAILED %s: %s (ended by %s %d, %d crash reports)\n", caseName, what,
                  outcome.ending.signalled ? "signal" : "exit code", outcome.ending.value, outcome.reports);
}

bool endedBy (const Outcome& outcome, bool signalled, int value)
{
    return outcome.ending.signalled == signalled && outcome.ending.value == value;
}

void hostHandlerSurvivesLoadAndUnload()
{
    const char* name = "the host's handler, set before the plug-in, runs after the plug-in is unloaded";
    const auto outcome = runInChild ([]
    {
        installHostHandler (SIGSEGV);
        Module module;
        const auto* plugin = module.createInstance();
        require (plugin != nullptr, "no instance");
        plugin->destroy (plugin);
        module.unload();
        std::raise (SIGSEGV);
    });
    expect (endedBy (outcome, false, hostHandlerExitCode), name, "the host's handler did not run", outcome);
    expect (outcome.reports == 0, name, "a crash report was written for the host's own crash", outcome);
}

void hostHandlerRunsWhileThePlugInIsLoaded()
{
    const char* name = "the host's handler, set before the plug-in, runs while the plug-in is loaded";
    const auto outcome = runInChild ([]
    {
        installHostHandler (SIGSEGV);
        Module module;
        const auto* plugin = module.createInstance();
        require (plugin != nullptr, "no instance");
        require (isHostHandler (SIGSEGV), "the plug-in replaced the host's handler");
        std::raise (SIGSEGV);
    });
    expect (endedBy (outcome, false, hostHandlerExitCode), name, "the host's handler did not run", outcome);
}

void unhandledSignalGetsAReportThenItsDefaultAction()
{
    for (const int signal : { SIGSEGV, SIGABRT })
    {
        const std::string name = std::string ("a signal the host leaves unhandled gets our report, then ends the host as it would have: ")
                                 + ::strsignal (signal);
        const auto outcome = runInChild ([signal]
        {
            installHostHandler (SIGSEGV == signal ? SIGBUS : SIGSEGV);   // the host handles another signal
            Module module;
            const auto* plugin = module.createInstance();
            require (plugin != nullptr, "no instance");
            std::raise (signal);
        });
        expect (endedBy (outcome, true, signal), name.c_str(), "the process did not end by its own signal", outcome);
        expect (outcome.reports == 1, name.c_str(), "no single crash report", outcome);
    }
}

void lastInstanceRemovesTheHandler()
{
    const char* name = "the handler stays while an instance lives and goes with the last one";
    const auto outcome = runInChild ([]
    {
        Module module;
        const auto* first = module.createInstance();
        const auto* second = module.createInstance();
        require (first != nullptr && second != nullptr, "no instances");
        require (! isDefault (SIGSEGV), "no handler while instances live");
        first->destroy (first);
        require (! isDefault (SIGSEGV), "the handler went with the first of two instances");
        second->destroy (second);
        for (const int signal : fatalSignals)
            require (isDefault (signal), "a handler is left after the last instance");
        module.unload();
        installHostHandler (SIGSEGV);
        std::raise (SIGSEGV);
    });
    expect (endedBy (outcome, false, hostHandlerExitCode), name, "the child's checks failed or the host's handler did not run", outcome);
    expect (outcome.reports == 0, name, "a crash report was written", outcome);
}

void aHandlerSetAfterTheLoadIsKept()
{
    const char* name = "a handler the host sets while the plug-in is loaded is kept when the plug-in goes";
    const auto outcome = runInChild ([]
    {
        Module module;
        const auto* plugin = module.createInstance();
        require (plugin != nullptr, "no instance");
        installHostHandler (SIGSEGV);
        plugin->destroy (plugin);
        require (isHostHandler (SIGSEGV), "the host's later handler was replaced");
        module.unload();
        std::raise (SIGSEGV);
    });
    expect (endedBy (outcome, false, hostHandlerExitCode), name, "the host's handler did not run", outcome);
}
} // namespace

int main (int argc, char** argv)
{
    if (argc < 2)
    {
        std::fprintf (stderr, "usage: %s <CLAP module>\n", argv[0]);
        return 2;
    }
    modulePath = argv[1];

    hostHandlerSurvivesLoadAndUnload();
    hostHandlerRunsWhileThePlugInIsLoaded();
    unhandledSignalGetsAReportThenItsDefaultAction();
    lastInstanceRemovesTheHandler();
    aHandlerSetAfterTheLoadIsKept();

    if (failures == 0)
        std::printf ("all crash host cases passed\n");
    return failures == 0 ? 0 : 1;
}
