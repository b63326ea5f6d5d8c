/*
 * Drives a RhythmEditorPanel with synthetic clicks, slider changes and direct calls, then checks
 * the Rhythm node, the controls and the callbacks that came back. The fixture puts the Rhythm in a
 * test project and sends the panel's callbacks to one string list, so comparing the whole list
 * proves both the number of reports and their order. Menus, file choosers and alerts end up in
 * capture objects, which a test answers where a user would. The grid holds the lane and hit
 * selection that the velocity source reads, so tests set it on the grid and look at the result
 * through that source.
 */
#include "ui/editors/RhythmEditorPanel.h"

#include "composition/DrumClipLibrary.h"
#include "composition/MidiExport.h"
#include "composition/MidiImporter.h"
#include "composition/Pattern.h"
#include "composition/Rhythm.h"
#include "engine/PrivateFolder.h"
#include "ui/editors/DrumGrid.h"
#include "ui/editors/RhythmVelocityDataSource.h"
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
/** A project's Rhythm named "Groove" in its docked editor at 1200 x 400, every callback written
    down in `calls`. */
struct RhythmPanelFixture : ::testing::Test
{
    // The node joins the project before the panel is built on it. The list is emptied last, which
    // keeps whatever setNode and setSize report out of the tests' expectations.
    RhythmPanelFixture()
    {
        // addNode takes over the unique_ptr, so the fixture keeps a plain pointer and casts it
        // back to the concrete type.
        rhythm = dynamic_cast<Rhythm*> (setup->addNode (std::make_unique<Rhythm>()));
        rhythm->name = "Groove";
        panel = std::make_unique<RhythmEditorPanel> (rhythm);
        panel->project = setup.project.get();
        panel->onNodeEdited = [this] (bool now) { calls.add (now ? "edited now" : "edited"); };
        // Comparing the pointer with the fixture's node makes a report about another node show up
        // as a different string, and the test fails on it.
        panel->onRoutingChanged = [this] (CompositionNode* n) { calls.add (n == rhythm ? "routing" : "routing other"); };
        panel->onRecordArmChanged = [this] (CompositionNode* n, bool on) { calls.add ((n == rhythm ? "armed " : "other ") + juce::String ((int) on)); };
        panel->setNode (rhythm);
        panel->setSize (1200, 400);
        calls.clear();
    }

    // Looks the active state up on each call, so it follows a state switch. A reference kept from
    // an earlier call would still mean the old state.
    Rhythm::RhythmState& state() { return rhythm->states[(size_t) rhythm->getActiveStateIndex()]; }
    RhythmEditorPanel::DrumGrid& grid() { return panel->getGrid(); }
    VelocityLaneDataSource& velocities() { return panel->getVelocitySource(); }

    testing::ScopedLookAndFeel lookAndFeel;
    testing::UiTestProject setup;
    testing::MenuCapture menus;
    testing::FileChooserCapture choosers;
    testing::AlertCapture alerts;
    // Owned by the project inside `setup`, so it must not be deleted here.
    Rhythm* rhythm = nullptr;
    // Held by pointer so that a test can destroy the panel while a chooser is still open. As it is
    // declared after `setup` and the captures, it is also destroyed before them.
    std::unique_ptr<RhythmEditorPanel> panel;
    juce::StringArray calls;
};
} // namespace

