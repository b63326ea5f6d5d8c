/*
 * Checks how the main window protects unsaved work: what the autosave writes, which recovery copy
 * is offered, and what each answer does to the project and the files. Tests either let
 * performAutosave() write a copy or plant one with writeRecovery(), then call
 * checkForRecoveryFiles() and answer the captured alert box. An answer may be queued before the
 * check or pressed while the box waits. The fixture mutes the window's posted start-up step, so
 * nothing is offered until a test asks; the last test catches that step and runs it itself.
 * Another test renders a demo before and after recovery to compare the sound.
 */
#include "ui/MainComponent.h"

#include "core/ZarpoProject.h"
#include "engine/Edit.h"
#include "engine/Renderer.h"
#include "engine/TransportControl.h"
#include "support/TempHome.h"
#include "ui/support/AlertCapture.h"
#include "ui/support/FileChooserCapture.h"
#include "ui/support/ScopedLookAndFeel.h"
#include "ui/support/UiSnapshot.h"

#include <gtest/gtest.h>

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <cstdint>

namespace zarpo
{
using namespace zarpo::testing;

namespace
{
// Swaps the static start-up hook for one that drops the step, so a window built meanwhile does
// nothing on its own. The hook is shared by all windows, hence the reset at the end.
struct QuietStartup
{
    QuietStartup() { MainComponent::postStartupStep = [] (std::function<void()>) {}; }
    ~QuietStartup() { MainComponent::postStartupStep = nullptr; }
};

/** The recovery name worked out by hand: hash = 101 x hash + code point over the path, wrapping
    at 64 bits, in lower-case hexadecimal. */
juce::String expectedRecoveryName (const juce::String& path)
{
    std::uint64_t hash = 0;
    for (auto t = path.getCharPointer(); ! t.isEmpty(); ++t)
        hash = hash * 101u + (std::uint64_t) *t;
    static const char* digits = "0123456789abcdef";
    juce::String hex;
    // The lowest digit comes out first, so each one is put in front: 0x12ec grows as c, ec, 2ec,
    // 12ec. The test follows the condition, so a hash of 0 still gives one digit.
    do
    {
        hex = juce::String::charToString (digits[hash & 15u]) + hex;
        hash >>= 4;
    } while (hash != 0);
    return hex + ".zpi.recovery";
}

/** The project's master bus over its first seconds, rendered offline as an export renders it. */
juce::AudioBuffer<float> renderMaster (ZarpoProject& project, const juce::File& wav, double seconds)
{
    // The notes are turned into clips and the playback context is let go before the offline render
    // starts; the render then takes the master track alone, chosen by its index among all tracks.
    project.prerenderMidiToClips (seconds);
    auto& edit = *project.getEdit();
    edit.getTransport().freePlaybackContext();
    engine::Renderer::Parameters params;
    params.edit = &edit;
    params.destFile = wav;
    params.time = { 0.0, seconds };
    params.bitDepth = 24;
    params.tracksToDo.setBit (edit.getAllTracks().indexOf (project.getMasterTrack()));
    EXPECT_TRUE (engine::Renderer::renderToFile (params));
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (wav));
    // An unreadable render gives an empty buffer. Two of these would match each other, and only
    // the loudness check at the end of the demo test would notice.
    if (reader == nullptr)
        return {};
    juce::AudioBuffer<float> audio ((int) reader->numChannels, (int) reader->lengthInSamples);
    reader->read (&audio, 0, audio.getNumSamples(), 0, true, true);
    return audio;
}

/** The level of each block of the render, both channels together. */
std::vector<double> blockLevels (const juce::AudioBuffer<float>& audio, int blockSize)
{
    // Each level is the root of the mean square over both channels: a stereo block with every
    // sample at 0.5 sums to 2205 over 8820 values, a mean of 0.25 and a level of 0.5. A last block
    // that is not full is left out.
    std::vector<double> levels;
    for (int start = 0; start + blockSize <= audio.getNumSamples(); start += blockSize)
    {
        double sum = 0.0;
        for (int ch = 0; ch < audio.getNumChannels(); ++ch)
            for (int i = start; i < start + blockSize; ++i)
                sum += (double) audio.getSample (ch, i) * audio.getSample (ch, i);
        levels.push_back (std::sqrt (sum / (blockSize * std::max (1, audio.getNumChannels()))));
    }
    return levels;
}

/** A main window in a fresh home; its recovery folder and alert boxes are the test's. */
class RecoveryTest : public ::testing::Test
{
protected:
    // The order counts: the home and the muted start-up must exist before the window is built, and
    // main refers to what owned holds. Destruction runs the other way, so the window goes first.
    TempHome home;
    QuietStartup quiet;
    ScopedLookAndFeel lookAndFeel;
    AlertCapture alerts;
    FileChooserCapture choosers;
    std::unique_ptr<MainComponent> owned = std::make_unique<MainComponent>();
    MainComponent& main = *owned;

