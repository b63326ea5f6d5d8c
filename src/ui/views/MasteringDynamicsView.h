/*
 * Declares a four-band compressor view whose public geometry methods serve both painting and
 * hit-testing. The drag state is set on press, used by drag and paint, and cleared on release.
 */
#pragma once

#include "ui/views/MasteringModuleView.h"
#include "ui/views/StripSpectrum.h"

#include <array>

namespace zarpo
{
/** The multiband compressor of the mastering chain: thresholds, ratios, crossovers and gain reduction. [msg] */
class MasteringDynamicsView : public MasteringModuleView
{
public:
    MasteringDynamicsView();

    void updateSpectrum (const StripSpectrum&) override;
    void updateFromPlugin() override;

    // Takes edges 0 to 4, one more than there are bands.
    float edgeX (int edge) const;
    int crossoverAt (float x) const;
    int bandAt (float x) const;
    juce::Rectangle<float> getBandArea (int band) const;
    juce::Rectangle<float> getThresholdSlider (int band) const;
    juce::Rectangle<float> getMeterArea (int band) const;
    juce::Rectangle<float> getRatioColumn (int band) const;
    // The smoothed value the meter draws, not the plug-in's latest one; the band must be 0 to 3.
    float getDisplayedGainReduction (int band) const noexcept { return gainReduction[(size_t) band]; }
    int getDragState() const noexcept { return dragState; }

    void paint (juce::Graphics&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;

private:
    std::array<float, StripSpectrum::numBands> levels {};
    std::array<float, 4> gainReduction {};
    int dragState = 0;   // 0 none, 1 threshold, 2 ratio, 3 crossover
    // Set only while dragState is 1 or 2, otherwise -1.
    int editedBand = -1;
    // Set only while dragState is 3, otherwise -1.
    int draggedCrossover = -1;
};
} // namespace zarpo