// Pins the layout in pixels relative to the content bounds, so it holds wherever the content area
// starts. The left group is measured from the left edge and the right group from the right edge,
// which leaves the slack of a wide panel between them.
TEST_F (RhythmPanelFixture, LaysOutTheToolbarFromBothEndsAndTheLaneAtTheBottom)
{
    struct Case
    {
        const char* name;
        juce::Component* component;
        juce::Rectangle<int> bounds;
    };
    auto& p = *panel;
    const auto c = p.getContentBounds();
    // The toolbar row starts 28 px down, below the 24 px state selector. It is 24 px high and ends
    // at 52, and the grid follows at 58.
    const int rowY = c.getY() + 24 + 2 + 2;
    // Offsets are from here on the sums of widths and gaps. Going left from `right`, the midi
    // button takes 54 px, then a gap of 4 and the 70 px library button give 54 + 4 + 70 = 128.
    const int left = c.getX() + 4, right = c.getRight() - 4;
    const Case cases[] = {
        { "state selector", &p.stateSelector, { c.getX(), c.getY(), c.getWidth(), 24 } },
        { "routing", &p.routingButton, { left, rowY, 65, 24 } },
        { "length caption", &p.lengthLabel, { left + 73, rowY, 40, 24 } },
        { "length", &p.lengthSlider, { left + 117, rowY, 100, 24 } },
        { "quantize", &p.quantizeButton, { left + 225, rowY, 40, 24 } },
        { "reset loop", &p.resetLoopButton, { left + 269, rowY, 72, 24 } },
        { "midi", &p.midiButton, { right - 54, rowY, 54, 24 } },
        { "library", &p.libraryButton, { right - 128, rowY, 70, 24 } },
        { "record", &p.recordButton, { right - 182, rowY, 50, 24 } },
        { "randomize", &p.randomizeButton, { right - 218, rowY, 32, 24 } },
        { "clear", &p.clearButton, { right - 262, rowY, 42, 24 } },
        { "velocity lane", &p.velocityLane, { c.getX(), c.getBottom() - 60, c.getWidth(), 60 } },
        { "grid", &p.getGrid(), { c.getX(), c.getY() + 58, c.getWidth(), c.getHeight() - 58 - 64 } },
    };
    for (const auto& k : cases)
    {
        SCOPED_TRACE (k.name);
        EXPECT_EQ (k.component->getBounds(), k.bounds);
        EXPECT_TRUE (k.component->isVisible());
    }
    EXPECT_EQ (p.getPreferredHeight(), 400);

    // At this size the fixed offsets no longer fit: a content height of at most 100 would give the
    // grid 100 - 58 - 64 = -22 px. Sizes must still come out as zero or more.
    p.setSize (120, 100);
    for (auto* child : p.getChildren())
    {
        EXPECT_GE (child->getWidth(), 0);
        EXPECT_GE (child->getHeight(), 0);
    }
}

// Checks texts, titles and slider limits, then that the record button works as a toggle whose
// callback names the right node.
TEST_F (RhythmPanelFixture, ControlsCarryTheirTextsAndTitles)
{
    auto& p = *panel;
    EXPECT_EQ (p.routingButton.getTitle(), "Toggle Routing View");
    EXPECT_EQ (p.lengthSlider.getTitle(), "Pattern Length");
    EXPECT_EQ (p.quantizeButton.getTooltip(), "Cycle the grid resolution (1/4, 1/8, 1/16)");
    EXPECT_EQ (p.clearButton.getTitle(), "Clear Pattern");
    EXPECT_EQ (p.randomizeButton.getButtonText(), "!!!");
    EXPECT_EQ (p.randomizeButton.getTitle(), "Randomize");
    // The icon is a code point from Unicode's private use area, so it has to be built from its
    // number and depends on the font for its look.
    EXPECT_EQ (p.recordButton.getButtonText(), juce::String::charToString ((juce::juce_wchar) 0xE061) + " Rec");
    EXPECT_EQ (p.libraryButton.getTitle(), "Drum Library");
    EXPECT_EQ (p.midiButton.getTitle(), "MIDI menu");
    EXPECT_EQ (p.lengthSlider.getMinimum(), 1.0);
    EXPECT_EQ (p.lengthSlider.getMaximum(), 32.0);
    EXPECT_EQ (p.lengthSlider.getInterval(), 1.0);

    testing::clickButton (p.recordButton);
    testing::clickButton (p.recordButton);
    // Two clicks give on and then off. The "armed" prefix appears only when the callback passes
    // the fixture's own node.
    EXPECT_EQ (calls, juce::StringArray ({ "armed 1", "armed 0" }));
}

