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

/** The preset page of the bottom area: the presets of the library, narrowed by search text and
    category; loading and saving go through the main window. [msg] */
class PresetBrowserPanel : public juce::Component,
                           private juce::ListBoxModel,
                           private PresetManager::Listener
{
public:
    /** The manager may be null: the list stays empty. */
    explicit PresetBrowserPanel (PresetManager* manager);
    ~PresetBrowserPanel() override;

    /** Shows "Save Preset" (name, comma-separated tags, description) and, when confirmed, saves
        a preset of the node through the library. */
    void showSaveDialog (CompositionNode* node);
    /** Clears the search text and the category filter, then refreshes. */
    void clearFilter();
    /** Reads the presets again and applies the filters. */
    void refreshPresetList();
    /** Selects the category and filters to it. */
    void filterToCategory (const juce::String& category);

    const std::vector<PresetInfo>& getShownPresets() const noexcept { return shown; }
    const juce::String& getCategoryFilter() const noexcept { return categoryFilter; }
    juce::TextEditor& getSearchBox() noexcept { return searchBox; }

    void paint (juce::Graphics&) override;
    void resized() override;

    /** Load was chosen for a preset. */
    std::function<void (const PresetInfo&)> onLoadPreset;
    /** "Save As..." was chosen. */
    std::function<void()> onSaveAsRequested;
    /** The height the user dragged the panel to; -1 until dragged. */
    int preferredHeight = -1;

private:
    int getNumRows() override;
    void paintListBoxItem (int row, juce::Graphics&, int width, int height, bool selected) override;
    void listBoxItemDoubleClicked (int row, const juce::MouseEvent&) override;
    void presetsChanged() override;
    void loadSelected();

    PresetManager* presetManager = nullptr;
    std::vector<PresetInfo> shown;
    juce::String categoryFilter;
    juce::TextEditor searchBox;
    juce::Label categoryLabel;
    juce::ListBox list;
    juce::TextButton loadButton { "Load" }, saveButton { "Save As..." };
    std::unique_ptr<juce::AlertWindow> saveDialog;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetBrowserPanel)
};
} // namespace zarpo
