/*
 * Connects the transport, metronome, tempo and Link controls to a project and shows its playback
 * state. User actions go straight to the project, while updateDisplay, run from the frame clock,
 * reads the project back and rewrites only what changed. lastShownTempo and tempoDragging are
 * shared by both directions, so a tempo being dragged is not overwritten by the display. Link
 * changes arrive through a listener and are passed on to the message thread. The project is not
 * owned and may be null, so the handlers check it first.
 */
#include "ui/transport/TransportPanel.h"

#include "audio/Metronome.h"
#include "composition/SongArrangement.h"
#include "modulation/AutomationSource.h"
#include "modulation/ModulationMatrix.h"
#include "ui/arrangement/ArrangementPanel.h"
#include "ui/common/AccessibilityAnnouncer.h"
#include "ui/common/PopupMenuLauncher.h"
#include "ui/common/UiTime.h"
#include "ui/lookandfeel/ZarpoLookAndFeel.h"

#include <cmath>
#include <numeric>

namespace zarpo
{
namespace
{
juce::String iconText (juce::juce_wchar codePoint) { return juce::String::charToString (codePoint); }

double clampTempo (double bpm) noexcept { return juce::jlimit (TransportPanel::minTempoBpm, TransportPanel::maxTempoBpm, bpm); }

/** The beat the readouts show: a count-in's negative position reads as the start. */
double shownBeat (double beat) noexcept { return beat > 0.0 && std::isfinite (beat) ? beat : 0.0; }

// Sets the light without a notification, so showing a state never runs the button's onClick as
// though the user had clicked.
void setToggle (juce::Button& button, bool on)
{
    button.setToggleState (on, juce::dontSendNotification);
}
} // namespace

TransportPanel::TransportPanel (ZarpoProject* projectToUse, bool hideLink)
    : project (projectToUse), hideLinkControls (hideLink)
{
    // 1. The controls.
    playButton.setButtonText (iconText (0xe037));
    stopButton.setButtonText (iconText (0xe047));
    resetButton.setButtonText (iconText (0xe045));
    recordButton.setButtonText (iconText (0xe061));
    tempoLabel.setText ("120", juce::dontSendNotification);
    linkButton.setButtonText ("Link");
    linkModeButton.setButtonText ("v");
    tapButton.setButtonText ("Tap");

    // 2.
    for (auto* b : { &playButton, &stopButton, &resetButton, &recordButton })
        addAndMakeVisible (*b);
    playButton.setTooltip ("Play");
    stopButton.setTooltip ("Stop");
    resetButton.setTooltip ("Reset");
    recordButton.setTooltip ("Arm automation recording");

    // 3. The metronome switch.
    metronomeButton.setClickingTogglesState (true);
    metronomeButton.getProperties().set ("metroIcon", true);
    metronomeButton.setTooltip ("Metronome click");
    addAndMakeVisible (metronomeButton);
    // The button has already flipped itself when this runs, so its toggle state is the new
    // setting.
    metronomeButton.onClick = [this]
    {
        if (project != nullptr && project->getMetronome() != nullptr)
            project->getMetronome()->enabled = metronomeButton.getToggleState();
    };

    // 4. Its volume.
    metronomeVolumeSlider.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    metronomeVolumeSlider.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    metronomeVolumeSlider.setRange (0.0, 1.0, 0.01);
    metronomeVolumeSlider.setDoubleClickReturnValue (true, 0.75);
    metronomeVolumeSlider.setTooltip ("Metronome volume");
    addAndMakeVisible (metronomeVolumeSlider);
    metronomeVolumeSlider.onValueChange = [this]
    {
        if (project != nullptr && project->getMetronome() != nullptr)
            project->getMetronome()->volume = juce::jlimit (0.0f, 1.0f, (float) metronomeVolumeSlider.getValue());
    };
    // Loads the project's values over the slider's defaults. The range has to be set by now,
    // because a slider limits its value to its range.
    readMetronome();

    // 5.
    for (juce::Component* c : { (juce::Component*) &tempoLabel, (juce::Component*) &bpmLabel, (juce::Component*) &positionLabel,
                                (juce::Component*) &barsLabel, (juce::Component*) &tapButton })
        addAndMakeVisible (*c);
    // Added hidden first, so hideLinkControls alone decides whether the two Link controls are ever
    // seen.
    addChildComponent (linkButton);
    addChildComponent (linkModeButton);
    linkButton.setVisible (! hideLinkControls);
    linkModeButton.setVisible (! hideLinkControls);

    // 6. Click handlers.
    playButton.onClick = [this] { play(); };
    stopButton.onClick = [this] { stop(); };
    resetButton.onClick = [this]
    {
        if (project != nullptr)
            project->resetPlayback();
    };
    recordButton.setClickingTogglesState (true);
    recordButton.onClick = [this] { recordClicked(); };
    linkButton.onClick = [this] { linkClicked(); };
    linkModeButton.onClick = [this] { showLinkModeMenu(); };
    tapButton.onClick = [this] { tapClicked(); };

    // 7.
    linkButton.setTooltip ("Ableton Link - click to toggle, shift-click for start/stop sync, use the dropdown to pick mode");
    linkModeButton.setTooltip ("Pick Link mode (Off / Link / Link Audio)");
    linkModeButton.setConnectedEdges (juce::Button::ConnectedOnLeft);
    linkButton.setConnectedEdges (juce::Button::ConnectedOnRight);
    tapButton.setTooltip ("Tap tempo  -  click rhythmically to set BPM");

    // 8. The tempo display, a drag, wheel and typing control.
    tempoLabel.setEditable (false, true, false);
    // The label's mouse events arrive in this panel's own mouse handlers, mixed with the panel's
    // own events, which is why those handlers start with isTempoValueMouseEvent. Passing false
    // leaves out the label's children, such as its text editor.
    tempoLabel.addMouseListener (this, false);
    tempoLabel.setMouseCursor (juce::MouseCursor::UpDownResizeCursor);
    tempoLabel.setTooltip ("Drag or scroll to adjust tempo, double-click to type BPM");
    tempoLabel.setJustificationType (juce::Justification::centred);
    tempoLabel.setFont (ZarpoLookAndFeel::getInterStatic (18.0f, ZarpoLookAndFeel::FontWeight::Light));
    tempoLabel.onTextChange = [this] { tempoTextCommitted(); };

    // 9. Caption and readouts.
    bpmLabel.setText ("BPM", juce::dontSendNotification);
    bpmLabel.setFont (ZarpoLookAndFeel::getInterStatic (11.0f, ZarpoLookAndFeel::FontWeight::Regular));
    positionLabel.setText ("0:00.000", juce::dontSendNotification);
    positionLabel.setJustificationType (juce::Justification::centred);
    positionLabel.setFont (ZarpoLookAndFeel::getInterStatic (18.0f, ZarpoLookAndFeel::FontWeight::Light));
    barsLabel.setText ("1|1|000", juce::dontSendNotification);
    barsLabel.setJustificationType (juce::Justification::centred);
    barsLabel.setFont (ZarpoLookAndFeel::getInterStatic (14.0f, ZarpoLookAndFeel::FontWeight::Regular));

    // 10. Colours and what a screen reader says.
    applyThemeColours();
    playButton.setTitle ("Play");
    playButton.setDescription ("Start playback");
    stopButton.setTitle ("Stop");
    stopButton.setDescription ("Stop playback");
    resetButton.setTitle ("Reset");
    resetButton.setDescription ("Return to beginning");
    recordButton.setTitle ("Record");
    tempoLabel.setTitle ("Tempo");
    tempoLabel.setDescription ("Current tempo in BPM");
    positionLabel.setTitle ("Position");
    positionLabel.setDescription ("Playback position in seconds");
    barsLabel.setTitle ("Bars and Beats");
    barsLabel.setDescription ("Playback position in bars and beats");
    linkButton.setTitle ("Ableton Link");
    linkButton.setDescription ("Toggle tempo sync with Ableton Link");
    tapButton.setTitle ("Tap Tempo");
    tapButton.setDescription ("Tap to set tempo");

    // 11. The arrangement last, then the registrations.
    arrangementPanel = std::make_unique<ArrangementPanel> (project);
    addAndMakeVisible (*arrangementPanel);
    if (project != nullptr)
        project->addLinkListener (this);
    // A tick writes to the labels and buttons, so the panel joins the clock once they are all set
    // up.
    UiFrameClock::getInstance().addListener (this, refreshRateHz);
}

// Takes the panel off all three lists it joined before its members go, so no callback reaches a
// half-destroyed panel. The project must still be alive here, unless setProject (nullptr) was
// called earlier.
TransportPanel::~TransportPanel()
{
    tempoLabel.removeMouseListener (this);
    UiFrameClock::getInstance().removeListener (this);
    if (project != nullptr)
        project->removeLinkListener (this);
    arrangementPanel.reset();
}

// The old project must still be alive, as the listener is removed from it first. With null the
// panel stays usable: the readouts keep their last text and the handlers return early. With a new
// project the Link button, the arrangement and the display are brought up to date at once.
void TransportPanel::setProject (ZarpoProject* newProject)
{
    if (project != nullptr)
        project->removeLinkListener (this);
    project = newProject;
    if (project != nullptr)
    {
        project->addLinkListener (this);
        setToggle (linkButton, project->getLinkMode() != ZarpoProject::LinkMode::Off);
    }
    updateLinkButton();
    arrangementPanel->setProject (project);
    updateDisplay();
}

// Copies the metronome's state into its two controls without notifications, so their callbacks do
// not write it back. Without a project or metronome the controls stay as they are.
void TransportPanel::readMetronome()
{
    if (project == nullptr || project->getMetronome() == nullptr)
        return;
    setToggle (metronomeButton, project->getMetronome()->enabled);
    metronomeVolumeSlider.setValue (project->getMetronome()->volume, juce::dontSendNotification);
}

//==============================================================================
void TransportPanel::play()
{
    if (project == nullptr)
        return;
    // A set onPlayRequested replaces project->play(), so whoever sets it must start playback
    // itself. The button is lit later by updateDisplay, once the project reports that it is
    // playing.
    if (onPlayRequested)
        onPlayRequested();
    else
        project->play();
    AccessibilityAnnouncer::announce ("Playing", AccessibilityAnnouncer::Priority::high);
}

void TransportPanel::stop()
{
    if (project == nullptr)
        return;
    project->stop();
    AccessibilityAnnouncer::announce ("Stopped", AccessibilityAnnouncer::Priority::high);
}

// Uses the project unchecked, as does isAnyAutomationRecording, so callers must have ruled out
// null.
bool TransportPanel::hasAutomationSource() const
{
    for (const auto& s : project->getModulationMatrix().getSourcesUnlocked())
        if (s->type == ModSource::Type::Automation)
            return true;
    return false;
}

bool TransportPanel::isAnyAutomationRecording() const
{
    for (const auto& s : project->getModulationMatrix().getSourcesUnlocked())
        if (s->type == ModSource::Type::Automation && static_cast<const AutomationSource&> (*s).isRecording())
            return true;
    return false;
}

// The click has already flipped the button, so each refusal has to switch it off again. Otherwise
// all automation sources start or stop together, and automationArmed remembers the request until
// updateDisplay finds none of them recording.
void TransportPanel::recordClicked()
{
    if (project == nullptr)
    {
        setToggle (recordButton, false);
        return;
    }
    const bool on = recordButton.getToggleState();
    if (on && ! hasAutomationSource())
    {
        setToggle (recordButton, false);
        // The tooltip carries the reason for the refusal, and the next accepted click restores the
        // usual one.
        recordButton.setTooltip ("Add an Automation modulation source first to record automation");
        return;
    }
    recordButton.setTooltip ("Arm automation recording");
    automationArmed = on;
    for (const auto& s : project->getModulationMatrix().getSourcesUnlocked())
        if (s->type == ModSource::Type::Automation)
        {
            auto& automation = static_cast<AutomationSource&> (*s);
            if (on)
                automation.startRecording();
            else
                automation.stopRecording();
        }
}

//==============================================================================
void TransportPanel::tempoTextCommitted()
{
    if (project == nullptr)
        return;
    // getDoubleValue reads the leading number and gives 0 when there is none.
    const auto bpm = clampTempo (tempoLabel.getText().getDoubleValue());
    // Text without a number reads as 0 and so becomes minTempoBpm. A typed 120.7 reaches the
    // project with its fraction.
    project->setTempo (bpm);
    // Needed even when the whole part is unchanged: if 120 was showing and 120.7 is typed,
    // updateDisplay sees 120 again and would leave the typed text standing.
    tempoLabel.setText (juce::String ((int) bpm), juce::dontSendNotification);
}

// True when the event came from the tempo label or is reported relative to it. Presses on the
// panel's own background match neither.
bool TransportPanel::isTempoValueMouseEvent (const juce::MouseEvent& e) const noexcept
{
    return e.eventComponent == &tempoLabel || e.originalComponent == &tempoLabel;
}

// Starts a gesture from a fresh state. The tempo at the press is kept because applyTempoFromDrag
// measures the whole drag from it.
void TransportPanel::mouseDown (const juce::MouseEvent& e)
{
    if (! isTempoValueMouseEvent (e) || e.mods.isRightButtonDown())
        return;
    tempoDragging = false;
    wheelRemainder = 0.0;
    dragStartTempo = project != nullptr ? project->getTempo() : tempoLabel.getText().getDoubleValue();
}

void TransportPanel::mouseDrag (const juce::MouseEvent& e)
{
    // Small jitter during a press does not count as a drag, so a double-click to type leaves the
    // tempo alone.
    if (! isTempoValueMouseEvent (e) || e.mods.isRightButtonDown() || ! e.mouseWasDraggedSinceMouseDown())
        return;
    tempoDragging = true;
    if (project == nullptr || tempoLabel.isBeingEdited())
        return;
    applyTempoFromDrag (e);
}

// Works from the total distance since the press, so rounding does not add up over many events.
// Upward distances are negative, hence the minus: from 120, 40 px up gives 120 + 40 / 4 = 130, or
// with shift 120 + 40 / 12, rounded to 123. Pressing shift midway rescales the whole drag.
void TransportPanel::applyTempoFromDrag (const juce::MouseEvent& e)
{
    const double pixelsPerBpm = e.mods.isShiftDown() ? 12.0 : 4.0;
    const double bpm = std::round (dragStartTempo - e.getDistanceFromDragStartY() / pixelsPerBpm);
    setTempoFromInteraction (clampTempo (bpm));
}

void TransportPanel::mouseUp (const juce::MouseEvent& e)
{
    if (! isTempoValueMouseEvent (e))
        return;
    // From here on updateDisplay may write the tempo label again.
    tempoDragging = false;
    wheelRemainder = 0.0;
}

// Collects small wheel movements until they make a whole BPM. A delta of 0.04 gives 0.4 per event,
// so the third event reaches 1.2, changes the tempo by 1 and keeps 0.2. One event moves at most 5
// BPM, and shift makes the wheel four times finer.
void TransportPanel::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    if (! isTempoValueMouseEvent (e) || project == nullptr || tempoLabel.isBeingEdited())
        return;
    const double delta = wheel.isReversed ? -wheel.deltaY : wheel.deltaY;
    const double step = juce::jlimit (-5.0, 5.0, delta * (e.mods.isShiftDown() ? 2.5 : 10.0));
    wheelRemainder += step;
    // Truncating towards zero treats both directions alike: -1.2 gives -1 and leaves -0.2.
    const double whole = std::trunc (wheelRemainder);
    if (whole == 0.0)
        return;
    wheelRemainder -= whole;
    const double bpm = project->getTempo() + whole;
    setTempoFromInteraction (bpm < minTempoBpm ? minTempoBpm : (bpm > maxTempoBpm ? maxTempoBpm : std::round (bpm)));
}