// The button starts at "1/4", so the first click already moves to "1/8" and the third comes back
// round. With a length of 4.0, 16 columns are 0.25 wide each, 32 are 0.125 and 64 are 0.0625.
TEST_F (RhythmPanelFixture, QuantizeCyclesTheResolutionAndTheColumnsFollow)
{
    struct Step
    {
        const char* text;
        int columns;
    };
    EXPECT_EQ (panel->quantizeButton.getButtonText(), "1/4");
    for (const auto& s : { Step { "1/8", 32 }, Step { "1/16", 64 }, Step { "1/4", 16 } })
    {
        SCOPED_TRACE (s.text);
        testing::clickButton (panel->quantizeButton);
        EXPECT_EQ (panel->quantizeButton.getButtonText(), s.text);
        EXPECT_EQ (grid().getColumnCount(), s.columns);
    }
    // The resolution belongs to the view, not to the node, so changing it must not report an edit.
    EXPECT_TRUE (calls.isEmpty());
}

// Follows four controls from the click to the state and the callbacks. Buttons report "edited now"
// and the length slider plain "edited", so the flag passed to onNodeEdited is part of what is
// checked.
TEST_F (RhythmPanelFixture, RoutingLengthResetLoopAndClear)
{
    testing::clickButton (panel->routingButton);
    EXPECT_EQ (state().outputRouting, 1);
    EXPECT_EQ (panel->routingButton.getButtonText(), "Split");
    // The routing change is announced before the edit, and the list comparison fixes that order.
    EXPECT_EQ (calls, juce::StringArray ({ "routing", "edited now" }));

    calls.clear();
    panel->lengthSlider.setValue (8.0, juce::sendNotificationSync);
    EXPECT_DOUBLE_EQ (state().length, 8.0);
    // A synchronous notification runs the slider's handler inside setValue, so the report is
    // already in the list here.
    EXPECT_EQ (calls, juce::StringArray ({ "edited" }));

    // Both ends are moved off their reset values first, as the check after the click would
    // otherwise prove nothing.
    state().loopStart = 1.0;
    state().loopEnd = 3.0;
    calls.clear();
    testing::clickButton (panel->resetLoopButton);
    EXPECT_DOUBLE_EQ (state().loopStart, 0.0);
    // Resetting the loop writes -1.0 as its end, not the pattern length of 8.0 set above.
    EXPECT_DOUBLE_EQ (state().loopEnd, -1.0);
    EXPECT_EQ (calls, juce::StringArray ({ "edited now" }));

    // Hits in lanes 0 and 7 show that clearing covers lanes other than the selected one, which is
    // 7.
    rhythm->setHit (0, 0.0, 0.5f);
    rhythm->setHit (7, 1.0, 0.5f);
    grid().selectedLane = 7;
    calls.clear();
    testing::clickButton (panel->clearButton);
    for (const auto& lane : state().lanes)
        EXPECT_TRUE (lane.hits.empty());
    // Clearing the hits drops the lane selection too; -1 means that no lane is selected.
    EXPECT_EQ (grid().selectedLane, -1);
    EXPECT_TRUE (calls.contains ("edited now"));
}

// Selected hits are pairs of lane and hit index, which would point at other hits, or at none, in a
// different state. The switch therefore has to empty the selection as well as refresh the
// controls.
TEST_F (RhythmPanelFixture, SwitchingStateClearsTheSelectionAndShowsItsLengthAndRouting)
{
    rhythm->setHit (0, 0.0, 0.5f);
    grid().selectedHits = { { 0, 0 } };
    const int added = rhythm->addState();
    rhythm->states[(size_t) added].length = 12.0;
    rhythm->states[(size_t) added].outputRouting = 1;
    // The state was added on the node behind the panel's back, so the selector is given the node
    // again before it is asked to move on.
    panel->stateSelector.setNode (rhythm);
    panel->stateSelector.goToNextState();
    EXPECT_EQ (rhythm->getActiveStateIndex(), added);
    EXPECT_TRUE (grid().selectedHits.empty());
    EXPECT_DOUBLE_EQ (panel->lengthSlider.getValue(), 12.0);
    EXPECT_EQ (panel->routingButton.getButtonText(), "Split");
    EXPECT_TRUE (calls.contains ("edited now"));
}

