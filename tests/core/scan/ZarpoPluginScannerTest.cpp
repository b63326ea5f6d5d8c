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
        formats.addFormat (new juce::LV2PluginFormat());
        auto owned = std::make_unique<ZarpoPluginScanner> (workerAvailable);
        scanner = owned.get();
        list.setCustomScanner (std::move (owned));
    }

    juce::AudioPluginFormat& ladspa() { return *formats.getFormat (0); }

    juce::AudioPluginFormat& clap() { return *formats.getFormat (1); }
    juce::AudioPluginFormat& lv2() { return *formats.getFormat (2); }

    /** The scanner's answer for one file; a false answer blacklists it as the list does. */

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

    const auto skip = s.scanner->getLastSkip();
    EXPECT_EQ (skip.serial, 1);
    EXPECT_EQ (skip.fileOrIdentifier, ZARPO_SCAN_FIXTURE_HANG);
    EXPECT_EQ (skip.formatName, "LADSPA");
    EXPECT_EQ (skip.reason, ZarpoPluginScanner::Skip::Reason::TimedOut);
}

// The plug-in list dialog scans on a job of a thread pool; its Cancel asks that job to exit and
// waits for it on the message thread. The wait for a hanging plug-in must end with the worker.
TEST (ZarpoPluginScannerTest, ExitRequestOfTheScanJobEndsAHangingExamination)
{
    WorkerScan s;
    s.scanner->setReplyTimeoutMs (20000);   // far beyond the wait below: only the exit request ends it
    const auto mark = s.home.getFolder().getChildFile ("examined");
    ::setenv ("ZARPO_SCAN_FIXTURE_MARK", mark.getFullPathName().toRawUTF8(), 1);

    std::atomic<bool> handled { false };
    juce::ThreadPool pool (1);
    pool.addJob ([&] { handled = s.scan (ZARPO_SCAN_FIXTURE_HANG); });

    int worker = 0;
    const auto deadline = juce::Time::getMillisecondCounter() + 10000;
    while ((! mark.existsAsFile() || (worker = s.scanner->getWorkerProcessId()) == 0) && juce::Time::getMillisecondCounter() < deadline)
        juce::Thread::sleep (5);
    ASSERT_TRUE (mark.existsAsFile());
    ASSERT_GT (worker, 0);

    // As the dialog's scanner does when it goes; generous, so a loaded machine still passes.
    EXPECT_TRUE (pool.removeAllJobs (true, 10000)) << "the scan job did not end";
    ::unsetenv ("ZARPO_SCAN_FIXTURE_MARK");
    EXPECT_TRUE (handled.load());
    EXPECT_FALSE (processExists (worker));
    EXPECT_TRUE (s.list.getBlacklistedFiles().isEmpty());

    const auto skip = s.scanner->getLastSkip();
    EXPECT_EQ (skip.serial, 1);
    EXPECT_EQ (skip.fileOrIdentifier, ZARPO_SCAN_FIXTURE_HANG);
    EXPECT_EQ (skip.reason, ZarpoPluginScanner::Skip::Reason::Cancelled);
}

namespace
{
/** A copy of Debian's example amplifier bundle under an identifier of its own, so only a search
    of the copy's folder can know it. Empty when the bundle is not installed. */
juce::String copyAmplifierBundle (const juce::File& folder, const juce::String& uri)
{
    const juce::File installed ("/usr/lib/lv2/eg-amp.lv2");
    if (! installed.isDirectory())
        return {};
    const auto bundle = folder.getChildFile ("zarpo-test-amp.lv2");
    if (! installed.copyDirectoryTo (bundle))
        return {};
    for (const auto& ttl : bundle.findChildFiles (juce::File::findFiles, false, "*.ttl"))
        if (! ttl.replaceWithText (ttl.loadFileAsString().replace ("http://lv2plug.in/plugins/eg-amp", uri)))
            return {};
    return uri;
}
} // namespace

TEST (ZarpoPluginScannerTest, Lv2PluginInAFolderTheUserAddedIsListedThroughTheWorker)
{
    WorkerScan s;
    const auto folder = s.home.getFolder().getChildFile ("My LV2");
    ASSERT_TRUE (folder.createDirectory());
    const auto uri = copyAmplifierBundle (folder, "urn:zarpo:test:user-folder-amp");
    if (uri.isEmpty())
        GTEST_SKIP() << "lv2-examples is not installed";

    // What the plug-in folder settings store: the defaults, then the user's folder.
    juce::PropertiesFile::Options options;
    options.applicationName = "scan-settings";
    options.folderName = s.home.getFolder().getFullPathName();
    juce::PropertiesFile settings (s.home.getFolder().getChildFile ("settings.xml"), options);
    auto path = s.lv2().getDefaultLocationsToSearch();
    path.add (folder);
    juce::PluginListComponent::setLastSearchPath (settings, s.lv2(), path);
    s.scanner->setSearchPathSettings (&settings);

    // The dialog's directory scanner finds the identifier in this process...
    ASSERT_TRUE (s.lv2().searchPathsForPlugins (path, true, false).contains (uri));

    // ...and the worker, which reads only the default folders by itself, describes it.
    juce::OwnedArray<juce::PluginDescription> found;
    ASSERT_TRUE (s.scan (s.lv2(), uri, found));
    ASSERT_EQ (found.size(), 1);
    EXPECT_EQ (found[0]->fileOrIdentifier, uri);
    EXPECT_EQ (found[0]->pluginFormatName, "LV2");
    EXPECT_EQ (found[0]->name, "Simple Amplifier");

    // The next file of the same scan is known too, without a second search.
    juce::OwnedArray<juce::PluginDescription> again;
    ASSERT_TRUE (s.scan (s.lv2(), uri, again));
    EXPECT_EQ (again.size(), 1);
    s.scanner->scanFinished();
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
