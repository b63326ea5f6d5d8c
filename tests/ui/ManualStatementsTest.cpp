// The manual the program carries says what the program does: every key it names is held against
// the shortcut table, and every mouse gesture of the canvas chapters against the canvas.

#include "composition/GroupNode.h"
#include "composition/MidiOutputNode.h"
#include "composition/Pattern.h"
#include "core/KeyboardShortcutManager.h"
#include "ui/canvas/ConnectionComponent.h"
#include "ui/dialogs/DocViewer.h"
#include "ui/support/CanvasWindowTest.h"
#include "ui/support/SyntheticInput.h"

#include <ZarpoBinaryData.h>

#include <gtest/gtest.h>

#include <functional>
#include <regex>

namespace zarpo
{
namespace
{
using namespace zarpo::testing;

// Reads the manual from the binary data built into the program. A missing resource gives an empty
// string, in which no statement can be found, so the tests fail instead of passing on nothing.
juce::String manualText()
{
    int size = 0;
    const auto* data = ZarpoBinaryData::getNamedResource ("DOCUMENTATION_txt", size);
    return data != nullptr ? juce::String::fromUTF8 (data, size) : juce::String();
}

/** A statement of the manual, word for word, and the keys it names with the command each runs. */
struct KeyStatement
{
    // Looked up with String::contains, which heeds case and punctuation, so a sentence reworded in
    // the manual needs the same change here.
    const char* words;
    // The key as the manual spells it, then the command's name in the shortcut table. Two keys may
    // share a command, as Delete and Backspace do with deleteNode.
    std::vector<std::pair<const char*, const char*>> keys;
};

// The table is used in both directions: from each statement to the shortcut table, and from each
// key found in the manual back to a statement. A new key in the manual therefore needs an entry
// here; one sentence may hold several keys, as the zoom line does with five.
const std::vector<KeyStatement>& keyStatements()
{
    static const std::vector<KeyStatement> statements = {
        { "Press Space to play and Space again to stop.", { { "Space", "playStop" } } },
        { "Save your work with Ctrl+S.", { { "Ctrl+S", "saveProject" } } },
        { "press End (Panic)", { { "End", "panic" } } },
        { "Ctrl+= and Ctrl+- zoom too, Ctrl+F fits every node in the window and Home resets the view. Tab shows or hides the minimap.",
          { { "Ctrl+=", "zoomIn" }, { "Ctrl+-", "zoomOut" }, { "Ctrl+F", "zoomToFit" }, { "Home", "resetView" }, { "Tab", "toggleMinimap" } } },
        { "With a node selected, C opens a list of the nodes it can be connected to and D a list of its connections to remove.",
          { { "C", "connectNode" }, { "D", "disconnectNode" } } },
        { "Delete or Backspace removes the selected nodes", { { "Delete", "deleteNode" }, { "Backspace", "deleteNode" } } },
        { "Ctrl+G groups the selection into one group node and Ctrl+Shift+G ungroups it again.",
          { { "Ctrl+G", "groupNodes" }, { "Ctrl+Shift+G", "ungroupNode" } } },
        { "Escape returns to the top level.", { { "Escape", "exitGroupView" } } },
        { "The MIDI Settings dialog (File menu, Ctrl+.)", { { "Ctrl+.", "midiSettings" } } },
        { "Open it with Ctrl+Shift+M.", { { "Ctrl+Shift+M", "toggleModPanel" } } },
        { "Open the mixer page with Ctrl+Shift+N", { { "Ctrl+Shift+N", "toggleMixer" } } },
        { "Ctrl+Shift+1 to Ctrl+Shift+0 save scenes 1 to 10 and Ctrl+1 to Ctrl+0 recall them",
          { { "Ctrl+Shift+1", "saveScene1" }, { "Ctrl+Shift+0", "saveScene10" }, { "Ctrl+1", "recallScene1" }, { "Ctrl+0", "recallScene10" } } },
        { "The performance view (F11)", { { "F11", "togglePerformance" } } },
        { "Press F11 again to return to the canvas.", { { "F11", "togglePerformance" } } },
        { "open the preset browser with Ctrl+Shift+P", { { "Ctrl+Shift+P", "togglePresets" } } },
        { "Ctrl+N starts a new project, Ctrl+O opens one, Ctrl+S saves and Ctrl+Shift+S saves under a new name.",
          { { "Ctrl+N", "newProject" }, { "Ctrl+O", "openProject" }, { "Ctrl+S", "saveProject" }, { "Ctrl+Shift+S", "saveProjectAs" } } },
        { "File > Export Audio (Ctrl+E)", { { "Ctrl+E", "exportAudio" } } },
        { "Ctrl+K turns the computer keyboard into a music keyboard.", { { "Ctrl+K", "toggleQwerty" } } },
        { "- Space: play or stop. End: panic.", { { "Space", "playStop" }, { "End", "panic" } } },
        { "- Ctrl+Z and Ctrl+Shift+Z: undo and redo.", { { "Ctrl+Z", "undo" }, { "Ctrl+Shift+Z", "redo" } } },
        { "- Ctrl+C, Ctrl+X, Ctrl+V: copy, cut and paste nodes. Delete or Backspace: delete.",
          { { "Ctrl+C", "copy" }, { "Ctrl+X", "cut" }, { "Ctrl+V", "paste" }, { "Delete", "deleteNode" }, { "Backspace", "deleteNode" } } },
        { "- Ctrl+G and Ctrl+Shift+G: group and ungroup.", { { "Ctrl+G", "groupNodes" }, { "Ctrl+Shift+G", "ungroupNode" } } },
        { "- Ctrl+Shift+M, Ctrl+Shift+N, Ctrl+Shift+P: modulation panel, mixer, presets.",
          { { "Ctrl+Shift+M", "toggleModPanel" }, { "Ctrl+Shift+N", "toggleMixer" }, { "Ctrl+Shift+P", "togglePresets" } } },
        { "- Ctrl+=, Ctrl+-, Ctrl+F: zoom in, zoom out, fit to window. Home: reset the view. Tab: minimap. Escape: leave a group.",
          { { "Ctrl+=", "zoomIn" }, { "Ctrl+-", "zoomOut" }, { "Ctrl+F", "zoomToFit" }, { "Home", "resetView" }, { "Tab", "toggleMinimap" },
            { "Escape", "exitGroupView" } } },
        { "- C and D: connect and disconnect the selected node. Ctrl+K: QWERTY keyboard.",
          { { "C", "connectNode" }, { "D", "disconnectNode" }, { "Ctrl+K", "toggleQwerty" } } },
        { "- Ctrl+N, Ctrl+O, Ctrl+S, Ctrl+Shift+S, Ctrl+E: new, open, save, save as, export audio. Ctrl+, and Ctrl+.: audio and MIDI settings.",
          { { "Ctrl+N", "newProject" }, { "Ctrl+O", "openProject" }, { "Ctrl+S", "saveProject" }, { "Ctrl+Shift+S", "saveProjectAs" },
            { "Ctrl+E", "exportAudio" }, { "Ctrl+,", "audioSettings" }, { "Ctrl+.", "midiSettings" } } },
        { "- Ctrl+Shift+T: tooltips. F1: this manual. F11: performance view.",
          { { "Ctrl+Shift+T", "toggleTooltips" }, { "F1", "showDocs" }, { "F11", "togglePerformance" } } },
        { "Tooltips (Ctrl+Shift+T)", { { "Ctrl+Shift+T", "toggleTooltips" } } },
    };
    return statements;
}

/** The key press a manual's key name stands for. */
juce::KeyPress keyFor (const juce::String& name)
{
    // Keys written as words need a key code. A name that is not in this map is taken by its first
    // character below, so a further named key has to be added here.
    static const std::map<juce::String, int> named = {
        { "Space", juce::KeyPress::spaceKey }, { "End", juce::KeyPress::endKey },       { "Home", juce::KeyPress::homeKey },
        { "Tab", juce::KeyPress::tabKey },     { "Escape", juce::KeyPress::escapeKey }, { "Delete", juce::KeyPress::deleteKey },
        { "Backspace", juce::KeyPress::backspaceKey }, { "F1", juce::KeyPress::F1Key }, { "F11", juce::KeyPress::F11Key },
    };
    // Prefixes are taken off in the order the manual writes them, Ctrl before Shift.
    // "Ctrl+Shift+S" leaves "S" with both modifiers set, "Ctrl+=" leaves "=" with one, and "C" has
    // none.
    int modifiers = 0;
    auto rest = name;
    if (rest.startsWith ("Ctrl+"))
    {
        // JUCE's commandModifier is the Ctrl key on Linux and Windows and the Command key on
        // macOS.
        modifiers |= juce::ModifierKeys::commandModifier;
        rest = rest.substring (5);
    }
    if (rest.startsWith ("Shift+"))
    {
        modifiers |= juce::ModifierKeys::shiftModifier;
        rest = rest.substring (6);
    }
    if (const auto found = named.find (rest); found != named.end())
        return juce::KeyPress (found->second, juce::ModifierKeys (modifiers), 0);
    // Letters go in as lower case and Shift is carried by the modifier alone: "Ctrl+Shift+S"
    // becomes the code of 's' with command and shift. Digits and signs pass unchanged.
    return juce::KeyPress ((int) juce::CharacterFunctions::toLowerCase (rest[0]), juce::ModifierKeys (modifiers), 0);
}

/** Every place the manual names a key: combinations with Ctrl, function keys and named keys. */
std::vector<std::pair<int, juce::String>> keyMentions (const juce::String& text)
{
    // The character after Ctrl+ must not be followed by a small letter, so "Ctrl+S" counts and
    // "Ctrl+click" does not; the same rule keeps "Ctrl+Shift+M" from being read as "Ctrl+S". Word
    // borders keep out "Spaces" and "F123". Single letters such as C and D do not match, so only
    // the table covers them.
    static const std::regex mention (R"(Ctrl\+(Shift\+)?[A-Za-z0-9=,.\-](?![a-z])|\bF[0-9]{1,2}\b|\b(Space|End|Home|Tab|Escape|Delete|Backspace)\b)");
    std::vector<std::pair<int, juce::String>> found;
    const auto s = text.toStdString();
    for (auto it = std::sregex_iterator (s.begin(), s.end(), mention); it != std::sregex_iterator(); ++it)
        found.emplace_back ((int) it->position(), juce::String (it->str()));
    return found;
}
} // namespace

// Runs two passes. The first holds each statement against the manual and the shortcut table; the
// second starts from the keys found in the manual and asks for a statement around each, so a key
// sentence added to the manual alone fails the test.
TEST (ManualStatements, EveryKeyTheManualNamesRunsTheCommandItSays)
{
    const auto text = manualText();
    ASSERT_TRUE (text.isNotEmpty());
    const KeyboardShortcutManager shortcuts;

    // Each statement is in the manual, names its keys, and the table runs what it says.
    for (const auto& statement : keyStatements())
    {
        SCOPED_TRACE (statement.words);
        EXPECT_TRUE (text.contains (statement.words)) << "the manual no longer says this";
        for (const auto& [key, command] : statement.keys)
        {
            SCOPED_TRACE (key);
            // Guards the table itself: a key listed beside a sentence that does not name it would
            // check nothing the manual says.
            EXPECT_TRUE (juce::String (statement.words).contains (key));
            // Backspace is the canvas's own second delete key (the canvas test holds it).
            if (juce::String (key) == "Backspace")
                continue;
            EXPECT_EQ (shortcuts.getCommandForKey (keyFor (key)), juce::String (command));
        }
    }

    // Every key the manual names lies in one of those statements, as one of its keys.
    for (const auto& [at, key] : keyMentions (text))
    {
        // Shows up to 40 characters on each side of the mention; jmax keeps the start from going
        // below 0 near the beginning of the text.
        SCOPED_TRACE (key + " at " + juce::String (at) + ": " + text.substring (juce::jmax (0, at - 40), at + 40));
        bool held = false;
        for (const auto& statement : keyStatements())
        {
            const juce::String words (statement.words);
            // The same sentence may stand in the manual more than once, so each occurrence is
            // tried until the mention lies inside one; indexOf returns -1 after the last. The
            // mention must begin within [start, start + length), and it and a listed key must
            // agree up to the end of the shorter one.
            for (int start = text.indexOf (words); start >= 0 && ! held; start = text.indexOf (start + 1, words))
                if (at >= start && at < start + words.length())
                    for (const auto& pair : statement.keys)
                        held = held || juce::String (pair.first).startsWith (key) || key.startsWith (pair.first);
        }
        EXPECT_TRUE (held) << "a key statement the test does not hold";
    }
}

namespace
{
/** A main window with two Patterns on its canvas, watched as the main window watches it. */
class ManualCanvasTest : public CanvasWindowTest, private NodeCanvas::Listener
{
protected:
    // Both Patterns are added by the member initialisers, which run before this body, so the
    // listener hears only what comes after.
    ManualCanvasTest() { canvas.addListener (this); }
    ~ManualCanvasTest() override
    {
        // Takes this listener off before it is destroyed, and closes any menu that would otherwise
        // stay open into the next test.
        canvas.removeListener (this);
        juce::PopupMenu::dismissAllActiveMenus();
    }