// An item's index packs lane and hit as lane * 1000 + hit, so 3001 is hit 1 of lane 3. Both the
// listing and the writes depend on this packing.
TEST_F (RhythmPanelFixture, VelocityLaneListsTheSelectedLaneAndClampsWrites)
{
    for (double b : { 0.0, 1.0 })
        rhythm->setHit (3, b, 0.5f);
    rhythm->setHit (1, 0.5, 0.5f);
    // With no lane selected, hits of different lanes are listed together in order of start: lane 3
    // at 0.0, lane 1 at 0.5, lane 3 at 1.0. That gives 3000, 1000, 3001.
    auto items = velocities().getVelocityItems();
    ASSERT_EQ (items.size(), 3u);
    EXPECT_EQ (items[0].index, 3000);
    EXPECT_EQ (items[1].index, 1000);
    EXPECT_EQ (items[2].index, 3001);
    EXPECT_TRUE (items[1].selected);

    // Selecting a lane limits the list to it, so lane 1's hit drops out. The selected flag then
    // follows the grid's selected hits.
    grid().selectedLane = 3;
    grid().selectedHits = { { 3, 1 } };
    items = velocities().getVelocityItems();
    ASSERT_EQ (items.size(), 2u);
    EXPECT_EQ (items[0].index, 3000);
    EXPECT_EQ (items[1].index, 3001);
    EXPECT_FALSE (items[0].selected);
    EXPECT_TRUE (items[1].selected);

    struct Write
    {
        int index;
        float value, stored;
    };
    // Velocities written through the lane are held between 0.01 and 1.0, so a hit dragged to the
    // bottom keeps a small velocity and never reaches zero.
    for (const auto& w : { Write { 3000, 0.001f, 0.01f }, Write { 3001, 1.4f, 1.0f } })
    {
        velocities().setVelocityForItem (w.index, w.value);
        // The remainder gives the hit index back: 3001 % 1000 = 1.
        EXPECT_FLOAT_EQ (state().lanes[3].hits[(size_t) (w.index % 1000)].velocity, w.stored);
    }
    // Indices that address no hit are ignored.
    for (int bad : { 3005, 8000, -1, 1002 })
        velocities().setVelocityForItem (bad, 0.3f);
    // Index 1002 names lane 1 but hit 2, and the lane has a single hit, so that one must keep its
    // 0.5. Likewise 3005 is past lane 3's two hits, and 8000 would be lane 8.
    EXPECT_FLOAT_EQ (state().lanes[1].hits[0].velocity, 0.5f);
    EXPECT_DOUBLE_EQ (velocities().getVisibleLength(), 4.0);
    EXPECT_FLOAT_EQ (velocities().getGridLeftEdgeX(), 60.0f);
}

// Makes a real MIDI file with one note and drops it together with a wave file, then hands the wave
// file straight to the loader to see the failure path.
TEST_F (RhythmPanelFixture, DropsImportTheFirstMidiFileAndRefuseOthers)
{
    Pattern source;
    Note n;
    n.pitch = 38;
    n.start = 1.0;
    n.duration = 0.25;
    source.states[0].notes = { n };
    source.states[0].length = 4.0;
    // The upper-case extension checks that a MIDI file is recognised whatever its letter case.
    const auto midi = setup.home.getFolder().getChildFile ("beat.MIDI");
    ASSERT_TRUE (midiexport::writePatternMidi (source, midi));
    const auto wav = setup.home.getFolder().getChildFile ("kick.wav");
    wav.replaceWithText ("RIFF");

    EXPECT_FALSE (panel->isInterestedInFileDrag ({ wav.getFullPathName() }));
    EXPECT_TRUE (panel->isInterestedInFileDrag ({ wav.getFullPathName(), midi.getFullPathName() }));
    // The wave file comes first in the list, so the panel must search for the MIDI file instead of
    // taking the first entry.
    panel->filesDropped ({ wav.getFullPathName(), midi.getFullPathName() }, 0, 0);
    int hits = 0;
    for (const auto& lane : state().lanes)
        for (const auto& h : lane.hits)
        {
            // Start times pass through MIDI ticks on the way, hence a tolerance in place of an
            // exact comparison.
            EXPECT_NEAR (h.start, 1.0, 1e-6);
            EXPECT_EQ (lane.midiNote, 38);
            ++hits;
        }
    // The count matters because the checks inside the loop would also pass if nothing had been
    // imported.
    EXPECT_EQ (hits, 1);
    EXPECT_EQ (calls, juce::StringArray ({ "edited now" }));

    calls.clear();
    // Calling the loader directly skips the drag filter, so the content itself must be refused.
    // The failure is told through an alert, and the node reports no edit.
    panel->loadMidiFile (wav);
    EXPECT_TRUE (calls.isEmpty());
    ASSERT_EQ (alerts.count(), 1);
    EXPECT_EQ (alerts.last().request.title, "MIDI Import Failed");
}

