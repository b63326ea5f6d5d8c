/*
 * Checks the logger's line format, session lines, clock text, file rotation, error stream,
 * threading, length cuts, allocation count and size limit. The fixture gives each test its own
 * temporary folder and a temporary stream in place of standard error, so both outputs can be read
 * back. Tests log through one logger and then read its file, usually while that logger is still
 * alive, so a line must have reached the file by the time the call returns. The clock test needs
 * neither file nor stream and calls the formatter directly.
 */
#include "core/Logger.h"
#include "support/AllocationCounter.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <regex>
#include <thread>

using zarpo::Logger;
using zarpo::LogLevel;

namespace
{
/** A logger on a temporary folder with a captured standard-error stream. */
class LoggerFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // createTempFile only picks an unused name and creates nothing, so the folder has to be
        // made separately.
        folder = juce::File::createTempFile ("zarpo_logs");
        folder.createDirectory();
        errors = std::tmpfile();
        ASSERT_NE (errors, nullptr);
    }

    // Runs after the test body, whose local loggers are destroyed by then, so none of them still
    // uses the stream or the folder.
    void TearDown() override
    {
        std::fclose (errors);
        folder.deleteRecursively();
    }

    // Drops empty lines, so tests can count entries and index back from the last one.
    juce::StringArray fileLines (const Logger& logger) const
    {
        juce::StringArray lines;
        logger.getLogFile().readLines (lines);
        lines.removeEmptyStrings();
        return lines;
    }

    // Flushes pending output before switching the stream from writing to reading, then reads from
    // the start. It moves the position the logger writes at, so tests call it after their last
    // message.
    juce::String errorText() const
    {
        std::fflush (errors);
        std::rewind (errors);
        juce::MemoryOutputStream text;
        char buffer[512];
        size_t count = 0;
        while ((count = std::fread (buffer, 1, sizeof (buffer), errors)) > 0)
            text.write (buffer, count);
        return text.toString();
    }

    juce::File folder;
    std::FILE* errors = nullptr;
};
} // namespace

TEST_F (LoggerFixture, WritesOneLinePerMessageInTheLineFormat)
{
    struct Case { const char* name; LogLevel level; const char* source; const char* expectedTail; };
    // Level names are right-aligned in five characters, hence the blank before INFO and WARN, and
    // a value outside the enum prints five question marks. The source keeps only what follows its
    // last slash or backslash: a\b/c\Last.cpp becomes Last.cpp.
    const Case cases[] = {
        { "debug, unix path",       LogLevel::Debug,     "/home/dev/src/core/Foo.cpp", "DEBUG [Foo.cpp:42] hello" },
        { "info is padded",         LogLevel::Info,      "src/Bar.cpp",                " INFO [Bar.cpp:42] hello" },
        { "warn is padded",         LogLevel::Warn,      "C:\\code\\src\\Baz.cpp",     " WARN [Baz.cpp:42] hello" },
        { "error",                  LogLevel::Error,     "Plain.cpp",                  "ERROR [Plain.cpp:42] hello" },
        { "unknown level",          (LogLevel) 7,        "dir/Name.h",                 "????? [Name.h:42] hello" },
        { "mixed separators",       LogLevel::Info,      "a\\b/c\\Last.cpp",           " INFO [Last.cpp:42] hello" },
    };
    Logger logger (folder, errors);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        logger.log (c.level, c.source, 42, "hello");
        const auto last = fileLines (logger).strings.getLast();
        const std::regex clockThenBlank ("^[0-9]{2}:[0-9]{2}:[0-9]{2}\\.[0-9]{3} .*");
        EXPECT_TRUE (std::regex_match (last.toStdString(), clockThenBlank)) << last;
        // The clock takes 12 characters and a blank follows, so the part that can be compared
        // exactly starts at 13.
        EXPECT_EQ (last.substring (13), juce::String (c.expectedTail));
    }
}