    juce::File recoveryDir() const { return home.getAppDataFolder().getChildFile ("recovery"); }
    juce::File projects() const
    {
        auto f = home.getFolder().getChildFile ("projects");
        f.createDirectory();
        return f;
    }

    void makeDirty()
    {
        // The counter gives each call another tempo, 101, then 102, so the state really differs
        // from the last one when the snapshot is taken.
        main.getProject()->setTempo (100.0 + ++edits);
        main.pushUndoSnapshot();
    }

    /** A recovery file as the autosave writes it, with its own tempo and modification time. */
    juce::File writeRecovery (const juce::String& name, double tempo, const juce::String& recordedPath, int minutesAgo)
    {
        auto tree = main.getProject()->getState();
        tree.setProperty ("tempo", tempo, nullptr);
        tree.setProperty ("_recoveryTimestamp", "2026-12-19T10:00:00.000+00:00", nullptr);
        tree.setProperty ("_recoveryOriginalFile", recordedPath, nullptr);
        recoveryDir().createDirectory();
        const auto file = recoveryDir().getChildFile (name);
        EXPECT_TRUE (file.replaceWithText (tree.toXmlString()));
        // Set after the text is written, since writing would renew it. The timestamp property is
        // the same in all planted copies, so only this time tells which is the newest.
        file.setLastModificationTime (juce::Time::getCurrentTime() - juce::RelativeTime::minutes (minutesAgo));
        return file;
    }

    int recoveryFileCount() const { return recoveryDir().findChildFiles (juce::File::findFiles, false, "*").size(); }
    int edits = 0;
};
} // namespace