// Both drag and wheel end here. Events that land on the BPM already shown stop early, so the
// project is not set again for every pixel. Recording lastShownTempo keeps updateDisplay from
// writing the same text a second time.
void TransportPanel::setTempoFromInteraction (double bpm)
{
    const int whole = (int) bpm;
    if (project == nullptr || whole == lastShownTempo)
        return;
    project->setTempo ((double) whole);
    lastShownTempo = whole;
    tempoLabel.setText (juce::String (whole), juce::dontSendNotification);
}

void TransportPanel::tapClicked()
{
    if (project == nullptr)
        return;
    const auto now = (std::int64_t) UiTime::getMillisecondCounter();
    // A pause of more than two seconds starts a new count, so the slowest tempo that can be tapped
    // is 60000 / 2000 = 30 BPM.
    if (! tapTimes.empty() && now - tapTimes.back() > 2000)
        tapTimes.clear();
    tapTimes.push_back (now);
    // Five taps give four intervals, so the mean follows a change of pace within a few taps.
    if (tapTimes.size() > 5)
        tapTimes.erase (tapTimes.begin());
    if (tapTimes.size() < 2)
        return;
    // The intervals between the first and last tap add up to their distance. Taps at 0, 500, 1000
    // and 1500 ms give 1500 / 3 = 500 ms, which is 120 BPM.
    const double meanMs = (double) (tapTimes.back() - tapTimes.front()) / (double) (tapTimes.size() - 1);
    // Two taps in the same millisecond make the mean 0 and the quotient infinite, which the clamp
    // turns into maxTempoBpm.
    const double bpm = clampTempo (60000.0 / meanMs);
    project->setTempo (bpm);
    tempoLabel.setText (juce::String ((int) bpm), juce::dontSendNotification);
}

