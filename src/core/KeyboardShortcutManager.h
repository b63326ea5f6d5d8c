#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

namespace zarpo
{
/** The program's keyboard commands: each has a fixed id, a default key and the key in force. [msg] */
class KeyboardShortcutManager
{
public:
    struct ShortcutCommand
    {
        juce::String id;            // stored under this, such as "undo"
        juce::String name;          // shown, such as "Undo"
        juce::String category;      // "File", "Edit", "Transport", "View", "Canvas" or "Scenes"
        juce::KeyPress defaultKey;
        juce::KeyPress currentKey;  // key code 0: unbound
        bool custom = false;        // differs from the default; only these are saved
    };

    class Listener
    {
    public:
        virtual ~Listener() = default;
        /** After every change of current keys. */
        virtual void shortcutsChanged() = 0;
    };

    /** Fills the default table. */
    KeyboardShortcutManager();

    /** While the computer keyboard plays notes, plain letters and digits are not commands. */
    void setQwertyActive (bool active) noexcept { qwertyActive = active; }

    /** Key codes equal with A to Z folded to lower case, modifier flags exactly equal. */
    static bool keysMatch (const juce::KeyPress& a, const juce::KeyPress& b) noexcept;

    /** An empty key press for an id that names no command. */
    juce::KeyPress getKeyForCommand (const juce::String& id) const;
    /** The id the key press means now, or empty text. */
    juce::String getCommandForKey (const juce::KeyPress& key) const;
    /** Whether the key press is this command's current key, whatever the computer keyboard does. */
    bool isCommand (const juce::KeyPress& key, const juce::String& id) const;
    /** Empty for an unbound command or an unknown id. */
    juce::String getShortcutDescription (const juce::String& id) const;
    /** The first other command already on this key, or empty text. */
    juce::String findConflict (const juce::KeyPress& key, const juce::String& excludedId) const;
    bool hasCustomBindings() const;
    /** In order of first registration. */
    juce::StringArray getCategories() const;
    /** Valid until the manager is destroyed. */
    std::vector<const ShortcutCommand*> getCommandsForCategory (const juce::String& category) const;
    const std::vector<ShortcutCommand>& getCommands() const noexcept { return commands; }

    /** An empty key press unbinds. Unknown ids: nothing happens. */
    void setKeyForCommand (const juce::String& id, const juce::KeyPress& key);
    void resetCommand (const juce::String& id);
    void resetAllToDefaults();

    /** "KeyboardShortcuts" with one "Binding" per custom command; the caller owns it. */
    std::unique_ptr<juce::XmlElement> getState() const;
    /** Back to the defaults, then the saved customisations; null changes nothing. */
    void setState (const juce::XmlElement* state);

    /** No duplicates; null is ignored. */
    void addListener (Listener* listener) { listeners.add (listener); }
    void removeListener (Listener* listener) { listeners.remove (listener); }

private:
    void registerDefaults();
    void registerCommand (const juce::String& id, const juce::String& name, const juce::String& category,
                          const juce::KeyPress& defaultKey);
    ShortcutCommand* find (const juce::String& id);
    const ShortcutCommand* find (const juce::String& id) const;
    void notifyChanged();

    bool qwertyActive = false;
    std::vector<ShortcutCommand> commands;
    juce::ListenerList<Listener> listeners;

    JUCE_DECLARE_NON_COPYABLE (KeyboardShortcutManager)
};
} // namespace zarpo
