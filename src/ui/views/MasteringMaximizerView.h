/*
 * Declares a view that holds its own copy of what it displays: the gain reduction, two peaks and a
 * fixed-length history of level points. The updateFromPlugin override is the base class's hook for
 * reading values the audio thread moved, and the paint helpers are const, so they draw this state
 * without changing it. The rectangle getters let callers find each control, and the other getters
 * let them read the state.
 */
#pragma once

#include "ui/views/MasteringModuleView.h"

#include <array>

namespace zarpo
{
/** The maximizer of the mastering chain: threshold, ceiling, release and the level envelope. [msg] */
class MasteringMaximizerView : public MasteringModuleView
{
public:
    static constexpr int historyPoints = 512;

    struct HistoryPoint
    {
        float input = 0.0f, output = 0.0f, gainReductionDb = 0.0f;
    };

    MasteringMaximizerView();

    void updateFromPlugin() override;

    juce::Rectangle<float> getThresholdSlider() const;
    juce::Rectangle<float> getCeilingSlider() const;
    juce::Rectangle<float> getWaveformArea() const;
    juce::Rectangle<float> getReleaseRow() const;
    /** The "GR" and "Out" captions with the meters below them: the right-hand columns. */
    juce::Rectangle<float> getMeterColumns() const;
    float getDisplayedGainReduction() const noexcept { return gainReductionDb; }
    int getDragState() const noexcept { return dragState; }
    // Returns a reference into the view, so it must not outlive the view.
    const std::array<HistoryPoint, historyPoints>& getHistory() const noexcept { return history; }

    void paint (juce::Graphics&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;

private:
    void paintSlider (juce::Graphics&, juce::Rectangle<float> slider, float valueDb, float rangeDb,
                      std::initializer_list<float> lines, float fillAlpha, float draggedFillAlpha, bool dragged) const;
    void paintWaveform (juce::Graphics&, juce::Rectangle<float> area) const;
    void paintMeters (juce::Graphics&) const;
    void paintReleaseRow (juce::Graphics&) const;

    int dragState = 0;   // 0 none, 1 threshold, 2 ceiling, 3 release
    float gainReductionDb = 0.0f;
    float peakLeft = 0.0f, peakRight = 0.0f;
    // The empty braces start every point at zero.
    std::array<HistoryPoint, historyPoints> history {};
};
} // namespace zarpo
