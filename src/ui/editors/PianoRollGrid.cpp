/*
 * Draws a pattern's active state as a piano roll and turns mouse, wheel and key input into edits
 * of its notes and loop points. A press picks a drag mode, mouseDrag writes the change under the
 * node's lock, and mouseUp sorts moved notes and reports the edit. Painting and hit testing share
 * getGridArea, beatToX and noteRect, so what is seen is what can be grabbed. Selection and drag
 * target are list indices, which must be cleared or renumbered when notes are removed or
 * reordered. A timer polls the lane positions and repaints when they change.
 */
#include "ui/editors/PianoRollGrid.h"

#include "ui/lookandfeel/ZarpoLookAndFeel.h"

#include <cmath>

namespace zarpo
{
namespace
{
using Grid = PatternEditorPanel::PianoRollGrid;

constexpr float edgeGrabPixels = 6.0f;
constexpr float dragThresholdPixels = 3.0f;

/** The lower bound wins when the range is empty, so a very short pattern still clamps to 0. */
template <typename T>
T clampLowFirst (T value, T low, T high)
{
    // juce::jlimit expects low <= high, which fails here for short patterns. For a length of 0.1,
    // a new note's upper limit is 0.1 - 0.25 = -0.15; jmin gives at most -0.15 and jmax lifts that
    // to 0.
    return juce::jmax (low, juce::jmin (high, value));
}

bool isBlackKey (int pitch)
{
    // The remainder of a negative number is negative in C++, so 12 is added and the remainder
    // taken again: -2 becomes 10, a black key.
    switch (((pitch % 12) + 12) % 12)
    {
        case 1: case 3: case 6: case 8: case 10: return true;
        default: return false;
    }
}

// Snaps to the nearest quarter beat: 1.15 becomes 4.6, rounds to 5 and gives 1.25. quarterFloor
// takes the quarter at or before the beat, here 1.0.
double quarterRound (double beat) { return std::round (4.0 * beat) / 4.0; }
double quarterFloor (double beat) { return std::floor (4.0 * beat) / 4.0; }

// The lock is released on return, so the count may already be old when the caller looks at it. Use
// it to choose a branch, not to index the list.
size_t noteCountOf (const Pattern& pattern, const Pattern::PatternState& state)
{
    const juce::SpinLock::ScopedLockType listLock (pattern.noteListLock);
    return state.notes.size();
}

juce::Font interRegular (float height)
{
    return ZarpoLookAndFeel::getInterStatic (height, ZarpoLookAndFeel::FontWeight::Regular);
}
} // namespace

Grid::PianoRollGrid()
{
    setTitle ("Piano Roll");
    setDescription ("Note editor grid");
    setMouseCursor (juce::MouseCursor::CrosshairCursor);
    // keyPressed is reached only while the grid holds keyboard focus, so it has to ask for it.
    setWantsKeyboardFocus (true);
    startTimerHz (30);
}

Grid::~PianoRollGrid()
{
    stopTimer();
}

//==============================================================================
Pattern::PatternState* Grid::activeState() const
{
    if (pattern == nullptr)
        return nullptr;
    // The active index is atomic and may change between two calls. A method that needs one
    // consistent state should fetch the pointer once and keep using it.
    const int index = juce::jlimit (0, Pattern::maxStates - 1, pattern->activeState.load());
    return &pattern->states[(size_t) index];
}

// Falls back to 4 beats when there is no state or its length is not positive, because the pixel
// calculations divide by this value.
double Grid::geometryLength() const
{
    const auto* state = activeState();
    return state != nullptr && state->length > 0.0 ? state->length : 4.0;
}

// A negative loopEnd means that no end was set. A start above 0 counts as a loop by itself, and
// effectiveLoopEnd then places the end at the pattern's length.
bool Grid::loopIsSet() const
{
    const auto* state = activeState();
    return state != nullptr && (state->loopStart > 0.0 || state->loopEnd >= 0.0);
}

double Grid::effectiveLoopEnd() const
{
    const auto* state = activeState();
    if (state == nullptr)
        return 0.0;
    return state->loopEnd >= 0.0 ? state->loopEnd : state->length;
}

juce::Rectangle<float> Grid::getGridArea() const
{
    auto area = getLocalBounds().toFloat();
    // The strips are capped at the component's own size, so a component smaller than the key
    // column or ruler yields an empty grid area and not a negative one.
    area.removeFromLeft (juce::jmin (area.getWidth(), keyColumnWidth));
    area.removeFromTop (juce::jmin (area.getHeight(), rulerHeight));
    return area;
}

// Zoom divides the visible length. With a 4 beat pattern at zoom 2 on an 800 pixel grid, 2 beats
// are visible at 400 pixels each; scrolled by 1, beat 1.5 lies 200 pixels right of the grid's left
// edge.
double Grid::beatToX (double beat) const
{
    const auto grid = getGridArea();
    const double pixelsPerBeat = grid.getWidth() / (geometryLength() / horizontalZoom);
    return grid.getX() + (beat - horizontalScrollOffset) * pixelsPerBeat;
}

// Inverse of beatToX for the horizontal axis, with rows counted upwards from the bottom. With 12
// rows on a 240 pixel grid, a point 50 pixels above the bottom is in row 2, so its pitch is
// lowestVisibleNote + 2. Points above or below the grid take the top or bottom row.
Grid::GridPosition Grid::screenToGrid (float x, float y) const
{
    const auto grid = getGridArea();
    const double rowHeight = grid.getHeight() / visibleNoteCount;
    const int row = rowHeight > 0.0 ? (int) ((grid.getBottom() - y) / rowHeight) : 0;
    GridPosition p;
    p.pitch = row >= 0 ? lowestVisibleNote + juce::jmin (row, visibleNoteCount - 1) : lowestVisibleNote;
    const double pixelsPerBeat = grid.getWidth() / (geometryLength() / horizontalZoom);
    // The beat is neither snapped nor limited to the pattern, so callers must do both before
    // storing it. A grid without width returns the scroll offset.
    p.beat = pixelsPerBeat > 0.0 ? (x - grid.getX()) / pixelsPerBeat + horizontalScrollOffset : horizontalScrollOffset;
    return p;
}

juce::Rectangle<float> Grid::noteRect (const Note& note) const
{
    // An empty rectangle tells callers that the pitch is outside the visible rows. Horizontal
    // position is not tested, so a scrolled-out note still gets a rectangle.
    if (note.pitch < lowestVisibleNote || note.pitch >= lowestVisibleNote + visibleNoteCount)
        return {};
    const auto grid = getGridArea();
    const float rowHeight = grid.getHeight() / (float) visibleNoteCount;
    const double pixelsPerBeat = grid.getWidth() / (geometryLength() / horizontalZoom);
    const int row = note.pitch - lowestVisibleNote;
    const float left = (float) beatToX (note.start);
    // Very short notes are widened to 4 pixels so that they stay visible and can be hit.
    // isOnNoteRightEdge must use the same minimum.
    const float width = juce::jmax (4.0f, (float) (note.duration * pixelsPerBeat));
    return { left, grid.getBottom() - (float) (row + 1) * rowHeight, width, rowHeight };
}

int Grid::findNoteAt (float x, float y) const
{
    const auto* state = activeState();
    if (state == nullptr)
        return -1;
    // The clock thread's mutation may exchange the list: read it under the list's own lock.
    const juce::SpinLock::ScopedLockType listLock (pattern->noteListLock);
    // paint draws in list order, so later notes lie on top. Searching from the end returns the one
    // the user sees where notes overlap.
    for (int i = (int) state->notes.size() - 1; i >= 0; --i)
    {
        const auto r = noteRect (state->notes[(size_t) i]);
        if (! r.isEmpty() && x >= r.getX() && x <= r.getRight() && y >= r.getY() && y <= r.getBottom())
            return i;
    }
    return -1;
}

bool Grid::isOnNoteRightEdge (float x, int index) const
{
    const auto* state = activeState();
    if (state == nullptr || index < 0)
        return false;
    // The note is copied so that the lock covers just the list access and not the geometry below.
    Note note;
    {
        const juce::SpinLock::ScopedLockType listLock (pattern->noteListLock);
        if (index >= (int) state->notes.size())
            return false;
        note = state->notes[(size_t) index];
    }
    const auto grid = getGridArea();
    const double pixelsPerBeat = grid.getWidth() / (geometryLength() / horizontalZoom);
    const double right = beatToX (note.start) + juce::jmax (4.0, note.duration * pixelsPerBeat);
    // A note drawn narrower than 6 pixels counts as edge over its whole width, so dragging it
    // resizes and does not move it.
    return std::abs (x - right) < edgeGrabPixels;
}

// Tests in the same order as mouseDown, loop markers before notes and edge before body, so the
// cursor announces what a press would do. activeState() can be dereferenced below because a
// non-null pattern always yields a state.
void Grid::updateMouseCursor (float x, float y)
{
    if (pattern == nullptr || x < keyColumnWidth)
        return;
    if (y < rulerHeight && (std::abs (x - beatToX (activeState()->loopStart)) < edgeGrabPixels
                            || std::abs (x - beatToX (effectiveLoopEnd())) < edgeGrabPixels))
    {
        setMouseCursor (juce::MouseCursor::LeftRightResizeCursor);
        return;
    }
    const int index = findNoteAt (x, y);
    if (index < 0)
        setMouseCursor (juce::MouseCursor::CrosshairCursor);
    else if (isOnNoteRightEdge (x, index))
        setMouseCursor (juce::MouseCursor::LeftRightResizeCursor);
    else
        setMouseCursor (handCursor);
}

juce::String Grid::midiNoteName (int note)
{
    static const char* const names[] = { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" };
    // Octaves are numbered so that note 60 is C3 (60 / 12 - 2 = 3) and note 0 is C-2.
    return juce::String (names[((note % 12) + 12) % 12]) + juce::String (note / 12 - 2);
}

//==============================================================================
void Grid::setPattern (Pattern* newPattern)
{
    pattern = newPattern;
    // Indices selected in the previous pattern mean nothing in the new one. onSelectionChanged is
    // not called here, so the caller has to refresh whatever depends on the selection.
    selectedNotes.clear();
    if (pattern != nullptr)
        autoScrollToContent();
    repaint();
}

void Grid::clearSelection()
{
    // Returning early keeps the callback from firing when nothing changes.
    if (selectedNotes.empty())
        return;
    selectedNotes.clear();
    repaint();
    selectionChanged();
}

// Centres the pitch range vertically and leaves zoom and row count as they are. For notes from 60
// to 72 with 24 rows, the centre is 66 and the lowest row becomes 66 - 12 = 54.
void Grid::autoScrollToContent()
{
    const auto* state = activeState();
    if (state == nullptr || noteCountOf (*pattern, *state) == 0)
    {
        lowestVisibleNote = 48;
        return;
    }
    // Starting from the opposite extremes lets the first note set both bounds.
    int lowest = 127, highest = 0;
    {
        const juce::SpinLock::ScopedLockType listLock (pattern->noteListLock);
        for (const auto& n : state->notes)
        {
            lowest = juce::jmin (lowest, n.pitch);
            highest = juce::jmax (highest, n.pitch);
        }
    }
    const int centre = (lowest + highest) / 2;
    lowestVisibleNote = clampLowFirst (centre - visibleNoteCount / 2, 0, maxLowestVisibleNote());
}

void Grid::fitToContent()
{
    const auto* state = activeState();
    if (state == nullptr || noteCountOf (*pattern, *state) == 0)
    {
        visibleNoteCount = 12;
        lowestVisibleNote = 48;
    }
    else
    {
        int lowest = 127, highest = 0;
        {
            const juce::SpinLock::ScopedLockType listLock (pattern->noteListLock);
            for (const auto& n : state->notes)
            {
                lowest = juce::jmin (lowest, n.pitch);
                highest = juce::jmax (highest, n.pitch);
            }
        }
        const int range = highest - lowest + 1;
        // The margin is a quarter of the range, at least 2 rows, on both sides. Pitches 60 to 71
        // span 12 rows, get a margin of 3 and show 18 rows from 57 up. A single note would need 5
        // rows and is raised to the minimum of 12.
        const int margin = juce::jmax (2, range / 4);
        visibleNoteCount = juce::jlimit (12, 96, range + 2 * margin);
        lowestVisibleNote = clampLowFirst (lowest - margin, 0, maxLowestVisibleNote());
    }
    horizontalZoom = 1.0f;
    horizontalScrollOffset = 0.0f;
    repaint();
}

// Run this after any change to zoom, scroll or row count. Zoom is limited before the scroll offset
// because the offset's upper limit depends on it.
void Grid::clampScrollBounds()
{
    visibleNoteCount = juce::jlimit (12, 96, visibleNoteCount);
    lowestVisibleNote = clampLowFirst (lowestVisibleNote, 0, maxLowestVisibleNote());
    horizontalZoom = juce::jlimit (0.5f, 8.0f, horizontalZoom);
    const auto* state = activeState();
    if (horizontalScrollOffset < 0.0f || state == nullptr || state->length <= 0.0)
        horizontalScrollOffset = 0.0f;
    else
        horizontalScrollOffset = juce::jmin (horizontalScrollOffset,
                                             (float) juce::jmax (0.0, state->length * (1.0 - 1.0 / horizontalZoom)));
}

void Grid::selectionChanged()
{
    if (onSelectionChanged)
        onSelectionChanged();
}

void Grid::notesChanged()
{
    if (onNotesChanged)
        onNotesChanged();
}

//==============================================================================
void Grid::paint (juce::Graphics& g)
{
    using LF = ZarpoLookAndFeel;
    const auto bounds = getLocalBounds().toFloat();
    const auto grid = getGridArea();
    const auto surface = LF::getSurfaceColour();
    const auto background = LF::getBackgroundColour();
    const auto accent = LF::getAccentColour();
    // The hint font serves both the case without a state and the empty pattern at the end.
    const auto hintFont = interRegular (9.0f);

    g.fillAll (background);
    const auto* state = activeState();
    if (state == nullptr)
    {
        g.setColour (LF::getDimTextColour());
        g.setFont (hintFont);
        g.drawText ("Click to add notes", grid, juce::Justification::centred, true);
        return;
    }

    const double length = geometryLength();
    // At zoom 1 the whole pattern fits the grid; below 1 the view also shows beats past its end.
    const double visibleBeats = length / horizontalZoom;
    const float rowHeight = grid.getHeight() / (float) visibleNoteCount;
    const float gridRight = grid.getRight();
    const float gridBottom = grid.getBottom();
    auto xOf = [this] (double beat) { return (float) beatToX (beat); };

    // Bar-beat strip.
    const float stripHeight = juce::jmin (bounds.getHeight(), barBeatStripHeight);
    g.setColour (surface.darker (0.2f));
    g.fillRect (bounds.getX(), bounds.getY(), bounds.getWidth(), stripHeight);
    g.setFont (interRegular (9.0f));
    g.setColour (LF::getDimTextColour());
    // Labels count four beats to a bar, so beat 5 reads 2.2. The loop starts at the whole beat at
    // or before the left edge, and the 20 pixel allowance lets a label slide out gradually when
    // scrolling.
    for (int b = (int) std::floor (horizontalScrollOffset); b <= horizontalScrollOffset + visibleBeats; ++b)
    {
        const float x = xOf (b);
        if (x < grid.getX() - 20.0f || x > gridRight)
            continue;
        g.drawText (juce::String (b / 4 + 1) + "." + juce::String (b % 4 + 1),
                    juce::Rectangle<float> (x + 2.0f, bounds.getY(), 40.0f, stripHeight), juce::Justification::centredLeft, false);
        g.drawVerticalLine ((int) x, bounds.getY() + stripHeight - 4.0f, bounds.getY() + stripHeight);
    }

    // Loop strip and markers.
    const bool loopSet = loopIsSet();
    const float loopStripTop = barBeatStripHeight;
    const float loopStripHeight = rulerHeight - barBeatStripHeight;
    g.setColour (surface.darker (0.3f));
    g.fillRect (keyColumnWidth, loopStripTop, grid.getWidth(), loopStripHeight);
    const float xs = xOf (state->loopStart);
    const float xe = xOf (effectiveLoopEnd());
    // Both ends are clamped to the grid, so a loop scrolled out of view collapses to zero width
    // and is skipped. The unclamped xs and xe are still needed for the markers and the shading.
    const float spanLeft = juce::jlimit (keyColumnWidth, keyColumnWidth + grid.getWidth(), xs);
    const float spanRight = juce::jlimit (keyColumnWidth, keyColumnWidth + grid.getWidth(), xe);
    if (spanRight > spanLeft)
    {
        const juce::Rectangle<float> span (spanLeft, loopStripTop, spanRight - spanLeft, loopStripHeight);
        // Without a loop the span covers the whole pattern and is drawn fainter.
        g.setColour (accent.withAlpha (loopSet ? 0.5f : 0.2f));
        g.fillRect (span);
        g.setColour (accent.withAlpha (loopSet ? 0.8f : 0.3f));
        g.drawRect (span, 1.5f);
    }
    g.setColour (LF::getTextColour().withAlpha (0.7f));
    const float markerRight = keyColumnWidth + grid.getWidth() + 6.0f;
    // The triangles point into the loop, the start marker to the right and the end marker to the
    // left. Past the right edge they remain drawn for 6 more pixels.
    if (xs >= 26.0f && xs <= markerRight)
    {
        juce::Path p;
        p.addTriangle (xs, 16.0f, xs + 6.0f, 23.0f, xs, 30.0f);
        g.fillPath (p);
    }
    if (xe >= 26.0f && xe <= markerRight)
    {
        juce::Path p;
        p.addTriangle (xe, 16.0f, xe - 6.0f, 23.0f, xe, 30.0f);
        g.fillPath (p);
    }

    // Key column.
    g.setColour (surface.darker (0.15f));
    g.fillRect (0.0f, grid.getY(), keyColumnWidth, grid.getHeight());
    g.setFont (interRegular (9.0f));
    for (int r = 0; r < visibleNoteCount; ++r)
    {
        const int pitch = lowestVisibleNote + r;
        // Zooming out can leave rows that match no MIDI pitch; these stay blank.
        if (pitch < 0 || pitch > 127)
            continue;
        const float top = gridBottom - (float) (r + 1) * rowHeight;
        if (isBlackKey (pitch))
        {
            const auto scrim = LF::getOverlayScrim();
            g.setColour (scrim.withMultipliedAlpha (0.75f));
            g.fillRect (0.0f, top, 20.8f, rowHeight);
        }
        // Each C is named at any row height as a landmark. The other names appear from 14 pixels
        // up, where there is room for text.
        const bool isC = pitch % 12 == 0;
        const juce::Rectangle<float> nameArea (2.0f, top, 28.0f, rowHeight);
        if (isC)
        {
            g.setColour (LF::getTextColour().withAlpha (0.8f));
            g.drawText (midiNoteName (pitch), nameArea, juce::Justification::centredLeft, false);
            g.setColour (surface.brighter (0.15f));
            g.drawHorizontalLine ((int) top, 0.0f, keyColumnWidth);
        }
        else if (rowHeight >= 14.0f)
        {
            g.setColour (LF::getDimTextColour());
            g.drawText (midiNoteName (pitch), nameArea, juce::Justification::centredLeft, false);
        }
    }
    g.setColour (surface.brighter (0.1f));
    g.drawVerticalLine (31, grid.getY(), gridBottom);

    {
        // Notes, shading and playheads may reach past the grid, so clipping keeps them off the key
        // column and ruler. The saved state restores the full clip at the end of this block.
        juce::Graphics::ScopedSaveState clip (g);
        g.reduceClipRegion (grid.toNearestInt());

        for (int r = 0; r < visibleNoteCount; ++r)
        {
            const int pitch = lowestVisibleNote + r;
            if (pitch < 0 || pitch > 127)
                continue;
            g.setColour (isBlackKey (pitch) ? background.darker (0.08f) : background.brighter (0.03f));
            g.fillRect (grid.getX(), gridBottom - (float) (r + 1) * rowHeight, grid.getWidth(), rowHeight);
        }

        const auto lineColour = surface.brighter (0.08f);
        // One more line than there are rows, to close the top row. Line j is the lower edge of
        // pitch j, so the stronger lines mark the octave boundary below each C.
        for (int j = lowestVisibleNote; j <= lowestVisibleNote + visibleNoteCount; ++j)
        {
            g.setColour (j % 12 == 0 ? lineColour.brighter (0.1f) : lineColour.withAlpha (0.25f));
            g.drawHorizontalLine ((int) (gridBottom - (float) (j - lowestVisibleNote) * rowHeight), grid.getX(), gridRight);
        }

        // Starts on the half beat at or before the left edge: an offset of 1.3 gives 1.0. Steps of
        // 0.5 are exact in floating point, so the lines do not drift.
        for (double t = std::floor (2.0 * horizontalScrollOffset) / 2.0; t <= horizontalScrollOffset + visibleBeats; t += 0.5)
        {
            const float x = xOf (t);
            if (x < grid.getX() || x > gridRight)
                continue;
            const bool whole = std::abs (t - std::round (t)) < 0.01;
            g.setColour (whole ? lineColour : lineColour.withAlpha (0.2f));
            g.drawVerticalLine ((int) x, grid.getY(), gridBottom);
        }

        if (loopSet)
        {
            const auto shade = LF::getOverlayScrim().withMultipliedAlpha (0.5f);
            g.setColour (shade);
            // The shading covers what lies outside the loop. If the start is scrolled past the
            // right edge, jmin limits the fill to the grid, which is then shaded completely.
            if (xs > grid.getX())
                g.fillRect (grid.getX(), grid.getY(), juce::jmin (xs, gridRight) - grid.getX(), grid.getHeight());
            if (xe < gridRight)
            {
                const float from = juce::jmax (xe, grid.getX());
                g.fillRect (from, grid.getY(), gridRight - from, grid.getHeight());
            }
            g.setColour (accent.withAlpha (0.6f));
            g.drawLine (xs, grid.getY(), xs, gridBottom, 1.5f);
            g.drawLine (xe, grid.getY(), xe, gridBottom, 1.5f);
        }

        // Drawn from a copy: the clock thread may rewrite the list while we paint.
        std::vector<Note> notes;
        {
            const juce::SpinLock::ScopedLockType copyLock (pattern->noteListLock);
            notes = state->notes;
        }
        // The copy keeps the list's order, so i can be compared directly with selectedNotes and
        // dragNoteIndex.
        for (int i = 0; i < (int) notes.size(); ++i)
        {
            const auto r = noteRect (notes[(size_t) i]);
            if (r.isEmpty() || r.getRight() < grid.getX() || r.getX() > gridRight)
                continue;
            const juce::Rectangle<float> body (r.getX(), r.getY() + 1.0f, r.getWidth(), rowHeight - 1.0f);
            const bool dragged = dragMode != DragMode::None && i == dragNoteIndex;
            g.setColour (dragged ? accent.brighter (0.3f) : accent);
            g.fillRect (body);
            g.setColour (accent.brighter (dragged ? 0.5f : 0.2f));
            g.drawRect (body, 1.0f);
            if (selectedNotes.count (i) != 0)
            {
                g.setColour (LF::getNoteSelected().withAlpha (0.9f));
                g.drawRect (body.getX() - 1.0f, body.getY() - 1.0f, juce::jmax (0.0f, body.getWidth() + 2.0f),
                            juce::jmax (0.0f, body.getHeight() + 2.0f), 1.0f);
            }
            // The name is left out on notes too small to hold it; otherwise its height follows the
            // row, up to 10 pixels.
            if (body.getWidth() > 20.0f && body.getHeight() >= 10.0f)
            {
                g.setColour (LF::getNoteText());
                g.setFont (interRegular (juce::jmin (body.getHeight() - 2.0f, 10.0f)));
                g.drawText (midiNoteName (notes[(size_t) i].pitch),
                            juce::Rectangle<float> (body.getX() + 3.0f, body.getY(), juce::jmax (0.0f, body.getWidth() - 6.0f), body.getHeight()),
                            juce::Justification::centredLeft, false);
            }
        }

        for (size_t i = 0; i < (size_t) Pattern::numLanes; ++i)
        {
            // A lane at position 0 has no playhead drawn, and neither has a disabled one.
            if (! pattern->lanes[i].enabled.load() || laneVisualStates[i].position <= 0.0)
                continue;
            // The position is a fraction of the pattern: 0.25 of 8 beats is drawn at beat 2.
            const float x = xOf (laneVisualStates[i].position * length);
            if (x < grid.getX() || x > gridRight)
                continue;
            g.setColour (juce::Colour (Pattern::laneColours[i]).withAlpha (0.85f));
            g.fillRect (x - 1.0f, grid.getY(), 2.0f, grid.getHeight());
        }
    }

    // The list is read again under its lock, and the lock is released before any drawing.
    bool empty;
    {
        const juce::SpinLock::ScopedLockType copyLock (pattern->noteListLock);
        empty = state->notes.empty();
    }
    if (empty)
    {
        g.setColour (LF::getDimTextColour());
        g.setFont (hintFont);
        g.drawText ("Click to add notes", grid, juce::Justification::centred, true);
    }
}

//==============================================================================
void Grid::mouseMove (const juce::MouseEvent& e)
{
    updateMouseCursor (e.position.x, e.position.y);
}

void Grid::mouseDown (const juce::MouseEvent& e)
{
    auto* state = activeState();
    if (state == nullptr)
        return;
    dragStarted = false;
    mouseDownPosition = e.position;
    const float x = e.position.x, y = e.position.y;

    // Ruler presses are handled before notes. The start marker is tested first, so it wins when
    // both markers are within reach.
    if (y < rulerHeight && x >= keyColumnWidth)
    {
        if (std::abs (x - beatToX (state->loopStart)) < edgeGrabPixels)
        {
            dragMode = DragMode::LoopStart;
            return;
        }
        if (std::abs (x - beatToX (effectiveLoopEnd())) < edgeGrabPixels)
        {
            dragMode = DragMode::LoopEnd;
            return;
        }
        // With a loop set, a ruler press away from both markers is the ruler's and does nothing.
        if (loopIsSet())
            return;
        const double b = quarterRound (screenToGrid (x, y).beat);
        {
            // The clock thread reads the loop points while it plays; it holds this lock meanwhile.
            CompositionNode::ScopedConnectionLock lock (*pattern);
            // The new loop starts at the snapped beat and runs one beat, cut at the pattern's end.
            // In a 4 beat pattern, a press at 3.4 snaps to 3.5 and ends at 4 instead of 4.5.
            state->loopStart = clampLowFirst (b, 0.0, state->length);
            double end = juce::jmin (state->length, state->loopStart + 1.0);
            if (state->length < 0.0)
                end = -1.0;
            else if (end < state->loopStart + 0.0625)
                end = state->loopStart + 0.0625;
            state->loopEnd = end;
        }
        // The press continues as a drag of the end marker, so one gesture creates and sizes the
        // loop.
        dragMode = DragMode::LoopEnd;
        repaint();
        return;
    }

    const int index = findNoteAt (x, y);
    if (index < 0)
    {
        // A press on the key column neither adds a note nor clears the selection.
        if (x < getGridArea().getX())
            return;
        if (! selectedNotes.empty())
        {
            selectedNotes.clear();
            selectionChanged();
        }
        const auto at = screenToGrid (x, y);
        Note note;
        // Rounding down puts the start in the quarter that was clicked. The limit leaves at least
        // a quarter beat before the end: in a 4 beat pattern, the latest start is 3.75.
        note.start = clampLowFirst (quarterFloor (at.beat), 0.0, state->length - 0.25);
        note.duration = 1.0;
        note.pitch = at.pitch;
        note.velocity = 0.8f;
        note.channel = 1;
        pattern->addNote (note);

        // The new note's index is looked up by start and pitch instead of assuming where addNote
        // put it. If several notes match, the first is taken; if none does, -1 makes mouseDrag
        // ignore the gesture.
        dragNoteIndex = -1;
        {
            CompositionNode::ScopedConnectionLock lock (*pattern);
            for (size_t i = 0; i < state->notes.size(); ++i)
                if (std::abs (state->notes[i].start - note.start) < 0.001 && state->notes[i].pitch == note.pitch)
                {
                    dragNoteIndex = (int) i;
                    break;
                }
        }
        dragOriginalNote = note;
        dragMode = DragMode::ResizeNote;
        // Marking the drag as started skips the pixel threshold, so the new note can be resized at
        // once, and stops mouseUp from treating the press as a selecting click.
        dragStarted = true;
        repaint();
        return;
    }

    if (e.mods.isRightButtonDown())
    {
        pattern->removeNote ((unsigned int) index);
        // Indices above the removed note move down by one to keep naming the same notes: removing
        // 3 from {1, 3, 5} leaves {1, 4}.
        std::set<int> kept;
        for (int s : selectedNotes)
            if (s != index)
                kept.insert (s > index ? s - 1 : s);
        selectedNotes = std::move (kept);
        repaint();
        selectionChanged();
        notesChanged();
        return;
    }

    dragNoteIndex = index;
    {
        CompositionNode::ScopedConnectionLock lock (*pattern);
        // Moves are computed from this copy, so rounding does not build up from one drag step to
        // the next.
        if (index < (int) state->notes.size())
            dragOriginalNote = state->notes[(size_t) index];
    }
    if (e.mods.isShiftDown())
    {
        // erase returns the number of removed elements, so 0 means the note was not selected and
        // is added instead.
        if (! selectedNotes.erase (index))
            selectedNotes.insert (index);
        repaint();
        selectionChanged();
    }
    else if (selectedNotes.count (index) == 0)
    {
        // Pressing a note that is already selected keeps the whole selection for now; mouseUp
        // reduces it to that note if no drag follows.
        selectedNotes = { index };
        repaint();
        selectionChanged();
    }
    dragMode = isOnNoteRightEdge (x, index) ? DragMode::ResizeNote : DragMode::MoveNote;
}

void Grid::mouseDrag (const juce::MouseEvent& e)
{
    auto* state = activeState();
    if (state == nullptr || dragMode == DragMode::None)
        return;

    if (dragMode == DragMode::LoopStart || dragMode == DragMode::LoopEnd)
    {
        const double b = clampLowFirst (quarterRound (screenToGrid (e.position.x, e.position.y).beat), 0.0, state->length);
        {
            CompositionNode::ScopedConnectionLock lock (*pattern);
            if (dragMode == DragMode::LoopStart)
            {
                // The start stays a quarter beat before the end: with the end at 2, dragging to 3
                // stops at 1.75.
                state->loopStart = clampLowFirst (juce::jmin (b, effectiveLoopEnd() - 0.25), 0.0, state->length);
            }
            else
            {
                // The end stays a quarter beat after the start unless the pattern's length cuts it
                // off. With the start at 1, dragging to 0.5 gives 1.25.
                const double v = juce::jmin (state->length, juce::jmax (state->loopStart + 0.25, b));
                state->loopEnd = v < 0.0 ? -1.0 : (v < state->loopStart + 0.0625 ? state->loopStart + 0.0625 : v);
            }
        }
        repaint();
        return;
    }

    if (dragNoteIndex < 0)
        return;
    {
        // The lock is held from the index check to the write, because the reference taken below is
        // valid only while the list stays unchanged.
        CompositionNode::ScopedConnectionLock lock (*pattern);
        // Another edit may have shrunk the list since the press: the step is dropped then.
        if (dragNoteIndex >= (int) state->notes.size())
            return;
        if (! dragStarted)
        {
            // Movement under 3 pixels still counts as a click. Once the threshold is passed,
            // dragStarted stays true, so dragging back near the press keeps editing.
            if (e.position.getDistanceFrom (mouseDownPosition) < dragThresholdPixels)
                return;
            dragStarted = true;
        }
        auto& note = state->notes[(size_t) dragNoteIndex];
        const double length = geometryLength();
        if (dragMode == DragMode::MoveNote)
        {
            const auto now = screenToGrid (e.position.x, e.position.y);
            const auto down = screenToGrid (mouseDownPosition.x, mouseDownPosition.y);
            // The distance from the press is applied, so the note does not jump to the pointer. A
            // note at 1.0 pressed at 1.3 and dragged to 2.0 gives 1.7, which snaps to 1.75. A note
            // longer than the pattern is held at 0.
            note.start = clampLowFirst (quarterRound (now.beat - down.beat + dragOriginalNote.start), 0.0, length - note.duration);
            note.pitch = juce::jlimit (0, 127, dragOriginalNote.pitch + (now.pitch - down.pitch));
        }
        else
        {
            const double beat = screenToGrid (e.position.x, e.position.y).beat;
            // The quarter beat minimum is applied first, so the space left before the pattern's
            // end has the last word: a note at 3.9 of 4 beats gets 0.1.
            note.duration = juce::jmin (juce::jmax (0.25, quarterRound (beat - note.start)), length - note.start);
        }
    }
    repaint();
}

void Grid::mouseUp (const juce::MouseEvent& e)
{
    if (pattern == nullptr)
    {
        dragMode = DragMode::None;
        dragNoteIndex = -1;
        return;
    }
    if (dragMode == DragMode::LoopStart || dragMode == DragMode::LoopEnd)
    {
        dragMode = DragMode::None;
        notesChanged();
        return;
    }
    if (dragMode == DragMode::MoveNote && dragStarted)
    {
        // The move may have changed the order; indices no longer name the same notes.
        selectedNotes.clear();
        // Sorting waits until release because dragNoteIndex must name the same note throughout the
        // drag. Resizing leaves the starts alone and needs no sort.
        pattern->sortNotes();
    }
    else if ((dragMode == DragMode::MoveNote || dragMode == DragMode::ResizeNote) && ! dragStarted
             && dragNoteIndex >= 0 && ! e.mods.isShiftDown())
    {
        // A plain click on one of several selected notes narrows the selection to it. Shift clicks
        // are excluded because mouseDown has already toggled the note.
        selectedNotes = { dragNoteIndex };
        selectionChanged();
    }
    dragMode = DragMode::None;
    dragNoteIndex = -1;
    repaint();
    updateMouseCursor (e.position.x, e.position.y);
    // Drags are reported here once, at release, and not for each step.
    notesChanged();
}

void Grid::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    const float d = wheel.deltaY;
    const auto* state = activeState();
    if (e.mods.isCommandDown())
    {
        const float oldZoom = horizontalZoom;
        // A wheel delta of 0.5 multiplies the zoom by 1.15, and -0.5 by 0.85.
        horizontalZoom = juce::jlimit (0.5f, 8.0f, oldZoom * (1.0f + 0.3f * d));
        if (state == nullptr)
            horizontalScrollOffset = 0.0f;
        else
        {
            clampScrollBounds();
            const auto grid = getGridArea();
            const double len = state->length;
            const double fraction = grid.getWidth() > 0.0f ? (e.position.x - grid.getX()) / grid.getWidth() : 0.0;
            // Shifts the view so that the beat under the pointer stays in place. Going from zoom 1
            // to 2 on 16 beats with the pointer in the middle, the visible length drops from 16 to
            // 8 and the offset grows by 4, which keeps beat 8 there.
            horizontalScrollOffset += (float) ((len / oldZoom - len / horizontalZoom) * fraction);
        }
    }
    else if (e.mods.isAltDown())
    {
        const int oldRows = visibleNoteCount;
        visibleNoteCount = juce::jlimit (12, 96, oldRows - (int) (6.0f * d));
        // Half the change goes to each side, so the middle row stays put: from 24 rows to 18, the
        // lowest row rises by 3.
        lowestVisibleNote -= (visibleNoteCount - oldRows) / 2;
    }
    else if (! e.mods.isShiftDown())
    {
        // The cast drops fractions, so deltas below 0.25 in size do not scroll.
        lowestVisibleNote += (int) (4.0f * d);
    }
    else if (state != nullptr && horizontalZoom > 1.0f)
    {
        // One unit of delta scrolls 15 percent of the visible beats. At zoom 1 or less the whole
        // pattern is in view and there is nothing to scroll.
        horizontalScrollOffset -= (float) (state->length / horizontalZoom * d * 0.15);
    }
    // The branches above may overshoot their limits and rely on this call to bring the view back
    // in range.
    clampScrollBounds();
    repaint();
}

bool Grid::keyPressed (const juce::KeyPress& key)
{
    const auto mods = key.getModifiers();
    if (key.getKeyCode() == 'A' || key.getKeyCode() == 'a')
    {
        // Other combinations with A fall through and return false, which leaves the key for other
        // components to handle.
        if (mods.isCommandDown() && ! mods.isShiftDown() && ! mods.isAltDown())
        {
            int count = 0;
            if (const auto* state = activeState())
            {
                const juce::SpinLock::ScopedLockType listLock (pattern->noteListLock);
                count = (int) state->notes.size();
            }
            if (count > 0)
            {
                selectedNotes.clear();
                for (int i = 0; i < count; ++i)
                    selectedNotes.insert (i);
                repaint();
                selectionChanged();
            }
            return true;
        }
    }
    if ((key.getKeyCode() == juce::KeyPress::deleteKey || key.getKeyCode() == juce::KeyPress::backspaceKey)
        && ! mods.isAnyModifierKeyDown())
    {
        if (pattern != nullptr && ! selectedNotes.empty())
        {
            // Removal runs from the highest index down so that the remaining ones stay valid. With
            // {1, 4}, removing 1 first would turn note 4 into note 3.
            for (auto it = selectedNotes.rbegin(); it != selectedNotes.rend(); ++it)
                pattern->removeNote ((unsigned int) *it);
            selectedNotes.clear();
            repaint();
            selectionChanged();
            notesChanged();
        }
        // The key counts as handled even when nothing was selected.
        return true;
    }
    return false;
}

// Compares the lanes with the last stored values and repaints on a difference, so an idle pattern
// costs no painting. paint reads the stored copy.
void Grid::timerCallback()
{
    if (pattern == nullptr)
        return;
    const auto now = pattern->getLaneVisualStates();
    bool changed = false;
    for (size_t i = 0; i < now.size(); ++i)
        changed = changed || std::abs (now[i].position - laneVisualStates[i].position) > 1e-9
                  || now[i].activeNoteCount != laneVisualStates[i].activeNoteCount
                  || now[i].movingForward != laneVisualStates[i].movingForward;
    if (! changed)
        return;
    laneVisualStates = now;
    repaint();
}
} // namespace zarpo
