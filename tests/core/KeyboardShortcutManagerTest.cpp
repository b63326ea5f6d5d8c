/*
 * Checks the shortcut table: its defaults, lookup from key to command and back, rebinding,
 * conflicts, change notifications and the saved XML form. Most tests build a manager with the
 * default table, change bindings through it, and then look at the command list, the lookup result
 * or the state element. A binding counts as custom only while its current key differs from the
 * default, and that same difference decides what is saved. Commands keep their registration order,
 * which also settles who wins when two share a key.
 */
#include "core/KeyboardShortcutManager.h"

#include "support/StringPrinting.h"

#include <gtest/gtest.h>

using zarpo::KeyboardShortcutManager;

namespace
{
// The framework's key codes and modifier flags on Linux, written out so the table is checked
// against the numbers the preferences file holds.
constexpr int extended = 1 << 28;
constexpr int spaceKey = 32, tabKey = 9, escapeKey = 27;
// The low byte does not reach bit 28, so adding gives the same number as combining with OR.
constexpr int deleteKey = extended + 0xFF, homeKey = extended + 0x50, endKey = extended + 0x57;
constexpr int f1Key = extended + 0xBE, f11Key = extended + 0xC8;
// Each modifier is its own bit, so they combine with OR: ctrl | shift is 3.
constexpr int shift = 1, ctrl = 2, alt = 4;

// The text character is left at 0, which JUCE's KeyPress comparison accepts against any other text
// character. Two keys then match on key code and modifiers.
juce::KeyPress key (int keyCode, int modifiers = 0)
{
    return juce::KeyPress (keyCode, juce::ModifierKeys (modifiers), 0);
}

// The manager holds a pointer to the listener. The counters are declared after the manager and so
// destroyed before it, which is why tests remove them at the end.
struct ChangeCounter : KeyboardShortcutManager::Listener
{
    void shortcutsChanged() override { ++count; }
    int count = 0;
};

// Holds bare pointers and owns no text, so what they point to must outlive the row.
struct Row
{
    const char* id;
    const char* name;
    const char* category;
    int keyCode, modifiers;
};
} // namespace

