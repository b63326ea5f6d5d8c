#include "ui/windows/ScaledDialogContent.h"

#include <cmath>

namespace zarpo
{
ScaledDialogContent::ScaledDialogContent (float scaleToUse) : scale (scaleToUse) {}

std::unique_ptr<juce::Component> ScaledDialogContent::wrapIfScaled (std::unique_ptr<juce::Component> content, float scale)
{
    if (content == nullptr || std::abs (scale - 1.0f) <= 0.01f)
        return content;

    auto wrapper = std::make_unique<ScaledDialogContent> (scale);
    const auto width = content->getWidth(), height = content->getHeight();
    content->setTransform (juce::AffineTransform::scale (scale));
    wrapper->addAndMakeVisible (*content);
    wrapper->content = std::move (content);
    wrapper->setSize ((int) ((float) width * scale), (int) ((float) height * scale));
    return wrapper;
}
} // namespace zarpo
