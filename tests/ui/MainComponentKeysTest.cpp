/*
 * Drives a whole MainComponent through keyPressed and keyStateChanged and checks what the keys
 * reach: the note keyboard, the command shortcuts, the performance view, scene recall and undo.
 * Command keys go in as KeyPress values, and the returned bool says whether the component used
 * them. Note keys take another path: the fixture points the isKeyDown hook at its own set of held
 * codes, so a test changes the set and then reports a key state change. The note keyboard starts
 * switched off, so a test that plays notes has to toggle it on first.
 */
#include "ui/MainComponent.h"

#include "core/MidiInputManager.h"
#include "core/ZarpoProject.h"
#include "support/MessageLoop.h"
#include "support/TempHome.h"
#include "ui/canvas/NodeCanvas.h"
#include "ui/views/PerformanceView.h"
#include "ui/views/ScenePanel.h"
#include "ui/support/ScopedLookAndFeel.h"
#include "ui/support/UiSnapshot.h"

#include <gtest/gtest.h>

#include <set>

using zarpo::MainComponent;

namespace
{
/** A main component whose note keys are held down by the test, not by the display. */
class MainComponentKeysTest : public ::testing::Test
{
protected:
    MainComponentKeysTest()
    {
        // The hook reads the set at the moment of each call, so a later change of the set is seen
        // without installing it again.
        main.isKeyDown = [this] (int code) { return held.count (code) != 0; };
    }

    // The current modifiers are a static of JUCE, shared by the whole process. A test that sets
    // Ctrl would otherwise leave it pressed for the tests that run after it.
    ~MainComponentKeysTest() override { juce::ModifierKeys::currentModifiers = {}; }

    // Replaces the whole set of held keys and does not add to it: a key missing from the new set
    // counts as released, and an empty set releases everything. The set must change before
    // keyStateChanged runs, because the component asks isKeyDown from inside that call.
    void hold (std::set<int> keys)
    {
        held = std::move (keys);
        main.keyStateChanged (true);
    }

    // Asks the shared keyboard state on channel 1, so it shows what reached the MIDI input side,
    // while getQwertyHeldNotes shows what the component itself remembers.
    bool sounding (int note) { return main.getMidiInputManager()->getKeyboardState().isNoteOn (1, note); }

    // The text character is 0, so such a press is told apart by its key code and modifiers.
    static juce::KeyPress ctrl (int code) { return { code, juce::ModifierKeys::ctrlModifier, 0 }; }

    zarpo::testing::TempHome home;
    zarpo::testing::ScopedLookAndFeel lookAndFeel;
    MainComponent main;
    std::set<int> held;
};
} // namespace

// Shows the mapping from key to note: Z is the base octave times 12, Q lies 12 above it and U 23
// above it. At octave 3 that gives Z = 36 and U = 36 + 23 = 59.
TEST_F (MainComponentKeysTest, TheNoteKeysPlayFromTheBaseOctave)
{
    main.toggleQwertyKeyboard();
    ASSERT_TRUE (main.isQwertyEnabled());
    struct Case
    {
        int octave;
        int key;
        int note;
    };
    // Octave 8 tests the upper end, where U gives 96 + 23 = 119, still within the MIDI limit of
    // 127. Octave 0 tests the lower end, where Q gives 0 + 12 = 12.
    const Case cases[] = { { 3, 'Z', 36 }, { 3, 'U', 59 }, { 8, 'Z', 96 }, { 8, 'U', 119 }, { 0, 'Q', 12 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String::charToString ((juce::juce_wchar) c.key) + " at octave " + juce::String (c.octave));
        main.getMidiInputManager()->setBaseOctave (c.octave);
        hold ({ c.key });
        EXPECT_EQ (main.getQwertyHeldNotes(), std::set<int> { c.note });
        EXPECT_TRUE (sounding (c.note));
        // Each case releases its key before the next one changes the octave, so no note is carried
        // from case to case.
        hold ({});
        EXPECT_TRUE (main.getQwertyHeldNotes().empty());
        EXPECT_FALSE (sounding (c.note));
    }

    // Two keys together: both sound, and each ends on its own release.
    main.getMidiInputManager()->setBaseOctave (3);
    hold ({ 'Z', 'S' });
    // S is the semitone above Z, so 36 + 1 = 37. The outer parentheses keep the comma inside the
    // braces from splitting the macro's arguments.
    EXPECT_EQ (main.getQwertyHeldNotes(), (std::set<int> { 36, 37 }));
    hold ({ 'S' });
    EXPECT_EQ (main.getQwertyHeldNotes(), std::set<int> { 37 });
    hold ({});
}