TEST_F (RecoveryTest, TheRecoveryFileIsNamedAfterTheProjectFilesPathOrUntitled)
{
    EXPECT_EQ (main.getRecoveryDir(), recoveryDir());
    EXPECT_EQ (main.getRecoveryFile(), recoveryDir().getChildFile ("untitled.zpi.recovery"));

    const auto song = projects().getChildFile ("Song of the Day.zpi");
    struct Case
    {
        const char* name;
        juce::File file;
        juce::String expected;
    };
    // The file must exist when the loop asks for its name, because a path with no file behind it
    // falls back to the untitled name.
    ASSERT_TRUE (song.replaceWithText ("x"));
    const Case cases[] = {
        { "an existing file", song, expectedRecoveryName (song.getFullPathName()) },
        { "a file that is gone", projects().getChildFile ("gone.zpi"), "untitled.zpi.recovery" },
        { "untitled", juce::File(), "untitled.zpi.recovery" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (MainComponent::recoveryFileNameFor (c.file), c.expected);
    }
    // A known path against its value worked out once: 101-fold hashing of "/a".
    EXPECT_EQ (expectedRecoveryName ("/a"), juce::String::toHexString ((juce::int64) (47 * 101 + 97)) + ".zpi.recovery");
}

TEST_F (RecoveryTest, TheAutosaveCopiesOnlyUnsavedWorkAndLeavesTheHistoryAlone)
{
    // Nothing has been edited yet, so the autosave must not even create the folder.
    main.performAutosave();
    EXPECT_FALSE (recoveryDir().exists());

    makeDirty();
    const auto undoCount = main.getUndoHistory().getCurrentIndex();
    main.performAutosave();
    const auto file = recoveryDir().getChildFile ("untitled.zpi.recovery");
    ASSERT_TRUE (file.existsAsFile());
    const auto xml = juce::parseXML (file);
    ASSERT_NE (xml, nullptr);
    EXPECT_TRUE (xml->hasTagName ("ZarpoProject"));
    EXPECT_DOUBLE_EQ (xml->getDoubleAttribute ("tempo"), main.getProject()->getTempo());
    // Asked for separately, because a missing attribute would read as an empty string too and pass
    // the next check.
    EXPECT_TRUE (xml->hasAttribute ("_recoveryOriginalFile"));
    EXPECT_EQ (xml->getStringAttribute ("_recoveryOriginalFile"), "");
    const auto stamp = xml->getStringAttribute ("_recoveryTimestamp");
    // Text that does not parse as a time gives 0 milliseconds.
    EXPECT_NE (juce::Time::fromISO8601 (stamp).toMilliseconds(), 0) << stamp;
    EXPECT_TRUE (main.getUndoHistory().isDirty());
    EXPECT_EQ (main.getUndoHistory().getCurrentIndex(), undoCount);
    EXPECT_EQ (std::system (("xmllint --noout '" + file.getFullPathName() + "'").toRawUTF8()), 0);

    // A project with a file: named after it, its path recorded.
    const auto song = projects().getChildFile ("song.zpi");
    ASSERT_TRUE (main.getProject()->saveToFile (song));
    ASSERT_TRUE (main.loadProject (song));
    makeDirty();
    main.performAutosave();
    const auto named = recoveryDir().getChildFile (expectedRecoveryName (song.getFullPathName()));
    ASSERT_TRUE (named.existsAsFile());
    EXPECT_EQ (juce::parseXML (named)->getStringAttribute ("_recoveryOriginalFile"), song.getFullPathName());

    // The 120th tick of the 2 Hz timer writes it.
    named.deleteFile();
    makeDirty();
    for (int i = 0; i < MainComponent::autosaveTicks; ++i)
        main.timerCallback();
    EXPECT_TRUE (named.existsAsFile());
}

TEST_F (RecoveryTest, TheNewestCopyIsOfferedAndEitherAnswerDeletesThemAll)
{
    const auto gone = projects().getChildFile ("lost.zpi");
    struct Case
    {
        const char* answer;
        bool recovers;
    };
    // Recover comes last because it replaces the project, while the other two rows expect the
    // untouched tempo of 120 and a clean history. The null answer stands for closing the box.
    const Case cases[] = { { "Discard", false }, { nullptr, false }, { "Recover", true } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.answer != nullptr ? c.answer : "closed");
        // Two copies, ten minutes and one minute old: the offer must name the younger, and both
        // must be gone after any answer.
        writeRecovery ("untitled.zpi.recovery", 97.0, {}, 10);
        writeRecovery ("0123abcd.zpi.recovery", 131.0, gone.getFullPathName(), 1);
        if (c.answer != nullptr)
            alerts.willPress (c.answer);
        else
            alerts.willDismiss();
        main.checkForRecoveryFiles();

        const auto& box = alerts.last().request;
        EXPECT_EQ (box.title, "Recover Unsaved Work");
        EXPECT_EQ (box.message, "A recovery file was found for \"lost.zpi\" (saved 2026-12-19T10:00:00.000+00:00).\n\n"
                                "Would you like to recover this session?");
        EXPECT_EQ (box.buttons, juce::StringArray ({ "Recover", "Discard" }));
        EXPECT_EQ (box.icon, juce::MessageBoxIconType::QuestionIcon);
        // True for the first row only, so one picture is saved.
        if (&c == cases)
            saveShot (snapshotOf (*AlertCapture::windowFor (box)), "Recovery", "recovery-offer");
        EXPECT_EQ (recoveryFileCount(), 0);
        if (c.recovers)
        {
            EXPECT_DOUBLE_EQ (main.getProject()->getTempo(), 131.0);
            EXPECT_FALSE (main.getProject()->getState().hasProperty ("_recoveryTimestamp"));
            // The project takes back its recorded path although no file is there, which is why the
            // save below has to ask for a place.
            EXPECT_EQ (main.getCurrentProjectFile(), gone);
            EXPECT_TRUE (main.getUndoHistory().isDirty());
            EXPECT_EQ (main.getStatusText(), "Recovered unsaved work");
            EXPECT_NE (main.getMixerNode(), nullptr);
            EXPECT_EQ (main.getCanvas()->getNodeComponents().size(), main.getProject()->getNodes().size());
            // The recorded file is gone: Save asks where.
            main.saveProject();
            EXPECT_TRUE (choosers.isWaiting());
            EXPECT_EQ (choosers.last().request.title, "Save Zarpo Project");
            choosers.dismiss();
        }
        else
        {
            EXPECT_DOUBLE_EQ (main.getProject()->getTempo(), 120.0);
            EXPECT_FALSE (main.getUndoHistory().isDirty());
        }
    }
}

