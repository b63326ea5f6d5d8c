/*
 * Lets the user add and remove plug-in folders for each format, beside the default folders, which
 * are only shown. populateSections reads the stored search paths once and splits them into
 * defaults and custom folders; from then on each section's customPaths is the working copy. Adding
 * or removing a folder changes that array, refreshes the list, writes the sections back to the
 * settings and lays the content out again. List models and button handlers point into the
 * sections, so a section has to stay at its heap address while the panel lives.
 */
#include "ui/dialogs/PluginSettingsPanel.h"

#include "ui/dialogs/SettingsDialogLauncher.h"
#include "ui/lookandfeel/ZarpoLookAndFeel.h"

namespace zarpo
{
namespace
{
using LF = ZarpoLookAndFeel;

// Default and stored folders both pass through here, so populateSections can compare them as plain
// text.
juce::StringArray pathTexts (const juce::FileSearchPath& path)
{
    juce::StringArray texts;
    for (int i = 0; i < path.getNumPaths(); ++i)
        texts.add (path[i].getFullPathName());
    return texts;
}

/** The list's frame height: one row more than the paths, between three and four rows. */
int listFrameHeight (int numCustomPaths)
{
    // Up to two paths give 72 and three or more give 96; a longer list scrolls inside its frame.
    return juce::jlimit (72, 96, 24 * (numCustomPaths + 1));
}
} // namespace

PluginSettingsPanel::PluginSettingsPanel (juce::AudioPluginFormatManager& formatsToEdit, juce::PropertiesFile& settingsFile)
    : formats (formatsToEdit), settings (settingsFile)
{
    viewport.setScrollBarsShown (true, false);
    // The content is a member of the panel, so the viewport is told not to delete it.
    viewport.setViewedComponent (&content, false);
    addAndMakeVisible (viewport);
    // The sections must exist before applyThemeColours, which colours the labels and lists inside
    // them.
    populateSections();
    applyThemeColours();
}

PluginSettingsPanel::~PluginSettingsPanel()
{
    // Each model reads its section's customPaths, so the lists let go of their models before the
    // sections are torn down.
    for (auto& section : sections)
        section->list.setModel (nullptr);
    // A folder chooser that answers after this finds its weak reference null and does nothing.
    masterReference.clear();
}

void PluginSettingsPanel::showAsDialog (juce::AudioPluginFormatManager& formatsToEdit, juce::PropertiesFile* settingsFile,
                                        juce::Component* parent)
{
    if (settingsFile == nullptr)
        return;
    auto panel = std::make_unique<PluginSettingsPanel> (formatsToEdit, *settingsFile);
    panel->setSize (500, 520);
    settingsdialog::launch (std::move (panel), dialogTitle, parent, true);
}

void PluginSettingsPanel::populateSections()
{
    for (auto* format : formats.getFormats())
    {
        const auto defaults = pathTexts (format->getDefaultLocationsToSearch());
        // A format without default folders gets no section, and saveCustomPaths then leaves its
        // stored path alone.
        if (defaults.isEmpty())
            continue;

        auto section = std::make_unique<FormatSection>();
        section->formatName = format->getName();
        section->defaultPaths = defaults;
        // With defaults A and B and a stored path of A, B and C, only C becomes a custom folder.
        // When nothing is stored, JUCE hands back the defaults and no custom folder remains.
        for (const auto& path : pathTexts (juce::PluginListComponent::getLastSearchPath (settings, *format)))
            if (! defaults.contains (path))
                section->customPaths.add (path);

        section->titleLabel.setText (section->formatName, juce::dontSendNotification);
        section->titleLabel.setFont (LF::getInterStatic (11.0f, LF::FontWeight::SemiBold));
        section->titleLabel.setJustificationType (juce::Justification::centredLeft);
        juce::String defaultsText ("Default paths:");
        for (const auto& path : defaults)
            defaultsText << "\n  " << path;
        section->defaultsLabel.setText (defaultsText, juce::dontSendNotification);
        section->defaultsLabel.setFont (LF::getInterStatic (11.0f));
        section->defaultsLabel.setJustificationType (juce::Justification::topLeft);
        section->customLabel.setText ("Custom paths:", juce::dontSendNotification);
        section->customLabel.setFont (LF::getInterStatic (11.0f));
        for (auto* label : { &section->titleLabel, &section->defaultsLabel, &section->customLabel })
        {
            // Without a border the text starts at x 0, which the divider's start in layoutContent
            // counts on.
            label->setBorderSize ({});
            content.addAndMakeVisible (*label);
        }

        section->listModel = std::make_unique<FormatSection::CustomPathListModel> (section->customPaths);
        section->list.setModel (section->listModel.get());
        section->list.setRowHeight (24);
        content.addAndMakeVisible (section->list);

        // Moving the unique_ptr into sections leaves the section itself where it is, so the
        // handlers may keep this pointer.
        auto* raw = section.get();
        section->addButton.setTooltip ("Add a folder to scan for " + section->formatName + " plugins");
        section->addButton.onClick = [this, raw] { chooseFolderFor (*raw); };
        section->removeButton.setTooltip ("Remove the selected custom folder");
        section->removeButton.onClick = [this, raw] { removeSelectedPath (*raw); };
        content.addAndMakeVisible (section->addButton);
        content.addAndMakeVisible (section->removeButton);
        sections.push_back (std::move (section));
    }
}

void PluginSettingsPanel::chooseFolderFor (FormatSection& section)
{
    // The chooser is a member because it must live until its answer arrives; opening another one
    // replaces it.
    chooser = std::make_unique<juce::FileChooser> ("Choose a " + section.formatName + " plugin folder...");
    juce::WeakReference<PluginSettingsPanel> self (this);
    auto* raw = &section;
    chooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectDirectories,
                          [self, raw] (const juce::FileChooser& fc)
    {
        const auto folder = fc.getResult();
        // A cancelled chooser returns an empty File, which adds nothing.
        if (self != nullptr && folder != juce::File())
            self->addCustomPath (*raw, folder);
    });
}