// Follows the node's name into the suggested file name and into the file offered for dragging, and
// reads a saved file back to check its notes.
TEST_F (RhythmPanelFixture, SavesAndDragsOutUnderTheNodesName)
{
    rhythm->setHit (0, 0.0, 1.0f);
    rhythm->setHit (1, 1.5, 0.5f);
    const auto desktop = juce::File::getSpecialLocation (juce::File::userDesktopDirectory);
    // The folder may not exist yet under the test's home, and the save below needs it.
    desktop.createDirectory();

    testing::clickButton (panel->midiButton);
    ASSERT_EQ (menus.count(), 1);
    EXPECT_EQ (menus.lastTexts(), juce::StringArray ({ "Save MIDI..." }));
    // The id is looked up by the item's text, so the test does not rely on how the menu numbers
    // its items.
    menus.choose (testing::MenuCapture::idOf (menus.last().items, "Save MIDI..."));
    ASSERT_EQ (choosers.count(), 1);
    EXPECT_EQ (choosers.last().request.title, "Save MIDI File");
    EXPECT_EQ (choosers.last().request.startFile, desktop.getChildFile ("Groove.mid"));
    EXPECT_EQ (choosers.last().request.pattern, "*.mid");
    // The answer carries no extension; the panel has to add ".mid", which the next line looks for.
    choosers.answer (desktop.getChildFile ("out"));
    const auto saved = desktop.getChildFile ("out.mid");
    ASSERT_TRUE (saved.existsAsFile());
    const auto back = MidiImporter::createPatternFromMidi (saved);
    ASSERT_NE (back, nullptr);
    ASSERT_EQ (back->states[0].notes.size(), 2u);
    // Lane 0 is exported as pitch 36.
    EXPECT_EQ (back->states[0].notes[0].pitch, 36);
    EXPECT_NEAR (back->states[0].notes[1].start, 1.5, 1e-6);

    rhythm->name = "";
    panel->showSaveMidiDialog();
    EXPECT_EQ (choosers.last().request.startFile, desktop.getChildFile ("rhythm.mid"));
    choosers.dismiss();

    // An empty name falls back to "rhythm", and the slash is dropped from "a/b" because a file
    // name cannot hold one.
    for (const auto* name : { "", "a/b" })
    {
        SCOPED_TRACE (name);
        rhythm->name = name;
        // Asking the button for its file is what writes it, into the private folder and not onto
        // the desktop.
        const auto file = panel->midiButton.fileProvider();
        ASSERT_TRUE (file.existsAsFile());
        EXPECT_EQ (file.getParentDirectory(), engine::privatefolder::userRoot());
        EXPECT_EQ (file.getFileName(), juce::String (*name == 0 ? "rhythm.mid" : "ab.mid"));
        file.deleteFile();
    }

    // A save answered after the panel went writes nothing.
    rhythm->name = "Late";
    panel->showSaveMidiDialog();
    // The chooser is still waiting when the panel goes, so its answer arrives with no panel left
    // to use. The callback has to notice that by itself.
    panel.reset();
    choosers.answer (desktop.getChildFile ("late"));
    EXPECT_FALSE (desktop.getChildFile ("late.mid").exists());
}

