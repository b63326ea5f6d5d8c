/*
 * Checks the tool row of PatternEditorPanel by clicking its buttons or calling its methods, then
 * reading the Pattern, the panel's controls and the reports the panel sent. Menus, file choosers
 * and alerts land in capture objects, so a test opens one, inspects what was asked and answers it
 * in place of a user. The tests share one fixture whose `calls` list keeps the callbacks in the
 * order they came; it has to be cleared before the action under test when earlier steps may have
 * reported. MIDI content goes through real files, written by the exporter and read back by the
 * importer.
 */
#include "ui/editors/PatternEditorPanel.h"

#include "composition/MidiClipLibrary.h"
#include "composition/MidiExport.h"
#include "composition/MidiImporter.h"
#include "composition/Pattern.h"
#include "composition/RandomDraws.h"
#include "composition/ScaleLibrary.h"
#include "engine/PrivateFolder.h"
#include "ui/editors/PianoRollGrid.h"
#include "ui/support/AlertCapture.h"
#include "ui/support/FileChooserCapture.h"
#include "ui/support/MenuCapture.h"
#include "ui/support/ScopedLookAndFeel.h"
#include "ui/support/SyntheticInput.h"
#include "ui/support/UiSnapshot.h"
#include "ui/support/UiTestProject.h"

#include <gtest/gtest.h>

#include <random>

namespace zarpo
{
namespace
{
// Sets only start, pitch and duration; velocity and channel keep the defaults that Note gives
// them.
Note noteAt (double start, int pitch, double duration = 1.0)
{
    Note n;
    n.start = start;
    n.pitch = pitch;
    n.duration = duration;
    return n;
}

/** A project's Pattern in its docked editor, every callback written down in `calls`. */
struct PatternToolsFixture : ::testing::Test
{
    // The project takes the node as a unique_ptr, so `pattern` is a borrowed pointer into it. The
    // list is cleared as the last step, after setNode and setSize, so a test that changes nothing
    // can expect `calls` to be empty.
    PatternToolsFixture()
    {
        pattern = dynamic_cast<Pattern*> (setup->addNode (std::make_unique<Pattern>()));
        pattern->name = "Bass 1";
        state().notes = { noteAt (0.0, 60), noteAt (1.0, 64), noteAt (2.0, 67) };
        state().length = 4.0;
        pattern->reserveStorage();
        panel = std::make_unique<PatternEditorPanel> (pattern);
        panel->project = setup.project.get();
        // The flag becomes part of the text, so a test that expects "edited now" fails if the
        // panel passes false.
        panel->onNodeEdited = [this] (bool now) { calls.add (now ? "edited now" : "edited"); };
        panel->onRoutingChanged = [this] (CompositionNode* n) { calls.add (n == pattern ? "routing" : "routing other"); };
        panel->setNode (pattern);
        panel->setSize (1400, 400);
        calls.clear();
    }

    // Looks up the active index on each call instead of keeping a reference, so the tests read the
    // state that is active at that moment.
    Pattern::PatternState& state() { return pattern->states[(size_t) pattern->getActiveStateIndex()]; }
    // Writes the notes directly, without the panel, while holding the Pattern's connection lock.
    // The given order is kept: a test that depends on sorted notes calls sortNotes itself, as the
    // quantize test does.
    void setNotes (std::vector<Note> notes)
    {
        const CompositionNode::ScopedConnectionLock lock (*pattern);
        state().notes = std::move (notes);
        pattern->reserveStorage();
    }
    /** Opens the Transform menu and picks the entry with that text. */
    void transform (const juce::String& entry)
    {
        // An ASSERT leaves only the function it stands in, so a missing entry fails here while the
        // calling test runs on. Id 0 means the entry was not found. Submenu entries can be picked
        // too: "1/16" sits below "Quantize...".
        testing::clickButton (panel->transformButton);
        ASSERT_GT (menus.count(), 0);
        const int id = testing::MenuCapture::idOf (menus.last().items, entry);
        ASSERT_NE (id, 0) << entry;
        menus.choose (id);
    }
    // Exports a temporary Pattern into the project's home folder. The length is fixed at 8 beats
    // whatever the notes are, and the load test counts on that. The write is checked with EXPECT
    // because gtest's fatal ASSERT cannot be used in a function that returns a value.
    juce::File midiFileWith (const std::vector<Note>& notes, const juce::String& name)
    {
        Pattern source;
        source.states[0].notes = notes;
        source.states[0].length = 8.0;
        const auto file = setup.home.getFolder().getChildFile (name);
        EXPECT_TRUE (midiexport::writePatternMidi (source, file));
        return file;
    }

