#include "ui/views/MixerPanel.h"

#include "composition/CompositionNode.h"
#include "ui/lookandfeel/ZarpoLookAndFeel.h"

namespace zarpo
{
MixerPanel::MixerPanel (ZarpoProject* projectToUse, MidiCCBindingManager* bindings)
    : project (projectToUse), bindingManager (bindings)
{
    setTitle ("Mixer");
    refresh();
}

void MixerPanel::refresh()
{
    ++refreshCount;
    repaint();
}

void MixerPanel::invalidateAllStrips()
{
    ++invalidateCount;
}

void MixerPanel::reconnectCCBindings() {}

void MixerPanel::paint (juce::Graphics& g)
{
    g.fillAll (ZarpoLookAndFeel::getSurfaceColour());
    g.setColour (ZarpoLookAndFeel::getDividerColour());
    g.fillRect (0, 0, getWidth(), 1);
    g.setColour (ZarpoLookAndFeel::getDimTextColour());
    g.setFont (13.0f);
    g.drawText (mixerNode != nullptr ? "Mixer: " + mixerNode->name : juce::String ("No Mixer"),
                getLocalBounds().removeFromTop (28).reduced (8, 0), juce::Justification::centredLeft);
}
} // namespace zarpo
