#include "ui/dialogs/PresetBrowserPanel.h"

#include "composition/CompositionNode.h"
#include "ui/lookandfeel/ZarpoLookAndFeel.h"

namespace zarpo
{
PresetBrowserPanel::PresetBrowserPanel (PresetManager* manager) : presetManager (manager)
{
    searchBox.setTextToShowWhenEmpty ("Search presets", ZarpoLookAndFeel::getDimTextColour());
    searchBox.onTextChange = [this] { refreshPresetList(); };
    addAndMakeVisible (searchBox);
    categoryLabel.setColour (juce::Label::textColourId, ZarpoLookAndFeel::getDimTextColour());
    addAndMakeVisible (categoryLabel);
    list.setModel (this);
    list.setRowHeight (22);
    addAndMakeVisible (list);
    loadButton.onClick = [this] { loadSelected(); };
    saveButton.onClick = [this]
    {
        if (onSaveAsRequested)
            onSaveAsRequested();
    };
    addAndMakeVisible (loadButton);
    addAndMakeVisible (saveButton);
    if (presetManager != nullptr)
        presetManager->addListener (this);
    refreshPresetList();
}

PresetBrowserPanel::~PresetBrowserPanel()
{
    if (presetManager != nullptr)
        presetManager->removeListener (this);
    list.setModel (nullptr);
}

void PresetBrowserPanel::showSaveDialog (CompositionNode* node)
{
    if (node == nullptr || presetManager == nullptr)
        return;
    saveDialog = std::make_unique<juce::AlertWindow> ("Save Preset", "Save the settings of " + node->name + " as a preset.",
                                                      juce::MessageBoxIconType::NoIcon, this);
    saveDialog->addTextEditor ("name", node->name, "Name:");
    saveDialog->addTextEditor ("tags", {}, "Tags (comma separated):");
    saveDialog->addTextEditor ("description", {}, "Description:");
    saveDialog->addButton ("Save", 1, juce::KeyPress (juce::KeyPress::returnKey));
    saveDialog->addButton ("Cancel", 0, juce::KeyPress (juce::KeyPress::escapeKey));
    // The dialog is modal, so the canvas cannot delete the node while it is open.
    saveDialog->enterModalState (true, juce::ModalCallbackFunction::create (
                                           [safeThis = juce::Component::SafePointer<PresetBrowserPanel> (this), node] (int result)
                                           {
                                               if (safeThis == nullptr || safeThis->saveDialog == nullptr)
                                                   return;
                                               auto& dialog = *safeThis->saveDialog;
                                               if (result == 1)
                                                   safeThis->presetManager->savePreset (
                                                       node, dialog.getTextEditorContents ("name").trim(),
                                                       dialog.getTextEditorContents ("tags"), dialog.getTextEditorContents ("description"));
                                               safeThis->saveDialog.reset();
                                           }),
                                 false);
}

void PresetBrowserPanel::clearFilter()
{
    searchBox.setText ({}, juce::dontSendNotification);
    categoryFilter.clear();
    refreshPresetList();
}

void PresetBrowserPanel::refreshPresetList()
{
    shown.clear();
    if (presetManager != nullptr)
        for (auto& preset : presetManager->searchPresets (searchBox.getText()))
            if (categoryFilter.isEmpty() || preset.category.equalsIgnoreCase (categoryFilter))
                shown.push_back (std::move (preset));
    categoryLabel.setText (categoryFilter.isEmpty() ? juce::String ("All") : categoryFilter, juce::dontSendNotification);
    list.updateContent();
    list.repaint();
}

void PresetBrowserPanel::filterToCategory (const juce::String& category)
{
    categoryFilter = category;
    refreshPresetList();
}

void PresetBrowserPanel::presetsChanged()
{
    refreshPresetList();
}

void PresetBrowserPanel::loadSelected()
{
    const auto row = list.getSelectedRow();
    if (row >= 0 && row < (int) shown.size() && onLoadPreset)
        onLoadPreset (shown[(size_t) row]);
}

int PresetBrowserPanel::getNumRows()
{
    return (int) shown.size();
}

void PresetBrowserPanel::paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool selected)
{
    if (row < 0 || row >= (int) shown.size())
        return;
    if (selected)
        g.fillAll (ZarpoLookAndFeel::getAccentColour().withAlpha (0.3f));
    const auto& preset = shown[(size_t) row];
    g.setColour (ZarpoLookAndFeel::getTextColour());
    g.setFont (13.0f);
    g.drawText (preset.name, 8, 0, width - 130, height, juce::Justification::centredLeft);
    g.setColour (ZarpoLookAndFeel::getDimTextColour());
    g.drawText (preset.category, width - 120, 0, 112, height, juce::Justification::centredRight);
}

void PresetBrowserPanel::listBoxItemDoubleClicked (int, const juce::MouseEvent&)
{
    loadSelected();
}

void PresetBrowserPanel::paint (juce::Graphics& g)
{
    g.fillAll (ZarpoLookAndFeel::getSurfaceColour());
    g.setColour (ZarpoLookAndFeel::getDividerColour());
    g.fillRect (0, 0, getWidth(), 1);
}

void PresetBrowserPanel::resized()
{
    auto area = getLocalBounds().reduced (8);
    auto top = area.removeFromTop (26);
    saveButton.setBounds (top.removeFromRight (juce::jmin (90, top.getWidth())));
    top.removeFromRight (juce::jmin (4, top.getWidth()));
    loadButton.setBounds (top.removeFromRight (juce::jmin (60, top.getWidth())));
    top.removeFromRight (juce::jmin (8, top.getWidth()));
    categoryLabel.setBounds (top.removeFromRight (juce::jmin (120, top.getWidth())));
    searchBox.setBounds (top);
    area.removeFromTop (juce::jmin (6, area.getHeight()));
    list.setBounds (area);
}
} // namespace zarpo
