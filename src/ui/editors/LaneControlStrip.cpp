/*
 * Runs the row of controls for one lane of a Pattern, writing user input straight into the lane
 * and reading the lane back to draw itself. Handlers for direction and on/off meet in
 * applyChanges(), which switches the lane at once or leaves a pending change when another lane
 * plays. A pending change is watched by the timer, which blinks the button and applies the switch
 * itself if the transport is stopped. Handlers that touch the lane do nothing while the pattern is
 * null, and onLaneChanged reports their edits.
 */
#include "ui/editors/LaneControlStrip.h"

#include "composition/Pattern.h"
#include "ui/editors/LaneSettingsContent.h"

namespace zarpo
{
namespace
{
juce::String glyph (juce::juce_wchar codePoint) { return juce::String::charToString (codePoint); }
// Same order as speeds in the header: entry i is the caption of the button that sets speeds[i].
const char* const speedTexts[] = { "1/4", "1/2", "1", "2" };
} // namespace

LaneControlStrip::LaneControlStrip (int index) : laneIndex (juce::jlimit (0, Pattern::numLanes - 1, index))
{
    enableButton.setButtonText (juce::String (laneIndex + 1));
    // The button flips its state before onClick runs, so applyChanges() reads the requested state,
    // not the current one.
    enableButton.setClickingTogglesState (true);
    enableButton.setColour (juce::TextButton::buttonOnColourId, getLaneColour().withAlpha (0.6f));
    enableButton.onClick = [this] { applyChanges(); };
    addAndMakeVisible (enableButton);

    directionBox.addItem ("Fwd", 1);
    directionBox.addItem ("Rev", 2);
    directionBox.addItem ("Pend", 3);
    directionBox.setJustificationType (juce::Justification::centredLeft);
    directionBox.onChange = [this] { applyChanges(); };
    addAndMakeVisible (directionBox);

    octaveDownButton.setButtonText (glyph (0xE313));
    octaveDownButton.onClick = [this] { shiftOctave (-12); };
    addAndMakeVisible (octaveDownButton);
    octaveUpButton.setButtonText (glyph (0xE316));
    octaveUpButton.onClick = [this] { shiftOctave (12); };
    addAndMakeVisible (octaveUpButton);

    for (size_t i = 0; i < speedButtons.size(); ++i)
    {
        speedButtons[i].setButtonText (speedTexts[i]);
        speedButtons[i].onClick = [this, i]
        {
            if (pattern == nullptr)
                return;
            // The speed buttons don't toggle by themselves; updateFromLane() moves the highlight
            // after the ratio is stored.
            pattern->lanes[(size_t) laneIndex].speedRatio = speeds[i];
            updateFromLane();
            laneChanged();
        };
        addAndMakeVisible (speedButtons[i]);
    }

    settingsButton.setButtonText (glyph (0xE8B8));
    settingsButton.onClick = [this] { showSettingsPopup(); };
    addAndMakeVisible (settingsButton);
}

// The open call-out holds a callback that captures this strip, so it has to be cut off before the
// strip goes.
LaneControlStrip::~LaneControlStrip()
{
    stopTimer();
    closeSettings();
}

juce::Colour LaneControlStrip::getLaneColour() const
{
    return juce::Colour (Pattern::laneColours[(size_t) laneIndex]);
}

void LaneControlStrip::closeSettings()
{
    // The call-out outlives a click elsewhere only until it is dismissed; it must not write meanwhile.
    if (auto* content = openSettings.getComponent())
    {
        // Detaching comes before dismissing, so the content can no longer write even if its box
        // lingers or isn't found.
        content->detach();
        if (auto* box = content->findParentComponentOfClass<juce::CallOutBox>())
            box->dismiss();
    }
    openSettings = nullptr;
}

void LaneControlStrip::laneChanged()
{
    if (onLaneChanged)
        onLaneChanged();
}

void LaneControlStrip::setPattern (Pattern* newPattern)
{
    // Setting the same pattern again keeps an open call-out; a different one closes it, as its
    // content points into the old pattern.
    if (newPattern != pattern)
        closeSettings();
    pattern = newPattern;
    updateFromLane();
}

// Copies the lane into the controls without notifications, so a refresh never runs applyChanges()
// and writes back.
void LaneControlStrip::updateFromLane()
{
    if (pattern == nullptr)
        return;
    const auto& lane = pattern->lanes[(size_t) laneIndex];
    enableButton.setToggleState (lane.enabled.load(), juce::dontSendNotification);
    const int direction = lane.direction.load();
    if (direction >= 0 && direction <= 2)
        directionBox.setSelectedId (direction + 1, juce::dontSendNotification);
    // A ratio set in the call-out may match no button: 0.75 is 0.25 away from 1/2 and from 1, so
    // none lights up. The tolerance of 0.01 absorbs float rounding.
    for (size_t i = 0; i < speedButtons.size(); ++i)
        speedButtons[i].setToggleState (std::abs (lane.speedRatio.load() - speeds[i]) < 0.01f, juce::dontSendNotification);

    const int pending = lane.pendingChange.load();
    // A lane waiting to switch on is already shown at full strength; one waiting to switch off
    // stays so until it is really off.
    const float alpha = lane.enabled.load() || pending == PlayheadLane::enableAtNextBeat ? 1.0f : 0.4f;
    for (juce::Component* c : { (juce::Component*) &directionBox, (juce::Component*) &octaveDownButton, (juce::Component*) &octaveUpButton,
                                (juce::Component*) &settingsButton })
        c->setAlpha (alpha);
    for (auto& b : speedButtons)
        b.setAlpha (alpha);
    // While a change is pending, the blink in timerCallback() owns this button's alpha, so it is
    // left alone here.
    if (pending == PlayheadLane::noChange)
        enableButton.setAlpha (1.0f);
    repaint();
}

// Starts the lane from the loop start of the active state, with no notes left over from its last
// run. The caller must have checked that the pattern is not null.
void LaneControlStrip::switchOnNow()
{
    // Held to the end of the function, so other holders of this lock never meet a lane that is
    // enabled but only half reset.
    CompositionNode::ScopedConnectionLock lock (*pattern);
    auto& lane = pattern->lanes[(size_t) laneIndex];
    // The stored state index is clamped because it is used to index states twice below.
    const int active = juce::jlimit (0, Pattern::maxStates - 1, pattern->activeState.load());
    lane.enabled = true;
    lane.position = pattern->states[(size_t) active].loopStart;
    lane.lastPosition = pattern->states[(size_t) active].loopStart;
    lane.movingForward = true;
    lane.activeNotes.clear();
    lane.soundingCount = 0;
}

void LaneControlStrip::applyChanges()
{
    if (pattern == nullptr)
        return;
    auto& lane = pattern->lanes[(size_t) laneIndex];
    // Ids are one above the stored direction, since a combo box uses 0 for no selection: "Pend"
    // has id 3 and stores 2. With nothing selected the direction stays.
    if (const int id = directionBox.getSelectedId(); id >= 1 && id <= 3)
        lane.direction = id - 1;

    const bool want = enableButton.getToggleState();
    if (want != lane.enabled.load())
    {
        bool otherPlaying = false;
        for (int i = 0; i < Pattern::numLanes; ++i)
            otherPlaying = otherPlaying || (i != laneIndex && pattern->lanes[(size_t) i].enabled.load());

        // A click during a pending change takes it back: the lane keeps its present state and the
        // blinking stops.
        if (lane.pendingChange.load() != PlayheadLane::noChange)
        {
            lane.pendingChange = (int) PlayheadLane::noChange;
            enableButton.setToggleState (lane.enabled.load(), juce::dontSendNotification);
            stopTimer();
            blinkPhase = false;
        }
        else if (otherPlaying)
        {
            // Another lane is playing: the switch waits for the beat so the lanes stay in step.
            lane.pendingChange = want ? (int) PlayheadLane::enableAtNextBeat : (int) PlayheadLane::disableAtNextBeat;
            // The button returns to the lane's real state until the switch happens. Otherwise a
            // change of direction meanwhile would look like a second click and cancel the pending
            // switch.
            enableButton.setToggleState (lane.enabled.load(), juce::dontSendNotification);
            pendingSince = nowMs();
            // Eight ticks a second give a blink step about every 125 ms and also check the
            // one-second fallback.
            startTimerHz (8);
        }
        else if (want)
        {
            switchOnNow();
        }
        else
        {
            CompositionNode::ScopedConnectionLock lock (*pattern);
            lane.enabled = false;
        }
    }
    updateFromLane();
    laneChanged();
}

void LaneControlStrip::timerCallback()
{
    if (pattern == nullptr)
    {
        stopTimer();
        return;
    }
    auto& lane = pattern->lanes[(size_t) laneIndex];
    const int pending = lane.pendingChange.load();
    if (pending != PlayheadLane::noChange)
    {
        const bool playing = isTransportPlaying && isTransportPlaying();
        // While the transport plays the Pattern applies the switch on its next whole beat.
        if (playing || nowMs() - pendingSince < fallbackMs)
        {
            // With the transport stopped and a click at 5000 ms, a tick at 5875 still blinks,
            // while the first at 6000 or later goes on to apply the change.
            blinkPhase = ! blinkPhase;
            enableButton.setAlpha (blinkPhase ? 0.3f : 1.0f);
            repaint();
            return;
        }
        if (pending == PlayheadLane::enableAtNextBeat)
            switchOnNow();
        else
        {
            CompositionNode::ScopedConnectionLock lock (*pattern);
            lane.enabled = false;
        }
        // Cleared before updateFromLane() below, which restores the button's full alpha only when
        // nothing is pending.
        lane.pendingChange = (int) PlayheadLane::noChange;
    }
    // Reached both after the fallback and when the pending change was already settled elsewhere;
    // either way the blink ends and listeners are told.
    stopTimer();
    blinkPhase = false;
    updateFromLane();
    laneChanged();
}

void LaneControlStrip::shiftOctave (int semitones)
{
    if (pattern == nullptr)
        return;
    auto& lane = pattern->lanes[(size_t) laneIndex];
    // The clamp can shorten a step: 40 + 12 gives 48, and the next step down then lands on 36, not
    // 40.
    lane.pitchOffset = juce::jlimit (-48, 48, lane.pitchOffset.load() + semitones);
    laneChanged();
}

void LaneControlStrip::showSettingsPopup()
{
    if (pattern == nullptr)
        return;
    closeSettings();
    auto content = std::make_unique<LaneSettingsContent> (pattern, laneIndex, [this] { laneChanged(); });
    // The pointer is taken before ownership moves to the call-out box; as a SafePointer it clears
    // itself when the box deletes the content.
    openSettings = content.get();
    juce::CallOutBox::launchAsynchronously (std::move (content), settingsButton.getScreenBounds(), nullptr);
}

void LaneControlStrip::paint (juce::Graphics& g)
{
    bool active = false;
    if (pattern != nullptr)
    {
        const auto& lane = pattern->lanes[(size_t) laneIndex];
        active = lane.enabled.load() || lane.pendingChange.load() == PlayheadLane::enableAtNextBeat;
    }
    const auto colour = getLaneColour();
    g.setColour (colour.withAlpha (active ? 0.08f : 0.03f));
    g.fillRoundedRectangle (getLocalBounds().toFloat(), 3.0f);
    g.setColour (colour.withAlpha (active ? 0.6f : 0.2f));
    g.fillRoundedRectangle (0.0f, 2.0f, 3.0f, (float) getHeight() - 4.0f, 1.5f);
}

void LaneControlStrip::resized()
{
    auto area = getLocalBounds().reduced (4, 0);
    // Hands out widths from the left, never more than remains. The whole row needs 286 pixels,
    // margins included; at 280 the settings button shrinks to 18, and narrower strips lose
    // controls from the right.
    auto take = [&area] (int width) { return area.removeFromLeft (juce::jmin (width, area.getWidth())); };
    take (4);
    enableButton.setBounds (take (24));
    take (2);
    directionBox.setBounds (take (58));
    take (6);
    octaveDownButton.setBounds (take (24));
    take (1);
    octaveUpButton.setBounds (take (24));
    take (6);
    for (size_t i = 0; i < speedButtons.size(); ++i)
    {
        if (i > 0)
            take (1);
        speedButtons[i].setBounds (take (24));
    }
    take (6);
    settingsButton.setBounds (take (24));
}
} // namespace zarpo
