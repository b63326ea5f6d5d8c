#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace zarpo
{
/** One or two level bars on a -60..0 dB scale with peak lines; its owner feeds it from a frame tick. [msg] */
class LevelMeter : public juce::Component
{
public:
    enum class Orientation
    {
        Vertical = 0,   // bars grow upwards, a stereo pair side by side
        Horizontal = 1  // bars grow rightwards, a stereo pair stacked
    };

    explicit LevelMeter (Orientation orientation = Orientation::Vertical);

    /** Linear gains (1 = 0 dB). Stored and repainted only when either moved by more than 0.001. */
    void setLevels (float left, float right);
    void setPeaks (float left, float right);
    void setStereo (bool shouldBeStereo);
    void setDrawsPanel (bool shouldDrawPanel);

    float getLeftLevel() const noexcept { return leftLevel; }
    float getRightLevel() const noexcept { return rightLevel; }
    float getLeftPeak() const noexcept { return leftPeak; }
    float getRightPeak() const noexcept { return rightPeak; }

    /** 0 below 0.001 (-60 dB), else the dB value mapped from -60..0 to 0..1 and clamped. [any] */
    static float linearToMeterPos (float gain) noexcept;

    void paint (juce::Graphics&) override;

private:
    void drawBar (juce::Graphics&, juce::Rectangle<float> bar, float level, float peak, bool roundFirst, bool roundSecond) const;

    Orientation orientation;
    bool stereo = true;
    bool drawsPanel = true;
    float leftLevel = 0.0f, rightLevel = 0.0f, leftPeak = 0.0f, rightPeak = 0.0f;
};
} // namespace zarpo
