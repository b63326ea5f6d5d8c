#include "ui/arrangement/ArrangementPanel.h"

#include "core/ZarpoProject.h"
#include "ui/lookandfeel/ZarpoLookAndFeel.h"

namespace zarpo
{
ArrangementPanel::ArrangementPanel (ZarpoProject* projectToUse) : project (projectToUse)
{
    enableToggle.onClick = [this]
    {
        if (project != nullptr)
            project->getSongArrangement().setSongMode (enableToggle.getToggleState());
    };
    // Shown once the arrangement view draws its sections; until then it only holds the state.
    addChildComponent (enableToggle);
    refreshEnableState();
}

void ArrangementPanel::refreshEnableState()
{
    enableToggle.setToggleState (project != nullptr && project->getSongArrangement().isSongMode(), juce::dontSendNotification);
}

void ArrangementPanel::resized()
{
    enableToggle.setBounds (getLocalBounds().removeFromLeft (120).removeFromTop (24).reduced (2));
}

void ArrangementPanel::setProject (ZarpoProject* newProject)
{
    project = newProject;
    refreshEnableState();
    repaint();
}

void ArrangementPanel::paint (juce::Graphics& g)
{
    g.fillAll (ZarpoLookAndFeel::getSurfaceInset());
}
} // namespace zarpo