void PluginSettingsPanel::addCustomPath (FormatSection& section, const juce::File& folder)
{
    const auto path = folder.getFullPathName();
    // A folder the section already has, as a default or a custom one, changes nothing and is not
    // saved again.
    if (section.customPaths.contains (path) || section.defaultPaths.contains (path))
        return;
    section.customPaths.add (path);
    section.list.updateContent();
    saveCustomPaths();
    // The frame height depends on the number of paths: a third one raises it from 72 to 96 and
    // pushes the sections below down.
    layoutContent();
}

void PluginSettingsPanel::removeSelectedPath (FormatSection& section)
{
    const int row = section.list.getSelectedRow();
    // The selected row is -1 when nothing is selected.
    if (! juce::isPositiveAndBelow (row, section.customPaths.size()))
        return;
    section.customPaths.remove (row);
    section.list.updateContent();
    // The next path moves up into the removed row; if it stayed selected, a second press of Remove
    // would delete it too.
    section.list.deselectAllRows();
    saveCustomPaths();
    layoutContent();
}

void PluginSettingsPanel::saveCustomPaths()
{
    // Every section is written, whichever one changed, and finds its format again by name.
    for (const auto& section : sections)
        for (auto* format : formats.getFormats())
            if (format->getName() == section->formatName)
            {
                juce::FileSearchPath path;
                const auto defaults = format->getDefaultLocationsToSearch();
                // A stored path is read back in place of the format's defaults, not on top of
                // them, so the defaults have to be stored with it.
                for (int i = 0; i < defaults.getNumPaths(); ++i)
                    path.add (defaults[i]);
                for (const auto& custom : section->customPaths)
                    path.add (juce::File (custom));
                juce::PluginListComponent::setLastSearchPath (settings, *format, path);
                break;
            }
    settings.saveIfNeeded();
}

//==============================================================================
void PluginSettingsPanel::resized()
{
    viewport.setBounds (getLocalBounds().reduced (12));
    // layoutContent takes its width from the viewport, so the viewport's bounds are set first.
    layoutContent();
}