//==============================================================================
juce::String TransportPanel::timeText (double beat, double tempoBpm)
{
    // Beat 5 at 120 BPM is 5 / 2 = 2.5 s, shown as 0:02.500. A tempo of 0 or less shows the start
    // instead of dividing by it.
    const double seconds = tempoBpm > 0.0 ? shownBeat (beat) / (tempoBpm / 60.0) : 0.0;
    const auto whole = (std::int64_t) seconds;
    // Cut off, not rounded, so the field cannot reach 1000: 2.9996 s shows 999.
    const auto millis = (int) ((seconds - (double) whole) * 1000.0);
    return juce::String::formatted ("%d:%02d.%03d", (int) (whole / 60), (int) (whole % 60), millis);
}

// Bars and beats count from 1, ticks from 0. Beat 5.5 with 4 beats per bar is bar 2 (5.5 / 4 =
// 1.375), beat 2 (remainder 1.5) and half of ticksPerBeat. A beatsPerBar below 1 counts as 1,
// which avoids a division by zero.
juce::String TransportPanel::barsText (double beat, int beatsPerBar)
{
    const double position = shownBeat (beat);
    const int perBar = juce::jmax (1, beatsPerBar);
    const int bar = (int) (position / perBar) + 1;
    const int beatInBar = (int) std::fmod (position, (double) perBar) + 1;
    const int ticks = (int) ((position - std::floor (position)) * ticksPerBeat);
    return juce::String::formatted ("%d|%d|%03d", bar, beatInBar, ticks);
}

