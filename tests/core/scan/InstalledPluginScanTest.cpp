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

/** The framework's LV2 host reads a plug-in's UTF-8 name byte by byte as Latin-1 ("\u03bc" becomes
    "\u00ce\u00bc"), in this process and in the worker alike; this undoes that for the comparison
    with lv2ls. Names that are not such text stay as they are. */
juce::String lv2NameAsUtf8 (const juce::String& name)
{
    juce::MemoryOutputStream bytes;
    for (auto c : name)
    {
        if (c > 0xff)
            return name;
        bytes.writeByte ((char) c);
    }
    const auto utf8 = juce::String::fromUTF8 (static_cast<const char*> (bytes.getData()), (int) bytes.getDataSize());
    return utf8.isNotEmpty() && utf8.length() < name.length() && juce::CharPointer_UTF8::isValidString (static_cast<const char*> (bytes.getData()), (int) bytes.getDataSize())
               ? utf8 : name;
}

/** Output of one of Debian's listing tools (fixed arguments), or nothing when it is not there. */
juce::String toolOutput (const juce::StringArray& command)
{
    juce::ChildProcess process;
    if (! process.start (command, juce::ChildProcess::wantStdOut))
        return {};
    // The tools write UTF-8 (plug-in names such as "\u03bc-Law Compressor").
    juce::MemoryOutputStream output;
    char buffer[4096];
    while (const int numRead = process.readProcessOutput (buffer, (int) sizeof (buffer)))
        output.write (buffer, (size_t) numRead);
    process.waitForProcessToFinish (60000);
    return juce::String::fromUTF8 (static_cast<const char*> (output.getData()), (int) output.getDataSize());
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
                if (isLv2)
                    lv2Names.add (lv2NameAsUtf8 (remote[i]->name));
                else
                    ladspaNames.add (remote[i]->name);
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
