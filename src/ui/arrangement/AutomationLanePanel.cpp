/*
 * Draws one automation source as a curve and turns mouse gestures into edits of its breakpoints.
 * The source can vanish while the lane is open, so handlers fetch it through getSource() and give
 * up on null. updateViewRange() sets the span of beats, and one set of conversions between beats,
 * values and pixels serves painting, hit tests and edits alike. A gesture runs from mouseDown()
 * through mouseDrag() to mouseUp(), which share selectedIndex and drawing, and edited() reports a
 * drag or a stroke once, at its end.
 */
#include "ui/arrangement/AutomationLanePanel.h"

#include "core/ZarpoProject.h"
#include "modulation/AutomationSource.h"
#include "ui/arrangement/AutomationCurve.h"
#include "ui/arrangement/AutomationEditorWindow.h"
#include "ui/lookandfeel/ZarpoLookAndFeel.h"

#include <cmath>

namespace zarpo
{
namespace
{
using LF = ZarpoLookAndFeel;

constexpr int headerHeight = 22;
constexpr int laneTopOffset = 24;
constexpr int recWidth = 36, clearWidth = 40, popOutWidth = 24, modeWidth = 80, controlGap = 4;
constexpr float sampleStepPixels = 2.0f;
constexpr double gridStepBeats = 4.0;

// Both the view range and the section lines depend on this test, so they agree on whether the lane
// spans the song. Song mode without sections counts as no song.
bool sectionsShown (ZarpoProject* project)
{
    return project != nullptr && project->getSongArrangement().isSongMode()
           && project->getSongArrangement().getNumSections() > 0;
}
} // namespace

AutomationLanePanel::AutomationLanePanel (AutomationSource* sourceToShow) : source (sourceToShow)
{
    setTitle ("Automation Editor");
    setDescription ("Parameter automation editor");

    recButton.setClickingTogglesState (true);
    recButton.setTooltip ("Arm automation recording");
    recButton.setColour (juce::TextButton::buttonOnColourId, LF::getRecordActive().darker (0.4f));
    recButton.onClick = [this]
    {
        auto* s = getSource();
        if (s == nullptr)
            return;
        // The button has already flipped its state when onClick runs, so this reads the new state.
        // Starting a take reports nothing; the edit is reported when it stops.
        if (recButton.getToggleState())
        {
            s->startRecording();
        }
        else
        {
            s->stopRecording();
            edited();
        }
    };
    clearButton.setTooltip ("Clear all breakpoints");
    clearButton.onClick = [this]
    {
        if (auto* s = getSource())
        {
            s->clearBreakpoints();
            repaint();
            edited();
        }
    };
    openButton.setButtonText (juce::String::charToString (0xe89d));
    openButton.setTooltip ("Open in editor window");
    openButton.onClick = [this] { openPopOutEditor(); };

    // Item ids start at 1 because a ComboBox uses 0 for "nothing selected". The source stores id -
    // 1, so Smooth, id 3, becomes mode 2.
    interpolationBox.addItem ("Linear", 1);
    interpolationBox.addItem ("Step", 2);
    interpolationBox.addItem ("Smooth", 3);
    interpolationBox.onChange = [this]
    {
        auto* s = getSource();
        const int id = interpolationBox.getSelectedId();
        if (s == nullptr || id < 1 || id > 3)
            return;
        s->interpolation = id - 1;
        repaint();
        edited();
    };

    for (juce::Component* c : { (juce::Component*) &recButton, (juce::Component*) &clearButton, (juce::Component*) &openButton,
                                (juce::Component*) &interpolationBox })
        addAndMakeVisible (*c);
    showSourceState();
    checkSource();
    updateViewRange();
    // Comes last, so a tick finds the controls and the view range already set up.
    UiFrameClock::getInstance().addListener (this, refreshRateHz);
}

// Pairs with addListener() in the constructor; without it the clock could still call a destroyed
// panel.
AutomationLanePanel::~AutomationLanePanel() { UiFrameClock::getInstance().removeListener (this); }

// Null when no source was given or the source has been deleted. The cast holds because the
// constructor and setSource() both assign an AutomationSource pointer.
AutomationSource* AutomationLanePanel::getSource() const noexcept
{
    return static_cast<AutomationSource*> (source.get());
}

// Setting the controls without notification keeps onChange from writing the mode back and
// reporting an edit that nobody made. With no source the controls keep their last state, and
// checkSource() disables them.
void AutomationLanePanel::showSourceState()
{
    if (auto* s = getSource())
    {
        interpolationBox.setSelectedId (s->interpolation.load() + 1, juce::dontSendNotification);
        recButton.setToggleState (s->isRecording(), juce::dontSendNotification);
    }
}

// Ends any gesture under way, because selectedIndex is a position in the old source's list and
// would point at an unrelated breakpoint in the new one.
void AutomationLanePanel::setSource (AutomationSource* newSource)
{
    source = newSource;
    selectedIndex = -1;
    drawing = false;
    showSourceState();
    checkSource();
    updateViewRange();
    repaint();
}

void AutomationLanePanel::setProject (ZarpoProject* newProject)
{
    project = newProject;
    updateViewRange();
    repaint();
}

bool AutomationLanePanel::checkSource()
{
    const bool alive = getSource() != nullptr;
    for (juce::Component* c : { (juce::Component*) &recButton, (juce::Component*) &clearButton, (juce::Component*) &openButton,
                                (juce::Component*) &interpolationBox })
        c->setEnabled (alive);
    return alive;
}

void AutomationLanePanel::edited()
{
    if (onEdited)
        onEdited();
}

// In song mode the view is exactly the song's length, even below minVisibleBeats. Otherwise it
// ends four beats after the last point, so a point at beat 30 gives 34 unless minVisibleBeats is
// larger. The mouse handlers don't call this, which keeps the scale still under a drag.
void AutomationLanePanel::updateViewRange()
{
    viewStart = 0.0;
    viewEnd = minVisibleBeats;
    if (sectionsShown (project))
    {
        viewEnd = project->getSongArrangement().getTotalBeats (project->getClock().getBeatsPerBar());
        return;
    }
    if (auto* s = getSource(); s != nullptr && s->getNumBreakpoints() > 0)
    {
        const auto points = s->getBreakpointsCopy();
        if (! points.empty())
            viewEnd = juce::jmax (minVisibleBeats, points.back().beat + 4.0);
    }
}

//==============================================================================
juce::Rectangle<float> AutomationLanePanel::getLaneArea() const noexcept
{
    // Leaves 2 pixels above and below the lane and 4 at each side. A height of 100 gives a top of
    // 26 and a lane height of 72; a panel no taller than laneTopOffset gets a lane height of 0.
    const int top = juce::jmin (getHeight(), laneTopOffset) + 2;
    return { 4.0f, (float) top, (float) (getWidth() - 8), (float) juce::jmax (0, getHeight() - juce::jmin (getHeight(), laneTopOffset) - 4) };
}

// Not clamped: a beat outside the view gives an x outside the lane, so paint() tests the result.
// With a view of 0 to 16 and a lane 400 wide starting at 4, beat 4 lands at 4 + 0.25 * 400 = 104.
float AutomationLanePanel::beatToX (double beat) const noexcept
{
    const auto lane = getLaneArea();
    if (viewEnd - viewStart <= 0.0)
        return lane.getX();
    return lane.getX() + (float) ((beat - viewStart) / (viewEnd - viewStart)) * lane.getWidth();
}

// The inverse of beatToX(), also unclamped: an x left of the lane gives a beat before viewStart,
// which is why mouseDrag() limits it to 0.
double AutomationLanePanel::xToBeat (float x) const noexcept
{
    const auto lane = getLaneArea();
    if (lane.getWidth() == 0.0f)
        return viewStart;
    return viewStart + (double) ((x - lane.getX()) / lane.getWidth()) * (viewEnd - viewStart);
}

// Screen y grows downwards, so valueMin lies on the lane's bottom edge and valueMax on its top
// edge. yToValue() must stay the exact inverse, or a dragged point would drift away from the
// mouse.
float AutomationLanePanel::valueToY (float value) const noexcept
{
    const auto lane = getLaneArea();
    if (valueMax - valueMin <= 0.0f)
        return lane.getY() + lane.getHeight() / 2.0f;
    return lane.getY() + lane.getHeight() - lane.getHeight() * (value - valueMin) / (valueMax - valueMin);
}

float AutomationLanePanel::yToValue (float y) const noexcept
{
    const auto lane = getLaneArea();
    if (lane.getHeight() <= 0.0f)
        return 0.0f;
    return (lane.getY() + lane.getHeight() - y) / lane.getHeight() * (valueMax - valueMin) + valueMin;
}

// Measures in pixels, so the catch radius is the same at any view range: 3 across and 4 down is a
// distance of 5. Where points overlap, the first in the list wins, not the nearest. The index is
// valid only until the list changes.
int AutomationLanePanel::getBreakpointAt (float x, float y, float tolerance) const
{
    auto* s = getSource();
    if (s == nullptr)
        return -1;
    const auto points = s->getBreakpointsCopy();
    for (size_t i = 0; i < points.size(); ++i)
    {
        const auto dx = beatToX (points[i].beat) - x;
        const auto dy = valueToY (points[i].value) - y;
        if (std::sqrt (dx * dx + dy * dy) <= tolerance)
            return (int) i;
    }
    return -1;
}

void AutomationLanePanel::openPopOutEditor()
{
    auto* s = getSource();
    if (s == nullptr)
        return;
    // The window deletes itself when closed; at shut-down any still open go with the program.
    auto* window = new AutomationEditorWindow (s, project);
    // Edits made in the window reach the same callback as edits made in this lane.
    window->getLane().onEdited = onEdited;
    window->setVisible (true);
    window->toFront (true);
}

// Without a project this is false even during a recording, in line with refresh(), which then
// doesn't repaint either.
bool AutomationLanePanel::isUiFrameAnimating() const
{
    if (project == nullptr)
        return false;
    auto* s = getSource();
    return project->isPlaying() || (s != nullptr && s->isRecording());
}

void AutomationLanePanel::refresh()
{
    // Once the source is gone, the repaint clears the old curve and leaves the bare background.
    if (! checkSource())
    {
        repaint();
        return;
    }
    if (project == nullptr)
        return;
    auto* s = getSource();
    // Recording can also be started or stopped elsewhere, for instance from a pop-out lane on the
    // same source, so the button follows the source's state.
    if (const bool recording = s->isRecording(); recButton.getToggleState() != recording)
        recButton.setToggleState (recording, juce::dontSendNotification);
    if (project->isPlaying() || s->isRecording())
        repaint();
}

//==============================================================================
void AutomationLanePanel::mouseDown (const juce::MouseEvent& event)
{
    auto* s = getSource();
    if (s == nullptr || ! getLaneArea().contains (event.position))
        return;
    const auto x = event.position.x, y = event.position.y;
    if (event.mods.isRightButtonDown())
    {
        const int hit = getBreakpointAt (x, y, hitTolerance);
        if (hit >= 0)
        {
            s->removeBreakpoint (hit);
            repaint();
            edited();
        }
        return;
    }
    // An existing point takes precedence over drawing, even with Shift held. A miss leaves -1, so
    // the drag that follows moves nothing.
    selectedIndex = getBreakpointAt (x, y, hitTolerance);
    if (selectedIndex >= 0)
        return;
    if (event.mods.isShiftDown())
    {
        // The first point goes in at once, so a Shift-click without a drag still leaves a
        // breakpoint. edited() waits for mouseUp(), which makes the whole stroke one reported
        // edit.
        drawing = true;
        lastDrawnBeat = xToBeat (x);
        s->addBreakpoint (lastDrawnBeat, yToValue (y));
        repaint();
    }
}

void AutomationLanePanel::mouseDrag (const juce::MouseEvent& event)
{
    auto* s = getSource();
    if (s == nullptr)
        return;
    const auto x = event.position.x, y = event.position.y;
    if (selectedIndex >= 0)
    {
        // The mouse may leave the lane during a drag, so the beat is kept at 0 or above and the
        // value within -1 to 1.
        const double beat = juce::jmax (0.0, xToBeat (x));
        const float value = juce::jlimit (-1.0f, 1.0f, yToValue (y));
        s->moveBreakpoint (selectedIndex, beat, value);
        // The list is kept sorted, so a point dragged past a neighbour changes its index: find it
        // again, or the next step would move the neighbour.
        const auto points = s->getBreakpointsCopy();
        // The exact comparison relies on the source storing beat and value just as passed; without
        // a match the index stays as it was.
        for (size_t i = 0; i < points.size(); ++i)
            if (points[i].beat == beat && points[i].value == value)
            {
                selectedIndex = (int) i;
                break;
            }
        repaint();
    }
    else if (drawing)
    {
        const double beat = juce::jmax (0.0, xToBeat (x));
        // Limits how densely a stroke lays points, in either direction. lastDrawnBeat moves only
        // when a point is added, so slow movements add up until they pass the step.
        if (std::abs (beat - lastDrawnBeat) > drawStepBeats)
        {
            s->addBreakpoint (beat, yToValue (y));
            lastDrawnBeat = beat;
        }
        repaint();
    }
}

void AutomationLanePanel::mouseUp (const juce::MouseEvent&)
{
    // Must be read before the two fields are reset below.
    const bool changed = drawing || selectedIndex >= 0;
    if (drawing)
        if (auto* s = getSource())
        {
            // Thinning waits until the stroke is finished, so it works on all of its points
            // together.
            s->thinBreakpoints (thinningTolerance);
            repaint();
        }
    selectedIndex = -1;
    drawing = false;
    if (changed && getSource() != nullptr)
        edited();
}

void AutomationLanePanel::mouseDoubleClick (const juce::MouseEvent& event)
{
    auto* s = getSource();
    if (s == nullptr || ! getLaneArea().contains (event.position))
        return;
    s->addBreakpoint (xToBeat (event.position.x), yToValue (event.position.y));
    repaint();
    edited();
}

//==============================================================================
void AutomationLanePanel::resized()
{
    // Each removeFromLeft() cuts from what is left, so the order of the calls is the order on
    // screen: record from 2 to 38, clear from 42 to 82, pop-out from 86 to 110 and mode from 114
    // to 194. In a narrow panel the rightmost controls shrink first.
    auto header = getLocalBounds().removeFromTop (juce::jmin (getHeight(), headerHeight));
    header.removeFromLeft (2);
    recButton.setBounds (header.removeFromLeft (recWidth));
    header.removeFromLeft (controlGap);
    clearButton.setBounds (header.removeFromLeft (clearWidth));
    header.removeFromLeft (controlGap);
    openButton.setBounds (header.removeFromLeft (popOutWidth));
    header.removeFromLeft (controlGap);
    interpolationBox.setBounds (header.removeFromLeft (modeWidth));
}

void AutomationLanePanel::paint (juce::Graphics& g)
{
    const auto lane = getLaneArea();
    g.setColour (LF::getSurfaceColour().darker (0.2f));
    g.fillRoundedRectangle (lane, 3.0f);
    auto* s = getSource();
    if (s == nullptr)
        return;

    if (s->isRecording())
    {
        g.setColour (LF::getRecordActive().withAlpha (0.08f));
        g.fillRoundedRectangle (lane, 3.0f);
    }

    if (sectionsShown (project))
    {
        const int beatsPerBar = project->getClock().getBeatsPerBar();
        g.setColour (LF::getDimTextColour().withAlpha (0.4f));
        g.setFont (LF::getInterStatic (10.0f));
        for (const auto& section : project->getSongArrangement().getSections())
        {
            // Sections count in bars and the lane in beats: bar 4 at 4 beats per bar is beat 16.
            const float x = beatToX ((double) section.startBar * beatsPerBar);
            if (x < lane.getX() || x > lane.getRight())
                continue;
            // Draws dashes of 4 pixels with gaps of 4, the last one cut at the lane's bottom.
            for (float y = lane.getY(); y < lane.getBottom(); y += 8.0f)
                g.drawLine (x, y, x, juce::jmin (y + 4.0f, lane.getBottom()), 1.0f);
            g.drawText (section.name, juce::Rectangle<float> (x + 2.0f, lane.getY(), 40.0f, 12.0f), juce::Justification::centredLeft, true);
        }
    }

    g.setColour (LF::getSurfaceColour().brighter (0.1f));
    g.drawHorizontalLine ((int) valueToY (0.0f), lane.getX(), lane.getRight());
    // The grid keeps its step of 4 beats whatever the time signature.
    for (double beat = viewStart; beat <= viewEnd; beat += gridStepBeats)
    {
        const float x = beatToX (beat);
        if (x >= lane.getX() && x <= lane.getRight())
            g.drawVerticalLine ((int) x, lane.getY(), lane.getBottom());
    }

    // The curve and the dots use this one copy, so they match each other even if the source
    // changes during the paint.
    const auto points = s->getBreakpointsCopy();
    if (! points.empty())
    {
        const int mode = s->interpolation.load();
        juce::Path curve;
        bool first = true;
        // Sampling valueAt() at a fixed pixel step draws the three modes with the same loop, and
        // the cost depends on the lane's width rather than on the number of points. A jump in step
        // mode appears as a slope at most one sample wide.
        for (float x = lane.getX(); x <= lane.getRight(); x += sampleStepPixels)
        {
            const float y = valueToY (automationcurve::valueAt (points, mode, xToBeat (x)));
            if (first)
                curve.startNewSubPath (x, y);
            else
                curve.lineTo (x, y);
            first = false;
        }
        g.setColour (LF::getCategoricalColour (0));
        g.strokePath (curve, juce::PathStrokeType (1.5f));

        // The dots go into one path, filled once. A dense recording puts many points within a
        // pixel of each other: a dot that would cover the last one drawn adds nothing visible.
        juce::Path dots;
        // Starts far outside the lane so that the first dot is never taken for a covered one.
        juce::Point<float> lastDot (-1.0e6f, -1.0e6f), selectedDot;
        bool hasSelectedDot = false;
        for (size_t i = 0; i < points.size(); ++i)
        {
            const float x = beatToX (points[i].beat);
            if (x < lane.getX() || x > lane.getRight())
                continue;
            const juce::Point<float> centre (x, valueToY (points[i].value));
            // The selected point skips the overlap test, so its dot and ring show even in a dense
            // cluster.
            if ((int) i == selectedIndex)
            {
                selectedDot = centre;
                hasSelectedDot = true;
            }
            else if (std::abs (centre.x - lastDot.x) < 1.0f && std::abs (centre.y - lastDot.y) < 1.0f)
            {
                continue;
            }
            // Advances only when a dot is drawn. At equal height, points at x = 10, 10.6 and 11.2
            // give dots at 10 and 11.2; comparing with the previous point instead would drop the
            // whole run.
            lastDot = centre;
            dots.addEllipse (juce::Rectangle<float> (6.0f, 6.0f).withCentre (centre));
        }
        g.setColour (LF::getTextColour());
        g.fillPath (dots);
        if (hasSelectedDot)
        {
            g.setColour (LF::getCategoricalColour (0));
            g.drawEllipse (juce::Rectangle<float> (10.0f, 10.0f).withCentre (selectedDot), 1.5f);
        }
    }

    // Drawn last, so the playhead lies over the curve and the dots.
    if (project != nullptr && project->isPlaying())
    {
        const float x = beatToX (project->getClock().getCurrentBeat());
        if (x >= lane.getX() && x <= lane.getRight())
        {
            g.setColour (s->isRecording() ? LF::getRecordActive() : LF::getPlayheadLine());
            g.drawVerticalLine ((int) x, lane.getY(), lane.getBottom());
        }
    }
}
} // namespace zarpo