// A release has to end the note that its key started, not the note the key would give now. With Z
// down at octave 3 and the octave then raised to 4, working the note out afresh would give 48 and
// leave 36 sounding.
TEST_F (MainComponentKeysTest, AKeyHeldOverAnOctaveChangeEndsTheNoteItStarted)
{
    main.toggleQwertyKeyboard();
    main.getMidiInputManager()->setBaseOctave (3);
    hold ({ 'Z' });
    ASSERT_TRUE (sounding (36));

    // Calls the button's handler directly, so the octave has changed by the next line without
    // running the message loop.
    main.octaveUpButton.onClick();
    EXPECT_EQ (main.getMidiInputManager()->getBaseOctave(), 4);
    EXPECT_EQ (main.octaveLabel.getText(), "C2");   // note 48 as the keyboard names it
    hold ({ 'Z' });   // still down: nothing new starts
    // The held key stays tied to 36. Had the octave change started it again, 48 would be in the
    // set as well.
    EXPECT_EQ (main.getQwertyHeldNotes(), std::set<int> { 36 });

    hold ({});
    EXPECT_FALSE (sounding (36));
    EXPECT_FALSE (sounding (48));
    EXPECT_TRUE (main.getQwertyHeldNotes().empty());
}

// Once the keyboard is off, key releases are no longer turned into note ends, so switching off has
// to end the held notes itself. Both keys are still in the held set when the toggle runs.
TEST_F (MainComponentKeysTest, SwitchingTheKeyboardOffReleasesItsNotes)
{
    main.toggleQwertyKeyboard();
    hold ({ 'Z', 'X' });
    ASSERT_EQ (main.getQwertyHeldNotes().size(), 2u);
    main.toggleQwertyKeyboard();
    EXPECT_FALSE (main.isQwertyEnabled());
    EXPECT_TRUE (main.getQwertyHeldNotes().empty());
    // No base octave is set here, so these are the notes of the default octave 3: Z gives 36 and X
    // gives 38.
    EXPECT_FALSE (sounding (36));
    EXPECT_FALSE (sounding (38));
    // Z and X are still reported as down, so the false result comes from the keyboard being off
    // and not from a lack of keys.
    EXPECT_FALSE (main.keyStateChanged (true));   // off: keys play nothing
}

