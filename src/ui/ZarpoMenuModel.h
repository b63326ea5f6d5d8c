#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace zarpo
{
class MainComponent;

/** The main window's menu bar: File, Edit, View and Help, built afresh each time one opens. [msg] */
class ZarpoMenuModel : public juce::MenuBarModel
{
public:
    /** Item ids, each the same command in every menu that holds it. */
    enum ItemId
    {
        newProject = 1,
        openProject = 2,
        saveProject = 3,
        saveProjectAs = 4,
        exportAudio = 5,
        audioSettings = 6,
        quit = 7,
        undo = 10,
        redo = 11,
        cut = 12,
        copy = 13,
        paste = 14,
        deleteNode = 15,
        exportSelection = 16,
        importPatch = 17,
        groupSelection = 18,
        ungroup = 19,
        toggleModPanel = 30,
        midiSettings = 31,
        zoomIn = 32,
        zoomOut = 33,
        fitToWindow = 34,
        mtsOff = 35,
        mtsClient = 36,
        mtsMaster = 37,
        loadScale = 38,
        loadKeyboardMap = 39,
        resetTuning = 40,
        toggleTooltips = 41,
        toggleMinimap = 42,
        keyboardShortcuts = 43,
        oscSettings = 44,
        performanceView = 45,
        pluginSettings = 46,
        themeDark = 50,
        themeLight = 51,
        themeHighContrast = 52,
        songStructure = 60,
        projectDetails = 61,
        randomizeProject = 62,
        countIn = 63,
        scaleName = 100,
        mtsClients = 101,
        clearRecentFiles = 199,
        firstRecentFile = 200,
        firstDemoProject = 210,
        lastDemoProject = 219,
        documentation = 300,
        about = 301,
        onlineManual = 302
    };

    /** The UI-scale entries: ids 695..706 without 699, each with its percentage. */
    struct ScaleEntry
    {
        int id;
        float scale;
        const char* text;
    };
    static constexpr ScaleEntry scaleEntries[] = { { 695, 0.5f, "50%" },   { 696, 0.67f, "67%" },  { 697, 0.75f, "75%" },
                                                   { 698, 0.85f, "85%" },  { 700, 1.0f, "100%" },  { 701, 1.25f, "125%" },
                                                   { 702, 1.5f, "150%" },  { 703, 1.75f, "175%" }, { 704, 2.0f, "200%" },
                                                   { 705, 2.5f, "250%" },  { 706, 3.0f, "300%" } };

    /** In plug-in mode the File menu holds only the microtuning submenu and the shortcut editor. */
    explicit ZarpoMenuModel (MainComponent& owner, bool pluginMode = false);

    bool isPluginMode() const noexcept { return pluginMode; }

    juce::StringArray getMenuBarNames() override;
    /** An empty menu for an index past Help. */
    juce::PopupMenu getMenuForIndex (int topLevelMenuIndex, const juce::String& menuName) override;
    void menuItemSelected (int menuItemID, int topLevelMenuIndex) override;

    /** A demo resource's menu text: its name up to "_zpi", a blank before each later capital. [any] */
    static juce::String demoProjectTitle (const juce::String& resourceName);
    /** The embedded demo projects' resource names, in resource order. [any] */
    static juce::StringArray demoProjectResources();

private:
    juce::PopupMenu buildFileMenu();
    juce::PopupMenu buildEditMenu();
    juce::PopupMenu buildViewMenu();
    juce::PopupMenu buildHelpMenu();
    juce::PopupMenu buildRecentFilesMenu();
    juce::PopupMenu buildDemoProjectsMenu();
    /** An item whose shortcut column shows the current key of the command. */
    void addCommandItem (juce::PopupMenu& menu, int id, const juce::String& text, const juce::String& commandId,
                         bool enabled = true);

    MainComponent& owner;
    const bool pluginMode;
};
} // namespace zarpo
