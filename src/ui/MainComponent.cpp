/*
 * Builds, lays out and tears down the window's content, which stands on an engine and project of
 * its own or, in a plug-in, on the processor's. The constructor makes the engine, then the project
 * over it; the destructor cuts callbacks and listeners, deletes the views and lets project and
 * engine go last. Layout cuts the local bounds from the edges inward and gives the canvas the
 * rest. It leaves behind the toolbar and scene row rectangles and the separator positions, which
 * painting reads.
 */
#include "ui/MainComponent.h"

#include "audio/AudioRecorder.h"
#include "composition/MixerNode.h"
#include "core/Crash.h"
#include "core/Logger.h"
#include "core/MidiCCBindingManager.h"
#include "core/MidiInputManager.h"
#include "core/OscService.h"
#include "core/ZarpoProject.h"
#include "ui/ZarpoEngine.h"
#include "ui/ZarpoMenuModel.h"
#include "ui/canvas/NodeCanvas.h"
#include "ui/common/AlertLauncher.h"
#include "ui/canvas/NodeComponent.h"
#include "ui/lookandfeel/ZarpoLookAndFeel.h"
#include "ui/modulation/ModulationMatrixPanel.h"
#include "ui/transport/TransportPanel.h"
#include "ui/widgets/PanelSplitter.h"
#include "plugin/PluginProcessor.h"
#include "ui/dialogs/PresetBrowserPanel.h"
#include "ui/editors/NodeEditorPanel.h"
#include "ui/views/MixerPanel.h"
#include "ui/arrangement/AutomationEditorWindow.h"
#include "ui/views/PerformanceView.h"
#include "ui/views/ScenePanel.h"

