#include "ui/views/MasteringChainPanel.h"

#include "audio/MasteringChainPlugin.h"
#include "ui/lookandfeel/ZarpoLookAndFeel.h"

namespace zarpo
{
MasteringChainPanel::MasteringChainPanel() = default;

MasteringChainPanel::~MasteringChainPanel()
{
    UiFrameClock::getInstance().removeListener (this);
    if (plugin != nullptr)
        plugin->analysisEnabled = false;
}

void MasteringChainPanel::setPlugin (MasteringChainPlugin* p)
{
    if (plugin != nullptr)
        plugin->analysisEnabled = false;
    plugin = p;
    if (plugin != nullptr)
        UiFrameClock::getInstance().addListener (this, 60);
    else
        UiFrameClock::getInstance().removeListener (this);
    repaint();
}

void MasteringChainPanel::paint (juce::Graphics& g)
{
    g.setColour (ZarpoLookAndFeel::getSurfaceInset());
    g.fillRoundedRectangle (getLocalBounds().toFloat(), 6.0f);
}
} // namespace zarpo