TEST_F (RecoveryTest, AnUntitledCopyHasNoFilePartAndACopyThatDoesNotReadGivesWayToTheNextNewest)
{
    writeRecovery ("untitled.zpi.recovery", 88.0, {}, 5);
    // Cut off in the middle of a tag, so it does not parse, and newer than the good copy, so it is
    // tried first.
    recoveryDir().getChildFile ("newest.zpi.recovery").replaceWithText ("<ZarpoProject cut off");
    recoveryDir().getChildFile ("newest.zpi.recovery").setLastModificationTime (juce::Time::getCurrentTime());

    main.checkForRecoveryFiles();
    ASSERT_EQ (alerts.count(), 1);
    EXPECT_EQ (alerts.last().request.message, "A recovery file was found (saved 2026-12-19T10:00:00.000+00:00).\n\n"
                                              "Would you like to recover this session?");
    EXPECT_FALSE (recoveryDir().getChildFile ("newest.zpi.recovery").exists()) << "the damaged copy is deleted at once";
    alerts.press ("Recover");
    EXPECT_DOUBLE_EQ (main.getProject()->getTempo(), 88.0);
    EXPECT_EQ (main.getCurrentProjectFile(), juce::File());
    EXPECT_EQ (recoveryFileCount(), 0);

    // Nothing that reads: no question, and the program goes on with its project.
    recoveryDir().getChildFile ("a.zpi.recovery").replaceWithText ("not xml");
    // Well-formed XML, but with another root tag than a project has; it must be turned down and
    // deleted like the text that is no XML.
    recoveryDir().getChildFile ("b.zpi.recovery").replaceWithText ("<Other/>");
    main.checkForRecoveryFiles();
    EXPECT_EQ (alerts.count(), 1);
    EXPECT_EQ (recoveryFileCount(), 0);
}

