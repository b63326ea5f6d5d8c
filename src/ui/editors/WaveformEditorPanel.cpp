/*
 * Edits one audio node through a waveform view with draggable sample and loop bounds, a row of
 * controls per playhead lane and a toolbar. The view, the strips and the panel share a raw pointer
 * to the same Waveform, so a node change must reach them together. Region and lane edits go
 * straight into that node, after which callbacks resync playback and notify the owner. Bounds are
 * stored in beats against the node's length, and a negative end means "up to the end". Replacing
 * the audio runs in a fixed order: stop and remove tracks, load, then wire up and resume.
 */
#include "ui/editors/WaveformEditorPanel.h"

#include "audio/ScribblePlugin.h"
#include "composition/Waveform.h"
#include "core/ZarpoProject.h"
#include "ui/editors/AudioEditorTools.h"
#include "ui/editors/AudioNodeActions.h"
#include "ui/lookandfeel/ZarpoLookAndFeel.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>

namespace zarpo
{
namespace
{
// ARGB values indexed by lane number. Strips are built for lanes 0 to Waveform::numLanes - 1 and
// look up their colour without a range check, so this table needs an entry for each lane.
constexpr std::array<std::uint32_t, 4> laneColours { 0xffffffffu, 0xffff7f7fu, 0xff7fffffu, 0xffffff7fu };
// Paint and mouseDown share this height, so the area that grabs loop handles matches the ruler
// strip that is drawn.
constexpr float rulerHeight = 14.0f;

juce::Colour laneColour (int lane) { return juce::Colour (laneColours[(size_t) lane]); }

/** p rounded to the nearest quarter beat, halves away from zero. */
double quarterRound (double p) { return std::round (p * 4.0) / 4.0; }

/** A small panel of the lane's speed, level and loop, shown in a call-out. It writes through its
    callbacks only, so it never touches a lane whose strip is gone. */
struct LaneSettingsPopup : public juce::Component
{
    // The lane is read here for the starting values and its reference is not kept. Values are set
    // without notification, so opening the popup does not write back to the lane or trigger a
    // resync.
    LaneSettingsPopup (const WavePlayheadLane& lane, std::function<void (float)> onSpeed, std::function<void (float)> onLevel,
                       std::function<void (bool)> onLoop)
    {
        for (auto* s : { &speed, &level })
        {
            s->setSliderStyle (juce::Slider::LinearHorizontal);
            s->setTextBoxStyle (juce::Slider::TextBoxLeft, false, 50, 20);
            addAndMakeVisible (*s);
        }
        // The range goes in before the value because a slider fits its value to the range it has
        // at that moment; the other order could alter the lane's speed on display.
        speed.setRange (0.1, 4.0, 0.01);
        speed.setValue (lane.speedRatio.load(), juce::dontSendNotification);
        speed.onValueChange = [this, onSpeed] { onSpeed ((float) speed.getValue()); };
        level.setRange (0.0, 2.0, 0.01);
        level.setValue (lane.gainScale.load(), juce::dontSendNotification);
        level.onValueChange = [this, onLevel] { onLevel ((float) level.getValue()); };
        loop.setToggleState (lane.looping.load(), juce::dontSendNotification);
        loop.onClick = [this, onLoop] { onLoop (loop.getToggleState()); };
        addAndMakeVisible (loop);
        speed.setBounds (10, 10, 180, 25);
        level.setBounds (10, 40, 180, 25);
        loop.setBounds (10, 70, 80, 25);
        setSize (200, 100);
    }