// Checks that the menu lists the clips under their kits, saves a picture of it, then picks one
// valid id and one just past the end.
TEST_F (RhythmPanelFixture, LibraryMenuGroupsByKitAndLoadsAClip)
{
    const auto& clips = DrumClipLibrary::getClips();
    ASSERT_FALSE (clips.empty());
    testing::clickButton (panel->libraryButton);
    ASSERT_EQ (menus.count(), 1);
    EXPECT_EQ (menus.last().target, &panel->libraryButton);
    const auto items = menus.last().items;
    ASSERT_FALSE (items.empty());
    EXPECT_EQ (items[0].text, DrumClipLibrary::getKitName (clips[0].kitNumber));
    size_t listed = 0;
    for (const auto& kit : items)
        for (const auto& item : kit.subMenu)
        {
            // Ids are clip index + 1, since JUCE's popup menus use 0 for "nothing chosen". Id 1 is
            // therefore clips[0].
            const auto& clip = clips[(size_t) item.id - 1];
            EXPECT_EQ (DrumClipLibrary::getKitName (clip.kitNumber), kit.text);
            EXPECT_EQ (item.text, juce::String (clip.bpm) + " BPM");
            ++listed;
        }
    // The inner checks look only at items that are there; the total shows that the menu has as
    // many entries as there are clips.
    EXPECT_EQ (listed, clips.size());

    auto image = juce::Image (juce::Image::ARGB, 700, 900, true);
    {
        juce::Graphics g (image);
        g.fillAll (juce::Colours::darkgrey);
        const auto area = testing::MenuCapture::paintMenu (g, items, { 0, 0 }, juce::LookAndFeel::getDefaultLookAndFeel(), 0);
        testing::MenuCapture::paintMenu (g, items[0].subMenu, { area.getRight() + 4, 0 }, juce::LookAndFeel::getDefaultLookAndFeel(), 1);
    }
    testing::saveShot (image, "RhythmEditorPanel", "library-menu");

    menus.choose (1);
    EXPECT_EQ (rhythm->name, clips[0].displayName);
    EXPECT_EQ (panel->displayNameLabel.getText(), clips[0].displayName);
    EXPECT_EQ (calls, juce::StringArray ({ "edited now" }));
    calls.clear();
    testing::clickButton (panel->libraryButton);
    // The last valid id equals the number of clips, so this one is the first beyond it and must
    // change nothing.
    menus.choose ((int) clips.size() + 1);
    EXPECT_TRUE (calls.isEmpty());
}

// Replays the panel's first random draw to learn which clip it chose, then compares the result
// with that clip. Only properties that hold for any seed are checked, so the amount of randomness
// may change as long as the clip stays the first draw.
TEST_F (RhythmPanelFixture, RandomizeThinsTheClipAddsGhostsOnTheGridAndAccentsInRange)
{
    const auto& clips = DrumClipLibrary::getClips();
    testing::clickButton (panel->quantizeButton); // 1/8
    for (std::uint32_t seed : { 1u, 5u, 77u, 1234u })
    {
        SCOPED_TRACE (seed);
        // A fixed seed makes the panel's choices repeatable. The C++ standard fixes the output of
        // mt19937 for a given seed, so the test can draw the same number.
        panel->randomSeedSource = [seed] { return seed; };
        calls.clear();
        testing::clickButton (panel->randomizeButton);
        EXPECT_EQ (calls, juce::StringArray ({ "edited now" }));

        // The clip is the first draw; what it lacks is a ghost.
        std::mt19937 rng (seed);
        // 4294967296 is 2^32, one more than the largest draw, so the fraction stays below 1 and
        // the index below the clip count. With 100 clips a draw of 2147483648 gives 0.5 * 100 =
        // 50.
        const auto pick = (size_t) ((double) rng() / 4294967296.0 * (double) clips.size());
        const auto reference = DrumClipLibrary::createRhythmFromClip (clips[pick]);
        ASSERT_NE (reference, nullptr);
        EXPECT_EQ (rhythm->name, clips[pick].displayName);
        for (int lane = 0; lane < Rhythm::numLanes; ++lane)
        {
            const auto& hits = state().lanes[(size_t) lane].hits;
            // Hits are added to a lane that already has some, and the lane must still be in order
            // afterwards.
            EXPECT_TRUE (std::is_sorted (hits.begin(), hits.end()));
            for (const auto& h : hits)
            {
                EXPECT_GE (h.velocity, 0.0f);
                EXPECT_LE (h.velocity, 1.0f);
                const auto& original = reference->states[0].lanes[(size_t) lane].hits;
                // Only the start is compared, as the velocity may have been changed. Starts less
                // than 0.001 apart count as the same hit.
                const bool fromClip = std::any_of (original.begin(), original.end(), [&h] (const DrumHit& o) { return std::abs (o.start - h.start) < 0.001; });
                if (! fromClip)
                {
                    // At 1/8 a column is 0.125 wide, so an added hit must start at a whole
                    // multiple: 0.375 / 0.125 = 3 passes, while 0.3 gives 2.4 and fails.
                    EXPECT_NEAR (h.start / 0.125, std::round (h.start / 0.125), 1e-9) << h.start;
                    EXPECT_GE (h.velocity, 0.3f);
                }
            }
        }
    }
}

