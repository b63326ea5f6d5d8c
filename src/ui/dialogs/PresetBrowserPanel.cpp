/*
 * Shows the preset library as a filtered list, with buttons to load, save, delete, export and
 * import. The search text, category, favourites switch and active tags all feed applyFilters,
 * which rebuilds the shown vector; rows, tag chips, description and empty hint then follow from
 * that vector. A row number is an index into shown, so it means something only until the next
 * applyFilters. When the library reports a change, the category box is refilled first and the
 * filters run again. Dialogs and file choosers answer later, so their callbacks hold a weak
 * reference to the panel and copies of the preset they concern.
 */
#include "ui/dialogs/PresetBrowserPanel.h"

#include "composition/CompositionNode.h"
#include "core/Logger.h"
#include "ui/lookandfeel/ZarpoLookAndFeel.h"

#include <algorithm>

namespace zarpo
{
namespace
{
using LF = ZarpoLookAndFeel;

// ComboBox keeps id 0 for "nothing selected", so this entry takes 1 and the library's categories
// follow from 2.
constexpr int allCategoriesId = 1;
const juce::String allCategoriesText ("All Categories");
// These are private-use code points that need the icon font, so the painting code sets that font
// before it draws them.
const juce::String starOn = juce::String::charToString ((juce::juce_wchar) 0xE838);
const juce::String starOff = juce::String::charToString ((juce::juce_wchar) 0xE83A);

bool carriesTag (const PresetInfo& preset, const juce::String& tag)
{
    // Case is ignored here although the chips keep spellings apart: with both "Bass" and "bass"
    // present, either chip lets through presets that carry either spelling.
    return preset.tags.contains (tag, true);
}

int chipWidthFor (const juce::String& tag)
{
    // An estimate of 8 pixels a character plus 30, not a measured width: 4 characters give 62, and
    // 2 give the minimum of 50.
    return std::max (50, 8 * tag.length() + 30);
}
} // namespace

PresetBrowserPanel::PresetBrowserPanel (PresetManager* presetLibrary) : library (presetLibrary)
{
    searchField.setTextToShowWhenEmpty ("Search presets...", LF::getDimTextColour());
    searchField.onTextChange = [this] { applyFilters(); };
    addAndMakeVisible (searchField);

    categoryBox.onChange = [this] { applyFilters(); };
    addAndMakeVisible (categoryBox);

    favouritesSwitch.setButtonText (starOn);
    favouritesSwitch.setTooltip ("Show favourites only");
    favouritesSwitch.onClick = [this] { applyFilters(); };
    addAndMakeVisible (favouritesSwitch);

    // The strip is a member, so the viewport must not delete it.
    chipViewport.setViewedComponent (&chipStrip, false);
    chipViewport.setScrollBarsShown (false, true, false, true);
    chipViewport.setScrollBarThickness (4);
    addAndMakeVisible (chipViewport);

    presetList.setModel (this);
    presetList.setRowHeight (22);
    addAndMakeVisible (presetList);

    loadButton.onClick = [this] { handleLoad(); };
    // The button only passes the request on, since showSaveDialog needs a node and this handler
    // has none to give.
    saveAsButton.onClick = [this] { if (onSaveAsRequested) onSaveAsRequested(); };
    deleteButton.onClick = [this] { handleDelete(); };
    exportButton.onClick = [this] { handleExport(); };
    importButton.onClick = [this] { handleImport(); };
    for (auto* button : { &loadButton, &saveAsButton, &deleteButton, &exportButton, &importButton })
        addAndMakeVisible (*button);

    descriptionLabel.setFont (LF::getInterStatic (12.0f));
    descriptionLabel.setJustificationType (juce::Justification::centredLeft);
    addAndMakeVisible (descriptionLabel);

    emptyHint.setFont (LF::getInterStatic (13.0f));
    emptyHint.setJustificationType (juce::Justification::centred);
    // Clicks go through the hint to the list that lies behind it.
    emptyHint.setInterceptsMouseClicks (false, false);
    // Added hidden; applyFilters decides when it is seen.
    addChildComponent (emptyHint);

    applyThemeColours();
    if (library != nullptr)
        library->addListener (this);
    // applyFilters reads the category box, so the box is filled first. Filling it sends no
    // notification, which is why the filters are then run by hand.
    rebuildCategoryCombo();
    applyFilters();
}

PresetBrowserPanel::~PresetBrowserPanel()
{
    // The library keeps a pointer to this panel, so it has to be told before the panel goes.
    if (library != nullptr)
        library->removeListener (this);
    presetList.setModel (nullptr);
    // Callbacks still waiting for a chooser or a question find null from here on and do nothing.
    masterReference.clear();
}

//==============================================================================
void PresetBrowserPanel::refreshPresetList() { applyFilters(); }

void PresetBrowserPanel::clearFilter()
{
    // The controls are reset without notification, so that the list is filtered once at the end
    // and not after each of them.
    categoryBox.setSelectedId (allCategoriesId, juce::dontSendNotification);
    searchField.setText ({}, juce::dontSendNotification);
    favouritesSwitch.setToggleState (false, juce::dontSendNotification);
    for (auto& chip : chips)
        chip->setToggleState (false, juce::dontSendNotification);
    activeTags.clear();
    applyFilters();
}

void PresetBrowserPanel::filterToCategory (const juce::String& category)
{
    // The other filters stay as they are. The match ignores case, and a name that is not in the
    // box leaves the current choice and the list unchanged. "All Categories" matches too and lifts
    // the category filter.
    for (int i = 0; i < categoryBox.getNumItems(); ++i)
        if (categoryBox.getItemText (i).equalsIgnoreCase (category))
        {
            categoryBox.setSelectedItemIndex (i, juce::dontSendNotification);
            applyFilters();
            return;
        }
}

juce::String PresetBrowserPanel::getCategoryFilter() const
{
    // An empty result means no category filter, both for "All Categories" and for a box with
    // nothing selected.
    return categoryBox.getSelectedId() > allCategoriesId ? categoryBox.getText() : juce::String();
}

void PresetBrowserPanel::applyFilters()
{
    const auto searchText = searchField.getText();
    const bool favouritesOnly = favouritesSwitch.getToggleState();
    const auto categoryFilter = getCategoryFilter();

    // The candidates are this method's own copies, so the loop below may move them into the
    // result.
    std::vector<PresetInfo> candidates;
    if (library != nullptr)
        candidates = searchText.isNotEmpty() ? library->searchPresets (searchText) : library->getPresets();

    std::vector<PresetInfo> survivors;
    for (auto& preset : candidates)
    {
        if (categoryFilter.isNotEmpty() && ! preset.category.equalsIgnoreCase (categoryFilter))
            continue;
        if (favouritesOnly && ! preset.favorite)
            continue;
        // A preset must carry every active tag, so each further chip narrows the list. With no
        // active tags all_of is true and the preset passes.
        if (! std::all_of (activeTags.begin(), activeTags.end(), [&] (const juce::String& tag) { return carriesTag (preset, tag); }))
            continue;
        survivors.push_back (std::move (preset));
    }
    shown = std::move (survivors);

    // updateContent adjusts to the new row count, while the repaint is needed when the count stays
    // the same but the rows hold other presets.
    presetList.updateContent();
    presetList.repaint();
    if (shown.empty())
    {
        // The unfiltered library is asked again, to tell an empty library from filters that let
        // nothing through.
        if (library == nullptr || library->getPresets().empty())
            emptyHint.setText ("No presets yet. They are kept in \""
                                   + (library != nullptr ? library->getRoot().getFullPathName() : juce::String ("the presets folder"))
                                   + "\".\nTo make one, select a node and press \"Save As...\" below, or choose \"Save as Preset...\" "
                                     "from its editor's Presets button. \"Import...\" adds a preset file.",
                               juce::dontSendNotification);
        else
            emptyHint.setText ("No preset matches the search and filters.", juce::dontSendNotification);
    }
    emptyHint.setVisible (shown.empty());
    // The chips come from the presets that passed, so this has to follow the assignment to shown.
    rebuildTagChips();
    // The selected row number can stay the same while another preset moves into it, and the list
    // reports no selection change for that.
    updateDescription();
}

void PresetBrowserPanel::rebuildCategoryCombo()
{
    // Clearing the box loses its text, so the choice is noted first. It is kept by name because
    // ids follow the order of the categories: a new one sorted in ahead can move a category from
    // id 3 to id 4.
    const auto remembered = categoryBox.getText();
    categoryBox.clear (juce::dontSendNotification);
    categoryBox.addItem (allCategoriesText, allCategoriesId);
    const auto categories = library != nullptr ? library->getCategories() : juce::StringArray();
    for (int i = 0; i < categories.size(); ++i)
        categoryBox.addItem (categories[i], i + 2);

    // A remembered category that no longer exists falls back to "All Categories".
    int selectedId = allCategoriesId;
    if (remembered.isNotEmpty() && remembered != allCategoriesText)
        for (int i = 0; i < categories.size(); ++i)
            if (categories[i] == remembered)
            {
                selectedId = i + 2;
                break;
            }
    // Sends no notification, so the caller has to run applyFilters afterwards.
    categoryBox.setSelectedId (selectedId, juce::dontSendNotification);
}

void PresetBrowserPanel::rebuildTagChips()
{
    // Deletes the old chips, so this must not run inside a chip's own click handler; chipToggled
    // posts its refresh for that reason.
    chips.clear();

    juce::StringArray tags;
    for (const auto& preset : shown)
        for (const auto& tag : preset.tags)
            tags.addIfNotAlreadyThere (tag, false);
    // Tags that differ only in case compare as equal here, and the stable sort leaves them in the
    // order they were first met.
    std::stable_sort (tags.begin(), tags.end(), [] (const juce::String& a, const juce::String& b) { return a.compareIgnoreCase (b) < 0; });

    int x = 0;
    for (const auto& tag : tags)
    {
        auto chip = std::make_unique<juce::ToggleButton> (tag);
        // The chips are new each time, so their on state is restored from activeTags, which
        // outlives them.
        chip->setToggleState (activeTags.contains (tag, false), juce::dontSendNotification);
        chip->setColour (juce::ToggleButton::textColourId, LF::getDimTextColour());
        chip->setColour (juce::ToggleButton::tickColourId, LF::getAccentColour());
        const int width = chipWidthFor (tag);
        chip->setBounds (x, 0, width, 20);
        auto* raw = chip.get();
        // The tag is captured by value, as the array it comes from ends with this method. The raw
        // pointer is good because the chip owns this handler.
        chip->onClick = [this, raw, tag] { chipToggled (tag, raw->getToggleState()); };
        chipStrip.addAndMakeVisible (*chip);
        chips.push_back (std::move (chip));
        x += width + 4;
    }
    // Takes off the gap after the last chip. Chips 62 and 50 wide sit at 0 and 66, x ends at 120
    // and the strip is 116 wide.
    const int stripWidth = chips.empty() ? 0 : x - 4;
    // The strip is at least as wide as the viewport and grows past it only when the chips need to
    // scroll.
    chipStrip.setSize (std::max (stripWidth, chipViewport.getMaximumVisibleWidth()), 20);
}

juce::ToggleButton* PresetBrowserPanel::findChip (const juce::String& tag) const
{
    // The match is exact, case included. The chip returned lives only until the next
    // rebuildTagChips.
    for (const auto& chip : chips)
        if (chip->getButtonText() == tag)
            return chip.get();
    return nullptr;
}

void PresetBrowserPanel::chipToggled (const juce::String& tag, bool on)
{
    // The tag set changes at once, while the list follows when the posted call runs.
    if (on)
        activeTags.addIfNotAlreadyThere (tag, false);
    else
        activeTags.removeString (tag, false);
    // The chip that called us is deleted by the rebuild, so leave its handler first.
    juce::Component::SafePointer<PresetBrowserPanel> self (this);
    juce::MessageManager::callAsync ([self] { if (self != nullptr) self->applyFilters(); });
}

//==============================================================================
void PresetBrowserPanel::StarToggle::paintButton (juce::Graphics& g, bool highlighted, bool)
{
    auto colour = findColour (getToggleState() ? juce::ToggleButton::tickColourId : juce::ToggleButton::textColourId);
    // The hover effect is only for the off state; an active star keeps its accent colour.
    if (highlighted && ! getToggleState())
        colour = colour.brighter (0.3f);
    g.setColour (colour);
    g.setFont (LF::getMaterialIconStatic (18.0f));
    g.drawText (getToggleState() ? starOn : starOff, getLocalBounds(), juce::Justification::centred, false);
}

int PresetBrowserPanel::getNumRows() { return (int) shown.size(); }

void PresetBrowserPanel::paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool selected)
{
    // JUCE may ask for a row past the end of the list.
    if (! juce::isPositiveAndBelow (row, (int) shown.size()))
        return;
    const auto& preset = shown[(size_t) row];

    if (selected)
        g.fillAll (LF::getAccentColour().withAlpha (0.2f));
    else if (row % 2 == 1)
        g.fillAll (LF::getSurfaceColour().withAlpha (0.15f));

    auto area = juce::Rectangle<int> (0, 0, width, height).reduced (4, 0);

    // Columns are cut from the right and the name gets what is left. At a width of 600 the star
    // takes 24, the tags 180 and the category 100, which leaves 288 for the name. At 300 the tags
    // take 100 and the category 60, leaving 108.
    auto star = area.removeFromRight (24);
    g.setFont (LF::getMaterialIconStatic (14.0f));
    g.setColour (preset.favorite ? LF::getAccentColour() : LF::getDimTextColour().withAlpha (0.5f));
    g.drawText (preset.favorite ? starOn : starOff, star, juce::Justification::centred, false);

    g.setFont (LF::getInterStatic (12.0f));
    auto tagsArea = area.removeFromRight (std::min (width / 3, 180));
    g.setColour (LF::getDimTextColour());
    g.drawText (preset.tags.joinIntoString (", "), tagsArea, juce::Justification::centredLeft, true);

    auto categoryArea = area.removeFromRight (std::min (width / 5, 100));
    g.setColour (LF::getDimTextColour().brighter (0.2f));
    g.drawText (preset.category, categoryArea, juce::Justification::centredLeft, true);

    g.setFont (LF::getInterStatic (13.0f));
    g.setColour (LF::getTextColour());
    g.drawText (preset.name, area, juce::Justification::centredLeft, true);
}