    juce::Slider speed, level;
    juce::ToggleButton loop { "Loop" };
};
} // namespace

//==============================================================================
void WaveLaneControlStrip::CompactComboLook::positionComboBoxText (juce::ComboBox& box, juce::Label& label)
{
    // Keeps the text out of the right-hand 15 px: a 50 px box leaves 35 px for the label. The
    // lower limit of 0 matters because resized() may squeeze the box below 15 px, which would give
    // a negative width.
    label.setBounds (1, 1, juce::jmax (0, box.getWidth() - 15), juce::jmax (0, box.getHeight() - 2));
    label.setBorderSize ({ 1, 4, 1, 1 });
    label.setFont (getComboBoxFont (box));
}

// The strip starts without a node, so the handlers set up here check waveform for null when they
// run. The index counts from 0 for lane access and is shown from 1.
WaveLaneControlStrip::WaveLaneControlStrip (int index) : laneIndex (index)
{
    const auto prefix = "Lane " + juce::String (index + 1) + " ";
    enableButton.setButtonText (juce::String (index + 1));
    // The button flips its own state before onClick runs. applyChanges() therefore reads the
    // toggle as what the user wants and compares it with what the lane is doing.
    enableButton.setClickingTogglesState (true);
    enableButton.setColour (juce::TextButton::buttonOnColourId, laneColour (index));
    enableButton.setColour (juce::TextButton::textColourOnId, ZarpoLookAndFeel::contrastingTextFor (laneColour (index)));
    enableButton.setTitle (prefix + "Enable");
    enableButton.onClick = [this] { applyChanges(); };
    addAndMakeVisible (enableButton);

    // A combo box reserves id 0 for "nothing selected", so the ids are the lane's direction plus
    // one: direction 0 is id 1 and direction 1 is id 2. updateFromLane() and applyChanges()
    // convert with the same offset.
    directionBox.addItem ("Fwd", 1);
    directionBox.addItem ("Rev", 2);
    directionBox.setSelectedId (1, juce::dontSendNotification);
    directionBox.setTitle (prefix + "Direction");
    directionBox.setLookAndFeel (&compactLook);
    directionBox.onChange = [this] { applyChanges(); };
    addAndMakeVisible (directionBox);

    // Both text tables share the index i with speedButtons and speeds, so a new or moved preset
    // must change in the same place in all four.
    const char* speedTexts[] = { "1/4", "1/2", "1", "2" };
    const char* speedTitles[] = { "Quarter Speed", "Half Speed", "Normal Speed", "Double Speed" };
    for (size_t i = 0; i < speedButtons.size(); ++i)
    {
        auto& button = speedButtons[i];
        button.setButtonText (speedTexts[i]);
        button.setTitle (prefix + speedTitles[i]);
        button.onClick = [this, i]
        {
            // The speed is stored here because applyChanges() carries over just the direction and
            // the enable state. Its call to updateFromLane() then lights the button that matches
            // the new speed.
            if (waveform != nullptr)
                waveform->lanes[(size_t) laneIndex].speedRatio = speeds[i];
            applyChanges();
        };
        addAndMakeVisible (button);
    }

    levelKnob.setRange (0.0, 2.0, 0.01);
    levelKnob.setValue (1.0, juce::dontSendNotification);
    levelKnob.setDoubleClickReturnValue (true, 1.0);
    levelKnob.setTitle (prefix + "Level");
    // Level bypasses applyChanges() since nothing else on the strip depends on it. The lane is
    // updated first, so whoever handles onLaneChanged reads the new level.
    levelKnob.onValueChange = [this]
    {
        if (waveform == nullptr)
            return;
        waveform->lanes[(size_t) laneIndex].gainScale = (float) levelKnob.getValue();
        if (onLaneChanged)
            onLaneChanged();
    };
    addAndMakeVisible (levelKnob);

    settingsButton.setButtonText (juce::String::charToString ((juce::juce_wchar) 0xE8B8));
    settingsButton.setTitle (prefix + "Settings");
    settingsButton.onClick = [this] { showSettingsPopup(); };
    addAndMakeVisible (settingsButton);
}

WaveLaneControlStrip::~WaveLaneControlStrip()
{
    // The combo box refers to compactLook without owning it, so it is detached before the members
    // are destroyed and their order of destruction no longer matters.
    stopTimer();
    directionBox.setLookAndFeel (nullptr);
}

// Null is accepted: updateFromLane() then returns at once and the controls keep their last values,
// while the handlers ignore input until a node is set.
void WaveLaneControlStrip::setWaveform (Waveform* node)
{
    waveform = node;
    updateFromLane();
}

// A lane waiting to start counts as active, so the strip brightens as soon as it is clicked. One
// waiting to stop is still enabled and stays bright. The node is dereferenced unchecked, so
// callers test it for null first.
bool WaveLaneControlStrip::laneActive() const
{
    const auto& lane = waveform->lanes[(size_t) laneIndex];
    return lane.enabled.load() || lane.pendingCommand.load() == WavePlayheadLane::startAtNextBeat;
}

// Copies the lane's state into the controls. Nothing here sends a notification; otherwise a
// refresh would come back through applyChanges() and count as a user edit.
void WaveLaneControlStrip::updateFromLane()
{
    if (waveform == nullptr)
        return;
    const auto& lane = waveform->lanes[(size_t) laneIndex];
    enableButton.setToggleState (lane.enabled.load(), juce::dontSendNotification);
    directionBox.setSelectedId (lane.direction.load() + 1, juce::dontSendNotification);
    // Compared with a tolerance because the popup can set speeds between the presets. A speed that
    // is not within 0.01 of a preset leaves the buttons unlit.
    for (size_t i = 0; i < speedButtons.size(); ++i)
        speedButtons[i].setToggleState (std::abs (lane.speedRatio.load() - speeds[i]) < 0.01f, juce::dontSendNotification);
    levelKnob.setValue (lane.gainScale.load(), juce::dontSendNotification);

    const float alpha = laneActive() ? 1.0f : 0.4f;
    directionBox.setAlpha (alpha);
    for (auto& b : speedButtons)
        b.setAlpha (alpha);
    levelKnob.setAlpha (alpha);
    settingsButton.setAlpha (alpha);
    // While a command is pending the timer drives this button's alpha to make it blink, so a
    // refresh must leave it alone. Once the command is cleared, this line brings back full
    // brightness.
    if (lane.pendingCommand.load() == WavePlayheadLane::noCommand)
        enableButton.setAlpha (1.0f);
    repaint();
}

// Applies the direction, then compares the enable button with the lane. A difference has one of
// three results: it cancels a pending command, queues one because another lane is playing, or
// switches the lane at once. The strip is refreshed and the change reported even when the enable
// state stays the same.
void WaveLaneControlStrip::applyChanges()
{
    if (waveform == nullptr)
        return;
    auto& lane = waveform->lanes[(size_t) laneIndex];
    lane.direction = directionBox.getSelectedId() - 1;
    const bool wanted = enableButton.getToggleState();
    if (wanted != lane.enabled.load())
    {
        if (lane.pendingCommand.load() != WavePlayheadLane::noCommand)
        {
            // A second click before the switch cancels it.
            lane.pendingCommand = WavePlayheadLane::noCommand;
            // The click has already flipped the button, so it is set back to the lane's real
            // state, which the cancelled command had not yet changed.
            enableButton.setToggleState (lane.enabled.load(), juce::dontSendNotification);
            stopTimer();
            blinkPhase = false;
        }
        else
        {
            // A lane that is merely queued does not count as playing here. From silence, clicking
            // lane 1 starts it immediately; clicking lane 2 after that finds lane 1 enabled and is
            // queued.
            bool otherPlaying = false;
            for (int i = 0; i < Waveform::numLanes; ++i)
                if (i != laneIndex && waveform->lanes[(size_t) i].enabled.load())
                    otherPlaying = true;
            if (otherPlaying)
            {
                lane.pendingCommand = wanted ? WavePlayheadLane::startAtNextBeat : WavePlayheadLane::stopAtNextBeat;
                // Showing the real state again keeps the toggle equal to lane.enabled while the
                // command waits. Direction and speed edits also run applyChanges(), and this
                // equality stops them from being taken for a cancelling click.
                enableButton.setToggleState (lane.enabled.load(), juce::dontSendNotification);
                lastToggleMs = nowMs();
                startTimerHz (8);
            }
            else
            {
                // The position is rewound before the lane is enabled, so a reader that sees the
                // lane switched on also finds it at the loop start. Stopping leaves the position
                // where it was.
                if (wanted)
                    lane.position = (double) waveform->loopStart;
                lane.enabled = wanted;
            }
        }
    }
    updateFromLane();
    if (onLaneChanged)
        onLaneChanged();
}

// Blinks the enable button while a command waits, and carries the command out itself if it is
// still set after 1000 ms. If the command was cleared in the meantime, the tick skips the switch,
// stops the timer and refreshes the strip from the lane.
void WaveLaneControlStrip::timerCallback()
{
    if (waveform == nullptr)
    {
        stopTimer();
        return;
    }
    auto& lane = waveform->lanes[(size_t) laneIndex];
    const int command = lane.pendingCommand.load();
    if (command != WavePlayheadLane::noCommand)
    {
        const double elapsed = nowMs() - lastToggleMs;
        if (elapsed < 1000.0)
        {
            // At 8 Hz a tick comes about every 125 ms and flips the phase, so one dim and bright
            // cycle takes about 250 ms, or roughly four blinks before the switch.
            blinkPhase = ! blinkPhase;
            enableButton.setAlpha (blinkPhase ? 0.3f : 1.0f);
            repaint();
            return;
        }
        if (command == WavePlayheadLane::startAtNextBeat)
        {
            lane.position = (double) waveform->loopStart;
            lane.enabled = true;
        }
        else
        {
            lane.enabled = false;
        }
        // Must be cleared before updateFromLane() below, which restores the enable button's alpha
        // only when no command is pending. Left set, the button could stay dimmed at 0.3.
        lane.pendingCommand = WavePlayheadLane::noCommand;
    }
    stopTimer();
    blinkPhase = false;
    updateFromLane();
    if (onLaneChanged)
        onLaneChanged();
}

// Opens the popup and returns without waiting for it. The popup may outlive this strip, so its
// callbacks hold a SafePointer instead of a plain this.
void WaveLaneControlStrip::showSettingsPopup()
{
    if (waveform == nullptr)
        return;
    juce::Component::SafePointer<WaveLaneControlStrip> safe (this);
    // Finds the lane afresh for each edit instead of keeping a reference. It gives null once the
    // strip is gone or has no node, and after a node change an open popup edits the lane of the
    // new node.
    auto lane = [safe]() -> WavePlayheadLane*
    {
        return safe != nullptr && safe->waveform != nullptr ? &safe->waveform->lanes[(size_t) safe->laneIndex] : nullptr;
    };
    auto popup = std::make_unique<LaneSettingsPopup> (
        waveform->lanes[(size_t) laneIndex],
        [safe, lane] (float v)
        {
            if (auto* l = lane())
            {
                l->speedRatio = v;
                // Speed needs a refresh because the preset buttons display it. The loop flag has
                // no control on the strip, so its callback below goes without one.
                safe->updateFromLane();
                if (safe->onLaneChanged)
                    safe->onLaneChanged();
            }
        },
        [safe, lane] (float v)
        {
            if (auto* l = lane())
            {
                // The strip's own knob keeps its position until the strip next refreshes.
                l->gainScale = v;
                if (safe->onLaneChanged)
                    safe->onLaneChanged();
            }
        },
        [safe, lane] (bool on)
        {
            if (auto* l = lane())
            {
                l->looping = on;
                if (safe->onLaneChanged)
                    safe->onLaneChanged();
            }
        });
    // The call-out takes ownership of the popup. With no parent component given, the target area
    // is read as screen coordinates, hence getScreenBounds().
    juce::CallOutBox::launchAsynchronously (std::move (popup), settingsButton.getScreenBounds(), nullptr);
}

void WaveLaneControlStrip::paint (juce::Graphics& g)
{
    const auto colour = laneColour (laneIndex);
    // The null test comes first because laneActive() dereferences the node.
    const bool active = waveform != nullptr && laneActive();
    g.setColour (colour.withAlpha (active ? 0.08f : 0.03f));
    g.fillRoundedRectangle (getLocalBounds().toFloat(), 3.0f);
    g.setColour (colour.withAlpha (active ? 0.6f : 0.2f));
    g.fillRoundedRectangle (0.0f, 2.0f, 3.0f, (float) juce::jmax (0, getHeight() - 4), 1.5f);
}

// Hands out the row from left to right at fixed widths. With four speed buttons the full layout
// needs 230 px plus 2 px trimmed at either side, so 234 px; in a narrower strip the rightmost
// controls shrink first.
void WaveLaneControlStrip::resized()
{
    auto row = getLocalBounds().withTrimmedLeft (2).withTrimmedRight (2);
    // Limits a request to the width still left. In a 200 px strip the row has 196 px, of which 174
    // are used before the knob: its slot gets 22 px instead of 28 and the settings button gets 0.
    auto take = [&row] (int width) { return row.removeFromLeft (juce::jlimit (0, juce::jmax (0, row.getWidth()), width)); };
    auto gap = [&take] { take (4); };
    enableButton.setBounds (take (24));
    gap();
    directionBox.setBounds (take (50));
    gap();
    for (auto& b : speedButtons)
        b.setBounds (take (22));
    gap();
    const auto slot = take (28);
    // The knob is kept square and centred in its slot. A 24 px high strip gives a side of 22,
    // which puts the knob (28 - 22) / 2 = 3 px into a full slot.
    const int side = juce::jmax (0, juce::jmin (28, getHeight() - 2));
    levelKnob.setBounds (slot.getX() + (slot.getWidth() - side) / 2, slot.getY() + 1, juce::jmin (side, slot.getWidth()), side);
    gap();
    settingsButton.setBounds (take (24));
}

//==============================================================================
WaveformEditorPanel::WaveformDisplay::WaveformDisplay()
{
    setTitle ("Waveform Display");
    setDescription ("Audio waveform viewer");
    // Playback positions are polled, not pushed. The timer runs for the display's whole life and
    // its callback returns at once when there is no node.
    startTimerHz (30);
}

WaveformEditorPanel::WaveformDisplay::~WaveformDisplay() { stopTimer(); }

// Also called with the same node after its audio was replaced. Dropping the drag mode then
// matters, since a drag begun on the old audio would go on to write bounds into the new one.
void WaveformEditorPanel::WaveformDisplay::setWaveform (Waveform* node)
{
    waveform = node;
    dragMode = DragMode::None;
    repaint();
}

juce::Rectangle<float> WaveformEditorPanel::WaveformDisplay::getArea() const
{
    return getLocalBounds().reduced (1).toFloat();
}

// Maps beats 0 to length linearly across the area. With length 8 and an area 400 px wide starting
// at x = 1, beat 2 lands at 1 + 0.25 * 400 = 101. It needs a node with a non-zero length, and a
// beat outside the range gives an x outside the area.
float WaveformEditorPanel::WaveformDisplay::xForBeat (double beat) const
{
    const auto area = getArea();
    const double len = waveform->length;
    return area.getX() + (float) (beat / len) * area.getWidth();
}

// The inverse of xForBeat(). The result is not limited to the node's length, so callers clamp it;
// an area without width gives beat 0 instead of dividing by zero.
double WaveformEditorPanel::WaveformDisplay::beatForX (float x) const
{
    const auto area = getArea();
    return area.getWidth() > 0 ? (double) ((x - area.getX()) / area.getWidth()) * (double) waveform->length : 0.0;
}

// Turns the stored end into a real beat. The cap is needed because halving the length leaves the
// bounds as they are: an end at 6 of 8 beats resolves to 4 once the length is 4.
double WaveformEditorPanel::WaveformDisplay::resolvedSampleEnd() const
{
    const double len = waveform->length;
    const double end = waveform->sampleEnd;
    return end < 0.0 ? len : juce::jmin (end, len);
}

// The loop cannot run past the sample region. With length 8, sampleEnd 6 and an open loopEnd of
// -1, the loop ends at 6.
double WaveformEditorPanel::WaveformDisplay::resolvedLoopEnd() const
{
    const double loopEnd = waveform->loopEnd;
    return juce::jmin (resolvedSampleEnd(), loopEnd < 0.0 ? (double) waveform->length : loopEnd);
}

// True once a loop bound has left its default of 0 or -1. It decides whether the ruler draws the
// loop strongly or faintly, and whether a click on empty ruler space may create a new loop.
bool WaveformEditorPanel::WaveformDisplay::loopIsUserSet() const
{
    return waveform->loopEnd >= 0.0 || waveform->loopStart > 0.0;
}

// Gives the range in which mouseUp() must keep a bound after snapping it. Sample and loop regions
// keep a quarter beat between their ends where there is room. A range is worked out from the other
// bounds, not from the one being dragged; modes without a bound return an empty range.
juce::Range<double> WaveformEditorPanel::WaveformDisplay::dragBounds (DragMode mode) const
{
    const double len = waveform->length;
    switch (mode)
    {
        case DragMode::LoopStart:
        {
            double end = len;
            if (waveform->loopEnd >= 0.0)
                end = juce::jmin (resolvedSampleEnd(), (double) waveform->loopEnd);
            else if (waveform->sampleEnd >= 0.0)
                end = juce::jmin ((double) waveform->sampleEnd, len);
            // With sampleStart 1, loopEnd 4 and sampleEnd 6 of 8 beats, the loop start may lie
            // from 1 to 3.75. If less than a quarter beat is left, the range shrinks to the single
            // point sampleStart.
            return { waveform->sampleStart, juce::jmax (waveform->sampleStart, end - 0.25) };
        }
        case DragMode::LoopEnd:
            // The lower limit is capped too: with loopStart 5.9 and the sample ending at 6, 6.15
            // becomes 6 and the range is the single point 6.
            return { juce::jmin ((double) waveform->loopStart + 0.25, resolvedSampleEnd()), resolvedSampleEnd() };
        case DragMode::SampleStart:
            return { 0.0, juce::jmax (0.0, resolvedSampleEnd() - 0.25) };
        case DragMode::SampleEnd:
            return { waveform->sampleStart + 0.25, juce::jmax (waveform->sampleStart + 0.25, len) };
        case DragMode::None:
        case DragMode::Scrub:
            break;
    }
    return {};
}

// Paints from back to front, and the order matters because the scrims are translucent and must lie
// over the thumbnail. It stops early with a bare background when there is no node, with a message
// when there is no audio, and before the markers when the length is 0, since xForBeat() divides by
// it.
void WaveformEditorPanel::WaveformDisplay::paint (juce::Graphics& g)
{
    const auto area = getArea();
    g.setColour (ZarpoLookAndFeel::getBackgroundColour().darker (0.2f));
    g.fillRoundedRectangle (area, 4.0f);
    if (waveform == nullptr)
        return;

    // Capped so that a display lower than the ruler leaves the wave area with a height of 0
    // instead of a negative one.
    const float ruler = juce::jmin (rulerHeight, area.getHeight());
    const auto rulerArea = area.withHeight (ruler);
    const auto waveArea = area.withTrimmedTop (ruler);
    auto& thumbnail = waveform->getThumbnail();
    if (thumbnail.getTotalLength() <= 0.0)
    {
        g.setColour (ZarpoLookAndFeel::getDimTextColour());
        g.setFont (12.0f);
        g.drawText ("No Audio Loaded", waveArea, juce::Justification::centred);
        return;
    }

    g.setColour (ZarpoLookAndFeel::getAccentColour().withAlpha (0.5f));
    // The whole file is stretched over the full width whatever the length in beats. Changing the
    // length therefore moves the markers over the picture, not the picture itself.
    thumbnail.drawChannels (g, waveArea.toNearestInt(), 0.0, thumbnail.getTotalLength(), 1.0f);

    const double len = waveform->length;
    if (len <= 0.0)
        return;
    const double sampleStart = waveform->sampleStart;
    const double sampleEnd = waveform->sampleEnd;
    const float xs = xForBeat (sampleStart);
    // This uses the stored end without the cap of resolvedSampleEnd(). If the length has shrunk
    // below it, xe lies beyond the right edge, so neither the right-hand scrim nor the end marker
    // is drawn.
    const float xe = xForBeat (sampleEnd < 0.0 ? len : sampleEnd);
    const auto scrim = ZarpoLookAndFeel::getOverlayScrim();
    g.setColour (scrim.withMultipliedAlpha (1.4f));
    if (xs > waveArea.getX())
        g.fillRect (waveArea.withRight (xs));
    if (xe < waveArea.getRight())
        g.fillRect (waveArea.withLeft (xe));
    g.setColour (ZarpoLookAndFeel::getWaveformMarker().withAlpha (0.7f));
    if (sampleStart > 0.0)
    {
        g.fillRect (juce::Rectangle<float> (xs - 0.75f, waveArea.getY(), 1.5f, waveArea.getHeight()));
        g.fillRect (juce::Rectangle<float> (xs, waveArea.getBottom() - 6.0f, 6.0f, 6.0f));
    }
    if (resolvedSampleEnd() < len)
    {
        g.fillRect (juce::Rectangle<float> (xe - 0.75f, waveArea.getY(), 1.5f, waveArea.getHeight()));
        g.fillRect (juce::Rectangle<float> (xe - 6.0f, waveArea.getBottom() - 6.0f, 6.0f, 6.0f));
    }

    g.setColour (ZarpoLookAndFeel::getSurfaceColour().darker (0.3f));
    g.fillRect (rulerArea);
    // Clamped so that a loop bound left beyond the current length still shows its handle at the
    // edge of the view.
    const float xl = juce::jlimit (area.getX(), area.getRight(), xForBeat (waveform->loopStart));
    const float xr = juce::jlimit (area.getX(), area.getRight(), xForBeat (resolvedLoopEnd()));
    const auto accent = ZarpoLookAndFeel::getAccentColour();
    if (xr > xl)
    {
        const auto loopRect = rulerArea.withLeft (xl).withRight (xr);
        if (loopIsUserSet())
        {
            g.setColour (accent.withAlpha (0.5f));
            g.fillRect (loopRect);
            g.setColour (accent.withAlpha (0.8f));
            g.drawRect (loopRect, 1.5f);
        }
        else
        {
            g.setColour (accent.withAlpha (0.2f));
            g.fillRect (loopRect);
        }
    }
    g.setColour (ZarpoLookAndFeel::getTextColour().withAlpha (0.7f));
    if (xl >= area.getX() - 6.0f && xl <= area.getRight() + 6.0f)
    {
        juce::Path handle;
        handle.addTriangle (xl, rulerArea.getY(), xl + 6.0f, rulerArea.getCentreY(), xl, rulerArea.getBottom());
        g.fillPath (handle);
    }
    if (xr >= area.getX() - 6.0f && xr <= area.getRight() + 6.0f)
    {
        juce::Path handle;
        handle.addTriangle (xr, rulerArea.getY(), xr - 6.0f, rulerArea.getCentreY(), xr, rulerArea.getBottom());
        g.fillPath (handle);
    }

    // A second, lighter scrim covers what lies inside the sample region but outside the loop.
    // Cut-off audio thus looks darkest, unlooped audio dimmer and the loop itself clear.
    g.setColour (scrim.withMultipliedAlpha (0.75f));
    if (xl > xs)
        g.fillRect (juce::Rectangle<float> (xs, waveArea.getY(), xl - xs, waveArea.getHeight()));
    if (xe > xr)
        g.fillRect (juce::Rectangle<float> (xr, waveArea.getY(), xe - xr, waveArea.getHeight()));

    g.setColour (accent.withAlpha (0.6f));
    g.fillRect (juce::Rectangle<float> (xl - 0.75f, waveArea.getY(), 1.5f, waveArea.getHeight()));
    g.fillRect (juce::Rectangle<float> (xr - 0.75f, waveArea.getY(), 1.5f, waveArea.getHeight()));

    if (scribbleMode && playPosition != nullptr)
    {
        // The value is a fraction of the full width, and 0 and 1 themselves draw no line. A
        // relaxed load is enough because this single number is used for drawing and orders no
        // other data.
        const float p = playPosition->load (std::memory_order_relaxed);
        if (p > 0.0f && p < 1.0f)
        {
            g.setColour (ZarpoLookAndFeel::getWaveformPlayhead());
            g.fillRect (juce::Rectangle<float> (area.getX() + p * area.getWidth() - 1.0f, waveArea.getY(), 2.0f, waveArea.getHeight()));
        }
    }

    for (int i = 0; i < Waveform::numLanes; ++i)
    {
        // Uses the positions the timer last stored, as fractions of the width, so the lines drawn
        // belong to the same reading that caused the repaint. A position of 0 draws nothing.
        const double p = lastPositions[(size_t) i];
        if (waveform->lanes[(size_t) i].enabled.load() && p > 0.0)
        {
            g.setColour (laneColour (i).withAlpha (0.8f));
            g.fillRect (juce::Rectangle<float> (area.getX() + (float) p * area.getWidth() - 1.0f, waveArea.getY(), 2.0f,
                                                waveArea.getHeight()));
        }
    }
}

// In scribble mode each tick repaints, because the play position is read during painting and not
// compared here. Otherwise a repaint happens only when a lane has moved by more than 1e-9, which
// spares redrawing the waveform while playback rests.
void WaveformEditorPanel::WaveformDisplay::timerCallback()
{
    if (waveform == nullptr)
        return;
    if (scribbleMode)
    {
        ++timerRepaints;
        repaint();
        return;
    }
    const auto positions = waveform->getLaneVisualStates();
    bool moved = false;
    for (size_t i = 0; i < positions.size(); ++i)
        if (std::abs (positions[i] - lastPositions[i]) > 1e-9)
            moved = true;
    if (moved)
    {
        lastPositions = positions;
        ++timerRepaints;
        repaint();
    }
}

// Chooses what the following drag will edit. In scribble mode the whole area scrubs; otherwise the
// ruler holds the loop handles and the area below it the sample handles. A press away from the
// handles leaves the mode at None, except where it creates a loop.
void WaveformEditorPanel::WaveformDisplay::mouseDown (const juce::MouseEvent& e)
{
    if (waveform == nullptr || waveform->length <= 0.0)
        return;
    const auto area = getArea();
    if (scribbleMode)
    {
        dragMode = DragMode::Scrub;
        // The pointer is sent as fractions from 0 to 1 of the area, with y counted from the top.
        // The divisor is at least 1, so a collapsed display cannot cause a division by zero.
        if (onScrub)
            onScrub (juce::jlimit (0.0f, 1.0f, (e.position.x - area.getX()) / juce::jmax (1.0f, area.getWidth())),
                     juce::jlimit (0.0f, 1.0f, (e.position.y - area.getY()) / juce::jmax (1.0f, area.getHeight())), true);
        return;
    }
    const double len = waveform->length;
    const float x = e.position.x;
    if (e.position.y < area.getY() + rulerHeight)
    {
        const float xl = xForBeat (waveform->loopStart);
        // The start handle is tested first, so it wins when both handles lie within 6 px of the
        // pointer.
        if (std::abs (x - xl) <= 6.0f)
        {
            dragMode = DragMode::LoopStart;
            grabbedValue = waveform->loopStart;
        }
        else if (std::abs (x - xForBeat (resolvedLoopEnd())) <= 6.0f)
        {
            dragMode = DragMode::LoopEnd;
            grabbedValue = resolvedLoopEnd();
        }
        else if (! loopIsUserSet())
        {
            // A click on the ruler creates a one-beat loop at the nearest quarter beat and goes on
            // as a drag of its end, so one gesture sets both place and size. With length 8, a
            // click at 2.6 gives 2.5 to 3.5, and one at 7.6 gives 7.5 to 8, capped by the length.
            const double s = juce::jlimit (0.0, len, quarterRound (beatForX (x)));
            waveform->loopStart = s;
            waveform->loopEnd = juce::jmin (len, s + 1.0);
            dragMode = DragMode::LoopEnd;
            grabbedValue = waveform->loopEnd;
            repaint();
        }
        return;
    }
    const float xs = xForBeat (waveform->sampleStart);
    const float xe = xForBeat (waveform->sampleEnd < 0.0 ? len : (double) waveform->sampleEnd);
    // The conditions here and for the end below match those under which paint() draws the markers,
    // so a handle that is not visible cannot be grabbed by accident.
    if (waveform->sampleStart > 0.0 && std::abs (x - xs) <= 8.0f)
    {
        dragMode = DragMode::SampleStart;
        grabbedValue = waveform->sampleStart;
    }
    else if (resolvedSampleEnd() < len && std::abs (x - xe) <= 8.0f)
    {
        dragMode = DragMode::SampleEnd;
        grabbedValue = resolvedSampleEnd();
    }
}

// Writes the bound into the node as the pointer moves but fires no region callback. Resyncing
// playback and notifying the owner wait for mouseUp(), so a drag counts as one edit.
void WaveformEditorPanel::WaveformDisplay::mouseDrag (const juce::MouseEvent& e)
{
    if (waveform == nullptr)
        return;
    const auto area = getArea();
    if (dragMode == DragMode::Scrub)
    {
        if (onScrub)
            onScrub (juce::jlimit (0.0f, 1.0f, (e.position.x - area.getX()) / juce::jmax (1.0f, area.getWidth())),
                     juce::jlimit (0.0f, 1.0f, (e.position.y - area.getY()) / juce::jmax (1.0f, area.getHeight())), true);
        return;
    }
    if (dragMode == DragMode::None)
        return;
    const double len = waveform->length;
    const double p = beatForX (e.position.x);
    // Loop bounds move in quarter beats (q), sample bounds move freely (c). With length 8, a
    // pointer at beat 3.1 gives q = 3 and c = 3.1, and one at beat 9 gives 8 for both.
    const double q = p < 0.0 ? 0.0 : juce::jmin (len, quarterRound (p));
    const double c = juce::jlimit (0.0, len, p);
    switch (dragMode)
    {
        case DragMode::LoopStart:
        {
            const auto bounds = dragBounds (DragMode::LoopStart);
            waveform->loopStart = juce::jmax (waveform->sampleStart, juce::jmin (bounds.getEnd(), q));
            break;
        }
        case DragMode::LoopEnd:
        {
            const double end = juce::jmin (resolvedSampleEnd(), juce::jmax ((double) waveform->loopStart + 0.25, q));
            // An end within 0.01 beat of the length is stored as -1, so it keeps following the end
            // when the length changes. With length 8, an end at 8 becomes -1, while one held at 6
            // by the sample end stays 6.
            waveform->loopEnd = end >= len - 0.01 ? -1.0 : end;
            break;
        }
        case DragMode::SampleStart:
        {
            // Stays a quarter beat before the sample end, and the outer limit of 0 wins when the
            // region is too short for that. The loop start is then pushed along, so it is not left
            // in front of the sample region.
            waveform->sampleStart = juce::jmax (0.0, juce::jmin (resolvedSampleEnd() - 0.25, c));
            if (waveform->loopStart < waveform->sampleStart)
                waveform->loopStart = waveform->sampleStart;
            break;
        }
        case DragMode::SampleEnd:
        {
            const double end = juce::jmax (waveform->sampleStart + 0.25, c);
            waveform->sampleEnd = end >= len - 0.01 ? -1.0 : end;
            break;
        }
        case DragMode::None:
        case DragMode::Scrub:
            break;
    }
    repaint();
}

// Ends the drag: snaps the moved bound, repaints, then notifies. A sample bound fires both
// callbacks and a loop bound just onRegionChanged, while a release without a drag mode fires
// neither.
void WaveformEditorPanel::WaveformDisplay::mouseUp (const juce::MouseEvent& e)
{
    if (waveform == nullptr)
    {
        dragMode = DragMode::None;
        return;
    }
    const auto mode = dragMode;
    // Cleared before the callbacks run, so code they reach finds the display idle; the local copy
    // still says what was dragged.
    dragMode = DragMode::None;
    if (mode == DragMode::Scrub)
    {
        const auto area = getArea();
        // The final false marks the release, the one scrub call that tells the receiver the
        // gesture has ended.
        if (onScrub)
            onScrub (juce::jlimit (0.0f, 1.0f, (e.position.x - area.getX()) / juce::jmax (1.0f, area.getWidth())),
                     juce::jlimit (0.0f, 1.0f, (e.position.y - area.getY()) / juce::jmax (1.0f, area.getHeight())), false);
        return;
    }
    if (mode == DragMode::None)
        return;

    // The snap keeps the value inside the bounds the drag used.
    const auto bounds = dragBounds (mode);
    // Cutting at a zero crossing avoids a click at the edge of the region. The nearest crossing
    // may lie outside the allowed range: with a range of 1 to 3.75, one at 3.8 is brought back to
    // 3.75.
    auto snap = [this, &bounds] (double value) { return bounds.clipValue (waveform->findNearestZeroCrossing (value)); };
    switch (mode)
    {
        case DragMode::LoopStart:
            waveform->loopStart = snap (waveform->loopStart);
            break;
        case DragMode::LoopEnd:
            // An open end of -1 is skipped here and for the sample end. Snapping it would turn "up
            // to the end" into a fixed beat.
            if (waveform->loopEnd >= 0.0)
                waveform->loopEnd = snap (waveform->loopEnd);
            break;
        case DragMode::SampleStart:
            waveform->sampleStart = snap (waveform->sampleStart);
            // Snapping can move the sample start past the loop start again, so the push made
            // during the drag is repeated.
            if (waveform->sampleStart > waveform->loopStart)
                waveform->loopStart = waveform->sampleStart;
            break;
        case DragMode::SampleEnd:
            if (waveform->sampleEnd >= 0.0)
                waveform->sampleEnd = snap (waveform->sampleEnd);
            break;
        case DragMode::None:
        case DragMode::Scrub:
            break;
    }
    repaint();
    if ((mode == DragMode::SampleStart || mode == DragMode::SampleEnd) && onSampleRangeChanged)
        onSampleRangeChanged();
    if (onRegionChanged)
        onRegionChanged();
}

//==============================================================================
WaveformEditorPanel::WaveformEditorPanel (CompositionNode* nodeToEdit) : NodeEditorPanel (nodeToEdit), youTube (*this)
{
    // A node of another type gives null. The panel still builds its controls, and its handlers
    // return early as long as there is no waveform.
    waveform = dynamic_cast<Waveform*> (nodeToEdit);
    display.setWaveform (waveform);
    // Shared by both region callbacks of the display. It passes false to onNodeEdited, as the lane
    // strips do, whereas the toolbar edits pass true.
    auto regionEdited = [this]
    {
        resync();
        if (onNodeEdited)
            onNodeEdited (false);
    };
    display.onRegionChanged = regionEdited;
    display.onSampleRangeChanged = regionEdited;
    display.onScrub = [this] (float x, float y, bool down) { handleScrub (x, y, down); };
    addAndMakeVisible (display);

    audioeditortools::addLoadButtons (*this, "Random wave from the library");
    toolbar.addButton ("Reset", "Reset the loop region", [this] { resetRegion(); });
    toolbar.addButton ("/2", "Halve the loop length", [this] { halveLength(); })->setTitle ("Halve Duration");
    toolbar.addButton ("x2", "Double the loop length", [this] { doubleLength(); })->setTitle ("Double Duration");
    stretchButton = toolbar.addButton ("Repitch", "Repitch playback to the project tempo", [this] { toggleStretchMode(); }, 60);
    stretchButton->setTitle ("Stretch Mode");
    toolbar.addSeparator();
    routingButton = toolbar.addButton ("Merged", "Toggle merged or per-lane output routing", [this] { toggleOutputRouting(); }, 60);
    routingButton->setTitle ("Toggle Routing View");
    toolbar.addButton ("To Slicer", "Send this audio to a Slicer node", [this] { convertToSlicer(); })->setTitle ("Convert to Slicer");
    scribbleButton = audioeditortools::addScribbleButton (*this);
    addAndMakeVisible (toolbar);

    // The node is looked up through the panel when the function is called, not captured now, so
    // the button keeps working on the right node after setNode().
    audioeditortools::setUpWavButton (*this, "Save WAV", [this] { return waveform; });

    audioeditortools::setUpWindowSlider (windowSlider, *this, [this] { return findScribble(); });
    audioeditortools::setUpRecordButton (recordButton, *this);

    for (int i = 0; i < Waveform::numLanes; ++i)
    {
        auto& strip = strips[(size_t) i];
        strip = std::make_unique<WaveLaneControlStrip> (i);
        // The strip has already changed the lane by the time this runs; the panel's part is to
        // resync playback, notify the owner and redraw the lane lines.
        strip->onLaneChanged = [this]
        {
            resync();
            if (onNodeEdited)
                onNodeEdited (false);
            display.repaint();
        };
        strip->setWaveform (waveform);
        addAndMakeVisible (*strip);
    }
    // Comes last because it sets the captions of the routing and stretch buttons, which must exist
    // by then.
    updateFromWaveform();
}

// Does not go through disarmScribble(), which would load an unfinished take into the node and
// rebuild its tracks while the panel is being destroyed.
WaveformEditorPanel::~WaveformEditorPanel()
{
    if (scribbleArmed)
    {
        // Closing the panel drops a take that was never finished.
        scribbleArmed = false;
        audioeditortools::leaveScribble (display, project, waveform);
    }
}

// The display and the strips keep their own raw pointers to the node, so they must be switched
// together with the panel's; one left out would go on editing the old node. Another node type
// clears them all to null.
void WaveformEditorPanel::setNode (CompositionNode* newNode)
{
    NodeEditorPanel::setNode (newNode);
    waveform = dynamic_cast<Waveform*> (newNode);
    display.setWaveform (waveform);
    for (auto& strip : strips)
        strip->setWaveform (waveform);
    display.repaint();
    updateFromWaveform();
}

void WaveformEditorPanel::updateFromWaveform()
{
    if (waveform == nullptr)
        return;
    routingButton->setButtonText (waveform->outputRouting != 0 ? "Per-Lane" : "Merged");
    stretchButton->setButtonText (waveform->timeStretchMode == 1 ? "Stretch" : "Repitch");
    for (auto& strip : strips)
        strip->updateFromLane();
}

// Passes the edited node to the project so that playback picks up the change. Without a project
// the edit stays in the node and nothing else happens.
void WaveformEditorPanel::resync()
{
    if (project != nullptr && waveform != nullptr)
        project->syncWaveformPlayback (waveform);
}

//==============================================================================
void WaveformEditorPanel::mouseDown (const juce::MouseEvent& e)
{
    audioeditortools::reportRecordArm (e, recordButton, waveform, onRecordArmChanged, true);
}

void WaveformEditorPanel::mouseUp (const juce::MouseEvent& e)
{
    audioeditortools::reportRecordArm (e, recordButton, waveform, onRecordArmChanged, false);
}

void WaveformEditorPanel::setRecordButtonState (bool on) { audioeditortools::setRecordButtonState (recordButton, on); }

//==============================================================================
void WaveformEditorPanel::clearRegion()
{
    // Start 0 with end -1 stands for the whole audio whatever its length. The caller must have
    // checked the node for null and has to resync and notify afterwards.
    waveform->sampleStart = 0.0;
    waveform->sampleEnd = -1.0;
    waveform->loopStart = 0.0;
    waveform->loopEnd = -1.0;
}

void WaveformEditorPanel::afterRegionEdit()
{
    resync();
    display.repaint();
    if (onNodeEdited)
        onNodeEdited (true);
}

void WaveformEditorPanel::resetRegion()
{
    if (waveform == nullptr)
        return;
    clearRegion();
    afterRegionEdit();
}

void WaveformEditorPanel::halveLength()
{
    if (waveform == nullptr)
        return;
    // Halves down to a floor of one beat: 8 gives 4, 1.5 gives 1. The bounds keep their beat
    // numbers, so they mark another place in the audio: beat 2 is a quarter of the way through 8
    // beats but halfway through 4.
    waveform->length = juce::jmax (0.5 * waveform->length, 1.0);
    afterRegionEdit();
}

void WaveformEditorPanel::doubleLength()
{
    if (waveform == nullptr)
        return;
    waveform->length = 2.0 * waveform->length;
    afterRegionEdit();
}

void WaveformEditorPanel::toggleStretchMode()
{
    if (waveform == nullptr)
        return;
    waveform->timeStretchMode = waveform->timeStretchMode == 0 ? 1 : 0;
    updateFromWaveform();
    resync();
    if (onNodeEdited)
        onNodeEdited (true);
}

void WaveformEditorPanel::toggleOutputRouting()
{
    if (waveform == nullptr)
        return;
    // Switches between 0 and 1. The captions are refreshed before the callback, and unlike the
    // other toolbar edits this one does not call resync(); the change goes out through
    // onRoutingChanged.
    waveform->outputRouting = waveform->outputRouting == 0 ? 1 : 0;
    updateFromWaveform();
    if (onRoutingChanged)
        onRoutingChanged (waveform);
    if (onNodeEdited)
        onNodeEdited (true);
}

//==============================================================================
bool WaveformEditorPanel::beginReplace()
{
    // First half of an audio swap: playback stops and the node's tracks are removed before the
    // audio under them changes. The node must not be null. The result has to reach
    // finishReplace(), which resumes playback if it was running.
    const bool wasPlaying = audioactions::stopForReplace (project, onBeforeTracksRebuilt);
    if (project != nullptr)
        project->removeWaveformTracks (*waveform);
    return wasPlaying;
}

// Second half of the swap, run after the new audio is loaded. Tracks are wired up before their
// routing is updated, and playback resumes last so that it starts on complete tracks. Resetting
// the display also drops a drag still in progress.
void WaveformEditorPanel::finishReplace (bool wasPlaying)
{
    updateHeaderLabels();
    display.setWaveform (waveform);
    if (project != nullptr)
    {
        project->wireUpWaveform (waveform);
        project->updateWaveformRouting (waveform);
        if (wasPlaying)
            project->play();
    }
    if (onNodeEdited)
        onNodeEdited (true);
}

void WaveformEditorPanel::loadAudioFile (const juce::File& file)
{
    if (waveform == nullptr)
        return;
    // Checked before beginReplace(), so a file that cannot be read leaves playback, tracks and the
    // current audio as they were.
    if (! audioactions::isReadableOrReported (file, onStatusMessage))
        return;
    const bool wasPlaying = beginReplace();
    waveform->loadAudioFile (file);
    // Fitting the length to beats needs a tempo, so without a project the length stays as the load
    // left it.
    if (project != nullptr)
        waveform->snapBeatLength (project->getTempo());
    finishReplace (wasPlaying);
}

void WaveformEditorPanel::loadClip (const WaveClipLibrary::WaveClipInfo& clip)
{
    if (waveform == nullptr || clip.data == nullptr || clip.size <= 0)
        return;
    const bool wasPlaying = beginReplace();
    waveform->loadFromMemory (clip.data, clip.size, clip.displayName);
    // The id and name are set after the load, so whatever the load does to these fields, the
    // clip's own values remain.
    waveform->presetWaveId = clip.id;
    waveform->name = clip.displayName;
    finishReplace (wasPlaying);
}

void WaveformEditorPanel::showLoadFileDialog() { audioactions::loadFileFromDialog (*this); }

void WaveformEditorPanel::showWaveLibraryMenu() { audioactions::loadClipFromLibraryMenu (*this); }

void WaveformEditorPanel::randomizeWave()
{
    if (waveform != nullptr)
        audioeditortools::loadRandomClip (*this);
}

bool WaveformEditorPanel::isInterestedInFileDrag (const juce::StringArray& files) { return audioactions::anyAudioFile (files); }

void WaveformEditorPanel::filesDropped (const juce::StringArray& files, int, int)
{
    audioactions::loadFirstDroppedAudioFile (*this, files);
}

void WaveformEditorPanel::showYouTubeSliceDialog() { audioeditortools::showYouTubeDialog (*this); }

void WaveformEditorPanel::startYouTubeSlice (const juce::String& input)
{
    if (waveform == nullptr)
        return;
    // Without a project there is no tempo to ask for, so 120 is used.
    const double tempo = project != nullptr ? project->getTempo() : 120.0;
    youTube.start (input, waveform->length, tempo, [this] (const YouTubeSlicer::Result& result)
    {
        // Tested again because the panel may have been given a different node between the request
        // and its result.
        if (waveform == nullptr)
            return;
        if (! audioactions::isReadableOrReported (result.file, onStatusMessage))
            return;
        const bool wasPlaying = beginReplace();
        waveform->loadAudioFile (result.file);
        // The old bounds belonged to the previous audio, so the new slice starts with its whole
        // range open.
        clearRegion();
        waveform->name = result.title.isNotEmpty() ? result.title : result.file.getFileNameWithoutExtension();
        finishReplace (wasPlaying);
    });
}

//==============================================================================
ScribblePlugin* WaveformEditorPanel::findScribble() const
{
    // Asked of the project at each use instead of being stored, because replacing the audio
    // removes the node's tracks and a kept pointer could outlive its plugin. Null means there is
    // no project, node or plugin.
    return project != nullptr && waveform != nullptr ? project->findScribblePlugin (waveform) : nullptr;
}

void WaveformEditorPanel::armScribble()
{
    if (waveform == nullptr || project == nullptr || ! waveform->getAudioFile().existsAsFile())
        return;
    scribbleArmed = true;
    display.scribbleMode = true;
    // The plugin has to be inserted before the next line, where findScribble() looks it up to
    // apply the window size.
    project->insertScribblePlugin (waveform);
    audioeditortools::applyWindowSize (findScribble(), windowSlider);
    audioeditortools::showScribbleArmed (*scribbleButton, windowSlider, true);
    resized();
}

void WaveformEditorPanel::disarmScribble()
{
    // The capture lives in the plugin, so a take with recorded samples is turned into the node's
    // audio before leaveScribble() runs. An empty capture is skipped and the node keeps its audio.
    if (project != nullptr && waveform != nullptr)
        if (auto* scribble = findScribble(); scribble != nullptr && scribble->getCaptureWritePos() > 0)
            finalizeScribble();
    scribbleArmed = false;
    audioeditortools::leaveScribble (display, project, waveform);
    audioeditortools::showScribbleArmed (*scribbleButton, windowSlider, false);
    resized();
    display.repaint();
}

void WaveformEditorPanel::handleScrub (float x, float y, bool down) { audioeditortools::scrub (findScribble(), x, y, down); }

// Writes the captured take to a file and makes that file the node's audio. The write comes before
// beginReplace() because the plugin pointer should not be used once the tracks are removed. An
// empty File means nothing was written, and the node is left untouched.
void WaveformEditorPanel::finalizeScribble()
{
    auto* scribble = findScribble();
    if (scribble == nullptr || scribble->getCaptureWritePos() <= 0)
        return;
    const auto take = audioeditortools::writeScribbleTake (*scribble);
    if (take == juce::File())
        return;
    const bool wasPlaying = beginReplace();
    waveform->loadAudioFile (take);
    display.setWaveform (waveform);
    if (project != nullptr)
    {
        project->wireUpWaveform (waveform);
        project->updateWaveformRouting (waveform);
        if (wasPlaying)
            project->play();
    }
    if (onNodeEdited)
        onNodeEdited (true);
}

//==============================================================================
bool WaveformEditorPanel::writeRegionToWav (const juce::File& target) const
{
    // Exports the part where the sample and loop regions overlap, read from the source file. Lane
    // speed, level and direction are not applied. It returns false when there is no node, no
    // readable audio or nothing in the region.
    if (waveform == nullptr)
        return false;
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (waveform->getAudioFile()));
    const double len = waveform->length;
    if (reader == nullptr || len <= 0.0 || reader->lengthInSamples <= 0)
        return false;
    const auto total = (double) reader->lengthInSamples;
    const double sampleEnd = waveform->sampleEnd;
    const double resolvedEnd = sampleEnd < 0.0 ? len : juce::jmin (sampleEnd, len);
    // Beats turn into samples by their share of the length. With 8 beats over 384000 samples,
    // loopStart 2 and loopEnd 6, the first sample is 96000, the end is 288000 and the count is
    // 192000.
    const auto first = (juce::int64) (juce::jmax (waveform->sampleStart, (double) waveform->loopStart) / len * total);
    double endBeat = len;
    if (waveform->loopEnd >= 0.0)
        endBeat = juce::jmin (resolvedEnd, (double) waveform->loopEnd);
    else if (sampleEnd >= 0.0)
        endBeat = juce::jmin (sampleEnd, len);
    const auto count = (juce::int64) (endBeat / len * total) - first;
    // The buffer takes its size as an int, so a longer region is refused before the cast could
    // overflow. A count below 1 means that the start lies at or behind the end.
    if (count < 1 || count > std::numeric_limits<int>::max())
        return false;
    juce::AudioBuffer<float> audio ((int) reader->numChannels, (int) count);
    reader->read (&audio, 0, (int) count, first, true, true);
    return audioactions::writeWavAtomically (target, audio, (int) count, waveform->audioSampleRate);
}

