/*
 * Edits MIDI input and CC binding settings live: a control passes its change straight to one of
 * the two managers, with no apply step. Device toggles are rebuilt as a whole by
 * refreshDeviceList, which ends in a new layout. The binding list keeps no copy of its own; its
 * model reads the manager whenever it counts or paints rows, and bindingsChanged tells the list to
 * ask again. The layout pass also collects the divider lines that paint draws later.
 */
#include "ui/dialogs/MidiSettingsPanel.h"

#include "core/MidiInputManager.h"
#include "ui/dialogs/SettingsDialogLauncher.h"
#include "ui/lookandfeel/ZarpoLookAndFeel.h"

namespace zarpo
{
namespace
{
using LF = ZarpoLookAndFeel;

/** Takes up to `height` pixels from the top of the area, never more than it has. */
juce::Rectangle<int> takeTop (juce::Rectangle<int>& area, int height)
{
    // Also shrinks the caller's area, so a call whose result is ignored just leaves a vertical
    // gap.
    return area.removeFromTop (std::min (height, area.getHeight()));
}

void setUpLabel (juce::Label& label, const juce::String& text, juce::Font font, juce::Justification justification)
{
    label.setText (text, juce::dontSendNotification);
    label.setFont (font);
    // Removes the label's default inset so the text starts exactly at its left edge.
    // layoutSectionHeader relies on this when it places the divider after the text.
    label.setBorderSize ({});
    label.setJustificationType (justification);
}
} // namespace

MidiSettingsPanel::MidiSettingsPanel (MidiInputManager& inputManager, MidiCCBindingManager& bindingManager)
    : inputs (inputManager), bindings (bindingManager), bindingModel (bindingManager)
{
    const auto header = LF::getInterStatic (11.0f, LF::FontWeight::SemiBold);
    const auto body = LF::getInterStatic (12.0f);
    setUpLabel (inputDevicesHeader, "Input Devices", header, juce::Justification::centredLeft);
    setUpLabel (qwertyHeader, "QWERTY Keyboard", header, juce::Justification::centredLeft);
    setUpLabel (ccBindingsHeader, "CC Bindings", header, juce::Justification::centredLeft);
    setUpLabel (noDevicesLabel, "No MIDI input devices found", body, juce::Justification::centredLeft);
    setUpLabel (baseOctaveLabel, "Base Octave", body, juce::Justification::centredRight);
    setUpLabel (velocityLabel, "Velocity", body, juce::Justification::centredRight);
    for (auto* label : { &inputDevicesHeader, &qwertyHeader, &ccBindingsHeader, &noDevicesLabel, &baseOctaveLabel, &velocityLabel })
        addAndMakeVisible (*label);

    refreshButton.setTooltip ("Rescan for connected MIDI input devices");
    refreshButton.onClick = [this] { refreshDeviceList(); };
    addAndMakeVisible (refreshButton);

    baseOctaveSlider.setSliderStyle (juce::Slider::LinearHorizontal);
    baseOctaveSlider.setTextBoxStyle (juce::Slider::TextBoxRight, false, 30, 20);
    baseOctaveSlider.setRange (0.0, 8.0, 1.0);
    // Set without notification and before onValueChange is connected, so opening the panel writes
    // nothing back to the manager.
    baseOctaveSlider.setValue (inputs.getBaseOctave(), juce::dontSendNotification);
    baseOctaveSlider.setTooltip ("Octave of the lowest note row on the QWERTY keyboard");
    baseOctaveSlider.onValueChange = [this] { inputs.setBaseOctave ((int) baseOctaveSlider.getValue()); };
    addAndMakeVisible (baseOctaveSlider);

    velocitySlider.setSliderStyle (juce::Slider::LinearHorizontal);
    velocitySlider.setTextBoxStyle (juce::Slider::TextBoxRight, false, 40, 20);
    velocitySlider.setRange (0.0, 1.0, 0.01);
    velocitySlider.setValue (inputs.getQwertyVelocity(), juce::dontSendNotification);
    velocitySlider.setTooltip ("Note velocity used for QWERTY keyboard input");
    velocitySlider.onValueChange = [this] { inputs.setQwertyVelocity ((float) velocitySlider.getValue()); };
    addAndMakeVisible (velocitySlider);

    clearAllButton.setTooltip ("Remove all MIDI CC bindings");
    // Does not touch the list itself; its refresh is left to bindingsChanged.
    clearAllButton.onClick = [this] { bindings.clearAllBindings(); };
    addAndMakeVisible (clearAllButton);

    bindingList.setModel (&bindingModel);
    bindingList.setRowHeight (bindingRowHeight);
    addAndMakeVisible (bindingList);

    applyThemeColours();
    // Paired with removeListener in the destructor; a manager that outlives the panel would
    // otherwise call a dead object.
    bindings.addListener (this);
    // Comes last because it also lays out the panel, including the "no devices" label.
    refreshDeviceList();
}

MidiSettingsPanel::~MidiSettingsPanel()
{
    bindings.removeListener (this);
    // The model is declared after the list and is therefore destroyed first. Detaching it here
    // keeps the list from holding a pointer to a model that is gone.
    bindingList.setModel (nullptr);
}

void MidiSettingsPanel::showAsDialog (MidiInputManager* inputManager, MidiCCBindingManager* bindingManager,
                                      juce::Component* parent)
{
    if (inputManager == nullptr || bindingManager == nullptr)
        return;
    // A new panel is built for each call, so it starts from the managers' present values.
    auto panel = std::make_unique<MidiSettingsPanel> (*inputManager, *bindingManager);
    panel->setSize (420, 520);
    settingsdialog::launch (std::move (panel), dialogTitle, parent, true);
}

void MidiSettingsPanel::refreshDeviceList()
{
    // Deletes the old buttons, and a deleted component leaves its parent by itself. For that
    // reason this must not be called from a toggle's own onClick, which would destroy the button
    // while its callback is running.
    deviceToggles.clear();
    for (const auto& device : inputs.getAvailableDevices())
    {
        DeviceToggle entry { device.identifier, std::make_unique<juce::ToggleButton> (device.name) };
        auto* toggle = entry.toggle.get();
        toggle->setToggleState (inputs.isDeviceEnabled (device.identifier), juce::dontSendNotification);
        // The raw pointer stays valid when the entry moves into the vector, because the button
        // itself lives on the heap and owns this lambda. The identifier is copied since the loop's
        // device does not outlast the loop.
        toggle->onClick = [this, toggle, identifier = device.identifier]
        {
            if (toggle->getToggleState())
            {
                inputs.enableDevice (identifier);
                // A device that would not open shows as off at once, not only after "Refresh".
                toggle->setToggleState (inputs.isDeviceEnabled (identifier), juce::dontSendNotification);
            }
            else
            {
                inputs.disableDevice (identifier);
            }
        };
        addAndMakeVisible (*toggle);
        deviceToggles.push_back (std::move (entry));
    }
    // Must be set before resized, which gives the label a row only when it is visible.
    noDevicesLabel.setVisible (deviceToggles.empty());
    resized();
}

//==============================================================================
void MidiSettingsPanel::layoutSectionHeader (juce::Label& label, juce::Rectangle<int>& area,
                                             std::vector<juce::Rectangle<int>>& dividers, bool isFirstSection)
{
    // A first section uses 14 + 8 = 22 pixels of height; later ones use 42 with this gap.
    if (! isFirstSection)
        takeTop (area, 20);
    const auto row = takeTop (area, 14);
    label.setBounds (row);

    // Measures with the font the headers are given in the constructor; if the two differ, the line
    // runs into the text or starts too far away. In a 420 pixel wide panel, a text 80 wide starts
    // the line at 12 + 80 + 8 = 100, and it ends at 408.
    const auto textWidth = juce::roundToInt (LF::getInterStatic (11.0f, LF::FontWeight::SemiBold).getStringWidthFloat (label.getText()));
    const int start = area.getX() + textWidth + 8;
    if (start < area.getRight())
        dividers.emplace_back (start, row.getY() + row.getHeight() / 2, area.getRight() - start, 1);
    takeTop (area, 8);
}

void MidiSettingsPanel::resized()
{
    auto area = getLocalBounds().reduced (12);
    // layoutSectionHeader only appends, so without this every resize would leave the old lines in
    // place.
    dividers.clear();

    layoutSectionHeader (inputDevicesHeader, area, dividers, true);
    if (noDevicesLabel.isVisible())
        noDevicesLabel.setBounds (takeTop (area, 24));
    for (auto& entry : deviceToggles)
    {
        entry.toggle->setBounds (takeTop (area, 24));
        takeTop (area, 2);
    }
    takeTop (area, 4);
    auto refreshRow = takeTop (area, 26);
    refreshButton.setBounds (refreshRow.removeFromRight (std::min (84, refreshRow.getWidth())));

    layoutSectionHeader (qwertyHeader, area, dividers, false);
    const auto sliderRow = [&area] (juce::Label& label, juce::Slider& slider, int maxWidth)
    {
        auto row = takeTop (area, 28);
        label.setBounds (row.removeFromLeft (std::min (150, row.getWidth())));
        row.removeFromLeft (std::min (8, row.getWidth()));
        // Centres the slider in its row: 24 pixels in a 28 pixel row leaves 2 above and 2 below.
        slider.setBounds (row.getX(), row.getY() + (row.getHeight() - std::min (24, row.getHeight())) / 2,
                          std::min (maxWidth, row.getWidth()), std::min (24, row.getHeight()));
    };
    sliderRow (baseOctaveLabel, baseOctaveSlider, 170);
    takeTop (area, 6);
    sliderRow (velocityLabel, velocitySlider, 180);

    takeTop (area, 6);
    layoutSectionHeader (ccBindingsHeader, area, dividers, false);

    // The last section takes whatever height is left, with the button fixed to the bottom right
    // corner. At 420 x 520 with no devices, 268 pixels remain here.
    const int buttonWidth = std::min (84, area.getWidth()), buttonHeight = std::min (26, area.getHeight());
    clearAllButton.setBounds (area.getRight() - buttonWidth, area.getBottom() - buttonHeight, buttonWidth, buttonHeight);
    // Leaves a 1 pixel border for the frame that paint draws, and keeps 26 for the button and 8
    // for the gap above it. From 268 pixels the list gets 232, or nine full rows of 24. Too small
    // a panel gives a size of 0, not a negative one.
    bindingList.setBounds (area.getX() + 1, area.getY() + 1, std::max (area.getWidth() - 2, 0),
                           std::max (area.getHeight() - 26 - 8 - 2, 0));
}

void MidiSettingsPanel::paint (juce::Graphics& g)
{
    g.fillAll (LF::getBackgroundColour());
    g.setColour (LF::getDividerColour());
    for (const auto& divider : dividers)
        g.fillRect (divider);

    // Grows the list's bounds back over the border left in resized. The outline is pulled in by
    // half a pixel so that its 1 pixel stroke stays inside the filled shape.
    const auto frame = bindingList.getBounds().expanded (1).toFloat();
    g.setColour (LF::getSurfaceInset());
    g.fillRoundedRectangle (frame, 4.0f);
    g.setColour (LF::getDividerColour());
    g.drawRoundedRectangle (frame.reduced (0.5f), 4.0f, 1.0f);
}

void MidiSettingsPanel::applyThemeColours()
{
    for (auto* label : { &inputDevicesHeader, &qwertyHeader, &ccBindingsHeader, &noDevicesLabel, &baseOctaveLabel, &velocityLabel })
        label->setColour (juce::Label::textColourId, LF::getDimTextColour());
    // Transparent so that the rounded background painted by the panel shows through behind the
    // rows.
    bindingList.setColour (juce::ListBox::backgroundColourId, juce::Colours::transparentBlack);
    clearAllButton.setColour (juce::TextButton::textColourOffId, LF::getStatusError().withAlpha (0.9f));
}

void MidiSettingsPanel::lookAndFeelChanged()
{
    applyThemeColours();
    repaint();
}

void MidiSettingsPanel::midiLearnStateChanged (bool) { repaint(); }

void MidiSettingsPanel::bindingsChanged()
{
    // Makes the list ask for the row count again; the repaint covers changes that leave the count
    // as it was.
    bindingList.updateContent();
    bindingList.repaint();
}

//==============================================================================
int MidiSettingsPanel::BindingListModel::getNumRows() { return (int) bindings.getBindings().size(); }

void MidiSettingsPanel::BindingListModel::paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool selected)
{
    const auto& list = bindings.getBindings();
    // The row comes from the list's last count, so it can lie past the end if bindings have gone
    // since.
    if (! juce::isPositiveAndBelow (row, (int) list.size()))
        return;
    const auto& binding = list[(size_t) row];

    if (selected)
        g.fillAll (LF::getAccentColour().withAlpha (0.25f));
    g.setColour (LF::getTextColour());
    g.setFont (LF::getInterStatic (12.0f));
    // In a row 300 wide the text runs from 8 to 268, where the 24 pixel icon box begins; longer
    // names end in an ellipsis.
    g.drawText ("CC" + juce::String (binding.ccNumber) + " -> " + binding.displayName,
                juce::Rectangle<int> (8, 0, width - 40, height), juce::Justification::centredLeft, true);

    g.setColour (LF::getDimTextColour());
    g.setFont (LF::getMaterialIconStatic (14.0f));
    g.drawText (juce::String::charToString ((juce::juce_wchar) 0xE872), juce::Rectangle<int> (width - 32, 0, 24, height),
                juce::Justification::centred, false);
}

void MidiSettingsPanel::BindingListModel::listBoxItemClicked (int row, const juce::MouseEvent& e)
{
    // Both values refer to the component that was clicked. At a width of 300, clicks from x = 269
    // delete at once without asking, which covers the icon and the margin to its right. The row is
    // passed on as an index in the order of getBindings.
    if (e.x >= e.eventComponent->getWidth() - deleteZoneWidth)
        bindings.removeBinding (row);
}
} // namespace zarpo