TEST (KeyboardShortcutManager, DefaultTableInRegistrationOrder)
{
    std::vector<Row> expected = {
        { "newProject", "New Project", "File", 'n', ctrl },
        { "openProject", "Open...", "File", 'o', ctrl },
        { "saveProject", "Save", "File", 's', ctrl },
        { "saveProjectAs", "Save As...", "File", 's', ctrl | shift },
        { "exportAudio", "Export Audio...", "File", 'e', ctrl },
        { "audioSettings", "Audio Settings", "File", 44, ctrl },
        { "midiSettings", "MIDI Settings", "File", 46, ctrl },
        { "undo", "Undo", "Edit", 'z', ctrl },
        { "redo", "Redo", "Edit", 'z', ctrl | shift },
        { "copy", "Copy", "Edit", 'c', ctrl },
        { "cut", "Cut", "Edit", 'x', ctrl },
        { "paste", "Paste", "Edit", 'v', ctrl },
        { "deleteNode", "Delete", "Edit", deleteKey, 0 },
        { "groupNodes", "Group Selection", "Edit", 'g', ctrl },
        { "ungroupNode", "Ungroup", "Edit", 'g', ctrl | shift },
        { "playStop", "Play / Stop", "Transport", spaceKey, 0 },
        { "panic", "Panic", "Transport", endKey, 0 },
        { "zoomIn", "Zoom In", "View", 61, ctrl },
        { "zoomOut", "Zoom Out", "View", 45, ctrl },
        { "zoomToFit", "Fit to Window", "View", 'f', ctrl },
        { "toggleModPanel", "Modulation Matrix", "View", 'm', ctrl | shift },
        { "toggleMixer", "Mixer", "View", 'n', ctrl | shift },
        { "togglePresets", "Presets", "View", 'p', ctrl | shift },
        { "toggleTooltips", "Tooltips", "View", 't', ctrl | shift },
        { "showDocs", "Documentation", "View", f1Key, 0 },
        { "togglePerformance", "Performance View", "View", f11Key, 0 },
        { "exitGroupView", "Exit Group View", "Canvas", escapeKey, 0 },
        { "resetView", "Reset View", "Canvas", homeKey, 0 },
        { "toggleMinimap", "Toggle Minimap", "Canvas", tabKey, 0 },
        { "toggleQwerty", "QWERTY Keyboard", "Canvas", 'k', ctrl },
        { "connectNode", "Connect Selected Node", "Canvas", 'c', 0 },
        { "disconnectNode", "Disconnect Selected Node", "Canvas", 'd', 0 },
    };
    std::vector<std::string> sceneIds, sceneNames;   // keep the texts alive for the rows
    for (int n = 1; n <= 10; ++n)
    {
        sceneIds.push_back ("recallScene" + std::to_string (n));
        sceneNames.push_back ("Recall Scene " + std::to_string (n));
        sceneIds.push_back ("saveScene" + std::to_string (n));
        sceneNames.push_back ("Save Scene " + std::to_string (n));
    }
    // Runs as a second loop, once both vectors are complete. Taking c_str while they still grow
    // would leave dangling pointers, since a reallocation moves the strings and short ones keep
    // their characters inside the object.
    for (int n = 1; n <= 10; ++n)
    {
        // Scene 10 sits on the digit 0, the other scenes on their own digit: 3 gives '0' + 3,
        // which is '3'.
        const int digit = n == 10 ? '0' : '0' + n;
        // Each scene adds two texts, recall and then save, so scene 3 finds them at 4 and 5.
        const auto i = (size_t) (n - 1) * 2;
        expected.push_back ({ sceneIds[i].c_str(), sceneNames[i].c_str(), "Scenes", digit, ctrl });
        expected.push_back ({ sceneIds[i + 1].c_str(), sceneNames[i + 1].c_str(), "Scenes", digit, ctrl | shift });
    }

    const KeyboardShortcutManager manager;
    const auto& commands = manager.getCommands();
    // There are 32 fixed rows and 10 scenes with two commands each, 52 in all. Both sizes must
    // hold before the loop indexes the two lists together.
    ASSERT_EQ (commands.size(), 52u);
    ASSERT_EQ (expected.size(), 52u);
    for (size_t i = 0; i < expected.size(); ++i)
    {
        const auto& e = expected[i];
        const auto& c = commands[i];
        SCOPED_TRACE (e.id);
        EXPECT_EQ (c.id, e.id);
        EXPECT_EQ (c.name, e.name);
        EXPECT_EQ (c.category, e.category);
        EXPECT_EQ (c.defaultKey.getKeyCode(), e.keyCode);
        EXPECT_EQ (c.defaultKey.getModifiers().getRawFlags(), e.modifiers);
        EXPECT_EQ (c.currentKey, c.defaultKey);
        EXPECT_FALSE (c.custom);
    }
    // Categories come in the order in which their first command was registered, not
    // alphabetically.
    EXPECT_EQ (manager.getCategories().joinIntoString (","), "File,Edit,Transport,View,Canvas,Scenes");
    EXPECT_EQ (manager.getCommandsForCategory ("Transport").size(), 2u);
    EXPECT_EQ (manager.getCommandsForCategory ("Transport")[1]->id, "panic");
    // Category names are case-sensitive, and an unknown one gives an empty list.
    EXPECT_TRUE (manager.getCommandsForCategory ("transport").empty());
    EXPECT_FALSE (manager.hasCustomBindings());
}

