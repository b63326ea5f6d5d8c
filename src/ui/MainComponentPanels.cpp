#include "ui/MainComponent.h"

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
