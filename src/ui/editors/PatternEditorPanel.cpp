#include "ui/editors/PatternEditorPanel.h"

#include "ui/editors/PatternVelocityDataSource.h"
#include "ui/editors/PianoRollGrid.h"
#include "ui/lookandfeel/ZarpoLookAndFeel.h"

namespace zarpo
{
PatternEditorPanel::PatternEditorPanel (CompositionNode* node)
    : NodeEditorPanel (node),
      pattern (dynamic_cast<Pattern*> (node)),
      velocitySource (std::make_unique<PatternVelocityDataSource> (*this)),
      grid (std::make_unique<PianoRollGrid>())
{
    velocityLane.setDataSource (velocitySource.get());
    velocityLane.setStemColour (ZarpoLookAndFeel::getAccentColour());
    addAndMakeVisible (velocityLane);
    addAndMakeVisible (*grid);
    grid->setPattern (pattern);
    for (int i = 0; i < (int) laneStrips.size(); ++i)
    {
        auto& strip = laneStrips[(size_t) i];
        strip = std::make_unique<LaneControlStrip> (i);
        strip->setPattern (pattern);
        strip->onLaneChanged = [this]
        {
            if (onNodeEdited)
                onNodeEdited (false);
        };
        addAndMakeVisible (*strip);
    }

    // Every finished gesture is one undo step.
    grid->onNotesChanged = [this]
    {
        velocityLane.repaint();
        if (onNodeEdited)
            onNodeEdited (true);
    };
    grid->onSelectionChanged = [this] { velocityLane.repaint(); };
    velocityLane.onValuesChanged = [this]
    {
        grid->repaint();
        if (onNodeEdited)
            onNodeEdited (true);
    };
    velocityLane.onStatusMessage = [this] (const juce::String& text)
    {
        if (onStatusMessage)
            onStatusMessage (text);
    };
}

PatternEditorPanel::~PatternEditorPanel() = default;

void PatternEditorPanel::setNode (CompositionNode* newNode)
{
    NodeEditorPanel::setNode (newNode);
    pattern = dynamic_cast<Pattern*> (newNode);
    grid->setPattern (pattern);
    grid->clearSelection();
    velocityLane.repaint();
    for (auto& strip : laneStrips)
        strip->setPattern (pattern);
}

void PatternEditorPanel::resized()
{
    NodeEditorPanel::resized();
    auto area = getContentBounds();
    auto strips = area.removeFromBottom (juce::jmin (area.getHeight(), 26));
    area.removeFromBottom (juce::jmin (area.getHeight(), 4));
    const int quarter = strips.getWidth() / 4;
    for (auto& strip : laneStrips)
        strip->setBounds (strips.removeFromLeft (quarter));
    // The lane shares the grid's x and width so each stem stands under its note.
    velocityLane.setBounds (area.removeFromBottom (juce::jmin (area.getHeight(), velocityLaneHeight)));
    area.removeFromBottom (juce::jmin (area.getHeight(), 4));
    grid->setBounds (area);
}
} // namespace zarpo