    // Members are destroyed in reverse order, so the panel goes before the project that owns its
    // Pattern and before the look and feel. Keep the panel declared after both.
    testing::ScopedLookAndFeel lookAndFeel;
    testing::UiTestProject setup;
    testing::MenuCapture menus;
    testing::FileChooserCapture choosers;
    testing::AlertCapture alerts;
    Pattern* pattern = nullptr;
    // Held by pointer so that a test can destroy the panel early while the project and its Pattern
    // live on.
    std::unique_ptr<PatternEditorPanel> panel;
    juce::StringArray calls;
};

// Keeps the order of the list, so comparing the result checks the order of the notes as well as
// their starts.
std::vector<double> startsOf (const std::vector<Note>& notes)
{
    std::vector<double> starts;
    for (const auto& n : notes)
        starts.push_back (n.start);
    return starts;
}
} // namespace

TEST_F (PatternToolsFixture, TransformMenuListsItsEntriesInOrder)
{
    testing::clickButton (panel->transformButton);
    ASSERT_EQ (menus.count(), 1);
    EXPECT_EQ (menus.last().target, &panel->transformButton);
    const auto& items = menus.last().items;
    // The separator counts as an item, while the four quantize choices do not: they hang below
    // item 5.
    ASSERT_EQ (items.size(), 7u);
    EXPECT_EQ (items[0].text, "Transpose +12");
    EXPECT_EQ (items[1].text, "Transpose -12");
    EXPECT_TRUE (items[2].separator);
    EXPECT_EQ (items[3].text, "Reverse");
    EXPECT_EQ (items[4].text, "Stretch x2");
    EXPECT_EQ (items[5].text, "Quantize...");
    ASSERT_EQ (items[5].subMenu.size(), 4u);
    EXPECT_EQ (items[5].subMenu[0].text, "Off");
    EXPECT_EQ (items[5].subMenu[3].text, "1/16");
    EXPECT_EQ (items[6].text, "Reset Loop");

    auto image = testing::snapshotOf (*panel);
    {
        // The Graphics has its own block so that it is gone, and its drawing finished, before the
        // image is saved.
        juce::Graphics g (image);
        testing::MenuCapture::paintMenu (g, items, panel->transformButton.getBounds().getBottomLeft(), juce::LookAndFeel::getDefaultLookAndFeel(),
                                         testing::MenuCapture::idOf (items, "Reverse"));
    }
    testing::saveShot (image, "PatternEditorTools", "transform-menu");
    menus.dismiss();
}

TEST_F (PatternToolsFixture, TransposeClampsEachNoteAndReportsAnUndoStep)
{
    // Clamping loses the distance between notes: 120 + 12 stops at 127, and going back down gives
    // 115, not 120. The low note goes 5, 17, 5, then 5 - 12 stops at 0, and the last step leaves
    // it there.
    setNotes ({ noteAt (0.0, 120), noteAt (1.0, 5) });
    transform ("Transpose +12");
    EXPECT_EQ (state().notes[0].pitch, 127);
    EXPECT_EQ (state().notes[1].pitch, 17);
    transform ("Transpose -12");
    EXPECT_EQ (state().notes[0].pitch, 115);
    transform ("Transpose -12");
    transform ("Transpose -12");
    EXPECT_EQ (state().notes[1].pitch, 0);
    EXPECT_EQ (calls, juce::StringArray ({ "edited now", "edited now", "edited now", "edited now" }));
}

TEST_F (PatternToolsFixture, QuantizeSnapsToTheChosenEntry)
{
    // An entry's fraction is taken of one beat, and each start goes to the nearest multiple. With
    // "1/4" the step is 0.25: 0.1 / 0.25 = 0.4 gives 0, while 0.125 / 0.25 = 0.5 gives 0.25. With
    // "1/16" the step is 0.0625: 0.07 is 1.12 steps and becomes 0.0625, 0.1 is 1.6 steps and
    // becomes 0.125.
    struct Case
    {
        const char* entry;
        std::vector<double> starts;
    };
    // Starts 0.07, 0.1, 0.125 and -0.125 (a reversed note): halves round away from zero.
    const Case cases[] = {
        { "Off", { -0.125, 0.07, 0.1, 0.125 } },
        { "1/4", { -0.25, 0.0, 0.0, 0.25 } },
        { "1/8", { -0.125, 0.125, 0.125, 0.125 } },
        { "1/16", { -0.125, 0.0625, 0.125, 0.125 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.entry);
        setNotes ({ noteAt (0.07, 60, 0.5), noteAt (0.1, 62), noteAt (0.125, 64), noteAt (-0.125, 65) });
        // The negative start was passed in last. Sorting puts it first, which is the order the
        // "Off" row expects, as that entry moves nothing.
        pattern->sortNotes();
        // The selection holds indices into the note list, which could name other notes after a
        // reorder, so the transform has to drop it. That holds for "Off" as well.
        panel->getGrid().selectedNotes.insert (1);
        calls.clear();
        transform (c.entry);
        EXPECT_EQ (startsOf (state().notes), c.starts);
        EXPECT_TRUE (std::is_sorted (state().notes.begin(), state().notes.end()));
        EXPECT_TRUE (panel->getGrid().selectedNotes.empty());
        EXPECT_EQ (panel->quantizeGridBox.getText(), c.entry);
        // Only asks that the edit was reported; other entries in the list are allowed here, unlike
        // in the tests that compare the whole list.
        EXPECT_TRUE (calls.contains ("edited now"));
    }
}

TEST_F (PatternToolsFixture, ReverseStretchResetLoopAndRouting)
{
    // Reversing mirrors a note within the length of 4: the new start is 4 - (start + duration).
    // The first note gives 4 - 5 = -1, the second 4 - 1 = 3.
    setNotes ({ noteAt (3.0, 60, 2.0), noteAt (0.0, 62, 1.0) });
    transform ("Reverse");
    // Nothing is clamped: the note that ended beyond the length now starts before 0.
    EXPECT_EQ (startsOf (state().notes), (std::vector<double> { -1.0, 3.0 }));

    // The length slider ends at 32, so a stretch from 20 to 40 shows 32 while the state keeps 40.
    // The state is therefore the place to read the length from, not the slider. Starts and
    // durations double along with it, negative starts included.
    state().length = 20.0;
    transform ("Stretch x2");
    EXPECT_DOUBLE_EQ (state().length, 40.0);
    EXPECT_DOUBLE_EQ (panel->lengthSlider.getValue(), 32.0);
    EXPECT_DOUBLE_EQ (state().notes[0].start, -2.0);
    EXPECT_DOUBLE_EQ (state().notes[0].duration, 4.0);

    // After the reset loopEnd is -1, a negative value that means no loop end is set, not a
    // position in beats.
    state().loopStart = 1.0;
    state().loopEnd = 3.0;
    transform ("Reset Loop");
    EXPECT_DOUBLE_EQ (state().loopStart, 0.0);
    EXPECT_DOUBLE_EQ (state().loopEnd, -1.0);

    // Each click flips the routing between 0, "Merged", and 1, "Per-Lane". The whole list is
    // compared, so the order counts: the routing change is reported first, the edit after it.
    calls.clear();
    testing::clickButton (panel->routingButton);
    EXPECT_EQ (state().outputRouting, 1);
    EXPECT_EQ (panel->routingButton.getButtonText(), "Per-Lane");
    testing::clickButton (panel->routingButton);
    EXPECT_EQ (state().outputRouting, 0);
    EXPECT_EQ (panel->routingButton.getButtonText(), "Merged");
    EXPECT_EQ (calls, juce::StringArray ({ "routing", "edited now", "routing", "edited now" }));

    calls.clear();
    testing::clickButton (panel->clearButton);
    EXPECT_TRUE (state().notes.empty());
    EXPECT_EQ (calls, juce::StringArray ({ "edited now" }));
}

TEST_F (PatternToolsFixture, EditsWithoutAPatternDoNothing)
{
    // A second panel, built on a null Pattern, logs into the same list. The captures serve the
    // whole fixture, so their zero counts show that its dialogs and menus never opened, not even
    // as empty ones.
    PatternEditorPanel empty (nullptr);
    empty.onNodeEdited = [this] (bool) { calls.add ("edited"); };
    empty.applyTranspose (12);
    empty.applyStretch();
    empty.applyQuantize();
    empty.applyReverse();
    empty.resetLoopPoints();
    empty.toggleOutputRouting();
    empty.randomizePattern();
    empty.clearAllNotes();
    empty.showMidiImportDialog();
    empty.showSaveMidiDialog();
    empty.showMidiLibraryMenu();
    EXPECT_EQ (empty.writeDragOutFile(), juce::File());
    EXPECT_TRUE (calls.isEmpty());
    EXPECT_EQ (choosers.count(), 0);
    EXPECT_EQ (menus.count(), 0);
}

TEST_F (PatternToolsFixture, RandomizerWritesAScaleMelodyOnItsGrid)
{
    // Root 0 with "Major" is C major. Fixing the key also fixes the order of the random draws, and
    // the check of the step below depends on that.
    setup->setMasterKey (0, "Major");
    const auto& major = ScaleLibrary::getByName ("Major");
    state().length = 32.0;
    for (std::uint32_t seed : { 1u, 2u, 3u, 17u, 4242u })
    {
        SCOPED_TRACE (seed);
        // Replaces the panel's source of seeds, which makes the melody repeatable. The seed is
        // captured by value because the function stays in the panel after this pass of the loop.
        panel->randomSeedSource = [seed] { return seed; };
        calls.clear();
        testing::clickButton (panel->randomizeButton);
        // A copy, since the second click below replaces the notes in the state.
        const auto first = state().notes;
        ASSERT_FALSE (first.empty());
        EXPECT_EQ (calls, juce::StringArray ({ "edited now" }));

        // The step is the first draw once the key is given.
        std::mt19937_64 rng (seed);
        // Repeats the randomizer's first draw with an equally seeded generator to learn which step
        // it took: below 0.5 means half a beat, otherwise a quarter. If the randomizer draws
        // anything earlier, this step no longer matches the melody.
        const double step = random::unitDouble (rng) < 0.5 ? 0.5 : 0.25;
        for (const auto& n : first)
        {
            EXPECT_TRUE (major.containsPitch (n.pitch, 0)) << n.pitch;
            EXPECT_GE (n.pitch, 48);
            EXPECT_LT (n.pitch, 96);
            // Both steps are powers of two, so the division is exact and a start on the grid gives
            // a whole number: 1.75 / 0.25 = 7.
            const double steps = n.start / step;
            EXPECT_DOUBLE_EQ (steps, std::floor (steps));
            EXPECT_GE (n.duration, step / 4.0);
            // A note may end exactly at the length; 1e-9 absorbs rounding in the sum.
            EXPECT_LE (n.start + n.duration, 32.0 + 1e-9);
            EXPECT_GE (n.velocity, 0.0f);
            EXPECT_LE (n.velocity, 1.0f);
            EXPECT_EQ (n.channel, 1);
        }
        EXPECT_TRUE (std::is_sorted (first.begin(), first.end()));
        EXPECT_DOUBLE_EQ (state().length, 32.0);

        // The same seed draws the same melody.
        testing::clickButton (panel->randomizeButton);
        ASSERT_EQ (state().notes.size(), first.size());
        for (size_t i = 0; i < first.size(); ++i)
        {
            EXPECT_EQ (state().notes[i].pitch, first[i].pitch);
            EXPECT_EQ (state().notes[i].start, first[i].start);
        }
    }
}

TEST_F (PatternToolsFixture, RandomizerOnAPatternShorterThanItsStepLeavesItEmpty)
{
    setup->setMasterKey (0, "Major");
    state().length = 0.25;
    std::uint32_t halfStepSeed = 0;
    // Looks for a seed whose first draw picks the half-beat step, because a quarter-beat step
    // would still fit into a length of 0.25. Seeds start at 1, so 0 can mean that none has been
    // found yet.
    for (std::uint32_t seed = 1; halfStepSeed == 0; ++seed)
    {
        std::mt19937_64 rng (seed);
        if (random::unitDouble (rng) < 0.5)
            halfStepSeed = seed;
    }
    panel->randomSeedSource = [halfStepSeed] { return halfStepSeed; };
    testing::clickButton (panel->randomizeButton);
    // No whole step fits, yet the three notes from the fixture are gone and the edit is reported:
    // the old melody is replaced even by an empty one.
    EXPECT_TRUE (state().notes.empty());
    EXPECT_EQ (calls, juce::StringArray ({ "edited now" }));
}

TEST_F (PatternToolsFixture, RandomizerWithoutAMasterKeyDrawsFromTheScaleTable)
{
    const juce::StringArray tableScales { "Minor", "Pentatonic Minor", "Dorian", "Blues", "Major", "Phrygian", "Mixolydian" };
    state().length = 16.0;
    panel->randomSeedSource = [] { return 99u; };
    testing::clickButton (panel->randomizeButton);
    // Needed for the search below: with no notes `all` would stay true for the first scale tried,
    // and the test would pass without checking a pitch.
    ASSERT_FALSE (state().notes.empty());
    // Some scale of the table on some root holds every pitch.
    bool fits = false;
    // Tries 7 scales on 12 roots, 84 combinations. One match is enough, and there may be several,
    // since different scales can share their pitches, as C major and D Dorian do.
    for (const auto& name : tableScales)
        for (int root = 0; root < 12; ++root)
        {
            const auto& scale = ScaleLibrary::getByName (name);
            bool all = true;
            for (const auto& n : state().notes)
                all = all && scale.containsPitch (n.pitch, root);
            fits = fits || all;
        }
    EXPECT_TRUE (fits);
}

TEST_F (PatternToolsFixture, MidiMenuLoadsAndSavesThroughTheChoosers)
{
    testing::clickButton (panel->midiButton);
    ASSERT_EQ (menus.count(), 1);
    EXPECT_EQ (menus.lastTexts(), juce::StringArray ({ "Load MIDI...", "Save MIDI..." }));
    EXPECT_EQ (menus.last().target, &panel->midiButton);

    // Save: the node's name proposed on the desktop; a typed name without extension gets ".mid".
    const auto desktop = juce::File::getSpecialLocation (juce::File::userDesktopDirectory);
    // The folder may not exist where the tests run, and the answer given below is written into it.
    desktop.createDirectory();
    menus.choose (testing::MenuCapture::idOf (menus.last().items, "Save MIDI..."));
    ASSERT_EQ (choosers.count(), 1);
    EXPECT_EQ (choosers.last().request.title, "Save MIDI File");
    EXPECT_EQ (choosers.last().request.pattern, "*.mid");
    EXPECT_EQ (choosers.last().request.startFile, desktop.getChildFile ("Bass 1.mid"));
    EXPECT_EQ (choosers.last().request.mode, FileChooserLauncher::Mode::save);
    choosers.answer (desktop.getChildFile ("loop"));
    const auto saved = desktop.getChildFile ("loop.mid");
    ASSERT_TRUE (saved.existsAsFile());
    const auto back = MidiImporter::createPatternFromMidi (saved);
    ASSERT_NE (back, nullptr);
    ASSERT_EQ (back->states[0].notes.size(), 3u);
    for (size_t i = 0; i < 3; ++i)
    {
        EXPECT_EQ (back->states[0].notes[i].pitch, state().notes[i].pitch);
        // Note times are stored in a MIDI file as whole ticks, so they are compared with a
        // tolerance instead of exactly.
        EXPECT_NEAR (back->states[0].notes[i].start, state().notes[i].start, 1e-6);
        EXPECT_NEAR (back->states[0].notes[i].duration, state().notes[i].duration, 1e-6);
    }

    // Load: the chooser's texts, then the file's notes and length replace the state's.
    const auto file = midiFileWith ({ noteAt (0.0, 40), noteAt (5.0, 41) }, "in.mid");
    testing::clickButton (panel->midiButton);
    menus.choose (testing::MenuCapture::idOf (menus.last().items, "Load MIDI..."));
    ASSERT_EQ (choosers.count(), 2);
    EXPECT_EQ (choosers.last().request.title, "Import MIDI File");
    EXPECT_EQ (choosers.last().request.pattern, "*.mid;*.midi");
    EXPECT_EQ (choosers.last().request.startFile, desktop);
    calls.clear();
    choosers.answer (file);
    ASSERT_EQ (state().notes.size(), 2u);
    EXPECT_EQ (state().notes[1].pitch, 41);
    // The last note of the file ends at beat 6, so a length of 8 shows that the import does not
    // simply stop at the last note.
    EXPECT_DOUBLE_EQ (state().length, 8.0);
    EXPECT_DOUBLE_EQ (panel->lengthSlider.getValue(), 8.0);
    EXPECT_EQ (calls, juce::StringArray ({ "edited now" }));
}

TEST_F (PatternToolsFixture, EmptyPatternIsNeitherSavedNorDraggedOut)
{
    setNotes ({});
    // With no notes the save dialog is not opened at all, and the drag gets an empty File in place
    // of a path.
    panel->showSaveMidiDialog();
    EXPECT_EQ (choosers.count(), 0);
    EXPECT_EQ (panel->midiButton.fileProvider(), juce::File());
}

TEST_F (PatternToolsFixture, DragOutWritesALegalNameInsideThePrivateFolder)
{
    struct Case
    {
        const char* nodeName;
        const char* fileName;
    };
    // Slashes and leading dots are dropped, so a node name cannot lead out of the folder:
    // "../up/and away" becomes "upand away". An empty name falls back to "pattern".
    const Case cases[] = { { "Bass 1", "Bass 1.mid" }, { "../up/and away", "upand away.mid" }, { "", "pattern.mid" } };
    const auto folder = engine::privatefolder::userRoot();
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.nodeName);
        pattern->name = c.nodeName;
        const auto file = panel->midiButton.fileProvider();
        ASSERT_TRUE (file.existsAsFile());
        EXPECT_EQ (file.getParentDirectory(), folder);
        EXPECT_EQ (file.getFileName(), c.fileName);
        const auto back = MidiImporter::createPatternFromMidi (file);
        ASSERT_NE (back, nullptr);
        EXPECT_EQ (back->states[0].notes.size(), 3u);
        // Removes the export so that no files pile up in the folder from one run to the next.
        file.deleteFile();
    }
}