TEST_F (LoggerFixture, SessionLinesOpenAndCloseTheFile)
{
    // Declared outside the inner scope because the closing line is written when the logger is
    // destroyed, and the file must be read after that.
    juce::File file;
    {
        Logger logger (folder, errors);
        file = logger.getLogFile();
        EXPECT_TRUE (file.getFileName().matchesWildcard ("zarpo_????????_??????.log", false));
        logger.log (LogLevel::Info, __FILE__, __LINE__, juce::String ("middle"));
    }
    juce::StringArray lines;
    file.readLines (lines);
    lines.removeEmptyStrings();
    ASSERT_EQ (lines.size(), 4);
    EXPECT_TRUE (lines[0].endsWith ("] === Zarpo Session Started ==="));
    EXPECT_TRUE (lines[1].endsWith ("] Log file: " + file.getFullPathName()));
    EXPECT_TRUE (lines[2].endsWith ("] middle"));
    EXPECT_TRUE (lines[3].endsWith ("] === Zarpo Session Ended ==="));
}

TEST (LoggerClock, FormatsLocalTimeWithThreeDigitMilliseconds)
{
    struct Case { const char* name; std::int64_t epochMs; long offsetSeconds; const char* expected; };
    const std::int64_t day = 86400000;
    // 9 h 5 min is 545 minutes, or 32700 seconds; with 3 seconds and 7 ms that makes 32703007 ms
    // into the day.
    const std::int64_t at090503007 = ((9 * 60 + 5) * 60 + 3) * 1000 + 7;
    // The offset is passed in, so the results do not depend on the machine's time zone. In the
    // west case, one hour past midnight UTC less 7200 seconds falls an hour before midnight, so
    // the clock must wrap to 23:00 rather than go negative.
    const Case cases[] = {
        { "utc",                 day * 20000 + at090503007,           0,     "09:05:03.007" },
        { "east of utc",         day * 20000 + at090503007 - 3600000, 3600,  "09:05:03.007" },
        { "west, previous day",  day * 20000 + 3600000,               -7200, "23:00:00.000" },
        { "last millisecond",    day * 20001 - 1,                     0,     "23:59:59.999" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        char text[16];
        Logger::formatClock (text, c.epochMs, c.offsetSeconds);
        EXPECT_STREQ (text, c.expected);
    }
}

TEST_F (LoggerFixture, OnlyWarningsAndErrorsReachStandardError)
{
    Logger logger (folder, errors);
    logger.log (LogLevel::Debug, "a.cpp", 1, "quiet debug");
    logger.log (LogLevel::Info, "a.cpp", 2, "quiet info");
    logger.log (LogLevel::Warn, "a.cpp", 3, "loud warn");
    logger.log (LogLevel::Error, "a.cpp", 4, "loud error");

    const auto text = errorText();
    EXPECT_FALSE (text.contains ("quiet"));
    EXPECT_TRUE (text.contains (" WARN [a.cpp:3] loud warn\n"));
    EXPECT_TRUE (text.contains ("ERROR [a.cpp:4] loud error\n"));

    // The file takes all four levels; only the error stream is selective.
    const auto fileText = logger.getLogFile().loadFileAsString();
    for (auto* message : { "quiet debug", "quiet info", "loud warn", "loud error" })
        EXPECT_TRUE (fileText.contains (message)) << message;
}

TEST_F (LoggerFixture, KeepsTheTenNewestLogFiles)
{
    juce::StringArray old;
    for (int i = 0; i < 12; ++i)
    {
        // The names rise with the index in both date and time: 0 to 9 carry the first day, 10 and
        // 11 the second.
        const auto name = juce::String::formatted ("zarpo_2020010%d_0000%02d.log", 1 + i / 10, i);
        folder.getChildFile (name).replaceWithText ("old\n");
        old.add (name);
    }
    folder.getChildFile ("other.log").replaceWithText ("not a zarpo log\n");

    Logger logger (folder, errors);
    auto remaining = folder.findChildFiles (juce::File::findFiles, false, "zarpo_*.log");
    ASSERT_EQ (remaining.size(), 10);
    EXPECT_TRUE (logger.getLogFile().existsAsFile());
    // The new session's own file counts among the ten, so nine of the twelve old ones stay and the
    // oldest three, 0 to 2, go.
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ (folder.getChildFile (old[i]).existsAsFile(), i >= 3) << old[i];
    // A name outside the zarpo_ pattern is neither counted nor deleted.
    EXPECT_TRUE (folder.getChildFile ("other.log").existsAsFile());
}

TEST_F (LoggerFixture, UnopenableFolderReportsOnceAndLoggingGoesOn)
{
    const auto blocked = folder.getChildFile ("Logs");
    // A plain file occupying the folder's path makes opening a log inside it fail, whatever rights
    // the test runs with.
    blocked.replaceWithText ("a file where the folder should be");

    Logger logger (blocked, errors);
    logger.log (LogLevel::Info, "b.cpp", 8, "nowhere to go");
    logger.log (LogLevel::Warn, "b.cpp", 9, "still heard");

    const auto text = errorText();
    const juce::String failure = "[Logger] Failed to open log file: " + logger.getLogFile().getFullPathName() + "\n";
    EXPECT_TRUE (text.startsWith (failure)) << text;
    // The last occurrence being at position 0 means the report appears once, ahead of the other
    // output.
    EXPECT_EQ (text.lastIndexOf (failure), 0) << "logging does not retry the file per line";
    EXPECT_FALSE (text.contains ("nowhere to go"));
    EXPECT_TRUE (text.contains (" WARN [b.cpp:9] still heard\n"));
    EXPECT_TRUE (blocked.existsAsFile());
}

TEST_F (LoggerFixture, FileLoggingOffSkipsTheFileAndOnAppends)
{
    Logger logger (folder, errors);
    logger.setFileLogging (false);
    logger.log (LogLevel::Info, "c.cpp", 1, "while off");
    logger.setFileLogging (true);
    logger.log (LogLevel::Info, "c.cpp", 2, "after on");

    const auto text = logger.getLogFile().loadFileAsString();
    EXPECT_FALSE (text.contains ("while off"));
    // The opening line is still there, so switching back on appended to the file instead of
    // starting it again.
    EXPECT_TRUE (text.contains ("=== Zarpo Session Started ==="));
    EXPECT_TRUE (text.contains (" INFO [c.cpp:2] after on\n"));
}

TEST_F (LoggerFixture, LinesFromManyThreadsNeverInterleave)
{
    Logger logger (folder, errors);
    constexpr int threads = 4, linesPerThread = 500;
    std::vector<std::thread> writers;
    // Each thread gets its own copy of the number, since the loop changes the variable while
    // earlier threads are running.
    for (int t = 0; t < threads; ++t)
        writers.emplace_back ([&logger, t]
        {
            for (int i = 0; i < linesPerThread; ++i)
                logger.logFormatted (LogLevel::Debug, "Thread.cpp", t, "thread %d line %d of a longer message", t, i);
        });
    for (auto& w : writers)
        w.join();

    // The back-reference requires the thread number in the message to equal the one in the source
    // position, so a line mixed from two threads does not match.
    const std::regex whole ("^[0-9:.]{12} DEBUG \\[Thread.cpp:([0-9])\\] thread \\1 line [0-9]+ of a longer message$");
    int matching = 0;
    for (const auto& line : fileLines (logger))
        if (line.contains ("Thread.cpp"))
        {
            EXPECT_TRUE (std::regex_match (line.toStdString(), whole)) << line;
            ++matching;
        }
    // 4 threads with 500 lines each must give 2000, which also catches lost lines.
    EXPECT_EQ (matching, threads * linesPerThread);
}

TEST_F (LoggerFixture, LongMessagesAreCutNotOverrun)
{
    Logger logger (folder, errors);
    const std::string huge (20000, 'x');
    logger.log (LogLevel::Info, "d.cpp", 1, huge);
    logger.logFormatted (LogLevel::Info, "d.cpp", 2, "%s", huge.c_str());
    logger.log (LogLevel::Info, "d.cpp", 3, "after");

    const auto lines = fileLines (logger);
    // Two session lines and three messages make five. The closing line is not written yet, so the
    // last three are the messages of this test.
    ASSERT_GE (lines.size(), 5);
    const auto& direct = lines[lines.size() - 3];
    const auto& formatted = lines[lines.size() - 2];
    const juce::String prefix = "  INFO [d.cpp:2] ";
    // A direct message is limited by the whole line, clock and source included.
    EXPECT_EQ (direct.length(), 8191);
    // A formatted message is cut to 4095 characters before the front part is added: 12 for the
    // clock, 17 for the prefix and 4095 give 4124.
    EXPECT_EQ (formatted.length(), 12 + prefix.length() + 4095);
    EXPECT_TRUE (lines[lines.size() - 1].endsWith ("[d.cpp:3] after"));
}

TEST_F (LoggerFixture, WritingALineAllocatesNothing)
{
    Logger logger (folder, errors);
    // Anything allocated once on first use happens here, before counting starts.
    logger.log (LogLevel::Warn, "e.cpp", 1, "warm up");
    zarpo::testing::ScopedAllocationCount allocations;
    for (int i = 0; i < 100; ++i)
    {
        logger.log (LogLevel::Debug, "Router.cpp", i, "Routed note 60 to Pravino 1");
        logger.logFormatted (LogLevel::Warn, "Router.cpp", i, "note %d velocity %.2f", i, 0.5);
    }
    EXPECT_EQ (allocations.get().total(), 0);
}

TEST_F (LoggerFixture, PastTheSizeLimitDebugStopsWithOneInfoLineAndOtherLevelsGoOn)
{
    constexpr std::uint64_t limit = 4096;
    Logger logger (folder, errors, limit);
    // Each line takes at least 75 bytes with its newline, so 200 of them would need about 15000
    // and pass the limit well before the loop ends.
    for (int i = 0; i < 200; ++i)
        logger.log (LogLevel::Debug, "Router.cpp", i, "Routed note 60 from Pattern to target(s)");
    EXPECT_FALSE (logger.isEnabled (LogLevel::Debug));
    EXPECT_TRUE (logger.isEnabled (LogLevel::Info));

    logger.log (LogLevel::Debug, "Router.cpp", 999, "after the limit");
    // The formatted path must respect the limit as well as the plain one.
    logger.logFormatted (LogLevel::Debug, "Router.cpp", 998, "after the limit %d", 2);
    const struct { const char* name; LogLevel level; } kept[] = {
        { "info", LogLevel::Info }, { "warn", LogLevel::Warn }, { "error", LogLevel::Error } };
    for (const auto& c : kept)
        logger.log (c.level, "Late.cpp", 1, juce::String ("still written ") + c.name);

    const auto lines = fileLines (logger);
    int notices = 0, debugLines = 0;
    std::int64_t bytesBeforeNotice = 0;
    for (const auto& line : lines)
    {
        if (line.contains ("DEBUG lines are no longer written"))
        {
            ++notices;
            EXPECT_TRUE (line.contains (" INFO ["));
            // Debug lines must not stop early: the bytes written ahead of the notice have to reach
            // the limit.
            EXPECT_GE (bytesBeforeNotice, (std::int64_t) limit);
        }
        if (line.contains ("DEBUG [") )
            ++debugLines;
        // Counts up to the notice only, adding one byte per line for the newline that readLines
        // removes.
        if (notices == 0)
            bytesBeforeNotice += line.getNumBytesAsUTF8() + 1;
        EXPECT_FALSE (line.contains ("after the limit"));
    }
    EXPECT_EQ (notices, 1);
    EXPECT_GT (debugLines, 0);
    EXPECT_LT (debugLines, 200);
    for (const auto& c : kept)
    {
        SCOPED_TRACE (c.name);
        EXPECT_TRUE (lines.joinIntoString ("\n").contains (juce::String ("still written ") + c.name));
    }
}

TEST_F (LoggerFixture, ReachingTheSizeLimitAllocatesNothing)
{
    Logger logger (folder, errors, 2048);
    logger.log (LogLevel::Warn, "e.cpp", 1, "warm up");
    zarpo::testing::ScopedAllocationCount allocations;
    // At 61 bytes or more per line, 100 lines pass 2048 inside the counted part, so the notice and
    // the switch-off are covered by the allocation check too.
    for (int i = 0; i < 100; ++i)
        logger.logFormatted (LogLevel::Debug, "Router.cpp", i, "Routed note %d from %s", i, "Pattern");
    EXPECT_EQ (allocations.get().total(), 0);
    EXPECT_FALSE (logger.isEnabled (LogLevel::Debug));
}
