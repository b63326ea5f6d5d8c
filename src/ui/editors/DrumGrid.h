#pragma once

#include "ui/editors/RhythmEditorPanel.h"

#include <functional>
#include <set>
#include <utility>

namespace zarpo
{
class Rhythm;

/** The Rhythm editor's step grid: eight lanes bottom-up with their notes, a ruler with the loop
    markers, the hits and the playhead. [msg] */
class RhythmEditorPanel::DrumGrid : public juce::Component, private juce::Timer
{
public:
    DrumGrid();
    ~DrumGrid() override;

    /** Shows the node (may be null) and empties the hit selection; the selected lane stays. */
    void setRhythm (Rhythm* newRhythm);
    Rhythm* getRhythm() const noexcept { return rhythm; }
    void clearSelection();
    /** Index of the first hit of the lane within 0.01 beats of beat; -1 when none. */
    int findHitAtBeat (int lane, double beat) const;
    /** "C1" for 36, "C3" for 60. */
    static juce::String midiNoteName (int note);
    void showNotePickerForLane (int lane);

    /** Columns the current length and resolution give, at least 1. */
    int getColumnCount() const;

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

    static constexpr int labelWidth = 60;
    static constexpr int rulerHeight = 14;

    std::function<void()> onHitsChanged;
    std::function<void()> onLoopChanged;
    std::function<void()> onSelectionChanged;
    /** Beats per column: 0.25, 0.125 or 0.0625. */
    double gridResolution = 0.25;
    /** Lane highlighted and filtered in the velocity lane; -1 for none. */
    int selectedLane = -1;
    /** (lane, hit index) pairs. */
    std::set<std::pair<int, int>> selectedHits;

private:
    struct Geometry
    {
        float gridX0, gridW, gridY0, laneH, colW;
        int columns;
        double length;
    };
    Geometry geometry() const;
    double rulerBeatAt (float x, const Geometry& g) const;
    void timerCallback() override;

    Rhythm* rhythm = nullptr;
    double lastPlayheadPosition = 0.0;
    int lastActiveNoteCount = 0;
    int loopDragMode = 0;       // 0 none, 1 loop start, 2 loop end

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DrumGrid)
};
} // namespace zarpo