TEST_F (PatternToolsFixture, DropsTakeTheFirstMidiFileInAnyCase)
{
    const auto text = setup.home.getFolder().getChildFile ("a.txt");
    text.replaceWithText ("not midi");
    const auto midi = midiFileWith ({ noteAt (1.0, 50) }, "b.MID");
    EXPECT_FALSE (panel->isInterestedInFileDrag ({ text.getFullPathName() }));
    EXPECT_TRUE (panel->isInterestedInFileDrag ({ text.getFullPathName(), midi.getFullPathName() }));
    // There is no such file here, so the answer comes from the extension alone, whatever its case.
    EXPECT_TRUE (panel->isInterestedInFileDrag ({ "x.Midi" }));

    // The text file comes first on purpose: the panel has to skip it and take the next one. A
    // single note afterwards means the drop replaced the three old notes instead of adding to
    // them.
    panel->filesDropped ({ text.getFullPathName(), midi.getFullPathName() }, 0, 0);
    ASSERT_EQ (state().notes.size(), 1u);
    EXPECT_EQ (state().notes[0].pitch, 50);
    EXPECT_EQ (calls, juce::StringArray ({ "edited now" }));
}

TEST_F (PatternToolsFixture, FileWithoutNotesOrUnreadableKeepsTheNotes)
{
    // A valid file whose only content is a tempo event, so that reading succeeds and only the lack
    // of notes stops the import.
    juce::MidiFile noteless;
    noteless.setTicksPerQuarterNote (480);
    juce::MidiMessageSequence track;
    track.addEvent (juce::MidiMessage::tempoMetaEvent (500000), 0);
    noteless.addTrack (track);
    const auto empty = setup.home.getFolder().getChildFile ("empty.mid");
    {
        juce::FileOutputStream out (empty);
        ASSERT_TRUE (noteless.writeTo (out));
    }
    const auto garbage = setup.home.getFolder().getChildFile ("garbage.mid");
    garbage.replaceWithText ("MThd but not really");

    struct Case { juce::File file; const char* why; };
    const Case cases[] = {
        { empty, "It holds no notes." },
        { garbage, "It is not a Standard MIDI File, or it is damaged." },
        { setup.home.getFolder().getChildFile ("missing.mid"), nullptr },   // gone before it was read: nothing to say
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.file.getFileName());
        // The count grows over the passes, so each case is measured against its value just before
        // the load.
        const int shown = alerts.count();
        panel->loadMidiFile (c.file);
        EXPECT_EQ (state().notes.size(), 3u);
        EXPECT_DOUBLE_EQ (state().length, 4.0);
        EXPECT_TRUE (calls.isEmpty());
        ASSERT_EQ (alerts.count(), shown + (c.why != nullptr ? 1 : 0));
        if (c.why == nullptr)
            continue;
        EXPECT_EQ (alerts.last().request.title, "MIDI Import Failed");
        EXPECT_EQ (alerts.last().request.message, "Could not import \"" + c.file.getFileName() + "\".\n\n" + c.why);
        // Closes the alert before the next case loads its file.
        alerts.press ("OK");
    }
}