    Pattern* a = add<Pattern> ("A", 200.0f, 150.0f);
    Pattern* b = add<Pattern> ("B", 520.0f, 150.0f);

    // Dereferences the lookup, so the node must have a box on the canvas at that moment.
    NodeComponent& box (CompositionNode* node) { return *canvas.findNodeComponentForNode (node); }
    // In the coordinates of the box's parent, which the right-click on the canvas uses as they
    // are.
    juce::Point<float> middleOf (CompositionNode* node) { return box (node).getBoundsInParent().getCentre().toFloat(); }

    // Raised by the callbacks below and not reset between statements, so a check compares with a
    // count taken before its gesture or relies on being the first to cause one.
    int contextMenus = 0, canvasMenus = 0, cablesDeleted = 0, cablesMade = 0;

private:
    void nodeContextMenuRequested (CompositionNode*) override { ++contextMenus; }
    void canvasRightClicked (juce::Point<float>) override { ++canvasMenus; }
    void connectionDeleted (CompositionNode*, CompositionNode*) override { ++cablesDeleted; }
    void connectionCreated (CompositionNode*, CompositionNode*) override { ++cablesMade; }
};

} // namespace

// All gestures run in one test on one window, in table order, and what one leaves behind
// (selection, view, moved or added nodes) is there for the next. A check that depends on a certain
// state sets it up first, for example with select or resetView, and a new one should do the same.
TEST_F (ManualCanvasTest, EveryMouseGestureOfTheCanvasChaptersDoesWhatTheManualSays)
{
    main.setSize (1400, 900);
    const auto text = manualText();
    const auto empty = juce::Point<float> (60.0f, 60.0f);
    const std::vector<std::pair<const char*, std::function<void()>>> statements = {
        { "Click a node to select it: its editor opens in the bottom area.", [&]
          {
              canvas.deselectAll();
              SyntheticMouse (box (a)).click ({ 20.0f, 12.0f });
              EXPECT_EQ (selected(), std::vector<CompositionNode*> { a });
              EXPECT_NE (main.getCurrentEditor(), nullptr);
          } },
        { "Click a node to select it and open its editor.", [&]
          {
              // Node a is still selected from the check before, so the result { b } also shows
              // that a plain click replaces the selection.
              SyntheticMouse (box (b)).click ({ 20.0f, 12.0f });
              EXPECT_EQ (selected(), std::vector<CompositionNode*> { b });
              EXPECT_NE (main.getCurrentEditor(), nullptr);
          } },
        { "Turn the mouse wheel to zoom in and out around the pointer", [&]
          {
              canvas.resetView();
              const juce::Point<float> pointer (400.0f, 300.0f);
              // The world point under the pointer is noted first; after the zoom it must still lie
              // within half a pixel of the pointer.
              const auto world = canvas.screenToWorld (pointer);
              SyntheticMouse (canvas).wheel (pointer, 0.25f);
              EXPECT_GT (canvas.getZoomLevel(), 1.0f);
              EXPECT_LT (canvas.worldToScreen (world).getDistanceFrom (pointer), 0.5f);
              // Twice the first step and the other way, so the zoom passes its starting value of
              // 1.0 and ends below it.
              SyntheticMouse (canvas).wheel (pointer, -0.5f);
              EXPECT_LT (canvas.getZoomLevel(), 1.0f);
          } },
        { "drag with the middle mouse button to move around", [&]
          {
              canvas.resetView();
              // Where the world's origin lies on the screen; panning by (50, 30) has to shift it
              // by exactly that.
              const auto before = canvas.worldToScreen ({});
              SyntheticMouse mouse (canvas);
              mouse.press (empty, juce::ModifierKeys::middleButtonModifier);
              mouse.drag (empty + juce::Point<float> (50.0f, 30.0f));
              mouse.release (empty + juce::Point<float> (50.0f, 30.0f));
              EXPECT_EQ (canvas.worldToScreen ({}), before + juce::Point<float> (50.0f, 30.0f));
              EXPECT_FLOAT_EQ (canvas.getZoomLevel(), 1.0f) << "a drag does not zoom";
          } },
        { "Ctrl+click adds a node to the selection or takes it out again", [&]
          {
              select ({ a });
              const auto ctrl = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::commandModifier);
              SyntheticMouse (box (b)).click ({ 20.0f, 12.0f }, ctrl);
              EXPECT_EQ (selected(), (std::vector<CompositionNode*> { a, b }));
              SyntheticMouse (box (b)).click ({ 20.0f, 12.0f }, ctrl);
              EXPECT_EQ (selected(), std::vector<CompositionNode*> { a });
          } },
        { "dragging across the empty canvas draws a box that selects every node it touches (hold Ctrl to keep the nodes already selected)", [&]
          {
              canvas.resetView();
              // The drag begins 10 pixels outside b's corner, on empty canvas, and ends at its
              // centre. The box drawn thus covers just part of b, which shows that touching is
              // enough.
              const auto around = box (b).getBoundsInParent().toFloat().expanded (10.0f);
              for (const bool ctrl : { false, true })
              {
                  SCOPED_TRACE (ctrl);
                  // Selecting a beforehand makes the two passes differ: without Ctrl only b
                  // remains, with Ctrl a stays and b joins it.
                  select ({ a });
                  SyntheticMouse mouse (canvas);
                  mouse.press (around.getTopLeft(), ctrl ? juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::commandModifier)
                                                         : juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier));
                  mouse.drag (around.getCentre());
                  mouse.release (around.getCentre());
                  EXPECT_EQ (selected(), (ctrl ? std::vector<CompositionNode*> { a, b } : std::vector<CompositionNode*> { b }));
              }
          } },
        { "Drag a node to move it; several selected nodes move together.", [&]
          {
              select ({ a, b });
              // The pointer goes from (20, 12) to (60, 32) on a, a move of (40, 20); b is not
              // under it and must still move by the same amount.
              const auto aAt = box (a).getPosition(), bAt = box (b).getPosition();
              SyntheticMouse mouse (box (a));
              mouse.press ({ 20.0f, 12.0f });
              mouse.drag ({ 60.0f, 32.0f });
              mouse.release ({ 60.0f, 32.0f });
              EXPECT_EQ (box (a).getPosition(), aAt + juce::Point<int> (40, 20));
              EXPECT_EQ (box (b).getPosition(), bAt + juce::Point<int> (40, 20));
          } },
        { "Right-click a node or the empty canvas for more commands", [&]
          {
              // Each menu is closed before the next step, so the second click does not meet an
              // open one. The totals of 1 hold because no statement above right-clicks; one added
              // earlier in the table would change them.
              SyntheticMouse (canvas).click (middleOf (a), juce::ModifierKeys::rightButtonModifier);
              juce::PopupMenu::dismissAllActiveMenus();
              SyntheticMouse (canvas).click (empty, juce::ModifierKeys::rightButtonModifier);
              juce::PopupMenu::dismissAllActiveMenus();
              EXPECT_EQ (contextMenus, 1);
              EXPECT_EQ (canvasMenus, 1);
          } },
        { "right-click or double-click a cable to remove it", [&]
          {
              for (const bool right : { true, false })
              {
                  SCOPED_TRACE (right ? "right-click" : "double-click");
                  // The link is made anew for each pass, because the pass before removed it, and
                  // the canvas then needs a cable component to click on.
                  connect (a, b);
                  canvas.createVisualConnection (&box (a), &box (b), 0, 0);
                  ConnectionComponent* cable = nullptr;
                  // The cable is looked up among the canvas's children; the one used while
                  // dragging is left out, since it stands for no finished connection.
                  for (auto* child : canvas.getChildren())
                      if (auto* c = dynamic_cast<ConnectionComponent*> (child); c != nullptr && c != canvas.getDragCable())
                          cable = c;
                  // Inside a lambda an ASSERT leaves the lambda only, so the later statements
                  // still run.
                  ASSERT_NE (cable, nullptr);
                  const int before = cablesDeleted;
                  if (right)
                      SyntheticMouse (*cable).click ({ 1.0f, 1.0f }, juce::ModifierKeys::rightButtonModifier);
                  else
                      SyntheticMouse (*cable).doubleClick ({ 1.0f, 1.0f });
                  // Work the click left on the message queue runs here, before the count and the
                  // link are checked.
                  deliverPostedMessages();
                  EXPECT_EQ (cablesDeleted, before + 1);
                  EXPECT_FALSE (connected (a, b));
              }
          } },
        { "Double-click a group to look inside", [&]
          {
              auto* group = add<GroupNode> ("G", 300.0f, 500.0f);
              SyntheticMouse (box (group)).doubleClick ({ 20.0f, 12.0f });
              EXPECT_EQ (canvas.getOpenGroupId(), group->id.toString());
              // Back to the top level, where the next check needs the box of a.
              canvas.exitGroupView();
          } },
        { "Drag from an output pin to an input pin to make a connection.", [&]
          {
              auto* output = add<MidiOutputNode> ("Out", 700.0f, 420.0f);
              const int before = cablesMade;
              SyntheticMouse mouse (box (a));
              const auto from = box (a).getOutputPortPosition (0);
              // The mouse works in the coordinates of a's box, so the pin of the other box is
              // converted into them.
              const auto to = box (a).getLocalPoint (&box (output), box (output).getInputPortPosition (0));
              mouse.press (from);
              EXPECT_NE (canvas.getDragCable(), nullptr) << "a cable follows the pointer";
              mouse.drag ((from + to) * 0.5f);
              mouse.drag (to);
              mouse.release (to);
              EXPECT_EQ (cablesMade, before + 1);
          } },
    };
    // A sentence missing from the manual ends the whole test, since that ASSERT sits in the test
    // body; a check that fails inside its lambda lets the loop go on.
    for (const auto& [words, check] : statements)
    {
        SCOPED_TRACE (words);
        ASSERT_TRUE (text.contains (words)) << "the manual no longer says this";
        check();
    }
}
} // namespace zarpo
