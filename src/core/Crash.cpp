#include "core/Crash.h"

#include "core/Logger.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <execinfo.h>
#include <fcntl.h>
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

void handleSignal (void* signalNumber)
{
    writeReport ((int) (juce::pointer_sized_int) signalNumber);
}
} // namespace

void install()
{
    bool expected = false;
    if (! installed.compare_exchange_strong (expected, true))
        return;

    const auto logFolder = Logger::getDefaultLogFolder();
    copyInto (logFolderPath, sizeof (logFolderPath), logFolder.getFullPathName());

    Text header { headerText, sizeof (headerText) };
    header.add ("Zarpo 1.0.0 beta 6\nOS: ");
    header.add (juce::SystemStats::getOperatingSystemName().toRawUTF8());
    header.add ("\nBuild: Release\n");

    // The first backtrace() call loads the unwinder, which allocates: do it now, not in the handler.
    void* frames[4];
    backtrace (frames, 4);

    juce::SystemStats::setApplicationCrashHandler (handleSignal);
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
