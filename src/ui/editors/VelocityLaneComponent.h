#pragma once

#include "ui/editors/VelocityLaneDataSource.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace zarpo
{
/** The stem lane under a note grid: draws and edits velocity, aftertouch, pressure, slide or pitch bend. [msg] */
class VelocityLaneComponent : public juce::Component
{
public:
    enum class Mode
    {
        Velocity = 0,
        Aftertouch = 1,
        Pressure = 2,
        Slide = 3,
        PitchBend = 4
    };

    VelocityLaneComponent();

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

    void setDataSource (VelocityLaneDataSource* source);
    void setStemColour (juce::Colour colour);
    juce::Rectangle<float> getStemArea() const;
    float beatToX (double beat) const;
    float velocityToY (float value) const;
    float yToVelocity (float y) const;
    float bipolarToY (float value) const;
    float yToBipolar (float y) const;
    /** The position in the item list of the stem nearest x within 8 px, or -1. */
    int findStemAt (float x) const;
    juce::Colour getColourForMode() const;
    juce::String getLabelForMode() const;
    /** One edit step: the stem the pointer picks takes the value under y. */
    void applyVelocityAtX (float x, float y);

    VelocityLaneDataSource* dataSource = nullptr;
    juce::Colour stemColour { 0xff4fc3f7 };
    Mode mode = Mode::Velocity;
    bool showModeButton = false;
    bool dragging = false;
    juce::TextButton modeButton { "Vel" };
    std::function<void()> onValuesChanged;
    std::function<void (const juce::String&)> onStatusMessage;

private:
    float valueOf (const VelocityLaneDataSource::VelocityItem& item) const;
    void cycleMode();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VelocityLaneComponent)
};
} // namespace zarpo
