#include "ui/views/PerformanceView.h"

#include "ui/lookandfeel/ZarpoLookAndFeel.h"

namespace zarpo
{
namespace
{
constexpr double fadeBeats[] = { 0.0, 1.0, 2.0, 4.0, 8.0, 16.0 };
}

PerformanceView::PerformanceView()
{
    const char* texts[] = { "Instant", "1 beat", "2 beats", "4 beats", "8 beats", "16 beats" };
    for (int i = 0; i < 6; ++i)
        fadeSelector.addItem (texts[i], i + 1);
    fadeSelector.setSelectedId (4, juce::dontSendNotification);
    addAndMakeVisible (fadeSelector);
}

void PerformanceView::setProject (ZarpoProject* newProject)
{
    project = newProject;
    repaint();
}

double PerformanceView::getSelectedCrossfadeBeats() const
{
    const auto id = fadeSelector.getSelectedId();
    return id >= 1 && id <= 6 ? fadeBeats[id - 1] : 0.0;
}

void PerformanceView::paint (juce::Graphics& g)
{
    g.fillAll (ZarpoLookAndFeel::getBackgroundColour());
    g.setColour (ZarpoLookAndFeel::getTextColour());
    g.setFont (18.0f);
    g.drawText ("Performance", getLocalBounds().removeFromTop (40).reduced (12, 0), juce::Justification::centredLeft);
}

void PerformanceView::resized()
{
    fadeSelector.setBounds (getLocalBounds().removeFromTop (40).removeFromRight (110).reduced (6));
}
} // namespace zarpo
