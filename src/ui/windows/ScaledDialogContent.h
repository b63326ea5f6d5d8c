#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace zarpo
{
/** Shows a dialog's content enlarged or reduced by the user-interface scale. [msg] */
class ScaledDialogContent : public juce::Component
{
public:
    explicit ScaledDialogContent (float scale);

    /** The content as it is when the scale is within 0.01 of 1; otherwise wrapped in a
        ScaledDialogContent that owns it, sized to the content's size times the scale. */
    static std::unique_ptr<juce::Component> wrapIfScaled (std::unique_ptr<juce::Component> content, float scale);

    void resized() override {} // the child keeps the bounds and transform it was given

    float getScale() const noexcept { return scale; }

private:
    const float scale;
    std::unique_ptr<juce::Component> content;
};
} // namespace zarpo
