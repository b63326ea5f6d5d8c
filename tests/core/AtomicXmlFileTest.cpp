#include "core/AtomicXmlFile.h"

#include "support/ScopedFileSizeLimit.h"
#include "support/WaveFiles.h"

#include <gtest/gtest.h>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

namespace zarpo
{
namespace
{
/** A tree big enough that writing it takes many system calls, marked with its generation. */
juce::ValueTree generation (int number)
{
    juce::ValueTree tree ("ZarpoProject");
    tree.setProperty ("generation", number, nullptr);
    for (int i = 0; i < 2000; ++i)
    {
        juce::ValueTree node ("Node");
        node.setProperty ("name", "Node " + juce::String (i) + " of generation " + juce::String (number), nullptr);
        node.setProperty ("text", juce::String::repeatedString ("abcdefgh", 16), nullptr);
        tree.appendChild (node, nullptr);
    }
    return tree;
}

/** The generation of a whole file, -1 when the file is missing, damaged or cut short. */
int generationOf (const juce::File& file)
{
    const auto xml = juce::parseXML (file);
    if (xml == nullptr || ! xml->hasTagName ("ZarpoProject") || xml->getNumChildElements() != 2000)
        return -1;
    return xml->getIntAttribute ("generation", -1);
}
} // namespace

TEST (AtomicXmlFile, AWriterKilledAtAnyMomentLeavesTheOldOrTheNewFileWhole)
{
    testing::ScopedTempDirectory temp;
    const auto target = temp.getFolder().getChildFile ("untitled.zpi.recovery");
    ASSERT_TRUE (AtomicXmlFile::write (generation (0), target));

    juce::Random random (53);
    int last = 0;
    for (int trial = 0; trial < 40; ++trial)
    {
        SCOPED_TRACE (trial);
        const int next = last + 1;
        // Both texts are built before the child starts: the child only writes.
        const auto older = generation (last).createXml()->toString();
        const auto newer = generation (next).createXml()->toString();
        const pid_t child = fork();
        ASSERT_GE (child, 0);
        if (child == 0)
        {
            // Writes the newer text, then the older and newer in turn, until it is killed.
            for (int i = 0;; ++i)
                AtomicXmlFile::writeText (i % 2 == 0 ? newer : older, target);
        }
        // The kill lands wherever the child is by then; the moment is random, nothing is timed.
        usleep ((useconds_t) random.nextInt (20000));
        kill (child, SIGKILL);
        int status = 0;
        ASSERT_EQ (waitpid (child, &status, 0), child);
        const int found = generationOf (target);
        EXPECT_TRUE (found == last || found == next) << "found generation " << found;
        if (found == next)
            last = next;
    }
}

TEST (AtomicXmlFile, AFailedWriteLeavesTheTargetAsItWas)
{
    testing::ScopedTempDirectory temp;
    const auto target = temp.getFolder().getChildFile ("preferences.xml");
    ASSERT_TRUE (AtomicXmlFile::write (generation (1), target));
    const auto before = target.loadFileAsString();

    struct Case
    {
        const char* name;
        juce::File file;
    };
    const auto blocker = temp.getFolder().getChildFile ("blocker");
    ASSERT_TRUE (blocker.replaceWithText ("a plain file where a folder should be"));
    const Case cases[] = { { "through a regular file", blocker.getChildFile ("preferences.xml") }, { "no file", juce::File() } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_FALSE (AtomicXmlFile::write (generation (2), c.file));
    }

    {
        // Past the size limit the write fails as on a full disk, for root as well.
        bool written = true;
        {
            const zarpo::testing::ScopedFileSizeLimit fullDisk (4096);
            ASSERT_TRUE (fullDisk.isApplied());
            written = AtomicXmlFile::write (generation (2), target);
        }
        EXPECT_FALSE (written);
    }
    EXPECT_EQ (target.loadFileAsString(), before);
    EXPECT_EQ (temp.getFolder().findChildFiles (juce::File::findFiles, false, "*").size(), 2) << "no temporary file is left";
}
} // namespace zarpo

namespace zarpo
{
TEST (AtomicXmlFile, OnlyStaleTemporaryFilesOfTheTargetsOwnWritesAreRemoved)
{
    testing::ScopedTempDirectory temp;
    const auto folder = temp.getFolder();
    const auto target = folder.getChildFile ("song.zpi");
    ASSERT_TRUE (target.replaceWithText ("<ZarpoProject/>"));

    // The name a write of the target really gives its temporary file is one of ours.
    {
        const juce::TemporaryFile real (target, juce::TemporaryFile::useHiddenFile);
        EXPECT_TRUE (AtomicXmlFile::isTemporaryNameFor (real.getFile().getFileName(), target)) << real.getFile().getFileName();
    }

    struct Case
    {
        const char* name;
        bool stale;     // untouched for an hour, else just written
        bool removed;
    };
    const Case cases[] = {
        { ".song_temp1a2b3c4d.zpi", true, true },
        { ".song_temp0.zpi", true, true },
        { ".song_temp1a2b3c4d.zpi", false, false },   // a write still running
        { ".song_temp1A2B.zpi", true, false },        // never written in upper case
        { ".song_tempxyz.zpi", true, false },
        { ".song_temp.zpi", true, false },
        { ".song_temp12.zpi.bak", true, false },
        { ".song_temp12.txt", true, false },
        { "song_temp12.zpi", true, false },
        { ".other_temp12.zpi", true, false },
        { ".song.zpi", true, false },
        { "notes.txt", true, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name + juce::String (c.stale ? " (stale)" : " (fresh)"));
        const auto file = folder.getChildFile (c.name);
        ASSERT_TRUE (file.replaceWithText ("left over"));
        if (c.stale)
        {
            ASSERT_TRUE (file.setLastModificationTime (juce::Time::getCurrentTime() - juce::RelativeTime::hours (1)));
        }
        EXPECT_EQ (AtomicXmlFile::removeStaleTemporaries (target), c.removed ? 1 : 0);
        EXPECT_EQ (file.existsAsFile(), ! c.removed);
        EXPECT_TRUE (target.existsAsFile());
        file.deleteFile();
    }
    EXPECT_EQ (AtomicXmlFile::removeStaleTemporaries (juce::File()), 0);
}
} // namespace zarpo