void TransportPanel::uiFrameTick()
{
    if (project != nullptr)
        updateDisplay();
}

// An armed recording counts even when playback is stopped, since updateDisplay is what notices
// that recording has ended.
bool TransportPanel::isUiFrameAnimating() const { return project != nullptr && (project->isPlaying() || automationArmed); }

// Compares each shown value with the project and writes only on a difference, so it is cheap to
// call every frame. displayWrites goes up by one for each such write.
void TransportPanel::updateDisplay()
{
    if (project == nullptr)
        return;

    if (const bool playing = project->isPlaying(); playButton.getToggleState() != playing)
    {
        setToggle (playButton, playing);
        ++displayWrites;
    }

    // Recording can end without a click on the button, so the armed state is dropped once no
    // automation source records any more.
    if (automationArmed && ! isAnyAutomationRecording())
    {
        automationArmed = false;
        setToggle (recordButton, false);
        ++displayWrites;
    }

    auto& clock = project->getClock();
    const double tempo = project->getTempo();
    // While the label is edited or dragged, lastShownTempo is left alone too, so a tempo change
    // made meanwhile still counts as a difference afterwards.
    if (const int t = (int) tempo; t != lastShownTempo && ! tempoLabel.isBeingEdited() && ! tempoDragging)
    {
        lastShownTempo = t;
        tempoLabel.setText (juce::String (t), juce::dontSendNotification);
        ++displayWrites;
    }

    const double beat = clock.getCurrentBeat();
    const int beatsPerBar = juce::jmax (1, clock.getBeatsPerBar());
    const auto time = timeText (beat, tempo);
    const auto bars = barsText (beat, beatsPerBar);

    const auto& song = project->getSongArrangement();
    const bool songMode = song.isSongMode() && song.getNumSections() > 0;
    juce::String section, total;
    if (songMode)
    {
        // Bars count from 0 here. Beat 17 with 4 beats per bar is bar 4, and in a section that
        // starts at bar 4 and lasts 8 bars the text ends in (1/8).
        const int barIndex = (int) (shownBeat (beat) / beatsPerBar);
        if (const auto* s = song.getSection (song.getSectionIndexAtBar (barIndex)))
            section = s->name + " (" + juce::String (barIndex - s->startBar + 1) + "/" + juce::String (s->lengthBars) + ")";
        const auto totalSeconds = (std::int64_t) song.getTotalDurationSeconds (tempo, beatsPerBar);
        total = juce::String::formatted (" / %d:%02d", (int) (totalSeconds / 60), (int) (totalSeconds % 60));
    }

    // The label holds both time and section, so a change in either rewrites it. Leaving song mode
    // empties the section text and so clears it from the label even when the time stands still.
    if (time != lastTimeText || section != lastSectionText)
    {
        lastTimeText = time;
        lastSectionText = section;
        positionLabel.setText (songMode ? time + "  " + section : time, juce::dontSendNotification);
        ++displayWrites;
    }
    if (bars != lastBarsText || total != lastTotalText)
    {
        lastBarsText = bars;
        lastTotalText = total;
        barsLabel.setText (songMode ? bars + total : bars, juce::dontSendNotification);
        ++displayWrites;
    }
}