void PresetBrowserPanel::listBoxItemClicked (int row, const juce::MouseEvent& e)
{
    if (! juce::isPositiveAndBelow (row, (int) shown.size()))
        return;
    // The right end of a row, where the star is painted, works as a button for the favourite mark;
    // a click elsewhere only selects.
    if (library != nullptr && e.x >= presetList.getVisibleRowWidth() - favouriteClickZone)
    {
        // A copy, because a refresh during the call would replace shown and leave a reference into
        // it dangling.
        auto preset = shown[(size_t) row];
        library->setFavorite (preset, ! preset.favorite);
        // With the favourites switch on, a preset that has just lost its mark leaves the list
        // here.
        applyFilters();
    }
}

void PresetBrowserPanel::listBoxItemDoubleClicked (int row, const juce::MouseEvent&)
{
    if (juce::isPositiveAndBelow (row, (int) shown.size()) && onLoadPreset)
        onLoadPreset (shown[(size_t) row]);
}

void PresetBrowserPanel::selectedRowsChanged (int) { updateDescription(); }

void PresetBrowserPanel::presetsChanged()
{
    // The box comes first: a chosen category that has vanished must fall back to "All Categories"
    // before the filters read it.
    rebuildCategoryCombo();
    applyFilters();
}

// The pointer leads into shown and is good only until the next applyFilters, so code that waits
// for an answer copies the preset. Null means no selection.
const PresetInfo* PresetBrowserPanel::selectedPreset() const
{
    const int row = presetList.getSelectedRow();
    return juce::isPositiveAndBelow (row, (int) shown.size()) ? &shown[(size_t) row] : nullptr;
}