TEST_F (PatternToolsFixture, ChooserAnsweredAfterThePanelWentChangesNothing)
{
    const auto file = midiFileWith ({ noteAt (0.0, 30) }, "late.mid");
    panel->showMidiImportDialog();
    ASSERT_TRUE (choosers.isWaiting());
    // The Pattern belongs to the project and outlives the panel, so state() can still be read
    // after the late answer.
    panel.reset();
    choosers.answer (file);
    EXPECT_EQ (state().notes.size(), 3u);
    EXPECT_TRUE (calls.isEmpty());
}

TEST_F (PatternToolsFixture, LibraryMenuGroupsClipsByKeyAndLoadsOne)
{
    const auto& clips = MidiClipLibrary::getClips();
    ASSERT_FALSE (clips.empty());
    testing::clickButton (panel->libraryButton);
    ASSERT_EQ (menus.count(), 1);
    EXPECT_EQ (menus.last().target, &panel->libraryButton);
    // A copy, because menus opened later take the place of the last one.
    const auto items = menus.last().items;
    juce::StringArray keys;
    for (const auto& clip : clips)
        keys.addIfNotAlreadyThere (clip.key);
    keys.sort (false);
    ASSERT_EQ ((int) items.size(), keys.size());
    size_t listed = 0;
    for (size_t k = 0; k < items.size(); ++k)
    {
        EXPECT_EQ (items[k].text, keys[(int) k]);
        for (const auto& item : items[k].subMenu)
        {
            // An item's id is the clip's index plus one, which keeps 0 free from meaning a clip.
            // The submenus follow the keys, so the id and not the position in the menu leads back
            // to the clip.
            const auto& clip = clips[(size_t) item.id - 1];
            EXPECT_EQ (clip.key, items[k].text);
            EXPECT_EQ (item.text, clip.name + " (" + juce::String (clip.bpm) + " BPM)");
            ++listed;
        }
    }
    EXPECT_EQ (listed, clips.size());

    auto image = juce::Image (juce::Image::ARGB, 900, 700, true);
    {
        juce::Graphics g (image);
        g.fillAll (juce::Colours::darkgrey);
        const auto area = testing::MenuCapture::paintMenu (g, items, { 0, 0 }, juce::LookAndFeel::getDefaultLookAndFeel(), 0);
        testing::MenuCapture::paintMenu (g, items[0].subMenu, { area.getRight() + 4, 0 }, juce::LookAndFeel::getDefaultLookAndFeel(),
                                         items[0].subMenu.front().id);
    }
    testing::saveShot (image, "PatternEditorTools", "library-menu");

    const auto& chosen = clips[(size_t) items[0].subMenu.front().id - 1];
    menus.choose (items[0].subMenu.front().id);
    EXPECT_EQ (pattern->name, chosen.name);
    EXPECT_FALSE (state().notes.empty());
    // The slider cannot show more than 32 beats, so a longer clip is compared with that limit.
    EXPECT_DOUBLE_EQ (panel->lengthSlider.getValue(), juce::jmin (32.0, state().length));
    EXPECT_EQ (calls, juce::StringArray ({ "edited now" }));

    // Out-of-range and dismissed choices are ignored.
    calls.clear();
    testing::clickButton (panel->libraryButton);
    menus.choose ((int) clips.size() + 1);
    testing::clickButton (panel->libraryButton);
    menus.dismiss();
    EXPECT_TRUE (calls.isEmpty());
}
} // namespace zarpo
