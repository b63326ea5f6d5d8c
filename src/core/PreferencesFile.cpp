/*
 * Turns the preferences into XML and back, and keeps the recent files list as plain text. read()
 * checks and loads the file, hands the bytes to parse(), and on failure renames the file aside and
 * returns nothing. parse() replaces odd single values instead of rejecting the file, while write()
 * passes the result of toXml() to an atomic file write. The attribute names and the form of the
 * flags in parse() and toXml() must stay in step.
 */
#include "core/PreferencesFile.h"

#include "core/AtomicXmlFile.h"
#include "core/Logger.h"
#include "engine/OutsideText.h"

#include <cmath>
#include <cstdio>
#include <limits>

namespace zarpo
{
namespace outsidetext = engine::outsidetext;

namespace
{
constexpr const char* rootTag = "ZarpoPreferences";
constexpr const char* shortcutsTag = "KeyboardShortcuts";
// Far more than ten paths can take; a larger file is not ours.
constexpr juce::int64 maxRecentListBytes = 1 << 20;

// Flags are numbers, written as 1 or 0; on reading, anything but 0 is on. The fallback is handed
// on in the same form.
bool readFlag (const juce::XmlElement& xml, const char* name, bool fallback)
{
    if (! xml.hasAttribute (name))
        return fallback;
    return outsidetext::readFiniteNumber (juce::var (xml.getStringAttribute (name)), fallback ? 1.0 : 0.0) != 0.0;
}

int readInt (const juce::XmlElement& xml, const char* name, int fallback)
{
    const auto value = outsidetext::readFiniteNumber (juce::var (xml.getStringAttribute (name)), (double) fallback);
    // Limited while still a double, because converting a value outside the int range is undefined;
    // 3e9 becomes 2147483647.
    return (int) juce::jlimit ((double) std::numeric_limits<int>::min(), (double) std::numeric_limits<int>::max(), value);
}

bool ensureFolder (const juce::File& file)
{
    const auto folder = file.getParentDirectory();
    return folder.isDirectory() || folder.createDirectory().wasOk();
}
} // namespace

std::optional<PreferencesFile::Values> PreferencesFile::parse (const void* data, size_t numBytes, juce::String* error)
{
    const auto xml = outsidetext::parseXml (data, numBytes, error);
    if (xml == nullptr)
        return std::nullopt;
    if (! xml->hasTagName (rootTag))
    {
        if (error != nullptr)
            *error = "the root is <" + xml->getTagName() + ">, not <" + rootTag + ">";
        return std::nullopt;
    }

    Values values;
    values.modPanelVisible = readFlag (*xml, "modPanelVisible", false);
    // An absent width keeps what Values starts with. toXml() writes 0 for an empty width, so that
    // one comes back as 0.
    if (xml->hasAttribute ("modPanelWidth"))
        values.modPanelWidth = readInt (*xml, "modPanelWidth", 0);
    values.uiScaleFactor = outsidetext::readFiniteNumber (juce::var (xml->getStringAttribute ("uiScaleFactor", "1.0")), 1.0);
    values.uiScaleUserSet = readFlag (*xml, "uiScaleUserSet", false);
    values.tooltipsEnabled = readFlag (*xml, "tooltipsEnabled", true);
    values.welcomeShown = readFlag (*xml, "welcomeShown", false);
    values.countInEnabled = readFlag (*xml, "countInEnabled", false);
    values.themeId = readInt (*xml, "themeId", 0);
    // Out of range means theme 0, not the nearest one: 3 gives 0, not 2.
    if (values.themeId < 0 || values.themeId > 2)
        values.themeId = 0;
    // windowW alone decides whether there are bounds; toXml() writes the four attributes together
    // or not at all.
    if (xml->hasAttribute ("windowW"))
        values.window = WindowBounds { readInt (*xml, "windowX", -1), readInt (*xml, "windowY", -1), readInt (*xml, "windowW", 0),
                                       readInt (*xml, "windowH", 0) };
    // Copied, as the parsed tree is destroyed on return.
    if (const auto* shortcuts = xml->getChildByName (shortcutsTag))
        values.shortcuts = std::make_unique<juce::XmlElement> (*shortcuts);
    return values;
}

std::optional<PreferencesFile::Values> PreferencesFile::read (const juce::File& file)
{
    // A dangling link or nothing at all: no preferences yet, nothing damaged.
    if (! file.exists() && ! file.isSymbolicLink())
        return std::nullopt;

    // Holds the reason for the warning below. The plain-file test comes before loading, since
    // reading a pipe or device might not end.
    juce::String why;
    juce::MemoryBlock bytes;
    if (! outsidetext::isPlainFile (file))
        why = "it is not a plain file";
    else if (! file.loadFileAsData (bytes))
        why = "it cannot be read";
    else if (auto values = parse (bytes.getData(), bytes.getSize(), &why))
        return values;

    // A sibling stays in the same folder, so a rename is enough. On POSIX it replaces an earlier
    // damaged file, so the latest is kept, and the next read() finds nothing and returns without a
    // warning.
    const auto aside = file.getSiblingFile (damagedFileName);
    // The entry itself is renamed (a link, not what it points to), never copied: copying a
    // device or a pipe would not end.
    const bool kept = std::rename (file.getFullPathName().toRawUTF8(), aside.getFullPathName().toRawUTF8()) == 0;
    ZARPO_LOG (LogLevel::Warn, "Damaged preferences file \"%s\" (%s): using the default preferences%s", file.getFullPathName().toRawUTF8(),
               why.isNotEmpty() ? why.toRawUTF8() : "not readable", kept ? ", the file kept as preferences.damaged.xml" : "");
    return std::nullopt;
}

std::unique_ptr<juce::XmlElement> PreferencesFile::toXml (const Values& values)
{
    auto xml = std::make_unique<juce::XmlElement> (rootTag);
    xml->setAttribute ("modPanelVisible", values.modPanelVisible ? 1 : 0);
    xml->setAttribute ("modPanelWidth", values.modPanelWidth.value_or (0));
    xml->setAttribute ("uiScaleFactor", values.uiScaleFactor);
    xml->setAttribute ("uiScaleUserSet", values.uiScaleUserSet ? 1 : 0);
    xml->setAttribute ("tooltipsEnabled", values.tooltipsEnabled ? 1 : 0);
    xml->setAttribute ("welcomeShown", values.welcomeShown ? 1 : 0);
    xml->setAttribute ("countInEnabled", values.countInEnabled ? 1 : 0);
    xml->setAttribute ("themeId", values.themeId);
    if (values.window.has_value())
    {
        xml->setAttribute ("windowX", values.window->x);
        xml->setAttribute ("windowY", values.window->y);
        xml->setAttribute ("windowW", values.window->width);
        xml->setAttribute ("windowH", values.window->height);
    }
    // addChildElement() takes ownership, so it gets a copy and values keeps its own.
    if (values.shortcuts != nullptr)
        xml->addChildElement (new juce::XmlElement (*values.shortcuts));
    return xml;
}

bool PreferencesFile::write (const Values& values, const juce::File& file)
{
    // If the folder cannot be made, the write is not attempted.
    return ensureFolder (file) && AtomicXmlFile::write (*toXml (values), file);
}

juce::String PreferencesFile::readRecentList (const juce::File& file)
{
    if (! file.exists())
        return {};
    juce::MemoryBlock bytes;
    // The size is tested before loading, so an oversized file is not read into memory; exactly
    // 1048576 bytes still pass. Unlike in read(), a damaged list stays where it is.
    if (outsidetext::isPlainFile (file) && file.getSize() <= maxRecentListBytes && file.loadFileAsData (bytes))
        if (auto text = outsidetext::stringFromUtf8 (bytes.getData(), bytes.getSize()))
            return *text;
    ZARPO_LOG (LogLevel::Warn, "Ignoring damaged recent files list \"%s\"", file.getFullPathName().toRawUTF8());
    return {};
}

bool PreferencesFile::writeRecentList (const juce::String& text, const juce::File& file)
{
    return ensureFolder (file) && AtomicXmlFile::writeText (text, file);
}
} // namespace zarpo