void PresetBrowserPanel::updateDescription()
{
    juce::String text;
    if (const auto* preset = selectedPreset())
    {
        // Description and author are joined by a dash only when both exist: "Warm pad" by "X"
        // reads "Warm pad  -  X", and without a description just "X".
        text = preset->description;
        if (preset->author.isNotEmpty())
            text += (text.isNotEmpty() ? "  -  " : "") + preset->author;
    }
    descriptionLabel.setText (text, juce::dontSendNotification);
}

//==============================================================================
void PresetBrowserPanel::handleLoad()
{
    if (const auto* preset = selectedPreset(); preset != nullptr && onLoadPreset)
        onLoadPreset (*preset);
}

void PresetBrowserPanel::handleDelete()
{
    const auto* selected = selectedPreset();
    // Factory presets cannot be deleted, and the button then does nothing.
    if (library == nullptr || selected == nullptr || selected->isFactory)
        return;

    // Copied because the list may be rebuilt while the question is open, which would invalidate
    // the pointer.
    const auto preset = *selected;
    const auto options = juce::MessageBoxOptions()
                             .withIconType (juce::MessageBoxIconType::WarningIcon)
                             .withTitle ("Delete Preset")
                             .withMessage ("Delete preset \"" + preset.name + "\"? This cannot be undone.")
                             .withButton ("Delete")
                             .withButton ("Cancel")
                             .withAssociatedComponent (this);
    juce::WeakReference<PresetBrowserPanel> self (this);
    juce::AlertWindow::showAsync (options, [self, preset] (int result)
    {
        // The first button, "Delete", answers 1; "Cancel" and a closed window do not. The list is
        // not refreshed here, that is left to presetsChanged.
        if (result == 1 && self != nullptr)
            self->library->deletePreset (preset);
    });
}

