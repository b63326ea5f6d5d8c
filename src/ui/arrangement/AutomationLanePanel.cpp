#include "ui/arrangement/AutomationLanePanel.h"

#include "core/ZarpoProject.h"
#include "modulation/AutomationSource.h"
#include "ui/lookandfeel/ZarpoLookAndFeel.h"

namespace zarpo
{
AutomationLanePanel::AutomationLanePanel (AutomationSource* sourceToShow) : source (sourceToShow)
{
    setTitle ("Automation Editor");
    setDescription ("Parameter automation editor");

    recButton.setClickingTogglesState (true);
    recButton.setTooltip ("Arm automation recording");
    recButton.onClick = [this]
    {
        auto* s = getSource();
        if (s == nullptr)
            return;
        if (recButton.getToggleState())
            s->startRecording();
        else
            s->stopRecording();
    };
    clearButton.setTooltip ("Clear all breakpoints");
    clearButton.onClick = [this]
    {
        if (auto* s = getSource())
        {
            s->clearBreakpoints();
            repaint();
        }
    };
    // The editor window arrives with the arrangement views; the button is its place.
    openButton.setButtonText (juce::String::charToString (0xe89d));
    openButton.setTooltip ("Open in editor window");

    interpolationBox.addItem ("Linear", 1);
    interpolationBox.addItem ("Step", 2);
    interpolationBox.addItem ("Smooth", 3);
    interpolationBox.setSelectedId (1, juce::dontSendNotification);
    interpolationBox.onChange = [this]
    {
        if (auto* s = getSource())
        {
            s->interpolation = interpolationBox.getSelectedId() - 1;
            repaint();
        }
    };

    for (juce::Component* c : { (juce::Component*) &recButton, (juce::Component*) &clearButton, (juce::Component*) &openButton,
                                (juce::Component*) &interpolationBox })
        addAndMakeVisible (*c);
    checkSource();
    UiFrameClock::getInstance().addListener (this, refreshRateHz);
}

AutomationLanePanel::~AutomationLanePanel() { UiFrameClock::getInstance().removeListener (this); }

AutomationSource* AutomationLanePanel::getSource() const noexcept
{
    return static_cast<AutomationSource*> (source.get());
}

void AutomationLanePanel::setProject (ZarpoProject* newProject) { project = newProject; }

bool AutomationLanePanel::checkSource()
{
    const bool alive = getSource() != nullptr;
    for (juce::Component* c : { (juce::Component*) &recButton, (juce::Component*) &clearButton, (juce::Component*) &openButton,
                                (juce::Component*) &interpolationBox })
        c->setEnabled (alive);
    return alive;
}

double AutomationLanePanel::getVisibleBeats() const
{
    auto* s = getSource();
    if (s == nullptr || s->getNumBreakpoints() == 0)
        return minVisibleBeats;
    const auto points = s->getBreakpointsCopy();
    return points.empty() ? minVisibleBeats : juce::jmax (minVisibleBeats, points.back().beat + 4.0);
}

void AutomationLanePanel::refresh()
{
    if (! checkSource())
    {
        repaint();
        return;
    }
    if (project == nullptr)
        return;
    if (const bool recording = getSource()->isRecording(); recButton.getToggleState() != recording)
        recButton.setToggleState (recording, juce::dontSendNotification);
    if (project->isPlaying())
        repaint (laneBounds);
}

void AutomationLanePanel::resized()
{
    auto area = getLocalBounds();
    auto bar = area.removeFromTop (juce::jmin (area.getHeight(), 24));
    recButton.setBounds (bar.removeFromLeft (44));
    bar.removeFromLeft (4);
    clearButton.setBounds (bar.removeFromLeft (52));
    bar.removeFromLeft (4);
    openButton.setBounds (bar.removeFromLeft (28));
    bar.removeFromLeft (4);
    interpolationBox.setBounds (bar.removeFromLeft (90));
    area.removeFromTop (juce::jmin (area.getHeight(), 4));
    laneBounds = area;
}

void AutomationLanePanel::paint (juce::Graphics& g)
{
    const auto lane = laneBounds.toFloat();
    g.setColour (ZarpoLookAndFeel::getSurfaceInset());
    g.fillRoundedRectangle (lane, 3.0f);
    g.setColour (ZarpoLookAndFeel::getGridLine());
    g.drawHorizontalLine ((int) lane.getCentreY(), lane.getX(), lane.getRight());

    auto* s = getSource();
    if (s == nullptr || lane.isEmpty())
        return;
    const auto points = s->getBreakpointsCopy();
    if (points.empty())
        return;
    const double beats = juce::jmax (minVisibleBeats, points.back().beat + 4.0);
    auto toPoint = [&] (const AutomationSource::Breakpoint& p)
    {
        return juce::Point<float> (lane.getX() + (float) (p.beat / beats) * lane.getWidth(),
                                   lane.getCentreY() - p.value * lane.getHeight() * 0.5f);
    };
    const auto colour = s->getColour();
    juce::Path curve;
    curve.startNewSubPath (toPoint (points.front()));
    for (size_t i = 1; i < points.size(); ++i)
    {
        if (s->interpolation == 1) // step: hold until the next point
            curve.lineTo (toPoint ({ points[i].beat, points[i - 1].value }));
        curve.lineTo (toPoint (points[i]));
    }
    g.setColour (colour);
    g.strokePath (curve, juce::PathStrokeType (1.5f));
    for (const auto& p : points)
        g.fillEllipse (juce::Rectangle<float> (6.0f, 6.0f).withCentre (toPoint (p)));
}
} // namespace zarpo
