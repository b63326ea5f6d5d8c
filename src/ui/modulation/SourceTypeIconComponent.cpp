/*
 * Draws the icon over the whole component from the current type and colour.
 */
#include "ui/modulation/SourceTypeIconComponent.h"

#include "ui/glyphs/SourceTypeIcon.h"

namespace zarpo
{
void SourceTypeIconComponent::paint (juce::Graphics& g)
{
    SourceTypeIcon::draw (g, getLocalBounds().toFloat(), type, colour);
}
} // namespace zarpo