//==============================================================================
void TransportPanel::linkStatusChanged()
{
    // Defers the update to the message thread, where components may be changed. The panel can be
    // gone by then, in which case the safe pointer gives null and nothing happens.
    juce::MessageManager::callAsync ([safe = self]
    {
        if (auto* panel = safe.getComponent())
            panel->updateLinkButton();
    });
}

// Two peers with start/stop sync read "Link (2) S", and Link Audio without peers or sync reads
// "LinkA (0)".
juce::String TransportPanel::linkButtonText (ZarpoProject::LinkMode mode, std::size_t peers, bool startStopSync)
{
    if (mode == ZarpoProject::LinkMode::Off)
        return "Link";
    return juce::String (mode == ZarpoProject::LinkMode::LinkAudio ? "LinkA" : "Link") + " (" + juce::String ((juce::uint64) peers) + ")"
           + (startStopSync ? " S" : "");
}

void TransportPanel::updateLinkButton()
{
    if (project == nullptr)
        return;
    const auto mode = project->getLinkMode();
    linkButton.setButtonText (linkButtonText (mode, project->getLinkNumPeers(), project->isLinkStartStopSyncEnabled()));
    setToggle (linkButton, mode != ZarpoProject::LinkMode::Off);
}

// A plain click goes from Off to Link and from either Link mode back to Off, so Link Audio is
// reached only through the menu. A shift-click while Off just turns Link on; the next one toggles
// start/stop sync. The button does not toggle itself, so updateLinkButton has to set its light.
void TransportPanel::linkClicked()
{
    if (project == nullptr)
        return;
    const bool off = project->getLinkMode() == ZarpoProject::LinkMode::Off;
    if (juce::ModifierKeys::getCurrentModifiers().isShiftDown())
    {
        if (off)
            project->setLinkMode (ZarpoProject::LinkMode::Link);
        else
            project->setLinkStartStopSync (! project->isLinkStartStopSyncEnabled());
    }
    else
    {
        project->setLinkMode (off ? ZarpoProject::LinkMode::Link : ZarpoProject::LinkMode::Off);
    }
    updateLinkButton();
}

