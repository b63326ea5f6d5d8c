/*
 * Keeps a table of commands, each with a default and a current key, and answers lookups from
 * command to key and back. The constructor fills it, and lookups and category lists follow that
 * order. Rebinding, resetting and loading change only the current key and the custom flag, then
 * notify the listeners. Only custom bindings are saved, so loading first puts every command back
 * to its default. A key code of 0 means unbound, and such a command never matches a pressed key.
 */
#include "core/KeyboardShortcutManager.h"

#include <algorithm>

namespace zarpo
{
namespace
{
constexpr int shift = juce::ModifierKeys::shiftModifier;
// This flag is the Command key on macOS and Ctrl on other desktops, so one table of defaults
// serves both.
constexpr int ctrl = juce::ModifierKeys::commandModifier;
constexpr int ctrlShift = ctrl | shift;
// Keyboard modifiers only; a ModifierKeys value can carry mouse button flags as well.
constexpr int anyModifier = juce::ModifierKeys::shiftModifier | juce::ModifierKeys::ctrlModifier
                            | juce::ModifierKeys::commandModifier | juce::ModifierKeys::altModifier;

int foldCase (int keyCode) noexcept
{
    // Only A to Z is folded, other codes pass unchanged: 'S' is 83 - 65 + 97 = 115, which is 's'.
    return keyCode >= 'A' && keyCode <= 'Z' ? keyCode - 'A' + 'a' : keyCode;
}

bool isLetterOrDigit (int keyCode) noexcept
{
    return (keyCode >= 'a' && keyCode <= 'z') || (keyCode >= 'A' && keyCode <= 'Z') || (keyCode >= '0' && keyCode <= '9');
}

juce::KeyPress key (int keyCode, int modifiers = 0)
{
    // The text character stays 0, since keysMatch compares only the key code and the modifiers.
    return juce::KeyPress (keyCode, juce::ModifierKeys (modifiers), 0);
}
} // namespace

KeyboardShortcutManager::KeyboardShortcutManager()
{
    registerDefaults();
}

void KeyboardShortcutManager::registerDefaults()
{
    // The id is what getState writes and setState looks up, so renaming one makes setState skip
    // bindings saved under the old id.
    registerCommand ("newProject", "New Project", "File", key ('n', ctrl));
    registerCommand ("openProject", "Open...", "File", key ('o', ctrl));
    registerCommand ("saveProject", "Save", "File", key ('s', ctrl));
    registerCommand ("saveProjectAs", "Save As...", "File", key ('s', ctrlShift));
    registerCommand ("exportAudio", "Export Audio...", "File", key ('e', ctrl));
    registerCommand ("audioSettings", "Audio Settings", "File", key (',', ctrl));
    registerCommand ("midiSettings", "MIDI Settings", "File", key ('.', ctrl));

    registerCommand ("undo", "Undo", "Edit", key ('z', ctrl));
    registerCommand ("redo", "Redo", "Edit", key ('z', ctrlShift));
    registerCommand ("copy", "Copy", "Edit", key ('c', ctrl));
    registerCommand ("cut", "Cut", "Edit", key ('x', ctrl));
    registerCommand ("paste", "Paste", "Edit", key ('v', ctrl));
    registerCommand ("deleteNode", "Delete", "Edit", key (juce::KeyPress::deleteKey));
    registerCommand ("groupNodes", "Group Selection", "Edit", key ('g', ctrl));
    registerCommand ("ungroupNode", "Ungroup", "Edit", key ('g', ctrlShift));

    registerCommand ("playStop", "Play / Stop", "Transport", key (juce::KeyPress::spaceKey));
    registerCommand ("panic", "Panic", "Transport", key (juce::KeyPress::endKey));

    registerCommand ("zoomIn", "Zoom In", "View", key ('=', ctrl));
    registerCommand ("zoomOut", "Zoom Out", "View", key ('-', ctrl));
    registerCommand ("zoomToFit", "Fit to Window", "View", key ('f', ctrl));
    registerCommand ("toggleModPanel", "Modulation Matrix", "View", key ('m', ctrlShift));
    registerCommand ("toggleMixer", "Mixer", "View", key ('n', ctrlShift));
    registerCommand ("togglePresets", "Presets", "View", key ('p', ctrlShift));
    registerCommand ("toggleTooltips", "Tooltips", "View", key ('t', ctrlShift));
    registerCommand ("showDocs", "Documentation", "View", key (juce::KeyPress::F1Key));
    registerCommand ("togglePerformance", "Performance View", "View", key (juce::KeyPress::F11Key));

    registerCommand ("exitGroupView", "Exit Group View", "Canvas", key (juce::KeyPress::escapeKey));
    registerCommand ("resetView", "Reset View", "Canvas", key (juce::KeyPress::homeKey));
    registerCommand ("toggleMinimap", "Toggle Minimap", "Canvas", key (juce::KeyPress::tabKey));
    registerCommand ("toggleQwerty", "QWERTY Keyboard", "Canvas", key ('k', ctrl));
    // These two defaults are bare letters, so getCommandForKey withholds them while qwertyActive
    // is set.
    registerCommand ("connectNode", "Connect Selected Node", "Canvas", key ('c'));
    registerCommand ("disconnectNode", "Disconnect Selected Node", "Canvas", key ('d'));

    for (int n = 1; n <= 10; ++n)
    {
        const int digit = '0' + n % 10;   // scene 10 sits on the 0 key
        const juce::String number (n);
        registerCommand ("recallScene" + number, "Recall Scene " + number, "Scenes", key (digit, ctrl));
        registerCommand ("saveScene" + number, "Save Scene " + number, "Scenes", key (digit, ctrlShift));
    }
}

void KeyboardShortcutManager::registerCommand (const juce::String& id, const juce::String& name,
                                               const juce::String& category, const juce::KeyPress& defaultKey)
{
    // The current key starts equal to the default, hence not custom. Ids are not checked for
    // repeats, and find returns the first match, so each id should be registered once.
    commands.push_back ({ id, name, category, defaultKey, defaultKey, false });
}

KeyboardShortcutManager::ShortcutCommand* KeyboardShortcutManager::find (const juce::String& id)
{
    for (auto& c : commands)
        if (c.id == id)
            return &c;
    return nullptr;
}

const KeyboardShortcutManager::ShortcutCommand* KeyboardShortcutManager::find (const juce::String& id) const
{
    // The other overload only reads the table, so casting const away here modifies nothing.
    return const_cast<KeyboardShortcutManager*> (this)->find (id);
}

bool KeyboardShortcutManager::keysMatch (const juce::KeyPress& a, const juce::KeyPress& b) noexcept
{
    // Modifiers must agree exactly, which keeps Ctrl+S apart from Ctrl+Shift+S, while a letter
    // reported as a capital still matches a binding stored in lower case.
    return foldCase (a.getKeyCode()) == foldCase (b.getKeyCode())
           && a.getModifiers().getRawFlags() == b.getModifiers().getRawFlags();
}

juce::KeyPress KeyboardShortcutManager::getKeyForCommand (const juce::String& id) const
{
    const auto* c = find (id);
    // An unknown id and an unbound command both yield a key with code 0, so a caller cannot tell
    // them apart here.
    return c != nullptr ? c->currentKey : juce::KeyPress();
}

juce::String KeyboardShortcutManager::getCommandForKey (const juce::KeyPress& pressed) const
{
    if (pressed.getKeyCode() == 0)
        return {};
    // Only unmodified letters and digits give way: Ctrl+C still copies, and keys such as Space and
    // Delete keep their commands.
    if (qwertyActive && (pressed.getModifiers().getRawFlags() & anyModifier) == 0
        && isLetterOrDigit (pressed.getKeyCode()))
        return {};   // those keys play notes
    // When two commands share a key, the one registered first wins. setKeyForCommand accepts such
    // duplicates; findConflict is the way to ask beforehand.
    for (const auto& c : commands)
        if (c.currentKey.getKeyCode() != 0 && keysMatch (c.currentKey, pressed))
            return c.id;
    return {};
}

bool KeyboardShortcutManager::isCommand (const juce::KeyPress& pressed, const juce::String& id) const
{
    const auto* c = find (id);
    // Asks about one command directly, so qwertyActive plays no part and a shared key matches each
    // of its commands.
    return c != nullptr && c->currentKey.getKeyCode() != 0 && keysMatch (c->currentKey, pressed);
}

juce::String KeyboardShortcutManager::getShortcutDescription (const juce::String& id) const
{
    const auto* c = find (id);
    if (c == nullptr || c->currentKey.getKeyCode() == 0)
        return {};
    return c->currentKey.getTextDescriptionWithIcons();
}

juce::String KeyboardShortcutManager::findConflict (const juce::KeyPress& pressed, const juce::String& excludedId) const
{
    if (pressed.getKeyCode() == 0)
        return {};
    // The excluded command is normally the one being rebound; its own present key would otherwise
    // be reported as a conflict.
    for (const auto& c : commands)
        if (c.id != excludedId && c.currentKey.getKeyCode() != 0 && keysMatch (c.currentKey, pressed))
            return c.id;
    return {};
}

bool KeyboardShortcutManager::hasCustomBindings() const
{
    return std::any_of (commands.begin(), commands.end(), [] (const auto& c) { return c.custom; });
}

juce::StringArray KeyboardShortcutManager::getCategories() const
{
    juce::StringArray categories;
    // Categories come out in the order they were first registered, so File leads and Scenes ends
    // the list of defaults.
    for (const auto& c : commands)
        categories.addIfNotAlreadyThere (c.category);
    return categories;
}

std::vector<const KeyboardShortcutManager::ShortcutCommand*>
KeyboardShortcutManager::getCommandsForCategory (const juce::String& category) const
{
    // The pointers refer into the table itself, so they show later rebindings and must not outlive
    // the manager.
    std::vector<const ShortcutCommand*> result;
    for (const auto& c : commands)
        if (c.category == category)
            result.push_back (&c);
    return result;
}

void KeyboardShortcutManager::setKeyForCommand (const juce::String& id, const juce::KeyPress& newKey)
{
    auto* c = find (id);
    if (c == nullptr)
        return;
    c->currentKey = newKey;
    // Two unbound keys count as equal even if their modifiers differ, which keysMatch alone would
    // call a change. Setting a command back to its default key clears the flag, so it is no longer
    // saved.
    const bool bothUnbound = newKey.getKeyCode() == 0 && c->defaultKey.getKeyCode() == 0;
    c->custom = ! bothUnbound && ! keysMatch (newKey, c->defaultKey);
    notifyChanged();
}

void KeyboardShortcutManager::resetCommand (const juce::String& id)
{
    auto* c = find (id);
    if (c == nullptr)
        return;
    c->currentKey = c->defaultKey;
    c->custom = false;
    notifyChanged();
}

void KeyboardShortcutManager::resetAllToDefaults()
{
    for (auto& c : commands)
    {
        c.currentKey = c.defaultKey;
        c.custom = false;
    }
    // One call after the loop, so listeners hear of the reset once and not once per command.
    notifyChanged();
}

std::unique_ptr<juce::XmlElement> KeyboardShortcutManager::getState() const
{
    auto state = std::make_unique<juce::XmlElement> ("KeyboardShortcuts");
    for (const auto& c : commands)
    {
        // Since defaults are left out, a command the user never rebound follows its registered
        // default, even if that default changes later.
        if (! c.custom)
            continue;
        auto* binding = state->createNewChildElement ("Binding");
        binding->setAttribute ("command", c.id);
        if (c.currentKey.getKeyCode() != 0)
        {
            binding->setAttribute ("keyCode", c.currentKey.getKeyCode());
            binding->setAttribute ("modifiers", c.currentKey.getModifiers().getRawFlags());
        }
        else
        {
            // Needs an attribute of its own, because setState skips a binding that has neither
            // this nor a key code.
            binding->setAttribute ("unbound", 1);
        }
    }
    return state;
}

void KeyboardShortcutManager::setState (const juce::XmlElement* state)
{
    // Null keeps the present bindings and notifies nobody, whereas an element without Binding
    // children resets every command.
    if (state == nullptr)
        return;

    // The saved element lists only custom bindings, so without this reset earlier rebindings would
    // survive for commands it does not mention.
    for (auto& c : commands)
    {
        c.currentKey = c.defaultKey;
        c.custom = false;
    }

    for (const auto* binding : state->getChildWithTagNameIterator ("Binding"))
    {
        auto* c = find (binding->getStringAttribute ("command"));
        // An id that is not registered is passed over, and the remaining bindings still load.
        if (c == nullptr)
            continue;
        if (binding->getBoolAttribute ("unbound"))
        {
            c->currentKey = juce::KeyPress();
            c->custom = true;
            continue;
        }
        const int keyCode = binding->getIntAttribute ("keyCode", 0);
        const int modifiers = binding->getIntAttribute ("modifiers", 0);
        if (keyCode == 0)
            continue;
        c->currentKey = key (keyCode, modifiers);
        // Worked out afresh, not taken from the element: a saved key that equals the present
        // default counts as default and is not written again.
        c->custom = ! keysMatch (c->currentKey, c->defaultKey);
    }
    notifyChanged();
}

void KeyboardShortcutManager::notifyChanged()
{
    // Callers reach this after their changes are complete, so a listener that reads keys back sees
    // the final table.
    listeners.call ([] (Listener& l) { l.shortcutsChanged(); });
}
} // namespace zarpo
