/*
 * Checks the XML messages exchanged with the plug-in scan worker, and what both ends make of them,
 * without launching a worker. Requests are built, written to bytes and read back. Replies go
 * straight into a ScanCoordinator through handleMessageFromWorker, and waitForReply then picks one
 * by id; workerLaunched is set by hand first, as the wait fails without it. The worker's end is
 * called directly through static functions of ZarpoScanChildProcess, which answer a request, look
 * up a format by name and correct LV2 descriptions.
 */
#include "core/scan/ScanCoordinator.h"
#include "core/scan/ScanMessages.h"
#include "core/scan/ZarpoScanChildProcess.h"
#include "support/ProgramLog.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

namespace zarpo
{
namespace
{
// strlen leaves out the terminating zero, so the block ends with the last character of the
// message.
juce::MemoryBlock blockOf (const char* text) { return { text, std::strlen (text) }; }

// A complete description as one line without an XML declaration, so that it can be placed inside a
// FOUND element. The name also makes the file: "zero" gives "/lib/zero.so".
juce::String pluginXml (const juce::String& name)
{
    juce::PluginDescription d;
    d.name = name;
    d.pluginFormatName = "LADSPA";
    d.fileOrIdentifier = "/lib/" + name + ".so";
    d.uniqueId = 7;
    // Deliberately old: a reply that still showed 2001 after reading would reveal that the
    // coordinator had not set the time itself.
    d.lastInfoUpdateTime = juce::Time (2001, 0, 1, 0, 0);
    return d.createXml()->toString (juce::XmlElement::TextFormat().withoutHeader().singleLine());
}
} // namespace

TEST (ScanMessagesTest, ScanRequestIsOneLineWithoutDeclaration)
{
    // A negative id and a path with blanks, both of which must come back unchanged after writing
    // and reading.
    const auto request = scan::makeScanRequest (-12345, "LADSPA", "/usr/lib/ladspa/a long file name with blanks.so");
    const auto block = scan::writeMessage (*request);
    const auto text = block.toString();

    EXPECT_FALSE (text.contains ("<?xml"));
    EXPECT_FALSE (text.containsAnyOf ("\r\n"));
    EXPECT_TRUE (text.startsWith ("<SCAN "));
    EXPECT_TRUE (text.endsWith ("/>"));

    const auto back = scan::readMessage (block);
    ASSERT_NE (back, nullptr);
    EXPECT_EQ (back->getIntAttribute ("id"), -12345);
    EXPECT_EQ (back->getStringAttribute ("type"), "LADSPA");
    EXPECT_EQ (back->getStringAttribute ("file"), "/usr/lib/ladspa/a long file name with blanks.so");
}

// The folders ride along only when there are any, so a request without them is the plain one.
TEST (ScanMessagesTest, ScanRequestCarriesTheFormatsFoldersWhenItHasAny)
{
    const auto withFolders = scan::makeScanRequest (7, "LV2", "urn:example:amp", juce::FileSearchPath ("/home/me/lv2;/opt/more lv2"));
    const auto back = scan::readMessage (scan::writeMessage (*withFolders));
    ASSERT_NE (back, nullptr);
    EXPECT_EQ (back->getStringAttribute ("searchPath"), "/home/me/lv2;/opt/more lv2");
    const auto folders = scan::requestSearchPath (*back);
    // The path is split at the semicolon and not at the blank in "more lv2", so there are two
    // folders and not three.
    ASSERT_EQ (folders.getNumPaths(), 2);
    EXPECT_EQ (folders[1], juce::File ("/opt/more lv2"));

    const auto without = scan::makeScanRequest (7, "LV2", "urn:example:amp");
    // The three are id, type and file. An empty search path must not appear as an empty attribute,
    // and reading it from such a request gives no folders.
    EXPECT_EQ (without->getNumAttributes(), 3);
    EXPECT_EQ (scan::requestSearchPath (*without).getNumPaths(), 0);
}

// Replies reach the coordinator as its channel delivers them; each case is what the wait for one
// id takes out of them.
TEST (ScanMessagesTest, CoordinatorMatchesRepliesById)
{
    struct Case
    {
        const char* name;
        std::vector<juce::String> replies;
        int awaited;
        bool found;
        juce::StringArray names;
    };
    // idPart brings its own leading blank, so an empty one yields a plain "<FOUND>" without an id.
    const auto found = [] (const juce::String& idPart, const juce::String& plugins) { return "<FOUND" + idPart + ">" + plugins + "</FOUND>"; };
    // A reply without an id counts as id 0: it answers a wait for 0 but not one for 5. Of two
    // replies with id 3 the later one wins, and its results are not joined with the earlier one's.
    // In the last case three unusable children come before the good one, and must neither spoil
    // the reply nor end its reading.
    const std::vector<Case> cases {
        { "id 0", { found (" id=\"0\"", pluginXml ("zero")) }, 0, true, { "zero" } },
        { "negative id", { found (" id=\"-2147483000\"", pluginXml ("neg")) }, -2147483000, true, { "neg" } },
        { "missing id matches 0", { found ("", pluginXml ("none")) }, 0, true, { "none" } },
        { "missing id does not match 5", { found ("", pluginXml ("none")) }, 5, false, {} },
        { "newest first", { found (" id=\"3\"", pluginXml ("old")), found (" id=\"3\"", pluginXml ("new")) }, 3, true, { "new" } },
        { "other ids are left", { found (" id=\"4\"", pluginXml ("four")) }, 3, false, {} },
        { "not XML", { "FOUND id=3" }, 3, false, {} },
        { "another tag", { "<SCAN id=\"3\"/>" }, 3, false, {} },
        { "invalid children skipped", { found (" id=\"3\"", "<PLUGIN/><PLUGIN name=\"nameless format\"/><OTHER name=\"x\"/>" + pluginXml ("good")) }, 3, true, { "good" } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ScanCoordinator coordinator;
        coordinator.workerLaunched = true;
        for (const auto& r : c.replies)
        {
            const auto utf8 = r.toUTF8();
            // sizeInBytes counts the terminating zero as well, hence the - 1; the pointer stays
            // valid as long as r does.
            coordinator.handleMessageFromWorker (juce::MemoryBlock (utf8.getAddress(), utf8.sizeInBytes() - 1));
        }

        juce::OwnedArray<juce::PluginDescription> results;
        const std::atomic<bool> cancel { false };
        // The replies were delivered before the wait starts, so a match is there at once. The
        // time-out of 1 serves the cases where nothing fits and the wait would otherwise go on.
        EXPECT_EQ (coordinator.waitForReply (c.awaited, results, cancel, 1), c.found);

        juce::StringArray names;
        for (auto* d : results)
        {
            names.add (d->name);
            // The fixture says 2001, so a later year than 2020 proves that the time was set when
            // the reply was read.
            EXPECT_GT (d->lastInfoUpdateTime.getYear(), 2020);
        }
        EXPECT_EQ (names, c.names);
    }
}

TEST (ScanMessagesTest, BytesThatAreNotUtf8AreDropped)
{
    ScanCoordinator coordinator;
    coordinator.workerLaunched = true;
    // The bytes ff and fe never occur in UTF-8. The rest is a well-formed FOUND with the awaited
    // id 3, so the two bytes are the sole reason for finding nothing.
    const char bad[] = "<FOUND id=\"3\" name=\"\xff\xfe\"/>";
    coordinator.handleMessageFromWorker (blockOf (bad));
    juce::OwnedArray<juce::PluginDescription> results;
    const std::atomic<bool> cancel { false };
    EXPECT_FALSE (coordinator.waitForReply (3, results, cancel, 1));
}

TEST (ScanMessagesTest, WaitEndsOnLossCancelOrNoWorker)
{
    struct Case { const char* name; bool launched, lost, cancel; };
    // One cause per case: the connection goes after a launch, the cancel flag is already set, or
    // there was no worker to begin with.
    for (const auto& c : { Case { "lost", true, true, false }, Case { "cancelled", true, false, true }, Case { "never launched", false, false, false } })
    {
        SCOPED_TRACE (c.name);
        ScanCoordinator coordinator;
        coordinator.workerLaunched = c.launched;
        if (c.lost)
            coordinator.handleConnectionLost();
        juce::OwnedArray<juce::PluginDescription> results;
        const std::atomic<bool> cancel { c.cancel };
        // A cause that went unnoticed would show as a test that hangs here, not as a failed
        // expectation.
        EXPECT_FALSE (coordinator.waitForReply (1, results, cancel, 0)); // no time-out: only the flag ends it
    }
}

TEST (ScanMessagesTest, UnknownFormatGetsEmptyReplyAndLogsIt)
{
    testing::TempHome home;
    juce::AudioPluginFormatManager formats;
    ZarpoScanChildProcess::addScanFormats (formats);

    const auto reply = ZarpoScanChildProcess::examine (formats, *scan::makeScanRequest (77, "AU", "/Library/Audio/Plug-Ins/x.component"));
    ASSERT_NE (reply, nullptr);
    EXPECT_TRUE (reply->hasTagName ("FOUND"));
    // The empty reply still carries the request's id, 77, so that a wait for that id can match it.
    EXPECT_EQ (reply->getIntAttribute ("id"), 77);
    EXPECT_EQ (reply->getNumChildElements(), 0);
    EXPECT_TRUE (testing::programLogContains ("[Zarpo] Plugin scan worker has no format registered named 'AU' (id='/Library/Audio/Plug-Ins/x.component')"));

    // A message with another tag gets no reply at all, in contrast to the empty one for a scan
    // request with an unknown format.
    EXPECT_EQ (ZarpoScanChildProcess::examine (formats, juce::XmlElement ("PING")), nullptr);
}

TEST (ScanMessagesTest, FormatNamesIgnoreCase)
{
    juce::AudioPluginFormatManager formats;
    ZarpoScanChildProcess::addScanFormats (formats);
    for (const char* type : { "LV2", "lv2", "Ladspa", "vst3" })
    {
        SCOPED_TRACE (type);
        const auto* format = ZarpoScanChildProcess::findFormat (formats, type);
        ASSERT_NE (format, nullptr);
        // Guards against a lookup that returns just some format: the one found must bear the
        // requested name, whatever the case of its letters.
        EXPECT_TRUE (format->getName().equalsIgnoreCase (type));
    }
    EXPECT_EQ (ZarpoScanChildProcess::findFormat (formats, "AU"), nullptr);
}

TEST (ScanMessagesTest, Lv2InstrumentCorrection)
{
    struct Case
    {
        const char* name;
        juce::String category;
        int inputs, outputs;
        bool instrument;
        juce::String expectedCategory;
        bool expectedInstrument;
    };
    // Two things make an instrument: outputs without inputs, or a category that mentions an
    // instrument or generator, even with inputs as in 2/2 and 1/1. The category is rewritten in
    // the first case alone, where the channels decide: "Synth" with 0/2 becomes "Instrument". With
    // 0/0 nothing changes, and a description already marked keeps its "Synth".
    const std::vector<Case> cases {
        { "no inputs, two outputs", "Synth", 0, 2, false, "Instrument", true },
        { "effect with inputs", "Effect", 2, 2, false, "Effect", false },
        { "instrument category", "Plugin, instrument", 2, 2, false, "Plugin, instrument", true },
        { "generator category", "Generator", 1, 1, false, "Generator", true },
        { "no outputs", "Analyser", 0, 0, false, "Analyser", false },
        { "already an instrument", "Synth", 0, 2, true, "Synth", true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        juce::PluginDescription d;
        d.category = c.category;
        d.numInputChannels = c.inputs;
        d.numOutputChannels = c.outputs;
        d.isInstrument = c.instrument;
        // Corrects the description in place, so the checks below read the same object that was
        // filled in above.
        ZarpoScanChildProcess::correctLv2Instrument (d);
        EXPECT_EQ (d.category, c.expectedCategory);
        EXPECT_EQ (d.isInstrument, c.expectedInstrument);
    }
}
} // namespace zarpo
