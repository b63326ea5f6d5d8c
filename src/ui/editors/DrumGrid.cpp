/*
 * Draws the active state of a Rhythm as a step grid, with a loop ruler above it and note labels at
 * its left, and turns mouse presses into edits. geometry() works out the layout afresh for
 * painting and for hit testing, so both use the same cells. A press on a loop marker sets
 * loopDragMode, which mouseDrag() follows and mouseUp() ends. Selected hits are stored as pairs of
 * lane and index, so they must be cleared or renumbered when a lane's hits change. A timer polls
 * the rhythm to move the playhead.
 */
#include "ui/editors/DrumGrid.h"

#include "composition/Rhythm.h"
#include "ui/common/PopupMenuLauncher.h"
#include "ui/lookandfeel/ZarpoLookAndFeel.h"

#include <cmath>
#include <map>

namespace zarpo
{
namespace
{
constexpr int rhythmColourSlot = 6;

// The index is limited to the array, so an out-of-range active state reads the nearest valid one.
const Rhythm::RhythmState& activeOf (const Rhythm& r)
{
    return r.states[(size_t) juce::jlimit (0, Rhythm::maxStates - 1, r.getActiveStateIndex())];
}

Rhythm::RhythmState& activeOf (Rhythm& r)
{
    return r.states[(size_t) juce::jlimit (0, Rhythm::maxStates - 1, r.getActiveStateIndex())];
}

// A negative loopEnd means that no end was set. Start 0 with end -1 is no loop, while start 0 with
// end 4 is one.
bool loopIsSet (const Rhythm::RhythmState& s) { return s.loopStart > 0.0 || s.loopEnd >= 0.0; }

/** A length of 0 or less draws as 4 beats, so nothing divides by it. */
double shownLength (const Rhythm::RhythmState& s) { return s.length > 0.0 ? s.length : 4.0; }

// Without a set end the loop runs to the end of the pattern.
double effectiveEnd (const Rhythm::RhythmState& s) { return s.loopEnd >= 0.0 ? s.loopEnd : s.length; }
} // namespace

RhythmEditorPanel::DrumGrid::DrumGrid()
{
    setTitle ("Drum Grid");
    setDescription ("Drum pattern step editor");
    // The timer drives only the playhead; edits made here repaint by themselves.
    startTimerHz (30);
}

RhythmEditorPanel::DrumGrid::~DrumGrid() { stopTimer(); }

// The selected indices belong to the old rhythm's hits and would point at unrelated ones in the
// new rhythm. The selected lane is kept, and onSelectionChanged is not called.
void RhythmEditorPanel::DrumGrid::setRhythm (Rhythm* newRhythm)
{
    rhythm = newRhythm;
    selectedHits.clear();
    repaint();
}

void RhythmEditorPanel::DrumGrid::clearSelection()
{
    selectedLane = -1;
    selectedHits.clear();
    if (onSelectionChanged)
        onSelectionChanged();
    repaint();
}

// Returns the first hit closer to the beat than the tolerance, or -1. The index holds only until
// the lane's hits change.
int RhythmEditorPanel::DrumGrid::findHitAtBeat (int lane, double beat) const
{
    if (rhythm == nullptr || lane < 0 || lane >= Rhythm::numLanes)
        return -1;
    const auto& hits = activeOf (*rhythm).lanes[(size_t) lane].hits;
    for (size_t i = 0; i < hits.size(); ++i)
        if (std::abs (hits[i].start - beat) < Rhythm::matchToleranceBeats)
            return (int) i;
    return -1;
}

juce::String RhythmEditorPanel::DrumGrid::midiNoteName (int note)
{
    static const char* const noteNames[] { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" };
    // The double modulo keeps the name index in 0..11 for negative notes too: -1 gives 11, "B".
    // Note 60 gives index 0 and 60 / 12 - 2 = 3, so "C3".
    return juce::String (noteNames[((note % 12) + 12) % 12]) + juce::String (note / 12 - 2);
}

int RhythmEditorPanel::DrumGrid::getColumnCount() const
{
    return geometry().columns;
}

// The label column and ruler give way in a tiny component, so gridW and laneH never become
// negative, though they can be 0.
RhythmEditorPanel::DrumGrid::Geometry RhythmEditorPanel::DrumGrid::geometry() const
{
    Geometry g {};
    const float w = (float) getWidth(), h = (float) getHeight();
    const float labelW = juce::jmin (w, (float) labelWidth);
    const float rulerH = juce::jmin (h, (float) rulerHeight);
    g.gridX0 = labelW;
    g.gridW = w - labelW;
    g.gridY0 = rulerH;
    g.laneH = (h - rulerH) / (float) Rhythm::numLanes;
    g.length = rhythm != nullptr ? shownLength (activeOf (*rhythm)) : 4.0;
    // Only whole steps count: length 4 at resolution 0.25 gives 16 columns. A resolution of 0
    // gives one column instead of a division by zero.
    const double columns = gridResolution > 0.0 ? std::floor (g.length / gridResolution) : 1.0;
    // Limited while still a double, because converting a huge quotient to int would be undefined.
    g.columns = (int) juce::jlimit (1.0, 4096.0, columns);
    g.colW = g.gridW / (float) g.columns;
    return g;
}

// Rounds to the nearest quarter beat. In a grid 400 px wide showing 4 beats, 130 px from its left
// edge is beat 1.3, which becomes 1.25.
double RhythmEditorPanel::DrumGrid::rulerBeatAt (float x, const Geometry& g) const
{
    if (g.gridW <= 0.0f)
        return 0.0;
    const double beat = std::round ((x - g.gridX0) / g.gridW * g.length * 4.0) * 0.25;
    return juce::jlimit (0.0, g.length, beat);
}

//==============================================================================
void RhythmEditorPanel::DrumGrid::mouseDown (const juce::MouseEvent& e)
{
    // The press is sorted by zone: ruler, grid cells, then the label column. Each zone returns on
    // its own, so one press never acts in two of them.
    if (rhythm == nullptr)
        return;
    const auto g = geometry();
    const float x = e.position.x, y = e.position.y;
    auto& state = activeOf (*rhythm);

    if (y < (float) rulerHeight && x >= g.gridX0)
    {
        const float startX = g.gridX0 + (float) (state.loopStart / g.length) * g.gridW;
        const float endX = g.gridX0 + (float) (effectiveEnd (state) / g.length) * g.gridW;
        // The start marker is tested first and wins when both are within 6 px. With no loop set
        // the markers stand at beat 0 and at the pattern's end, so they can be dragged from there.
        // Once a loop is set, a press elsewhere in the ruler does nothing.
        if (std::abs (x - startX) <= 6.0f)
            loopDragMode = 1;
        else if (std::abs (x - endX) <= 6.0f)
            loopDragMode = 2;
        else if (! loopIsSet (state))
        {
            const double start = rulerBeatAt (x, g);
            // The clock reads the loop while it plays, under this lock.
            const CompositionNode::ScopedConnectionLock lock (*rhythm);
            state.loopStart = start;
            // The new loop is one beat long, cut at the pattern's end but at least 0.0625 long: in
            // 4 beats, start 3.5 gives end 4.
            state.loopEnd = juce::jmax (juce::jmin (g.length, start + 1.0), start + 0.0625);
            // The same gesture goes on as a drag of the loop end.
            loopDragMode = 2;
            repaint();
        }
        return;
    }

    if (y < g.gridY0)
        return;

    if (x >= g.gridX0)
    {
        // A collapsed grid has no cells, and the divisions below need sizes above 0.
        if (g.laneH <= 0.0f || g.colW <= 0.0f)
            return;
        const int row = (int) ((y - g.gridY0) / g.laneH);
        // Rows count down from the top while lanes count up from the bottom, so row 0 is lane 7.
        // With lanes 20 px high, a press 45 px below the ruler is row 2, lane 5. paint() uses the
        // same 7 - j.
        const int lane = 7 - row;
        const int column = (int) ((x - g.gridX0) / g.colW);
        if (lane < 0 || lane >= Rhythm::numLanes || column >= g.columns)
            return;
        // The beat where the column starts, so a new hit lands on the grid wherever in the cell
        // the press was.
        const double beat = column * gridResolution;
        const int hit = findHitAtBeat (lane, beat);
        if (hit < 0)
        {
            if (e.mods.isPopupMenu())
                return;
            rhythm->setHit (lane, beat, 0.8f);
            // A hit added to a lane can shift the indices that the selection holds.
            selectedHits.clear();
            repaint();
            if (onHitsChanged)
                onHitsChanged();
            return;
        }
        if (e.mods.isPopupMenu())
        {
            rhythm->removeHit (lane, beat);
            // Hits behind the removed one move down by one, so their selected indices must follow.
            // With 1 and 3 selected in this lane, removing hit 1 drops the first and turns 3 into
            // 2; other lanes stay as they are.
            std::set<std::pair<int, int>> shifted;
            for (const auto& [l, i] : selectedHits)
            {
                if (l == lane && i == hit)
                    continue;
                shifted.insert ({ l, l == lane && i > hit ? i - 1 : i });
            }
            selectedHits = std::move (shifted);
            repaint();
            if (onHitsChanged)
                onHitsChanged();
            return;
        }
        if (e.mods.isShiftDown())
        {
            // erase() returns how many entries it removed, so 0 means the hit was not selected and
            // is added now. Shift thus toggles one hit and keeps the rest.
            if (! selectedHits.erase ({ lane, hit }))
                selectedHits.insert ({ lane, hit });
        }
        else
        {
            selectedHits.clear();
            selectedHits.insert ({ lane, hit });
        }
        repaint();
        if (onSelectionChanged)
            onSelectionChanged();
        return;
    }

    if (g.laneH <= 0.0f)
        return;
    const int lane = 7 - (int) ((y - g.gridY0) / g.laneH);
    if (lane < 0 || lane >= Rhythm::numLanes)
        return;
    // The leftmost 16 px hold the lane's icon and open the note picker; the rest of the label
    // selects the lane.
    if (x < 16.0f)
    {
        showNotePickerForLane (lane);
        return;
    }
    // A second press on the same lane deselects it. Hit selection is dropped either way.
    selectedLane = selectedLane == lane ? -1 : lane;
    selectedHits.clear();
    repaint();
    if (onSelectionChanged)
        onSelectionChanged();
}

void RhythmEditorPanel::DrumGrid::mouseDrag (const juce::MouseEvent& e)
{
    // Only loop markers are dragged; a drag that began on a cell or label changes nothing more.
    if (loopDragMode == 0 || rhythm == nullptr)
        return;
    const auto g = geometry();
    const double b = rulerBeatAt (e.position.x, g);
    auto& state = activeOf (*rhythm);
    const CompositionNode::ScopedConnectionLock lock (*rhythm);
    // The ends stay a quarter beat apart. With the end at 2, dragging the start to 2 gives 1.75;
    // with the start at 1, dragging the end to 0.5 gives 1.25. Near the pattern's end, where that
    // gap does not fit, the end still stays 0.0625 past the start.
    if (loopDragMode == 1)
        state.loopStart = juce::jlimit (0.0, g.length, juce::jmin (b, effectiveEnd (state) - 0.25));
    else
        state.loopEnd = juce::jmax (juce::jmin (g.length, juce::jmax (state.loopStart + 0.25, b)), state.loopStart + 0.0625);
    repaint();
}

// The drag has already written the loop, so listeners are told once per gesture, even when the
// marker was pressed but not moved.
void RhythmEditorPanel::DrumGrid::mouseUp (const juce::MouseEvent&)
{
    if (loopDragMode == 0)
        return;
    loopDragMode = 0;
    if (onLoopChanged)
        onLoopChanged();
}

void RhythmEditorPanel::DrumGrid::showNotePickerForLane (int lane)
{
    if (rhythm == nullptr || lane < 0 || lane >= Rhythm::numLanes)
        return;
    // Keyed by MIDI note number. Notes that are not in the map appear with their note name alone.
    static const std::map<int, const char*> gmDrumNames {
        { 35, "Acoustic Bass Drum" }, { 36, "Bass Drum 1" }, { 37, "Side Stick" }, { 38, "Acoustic Snare" },
        { 39, "Hand Clap" }, { 40, "Electric Snare" }, { 41, "Low Floor Tom" }, { 42, "Closed Hi-Hat" },
        { 43, "High Floor Tom" }, { 44, "Pedal Hi-Hat" }, { 45, "Low Tom" }, { 46, "Open Hi-Hat" },
        { 47, "Low-Mid Tom" }, { 48, "Hi-Mid Tom" }, { 49, "Crash Cymbal 1" }, { 50, "High Tom" },
        { 51, "Ride Cymbal 1" }, { 52, "Chinese Cymbal" }, { 53, "Ride Bell" }, { 54, "Tambourine" },
        { 55, "Splash Cymbal" }, { 56, "Cowbell" }, { 57, "Crash Cymbal 2" }, { 58, "Vibraslap" },
        { 59, "Ride Cymbal 2" }, { 60, "Hi Bongo" }, { 61, "Low Bongo" }, { 62, "Mute Hi Conga" },
        { 63, "Open Hi Conga" }, { 64, "Low Conga" }, { 65, "High Timbale" }, { 66, "Low Timbale" },
        { 67, "High Agogo" }, { 68, "Low Agogo" }, { 69, "Cabasa" }, { 70, "Maracas" },
        { 71, "Short Whistle" }, { 72, "Long Whistle" }, { 73, "Short Guiro" }, { 74, "Long Guiro" },
        { 75, "Claves" }, { 76, "Hi Wood Block" }, { 77, "Low Wood Block" }, { 78, "Mute Cuica" },
        { 79, "Open Cuica" }, { 80, "Mute Triangle" }, { 81, "Open Triangle" },
    };
    const int current = rhythm->getLaneNote (lane);
    juce::PopupMenu menu;
    for (int k = -1; k <= 9; ++k)
    {
        juce::PopupMenu sub;
        // Each submenu covers 12 notes, from 0 at k = -1. The last one, k = 9, starts at 120 and
        // stops at 127, the highest MIDI note.
        const int first = 12 * (k + 1);
        bool holdsCurrent = false;
        for (int note = first; note <= juce::jmin (127, first + 11); ++note)
        {
            auto text = midiNoteName (note);
            if (const auto found = gmDrumNames.find (note); found != gmDrumNames.end())
                text << " - " << found->second;
            // The id is the note plus 1, because 0 is the menu's answer for "dismissed" and note 0
            // must remain selectable. The callback takes the 1 off again.
            sub.addItem (note + 1, text, true, note == current);
            holdsCurrent = holdsCurrent || note == current;
        }
        auto title = k == -1 ? juce::String ("Octave -1 (0-11)") : "Octave " + juce::String (k);
        // The star shows which submenu holds the ticked note without opening them all.
        if (holdsCurrent)
            title << " *";
        menu.addSubMenu (title, sub);
    }
    // The menu answers later, when the grid may have been deleted or its rhythm taken away, so
    // both are checked again in the callback.
    juce::Component::SafePointer<DrumGrid> safe (this);
    PopupMenuLauncher::show (menu, juce::PopupMenu::Options().withTargetComponent (this).withMousePosition(), [safe, lane] (int result)
    {
        if (safe == nullptr || safe->rhythm == nullptr || result <= 0)
            return;
        safe->rhythm->setLaneNote (lane, result - 1);
        safe->repaint();
        if (safe->onHitsChanged)
            safe->onHitsChanged();
    });
}

void RhythmEditorPanel::DrumGrid::timerCallback()
{
    if (rhythm == nullptr)
        return;
    const auto visual = rhythm->getVisualState();
    // Repaints only when something visible has changed, so a stopped rhythm does not redraw the
    // grid 30 times a second.
    if (std::abs (visual.position - lastPlayheadPosition) > 1e-9 || visual.activeNotes != lastActiveNoteCount)
    {
        lastPlayheadPosition = visual.position;
        lastActiveNoteCount = visual.activeNotes;
        repaint();
    }
}

//==============================================================================
void RhythmEditorPanel::DrumGrid::paint (juce::Graphics& gr)
{
    // The numbered steps below paint from back to front, so their order decides what covers what.
    if (rhythm == nullptr)
    {
        gr.setColour (ZarpoLookAndFeel::getDimTextColour());
        gr.setFont (12.0f);
        gr.drawText ("No Rhythm selected", getLocalBounds(), juce::Justification::centred);
        return;
    }
    const auto g = geometry();
    const auto& state = activeOf (*rhythm);
    const auto surface = ZarpoLookAndFeel::getSurfaceColour();
    const auto accent = ZarpoLookAndFeel::getAccentColour();
    const auto text = ZarpoLookAndFeel::getTextColour();
    const auto dim = ZarpoLookAndFeel::getDimTextColour();
    const auto rhythmColour = ZarpoLookAndFeel::getNodeColour (rhythmColourSlot);
    const float labelW = g.gridX0;
    const float gridRight = g.gridX0 + g.gridW;
    const float rowsBottom = g.gridY0 + g.laneH * (float) Rhythm::numLanes;
    const auto xOf = [&g] (double beat) { return g.gridX0 + (float) (beat / g.length) * g.gridW; };

    // 1. background
    gr.fillAll (surface.darker (0.3f));

    // 2. ruler band
    const bool loopSet = loopIsSet (state);
    // These edges are limited to the grid for filling. A loop end at beat 8 in a pattern of 4
    // beats would otherwise fill far beyond the right edge.
    const float loopX0 = juce::jlimit (g.gridX0, gridRight, xOf (state.loopStart));
    const float loopX1 = juce::jlimit (g.gridX0, gridRight, xOf (effectiveEnd (state)));
    if (loopSet)
    {
        const juce::Rectangle<float> span (loopX0, 0.0f, juce::jmax (0.0f, loopX1 - loopX0), g.gridY0);
        gr.setColour (accent.withAlpha (0.5f));
        gr.fillRect (span);
        gr.setColour (accent.withAlpha (0.8f));
        gr.drawRect (span, 1.5f);
    }
    else
    {
        gr.setColour (accent.withAlpha (0.2f));
        gr.fillRect (juce::Rectangle<float> (loopX0, 0.0f, juce::jmax (0.0f, loopX1 - loopX0), g.gridY0));
    }

    // 3. loop markers
    gr.setColour (text.withAlpha (0.7f));
    const auto nearGrid = [&] (float x) { return x >= g.gridX0 - 6.0f && x <= gridRight + 6.0f; };
    // Not limited, unlike loopX0 and loopX1, so a marker that lies well outside the grid is left
    // out instead of being drawn at its edge.
    const float startX = xOf (state.loopStart), endX = xOf (effectiveEnd (state));
    if (nearGrid (startX))
    {
        juce::Path p;
        p.addTriangle (startX, 0.0f, startX + 6.0f, g.gridY0 * 0.5f, startX, g.gridY0);
        gr.fillPath (p);
    }
    if (nearGrid (endX))
    {
        juce::Path p;
        p.addTriangle (endX, 0.0f, endX - 6.0f, g.gridY0 * 0.5f, endX, g.gridY0);
        gr.fillPath (p);
    }

    // 4. rows and labels
    const auto icon = ZarpoLookAndFeel::getMaterialIconStatic (11.0f);
    const auto labelFont = ZarpoLookAndFeel::getInterStatic (10.0f);
    for (int j = 0; j < Rhythm::numLanes; ++j)
    {
        // The same flip as in mouseDown(): lane 0 is drawn in row 7, counted from 0 at the top.
        const float rowY = g.gridY0 + (float) (7 - j) * g.laneH;
        if (j == selectedLane)
        {
            gr.setColour (rhythmColour.withAlpha (0.12f));
            gr.fillRect (g.gridX0, rowY, g.gridW, g.laneH);
            gr.setColour (rhythmColour.withAlpha (0.15f));
            gr.fillRect (0.0f, rowY, labelW, g.laneH);
        }
        else if (j % 2 == 0)
        {
            gr.setColour (surface.darker (0.05f));
            gr.fillRect (g.gridX0, rowY, g.gridW, g.laneH);
        }
        gr.setColour (dim.withAlpha (0.5f));
        gr.setFont (icon);
        gr.drawText (juce::String::charToString ((juce::juce_wchar) 0xE429), juce::Rectangle<float> (1.0f, rowY, 14.0f, g.laneH),
                     juce::Justification::centred, false);
        gr.setColour (text.withAlpha (j == selectedLane ? 1.0f : 0.7f));
        gr.setFont (labelFont);
        gr.drawText (midiNoteName (state.lanes[(size_t) j].midiNote),
                     juce::Rectangle<float> (16.0f, rowY, juce::jmax (0.0f, labelW - 18.0f), g.laneH),
                     juce::Justification::centredRight, false);
    }

    // 5. grid lines
    gr.setColour (dim.withAlpha (0.15f));
    for (int k = 0; k <= g.columns; ++k)
    {
        const float x = g.gridX0 + (float) k * g.colW;
        const bool wholeBeat = (int) (k * gridResolution * 4.0) % 4 == 0;
        gr.drawLine (x, g.gridY0, x, rowsBottom, wholeBeat ? 1.0f : 0.5f);
    }
    for (int r = 0; r <= Rhythm::numLanes; ++r)
    {
        const float y = g.gridY0 + (float) r * g.laneH;
        gr.drawLine (g.gridX0, y, gridRight, y, 0.5f);
    }

    // 6. outside the loop
    if (loopSet)
    {
        const auto scrim = ZarpoLookAndFeel::getOverlayScrim();
        gr.setColour (scrim.withMultipliedAlpha (0.5f));
        // Uses the limited edges, so the shade stays inside the grid. It is painted before the
        // hits, which therefore keep their full colour outside the loop.
        if (loopX0 > g.gridX0)
            gr.fillRect (g.gridX0, g.gridY0, loopX0 - g.gridX0, rowsBottom - g.gridY0);
        if (loopX1 < gridRight)
            gr.fillRect (loopX1, g.gridY0, gridRight - loopX1, rowsBottom - g.gridY0);
        gr.setColour (accent.withAlpha (0.6f));
        gr.drawLine (startX, g.gridY0, startX, rowsBottom, 1.5f);
        gr.drawLine (endX, g.gridY0, endX, rowsBottom, 1.5f);
    }

    // 7. hits
    const auto selectedColour = ZarpoLookAndFeel::getNoteSelected();
    for (int j = 0; j < Rhythm::numLanes; ++j)
    {
        const float rowY = g.gridY0 + (float) (7 - j) * g.laneH;
        const auto& hits = state.lanes[(size_t) j].hits;
        for (size_t i = 0; i < hits.size(); ++i)
        {
            // The small addition keeps a start just short of a column edge in the right column:
            // 0.7499 / 0.25 is 2.9996, and with 0.001 added the floor is 3 instead of 2.
            const double column = std::floor (hits[i].start / gridResolution + 0.001);
            // A resolution of 0 makes the quotient infinite or NaN, which must not reach the
            // drawing code. Hits beyond the last column, as after shortening the pattern, are
            // skipped but stay in the rhythm.
            if (! std::isfinite (column) || column < 0.0 || column >= (double) g.columns)
                continue;
            const juce::Rectangle<float> cell (g.gridX0 + (float) column * g.colW + 1.0f, rowY + 1.0f,
                                               juce::jmax (0.0f, g.colW - 2.0f), juce::jmax (0.0f, g.laneH - 2.0f));
            // Opacity grows with velocity from a base that keeps silent hits visible: velocity 0
            // gives 0.4, 0.8 gives 0.88 and 1 gives 1.
            gr.setColour (rhythmColour.withAlpha (juce::jlimit (0.0f, 1.0f, 0.4f + 0.6f * hits[i].velocity)));
            gr.fillRoundedRectangle (cell, 2.0f);
            if (selectedHits.count ({ j, (int) i }) != 0)
            {
                gr.setColour (selectedColour.withAlpha (0.85f));
                gr.drawRoundedRectangle (cell.expanded (0.5f), 2.0f, 1.0f);
            }
        }
    }

    // 8. playhead
    const double position = rhythm->getVisualState().position;
    // At position 0 no playhead is drawn.
    if (position > 0.0)
    {
        gr.setColour (ZarpoLookAndFeel::getPlayheadLine().withAlpha (0.7f));
        // The position is used as a fraction of the grid width, not as beats: 0.5 lies in the
        // middle whatever the pattern's length.
        const float x = g.gridX0 + (float) position * g.gridW;
        gr.drawLine (x, g.gridY0, x, rowsBottom, 2.0f);
    }
}
} // namespace zarpo
