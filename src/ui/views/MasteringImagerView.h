#pragma once

#include "ui/views/MasteringModuleView.h"
#include "ui/views/StripSpectrum.h"

#include <array>
#include <cstdint>

namespace zarpo
{
/** The multiband stereo imager of the mastering chain: band widths, crossovers and correlation. [msg] */
class MasteringImagerView : public MasteringModuleView
{
public:
    static constexpr int particlesPerBand = 250;
    static const char* const bandLabels[4];

    MasteringImagerView();

    void updateSpectrum (const StripSpectrum&) override;
    void updateFromPlugin() override;

    /** The x of band edge 0..4 (left edge, the three crossovers, right edge). */
    float edgeX (int edge) const;
    /** The crossover within 8 px of x, the lowest index first; -1 for none. */
    int crossoverAt (float x) const;
    /** The band b with edge b <= x < edge b+1; -1 outside. */
    int bandAt (float x) const;
    juce::Rectangle<float> getBandArea() const;
    juce::Rectangle<float> getCorrelationArea() const;
    float getDisplayedCorrelation() const noexcept { return displayedCorrelation; }
    std::uint32_t getFrameCounter() const noexcept { return frameCounter; }
    int getDragState() const noexcept { return dragState; }
    /** The 32-bit mixing hash that places the fan particles. */
    static std::uint32_t hash (std::uint32_t x) noexcept;

    void paint (juce::Graphics&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;

private:
    void paintFan (juce::Graphics&, int band, juce::Rectangle<float> area) const;

    std::array<float, StripSpectrum::numBands> levels {};
    float displayedCorrelation = 1.0f;
    std::uint32_t frameCounter = 0;
    int dragState = 0;   // 0 none, 1..3 crossover, 4..7 band width
    float dragStartValue = 0.0f;
    float dragStartY = 0.0f;
};
} // namespace zarpo