void PluginSettingsPanel::layoutContent()
{
    // The scroll bar's width is kept free even while the bar is hidden, so the layout does not
    // shift when it appears.
    const int w = std::max (0, viewport.getWidth() - viewport.getScrollBarThickness());
    // This has to be the title label's font, or the divider's distance from the text would be
    // wrong.
    const auto titleFont = LF::getInterStatic (11.0f, LF::FontWeight::SemiBold);
    dividers.clear();

    int y = 0, bottom = 0;
    // With y at 0, two defaults and one custom path, the defaults label spans 22 to 70, the custom
    // label 76 to 92, the frame 96 to 168 and the buttons 176 to 202, and the next section starts
    // at 222.
    for (auto& section : sections)
    {
        section->titleLabel.setBounds (0, y, w, 14);
        const int start = juce::roundToInt (titleFont.getStringWidthFloat (section->formatName)) + 8;
        if (start < w)
            dividers.emplace_back (start, y + 7, w - start, 1);

        const int numDefaults = section->defaultPaths.size();
        section->defaultsLabel.setBounds (0, y + 22, w, (numDefaults + 1) * 16);
        const int customTop = y + 44 + 16 * numDefaults;
        section->customLabel.setBounds (0, customTop, w, 16);

        const int frame = listFrameHeight (section->customPaths.size());
        const int listTop = customTop + 21;
        // The frame is painted one pixel outside the list, so the list is inset by one pixel on
        // each side.
        section->list.setBounds (1, listTop, std::max (0, w - 2), frame - 2);

        const int buttonTop = listTop - 1 + frame + 8;
        section->addButton.setBounds (w - 84, buttonTop, 84, 26);
        section->removeButton.setBounds (w - 84 - 8 - 84, buttonTop, 84, 26);
        bottom = buttonTop + 26;
        y = bottom + 20;
    }
    // bottom leaves out the gap of 20 after the last section, and is 0 when there are no sections.
    content.setSize (w, bottom);
}

void PluginSettingsPanel::paint (juce::Graphics& g) { g.fillAll (LF::getBackgroundColour()); }

void PluginSettingsPanel::ContentComponent::paint (juce::Graphics& g)
{
    g.setColour (LF::getDividerColour());
    for (const auto& divider : panel.dividers)
        g.fillRect (divider);
    // A parent paints before its children, so the frames lie under the lists and show through
    // their transparent backgrounds.
    for (const auto& section : panel.sections)
    {
        const auto frame = section->list.getBounds().expanded (1).toFloat();
        g.setColour (LF::getSurfaceInset());
        g.fillRoundedRectangle (frame, 4.0f);
        g.setColour (LF::getDividerColour());
        g.drawRoundedRectangle (frame.reduced (0.5f), 4.0f, 1.0f);
    }
}

void PluginSettingsPanel::applyThemeColours()
{
    for (auto& section : sections)
    {
        for (auto* label : { &section->titleLabel, &section->defaultsLabel, &section->customLabel })
            label->setColour (juce::Label::textColourId, LF::getDimTextColour());
        section->list.setColour (juce::ListBox::backgroundColourId, juce::Colours::transparentBlack);
        section->list.setColour (juce::ListBox::outlineColourId, juce::Colours::transparentBlack);
        section->removeButton.setColour (juce::TextButton::textColourOffId, LF::getStatusError().withAlpha (0.9f));
    }
}

void PluginSettingsPanel::lookAndFeelChanged()
{
    // The colours are set on the components themselves, so a theme change reaches them only when
    // they are set again.
    applyThemeColours();
    repaint();
}

void PluginSettingsPanel::FormatSection::CustomPathListModel::paintListBoxItem (int row, juce::Graphics& g, int width, int height,
                                                                               bool selected)
{
    // JUCE may ask for a row past the end of the list.
    if (! juce::isPositiveAndBelow (row, paths.size()))
        return;
    if (selected)
        g.fillAll (LF::getAccentColour().withAlpha (0.25f));
    g.setColour (LF::getTextColour());
    g.setFont (LF::getInterStatic (12.0f));
    g.drawText (paths[row], 8, 0, width - 16, height, juce::Justification::centredLeft, true);
}
} // namespace zarpo
