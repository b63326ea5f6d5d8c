/*
 * Shows and hides the window's panels and handles presets, MIDI output, theme, scale and zoom. The
 * bottom area is governed by bottomPanelMode: 0 is empty, 1 the node editor, 2 the mixer, 3 the
 * preset browser. A method that changes it must also set the visibility of the panels and the
 * state of their buttons, then call resized so that the layout follows. Several panels may be
 * absent, hence the null tests before they are used.
 */
#include "ui/MainComponent.h"

#include "core/Logger.h"
#include "core/ZarpoProject.h"
#include "ui/canvas/NodeCanvas.h"
#include "ui/lookandfeel/ThemeRecolour.h"
#include "ui/lookandfeel/ZarpoLookAndFeel.h"
#include "ui/modulation/ModulationMatrixPanel.h"
#include "ui/widgets/PanelSplitter.h"
#include "composition/CompositionNode.h"
#include "composition/PluginNode.h"
#include "core/PresetManager.h"
#include "ui/canvas/NodeComponent.h"
#include "ui/dialogs/PresetBrowserPanel.h"
#include "ui/editors/NodeEditorPanel.h"
#include "ui/views/MixerPanel.h"
#include "ui/views/PerformanceView.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <cmath>

namespace zarpo
{
void MainComponent::toggleModPanel()
{
    // The flag flips even when the panel does not exist, so the choice is kept apart from the
    // panel itself.
    modPanelVisible = ! modPanelVisible;
    if (modPanel != nullptr)
        modPanel->setVisible (modPanelVisible);
    if (modPanelSplitter != nullptr)
        modPanelSplitter->setVisible (modPanelVisible);
    resized();
}

void MainComponent::togglePerformanceView()
{
    performanceViewVisible = ! performanceViewVisible;
    if (performanceViewVisible)
    {
        // The view is built on each showing and destroyed on hiding, so nothing kept only in the
        // view survives a toggle. It gets the project before it becomes visible, and the menu bar
        // gives way to it.
        performanceView = std::make_unique<PerformanceView>();
        performanceView->setProject (project);
        addAndMakeVisible (*performanceView);
        performanceView->toFront (false);
        menuBar.setVisible (false);
    }
    else
    {
        performanceView.reset();
        menuBar.setVisible (true);
    }
    resized();
    repaint();
}

void MainComponent::toggleMixerPanel()
{
    if (mixerPanel == nullptr)
        return;
    if (bottomPanelMode == 2)
    {
        bottomPanelMode = 0;
        mixerPanel->setVisible (false);
        // The selected node's editor was only hidden under the page: it comes back, since a click
        // on a box that is already selected selects nothing new.
        auto* primary = canvas != nullptr ? canvas->getPrimarySelection() : nullptr;
        // The editor returns only if it still shows the selected node. Otherwise the mode stays 0
        // and the bottom area is empty.
        if (currentEditor != nullptr && primary != nullptr && dockedEditorShows (primary->getNode()))
        {
            bottomPanelMode = 1;
            if (currentEditor->getParentComponent() != this)
                addChildComponent (*currentEditor);
            currentEditor->setVisible (true);
        }
    }
    else
    {
        bottomPanelMode = 2;
        if (currentEditor != nullptr)
            currentEditor->setVisible (false);
        if (presetBrowser != nullptr)
            presetBrowser->setVisible (false);
        // Without a notification the button just mirrors the mode; its listeners are not told, so
        // no second toggle can start from here.
        presetsButton.setToggleState (false, juce::dontSendNotification);
        // Refreshed before it is shown, so the strips match the project from the first paint.
        mixerPanel->refresh();
        // The page joins the window the first time it is shown.
        if (mixerPanel->getParentComponent() != this)
            addChildComponent (*mixerPanel);
        mixerPanel->setVisible (true);
    }
    mixerButton.setToggleState (bottomPanelMode == 2, juce::dontSendNotification);
    resized();
    repaint();
}

// Hides the two other panels but keeps them alive. It leaves bottomPanelMode and the layout alone:
// callers set the mode to 3 and call resized themselves.
void MainComponent::hideEditorAndMixerForBrowser()
{
    if (currentEditor != nullptr)
        currentEditor->setVisible (false);
    if (mixerPanel != nullptr)
        mixerPanel->setVisible (false);
    mixerButton.setToggleState (false, juce::dontSendNotification);
}

void MainComponent::togglePresetBrowser()
{
    if (presetBrowser == nullptr)
        return;
    if (bottomPanelMode == 3)
    {
        bottomPanelMode = 0;
        presetBrowser->setVisible (false);
    }
    else
    {
        bottomPanelMode = 3;
        hideEditorAndMixerForBrowser();
        // showPresetBrowserForNode may have left a category filter behind, so opening from the
        // button starts with the full list.
        presetBrowser->clearFilter();
        presetBrowser->refreshPresetList();
        presetBrowser->setVisible (true);
    }
    presetsButton.setToggleState (bottomPanelMode == 3, juce::dontSendNotification);
    resized();
    repaint();
}

// Opens the browser for one node's category. Unlike the toggle, it never closes the browser: if
// that is already open, only the list and filter change.
void MainComponent::showPresetBrowserForNode (CompositionNode* node)
{
    if (node == nullptr || presetBrowser == nullptr)
        return;
    const auto category = PresetManager::getCategoryForNode (node);
    hideEditorAndMixerForBrowser();
    bottomPanelMode = 3;
    presetBrowser->refreshPresetList();
    presetBrowser->filterToCategory (category);
    presetBrowser->setVisible (true);
    presetsButton.setToggleState (true, juce::dontSendNotification);
    resized();
    repaint();
}

// Call this before the nodes are replaced: the editor holds a pointer to its node and must go
// first. Mode 1 drops to 0, as there is no editor left to lay out, while an open mixer or browser
// keeps its mode. The mixer panel itself survives; only its strips are invalidated.
void MainComponent::releasePanelsBeforeRebuild()
{
    currentEditor.reset();
    if (bottomPanelMode == 1)
        bottomPanelMode = 0;
    if (mixerPanel != nullptr)
        mixerPanel->invalidateAllStrips();
}

// The canvas selection comes first, then the node in the docked editor. The result is null when
// neither offers one.
CompositionNode* MainComponent::presetTargetNode() const
{
    if (auto* primary = canvas != nullptr ? canvas->getPrimarySelection() : nullptr)
        if (auto* node = primary->getNode())
            return node;
    return currentEditor != nullptr ? currentEditor->node : nullptr;
}

void MainComponent::loadPresetOntoTarget (const PresetInfo& preset)
{
    auto* node = presetTargetNode();
    if (node == nullptr)
    {
        setStatus ("Select a node first to load a preset");
        return;
    }
    auto* presets = getPresetManager();
    // Categories are compared without regard to case, so "Rhythm" and "rhythm" match. A mismatch
    // returns before any snapshot is taken, leaving the undo history untouched.
    if (presets == nullptr || ! PresetManager::getCategoryForNode (node).equalsIgnoreCase (preset.category))
    {
        setStatus ("Preset type mismatch  -  select a " + preset.category + " node");
        return;
    }
    pushUndoSnapshot();
    presets->applyPresetToNode (preset, node);
    // A snapshot of the result as well, so the load itself can be undone and shows as unsaved.
    pushUndoSnapshot();
    // If the editor holds this node, it is given the node again to pick up the new values and
    // takes the browser's place. For any other node the browser stays open.
    if (currentEditor != nullptr && currentEditor->node == node)
    {
        currentEditor->setNode (node);
        presetBrowser->setVisible (false);
        presetsButton.setToggleState (false, juce::dontSendNotification);
        bottomPanelMode = 1;
        if (currentEditor->getParentComponent() != this)
            addChildComponent (*currentEditor);
        currentEditor->setVisible (true);
        resized();
    }
    canvas->repaint();
    setStatus ("Loaded preset: " + preset.name);
}

// The transport is stopped first, so that it does not start new notes while the old ones are being
// silenced.
void MainComponent::sendMidiPanic()
{
    if (project->isPlaying())
        project->stop();
    for (const auto& node : project->getNodes())
        if (auto* plugin = dynamic_cast<PluginNode*> (node.get()))
        {
            // The clock thread may be inside the node; it waits for the reset.
            const juce::ScopedLock clockLock (project->getClock().getLock());
            plugin->reset();
        }
    if (midiOutput != nullptr)
        for (int channel = 1; channel <= 16; ++channel)
        {
            // JUCE numbers MIDI channels from 1 to 16. All-notes-off only releases the notes,
            // which may ring on, so all-sound-off follows to cut the tails.
            midiOutput->sendMessageNow (juce::MidiMessage::allNotesOff (channel));
            midiOutput->sendMessageNow (juce::MidiMessage::allSoundOff (channel));
        }
    setStatus (juce::CharPointer_UTF8 ("Panic \xe2\x80\x94 transport stopped, all notes off"));
}

void MainComponent::toggleTooltips()
{
    tooltipsEnabled = ! tooltipsEnabled;
    // The tips appear only while a TooltipWindow exists, so creating and destroying it is the
    // switch. The delay is 500 milliseconds.
    if (tooltipsEnabled)
        tooltipWindow = std::make_unique<juce::TooltipWindow> (this, 500);
    else
        tooltipWindow.reset();
}

void MainComponent::applyTheme (int themeId)
{
    // A copy, not a reference: the old colours must still be at hand for recolourTree after the
    // active theme has changed.
    const auto previous = ZarpoLookAndFeel::getActiveTheme();
    ZarpoLookAndFeel::setActiveThemeById ((ThemeId) themeId);
    const auto& next = ZarpoLookAndFeel::getActiveTheme();
    if (auto* zarpoLook = dynamic_cast<ZarpoLookAndFeel*> (&getLookAndFeel()))
        zarpoLook->setDefaultColours();
    // Colours a component took from the old theme once become the new theme's, then all repaint.
    auto& desktop = juce::Desktop::getInstance();
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* window = desktop.getComponent (i))
        {
            themerecolour::recolourTree (*window, previous, next);
            window->sendLookAndFeelChange();
        }
    // A window not on the desktop yet (or this component alone) repaints too.
    if (getPeer() == nullptr)
    {
        themerecolour::recolourTree (*getTopLevelComponent(), previous, next);
        getTopLevelComponent()->sendLookAndFeelChange();
    }
    applyToolbarThemeColours();
    saveUserPreferences();
}

