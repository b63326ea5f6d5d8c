#include "core/scan/ScanMessages.h"
#include "core/scan/ZarpoPluginScanner.h"
#include "core/scan/ZarpoScanChildProcess.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

namespace zarpo
{
namespace
{
/** A description as text, without the time it was examined. */
juce::String withoutUpdateTime (juce::PluginDescription d)
{
    d.lastInfoUpdateTime = juce::Time (2000, 0, 1, 0, 0);
    return d.createXml()->toString (juce::XmlElement::TextFormat().withoutHeader().singleLine());
}

/** Output of one of Debian's listing tools (fixed arguments), or nothing when it is not there. */
juce::String toolOutput (const juce::StringArray& command)
{
    juce::ChildProcess process;
    if (! process.start (command, juce::ChildProcess::wantStdOut))
        return {};
    auto text = process.readAllProcessOutput();
    process.waitForProcessToFinish (60000);
    return text;
}
} // namespace

// The worker must report exactly what the format finds in this process, apart from the time the
// reply is read and the LV2 instrument marking, for every LADSPA and LV2 plug-in installed.
TEST (InstalledPluginScanTest, WorkerFindsWhatAnInProcessScanFinds)
{
    testing::TempHome home;
    juce::AudioPluginFormatManager formats;
    ZarpoScanChildProcess::addScanFormats (formats);
    ZarpoPluginScanner scanner;

    juce::StringArray ladspaNames, lv2Names;
    int files = 0;
    for (auto* format : formats.getFormats())
    {
        const bool isLv2 = format->getName() == "LV2";
        if (! isLv2 && format->getName() != "LADSPA")
            continue;
        for (const auto& file : format->searchPathsForPlugins (format->getDefaultLocationsToSearch(), true, false))
        {
            SCOPED_TRACE (file);
            ++files;
            juce::OwnedArray<juce::PluginDescription> local, remote;
            format->findAllTypesForFile (local, file);
            ASSERT_TRUE (scanner.findPluginTypesFor (*format, remote, file));
            ASSERT_EQ (remote.size(), local.size());
            for (int i = 0; i < local.size(); ++i)
            {
                if (isLv2)
                    ZarpoScanChildProcess::correctLv2Instrument (*local[i]);
                EXPECT_EQ (withoutUpdateTime (*remote[i]), withoutUpdateTime (*local[i]));
                (isLv2 ? lv2Names : ladspaNames).add (remote[i]->name);
            }
        }
    }
    scanner.scanFinished();
    if (files == 0)
        GTEST_SKIP() << "no LADSPA or LV2 plug-ins installed";

    juce::StringArray listed;
    for (const auto& line : juce::StringArray::fromLines (toolOutput ({ "env", "LADSPA_PATH=/usr/lib/ladspa", "listplugins" })))
        if (line.startsWithChar ('\t'))
            listed.add (line.trim().upToLastOccurrenceOf (" (", false, false));
    juce::StringArray lv2Listed = juce::StringArray::fromLines (toolOutput ({ "lv2ls", "-n" }).trim());
    lv2Listed.removeEmptyStrings();

    for (auto* names : { &ladspaNames, &lv2Names, &listed, &lv2Listed })
        names->sort (false);
    if (! listed.isEmpty())
        EXPECT_EQ (ladspaNames, listed);
    if (! lv2Listed.isEmpty())
        EXPECT_EQ (lv2Names, lv2Listed);
}
} // namespace zarpo

namespace zarpo
{
// The main process always names formats exactly, but a request naming "lv2" must still reach
// the LV2 format and get the LV2 instrument marking.
TEST (InstalledPluginScanTest, LowerCaseLv2RequestGetsTheLv2Reply)
{
    testing::TempHome home;
    juce::AudioPluginFormatManager formats;
    ZarpoScanChildProcess::addScanFormats (formats);
    auto* lv2 = ZarpoScanChildProcess::findFormat (formats, "LV2");
    ASSERT_NE (lv2, nullptr);
    const auto uris = lv2->searchPathsForPlugins (lv2->getDefaultLocationsToSearch(), true, false);
    if (uris.isEmpty())
        GTEST_SKIP() << "no LV2 plug-ins installed";

    for (const auto& uri : uris)
    {
        SCOPED_TRACE (uri);
        const auto lower = ZarpoScanChildProcess::examine (formats, *scan::makeScanRequest (5, "lv2", uri));
        juce::OwnedArray<juce::PluginDescription> local;
        lv2->findAllTypesForFile (local, uri);
        ASSERT_NE (lower, nullptr);
        ASSERT_EQ (lower->getNumChildElements(), local.size());
        for (int i = 0; i < local.size(); ++i)
        {
            ZarpoScanChildProcess::correctLv2Instrument (*local[i]);
            juce::PluginDescription reported;
            ASSERT_TRUE (reported.loadFromXml (*lower->getChildElement (i)));
            EXPECT_EQ (withoutUpdateTime (reported), withoutUpdateTime (*local[i]));
        }
    }
}
} // namespace zarpo
