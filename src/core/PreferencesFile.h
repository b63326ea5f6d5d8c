#pragma once

#include <juce_core/juce_core.h>

#include <memory>
#include <optional>

namespace zarpo
{
/** The standalone program's settings files "preferences.xml" and "recent.txt", read and written whole. [msg] */
class PreferencesFile
{
public:
    static constexpr const char* fileName = "preferences.xml";
    static constexpr const char* damagedFileName = "preferences.damaged.xml";
    static constexpr const char* recentFileName = "recent.txt";

    /** The main window's position and size. */
    struct WindowBounds
    {
        int x = -1, y = -1, width = 0, height = 0;
        bool operator== (const WindowBounds&) const = default;
    };

    /** The values as written; a value the file does not hold is its default. */
    struct Values
    {
        bool modPanelVisible = false;
        std::optional<int> modPanelWidth;   // as written; the main window clamps it
        double uiScaleFactor = 1.0;
        bool uiScaleUserSet = false;
        bool tooltipsEnabled = true;
        bool welcomeShown = false;
        bool countInEnabled = false;
        int themeId = 0;                    // 0, 1 or 2; anything else reads as 0
        /** Only when "windowW" was written: x and y default to -1, width and height to 0. */
        std::optional<WindowBounds> window;
        /** The "KeyboardShortcuts" child, when any shortcut is custom. */
        std::unique_ptr<juce::XmlElement> shortcuts;
    };

    /** The values of a document's bytes; nothing (the reason in error, when asked) for bytes the
        guarded reader refuses or whose root is not "ZarpoPreferences". [any] */
    static std::optional<Values> parse (const void* data, size_t numBytes, juce::String* error = nullptr);

    /** The file's values, read through the guarded reader. Nothing for a missing file, and for a
        damaged one (not a plain file, refused or not our document): that costs only the
        preferences, as the caller keeps its defaults, and the file is renamed to
        "preferences.damaged.xml" beside it and logged as a Warn with its name. */
    static std::optional<Values> read (const juce::File& file);

    /** The document for the values, attributes in their fixed order. [any] */
    static std::unique_ptr<juce::XmlElement> toXml (const Values& values);
    /** Creates the folder when missing and replaces the file whole through the checked atomic
        writer; false (the file untouched) when any step fails. */
    static bool write (const Values& values, const juce::File& file);

    /** The recent-files text: one path per line, empty for a missing, non-plain or non-UTF-8
        file (logged as a Warn, the file left as it is). */
    static juce::String readRecentList (const juce::File& file);
    static bool writeRecentList (const juce::String& text, const juce::File& file);
};
} // namespace zarpo