void PresetBrowserPanel::handleExport()
{
    const auto* selected = selectedPreset();
    if (selected == nullptr)
        return;

    // Copied for the same reason as in handleDelete: the chooser answers later.
    const auto preset = *selected;
    // Characters that a file name may not hold are removed, so "Pad: Warm" suggests "Pad
    // Warm.zpp".
    const auto start = juce::File::getSpecialLocation (juce::File::userDesktopDirectory)
                           .getChildFile (juce::File::createLegalFileName (preset.name) + ".zpp");
    // Export and import share this member, which keeps the chooser alive until its answer;
    // starting one replaces the chooser of the other.
    chooser = std::make_shared<juce::FileChooser> ("Export Preset", start, "*.zpp");
    juce::WeakReference<PresetBrowserPanel> self (this);
    chooser->launchAsync (juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles,
                          [self, preset] (const juce::FileChooser& fc)
    {
        const auto file = fc.getResult();
        // Cancelling gives an empty File, and nothing is written.
        if (self != nullptr && file != juce::File())
            self->exportPresetTo (preset, file);
    });
}

void PresetBrowserPanel::exportPresetTo (const PresetInfo& preset, const juce::File& destination)
{
    // Only a successful export is logged; a failed one returns without a message.
    if (library != nullptr && library->exportPreset (preset, destination))
        ZARPO_LOG (LogLevel::Info, "Exported preset '%s'", preset.name.toRawUTF8());
}

