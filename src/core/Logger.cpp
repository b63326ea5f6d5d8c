/*
 * Turns a message into one line and writes it to the log file, and to the error stream from WARN
 * up. The log() overloads and logFormatted() reach the string_view version, which takes the lock,
 * reads the clock, formats into a stack buffer, writes, then checks the file's size. For callers
 * that must not wait, tryLog() skips the size check and uses the UTC offset stored by the last
 * full clock reading. The stream and its byte count change only under the mutex, which
 * writeLine(), countFileBytes() and openStream() expect to be held.
 */
#include "core/Logger.h"

#include <algorithm>
#include <cstdarg>
#include <cstring>
#include <ctime>
#include <sys/time.h>

namespace zarpo
{
namespace
{
std::atomic<Logger*> createdInstance { nullptr };
std::atomic<long> cachedUtcOffsetSeconds { 0 };   // last offset seen, for the signal-safe clock

const char* levelName (LogLevel level) noexcept
{
    switch (level)
    {
        case LogLevel::Debug: return "DEBUG";
        case LogLevel::Info:  return "INFO";
        case LogLevel::Warn:  return "WARN";
        case LogLevel::Error: return "ERROR";
    }
    return "?????";
}

const char* baseName (const char* path) noexcept
{
    if (path == nullptr)
        return "";
    const char* name = path;
    for (const char* c = path; *c != 0; ++c)
        if (*c == '/' || *c == '\\')
            name = c + 1;
    return name;
}

// Cuts the text to what fits and keeps one byte free: with capacity 8192 and length 8190, one
// character is copied. The length must not exceed capacity - 1 on entry, or the unsigned
// subtraction wraps round.
void appendText (char* out, size_t capacity, size_t& length, std::string_view text) noexcept
{
    const auto count = std::min (text.size(), capacity - 1 - length);
    std::memcpy (out + length, text.data(), count);
    length += count;
}

void appendNumber (char* out, size_t capacity, size_t& length, long long value) noexcept
{
    char digits[24];
    int count = 0;
    const bool negative = value < 0;
    // Negating in unsigned arithmetic also covers the lowest long long, whose magnitude no long
    // long can hold.
    unsigned long long magnitude = negative ? 0ull - (unsigned long long) value : (unsigned long long) value;
    // Digits come out lowest first, 189 as 9, 8, 1, and the last loop copies them backwards.
    // Testing at the end makes 0 print as "0".
    do
    {
        digits[count++] = char ('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    if (negative)
        digits[count++] = '-';
    while (count > 0 && length < capacity - 1)
        out[length++] = digits[--count];
}

void currentClock (char* out) noexcept
{
    timeval now {};
    gettimeofday (&now, nullptr);
    std::tm local {};
    const time_t seconds = now.tv_sec;
    localtime_r (&seconds, &local);
    cachedUtcOffsetSeconds.store (local.tm_gmtoff, std::memory_order_relaxed);
    Logger::formatClock (out, (std::int64_t) now.tv_sec * 1000 + now.tv_usec / 1000, local.tm_gmtoff);
}
} // namespace

Logger& Logger::getInstance()
{
    static Logger instance (getDefaultLogFolder());
    // Release here and acquire in getInstanceIfCreated() let a thread that finds the pointer see a
    // fully built logger.
    createdInstance.store (&instance, std::memory_order_release);
    return instance;
}

Logger* Logger::getInstanceIfCreated() noexcept
{
    return createdInstance.load (std::memory_order_acquire);
}

juce::File Logger::getDefaultLogFolder()
{
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
        .getChildFile ("Zarpo")
        .getChildFile ("Logs");
}

Logger::Logger (const juce::File& logFolder, std::FILE* errorStreamToUse, std::uint64_t debugLimit)
    : errorStream (errorStreamToUse != nullptr ? errorStreamToUse : stderr),
      debugLimitBytes (debugLimit)
{
    logFolder.createDirectory();
    logFile = logFolder.getChildFile ("zarpo_" + juce::Time::getCurrentTime().formatted ("%Y%m%d_%H%M%S") + ".log");
    setFileLogging (true);
    // The new file is opened before the clean-up, so it counts among the ten that stay.
    removeOldLogFiles();
    log (LogLevel::Info, __FILE__, __LINE__, "=== Zarpo Session Started ===");
    log (LogLevel::Info, __FILE__, __LINE__, "Log file: " + logFile.getFullPathName());
}

Logger::~Logger()
{
    log (LogLevel::Info, __FILE__, __LINE__, "=== Zarpo Session Ended ===");
    {
        const std::lock_guard<std::mutex> lock (mutex);
        if (fileStream != nullptr)
            std::fclose (fileStream);
        fileStream = nullptr;
    }
    Logger* self = this;
    // Clears the pointer only if it names this logger, so destroying one made on another folder
    // leaves the program's own logger findable.
    createdInstance.compare_exchange_strong (self, nullptr);
}

void Logger::removeOldLogFiles()
{
    auto files = logFile.getParentDirectory().findChildFiles (juce::File::findFiles, false, "zarpo_*.log");
    // The names hold the time from year down to second, so name order is age order. Of 12 files
    // the first two are deleted; with ten or fewer the loop does not run.
    std::sort (files.begin(), files.end(),
               [] (const juce::File& a, const juce::File& b) { return a.getFullPathName() < b.getFullPathName(); });
    for (int i = 0; i < files.size() - 10; ++i)
        files.getReference (i).deleteFile();
}

void Logger::setFileLogging (bool enabled)
{
    const std::lock_guard<std::mutex> lock (mutex);
    fileLoggingEnabled = enabled;
    if (! enabled)
    {
        if (fileStream != nullptr)
            std::fclose (fileStream);
        fileStream = nullptr;
        return;
    }
    if (fileStream == nullptr)
        openStream();
}

void Logger::openStream()
{
    fileStream = std::fopen (logFile.getFullPathName().toRawUTF8(), "a");
    if (fileStream == nullptr)
    {
        std::fprintf (errorStream, "[Logger] Failed to open log file: %s\n", logFile.getFullPathName().toRawUTF8());
        std::fflush (errorStream);
        return;
    }
    // The buffer must be set before the first write. It is a member because the stream uses it
    // until fclose, which the destructor calls before the members go.
    std::setvbuf (fileStream, streamBuffer, _IOFBF, sizeof (streamBuffer));
    // Two starts within one second append to one file: what it holds already counts.
    const auto existing = logFile.getSize();
    fileBytes = existing > 0 ? (std::uint64_t) existing : 0;
}

void Logger::formatClock (char* out, std::int64_t epochMs, long utcOffsetSeconds) noexcept
{
    const auto localMs = epochMs + (std::int64_t) utcOffsetSeconds * 1000;
    // The remainder keeps the sign of its left side: a local time of -1 ms gives -1, and adding a
    // day makes it 86399999, shown as 23:59:59.999.
    auto msOfDay = localMs % 86400000;
    if (msOfDay < 0)
        msOfDay += 86400000;
    const int hours = int (msOfDay / 3600000);
    const int minutes = int (msOfDay / 60000 % 60);
    const int seconds = int (msOfDay / 1000 % 60);
    const int millis = int (msOfDay % 1000);
    const int fields[] = { hours / 10, hours % 10, -1, minutes / 10, minutes % 10, -1,
                           seconds / 10, seconds % 10, -2, millis / 100, millis / 10 % 10, millis % 10 };
    for (int i = 0; i < 12; ++i)
        out[i] = fields[i] == -1 ? ':' : fields[i] == -2 ? '.' : char ('0' + fields[i]);
    out[12] = 0;
}

// Pads the level on the left to five characters, so brackets line up: "12:00:00.000  INFO
// [Logger.cpp:189] text". A long message is cut so that the text before the newline ends at 8191
// characters; newline and zero then take indexes 8191 and 8192, so out needs lineBufferSize + 1
// bytes.
size_t Logger::formatLine (char* out, LogLevel level, const char* sourceFile, int line,
                           std::string_view message, const char* clock) noexcept
{
    size_t length = 0;
    appendText (out, lineBufferSize, length, clock);
    appendText (out, lineBufferSize, length, " ");
    const std::string_view name = levelName (level);
    for (size_t pad = name.size(); pad < 5; ++pad)
        appendText (out, lineBufferSize, length, " ");
    appendText (out, lineBufferSize, length, name);
    appendText (out, lineBufferSize, length, " [");
    appendText (out, lineBufferSize, length, baseName (sourceFile));
    appendText (out, lineBufferSize, length, ":");
    appendNumber (out, lineBufferSize, length, line);
    appendText (out, lineBufferSize, length, "] ");
    appendText (out, lineBufferSize, length, message);
    appendText (out, lineBufferSize + 1, length, "\n");   // room for the newline is always kept
    out[length] = 0;
    return length;
}

void Logger::writeLine (LogLevel level, const char* text, size_t length) noexcept
{
    // After a write error the file is left alone, while WARN and ERROR lines still reach the error
    // stream.
    if (fileStream != nullptr && std::ferror (fileStream) == 0)
    {
        std::fwrite (text, 1, length, fileStream);
        std::fflush (fileStream);
        fileBytes += length;
    }
    if ((int) level >= (int) LogLevel::Warn)
    {
        std::fwrite (text, 1, length, errorStream);
        std::fflush (errorStream);
    }
}

void Logger::countFileBytes (const char* sourceFile, int line) noexcept
{
    if (fileBytes < debugLimitBytes || debugLimitReached.load (std::memory_order_relaxed))
        return;
    debugLimitReached.store (true, std::memory_order_relaxed);
    char clock[16];
    char text[lineBufferSize + 1];
    currentClock (clock);
    // Goes straight to writeLine(), since log() would lock the mutex this thread already holds.
    // The line that crossed the limit is in the file by now.
    writeLine (LogLevel::Info, text,
               formatLine (text, LogLevel::Info, sourceFile, line,
                           "Log file reached its size limit: DEBUG lines are no longer written", clock));
}

void Logger::log (LogLevel level, const char* sourceFile, int line, std::string_view message)
{
    if (! isEnabled (level))
        return;
    char clock[16];
    char text[lineBufferSize + 1];
    const std::lock_guard<std::mutex> lock (mutex);
    if (! isEnabled (level))   // another thread may have reached the limit meanwhile
        return;
    // Reading the clock under the lock keeps the lines in order of time, unless the system clock
    // is set back.
    currentClock (clock);
    const auto length = formatLine (text, level, sourceFile, line, message, clock);
    writeLine (level, text, length);
    countFileBytes (__FILE__, __LINE__);
}

void Logger::log (LogLevel level, const char* sourceFile, int line, const juce::String& message)
{
    log (level, sourceFile, line, std::string_view (message.toRawUTF8()));
}

void Logger::log (LogLevel level, const char* sourceFile, int line, const char* message)
{
    // The explicit string_view selects the first overload; a plain pointer would call this one
    // again. Null logs an empty message.
    log (level, sourceFile, line, std::string_view (message != nullptr ? message : ""));
}

void Logger::log (LogLevel level, const char* sourceFile, int line, const std::string& message)
{
    log (level, sourceFile, line, std::string_view (message));
}

void Logger::logFormatted (LogLevel level, const char* sourceFile, int line, const char* format, ...)
{
    if (! isEnabled (level))
        return;
    char message[4096];
    va_list args;
    va_start (args, format);
    const int written = std::vsnprintf (message, sizeof (message), format, args);
    va_end (args);
    // vsnprintf returns the length the whole text would have had, so 5000 is limited to the 4095
    // characters present. A negative result, a formatting error, logs an empty message.
    log (level, sourceFile, line, std::string_view (message, written < 0 ? 0 : std::min ((size_t) written, sizeof (message) - 1)));
}

bool Logger::tryLog (LogLevel level, const char* sourceFile, int line, std::string_view message) noexcept
{
    // A level that is switched off gives true: trying again would not write the line either.
    if (! isEnabled (level))
        return true;
    std::unique_lock<std::mutex> lock (mutex, std::try_to_lock);
    if (! lock.owns_lock())
        return false;
    // Signal-safe clock: the current time and the offset the log last saw are enough here.
    timespec now {};
    clock_gettime (CLOCK_REALTIME, &now);
    char clock[16];
    // The offset is already set here, because the constructor logs through log() before anyone can
    // call this.
    formatClock (clock, (std::int64_t) now.tv_sec * 1000 + now.tv_nsec / 1000000, cachedUtcOffsetSeconds.load());
    char text[lineBufferSize + 1];
    writeLine (level, text, formatLine (text, level, sourceFile, line, message, clock));
    return true;
}

juce::String Logger::levelToString (LogLevel level)
{
    return levelName (level);
}

juce::String Logger::extractFilename (const juce::String& path)
{
    return baseName (path.toRawUTF8());
}

juce::String Logger::getTimestamp()
{
    char clock[16];
    currentClock (clock);
    return clock;
}
} // namespace zarpo