void WaveformEditorPanel::showSaveWavDialog()
{
    if (waveform == nullptr || ! waveform->getAudioFile().existsAsFile())
        return;
    audioeditortools::saveWavFromDialog (*this, waveform->name, "export.wav", [] (WaveformEditorPanel& panel, const juce::File& chosen)
    {
        // A node gone since the dialog opened has nothing to save and nothing to report.
        return panel.waveform == nullptr || panel.writeRegionToWav (chosen);
    });
}

void WaveformEditorPanel::convertToSlicer()
{
    // The slicer receives the whole source file, not the region chosen here.
    if (waveform != nullptr && waveform->getAudioFile().existsAsFile() && onConvertToSlicer)
        onConvertToSlicer (waveform->getAudioFile());
}

//==============================================================================
void WaveformEditorPanel::paint (juce::Graphics& g)
{
    NodeEditorPanel::paint (g);
    // The separator positions come from the last resized(), which clears and refills the list with
    // each layout.
    audioactions::paintSeparators (g, getContentBounds(), separators);
}

void WaveformEditorPanel::resized()
{
    NodeEditorPanel::resized();
    separators.clear();
    const auto content = getContentBounds();
    const int bodyTop = audioactions::layoutTopRow (content, recordButton, wavButton, toolbar, &windowSlider, separators);
    const int remaining = juce::jmax (0, content.getBottom() - bodyTop);
    // The strips sit at the bottom and share what is left below the top row when four full rows do
    // not fit. With 50 px left in that case, a strip gets 50 / 4 = 12 px and the four take 48.
    const int block = juce::jmin (4 * stripRowHeight, remaining);
    const int stripHeight = juce::jmin (stripRowHeight, block / 4);
    int y = content.getBottom() - stripHeight * 4;
    for (auto& strip : strips)
    {
        strip->setBounds (content.getX(), y, content.getWidth(), stripHeight);
        y += stripHeight;
    }
    const int stripsTop = content.getBottom() - stripHeight * 4;
    // The display takes the rest above the strips, less a 4 px gap. In the 50 px case that would
    // be 2 - 4, so the height is held at 0.
    display.setBounds (content.getX(), bodyTop, content.getWidth(), juce::jmax (0, stripsTop - 4 - bodyTop));
}
} // namespace zarpo