namespace zarpo
{
namespace
{
int whiteKeysOf (const juce::MidiKeyboardComponent& keyboard)
{
    // Both ends of the range count: notes 60 to 72 give 8 white keys.
    int n = 0;
    for (int note = keyboard.getRangeStart(); note <= keyboard.getRangeEnd(); ++note)
        if (! juce::MidiMessage::isMidiNoteBlack (note))
            ++n;
    return n;
}

/** Pans the canvas so that a Mixer box hidden under the side panel (the covered width right of
    the canvas) comes back into view, without pushing its left edge out of the canvas. */
void keepMixerClearOf (NodeCanvas& canvas, int coveredWidth)
{
    constexpr int margin = 24;
    for (const auto& component : canvas.getNodeComponents())
    {
        if (dynamic_cast<const MixerNode*> (component->getNode()) == nullptr)
            continue;
        const auto box = component->getBounds();
        const int width = canvas.getWidth();
        // Only a box that crosses the canvas's right edge or starts under the panel is moved. One
        // that starts beyond the panel was out of the window anyway. The first Mixer box found
        // decides, and later ones are not looked at.
        if (box.getRight() <= width || box.getX() >= width + coveredWidth)
            return;
        // The smaller of what the right edge needs and what the left edge allows. In a canvas 800
        // wide, a box from 700 to 900 needs 124 and may move 676, so it moves 124. One from 100 to
        // 900 may move only 76, which leaves its left edge at the margin.
        const int shift = juce::jmin (box.getRight() + margin - width, box.getX() - margin);
        if (shift <= 0)
            return;
        // The shift is in screen pixels but the pan target is in world units, hence the division
        // by the zoom: 124 pixels at zoom 2 move the centre by 62.
        const auto centre = canvas.screenToWorld (canvas.getLocalBounds().getCentre().toFloat());
        canvas.panTo (centre + juce::Point<float> ((float) shift / canvas.getZoomLevel(), 0.0f));
        return;
    }
}
} // namespace

float& globalUIScale() noexcept
{
    // Returned by reference, so callers read and set one value shared by the whole process.
    static float scale = 1.0f;
    return scale;
}

juce::File MainComponent::launchFilePath;

MainComponent::MainComponent()
{
    // Kept, because the application empties launchFilePath as soon as the window stands.
    launchFileGiven = launchFilePath.existsAsFile();

    engine = std::make_unique<ZarpoEngine>();
    ownedProject = std::make_unique<ZarpoProject> (engine->audioEngine, clockEnvironment);
    project = ownedProject.get();
    // Recordings into Waveform and Slicer nodes take the devices' input through it.
    audioRecorder = std::make_unique<AudioRecorder>();
    // The device manager keeps a bare pointer to the recorder, so the destructor has to remove it
    // before the recorder is deleted.
    engine->getAudioDeviceManager().addAudioCallback (audioRecorder.get());

    qwertyKeyNotes.fill (-1);
    initCommon();
}

MainComponent::~MainComponent()
{
    // First of all, so that no timer callback meets half-deleted members.
    stopTimer();
    if (! pluginMode)
        saveUserPreferences();
    // Work that is saved needs no copy; unsaved work keeps its copy for the next start.
    if (! pluginMode && project != nullptr && ! undoHistory.isDirty())
        deleteRecoveryFile();
    // The clock thread must not send through an output that is about to go. A plug-in's project
    // belongs to its processor and keeps running.
    if (project != nullptr && ! pluginMode)
    {
        project->stop();
        project->setMidiOutput (nullptr);
        project->setOscService (nullptr);
    }
    // Detached while the components it draws still exist.
    if (openGLContext.isAttached())
        openGLContext.detach();

    // Removal waits for a running audio callback to finish, so the recorder can be deleted
    // straight afterwards.
    if (audioRecorder != nullptr && engine != nullptr)
        engine->getAudioDeviceManager().removeAudioCallback (audioRecorder.get());
    audioRecorder.reset();

    if (oscService != nullptr)
        oscService->removeListener (this);
    if (midiInputManager != nullptr)
        midiInputManager->removeListener (this);
    if (mixerPanel != nullptr)
        mixerPanel->invalidateAllStrips();

    // Comes while the project and engine still stand, since both go at the end.
    releaseQwertyNotes();
    currentEditor.reset();
    // The window may already have closed and deleted itself, in which case the pointer reads null.
    if (welcomeWindow != nullptr)
        delete welcomeWindow.getComponent();
    performanceView.reset();
    AutomationEditorWindow::deleteAllOpenWindows(); // automation windows open at shut-down
    presetBrowser.reset();
    scenePanel.reset();
    mixerPanel.reset();
    qwertyKeyboard.reset();
    midiOutput.reset();
    midiInputManager.reset();
    // The bar is a member and outlives this body, so it must let go of its model here.
    menuBar.setModel (nullptr);
    transportPanel.reset();
    modPanelSplitter.reset();
    modPanel.reset();
    canvas.reset();
    tooltipWindow.reset();

    // The bindings stay with the project (a plug-in's outlives its editor); the callbacks into
    // the views just deleted go with them.
    if (ccBindingManager != nullptr)
    {
        if (ccBindingManager->isLearning())
            ccBindingManager->cancelLearning();
        for (auto& binding : ccBindingManager->getBindings())
            binding.callback = nullptr;
        ccBindingManager = nullptr;
    }
    oscService.reset();
    // Cleared before its object can go. In a plug-in ownedProject is not what holds the project,
    // so the reset leaves the processor's project alone. The engine comes after, because the
    // project was built on its audio engine.
    project = nullptr;
    ownedProject.reset();
    engine.reset();
}

//==============================================================================
void MainComponent::paint (juce::Graphics& g)
{
    g.fillAll (ZarpoLookAndFeel::getBackgroundColour());
    // The performance view fills the whole component, so there is no toolbar to draw.
    if (performanceViewVisible)
        return;
    if (! toolbarBounds.isEmpty())
    {
        g.setColour (ZarpoLookAndFeel::getSurfaceColour());
        g.fillRect (toolbarBounds);
        g.setColour (ZarpoLookAndFeel::getDividerColour());
        g.fillRect (toolbarBounds.getX(), toolbarBounds.getBottom() - 1, toolbarBounds.getWidth(), 1);
        for (const auto x : toolbarSeparatorXs)
            g.fillRect (x, toolbarBounds.getY() + 8, 1, juce::jmax (0, toolbarBounds.getHeight() - 16));

        // A bar under the button of each open panel.
        g.setColour (ZarpoLookAndFeel::getAccentColour());
        // Child components paint over their parent, so the bar starts at the first row below the
        // button, where it stays visible.
        auto underline = [&g] (const juce::Component& button) { g.fillRect (button.getX(), button.getBottom(), button.getWidth(), 2); };
        if (bottomPanelMode == 2)
            underline (mixerButton);
        if (bottomPanelMode == 3)
            underline (presetsButton);
        if (modPanelVisible)
            underline (modMatrixButton);
        if (qwertyEnabled && qwertyButton.isVisible())
            underline (qwertyButton);
    }
    if (! sceneRowBounds.isEmpty())
    {
        g.setColour (ZarpoLookAndFeel::getDividerColour());
        g.fillRect (sceneRowBounds.getX(), sceneRowBounds.getBottom() - 1, sceneRowBounds.getWidth(), 1);
    }
}

void MainComponent::resized()
{
    // The other views keep their old bounds meanwhile, so leaving the performance view needs
    // another layout pass.
    if (performanceViewVisible && performanceView != nullptr)
    {
        performanceView->setBounds (getLocalBounds());
        return;
    }
    auto area = getLocalBounds();
    menuBar.setBounds (area.removeFromTop (menuBarHeight));
    toolbarBounds = area.removeFromTop (toolbarHeight);
    sceneRowBounds = area.removeFromTop (sceneRowHeight);
    layoutToolbar();
    {
        // Cut from a copy, because paint needs the whole row's rectangle for its divider.
        auto sceneRow = sceneRowBounds;
        statusLabel.setBounds (sceneRow.removeFromRight (juce::jmin (statusWidth, sceneRow.getWidth())));
        if (scenePanel != nullptr)
            scenePanel->setBounds (sceneRow);
    }

    // Taken from the bottom before the transport, so the keyboard strip lies lowest. The 80 pixels
    // for the controls are 28 + 24 + 28.
    if (qwertyKeyboard != nullptr && qwertyEnabled)
    {
        auto strip = area.removeFromBottom (qwertyStripHeight);
        auto controls = strip.removeFromLeft (80);
        octaveDownButton.setBounds (controls.removeFromLeft (28).reduced (2));
        octaveLabel.setBounds (controls.removeFromLeft (24));
        octaveUpButton.setBounds (controls.removeFromLeft (28).reduced (2));
        qwertyKeyboard->setBounds (strip);
        // The keys share the strip's whole width, so the strip is a keyboard end to end.
        qwertyKeyboard->setKeyWidth ((float) strip.getWidth() / (float) juce::jmax (1, whiteKeysOf (*qwertyKeyboard)));
    }

    if (transportPanel != nullptr)
        transportPanel->setBounds (area.removeFromBottom (transportHeight));

    // The bottom page: each keeps the height the user dragged it to, else its own default.
    auto takeBottom = [&area] (juce::Component& page, int dragged, int fallback)
    { page.setBounds (area.removeFromBottom (juce::jmin (dragged > 0 ? dragged : fallback, area.getHeight()))); };
    // The modes exclude one another: 1 is the node editor, 2 the mixer and 3 the preset browser.
    // The page never takes more than is left: a mixer that was not dragged asks for 360, but gets
    // 200 if only 200 remain.
    if (bottomPanelMode == 1 && currentEditor != nullptr)
        takeBottom (*currentEditor, currentEditor->userHeight, currentEditor->getPreferredHeight());
    else if (bottomPanelMode == 2 && mixerPanel != nullptr)
        takeBottom (*mixerPanel, mixerPanel->preferredHeight, 360);
    else if (bottomPanelMode == 3 && presetBrowser != nullptr)
        takeBottom (*presetBrowser, presetBrowser->preferredHeight, 300);

    if (modPanelVisible && modPanel != nullptr)
    {
        // The clamped width is stored, but a narrower one forced by a small window is not, so the
        // panel grows back when there is room again.
        const auto clamped = juce::jlimit (modPanelMinWidth, modPanelMaxWidth, modPanelWidth);
        if (clamped != modPanelWidth)
            modPanelWidth = clamped;
        modPanel->setBounds (area.removeFromRight (juce::jmin (modPanelWidth, area.getWidth())));
        if (modPanelSplitter != nullptr)
        {
            modPanelSplitter->setBounds (area.removeFromRight (splitterWidth));
            modPanelSplitter->currentWidth = modPanelWidth;
        }
    }

    if (canvas != nullptr)
    {
        canvas->setBounds (area);
        // Needs the canvas's new bounds, so it follows setBounds. The covered width is what lies
        // right of the canvas, the splitter and the panel together.
        if (modPanelVisible && modPanel != nullptr)
            keepMixerClearOf (*canvas, getWidth() - canvas->getRight());
    }
    // Underlines and separators are drawn by paint, and a layout pass at an unchanged window size
    // would not otherwise redraw them.
    repaint (toolbarBounds);
}

void MainComponent::layoutToolbar()
{
    // Layout runs again and again, so old positions would pile up without this.
    toolbarSeparatorXs.clear();
    // Leaves 4 pixels above and below the buttons. The intersection keeps the row inside the
    // toolbar when a low window cuts the toolbar short.
    auto row = toolbarBounds.withTrimmedLeft (8).withTrimmedRight (8).withTrimmedTop (4).withHeight (juce::jmax (0, toolbarHeight - 8));
    row = row.getIntersection (toolbarBounds);
    auto take = [&row] (juce::Component& c, int width) { c.setBounds (row.removeFromLeft (juce::jmin (width, row.getWidth()))); };
    auto gap = [&row] (int width) { row.removeFromLeft (juce::jmin (width, row.getWidth())); };
    auto separator = [&] { toolbarSeparatorXs.push_back (row.getX()); };

    take (modulesButton, 95);
    gap (4);
    take (instrumentsButton, 110);
    gap (4);
    take (effectsButton, 80);
    gap (12);
    // The line is one pixel wide, so a gap of 12 before and 13 after leaves 12 clear on each side.
    // The first one falls at x = 313 in a wide enough window.
    separator();
    gap (13);
    take (qwertyButton, 85);
    gap (4);
    take (mixerButton, 70);
    gap (4);
    take (presetsButton, 80);
    gap (4);
    take (modMatrixButton, 110);
    gap (12);
    separator();
    gap (13);
    take (keyRootBox, 50);
    gap (4);
    take (keyScaleBox, 140);

    // The right-hand group gets what the left one leaves. The left takes 894 pixels, this group
    // 129 and the margins 16, so below a width of 1039 the CPU label shrinks first, then the panic
    // button.
    panicButton.setBounds (row.removeFromRight (juce::jmin (70, row.getWidth())));
    row.removeFromRight (juce::jmin (4, row.getWidth()));
    cpuLabel.setBounds (row.removeFromRight (juce::jmin (55, row.getWidth())));
}

void MainComponent::lookAndFeelChanged()
{
    // A colour set on the label itself overrides the look-and-feel's, so a change of theme has to
    // be copied in here.
    statusLabel.setColour (juce::Label::textColourId, ZarpoLookAndFeel::getDimTextColour());
    cpuLabel.setColour (juce::Label::textColourId, ZarpoLookAndFeel::getDimTextColour());
}

void MainComponent::setStatus (const juce::String& text)
{
    statusText = text;
    statusLabel.setText (text, juce::dontSendNotification);
    // A tooltip left from an earlier status would not match the new text.
    statusLabel.setTooltip ({});
}

//==============================================================================
zarpo::engine::Engine& MainComponent::getTracktionEngine()
{
    // Returns a reference, so one of the two must exist: the processor or the component's own
    // engine.
    return processor != nullptr ? processor->getTracktionEngine() : engine->audioEngine;
}

PresetManager* MainComponent::getPresetManager()
{
    if (processor != nullptr)
        return processor->getPresetManager();
    // May be null, so callers have to check.
    return engine != nullptr ? engine->presetManager.get() : nullptr;
}

void MainComponent::showAudioSettings()
{
    // Does nothing when the component has no engine of its own.
    if (engine != nullptr)
        engine->showAudioDeviceSettings();
}
} // namespace zarpo
