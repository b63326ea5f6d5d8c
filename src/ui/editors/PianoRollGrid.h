#pragma once

#include "composition/Pattern.h"
#include "ui/editors/PatternEditorPanel.h"
#include "ui/widgets/DraggingHandCursor.h"

#include <array>
#include <set>

namespace zarpo
{
/** The Pattern editor's note grid: keys, a ruler with the loop strip, notes and the lanes' playheads. [msg] */
class PatternEditorPanel::PianoRollGrid : public juce::Component, private juce::Timer
{
public:
    enum class DragMode
    {
        None = 0,
        MoveNote = 1,
        ResizeNote = 2,
        LoopStart = 3,
        LoopEnd = 4
    };

    PianoRollGrid();
    ~PianoRollGrid() override;

    void mouseMove (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
    void paint (juce::Graphics&) override;
    bool keyPressed (const juce::KeyPress&) override;
    /** Polls the lanes' playheads; repaints only when one of them changed. */
    void timerCallback() override;

    /** Shows another Pattern (or none); the selection empties and the pitch view centres on the notes. */
    void setPattern (Pattern* newPattern);
    void clearSelection();
    /** Fits the pitch rows to the notes and shows the whole length again. */
    void fitToContent();
    /** Centres the pitch rows on the notes without changing their count; does not repaint. */
    void autoScrollToContent();
    void clampScrollBounds();

    juce::Rectangle<float> getGridArea() const;
    juce::Rectangle<float> getNoteGridArea() const { return getGridArea(); }
    /** The pitch and unsnapped beat under a local point. */
    struct GridPosition
    {
        int pitch = 0;
        double beat = 0.0;
    };
    GridPosition screenToGrid (float x, float y) const;
    /** The note under the point, the last in the list winning; -1 when none. */
    int findNoteAt (float x, float y) const;
    bool isOnNoteRightEdge (float x, int index) const;
    void updateMouseCursor (float x, float y);

    /** "C3" for 60, "C-2" for 0. */
    static juce::String midiNoteName (int note);

    /** The highest bottom row, so the top row can still show note 127. */
    int maxLowestVisibleNote() const noexcept { return 128 - visibleNoteCount; }
    double beatToX (double beat) const;
    /** The length the geometry uses: 4 beats for an empty or negative length. */
    double geometryLength() const;

    static constexpr float keyColumnWidth = 32.0f;
    static constexpr float rulerHeight = 30.0f;
    static constexpr float barBeatStripHeight = 16.0f;

    Pattern* pattern = nullptr;
    int visibleNoteCount = 12;
    int lowestVisibleNote = 48;
    float horizontalZoom = 1.0f;
    float horizontalScrollOffset = 0.0f;
    std::set<int> selectedNotes;
    DragMode dragMode = DragMode::None;
    int dragNoteIndex = -1;
    Note dragOriginalNote;
    juce::Point<float> mouseDownPosition;
    bool dragStarted = false;
    std::array<Pattern::LaneVisualState, Pattern::numLanes> laneVisualStates {};
    std::function<void()> onNotesChanged;
    std::function<void()> onSelectionChanged;

private:
    const juce::MouseCursor handCursor = makeDraggingHandCursor();
    Pattern::PatternState* activeState() const;
    double effectiveLoopEnd() const;
    bool loopIsSet() const;
    juce::Rectangle<float> noteRect (const Note& note) const;
    void selectionChanged();
    void notesChanged();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PianoRollGrid)
};
} // namespace zarpo
