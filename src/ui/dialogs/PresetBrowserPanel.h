#pragma once

#include "core/PresetInfo.h"
#include "core/PresetManager.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <vector>

namespace zarpo
{
class CompositionNode;

/** The bottom-area browser of the node preset library: search, category, favourites and tag chips. [msg] */
class PresetBrowserPanel : public juce::Component,
                           private juce::ListBoxModel,
                           private PresetManager::Listener
{
public:
    static constexpr int resizeStripHeight = 5;
    static constexpr int minPreferredHeight = 150;
    static constexpr int maxPreferredHeight = 800;
    static constexpr int favouriteClickZone = 28;   // the star's part at the right of every row

    /** The library must outlive the panel; without one (null) the list stays empty. */
    explicit PresetBrowserPanel (PresetManager* presetLibrary);
    ~PresetBrowserPanel() override;

    /** Called with the chosen preset on "Load" or a double-click. */
    std::function<void (const PresetInfo&)> onLoadPreset;
    /** Called by "Save As..."; the owner decides which node is saved. */
    std::function<void()> onSaveAsRequested;

    /** The height the user dragged the top edge to (150..800), or -1 before any drag. */
    int getPreferredHeight() const noexcept { return preferredHeight; }
    /** The same, read by the owner's bottom-area layout. */
    int preferredHeight = -1;

    void refreshPresetList();
    /** Every filter off (search, category, favourites, tags), then the list again. */
    void clearFilter();
    /** Selects the category entry equal to the text ignoring case; nothing happens without one. */
    void filterToCategory (const juce::String& category);
    /** Asks for name, tags and description, then saves a preset of the node; a null node: nothing. */
    void showSaveDialog (CompositionNode* node);

    /** The chooser's answers: also reachable without a chooser. */
    void exportPresetTo (const PresetInfo& preset, const juce::File& destination);
    void importPresetFrom (const juce::File& source);

    /** The presets the filters let through, in library order. */
    const std::vector<PresetInfo>& getShownPresets() const noexcept { return shown; }
    const juce::StringArray& getActiveTags() const noexcept { return activeTags; }
    /** The chosen category, empty while "All Categories" is chosen. */
    juce::String getCategoryFilter() const;
    juce::String getDescriptionText() const { return descriptionLabel.getText(); }

    void paint (juce::Graphics&) override;
    void resized() override;
    void lookAndFeelChanged() override;
    void mouseMove (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;

    /** The favourites switch: the star glyph itself, in the tick colour while on. */
    class StarToggle : public juce::ToggleButton
    {
    public:
        void paintButton (juce::Graphics&, bool highlighted, bool down) override;
    };

    // The controls, reachable for tests and for the owner's layout.
    juce::TextEditor searchField;
    juce::ComboBox categoryBox;
    StarToggle favouritesSwitch;
    juce::ListBox presetList;
    juce::TextButton loadButton { "Load" }, saveAsButton { "Save As..." }, deleteButton { "Delete" },
        exportButton { "Export..." }, importButton { "Import..." };
    juce::Label descriptionLabel;
    /** Over the empty list: where presets live and how to make one, or that the filters hide them all. */
    juce::Label emptyHint;

    /** The chip of a tag, or null when none is offered. */
    juce::ToggleButton* findChip (const juce::String& tag) const;
    int getNumChips() const noexcept { return (int) chips.size(); }

    void applyFilters();
    void rebuildCategoryCombo();
    void rebuildTagChips();

private:
    int getNumRows() override;
    void paintListBoxItem (int row, juce::Graphics&, int width, int height, bool selected) override;
    void listBoxItemClicked (int row, const juce::MouseEvent&) override;
    void listBoxItemDoubleClicked (int row, const juce::MouseEvent&) override;
    void selectedRowsChanged (int lastRowSelected) override;
    void presetsChanged() override;

    void applyThemeColours();
    void updateDescription();
    const PresetInfo* selectedPreset() const;
    void handleLoad();
    void handleDelete();
    void handleExport();
    void handleImport();
    void chipToggled (const juce::String& tag, bool on);

    PresetManager* library;
    std::vector<PresetInfo> shown;
    juce::StringArray activeTags;
    juce::Viewport chipViewport;
    juce::Component chipStrip;
    std::vector<std::unique_ptr<juce::ToggleButton>> chips;
    bool resizing = false;
    int resizeStartHeight = 0;
    int resizeStartScreenY = 0;
    std::shared_ptr<juce::FileChooser> chooser;
    juce::WeakReference<PresetBrowserPanel>::Master masterReference;
    friend class juce::WeakReference<PresetBrowserPanel>;
};
} // namespace zarpo
