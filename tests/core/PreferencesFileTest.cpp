/*
 * Checks that preferences and the recent list survive a round trip through their files, and that
 * input which cannot be read leaves the caller with defaults. The two kinds of file are treated
 * differently: a damaged preferences file is moved to a second name with a warning, while an
 * unreadable recent list stays in place and reads as empty. Each test works in its own temporary
 * folder, and the damaged inputs include a FIFO and a link to a device, which a reader must turn
 * down without waiting or reading on for ever.
 */
#include "core/PreferencesFile.h"

#include "support/StandardErrorCapture.h"
#include "support/WaveFiles.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace zarpo
{
namespace
{
// The size leaves out the terminating zero, so the block holds just what a file would.
juce::MemoryBlock bytesOf (const juce::String& text)
{
    return juce::MemoryBlock (text.toRawUTF8(), text.getNumBytesAsUTF8());
}

// The root carries the expected name, so the depth is the only thing wrong with the document. At
// 100,000 levels it is about 700,000 bytes long.
juce::MemoryBlock deeplyNested (int depth)
{
    juce::MemoryOutputStream out;
    out << "<ZarpoPreferences>";
    for (int i = 0; i < depth; ++i)
        out << "<a>";
    for (int i = 0; i < depth; ++i)
        out << "</a>";
    out << "</ZarpoPreferences>";
    return out.getMemoryBlock();
}
} // namespace

TEST (PreferencesFile, WhatIsWrittenReadsBackAndMissingValuesAreTheDefaults)
{
    testing::ScopedTempDirectory temp;
    const auto file = temp.getFolder().getChildFile ("Zarpo").getChildFile (PreferencesFile::fileName);

    PreferencesFile::Values values;
    values.modPanelVisible = true;
    values.modPanelWidth = 610;
    values.uiScaleFactor = 1.25;
    values.uiScaleUserSet = true;
    // The cases below show defaults of true for the tooltips and 0 for the theme, so false and 2
    // prove that the values really came from the file.
    values.tooltipsEnabled = false;
    values.welcomeShown = true;
    values.countInEnabled = true;
    values.themeId = 2;
    values.window = PreferencesFile::WindowBounds { 10, 20, 1500, 950 };
    values.shortcuts = std::make_unique<juce::XmlElement> ("KeyboardShortcuts");
    // An attribute of the test's own shows that the shortcuts element comes back with its content,
    // whatever that is.
    values.shortcuts->setAttribute ("marker", "kept");
    ASSERT_TRUE (PreferencesFile::write (values, file)) << "the folder is made when missing";

    const auto read = PreferencesFile::read (file);
    ASSERT_TRUE (read.has_value());
    EXPECT_TRUE (read->modPanelVisible);
    EXPECT_EQ (read->modPanelWidth, std::optional<int> (610));
    EXPECT_DOUBLE_EQ (read->uiScaleFactor, 1.25);
    EXPECT_TRUE (read->uiScaleUserSet);
    EXPECT_FALSE (read->tooltipsEnabled);
    EXPECT_TRUE (read->welcomeShown);
    EXPECT_TRUE (read->countInEnabled);
    EXPECT_EQ (read->themeId, 2);
    EXPECT_TRUE (read->window == std::optional<PreferencesFile::WindowBounds> ({ 10, 20, 1500, 950 }));
    ASSERT_NE (read->shortcuts, nullptr);
    EXPECT_EQ (read->shortcuts->getStringAttribute ("marker"), "kept");

    struct Case
    {
        const char* text;
        int themeId;
        bool tooltips;
        double scale;
    };
    // A theme outside the range falls back to 0, as 3 and -1 do, while 1 is kept. A scale that
    // overflows or is not a number becomes 1.0. One bad value does not cost the whole document.
    const Case cases[] = {
        { "<ZarpoPreferences/>", 0, true, 1.0 },
        { "<ZarpoPreferences themeId=\"3\" tooltipsEnabled=\"0\"/>", 0, false, 1.0 },
        { "<ZarpoPreferences themeId=\"-1\" uiScaleFactor=\"1e9999999999\"/>", 0, true, 1.0 },
        { "<ZarpoPreferences themeId=\"1\" uiScaleFactor=\"nan\"/>", 1, true, 1.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        const auto bytes = bytesOf (c.text);
        const auto parsed = PreferencesFile::parse (bytes.getData(), bytes.getSize());
        ASSERT_TRUE (parsed.has_value());
        EXPECT_EQ (parsed->themeId, c.themeId);
        EXPECT_EQ (parsed->tooltipsEnabled, c.tooltips);
        EXPECT_DOUBLE_EQ (parsed->uiScaleFactor, c.scale);
        // Width and window have no default value; being absent is told apart from any stored
        // number.
        EXPECT_FALSE (parsed->modPanelWidth.has_value());
        EXPECT_FALSE (parsed->window.has_value());
        EXPECT_EQ (parsed->shortcuts, nullptr);
    }
    EXPECT_FALSE (PreferencesFile::read (temp.getFolder().getChildFile ("none.xml")).has_value());
    EXPECT_FALSE (temp.getFolder().getChildFile (PreferencesFile::damagedFileName).exists()) << "a missing file is not damaged";
}

TEST (PreferencesFile, ADamagedFileIsRefusedCleanlyAndKeptAside)
{
    testing::ScopedTempDirectory temp;
    const auto folder = temp.getFolder();
    const auto file = folder.getChildFile (PreferencesFile::fileName);
    const auto aside = folder.getChildFile (PreferencesFile::damagedFileName);

    enum class Kind
    {
        content,
        fifo,
        linkToZero
    };
    // 0xc3 opens a two-byte sequence, but the quote after it cannot continue one. The root name is
    // the right one, so only the encoding is at fault, and a byte array keeps the compiler from
    // adding a terminating zero.
    const unsigned char invalidUtf8[] = { '<', 'Z', 'a', 'r', 'p', 'o', 'P', 'r', 'e', 'f', 'e', 'r', 'e', 'n', 'c', 'e', 's', ' ',
                                          'a', '=', '"', 0xc3, '"', '/', '>' };
    struct Case
    {
        const char* name;
        Kind kind;
        juce::MemoryBlock content;
    };
    // The first literal is split because ? ? > written together is a trigraph, which some language
    // modes turn into a closing brace. The other program's document is well-formed and is refused
    // for its root name alone.
    const Case cases[] = {
        { "a processing instruction in the body", Kind::content, bytesOf ("<e><?" "?>r") },
        // Refused outright once the reader limits nesting; until then it must still come back.
        { "100,000-deep nesting", Kind::content, deeplyNested (100000) },
        { "invalid UTF-8", Kind::content, juce::MemoryBlock (invalidUtf8, sizeof (invalidUtf8)) },
        { "an empty file", Kind::content, {} },
        { "another program's document", Kind::content, bytesOf ("<?xml version=\"1.0\"?>\n<OtherPreferences themeId=\"1\"/>") },
        { "a FIFO", Kind::fifo, {} },
        { "a link to /dev/zero", Kind::linkToZero, {} },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Removed for each case, so that finding it later proves this case put it there.
        aside.deleteFile();
        if (c.kind == Kind::content)
        {
            // (The framework deletes a file it is asked to fill with nothing.)
            ASSERT_TRUE (c.content.isEmpty() ? file.create().wasOk() : file.replaceWithData (c.content.getData(), c.content.getSize()));
        }
        else if (c.kind == Kind::fifo)
        {
            // Opening a FIFO for plain reading waits until somebody writes to it, so a reader that
            // does not look at the file type first would hang here.
            ASSERT_EQ (::mkfifo (file.getFullPathName().toRawUTF8(), 0600), 0);
        }
        else
        {
            // The device never reports an end, so reading until the end of the file would not
            // finish.
            ASSERT_EQ (::symlink ("/dev/zero", file.getFullPathName().toRawUTF8()), 0);
        }

        // Must exist before the read, or the warning would go by uncaught.
        testing::StandardErrorCapture errors;
        const auto read = PreferencesFile::read (file);
        EXPECT_FALSE (read.has_value()) << "the caller keeps its defaults";
        // exists follows a link to its target, so isSymbolicLink asks about the link itself.
        EXPECT_FALSE (file.exists() || file.isSymbolicLink()) << "the damaged file is out of the way of the next start";
        EXPECT_TRUE (aside.exists() || aside.isSymbolicLink()) << "and kept for the user";
        // A FIFO or a device has no content length to compare.
        if (c.kind == Kind::content)
        {
            EXPECT_EQ (aside.getSize(), (juce::int64) c.content.getSize()) << "byte for byte";
        }
        EXPECT_TRUE (errors.text().contains ("WARN")) << errors.text();
        EXPECT_TRUE (errors.text().contains (file.getFullPathName())) << errors.text();

        // The next write puts a good file back in its place.
        ASSERT_TRUE (PreferencesFile::write ({}, file));
        EXPECT_TRUE (PreferencesFile::read (file).has_value());
        // The path has to be free for the next case: mkfifo and symlink fail when something is
        // already there.
        file.deleteFile();
    }
}

TEST (PreferencesFile, TheRecentListIsReadOnlyFromAPlainUtf8File)
{
    testing::ScopedTempDirectory temp;
    const auto file = temp.getFolder().getChildFile (PreferencesFile::recentFileName);
    ASSERT_TRUE (PreferencesFile::writeRecentList ("/a/one.zpi\n/b/two.zpi", file));
    EXPECT_EQ (PreferencesFile::readRecentList (file), "/a/one.zpi\n/b/two.zpi");

    // 0xff occurs nowhere in valid UTF-8. One such byte makes the whole list read as empty; the
    // part before it is not returned.
    const unsigned char invalid[] = { '/', 'a', 0xff, '\n' };
    ASSERT_TRUE (file.replaceWithData (invalid, sizeof (invalid)));
    EXPECT_EQ (PreferencesFile::readRecentList (file), "");
    EXPECT_TRUE (file.existsAsFile()) << "left as it is";

    file.deleteFile();
    ASSERT_EQ (::mkfifo (file.getFullPathName().toRawUTF8(), 0600), 0);
    EXPECT_EQ (PreferencesFile::readRecentList (file), "");
    file.deleteFile();
    ASSERT_EQ (::symlink ("/dev/zero", file.getFullPathName().toRawUTF8()), 0);
    EXPECT_EQ (PreferencesFile::readRecentList (file), "");
    file.deleteFile();
    // A missing file gives the same empty text as an unreadable one, so the caller cannot tell
    // them apart.
    EXPECT_EQ (PreferencesFile::readRecentList (file), "");
}
} // namespace zarpo