void PresetBrowserPanel::handleImport()
{
    chooser = std::make_shared<juce::FileChooser> ("Import Preset",
                                                   juce::File::getSpecialLocation (juce::File::userDesktopDirectory), "*.zpp");
    juce::WeakReference<PresetBrowserPanel> self (this);
    chooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                          [self] (const juce::FileChooser& fc)
    {
        const auto file = fc.getResult();
        // A cancelled chooser ends here, as in handleExport.
        if (self != nullptr && file != juce::File())
            self->importPresetFrom (file);
    });
}

void PresetBrowserPanel::importPresetFrom (const juce::File& source)
{
    // A path that is not an existing file is ignored. The list is not refreshed here, so an
    // imported preset appears once presetsChanged or another refresh runs.
    if (library != nullptr && source.existsAsFile())
        library->importPreset (source);
}

void PresetBrowserPanel::showSaveDialog (CompositionNode* node)
{
    // Without a node or a library no window opens, so the callback below can use both without
    // checking them again.
    if (node == nullptr || library == nullptr)
        return;

    const auto category = PresetManager::getCategoryForNode (node);
    auto* window = new juce::AlertWindow ("Save Preset", "Save current " + category + " state as a preset:",
                                          juce::MessageBoxIconType::NoIcon, this);
    // The name field starts with the node's display name, or its plain name when that is empty.
    window->addTextEditor ("name", node->displayName.isNotEmpty() ? node->displayName : node->name, "Name:");
    window->addTextEditor ("tags", {}, "Tags (comma separated):");
    window->addTextEditor ("description", {}, "Description:");
    // The numbers are the results that the callback receives: 1 saves, 0 does not.
    window->addButton ("Save", 1, juce::KeyPress (juce::KeyPress::returnKey));
    window->addButton ("Cancel", 0, juce::KeyPress (juce::KeyPress::escapeKey));

    // The window is modal, so the canvas cannot delete the node while the question is open.
    juce::WeakReference<PresetBrowserPanel> self (this);
    // The final true makes JUCE delete the window after the callback has run, so its text fields
    // can still be read inside it.
    window->enterModalState (true, juce::ModalCallbackFunction::create ([self, window, node] (int result)
    {
        if (result != 1 || self == nullptr)
            return;
        const auto name = window->getTextEditorContents ("name");
        // An empty name closes the window without saving anything.
        if (name.isEmpty())
            return;
        self->library->savePreset (node, name, window->getTextEditorContents ("tags"),
                                  window->getTextEditorContents ("description"));
    }), true);
}