TEST (KeyboardShortcutManager, KeysMeanTheirCommands)
{
    struct Case
    {
        const char* name;
        bool qwertyActive;
        juce::KeyPress pressed;
        const char* expected;
    };
    // Modifiers must match exactly, so Ctrl+Alt+Z finds nothing although Ctrl+Z is bound, while
    // the case of a letter is ignored. With the computer keyboard on, plain C loses its command,
    // yet Space, Escape and F11, which have no Ctrl either, keep theirs.
    const Case cases[] = {
        { "Ctrl+Z", false, key ('z', ctrl), "undo" },
        { "Ctrl+Shift+Z", false, key ('z', ctrl | shift), "redo" },
        { "upper-case Z with Ctrl", false, key ('Z', ctrl), "undo" },
        { "Ctrl+Alt+Z is nothing", false, key ('z', ctrl | alt), "" },
        { "Ctrl+3", false, key ('3', ctrl), "recallScene3" },
        { "Ctrl+Shift+0", false, key ('0', ctrl | shift), "saveScene10" },
        { "Ctrl+0", false, key ('0', ctrl), "recallScene10" },
        { "plain C, keyboard off", false, key ('c'), "connectNode" },
        { "plain D upper case, keyboard off", false, key ('D'), "disconnectNode" },
        { "no key", false, juce::KeyPress(), "" },
        { "plain C, keyboard on", true, key ('c'), "" },
        { "plain 5, keyboard on", true, key ('5'), "" },
        { "Shift+C, keyboard on", true, key ('C', shift), "" },
        { "Space, keyboard on", true, key (spaceKey), "playStop" },
        { "Ctrl+S, keyboard on", true, key ('s', ctrl), "saveProject" },
        { "Ctrl+3, keyboard on", true, key ('3', ctrl), "recallScene3" },
        { "Escape, keyboard on", true, key (escapeKey), "exitGroupView" },
        { "F11, keyboard on", true, key (f11Key), "togglePerformance" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        KeyboardShortcutManager manager;
        manager.setQwertyActive (c.qwertyActive);
        EXPECT_EQ (manager.getCommandForKey (c.pressed), c.expected);
    }
}

// Asks about one named command directly, so plain C still matches connectNode here, although
// getCommandForKey returns an empty id for it while the computer keyboard is on. An extra Shift
// still breaks the match.
TEST (KeyboardShortcutManager, IsCommandIgnoresTheComputerKeyboard)
{
    KeyboardShortcutManager manager;
    manager.setQwertyActive (true);
    EXPECT_TRUE (manager.isCommand (key ('C'), "connectNode"));
    EXPECT_FALSE (manager.isCommand (key ('c', shift), "connectNode"));
    EXPECT_FALSE (manager.isCommand (key ('c'), "noSuchCommand"));
}

TEST (KeyboardShortcutManager, UnbindingAndRebindingMarkOnlyRealChangesCustom)
{
    KeyboardShortcutManager manager;
    ChangeCounter changes;
    manager.addListener (&changes);

    // A default-constructed KeyPress means no key. It differs from the default, so the command
    // becomes custom.
    manager.setKeyForCommand ("undo", juce::KeyPress());
    // Position 7 is undo: the seven File commands, 0 to 6, are registered before it.
    EXPECT_TRUE (manager.getCommands()[7].custom);
    EXPECT_EQ (manager.getShortcutDescription ("undo"), "");
    EXPECT_EQ (manager.getCommandForKey (key ('z', ctrl)), "");
    auto state = manager.getState();
    ASSERT_EQ (state->getNumChildElements(), 1);
    const auto* saved = state->getChildElement (0);
    EXPECT_EQ (saved->getTagName(), "Binding");
    EXPECT_EQ (saved->getStringAttribute ("command"), "undo");
    // Being unbound has its own attribute, because a binding with key code 0 alone is ignored on
    // loading.
    EXPECT_EQ (saved->getIntAttribute ("unbound"), 1);
    EXPECT_FALSE (saved->hasAttribute ("keyCode"));

    // Upper-case Z equals the default lower-case z, so this clears the custom mark and the saved
    // state becomes empty.
    manager.setKeyForCommand ("undo", key ('Z', ctrl));
    EXPECT_FALSE (manager.getCommands()[7].custom);
    EXPECT_FALSE (manager.hasCustomBindings());
    EXPECT_EQ (manager.getState()->getNumChildElements(), 0);

    manager.setKeyForCommand ("noSuchCommand", key ('q', ctrl));
    // Unbinding and rebinding send one change each; the unknown id sends none.
    EXPECT_EQ (changes.count, 2) << "an unknown id sent a change";
    manager.removeListener (&changes);
}

TEST (KeyboardShortcutManager, DescriptionsAndConflicts)
{
    KeyboardShortcutManager manager;
    EXPECT_EQ (manager.getShortcutDescription ("saveProject"), key ('s', ctrl).getTextDescriptionWithIcons());
    EXPECT_NE (manager.getShortcutDescription ("saveProject"), "");
    EXPECT_EQ (manager.getShortcutDescription ("noSuchCommand"), "");

    // The second argument names the command being edited, which is left out of the search so that
    // it cannot conflict with its own key.
    EXPECT_EQ (manager.findConflict (key ('s', ctrl), "saveProjectAs"), "saveProject");
    EXPECT_EQ (manager.findConflict (key ('s', ctrl), "saveProject"), "");
    // No key conflicts with nothing, otherwise all unbound commands would clash with each other.
    EXPECT_EQ (manager.findConflict (juce::KeyPress(), "saveProject"), "");

    // Two commands on one key: the earlier one wins everywhere.
    manager.setKeyForCommand ("redo", key ('z', ctrl));
    EXPECT_EQ (manager.getCommandForKey (key ('z', ctrl)), "undo");
    EXPECT_EQ (manager.findConflict (key ('z', ctrl), "paste"), "undo");
    // With undo left out, the search goes on to the later holder of the same key.
    EXPECT_EQ (manager.findConflict (key ('z', ctrl), "undo"), "redo");
}

TEST (KeyboardShortcutManager, ResettingBringsTheDefaultsBack)
{
    KeyboardShortcutManager manager;
    ChangeCounter changes;
    manager.addListener (&changes);
    manager.setKeyForCommand ("undo", key ('u', ctrl));
    manager.setKeyForCommand ("redo", juce::KeyPress());

    manager.resetCommand ("undo");
    EXPECT_EQ (manager.getCommandForKey (key ('z', ctrl)), "undo");
    EXPECT_EQ (manager.getCommandForKey (key ('u', ctrl)), "");
    // Resetting undo leaves redo unbound, so a custom binding remains.
    EXPECT_TRUE (manager.hasCustomBindings());
    manager.resetCommand ("noSuchCommand");
    // Two rebindings and one reset make 3; resetting an unknown id adds nothing.
    // resetAllToDefaults below adds one more.
    EXPECT_EQ (changes.count, 3);

    manager.resetAllToDefaults();
    EXPECT_FALSE (manager.hasCustomBindings());
    EXPECT_EQ (manager.getCommandForKey (key ('z', ctrl | shift)), "redo");
    EXPECT_EQ (changes.count, 4);
    manager.removeListener (&changes);
}

TEST (KeyboardShortcutManager, StateRoundTripsThroughThePreferencesText)
{
    KeyboardShortcutManager source;
    source.setKeyForCommand ("zoomIn", key ('=', ctrl | shift));
    source.setKeyForCommand ("newProject", key ('n', ctrl | alt));
    source.setKeyForCommand ("panic", juce::KeyPress());
    source.setKeyForCommand ("undo", key ('z', ctrl));   // the default: not saved

    // Goes through text and back, so the test also covers how the attributes are written and
    // parsed, not just the element in memory.
    const auto text = source.getState()->toString();
    const auto xml = juce::parseXML (text);
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "KeyboardShortcuts");
    // Four keys were set, but undo got its default back and so is not written.
    ASSERT_EQ (xml->getNumChildElements(), 3);
    EXPECT_EQ (xml->getChildElement (0)->getStringAttribute ("command"), "newProject");   // registration order
    EXPECT_EQ (xml->getChildElement (0)->getIntAttribute ("keyCode"), 'n');
    EXPECT_EQ (xml->getChildElement (0)->getIntAttribute ("modifiers"), ctrl | alt);

    KeyboardShortcutManager loaded;
    loaded.setKeyForCommand ("copy", key ('k', ctrl | alt));   // dropped: the load starts from the defaults
    ChangeCounter changes;
    loaded.addListener (&changes);
    loaded.setState (xml.get());
    // Loading sends a single change for the whole table, although three bindings differ from the
    // defaults.
    EXPECT_EQ (changes.count, 1);
    for (const auto& c : source.getCommands())
    {
        SCOPED_TRACE (c.id);
        EXPECT_EQ (loaded.getKeyForCommand (c.id), c.currentKey);
        // The subtraction turns the element's address into its index. This works only because the
        // loop takes a reference into the same vector that getCommands returns; a copy would have
        // an unrelated address.
        EXPECT_EQ (loaded.getCommands()[(size_t) (&c - source.getCommands().data())].custom, c.custom);
    }
    loaded.removeListener (&changes);
}

