#include "ui/MainComponent.h"

#include "composition/MixerNode.h"
#include "composition/PluginNode.h"
#include "core/Logger.h"
#include "core/MidiCCBindingManager.h"
#include "core/OscService.h"
#include "core/WaylandScaleHelper.h"
#include "core/ZarpoProject.h"
#include "engine/AudioTrack.h"
#include "engine/plugins/LevelMeterPlugin.h"
#include "ui/ZarpoEngine.h"
#include "ui/canvas/NodeCanvas.h"
#include "ui/lookandfeel/ZarpoLookAndFeel.h"
#include "ui/modulation/ModulationMatrixPanel.h"
#include "ui/transport/TransportPanel.h"
#include "ui/widgets/PanelSplitter.h"

#include <cstdlib>

namespace zarpo
{
void MainComponent::initCommon()
{
    setupCanvasAndDropHandlers();
    setupPanelsAndServices();
    setupToolbarAndMasterKeyControls();
    finishInitialSetup();
}

void MainComponent::setupCanvasAndDropHandlers()
{
    setWantsKeyboardFocus (true);
    tooltipWindow = std::make_unique<juce::TooltipWindow> (this, 500);
    canvas = std::make_unique<NodeCanvas> (project, &shortcutManager);
    addAndMakeVisible (*canvas);
}

void MainComponent::setupPanelsAndServices()
{
    modPanel = std::make_unique<ModulationMatrixPanel> (&project->getModulationMatrix());
    modPanel->onEdited = [this] (bool structural)
    {
        if (structural)
            pushUndoSnapshot();
        else
            scheduleUndoSnapshot();
    };
    modPanel->sourceDeps.listNoteSourceNodes = [this]
    {
        SourcePanelDeps::NodeList list;
        using T = CompositionNode::Type;
        for (const auto& node : project->getNodes())
            if (const auto type = node->getType(); type == T::Pattern || type == T::Rhythm || type == T::Generator || type == T::Transformer)
                list.add ({ node->id.toString(), node->name });
        return list;
    };
    modPanel->sourceDeps.listAudioSourceNodes = [this]
    {
        SourcePanelDeps::NodeList list;
        for (const auto& node : project->getNodes())
            if (dynamic_cast<PluginNode*> (node.get()) != nullptr && project->findTrackForNode (node.get()) != nullptr)
                list.add ({ node->id.toString(), node->name });
        return list;
    };
    modPanel->sourceDeps.getLevelMeasurer = [this] (const juce::String& nodeId) -> engine::LevelMeasurer*
    {
        for (const auto& node : project->getNodes())
            if (node->id.toString() == nodeId)
            {
                if (dynamic_cast<PluginNode*> (node.get()) == nullptr)
                    return nullptr;
                auto* track = project->findTrackForNode (node.get());
                auto* meter = track != nullptr ? track->getLevelMeterPlugin() : nullptr;
                return meter != nullptr ? &meter->measurer : nullptr;
            }
        return nullptr;
    };
    // Read when called: the manager is made below.
    modPanel->sourceDeps.getMidiCCBindingManager = [this] { return ccBindingManager.get(); };
    addChildComponent (*modPanel);
    modPanel->setVisible (modPanelVisible);

    modPanelSplitter = std::make_unique<PanelSplitter>();
    modPanelSplitter->minWidth = modPanelMinWidth;
    modPanelSplitter->maxWidth = modPanelMaxWidth;
    modPanelSplitter->currentWidth = modPanelWidth;
    modPanelSplitter->onWidthChanged = [this] (int width)
    {
        modPanelWidth = width;
        modPanelSplitter->currentWidth = width;
        resized();
    };
    addChildComponent (*modPanelSplitter);
    modPanelSplitter->setVisible (modPanelVisible);

    transportPanel = std::make_unique<TransportPanel> (project, false);
    transportPanel->onPlayRequested = [this] { playOrCountIn(); };
    addAndMakeVisible (*transportPanel);

    oscService = std::make_unique<OscService>();
    project->setOscService (oscService.get());

    ccBindingManager = std::make_unique<MidiCCBindingManager>();
    project->setMidiCCBindingManager (ccBindingManager.get());
}

void MainComponent::setupToolbarAndMasterKeyControls()
{
    addAndMakeVisible (statusLabel);
    setStatus ("Ready");
    for (auto* label : { &statusLabel, &cpuLabel })
    {
        label->setFont (ZarpoLookAndFeel::getInterStatic (11.0f, ZarpoLookAndFeel::FontWeight::Regular));
        label->setJustificationType (juce::Justification::centredRight);
        label->setColour (juce::Label::textColourId, ZarpoLookAndFeel::getDimTextColour());
    }
    addAndMakeVisible (cpuLabel);
    cpuLabel.setTitle ("CPU Usage");
    statusLabel.setTitle ("Status");
    addAndMakeVisible (menuBar);
}

juce::Point<int> MainComponent::initialSizeFor (std::optional<juce::Rectangle<double>> userArea)
{
    if (! userArea.has_value())
        return { 1600, 1000 };
    const auto w = (int) userArea->getWidth();
    const auto h = (int) userArea->getHeight();
    return { juce::jmax (1024, juce::jmin (w, (int) (w * 0.9))), juce::jmax (700, juce::jmin (h, (int) (h * 0.9))) };
}

void MainComponent::finishInitialSetup()
{
    std::optional<juce::Rectangle<double>> userArea;
    if (auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay())
    {
        userArea = display->userArea.toDouble();
        ZARPO_LOG (LogLevel::Info, "Display diagnostics: userBounds=%.0fx%.0f scale=%.2f wayland=%s", userArea->getWidth(),
                   userArea->getHeight(), display->scale, WaylandScaleHelper::isWayland() ? "yes" : "no");
    }
    const auto size = initialSizeFor (userArea);
    setSize (size.x, size.y);

    if (! launchFileGiven)
        addDefaultMixer();
    rebuildCanvasFromProject();

    pushUndoSnapshot();
    undoHistory.markSaved();
    updateWindowTitle();
    startTimerHz (timerHz);
}

void MainComponent::addDefaultMixer()
{
    auto mixer = std::make_unique<MixerNode>();
    mixer->name = "Mixer";
    mixer->posX = 1100.0f;
    mixer->posY = 250.0f;
    project->addNode (std::move (mixer));
}

void MainComponent::rebuildCanvasFromProject()
{
    canvas->clearNodes();
    for (const auto& node : project->getNodes())
        canvas->addNode (node.get());
    for (const auto& node : project->getNodes())
        for (const auto& connection : node->getOutputs())
        {
            auto* target = project->findNodeById (connection.targetId);
            auto* from = canvas->findNodeComponentForNode (node.get());
            auto* to = target != nullptr ? canvas->findNodeComponentForNode (target) : nullptr;
            if (from != nullptr && to != nullptr)
                canvas->createVisualConnection (from, to, connection.targetPort, connection.sourcePort);
        }
    if (modPanel != nullptr)
        modPanel->setModulationMatrix (&project->getModulationMatrix());
    canvas->repaint();
}

void MainComponent::parentHierarchyChanged()
{
    updateWindowTitle();
    auto* top = getTopLevelComponent();
    if (top == nullptr || top == this || openGLContext.getTargetComponent() != nullptr)
        return;
    if (std::getenv ("ZARPO_NO_OPENGL") != nullptr)
        return;
    openGLContext.setRenderer (nullptr);
    openGLContext.attachTo (*top);
    ZARPO_LOG (LogLevel::Info, "OpenGL context attached to main window");
}
} // namespace zarpo