//==============================================================================
void PresetBrowserPanel::applyThemeColours()
{
    // Run at construction and after each theme change, because colours set on a component do not
    // follow the theme by themselves.
    searchField.setColour (juce::TextEditor::backgroundColourId, LF::getSurfaceColour());
    searchField.setColour (juce::TextEditor::textColourId, LF::getTextColour());
    searchField.setColour (juce::TextEditor::outlineColourId, juce::Colours::transparentBlack);
    // The editor stores the hint's colour together with its text, so both are given again.
    searchField.setTextToShowWhenEmpty ("Search presets...", LF::getDimTextColour());
    categoryBox.setColour (juce::ComboBox::backgroundColourId, LF::getSurfaceColour());
    categoryBox.setColour (juce::ComboBox::textColourId, LF::getTextColour());
    favouritesSwitch.setColour (juce::ToggleButton::textColourId, LF::getTextColour());
    favouritesSwitch.setColour (juce::ToggleButton::tickColourId, LF::getAccentColour());
    // Covers the chips that exist now; later ones get the same two colours in rebuildTagChips.
    for (auto& chip : chips)
    {
        chip->setColour (juce::ToggleButton::textColourId, LF::getDimTextColour());
        chip->setColour (juce::ToggleButton::tickColourId, LF::getAccentColour());
    }
    presetList.setColour (juce::ListBox::backgroundColourId, LF::getSurfaceColour().withAlpha (0.5f));
    presetList.setColour (juce::ListBox::outlineColourId, juce::Colours::transparentBlack);
    loadButton.setColour (juce::TextButton::buttonColourId, LF::getAccentColour().withAlpha (0.3f));
    saveAsButton.setColour (juce::TextButton::buttonColourId, LF::getSurfaceColour());
    deleteButton.setColour (juce::TextButton::buttonColourId, LF::getStatusError().withAlpha (0.4f));
    exportButton.setColour (juce::TextButton::buttonColourId, LF::getSurfaceColour());
    importButton.setColour (juce::TextButton::buttonColourId, LF::getSurfaceColour());
    descriptionLabel.setColour (juce::Label::textColourId, LF::getDimTextColour());
    emptyHint.setColour (juce::Label::textColourId, LF::getDimTextColour());
}