TEST_F (RecoveryTest, TheLaunchFileKeepsACrashsCopyForTheCheckWhileAnOpenedFileDropsIt)
{
    const auto song = projects().getChildFile ("song.zpi");
    ASSERT_TRUE (main.getProject()->saveToFile (song));
    struct Case
    {
        const char* name;
        bool launch;
        bool offered;
    };
    const Case cases[] = { { "launch file", true, true }, { "opened file", false, false } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Each row starts from an untitled project again, so the planted copy bears the name that
        // belongs to the project being left when the song loads.
        main.newProject();
        const auto copy = writeRecovery ("untitled.zpi.recovery", 77.0, {}, 1);
        ASSERT_TRUE (main.loadProject (song, c.launch));
        EXPECT_EQ (copy.existsAsFile(), c.offered);
        // The capture counts boxes across both rows, so the second row is judged by the
        // difference.
        const int before = alerts.count();
        alerts.willPress ("Discard");
        main.checkForRecoveryFiles();
        EXPECT_EQ (alerts.count() > before, c.offered);
    }
}
TEST_F (RecoveryTest, ARecoveredDemoHoldsItsEditAndSoundsLikeTheWorkItProtected)
{
    main.loadDemoProject (1); // Algorithmic Beats
    ASSERT_EQ (main.getStatusText(), "Demo: Algorithmic Beats");
    ASSERT_FALSE (main.getProject()->getNodes().empty());

    // An edit that moves a box only: the sound stays the demo's.
    main.getProject()->getNodes().front()->posX += 40.0f;
    main.pushUndoSnapshot();
    ASSERT_TRUE (main.getUndoHistory().isDirty());
    main.performAutosave();
    const auto copy = recoveryDir().getChildFile ("untitled.zpi.recovery");
    ASSERT_TRUE (copy.existsAsFile());
    {
        const auto xml = juce::parseXML (copy);
        ASSERT_NE (xml, nullptr);
        int edits = 0;
        // A child without the marker counts as false, so the sum is the number of edits stored in
        // the copy; exactly one is wanted.
        for (auto* child : xml->getChildIterator())
            edits += child->getBoolAttribute ("zarpoEditMarker") ? 1 : 0;
        EXPECT_EQ (edits, 1) << "the recovery file holds the engine's edit, as a save does";
    }

    // Rendered now, as the recovery replaces the project. The second render asks the window for
    // its project again.
    const auto saved = renderMaster (*main.getProject(), home.getFolder().getChildFile ("saved.wav"), 4.0);
    alerts.willPress ("Recover");
    main.checkForRecoveryFiles();
    ASSERT_EQ (main.getStatusText(), "Recovered unsaved work");
    const auto recovered = renderMaster (*main.getProject(), home.getFolder().getChildFile ("recovered.wav"), 4.0);

    ASSERT_EQ (saved.getNumSamples(), recovered.getNumSamples());
    const auto before = blockLevels (saved, 4410);
    const auto after = blockLevels (recovered, 4410);
    ASSERT_EQ (before.size(), after.size());
    double loudest = 0.0;
    for (size_t i = 0; i < before.size(); ++i)
    {
        SCOPED_TRACE ("block " + juce::String ((int) i));
        loudest = std::max (loudest, before[i]);
        // Allows 5 % of the block's level plus a small fixed amount: a block at 0.2 may differ by
        // 0.0101. The fixed part keeps near-silent blocks from failing on tiny differences.
        EXPECT_NEAR (after[i], before[i], 0.05 * before[i] + 1.0e-4);
    }
    // Two silent or empty renders would agree in every block; a loudest level above 0.01, which is
    // -40 dB, rules that out.
    EXPECT_GT (juce::Decibels::gainToDecibels (loudest), -40.0) << "the demo sounds at all";
}
TEST_F (RecoveryTest, AtStartUpTheWelcomeWaitsForTheRecoveryAnswerAndIsNotShownOverRecoveredWork)
{
    struct Case
    {
        const char* answer;
        bool welcome;
    };
    const Case cases[] = { { "Discard", true }, { "Recover", false } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.answer);
        std::vector<std::function<void()>> posted;
        MainComponent::postStartupStep = [&] (std::function<void()> step) { posted.push_back (std::move (step)); };
        writeRecovery ("untitled.zpi.recovery", 88.0, {}, 5);
        MainComponent started;
        // The hook above refers to the local list, so it is replaced by the muted one as soon as
        // the window is built and cannot outlive the list. The single step caught is then run by
        // hand.
        MainComponent::postStartupStep = [] (std::function<void()>) {};
        ASSERT_EQ (posted.size(), 1u);
        posted.front()();
        ASSERT_TRUE (alerts.isWaiting()) << "the recovery offer is up";
        EXPECT_EQ (started.getWelcomeCount(), 0);
        EXPECT_EQ (started.getWelcomeWindow(), nullptr) << "nothing hides under the offer";
        alerts.press (c.answer);
        // Pressing the answer is what decides: Discard lets the welcome appear once, while after
        // Recover it must not appear at all.
        EXPECT_EQ (started.getWelcomeCount(), c.welcome ? 1 : 0);
        EXPECT_EQ (started.getWelcomeWindow() != nullptr, c.welcome);
        started.closeWelcomeDialog();
        EXPECT_EQ (started.getWelcomeWindow(), nullptr);
    }
}

} // namespace zarpo
