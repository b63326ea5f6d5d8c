/*
 * Turns the current state of MainComponent and its canvas into menus, and hands the id of a picked
 * item back to MainComponent, which carries it out. No menu is stored: labels, ticks, enabled
 * states and shortcut texts are read from the owner while a menu is built. Ids are thus the whole
 * contract between the two sides, and for recent files and demo projects the id also carries a
 * list index. Plug-in mode changes only the File menu.
 */
#include "ui/ZarpoMenuModel.h"

#include "ZarpoBinaryData.h"
#include "composition/GroupNode.h"
#include "composition/MixerNode.h"
#include "ui/MainComponent.h"
#include "ui/canvas/NodeCanvas.h"
#include "ui/canvas/NodeComponent.h"
#include "ui/lookandfeel/ZarpoLookAndFeel.h"

#include <cmath>

namespace zarpo
{
namespace
{
// A null node gives false, since dynamic_cast of null is null; the same holds for isGroup, so the
// node of the primary selection needs no check of its own.
bool isMixer (const CompositionNode* node) { return dynamic_cast<const MixerNode*> (node) != nullptr; }
bool isGroup (const CompositionNode* node) { return dynamic_cast<const GroupNode*> (node) != nullptr; }

/** How many selected nodes the predicate accepts. */
template <typename Predicate>
int countSelected (const NodeCanvas* canvas, Predicate accepts)
{
    // Without a canvas the count is 0, and so is the contribution of a null component or one
    // without a node.
    int n = 0;
    if (canvas != nullptr)
        for (const auto* component : canvas->getSelection())
            if (component != nullptr && component->getNode() != nullptr && accepts (component->getNode()))
                ++n;
    return n;
}
} // namespace

// Keeps a reference, so the owner must outlive the model.
ZarpoMenuModel::ZarpoMenuModel (MainComponent& ownerToUse, bool isPlugin) : owner (ownerToUse), pluginMode (isPlugin) {}

juce::StringArray ZarpoMenuModel::getMenuBarNames()
{
    return { "File", "Edit", "View", "Help" };
}

// The cases follow the order of getMenuBarNames; a menu moved there must be moved here too. The
// name passed in is ignored.
juce::PopupMenu ZarpoMenuModel::getMenuForIndex (int topLevelMenuIndex, const juce::String&)
{
    switch (topLevelMenuIndex)
    {
        case 0: return buildFileMenu();
        case 1: return buildEditMenu();
        case 2: return buildViewMenu();
        case 3: return buildHelpMenu();
        default: return {};
    }
}

// The menu's index is not needed, because an id means the same command wherever it appears.
void ZarpoMenuModel::menuItemSelected (int menuItemID, int)
{
    owner.performMenuItem (menuItemID);
}

// The id goes to performMenuItem, while commandId is only the key for looking up the shortcut. The
// two names can differ: fitToWindow uses "zoomToFit" and groupSelection uses "groupNodes".
void ZarpoMenuModel::addCommandItem (juce::PopupMenu& menu, int id, const juce::String& text, const juce::String& commandId,
                                     bool enabled)
{
    juce::PopupMenu::Item item (text);
    item.itemID = id;
    item.isEnabled = enabled;
    item.shortcutKeyDescription = owner.getShortcutManager().getShortcutDescription (commandId);
    menu.addItem (std::move (item));
}

juce::PopupMenu ZarpoMenuModel::buildFileMenu()
{
    juce::PopupMenu menu;
    if (pluginMode)
    {
        menu.addSubMenu ("Microtuning Settings", owner.buildMTSSubMenu());
        menu.addItem (keyboardShortcuts, "Keyboard Shortcuts...");
        return menu;
    }

    addCommandItem (menu, newProject, "New Project", "newProject");
    addCommandItem (menu, openProject, "Open...", "openProject");
    // Built before it is added, because its item count decides whether the submenu is enabled.
    // With no recent file left on disk it stays visible but greyed.
    const auto recent = buildRecentFilesMenu();
    menu.addSubMenu ("Open Recent", recent, recent.getNumItems() > 0);
    menu.addSeparator();
    addCommandItem (menu, saveProject, "Save", "saveProject");
    addCommandItem (menu, saveProjectAs, "Save As...", "saveProjectAs");
    addCommandItem (menu, exportAudio, "Export Audio...", "exportAudio");
    menu.addSeparator();
    menu.addItem (projectDetails, "Project Details...");
    menu.addItem (randomizeProject, "Randomize Project");
    menu.addItem (songStructure, "Generate Song Structure...");
    menu.addItem (countIn, "Count-in before recording", true, owner.isCountInEnabled());
    menu.addSubMenu ("Demo Projects", buildDemoProjectsMenu());
    menu.addSeparator();
    addCommandItem (menu, audioSettings, "Audio Settings...", "audioSettings");
    addCommandItem (menu, midiSettings, "MIDI Settings...", "midiSettings");
    addCommandItem (menu, oscSettings, "OSC Settings...", "oscSettings");
    menu.addSubMenu ("Microtuning Settings", owner.buildMTSSubMenu());
    menu.addItem (pluginSettings, "Plugin Settings...");
    menu.addItem (keyboardShortcuts, "Keyboard Shortcuts...");
    menu.addSeparator();
    menu.addItem (quit, "Quit Zarpo");
    return menu;
}

juce::PopupMenu ZarpoMenuModel::buildRecentFilesMenu()
{
    juce::PopupMenu menu;
    const auto& recent = owner.getRecentFiles();
    for (int i = 0; i < recent.getNumFiles(); ++i)
    {
        const auto file = recent.getFile (i);
        // The id follows the index in the full list, not the position in the menu. If the second
        // of three files is missing, the menu shows ids 200 and 202, and both still lead to the
        // right file. Ids stay below firstDemoProject (210) as long as the list holds at most ten
        // files.
        if (file.existsAsFile())
            menu.addItem (firstRecentFile + i, file.getFileName());
    }
    if (menu.getNumItems() > 0)
    {
        menu.addSeparator();
        menu.addItem (clearRecentFiles, "Clear Recent Files");
    }
    return menu;
}

juce::PopupMenu ZarpoMenuModel::buildDemoProjectsMenu()
{
    juce::PopupMenu menu;
    const auto demos = demoProjectResources();
    // Ids 210 to 219 give room for ten demos; an eleventh would be left out. The id less 210 is an
    // index into demoProjectResources.
    for (int i = 0; i < demos.size() && firstDemoProject + i <= lastDemoProject; ++i)
        menu.addItem (firstDemoProject + i, demoProjectTitle (demos[i]));
    return menu;
}

juce::PopupMenu ZarpoMenuModel::buildEditMenu()
{
    const auto* canvas = owner.getCanvas();
    // Mixers do not count, so with only a mixer selected Cut, Copy, Delete and Export Selection
    // are disabled.
    const bool nodeSelected = countSelected (canvas, [] (const CompositionNode* node) { return ! isMixer (node); }) > 0;
    // Grouping needs two nodes that are neither mixers nor groups. A group and one plain node give
    // a count of 1: they can be cut but not grouped.
    const bool groupable = countSelected (canvas, [] (const CompositionNode* node) { return ! isMixer (node) && ! isGroup (node); }) >= 2;
    const auto* primary = canvas != nullptr ? canvas->getPrimarySelection() : nullptr;
    // Ungroup looks at the primary selection alone, however many groups are selected.
    const bool primaryIsGroup = primary != nullptr && isGroup (primary->getNode());

    juce::PopupMenu menu;
    addCommandItem (menu, undo, "Undo", "undo", owner.canUndo());
    addCommandItem (menu, redo, "Redo", "redo", owner.canRedo());
    menu.addSeparator();
    addCommandItem (menu, cut, "Cut", "cut", nodeSelected);
    addCommandItem (menu, copy, "Copy", "copy", nodeSelected);
    // Enabled whatever the clipboard holds; this menu does not look at it.
    addCommandItem (menu, paste, "Paste", "paste");
    addCommandItem (menu, deleteNode, "Delete", "deleteNode", nodeSelected);
    menu.addSeparator();
    menu.addItem (exportSelection, "Export Selection...", nodeSelected);
    menu.addItem (importPatch, "Import Patch...");
    menu.addSeparator();
    addCommandItem (menu, groupSelection, "Group Selection", "groupNodes", groupable);
    addCommandItem (menu, ungroup, "Ungroup", "ungroupNode", primaryIsGroup);
    return menu;
}

juce::PopupMenu ZarpoMenuModel::buildViewMenu()
{
    const auto* canvas = owner.getCanvas();
    juce::PopupMenu menu;
    addCommandItem (menu, toggleModPanel, owner.isModPanelVisible() ? "Hide Modulation Matrix" : "Show Modulation Matrix",
                    "toggleModPanel");
    addCommandItem (menu, toggleTooltips, owner.areTooltipsEnabled() ? "Hide Tooltips" : "Show Tooltips", "toggleTooltips");
    // Without a canvas the minimap counts as hidden.
    addCommandItem (menu, toggleMinimap, canvas != nullptr && canvas->isMinimapVisible() ? "Hide Minimap" : "Show Minimap",
                    "toggleMinimap");
    addCommandItem (menu, performanceView, "Performance View", "togglePerformance");
    menu.addSeparator();
    addCommandItem (menu, zoomIn, "Zoom In", "zoomIn");
    addCommandItem (menu, zoomOut, "Zoom Out", "zoomOut");
    addCommandItem (menu, fitToWindow, "Fit to Window", "zoomToFit");
    menu.addSeparator();

    juce::PopupMenu theme;
    const auto active = ZarpoLookAndFeel::getActiveThemeId();
    theme.addItem (themeDark, "Dark", true, active == (int) ThemeId::Dark);
    theme.addItem (themeLight, "Light", true, active == (int) ThemeId::Light);
    theme.addItem (themeHighContrast, "High Contrast", true, active == (int) ThemeId::HighContrast);
    menu.addSubMenu ("Theme", theme);

    // Neighbouring entries overlap: a scale between two of them ticks both.
    juce::PopupMenu scale;
    // Read once for the whole list. A scale of 0.71 is 0.04 from both 0.67 and 0.75 and ticks
    // both; 1.1 is 0.10 from the nearest entry and ticks none.
    const auto current = owner.getUIScale();
    for (const auto& entry : scaleEntries)
        scale.addItem (entry.id, entry.text, true, std::abs (current - entry.scale) < 0.06f);
    menu.addSubMenu ("UI Scale", scale);
    return menu;
}

juce::PopupMenu ZarpoMenuModel::buildHelpMenu()
{
    juce::PopupMenu menu;
    addCommandItem (menu, documentation, "Documentation", "showDocs");
    // Left out altogether, not greyed, when there is no address to open.
    if (owner.onlineManualAddress.isNotEmpty())
        menu.addItem (onlineManual, "Online Manual");
    menu.addItem (about, "About Zarpo");
    return menu;
}

// "DeepBlue_zpi" becomes "Deep Blue". Capitals in a row are split as well, so "FMPad_zpi" gives "F
// M Pad". A name without "_zpi" is used whole.
juce::String ZarpoMenuModel::demoProjectTitle (const juce::String& resourceName)
{
    const auto base = resourceName.upToFirstOccurrenceOf ("_zpi", false, false);
    juce::String title;
    for (int i = 0; i < base.length(); ++i)
    {
        const auto c = base[i];
        // The test on i keeps a blank from being put before the first letter.
        if (i > 0 && juce::CharacterFunctions::isUpperCase (c))
            title << ' ';
        title << c;
    }
    return title;
}

juce::StringArray ZarpoMenuModel::demoProjectResources()
{
    // In the window's order, not the order in which the resources happen to be embedded.
    juce::StringArray names;
    // Names whose resource is not embedded or is empty are skipped, and the later ones move up. An
    // index taken from a demo menu id is therefore valid for this result, not for MainComponent's
    // list.
    for (const auto& name : MainComponent::getDemoProjectResources())
        if (int size = 0; ZarpoBinaryData::getNamedResource (name.toRawUTF8(), size) != nullptr && size > 0)
            names.add (name);
    return names;
}
} // namespace zarpo
