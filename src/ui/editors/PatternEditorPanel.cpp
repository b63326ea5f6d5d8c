#include "ui/editors/PatternEditorPanel.h"

#include "ui/editors/PianoRollGrid.h"

namespace zarpo
{
PatternEditorPanel::PatternEditorPanel (CompositionNode* node)
    : NodeEditorPanel (node), pattern (dynamic_cast<Pattern*> (node)), grid (std::make_unique<PianoRollGrid>())
{
    grid->setPattern (pattern);
}

PatternEditorPanel::~PatternEditorPanel() = default;

void PatternEditorPanel::setNode (CompositionNode* newNode)
{
    NodeEditorPanel::setNode (newNode);
    pattern = dynamic_cast<Pattern*> (newNode);
    grid->setPattern (pattern);
    grid->clearSelection();
}
} // namespace zarpo