TEST (KeyboardShortcutManager, DamagedStateLeavesTheDefaults)
{
    struct Case
    {
        const char* name;
        const char* xml;
    };
    // The entries aim at undo or at Ctrl+Q, since 113 is the code of 'q'. A wrongly accepted one
    // would therefore move undo off Ctrl+Z or give Ctrl+Q a command, and the checks below look at
    // both.
    const Case cases[] = {
        { "unknown command", R"(<KeyboardShortcuts><Binding command="launchRocket" keyCode="113" modifiers="2"/></KeyboardShortcuts>)" },
        { "key code 0 without unbound", R"(<KeyboardShortcuts><Binding command="undo" keyCode="0" modifiers="2"/></KeyboardShortcuts>)" },
        { "no key code at all", R"(<KeyboardShortcuts><Binding command="undo"/></KeyboardShortcuts>)" },
        { "other child tags", R"(<KeyboardShortcuts><Shortcut command="undo" keyCode="113" modifiers="2"/></KeyboardShortcuts>)" },
        { "no command", R"(<KeyboardShortcuts><Binding keyCode="113" modifiers="2"/></KeyboardShortcuts>)" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        KeyboardShortcutManager manager;
        // The parsed element is a temporary that lives until the end of this statement, so the
        // pointer is valid during the call only.
        manager.setState (juce::parseXML (c.xml).get());
        EXPECT_FALSE (manager.hasCustomBindings());
        EXPECT_EQ (manager.getCommandForKey (key ('z', ctrl)), "undo");
        EXPECT_EQ (manager.getCommandForKey (key ('q', ctrl)), "");
    }

    KeyboardShortcutManager manager;
    manager.setKeyForCommand ("undo", key ('u', ctrl));
    ChangeCounter changes;
    manager.addListener (&changes);
    // Null means that nothing was saved: the current bindings stay and no change is sent. An
    // element without usable bindings, as in the cases above, leaves the defaults instead.
    manager.setState (nullptr);
    EXPECT_EQ (changes.count, 0);
    EXPECT_EQ (manager.getCommandForKey (key ('u', ctrl)), "undo") << "a missing element reset the table";
    manager.removeListener (&changes);
}

// Key code 90 is 'Z' while the default is 'z'. The custom mark has to come from comparing keys
// without regard to case, not from the mere presence of a saved entry.
TEST (KeyboardShortcutManager, SavedKeyEqualToTheDefaultIsNotCustom)
{
    KeyboardShortcutManager manager;
    manager.setState (juce::parseXML (R"(<KeyboardShortcuts><Binding command="undo" keyCode="90" modifiers="2"/></KeyboardShortcuts>)").get());
    EXPECT_FALSE (manager.hasCustomBindings()) << "upper-case Z is the default key";
    EXPECT_EQ (manager.getCommandForKey (key ('z', ctrl)), "undo");
}
