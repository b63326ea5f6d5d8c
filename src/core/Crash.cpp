#include "core/Crash.h"

#include "core/Logger.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <execinfo.h>
#include <fcntl.h>
#include <mutex>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace zarpo::crash
{
namespace
{
constexpr size_t maxReportPath = 1500;   // the full report path stays within 1499 bytes
constexpr size_t maxProjectPath = 1024;  // at most 1023 characters of the project's path

std::atomic<bool> installed { false };
std::atomic<Mode> installedMode { Mode::Standalone };
std::mutex installLock;   // install and uninstall, never taken by the handler
std::atomic<bool> handlingCrash { false };
std::atomic<bool> reportFinished { false };
std::atomic<long> reportingThread { 0 };
constexpr int secondSignalWaitMs = 5000;   // a whole report takes milliseconds; never hang a dying process

// Everything below is prepared on normal threads and only read by the handler.
char headerText[512] {};                     // product, OS and build lines
char logFolderPath[maxReportPath] {};
char projectPath[maxProjectPath] {};
std::atomic<bool> hasProjectPath { false };

struct Text
{
    char* data;
    size_t capacity;
    size_t length = 0;

    void add (const char* text) noexcept
    {
        while (*text != 0 && length + 1 < capacity)
            data[length++] = *text++;
        data[length] = 0;
    }

    void addNumber (long long value) noexcept
    {
        char digits[24];
        int count = 0;
        auto magnitude = (unsigned long long) (value < 0 ? 0 : value);
        do
        {
            digits[count++] = char ('0' + magnitude % 10);
            magnitude /= 10;
        } while (magnitude != 0);
        while (count > 0 && length + 1 < capacity)
            data[length++] = digits[--count];
        data[length] = 0;
    }
};

void copyInto (char* target, size_t capacity, const juce::String& text) noexcept
{
    const char* utf8 = text.toRawUTF8();
    const size_t length = std::min (std::strlen (utf8), capacity - 1);
    std::memcpy (target, utf8, length);
    target[length] = 0;
}

void writeAll (int fd, const char* text, size_t length) noexcept
{
    while (length > 0)
    {
        const auto written = ::write (fd, text, length);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return;
        text += written;
        length -= (size_t) written;
    }
}

void writeAll (int fd, const char* text) noexcept
{
    writeAll (fd, text, std::strlen (text));
}

/** Creates the folder and any missing parents, like "mkdir -p", with system calls only. */
void makeFolders (const char* folder) noexcept
{
    char partial[maxReportPath];
    size_t length = 0;
    for (const char* c = folder; *c != 0 && length + 1 < sizeof (partial); ++c)
    {
        if (*c == '/' && length > 0)
        {
            partial[length] = 0;
            ::mkdir (partial, 0755);
        }
        partial[length++] = *c;
    }
    partial[length] = 0;
    ::mkdir (partial, 0755);
}

long currentThreadId() noexcept
{
    return (long) ::syscall (SYS_gettid);
}

/** A fatal signal on another thread while the report is being written: returning would let the
    framework kill the process mid-report, so hold this thread until the report is whole. Sleeps
    with nanosleep, which is safe in a signal handler, and gives up after a few seconds. */
void waitForReportToFinish() noexcept
{
    if (reportingThread.load() == currentThreadId())
        return;   // a fault inside the report writer itself: waiting would wait on ourselves
    const timespec step { 0, 1000000 };
    for (int waitedMs = 0; ! reportFinished.load() && waitedMs < secondSignalWaitMs; ++waitedMs)
        ::nanosleep (&step, nullptr);
}

//==============================================================================
// The signals and what they did before us

constexpr int fatalSignals[] = { SIGFPE, SIGILL, SIGSEGV, SIGBUS, SIGABRT, SIGSYS };
constexpr int numFatalSignals = (int) (sizeof (fatalSignals) / sizeof (fatalSignals[0]));

struct SignalSlot
{
    struct sigaction previous {};
    std::atomic<bool> ours { false };
};

SignalSlot slots[numFatalSignals];

int slotIndexOf (int signalNumber) noexcept
{
    for (int i = 0; i < numFatalSignals; ++i)
        if (fatalSignals[i] == signalNumber)
            return i;
    return -1;
}

// Room for the unwinder and backtrace_symbols_fd on top of the handler's own frames. Mapped
// rather than static: a plug-in module's static memory goes when the module is unloaded, while
// a thread of the host could still be set to use the stack.
constexpr size_t alternateStackBytes = 256 * 1024;

/** Gives the calling thread an alternate signal stack, unless it has one already. */
void ensureAlternateStack() noexcept
{
    stack_t current {};
    if (::sigaltstack (nullptr, &current) != 0 || (current.ss_flags & SS_DISABLE) == 0)
        return;

    void* memory = ::mmap (nullptr, alternateStackBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED)
        return;

    stack_t stack {};
    stack.ss_sp = memory;
    stack.ss_size = alternateStackBytes;
    stack.ss_flags = 0;
    if (::sigaltstack (&stack, nullptr) != 0)
        ::munmap (memory, alternateStackBytes);
}

/** Runs what the signal would have done without us. A default action is put back and the
    signal raised again: it stays blocked until the handler returns, then ends the process
    exactly as it would have. */
void runPreviousAction (int signalNumber, siginfo_t* info, void* context) noexcept
{
    const int index = slotIndexOf (signalNumber);
    if (index < 0)
        return;
    const auto& previous = slots[index].previous;

    if ((previous.sa_flags & SA_SIGINFO) != 0 && previous.sa_sigaction != nullptr)
    {
        previous.sa_sigaction (signalNumber, info, context);
        return;
    }
    if (previous.sa_handler == SIG_IGN)
        return;
    if (previous.sa_handler != SIG_DFL && previous.sa_handler != nullptr)
    {
        previous.sa_handler (signalNumber);
        return;
    }
    ::sigaction (signalNumber, &previous, nullptr);
    slots[index].ours.store (false);
    ::raise (signalNumber);
}

void handleSignal (int signalNumber, siginfo_t* info, void* context)
{
    writeReport (signalNumber);

    if (installedMode.load() == Mode::Standalone)
        ::kill (::getpid(), SIGKILL);
    else
        runPreviousAction (signalNumber, info, context);
}

bool isOurAction (const struct sigaction& action) noexcept
{
    return (action.sa_flags & SA_SIGINFO) != 0 && action.sa_sigaction == handleSignal;
}

/** A signal nobody handles: the default action, not ignored, no handler of anyone. */
bool isUnhandled (const struct sigaction& action) noexcept
{
    return (action.sa_flags & SA_SIGINFO) == 0 && action.sa_handler == SIG_DFL;
}

void installHandlers (Mode mode) noexcept
{
    struct sigaction ours {};
    ours.sa_sigaction = handleSignal;
    ours.sa_flags = SA_SIGINFO | SA_ONSTACK;   // no SA_RESTART: a crash interrupts slow calls
    sigemptyset (&ours.sa_mask);

    for (int i = 0; i < numFatalSignals; ++i)
    {
        struct sigaction current {};
        if (::sigaction (fatalSignals[i], nullptr, &current) != 0 || isOurAction (current))
            continue;
        if (mode == Mode::PlugIn && ! isUnhandled (current))
            continue;   // the host's own handler, or its choice to ignore the signal
        slots[i].previous = current;
        if (::sigaction (fatalSignals[i], &ours, nullptr) == 0)
            slots[i].ours.store (true);
    }
}
} // namespace

void install (Mode mode)
{
    const std::lock_guard<std::mutex> guard (installLock);
    bool expected = false;
    if (! installed.compare_exchange_strong (expected, true))
        return;
    installedMode.store (mode);

    const auto logFolder = Logger::getDefaultLogFolder();
    copyInto (logFolderPath, sizeof (logFolderPath), logFolder.getFullPathName());

    Text header { headerText, sizeof (headerText) };
    header.add ("Zarpo 1.0.0 beta 6\nOS: ");
    header.add (juce::SystemStats::getOperatingSystemName().toRawUTF8());
    header.add ("\nBuild: Release\n");

    // The first backtrace() call loads the unwinder, which allocates: do it now, not in the handler.
    void* frames[4];
    backtrace (frames, 4);

    ensureAlternateStack();
    installHandlers (mode);
}

void uninstall()
{
    const std::lock_guard<std::mutex> guard (installLock);
    if (! installed.load())
        return;

    for (int i = 0; i < numFatalSignals; ++i)
    {
        if (! slots[i].ours.exchange (false))
            continue;
        struct sigaction current {};
        // Someone who replaced us since keeps their handler.
        if (::sigaction (fatalSignals[i], nullptr, &current) == 0 && isOurAction (current))
            ::sigaction (fatalSignals[i], &slots[i].previous, nullptr);
    }
    installed.store (false);
}

bool isInstalledFor (int signalNumber)
{
    struct sigaction current {};
    return slotIndexOf (signalNumber) >= 0 && ::sigaction (signalNumber, nullptr, &current) == 0 && isOurAction (current);
}

void setActiveProjectFile (const juce::File& projectFile)
{
    if (projectFile == juce::File() || ! projectFile.existsAsFile())
    {
        hasProjectPath.store (false);
        return;
    }
    hasProjectPath.store (false);
    copyInto (projectPath, sizeof (projectPath), projectFile.getFullPathName());
    hasProjectPath.store (true);
}

void writeReport (int) noexcept
{
    if (handlingCrash.exchange (true))
    {
        waitForReportToFinish();
        return;
    }
    reportingThread.store (currentThreadId());

    timespec now {};
    clock_gettime (CLOCK_REALTIME, &now);
    const long long epochMs = (long long) now.tv_sec * 1000 + now.tv_nsec / 1000000;

    char path[maxReportPath];
    Text reportPath { path, sizeof (path) };
    reportPath.add (logFolderPath);
    reportPath.add ("/crash_");
    reportPath.addNumber (epochMs);
    reportPath.add (".txt");

    makeFolders (logFolderPath);

    const int fd = ::open (path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd >= 0)
    {
        writeAll (fd, headerText);
        if (hasProjectPath.load())
        {
            writeAll (fd, "Project: ");
            writeAll (fd, projectPath);
            writeAll (fd, "\n");
        }
        writeAll (fd, "\nBacktrace:\n");
        void* frames[128];
        const int depth = backtrace (frames, 128);
        backtrace_symbols_fd (frames, depth, fd);
        ::fsync (fd);
        ::close (fd);
    }

    // Only a logger that already exists, and only when its lock is free: the crash may have
    // happened inside the logger itself.
    if (auto* logger = Logger::getInstanceIfCreated())
    {
        char line[maxReportPath + 64];
        Text message { line, sizeof (line) };
        message.add ("CRASH - report written to ");
        message.add (path);
        logger->tryLog (LogLevel::Error, __FILE__, __LINE__, std::string_view (line, message.length));
    }
    reportFinished.store (true);
}
} // namespace zarpo::crash
