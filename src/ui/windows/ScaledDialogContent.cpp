/*
 * Wraps a dialog's content in a component that scales it by a transform, first lowering the scale
 * if the result would not fit the main display. The content keeps its unscaled bounds, while the
 * wrapper takes the scaled size and owns it.
 */
#include "ui/windows/ScaledDialogContent.h"

#include <algorithm>
#include <cmath>

namespace zarpo
{
ScaledDialogContent::ScaledDialogContent (float scaleToUse) : scale (scaleToUse) {}

std::unique_ptr<juce::Component> ScaledDialogContent::wrapIfScaled (std::unique_ptr<juce::Component> content, float scale)
{
    if (content == nullptr)
        return content;
    // Fitting comes before the tolerance test, so even a scale of 1 can lead to a wrapper when the
    // content is too large.
    scale = fittedScale (content->getWidth(), content->getHeight(), scale);
    if (std::abs (scale - 1.0f) <= 0.01f)
        return content;

    auto wrapper = std::make_unique<ScaledDialogContent> (scale);
    const auto width = content->getWidth(), height = content->getHeight();
    content->setTransform (juce::AffineTransform::scale (scale));
    wrapper->addAndMakeVisible (*content);
    wrapper->content = std::move (content);
    wrapper->setSize ((int) ((float) width * scale), (int) ((float) height * scale));
    return wrapper;
}

juce::Rectangle<int> ScaledDialogContent::usableArea()
{
    constexpr int titleBarAllowance = 40, frameAllowance = 8;
    juce::Rectangle<int> area (0, 0, 1024, 768);
    if (const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay())
        area = display->userArea;
    return area.withTrimmedTop (titleBarAllowance).reduced (frameAllowance);
}

float ScaledDialogContent::fittedScale (int width, int height, float scale)
{
    // Content without a size can't be fitted, and this avoids dividing by zero.
    if (width <= 0 || height <= 0)
        return scale;
    const auto area = usableArea();
    // With the fallback area of 1024 by 768, 1008 by 712 is usable, so content of 800 by 600 asked
    // for at 1.5 gets about 1.19, limited by its height.
    return std::min ({ scale, (float) area.getWidth() / (float) width, (float) area.getHeight() / (float) height });
}
} // namespace zarpo
