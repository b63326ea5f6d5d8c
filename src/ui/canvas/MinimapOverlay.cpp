#include "ui/canvas/MinimapOverlay.h"

namespace zarpo
{
MinimapOverlay::MinimapOverlay (NodeCanvas& canvasToShow) : canvas (canvasToShow)
{
    juce::ignoreUnused (canvas);
    setInterceptsMouseClicks (false, false);
    setSize (defaultWidth, defaultHeight);
}
} // namespace zarpo
