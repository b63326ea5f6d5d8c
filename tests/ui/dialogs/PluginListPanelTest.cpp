/*
 * Exercises the plug-in list panel when a scan goes wrong and when the theme changes.
 * PluginsDialog joins a format manager, a known-plug-in list, a scanner with a separate worker
 * process, and the panel that reports on them. Two tests give the scanner a file that hangs and
 * follow it to its end, by Cancel or by timeout, reading the panel's skip text. Much of this
 * arrives through the message loop, so they pump until a condition holds instead of checking at
 * once. The last test renders the panel in four themes and measures how well its text stands out.
 */
#include "core/scan/ZarpoPluginScanner.h"
#include "support/MessageLoop.h"
#include "support/TempHome.h"
#include "ui/dialogs/ModalAnswers.h"
#include "ui/dialogs/PluginListPanel.h"
#include "ui/support/ScopedLookAndFeel.h"
#include "ui/support/TextContrast.h"
#include "ui/support/UiSnapshot.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>

namespace zarpo
{
namespace
{
using namespace zarpo::testing;

// Signal 0 delivers nothing and just asks whether the process can be signalled. A refusal for lack
// of permission still proves that it exists, so ESRCH alone counts as gone. Ids of zero or below
// are rejected first, because kill would take them as process groups. A child that has ended but
// was not waited for still counts as existing.
bool processExists (int pid)
{
    return pid > 0 && (::kill (pid, 0) == 0 || errno != ESRCH);
}

/** The "Plugins" dialog's content over the LADSPA format and a known-plug-in list scanning
    through the worker, as the program builds it. */
struct PluginsDialog
{
    PluginsDialog()
    {
        // The manager takes ownership of the raw pointer.
        formats.addFormat (new juce::LADSPAPluginFormat());
        auto owned = std::make_unique<ZarpoPluginScanner>();
        // The list is about to own the scanner, so a plain pointer is kept for the tests and the
        // panel. It stays valid as long as the list keeps this scanner.
        scanner = owned.get();
        scanner->setReplyTimeoutMs (20000);   // only the Cancel can end the hanging file's wait in time
        list.setCustomScanner (std::move (owned));

        juce::PropertiesFile::Options options;
        options.applicationName = "PluginListPanelTest";
        options.folderName = home.getFolder().getFullPathName();
        settings = std::make_unique<juce::PropertiesFile> (home.getFolder().getChildFile ("settings.xml"), options);
        panel = std::make_unique<PluginListPanel> (formats, list, home.getFolder().getChildFile ("pedal"), settings.get(), scanner);
        panel->setSize (800, 600);
    }

    ~PluginsDialog()
    {
        closeAllModals();
        ::unsetenv ("ZARPO_SCAN_FIXTURE_MARK");
    }

