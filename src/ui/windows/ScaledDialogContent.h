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

    /** The scale at which a window of this unscaled size, with its title bar and frame, fits
        the main display's user area: the given scale, or less when that would not fit. */
    static float fittedScale (int width, int height, float scale);

    /** The main display's user area, less the room a window manager's title bar and frame take. */
    static juce::Rectangle<int> usableArea();

    void resized() override {} // the child keeps the bounds and transform it was given

    float getScale() const noexcept { return scale; }

private:
    const float scale;
    std::unique_ptr<juce::Component> content;
};
} // namespace zarpo