void TransportPanel::showLinkModeMenu()
{
    if (project == nullptr)
        return;
    using Mode = ZarpoProject::LinkMode;
    const auto mode = project->getLinkMode();
    juce::PopupMenu menu;
    menu.addItem (1, "Off", true, mode == Mode::Off);
    menu.addItem (2, "Link (tempo sync)", true, mode == Mode::Link);
    menu.addItem (3, "Link Audio (tempo + audio channels)", true, mode == Mode::LinkAudio);
    menu.addSeparator();
    // Greyed out while Link is off, though the tick still shows the stored setting.
    menu.addItem (4, "Start/stop sync", mode != Mode::Off, project->isLinkStartStopSyncEnabled());
    PopupMenuLauncher::show (menu, juce::PopupMenu::Options().withTargetComponent (&linkModeButton), [safe = self] (int result)
    {
        auto* panel = safe.getComponent();
        // The panel may have been deleted, or its project cleared, while the menu was open. A
        // result of 0 means it was dismissed without a choice.
        if (panel == nullptr || panel->project == nullptr || result == 0)
            return;
        // Takes the project the panel has now, not the one it had when the menu opened.
        auto& p = *panel->project;
        if (result == 1)
            p.setLinkMode (Mode::Off);
        else if (result == 2)
            p.setLinkMode (Mode::Link);
        else if (result == 3)
            p.setLinkMode (Mode::LinkAudio);
        else if (result == 4)
            p.setLinkStartStopSync (! p.isLinkStartStopSyncEnabled());
        panel->updateLinkButton();
    });
}

