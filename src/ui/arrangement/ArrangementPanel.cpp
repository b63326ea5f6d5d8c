#include "ui/arrangement/ArrangementPanel.h"

#include "ui/lookandfeel/ZarpoLookAndFeel.h"

namespace zarpo
{
ArrangementPanel::ArrangementPanel (ZarpoProject* projectToUse) : project (projectToUse) {}

void ArrangementPanel::setProject (ZarpoProject* newProject)
{
    project = newProject;
    repaint();
}

void ArrangementPanel::paint (juce::Graphics& g)
{
    g.fillAll (ZarpoLookAndFeel::getSurfaceInset());
}
} // namespace zarpo