// The returned bool matters because JUCE offers an unused key press to the parent components next.
// The table pairs each key with the keyboard's state, since a plain letter may be a note key, a
// command or nothing, depending on that state.
TEST_F (MainComponentKeysTest, KeysRunTheirCommandsAndTheNoteKeysBelongToTheKeyboardWhileItPlays)
{
    struct Case
    {
        const char* name;
        bool qwerty;
        juce::KeyPress key;
        bool used;
    };
    // Used does not mean that something changed: Ctrl+Z is taken even with an empty history, and C
    // is taken with nothing selected. Plain Z is taken while the keyboard is on although its note
    // is started by keyStateChanged, not by this call.
    const Case cases[] = {
        { "plain Z, keyboard off", false, juce::KeyPress ('z'), false },
        { "plain Z, keyboard on", true, juce::KeyPress ('z'), true },
        { "plain 7, keyboard on", true, juce::KeyPress ('7'), true },
        { "plain P, keyboard on (no note key)", true, juce::KeyPress ('p'), false },
        { "plain C, keyboard off: connect without a selection", false, juce::KeyPress ('c'), true },
        { "Ctrl+Z on an empty history", true, ctrl ('z'), true },
        { "Ctrl+P (bound to nothing)", true, ctrl ('p'), false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Toggling flips the state, and the component is shared by all the cases, so it is toggled
        // just where the state differs from the one wanted.
        if (main.isQwertyEnabled() != c.qwerty)
            main.toggleQwertyKeyboard();
        EXPECT_EQ (main.keyPressed (c.key), c.used);
        // None of these keys may leave an unsaved edit behind, including the undo with nothing to
        // undo.
        EXPECT_FALSE (main.getUndoHistory().isDirty());
    }

    // Ctrl keeps Z for the shortcut table: no note starts.
    juce::ModifierKeys::currentModifiers = juce::ModifierKeys::ctrlModifier;
    // Set directly instead of through hold, because the return value of keyStateChanged is
    // checked. The last case left the keyboard on, so the refusal comes from Ctrl.
    held = { 'Z' };
    EXPECT_FALSE (main.keyStateChanged (true));
    EXPECT_TRUE (main.getQwertyHeldNotes().empty());
}

// Goes through shortcuts with a visible effect and checks the button's toggle state next to the
// thing it controls, so a shortcut that bypasses the button's update fails here.
TEST_F (MainComponentKeysTest, TheCommandKeysActOnTheWindow)
{
    auto& project = *main.getProject();
    EXPECT_TRUE (main.keyPressed (juce::KeyPress (juce::KeyPress::spaceKey)));
    EXPECT_TRUE (project.isPlaying());
    EXPECT_TRUE (main.keyPressed (juce::KeyPress (juce::KeyPress::spaceKey)));
    EXPECT_FALSE (project.isPlaying());

    EXPECT_TRUE (main.keyPressed ({ 'm', juce::ModifierKeys::ctrlModifier | juce::ModifierKeys::shiftModifier, 0 }));
    EXPECT_TRUE (main.isModPanelVisible());
    EXPECT_TRUE (main.modMatrixButton.getToggleState());

    // The zoom is measured from wherever it starts. One step in multiplies it by 1.25, and one
    // step out has to undo that exactly within float tolerance.
    const auto zoom = main.getCanvas()->getZoomLevel();
    EXPECT_TRUE (main.keyPressed (ctrl ('=')));
    EXPECT_FLOAT_EQ (main.getCanvas()->getZoomLevel(), zoom * 1.25f);
    EXPECT_TRUE (main.keyPressed (ctrl ('-')));
    EXPECT_FLOAT_EQ (main.getCanvas()->getZoomLevel(), zoom);

    EXPECT_TRUE (main.keyPressed (ctrl ('k')));
    EXPECT_TRUE (main.isQwertyEnabled());
    EXPECT_TRUE (main.qwertyButton.getToggleState());
}

// While the performance view is open, most editing shortcuts are refused, not just ignored:
// keyPressed returns false for them. Every case starts with the view open, and the state it should
// end in is part of the table.
TEST_F (MainComponentKeysTest, ThePerformanceViewKeepsOnlyThePerformersKeys)
{
    using Key = juce::KeyPress;
    auto& project = *main.getProject();
    struct Case
    {
        const char* name;
        Key key;
        bool used, stillInView;
    };
    // Escape is matched together with its modifiers, so Shift+Escape neither leaves the view nor
    // counts as used. Recalling scene 5 is used although nothing was captured there.
    const Case cases[] = {
        { "Escape leaves", Key (Key::escapeKey), true, false },
        { "Shift+Escape is no key here", Key (Key::escapeKey, juce::ModifierKeys::shiftModifier, 0), false, true },
        { "the performance key leaves", Key (Key::F11Key), true, false },
        { "panic", Key (Key::endKey), true, true },
        { "recall an empty scene", ctrl ('5'), true, true },
        { "zoom in is not for the stage", ctrl ('='), false, true },
        { "undo neither", ctrl ('z'), false, true },
        { "nor the mod panel", Key ('m', juce::ModifierKeys::ctrlModifier | juce::ModifierKeys::shiftModifier, 0), false, true },
        { "a note key with the keyboard on", Key ('z'), false, true },
    };
    // Switched on before the view opens, so the last case shows that the view withholds Z from a
    // keyboard that would otherwise take it.
    main.toggleQwertyKeyboard();
    const auto zoom = main.getCanvas()->getZoomLevel();
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Cases that leave the view close it for the next one, so it is reopened when needed.
        if (! main.isPerformanceViewVisible())
            main.togglePerformanceView();
        EXPECT_EQ (main.keyPressed (c.key), c.used);
        EXPECT_EQ (main.isPerformanceViewVisible(), c.stillInView);
        // The view object exists exactly while it is visible, so a caller has to expect null from
        // getPerformanceView once the view is closed.
        EXPECT_EQ (main.isPerformanceViewVisible(), main.getPerformanceView() != nullptr);
    }
    // Checked after the whole table: a key that was reported as unused must not have acted anyway.
    EXPECT_FLOAT_EQ (main.getCanvas()->getZoomLevel(), zoom);
    EXPECT_FALSE (main.isModPanelVisible());
    EXPECT_FALSE (main.getUndoHistory().isDirty());

    // Space plays and stops inside the view too.
    ASSERT_TRUE (main.isPerformanceViewVisible());
    EXPECT_TRUE (main.keyPressed (Key (Key::spaceKey)));
    EXPECT_TRUE (project.isPlaying());
    EXPECT_TRUE (main.keyPressed (Key (Key::endKey)));   // panic stops it
    EXPECT_FALSE (project.isPlaying());
    EXPECT_TRUE (main.keyPressed (Key (Key::spaceKey)));
    EXPECT_TRUE (main.keyPressed (Key (Key::spaceKey)));
    EXPECT_FALSE (project.isPlaying());
}

