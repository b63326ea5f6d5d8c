#include "ui/MainComponent.h"

#include "core/ZarpoProject.h"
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

void MainComponent::setModPanelWidth (int width)
{
    modPanelWidth = width;
    resized();
}

void MainComponent::setUIScale (float scale)
{
    uiScale = juce::jlimit (0.5f, 2.0f, scale);
    globalUIScale() = uiScale;
    setTransform (std::abs (uiScale - 1.0f) <= 0.01f ? juce::AffineTransform() : juce::AffineTransform::scale (uiScale));
}

void MainComponent::playOrCountIn()
{
    if (recordArmed && countInEnabled)
        project->playWithCountIn (4.0);
    else
        project->play();
}
} // namespace zarpo