void PresetBrowserPanel::lookAndFeelChanged()
{
    applyThemeColours();
    repaint();
}

void PresetBrowserPanel::paint (juce::Graphics& g)
{
    g.fillAll (LF::getBackgroundColour());
    g.setColour (LF::getDimTextColour().withAlpha (0.3f));
    // The grip, 40 by 3 pixels, is centred across the strip that mouseDown accepts for resizing.
    g.fillRect (juce::Rectangle<int> (40, 3).withCentre ({ getWidth() / 2, resizeStripHeight / 2 + 1 }));
    g.setColour (LF::getDividerColour());
    g.fillRect (0, resizeStripHeight, getWidth(), 1);
}

void PresetBrowserPanel::resized()
{
    // The strip at the top stays free of child components, so the mouse events there reach the
    // panel itself.
    auto area = getLocalBounds().withTrimmedTop (resizeStripHeight).reduced (8, 4);

    auto top = area.removeFromTop (24);
    searchField.setBounds (top.removeFromLeft (200));
    top.removeFromLeft (8);
    categoryBox.setBounds (top.removeFromLeft (130));
    top.removeFromLeft (8);
    favouritesSwitch.setBounds (top.removeFromLeft (24));
    area.removeFromTop (4);

    chipViewport.setBounds (area.removeFromTop (22));
    // Keeps the width the chips need and only widens the strip when the viewport has become
    // larger.
    chipStrip.setSize (std::max (chipStrip.getWidth(), chipViewport.getMaximumVisibleWidth()), 20);
    area.removeFromTop (4);

    auto bottom = area.removeFromBottom (26);
    area.removeFromBottom (4);
    presetList.setBounds (area);
    // The hint covers the same area as the list, which has no rows while the hint is visible.
    emptyHint.setBounds (area.reduced (12, 8));

    loadButton.setBounds (bottom.removeFromLeft (60));
    bottom.removeFromLeft (6);
    saveAsButton.setBounds (bottom.removeFromLeft (80));
    bottom.removeFromLeft (6);
    deleteButton.setBounds (bottom.removeFromLeft (60));
    bottom.removeFromLeft (6);
    exportButton.setBounds (bottom.removeFromLeft (70));
    bottom.removeFromLeft (6);
    importButton.setBounds (bottom.removeFromLeft (70));
    bottom.removeFromLeft (12);
    // The buttons and gaps before it take 376 pixels, and the description gets whatever remains.
    descriptionLabel.setBounds (bottom);
}

//==============================================================================
void PresetBrowserPanel::mouseMove (const juce::MouseEvent& e)
{
    setMouseCursor (e.y < resizeStripHeight ? juce::MouseCursor::UpDownResizeCursor : juce::MouseCursor::NormalCursor);
}

void PresetBrowserPanel::mouseDown (const juce::MouseEvent& e)
{
    // Only a press on the strip starts a resize; mouseDrag ignores drags that began lower down.
    if (e.y >= resizeStripHeight)
        return;
    resizing = true;
    resizeStartHeight = getHeight();
    // Screen coordinates are used because the panel's own origin can move while it is being
    // resized.
    resizeStartScreenY = e.getScreenY();
}

void PresetBrowserPanel::mouseDrag (const juce::MouseEvent& e)
{
    if (! resizing)
        return;
    // Dragging up makes the panel taller: from a height of 200, a pointer that moves from screen y
    // 500 to 450 asks for 250, which is then held within the limits.
    preferredHeight = juce::jlimit (minPreferredHeight, maxPreferredHeight,
                                    resizeStartHeight + (resizeStartScreenY - e.getScreenY()));
    // The panel does not change its own bounds; it stores the height it wants and has the parent
    // lay out again.
    if (auto* parent = getParentComponent())
        parent->resized();
}

void PresetBrowserPanel::mouseUp (const juce::MouseEvent&) { resizing = false; }
} // namespace zarpo
