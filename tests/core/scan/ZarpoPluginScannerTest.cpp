#include "core/scan/ZarpoPluginScanner.h"
#include "core/scan/ZarpoScanChildProcess.h"
#include "juce_clap_hosting/CLAPPluginFormat.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cerrno>
#include <cstdlib>
#include <thread>

namespace zarpo
{
namespace
{
bool processExists (int pid)
{
    return pid > 0 && (::kill (pid, 0) == 0 || errno != ESRCH);
}

/** A known-plug-in list scanning through the worker, as the plug-in list dialog does. */
struct WorkerScan
{
    WorkerScan (bool workerAvailable = true)
    {
        formats.addFormat (new juce::LADSPAPluginFormat());
        formats.addFormat (new juce::CLAPPluginFormat());
        auto owned = std::make_unique<ZarpoPluginScanner> (workerAvailable);
        scanner = owned.get();
        list.setCustomScanner (std::move (owned));
    }

    juce::AudioPluginFormat& ladspa() { return *formats.getFormat (0); }

    /** The scanner's answer for one file; a false answer blacklists it as the list does. */
    juce::AudioPluginFormat& clap() { return *formats.getFormat (1); }

    bool scan (const juce::String& file, juce::OwnedArray<juce::PluginDescription>& found)
    {
        return scan (ladspa(), file, found);
    }

    bool scan (juce::AudioPluginFormat& format, const juce::String& file, juce::OwnedArray<juce::PluginDescription>& found)
    {
        const bool handled = scanner->findPluginTypesFor (format, found, file);
        if (! handled)
            list.addToBlacklist (file);
        return handled;
    }

    bool scan (const juce::String& file)
    {
        juce::OwnedArray<juce::PluginDescription> found;
        return scan (file, found);
    }