// Picks an index by name: the first device with "midi" in it, else the first other one, and -1 if
// none is left. Names with "control" are ruled out before the "midi" test. For "MIDI Control",
// "Piano", "USB MIDI" it skips 0, notes 1 and returns 2; without the last it returns 1.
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
        // The project lets go of the old device first, because the assignment below destroys it.
        // If opening fails, midiOutput is null and the project keeps null too.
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
    // The clamped value is used from here on, so the global scale, the transform and the size
    // agree.
    uiScale = juce::jlimit (minUIScale, maxUIScale, scale);
    globalUIScale() = uiScale;
    // Within 0.01 of 1.0 the transform is the identity, so a scale of 1.005 draws unscaled.
    setTransform (std::abs (uiScale - 1.0f) <= 0.01f ? juce::AffineTransform() : juce::AffineTransform::scale (uiScale));
    // The size is divided by the scale because the transform multiplies it again: a window 1200 by
    // 900 at scale 1.5 gives a component of 800 by 600, which fills it.
    if (auto* window = findParentComponentOfClass<juce::ResizableWindow>())
        setSize ((int) ((float) window->getWidth() / uiScale), (int) ((float) window->getHeight() / uiScale));
    else if (auto* editor = pluginMode ? findParentComponentOfClass<juce::AudioProcessorEditor>() : nullptr)
        editor->resized(); // the plug-in editor's layout divides its own size by the scale
    // Only a scale chosen by the user is marked and saved; other calls leave the stored preference
    // as it was.
    if (userSet)
    {
        uiScaleUserSet = true;
        saveUserPreferences();
    }
}

void MainComponent::zoomIn()
{
    // Zooms about the middle of the canvas. The factor is the inverse of the one in zoomOut, so
    // from 1.0 one step in asks for 1.25 and one step out asks for 1.0 again.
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