    // Destruction runs from the bottom up: the panel goes before the settings, list and formats it
    // was given, and the temporary folder goes last.
    TempHome home;
    juce::AudioPluginFormatManager formats;
    juce::KnownPluginList list;
    ZarpoPluginScanner* scanner = nullptr;
    std::unique_ptr<juce::PropertiesFile> settings;
    std::unique_ptr<PluginListPanel> panel;
};
} // namespace

TEST (PluginListPanelTest, CancelWhileAPluginHangsEndsTheScanAndNamesThePlugin)
{
    PluginsDialog dialog;
    // The variable is set before the scan starts, since a child process gets its environment when
    // it is launched. The appearance of the named file is then the sign that the examination has
    // begun.
    const auto mark = dialog.home.getFolder().getChildFile ("examined");
    ::setenv ("ZARPO_SCAN_FIXTURE_MARK", mark.getFullPathName().toRawUTF8(), 1);

    dialog.panel->scanFor (*dialog.formats.getFormat (0), { ZARPO_SCAN_FIXTURE_HANG });
    int worker = 0;
    // Both conditions are needed: cancelling before the file is being examined would test
    // something else, and without a process id the later check would prove nothing. The id is
    // stored from inside the condition, as it is wanted after the cancel.
    ASSERT_TRUE (pumpUntil ([&] { return mark.existsAsFile() && (worker = dialog.scanner->getWorkerProcessId()) != 0; }));
    EXPECT_TRUE (dialog.panel->getSkipText().isEmpty());

    // The progress window's Cancel, as the user clicks it.
    auto* progress = topAlert();
    ASSERT_NE (progress, nullptr);
    juce::Button* cancel = nullptr;
    for (auto* child : progress->getChildren())
        if (auto* button = dynamic_cast<juce::TextButton*> (child); button != nullptr && button->getButtonText() == "Cancel")
            cancel = button;
    ASSERT_NE (cancel, nullptr);
    // The click is only queued here and takes effect once messages are pumped, which is why the
    // checks that follow wait.
    cancel->triggerClick();

    // The dialog's scan ends (its job is waited for on this thread) and the plug-in is named.
    EXPECT_TRUE (pumpUntil ([&] { return ! dialog.panel->isScanning(); }));
    // The end of the scan and the skip text are awaited separately, so the text may arrive after
    // the scan is already over.
    EXPECT_TRUE (pumpUntil ([&] { return dialog.panel->getSkipText().isNotEmpty(); }));
    EXPECT_EQ (dialog.panel->getSkipText(),
               "Skipped \"" + juce::File (ZARPO_SCAN_FIXTURE_HANG).getFileName() + "\": the scan was cancelled while it was being examined.");
    // Cancelling has to end the stuck worker as well, and the id saved earlier still names that
    // process. The file must not be blacklisted, so that a later scan can try it again.
    EXPECT_FALSE (processExists (worker));
    EXPECT_TRUE (dialog.list.getBlacklistedFiles().isEmpty());

    closeAllModals();   // the framework's own summary of the scan
    saveShot (snapshotOf (*dialog.panel), "PluginListPanelTest", "skipped-after-cancel");
}

TEST (PluginListPanelTest, AnUnansweredFileIsNamedOnlyByThePanelOpenAtTheTime)
{
    PluginsDialog dialog;
    // A hanging file skipped for want of an answer before a second panel opens...
    dialog.scanner->setReplyTimeoutMs (300);
    juce::OwnedArray<juce::PluginDescription> found;
    // The scanner is called directly on this thread, without the panel starting a scan. True is
    // expected although the file was skipped, because a known-plug-in list blacklists a file when
    // its custom scanner returns false.
    ASSERT_TRUE (dialog.scanner->findPluginTypesFor (*dialog.formats.getFormat (0), found, ZARPO_SCAN_FIXTURE_HANG));
    ASSERT_EQ (dialog.scanner->getLastSkip().serial, 1);
    EXPECT_TRUE (pumpUntil ([&] { return dialog.panel->getSkipText().isNotEmpty(); }));
    EXPECT_EQ (dialog.panel->getSkipText(),
               "Skipped \"" + juce::File (ZARPO_SCAN_FIXTURE_HANG).getFileName() + "\": it gave no answer within 300 ms.");

    // ...is not shown by the second one.
    PluginListPanel later (dialog.formats, dialog.list, dialog.home.getFolder().getChildFile ("pedal"), dialog.settings.get(), dialog.scanner);
    later.setSize (800, 600);
    // The condition never holds, so this simply runs the message loop for 300 ms and gives the
    // second panel time to show the old skip, if it were going to.
    pumpUntil ([] { return false; }, 300);
    EXPECT_TRUE (later.getSkipText().isEmpty());
}
TEST (PluginListPanelTest, TheListTakesEachThemeAndItsTextReads)
{
    ScopedLookAndFeel lookAndFeel;
    {
        TempHome home;
        juce::AudioPluginFormatManager formats;
        formats.addFormat (new juce::LADSPAPluginFormat());
        juce::KnownPluginList list;
        for (const auto* name : { "Plate Reverb", "Tape Delay", "Bus Compressor" })
        {
            juce::PluginDescription d;
            d.name = d.descriptiveName = name;
            d.pluginFormatName = "LADSPA";
            d.manufacturerName = "Studio Tools";
            d.category = "Effect";
            d.fileOrIdentifier = "/usr/lib/ladspa/" + juce::String (name).removeCharacters (" ") + ".so";
            // The id follows the growing list, giving 1, 2 and 3, so the three entries differ in
            // id as well as in path.
            d.uniqueId = (int) list.getNumTypes() + 1;
            list.addType (d);
        }
        juce::DialogWindow window ("Plugins", ZarpoLookAndFeel::getBackgroundColour(), true, false);
        window.setUsingNativeTitleBar (false);
        auto* panel = new PluginListPanel (formats, list, home.getFolder().getChildFile ("pedal"), nullptr, nullptr);
        // The size is set before the window takes the panel, because the window then fits itself
        // to its content. From that point the window owns the panel.
        panel->setSize (800, 400);
        window.setContentOwned (panel, true);

        const std::pair<const char*, ThemeId> themes[] { { "Light", ThemeId::Light }, { "High Contrast", ThemeId::HighContrast },
                                                         { "Midnight", ThemeId::Midnight }, { "Dark", ThemeId::Dark } };
        for (const auto& [name, id] : themes)
        {
            SCOPED_TRACE (name);
            // The order matters: the theme is chosen first, the look-and-feel then loads its
            // colours, and the window finally tells its children to pick them up. A snapshot taken
            // earlier would show the previous theme.
            ZarpoLookAndFeel::setActiveThemeById (id);
            lookAndFeel.lookAndFeel.setDefaultColours();
            window.sendLookAndFeelChange();
            const auto shot = snapshotOf (*panel);
            saveShot (shot, "PluginListPanel", juce::String ("theme ") + name);

            // The table's body and its rows stand on the theme's own colours.
            const auto body = readText (shot, { 300, 300, 200, 60 });
            // Equal colours have a contrast ratio of 1, so the limit of 1.6 accepts a slightly
            // different shade but not a body left over from a contrasting theme.
            EXPECT_LT (contrastRatio (body.background, ZarpoLookAndFeel::getBackgroundColour()), 1.6)
                << "table body " << body.background.toDisplayString (false).toStdString();
            for (int row = 0; row < 3; ++row)
            {
                // Rows are 22 pixels apart below the first 30, so row 2 is read from 74 to 94.
                const auto reading = readText (shot, { 4, 30 + 22 * row, 300, 20 });
                EXPECT_GE (reading.ratio, 4.5) << "row " << row << " text " << reading.text.toDisplayString (false).toStdString()
                                               << " on " << reading.background.toDisplayString (false).toStdString();
            }
            // Goes on from the fixed row positions to the texts the panel reports as shown, each
            // measured in its own area.
            for (const auto& shown : shownTexts (*panel))
            {
                const auto reading = readText (shot, shown.area);
                EXPECT_GE (reading.ratio, 4.5) << shown.text.toStdString();
            }
            EXPECT_EQ (window.getBackgroundColour(), ZarpoLookAndFeel::getBackgroundColour());
        }
    }
    // The theme is shared by the whole program; without this, later tests would start with the
    // last one set in the loop.
    ZarpoLookAndFeel::resetThemeForTesting();
}
} // namespace zarpo