    testing::TempHome home;
    juce::AudioPluginFormatManager formats;
    juce::KnownPluginList list;
    ZarpoPluginScanner* scanner = nullptr;
};
} // namespace

TEST (ZarpoPluginScannerTest, CrashingFileIsBlacklistedOnceAndTheNextFileGetsANewWorker)
{
    WorkerScan s;
    ASSERT_TRUE (s.scan (ZARPO_SCAN_FIXTURE_EMPTY));
    const int firstWorker = s.scanner->getWorkerProcessId();
    ASSERT_GT (firstWorker, 0);

    EXPECT_FALSE (s.scan (ZARPO_SCAN_FIXTURE_CRASH));
    EXPECT_EQ (s.list.getBlacklistedFiles(), juce::StringArray (ZARPO_SCAN_FIXTURE_CRASH));
    EXPECT_FALSE (processExists (firstWorker)); // reaped, no zombie left

    EXPECT_TRUE (s.scan (ZARPO_SCAN_FIXTURE_EMPTY));
    const int secondWorker = s.scanner->getWorkerProcessId();
    EXPECT_GT (secondWorker, 0);
    EXPECT_NE (secondWorker, firstWorker);
    EXPECT_EQ (s.list.getBlacklistedFiles().size(), 1);

    s.scanner->scanFinished();
    EXPECT_FALSE (processExists (secondWorker));
}

TEST (ZarpoPluginScannerTest, HangingFileIsSkippedAndItsWorkerEnded)
{
    WorkerScan s;
    s.scanner->setReplyTimeoutMs (500);
    ASSERT_TRUE (s.scan (ZARPO_SCAN_FIXTURE_EMPTY));
    const int worker = s.scanner->getWorkerProcessId();
    ASSERT_GT (worker, 0);

    juce::OwnedArray<juce::PluginDescription> found;
    EXPECT_TRUE (s.scan (ZARPO_SCAN_FIXTURE_HANG, found));
    EXPECT_TRUE (found.isEmpty());
    EXPECT_TRUE (s.list.getBlacklistedFiles().isEmpty());
    EXPECT_EQ (s.scanner->getWorkerProcessId(), 0);
    EXPECT_FALSE (processExists (worker));
}

TEST (ZarpoPluginScannerTest, CancelDuringAHangingFileEndsTheWait)
{
    WorkerScan s;
    s.scanner->setReplyTimeoutMs (0); // only the cancel can end this wait
    const auto mark = s.home.getFolder().getChildFile ("examined");
    ::setenv ("ZARPO_SCAN_FIXTURE_MARK", mark.getFullPathName().toRawUTF8(), 1);

    // Cancels once the fixture is being examined and the worker has said who it is.
    std::atomic<bool> stop { false };
    std::atomic<int> worker { 0 };
    std::thread canceller ([&] {
        while (! stop && (! mark.existsAsFile() || (worker = s.scanner->getWorkerProcessId()) == 0))
            std::this_thread::yield();
        s.scanner->requestCancel();
    });

    EXPECT_TRUE (s.scan (ZARPO_SCAN_FIXTURE_HANG));
    stop = true;
    canceller.join();
    ::unsetenv ("ZARPO_SCAN_FIXTURE_MARK");

    EXPECT_TRUE (mark.existsAsFile());
    EXPECT_GT (worker.load(), 0);
    EXPECT_TRUE (s.list.getBlacklistedFiles().isEmpty());
    EXPECT_FALSE (processExists (worker));
    s.scanner->scanFinished();
    EXPECT_FALSE (s.scanner->cancelRequested);
}

TEST (ZarpoPluginScannerTest, FilesShareOneWorkerUntilTheScanEnds)
{
    WorkerScan s;
    ASSERT_TRUE (s.scan (ZARPO_SCAN_FIXTURE_EMPTY));
    const int worker = s.scanner->getWorkerProcessId();
    ASSERT_GT (worker, 0);

    for (int i = 1; i < 100; ++i)
    {
        ASSERT_TRUE (s.scan (ZARPO_SCAN_FIXTURE_EMPTY));
        ASSERT_EQ (s.scanner->getWorkerProcessId(), worker);
    }

    s.scanner->scanFinished();
    EXPECT_EQ (s.scanner->getWorkerProcessId(), 0);
    EXPECT_FALSE (processExists (worker));
    EXPECT_TRUE (s.list.getBlacklistedFiles().isEmpty());
}

TEST (ZarpoPluginScannerTest, PluginBuildScanStartsNoProcess)
{
    WorkerScan s (false);
    for (const char* file : { ZARPO_SCAN_FIXTURE_EMPTY, ZARPO_SCAN_FIXTURE_CRASH, ZARPO_SCAN_FIXTURE_HANG })
    {
        SCOPED_TRACE (file);
        juce::OwnedArray<juce::PluginDescription> found;
        EXPECT_TRUE (s.scan (file, found));
        EXPECT_TRUE (found.isEmpty());
        EXPECT_EQ (s.scanner->getWorkerProcessId(), 0);
    }
    EXPECT_TRUE (s.list.getBlacklistedFiles().isEmpty());
}
TEST (ZarpoPluginScannerTest, ClapFileScannedInTheWorkerIsDescribedAsInProcess)
{
    WorkerScan s;
    for (const char* name : { "Shapes", "Sine" })
    {
        SCOPED_TRACE (name);
        const auto file = juce::File (ZARPO_CLAP_FIXTURE_DIR).getChildFile (juce::String (name) + ".clap").getFullPathName();
        juce::OwnedArray<juce::PluginDescription> inWorker, inProcess;
        ASSERT_TRUE (s.scan (s.clap(), file, inWorker));
        s.clap().findAllTypesForFile (inProcess, file);
        ASSERT_FALSE (inProcess.isEmpty());
        ASSERT_EQ (inWorker.size(), inProcess.size());
        for (int i = 0; i < inProcess.size(); ++i)
        {
            inWorker[i]->lastInfoUpdateTime = inProcess[i]->lastInfoUpdateTime;   // the time of each scan
            EXPECT_EQ (inWorker[i]->createXml()->toString(), inProcess[i]->createXml()->toString());
        }
        EXPECT_GT (s.scanner->getWorkerProcessId(), 0);
    }
    s.scanner->scanFinished();
}
} // namespace zarpo
