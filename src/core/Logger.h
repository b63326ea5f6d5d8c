#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <string_view>

#include <juce_core/juce_core.h>

namespace zarpo
{
enum class LogLevel
{
    Debug = 0,
    Info = 1,
    Warn = 2,
    Error = 3
};

/** The process-wide log: one file per run in "<app data>/Zarpo/Logs", the ten newest kept. [any]

    Every line is written and flushed before log() returns; WARN and ERROR lines also go to
    standard error. Building a line allocates nothing, so the clock thread may log. A log folder
    or file that cannot be opened leaves the program running without a file. Once the file holds
    64 MiB, DEBUG lines are dropped (one INFO line says so); the other levels are still written.
*/
class Logger
{
public:
    /** The program's logger, created on first use (thread-safe) and destroyed at exit. */
    static Logger& getInstance();

    /** The program's logger when it exists already, else nullptr. Never creates it. [any] */
    static Logger* getInstanceIfCreated() noexcept;

    /** A logger on its own folder. getInstance() uses "<app data>/Zarpo/Logs" and stderr;
        tests pass a folder of their own and a stream that stands in for standard error. */
    explicit Logger (const juce::File& logFolder, std::FILE* errorStream = stderr,
                     std::uint64_t debugLimitBytes = defaultDebugLimitBytes);
    ~Logger();

    void log (LogLevel level, const char* sourceFile, int line, std::string_view message);
    void log (LogLevel level, const char* sourceFile, int line, const juce::String& message);
    void log (LogLevel level, const char* sourceFile, int line, const char* message);
    void log (LogLevel level, const char* sourceFile, int line, const std::string& message);

    /** True while a line of this level would be written; callers test it before formatting. [any] */
    bool isEnabled (LogLevel level) const noexcept
    {
        return (int) level >= (int) minimumLevel.load (std::memory_order_relaxed)
               && (level != LogLevel::Debug || ! debugLimitReached.load (std::memory_order_relaxed));
    }

    /** Lines below this level are not written (Debug, everything, by default). [any] */
    void setMinimumLevel (LogLevel level) noexcept { minimumLevel.store (level, std::memory_order_relaxed); }

    /** The size of the log file past which DEBUG lines are no longer written. */
    static constexpr std::uint64_t defaultDebugLimitBytes = std::uint64_t (64) << 20;

    /** Formats printf-style into a fixed buffer (long messages are cut at 4 KiB), then logs;
        a level that is not written is dropped before anything is formatted. */
    void logFormatted (LogLevel level, const char* sourceFile, int line, const char* format, ...)
#if defined(__GNUC__)
        __attribute__ ((format (printf, 5, 6)))
#endif
        ;

    /** Like log(), but gives up at once when another thread holds the log's lock.
        Returns whether the line was written. Used by the crash handler. [any] */
    bool tryLog (LogLevel level, const char* sourceFile, int line, std::string_view message) noexcept;

    /** Turns writing to the file on (opening it for appending) or off (closing it). */
    void setFileLogging (bool enabled);

    juce::File getLogFile() const { return logFile; }
    static juce::File getDefaultLogFolder();

    static juce::String levelToString (LogLevel level);
    static juce::String extractFilename (const juce::String& path);
    /** The local time as "HH:MM:SS.mmm". */
    static juce::String getTimestamp();

    /** Local time "HH:MM:SS.mmm" of epochMs, shifted by utcOffsetSeconds. Writes 12 characters
        and a terminating zero into out; async-signal-safe. */
    static void formatClock (char* out, std::int64_t epochMs, long utcOffsetSeconds) noexcept;

private:
    /** Writes the whole line into out (at least lineBufferSize bytes); returns its length. */
    static size_t formatLine (char* out, LogLevel level, const char* sourceFile, int line,
                              std::string_view message, const char* clock) noexcept;
    void writeLine (LogLevel level, const char* text, size_t length) noexcept;
    /** The first time the file passes the DEBUG limit, says so once and stops DEBUG lines. */
    void countFileBytes (const char* sourceFile, int line) noexcept;
    void openStream();
    void removeOldLogFiles();

    static constexpr size_t lineBufferSize = 8192;

    std::atomic<LogLevel> minimumLevel { LogLevel::Debug };
    juce::File logFile;
    std::FILE* fileStream = nullptr;
    std::FILE* errorStream = stderr;
    char streamBuffer[16384];
    std::mutex mutex;
    bool fileLoggingEnabled = true;
    std::uint64_t debugLimitBytes = defaultDebugLimitBytes;
    std::uint64_t fileBytes = 0;               // size of the log file, guarded by mutex
    std::atomic<bool> debugLimitReached { false };

    JUCE_DECLARE_NON_COPYABLE (Logger)
};
} // namespace zarpo

/** Logs a printf-style message with the caller's file and line. */
#define ZARPO_LOG(level, ...) \
    do \
    { \
        auto& zarpoLogger_ = ::zarpo::Logger::getInstance(); \
        if (zarpoLogger_.isEnabled (level)) \
            zarpoLogger_.logFormatted ((level), __FILE__, __LINE__, __VA_ARGS__); \
    } while (false)