//==============================================================================
void TransportPanel::paint (juce::Graphics& g)
{
    g.fillAll (ZarpoLookAndFeel::getSurfaceColour());
    g.setColour (ZarpoLookAndFeel::getDividerColour());
    g.fillRect (0, 0, getWidth(), 1);
}

void TransportPanel::resized()
{
    // Slices fixed widths off the left: with the 8 px margins they take 729 px, and the
    // arrangement gets the rest, such as 271 px of a 1000 px panel.
    auto row = getLocalBounds().reduced (8);

    // The controls and gaps inside use 320 of the 330 px, so widening one by more than 10 px
    // squeezes the volume slider.
    auto transport = row.removeFromLeft (330);
    playButton.setBounds (transport.removeFromLeft (50));
    transport.removeFromLeft (4);
    stopButton.setBounds (transport.removeFromLeft (50));
    transport.removeFromLeft (4);
    resetButton.setBounds (transport.removeFromLeft (50));
    transport.removeFromLeft (8);
    recordButton.setBounds (transport.removeFromLeft (50));
    transport.removeFromLeft (10);
    metronomeButton.setBounds (transport.removeFromLeft (34));
    transport.removeFromLeft (4);
    metronomeVolumeSlider.setBounds (transport.removeFromLeft (56));

    row.removeFromLeft (16);
    auto tempoArea = row.removeFromLeft (90);
    bpmLabel.setBounds (tempoArea.removeFromLeft (35));
    tempoLabel.setBounds (tempoArea.removeFromLeft (55));

    // The Link controls keep their room when hidden, so the readouts never move.
    row.removeFromLeft (4);
    linkButton.setBounds (row.removeFromLeft (41));
    linkModeButton.setBounds (row.removeFromLeft (14));
    row.removeFromLeft (4);
    tapButton.setBounds (row.removeFromLeft (40));

    row.removeFromLeft (16);
    auto readouts = row.removeFromLeft (150);
    // With an odd height the spare pixel goes to the lower readout: 41 splits into 20 and 21.
    positionLabel.setBounds (readouts.removeFromTop (readouts.getHeight() / 2));
    barsLabel.setBounds (readouts);

    row.removeFromLeft (8);
    // With 50 px or less left, the arrangement keeps the bounds it had before.
    if (row.getWidth() > 50)
        arrangementPanel->setBounds (row);
}

// The components store these colours, so it has to run again after a theme change for them to
// follow.
void TransportPanel::applyThemeColours()
{
    const auto accent = ZarpoLookAndFeel::getAccentColour();
    playButton.setColour (juce::TextButton::buttonOnColourId, accent);
    playButton.setColour (juce::TextButton::textColourOnId, ZarpoLookAndFeel::contrastingTextFor (accent));
    recordButton.setColour (juce::TextButton::buttonOnColourId, ZarpoLookAndFeel::getRecordActive().darker (0.4f));
    metronomeButton.setColour (juce::TextButton::buttonOnColourId, ZarpoLookAndFeel::getStatusWarning().darker (0.4f));
    tempoLabel.setColour (juce::Label::backgroundColourId, ZarpoLookAndFeel::getSurfaceInset());
    tempoLabel.setColour (juce::Label::outlineColourId, ZarpoLookAndFeel::getDividerColour());
    bpmLabel.setColour (juce::Label::textColourId, ZarpoLookAndFeel::getDimTextColour());
}
void TransportPanel::refreshArrangementEnableState()
{
    // The arrangement exists only between its creation at the end of the constructor and its reset
    // in the destructor.
    if (arrangementPanel != nullptr)
        arrangementPanel->refreshEnableState();
}
} // namespace zarpo
