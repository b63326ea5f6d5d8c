#include "ui/MainComponent.h"

#include "core/Logger.h"
#include "core/ZarpoProject.h"
#include "ui/canvas/NodeCanvas.h"
#include "ui/lookandfeel/ZarpoLookAndFeel.h"
#include "ui/modulation/ModulationMatrixPanel.h"
#include "ui/widgets/PanelSplitter.h"

#include <cmath>

namespace zarpo
{
void MainComponent::toggleModPanel()
{
    modPanelVisible = ! modPanelVisible;
    if (modPanel != nullptr)
        modPanel->setVisible (modPanelVisible);
    if (modPanelSplitter != nullptr)
        modPanelSplitter->setVisible (modPanelVisible);
    resized();
}

void MainComponent::toggleTooltips()
{
    tooltipsEnabled = ! tooltipsEnabled;
    if (tooltipsEnabled)
        tooltipWindow = std::make_unique<juce::TooltipWindow> (this, 500);
    else
        tooltipWindow.reset();
}

void MainComponent::applyTheme (int themeId)
{
    ZarpoLookAndFeel::setActiveThemeById ((ThemeId) themeId);
    if (auto* zarpoLook = dynamic_cast<ZarpoLookAndFeel*> (&getLookAndFeel()))
        zarpoLook->setDefaultColours();
    auto& desktop = juce::Desktop::getInstance();
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* window = desktop.getComponent (i))
            window->sendLookAndFeelChange();
    // A window not on the desktop yet (or this component alone) repaints too.
    if (getPeer() == nullptr)
        getTopLevelComponent()->sendLookAndFeelChange();
    applyToolbarThemeColours();
}

int MainComponent::chooseMidiOutput (const juce::StringArray& deviceNames)
{
    int firstOther = -1;
    for (int i = 0; i < deviceNames.size(); ++i)
    {
        const auto name = deviceNames[i].toLowerCase();
        if (name.contains ("control"))
            continue;
        if (name.contains ("midi"))
            return i;
        if (firstOther < 0)
            firstOther = i;
    }
    return firstOther;
}

void MainComponent::setupMidiOutput()
{
    const auto devices = juce::MidiOutput::getAvailableDevices();
    ZARPO_LOG (LogLevel::Info, "Found %d MIDI outputs:", devices.size());
    juce::StringArray names;
    for (const auto& device : devices)
    {
        ZARPO_LOG (LogLevel::Info, "  - %s", device.name.toRawUTF8());
        names.add (device.name);
    }
    const int chosen = chooseMidiOutput (names);
    if (chosen >= 0)
    {
        project->setMidiOutput (nullptr);
        midiOutput = juce::MidiOutput::openDevice (devices[chosen].identifier);
        if (midiOutput != nullptr)
        {
            project->setMidiOutput (midiOutput.get());
            ZARPO_LOG (LogLevel::Info, "Opened MIDI output: %s", devices[chosen].name.toRawUTF8());
            setStatus ("MIDI: " + devices[chosen].name);
            return;
        }
    }
    else if (midiOutput != nullptr)
        return;
    ZARPO_LOG (LogLevel::Warn, "No MIDI output available - notes will not play");
    setStatus ("No MIDI output");
}

void MainComponent::setModPanelWidth (int width)
{
    modPanelWidth = width;
    resized();
}

void MainComponent::setUIScale (float scale, bool userSet)
{
    uiScale = juce::jlimit (0.5f, 2.0f, scale);
    globalUIScale() = uiScale;
    setTransform (std::abs (uiScale - 1.0f) <= 0.01f ? juce::AffineTransform() : juce::AffineTransform::scale (uiScale));
    if (auto* window = findParentComponentOfClass<juce::ResizableWindow>())
        setSize ((int) ((float) window->getWidth() / uiScale), (int) ((float) window->getHeight() / uiScale));
    if (userSet)
        uiScaleUserSet = true;
}

void MainComponent::zoomIn()
{
    canvas->setZoomLevel (canvas->getZoomLevel() * 1.25f, canvas->getLocalBounds().getCentre().toFloat());
}

void MainComponent::zoomOut()
{
    canvas->setZoomLevel (canvas->getZoomLevel() / 1.25f, canvas->getLocalBounds().getCentre().toFloat());
}

void MainComponent::zoomToFit()
{
    canvas->zoomToFit();
}
} // namespace zarpo
