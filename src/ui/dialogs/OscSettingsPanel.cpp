/*
 * Edits the OSC connection live: each control writes its value to the service and then has
 * updateStatus rebuild the status line from what the service reports. Message counts are polled by
 * a timer twice a second. The panel holds only a reference, so the service must outlive it.
 * Section titles are placed by MidiSettingsPanel's helper, which also fills the divider list that
 * paint draws.
 */
#include "ui/dialogs/OscSettingsPanel.h"

#include "core/OscService.h"
#include "ui/dialogs/MidiSettingsPanel.h"
#include "ui/dialogs/SettingsDialogLauncher.h"
#include "ui/lookandfeel/ZarpoLookAndFeel.h"

namespace zarpo
{
namespace
{
using LF = ZarpoLookAndFeel;

// Cuts a strip off the top of the caller's area, limited to the height left; calls that ignore the
// result make gaps.
juce::Rectangle<int> takeTop (juce::Rectangle<int>& area, int height)
{
    return area.removeFromTop (std::min (height, area.getHeight()));
}

void setUpLabel (juce::Label& label, const juce::String& text, juce::Font font, juce::Justification justification)
{
    label.setText (text, juce::dontSendNotification);
    label.setFont (font);
    label.setJustificationType (justification);
}

void setUpPortSlider (juce::Slider& slider, int port, const juce::String& tooltip)
{
    slider.setSliderStyle (juce::Slider::LinearHorizontal);
    // The range has to come before the value: a new slider spans 0 to 10 and would clamp a port
    // number to 10.
    slider.setRange (OscService::minPort, OscService::maxPort, 1.0);
    slider.setTextBoxStyle (juce::Slider::TextBoxRight, false, 50, 20);
    slider.setValue (port, juce::dontSendNotification);
    slider.setTooltip (tooltip);
}
} // namespace

OscSettingsPanel::OscSettingsPanel (OscService& serviceToEdit) : service (serviceToEdit)
{
    const auto header = LF::getInterStatic (11.0f, LF::FontWeight::SemiBold);
    const auto body = LF::getInterStatic (12.0f);

    enableToggle.setTooltip ("Enable sending and receiving OSC messages");
    enableToggle.setToggleState (service.isEnabled(), juce::dontSendNotification);
    setUpLabel (connectionHeader, "Connection", header, juce::Justification::centredLeft);
    setUpLabel (statusHeader, "Status", header, juce::Justification::centredLeft);
    // Only the titles lose their inset here, because layoutSectionHeader measures the divider's
    // start from the label's left edge.
    for (auto* label : { &connectionHeader, &statusHeader })
        label->setBorderSize ({});
    setUpLabel (receivePortLabel, "Receive Port", body, juce::Justification::centredRight);
    setUpPortSlider (receivePortSlider, service.getReceivePort(), "UDP port Zarpo listens on for incoming OSC messages");
    setUpLabel (sendHostLabel, "Send Host", body, juce::Justification::centredRight);
    sendHostEditor.setFont (body);
    // The false suppresses the change message, as dontSendNotification does for the other
    // controls: filling in the present values must not count as an edit.
    sendHostEditor.setText (service.getSendHost(), false);
    sendHostEditor.setTooltip ("Hostname or IP address outgoing OSC messages are sent to");
    setUpLabel (sendPortLabel, "Send Port", body, juce::Justification::centredRight);
    setUpPortSlider (sendPortSlider, service.getSendPort(), "UDP port outgoing OSC messages are sent to");
    setUpLabel (statusLabel, {}, body, juce::Justification::centredLeft);
    setUpLabel (countersLabel, {}, LF::getInterStatic (11.0f), juce::Justification::centredLeft);
    countersLabel.setBorderSize ({});
    countersLabel.setTooltip ("OSC messages received / sent since the app started");
    resetButton.setTooltip ("Restore the default OSC configuration");

    addAndMakeVisible (enableToggle);
    for (auto* child : std::initializer_list<juce::Component*> { &connectionHeader, &statusHeader, &receivePortLabel, &receivePortSlider,
                                                                 &sendHostLabel, &sendHostEditor, &sendPortLabel, &sendPortSlider,
                                                                 &statusLabel, &countersLabel, &resetButton })
        addAndMakeVisible (*child);

    enableToggle.onClick = [this] { service.setEnabled (enableToggle.getToggleState()); updateStatus(); };
    // Fires for each new value while the slider is dragged, so ports passed on the way reach the
    // service too.
    receivePortSlider.onValueChange = [this] { service.setReceivePort ((int) receivePortSlider.getValue()); updateStatus(); };
    // The host is handed over on Return or when the field loses focus, not on every key, so
    // half-typed names stay in the editor. Pressing Return and then leaving the field sends the
    // same text twice.
    const auto commitHost = [this] { service.setSendHost (sendHostEditor.getText()); updateStatus(); };
    sendHostEditor.onReturnKey = commitHost;
    sendHostEditor.onFocusLost = commitHost;
    sendPortSlider.onValueChange = [this] { service.setSendPort ((int) sendPortSlider.getValue()); updateStatus(); };
    resetButton.onClick = [this] { resetToDefaults(); };

    applyDimColours();
    updateStatus();
    // Fills the label at once; the first timer tick comes only after half a second.
    updateCounters();
    startTimerHz (2);
}

// Ends the polling before the label and the other members that the callback uses are destroyed.
OscSettingsPanel::~OscSettingsPanel() { stopTimer(); }

void OscSettingsPanel::showAsDialog (OscService* service, juce::Component* parent)
{
    if (service == nullptr)
        return;
    auto panel = std::make_unique<OscSettingsPanel> (*service);
    panel->setSize (420, 330);
    settingsdialog::launch (std::move (panel), dialogTitle, parent, true);
}

// Asks the service, not the toggle, whether OSC is on. Text and colour are set together, so this
// also has to run after a theme change.
void OscSettingsPanel::updateStatus()
{
    if (service.isEnabled())
    {
        statusLabel.setText ("Listening on port " + juce::String (service.getReceivePort()), juce::dontSendNotification);
        statusLabel.setColour (juce::Label::textColourId, LF::getStatusSuccess());
    }
    else
    {
        statusLabel.setText ("Disconnected", juce::dontSendNotification);
        statusLabel.setColour (juce::Label::textColourId, LF::getDimTextColour());
    }
}

void OscSettingsPanel::updateCounters()
{
    countersLabel.setText ("In: " + juce::String (service.getMessagesReceived()) + "  Out: " + juce::String (service.getMessagesSent()),
                           juce::dontSendNotification);
}

void OscSettingsPanel::timerCallback() { updateCounters(); }

void OscSettingsPanel::resetToDefaults()
{
    // Switched off first, so the ports and the host change while the service is disabled.
    service.setEnabled (false);
    service.setReceivePort (defaultReceivePort);
    service.setSendHost ("127.0.0.1");
    service.setSendPort (defaultSendPort);

    // The controls follow without notification; otherwise their handlers would write the same
    // values to the service again. One updateStatus at the end then shows "Disconnected". The
    // message counters are left as they are.
    enableToggle.setToggleState (false, juce::dontSendNotification);
    receivePortSlider.setValue (defaultReceivePort, juce::dontSendNotification);
    sendHostEditor.setText ("127.0.0.1", false);
    sendPortSlider.setValue (defaultSendPort, juce::dontSendNotification);
    updateStatus();
}

// statusLabel is left out because its colour depends on whether the service is enabled;
// updateStatus sets it.
void OscSettingsPanel::applyDimColours()
{
    for (auto* label : { &connectionHeader, &statusHeader, &receivePortLabel, &sendHostLabel, &sendPortLabel, &countersLabel })
        label->setColour (juce::Label::textColourId, LF::getDimTextColour());
}

void OscSettingsPanel::lookAndFeelChanged()
{
    applyDimColours();
    updateStatus();
    repaint();
}

void OscSettingsPanel::paint (juce::Graphics& g)
{
    g.fillAll (LF::getBackgroundColour());
    g.setColour (LF::getDividerColour());
    for (const auto& divider : dividers)
        g.fillRect (divider);
}

void OscSettingsPanel::resized()
{
    auto area = getLocalBounds().reduced (12);
    // Emptied on each pass because the header helper adds to the list.
    dividers.clear();

    const int resetHeight = std::min (26, area.getHeight());
    const int resetWidth = std::min (84, area.getWidth());
    // Placed first and then cut off the area with an 8 pixel gap, so the rows above cannot run
    // into it. At 420 x 330 this leaves 272 pixels, of which the rows use 252.
    resetButton.setBounds (area.getRight() - resetWidth, area.getBottom() - resetHeight, resetWidth, resetHeight);
    area.removeFromBottom (resetHeight);
    area.removeFromBottom (std::min (8, area.getHeight()));

    enableToggle.setBounds (takeTop (area, 28));
    // Passed as not the first section although it is the first title, to get the 20 pixel gap
    // below the enable toggle.
    MidiSettingsPanel::layoutSectionHeader (connectionHeader, area, dividers, false);

    // Takes any component, so the sliders and the host editor share one row layout. In a 420 pixel
    // wide panel the label takes 150 and the gap 8, leaving 238 for the control, which is capped
    // at its own maximum width.
    const auto fieldRow = [&area] (juce::Label& label, juce::Component& control, int maxWidth)
    {
        auto row = takeTop (area, 28);
        label.setBounds (row.removeFromLeft (std::min (150, row.getWidth())));
        row.removeFromLeft (std::min (8, row.getWidth()));
        const int height = std::min (24, row.getHeight());
        control.setBounds (row.getX(), row.getY() + (row.getHeight() - height) / 2, std::min (maxWidth, row.getWidth()), height);
    };
    fieldRow (receivePortLabel, receivePortSlider, 170);
    takeTop (area, 6);
    fieldRow (sendHostLabel, sendHostEditor, 220);
    takeTop (area, 6);
    fieldRow (sendPortLabel, sendPortSlider, 170);

    takeTop (area, 6);
    MidiSettingsPanel::layoutSectionHeader (statusHeader, area, dividers, false);
    // The status lines take the full width, since they have no label column beside them.
    statusLabel.setBounds (takeTop (area, 20));
    countersLabel.setBounds (takeTop (area, 18));
}
} // namespace zarpo