// Calls the actions directly on a panel built with a null node. None may open a menu or a chooser
// or report an edit, and the drag-out file comes back as an empty File.
TEST_F (RhythmPanelFixture, WithoutARhythmEveryActionDoesNothing)
{
    RhythmEditorPanel empty (nullptr);
    empty.onNodeEdited = [this] (bool) { calls.add ("edited"); };
    empty.setSize (800, 400);
    empty.toggleOutputRouting();
    empty.resetLoopPoints();
    empty.clearAllHits();
    empty.randomizeRhythm();
    empty.showSaveMidiDialog();
    empty.showDrumLibraryMenu();
    EXPECT_EQ (empty.writeDragOutFile(), juce::File());
    EXPECT_TRUE (empty.getGrid().getRhythm() == nullptr);
    EXPECT_TRUE (calls.isEmpty());
    EXPECT_EQ (menus.count(), 0);
    EXPECT_EQ (choosers.count(), 0);
}

// Builds a recognisable groove, opens the note picker of another lane and paints it over the
// snapshot, since the captured menu is not part of the panel's own picture.
TEST_F (RhythmPanelFixture, ScreenshotOfAGrooveWithASelectedLaneAndTheNotePicker)
{
    // One row per lane and one column per step of 0.25. The initialiser {} leaves a row at zero,
    // and { 1 } sets step 0 alone.
    const int pattern[8][16] = {
        { 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 0, 1, 0, 0, 0 },
        { 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 1 },
        { 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1 },
        { 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1 },
        {}, {}, {}, { 1 },
    };
    for (int lane = 0; lane < 8; ++lane)
        for (int step = 0; step < 16; ++step)
            if (pattern[lane][step] != 0)
                rhythm->setHit (lane, step * 0.25, 0.4f + 0.04f * (float) step);
    panel->setNode (rhythm);
    grid().selectedLane = 2;
    grid().selectedHits = { { 2, 4 } };
    panel->velocityLane.repaint();

    auto image = testing::snapshotOf (*panel);
    const auto at = grid().getBounds().getTopLeft();
    testing::SyntheticMouse onGrid (grid());
    // The rows begin 14 px down and share the remaining height equally; half a row further is the
    // middle of the top one. At a height of 254 a row is 30 px and y is 14 + 15 = 29.
    onGrid.click ({ 8.0f, 14.0f + (grid().getHeight() - 14) / 8.0f * 0.5f }); // lane 7's picker
    ASSERT_EQ (menus.count(), 1);
    {
        juce::Graphics g (image);
        const auto area = testing::MenuCapture::paintMenu (g, menus.last().items, at.translated (16, 20), juce::LookAndFeel::getDefaultLookAndFeel(), 0);
        // Lane 7 plays 51 (D#2): its octave is the one marked, its note the one ticked.
        const auto& items = menus.last().items;
        ASSERT_EQ (items[4].text, "Octave 3 *");
        testing::MenuCapture::paintMenu (g, items[4].subMenu, { area.getRight() + 2, area.getY() + 4 * 24 }, juce::LookAndFeel::getDefaultLookAndFeel(), 52);
    }
    testing::saveShot (image, "RhythmEditorPanel", "groove-selected-lane-note-picker");
    menus.dismiss();
    // Lane 2 is still selected and has 16 hits. All lanes together would give 27 items, and lane 7
    // just 1, so opening its picker did not move the selection.
    EXPECT_EQ (velocities().getVelocityItems().size(), 16u);
}
} // namespace zarpo