// The window has two fade selectors, one in the scene row and one in the performance view. Each
// case gives them opposite values, so the outcome tells which one the key press obeyed.
TEST_F (MainComponentKeysTest, SceneKeysTakeTheCrossfadeOfTheViewTheyArePressedIn)
{
    // While playing, an instant recall applies at once and a fade waits for the bar line.
    auto& project = *main.getProject();
    auto& scenes = project.getSceneManager();
    const auto recallThird = ctrl ('3');
    // Ctrl+Shift with a digit captures and Ctrl with a digit recalls. Digits count from 1 and
    // scene indices from 0, so key 3 fills index 2.
    EXPECT_TRUE (main.keyPressed ({ '3', juce::ModifierKeys::ctrlModifier | juce::ModifierKeys::shiftModifier, 0 }));
    ASSERT_TRUE (scenes.isScenePopulated (2));
    scenes.captureScene (0, project);
    project.play();

    struct Case
    {
        const char* name;
        bool inPerformanceView;
        int rowFade, viewFade;   // selector ids: 1 instant, 4 four beats
        bool applied;
    };
    const Case cases[] = {
        { "scene row instant, view fading: outside the view", false, 1, 4, true },
        { "scene row fading, view instant: outside the view", false, 4, 1, false },
        { "scene row fading, view instant: inside the view", true, 4, 1, true },
        { "scene row instant, view fading: inside the view", true, 1, 4, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Going back to scene 0 makes an active index of 2 mean that this case's key press applied
        // it.
        scenes.recallSceneImmediate (0, project);
        ASSERT_EQ (scenes.getActiveSceneIndex(), 0);
        main.togglePerformanceView();   // a fresh view each time
        // Both selectors are set while the view is open, because the view's own selector exists
        // only then. No change notification is sent, so the recall has to read the selected id
        // when the key is pressed.
        main.getPerformanceView()->getFadeSelector().setSelectedId (c.viewFade, juce::dontSendNotification);
        main.getScenePanel()->getFadeSelector().setSelectedId (c.rowFade, juce::dontSendNotification);
        // For the outside cases this closes the view again. Along with the closing toggle at the
        // end of the loop, it leaves each case as it found it, which the plain toggle at the start
        // relies on.
        if (! c.inPerformanceView)
            main.togglePerformanceView();
        EXPECT_TRUE (main.keyPressed (recallThird));
        // Either the scene is active at once or it is pending, never both. With row 4 and view 1,
        // a press outside the view leaves index 2 pending, and the same press inside it makes
        // index 2 active.
        EXPECT_EQ (scenes.getActiveSceneIndex() == 2, c.applied);
        EXPECT_EQ (scenes.getPendingRecallIndex() == 2, ! c.applied);
        if (c.inPerformanceView)
            main.togglePerformanceView();
    }
    project.stop();
}

// A snapshot holds the state after an edit, so the edit comes first and the push second. Undo then
// returns to the snapshot before it, here the one from set-up with tempo 120.
TEST_F (MainComponentKeysTest, UndoAndRedoWalkTheSnapshotsAndTheTitleFollows)
{
    auto& project = *main.getProject();
    EXPECT_FALSE (main.canUndo());
    main.performUndo();   // nothing to undo: nothing happens
    EXPECT_EQ (project.getNodes().size(), 1u);

    project.setTempo (141.0);
    main.pushUndoSnapshot();
    EXPECT_TRUE (main.getUndoHistory().isDirty());

    EXPECT_TRUE (main.keyPressed (ctrl ('z')));
    EXPECT_DOUBLE_EQ (project.getTempo(), 120.0);
    // The set-up snapshot counts as the saved one, so undoing to it clears the unsaved mark and
    // the redo below sets it again.
    EXPECT_FALSE (main.getUndoHistory().isDirty());
    ASSERT_EQ (main.getCanvas()->getNodeComponents().size(), 1u);   // the canvas shows the restored Mixer
    // Compares pointers: after a restore the canvas component has to refer to the node the project
    // holds now, not to one from before the undo.
    EXPECT_EQ (main.getCanvas()->getNodeComponents().front()->getNode(), project.getNodes().front().get());

    EXPECT_TRUE (main.keyPressed ({ 'z', juce::ModifierKeys::ctrlModifier | juce::ModifierKeys::shiftModifier, 0 }));
    EXPECT_DOUBLE_EQ (project.getTempo(), 141.0);
    EXPECT_TRUE (main.getUndoHistory().isDirty());
}

// Fixes the pixel layout of the note keyboard with its octave controls and checks that the keys
// scale to the width they get.
TEST_F (MainComponentKeysTest, TheKeyboardStripSitsAboveTheTransportBar)
{
    main.setSize (1600, 1000);
    main.toggleQwertyKeyboard();
    ASSERT_NE (main.getQwertyKeyboard(), nullptr);
    using Rect = juce::Rectangle<int>;
    // The strip takes the bottom 48 pixels, y 952 to 1000. The first 80 pixels of the width hold
    // the octave controls, each 24 wide with gaps of 2: 2 to 26, 28 to 52 and 54 to 78.
    EXPECT_EQ (main.getQwertyKeyboard()->getBounds(), Rect (80, 1000 - 48, 1520, 48));
    EXPECT_EQ (main.octaveDownButton.getBounds(), Rect (2, 1000 - 46, 24, 44));
    EXPECT_EQ (main.octaveLabel.getBounds(), Rect (28, 1000 - 48, 24, 48));
    EXPECT_EQ (main.octaveUpButton.getBounds(), Rect (54, 1000 - 46, 24, 44));
    // The canvas ends at 892, giving up the 48 pixels of the strip and another 60 above it.
    EXPECT_EQ (main.getCanvas()->getBottom(), 1000 - 48 - 60);
    // The label names the strip's lowest note (36) as the keyboard's own key names do.
    auto& keyboard = *main.getQwertyKeyboard();
    // The octave number depends on which octave middle C is given, so it is taken from the
    // keyboard itself. With middle C (60) as C3, note 36 lies two octaves lower and reads C1.
    EXPECT_EQ (main.octaveLabel.getText(),
               juce::MidiMessage::getMidiNoteName (36, true, true, keyboard.getOctaveForMiddleC()));
    EXPECT_EQ (main.octaveLabel.getText(), "C1");
    // Its keys fill the strip from end to end, at either window size.
    for (const auto& size : { juce::Point<int> (1600, 1000), juce::Point<int> (1024, 700) })
    {
        SCOPED_TRACE (size.toString());
        main.setSize (size.x, size.y);
        const auto lowest = keyboard.getRectangleForKey (keyboard.getRangeStart());
        const auto highest = keyboard.getRectangleForKey (keyboard.getRangeEnd());
        // The positions are fractional, so the ends may miss the strip's edges by a pixel or two.
        EXPECT_NEAR (lowest.getX(), 0.0f, 1.0f);
        EXPECT_NEAR (highest.getRight(), (float) keyboard.getWidth(), 2.0f);
    }
    main.setSize (1600, 1000);
    // Two keys are held while the picture is taken, so it shows keys pressed down.
    hold ({ 'Z', 'G' });
    zarpo::testing::saveShot (zarpo::testing::snapshotOf (main), "MainComponent", "qwertyStrip-playing");
    hold ({});
}
