/*
 * Fills a source card's body with an automation lane panel, built from the source at construction
 * and resized on layout.
 */
#include "ui/modulation/AutomationSourceCardImpl.h"

#include "modulation/AutomationSource.h"
#include "ui/arrangement/AutomationLanePanel.h"

namespace zarpo
{
AutomationSourceCardImpl::AutomationSourceCardImpl (AutomationSource* sourceToShow, ModulationMatrix* owningMatrix)
    : SourceCardBase (sourceToShow, owningMatrix), lanePanel (std::make_unique<AutomationLanePanel> (sourceToShow))
{
    addAndMakeVisible (*lanePanel);
}

// Defined here because unique_ptr needs the complete AutomationLanePanel type to delete it, and
// the header only forward-declares it.
AutomationSourceCardImpl::~AutomationSourceCardImpl() = default;

void AutomationSourceCardImpl::layoutBody (juce::Rectangle<int> body)
{
    if (lanePanel != nullptr)
        lanePanel->setBounds (body);
}
} // namespace zarpo
