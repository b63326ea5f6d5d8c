/*
 * Joins one mixer channel's controls to two targets: the MixerNode, which holds the stored channel
 * state, and the channel's slot in the MixerChannelPlugin, which takes linear gain, pan and mute.
 * Fader, pan and mute edits flow from the control's callback into both and then to onStripEdited,
 * while setTrack and syncSlotFromState carry stored state back without notifying, so loading is
 * not taken for an edit. A frame tick runs the other way, from slot peaks and captured audio to
 * the meter and spectrum. The strip works through plain pointers it does not own, so
 * invalidateTrack must run before their targets are destroyed.
 */
#include "ui/views/ChannelStrip.h"

#include "audio/MixerChannelPlugin.h"
#include "audio/SpectrumCapturePlugin.h"
#include "composition/MixerNode.h"
#include "core/MidiCCBindingManager.h"
#include "engine/AudioTrack.h"
#include "engine/Edit.h"
#include "engine/DeviceManager.h"
#include "engine/Engine.h"
#include "ui/common/PopupMenuLauncher.h"
#include "ui/lookandfeel/ZarpoLookAndFeel.h"

#include <cmath>

namespace zarpo
{
namespace
{
using LF = ZarpoLookAndFeel;

// Item ids start at 1 because a JUCE popup menu reports 0 when it is dismissed without a choice.
constexpr int learnItemId = 1;
constexpr int removeItemId = 2;

// With clicking-toggles-state on, JUCE flips the button before onClick runs, so a click handler
// reads the new state.
void styleToggle (juce::TextButton& button, juce::Colour onColour)
{
    button.setClickingTogglesState (true);
    button.setColour (juce::TextButton::buttonOnColourId, onColour);
    button.setColour (juce::TextButton::buttonColourId, LF::getSurfaceColour().brighter (0.15f));
    button.setColour (juce::TextButton::textColourOffId, LF::getTextColour());
    button.setColour (juce::TextButton::textColourOnId, LF::contrastingTextFor (onColour));
}
} // namespace

// Keeps the index inside the slot arrays but does not tell a bad channel from a good one: -1 lands
// on slot 0, so callers test for a channel of 0 or more first.
int ChannelStrip::slotOf (int ch) noexcept { return juce::jlimit (0, MixerChannelPlugin::numSlots - 1, ch); }

// 0 dB gives 1.0 and -6 dB about 0.5. The fader's lowest value, -60 dB, still gives 0.001; silence
// needs a stored volume of -100 dB or less.
float ChannelStrip::gainOfDb (float volumeDb) noexcept
{
    return volumeDb > -100.0f ? std::pow (10.0f, volumeDb / 20.0f) : 0.0f;
}

// With a target of 1.0 the level goes 0, 0.17, 0.311 and so on, closing 17% of the remaining gap
// per call. A peak of 1.0 above the level falls to 0.975, then 0.951.
void ChannelStrip::stepMeter (float& level, float& peak, float target) noexcept
{
    level += (target - level) * 0.17f;
    peak = level > peak ? level : peak * 0.975f;
    // Geometric decay would not settle at zero for a long time; the cut-off ends it, which lets
    // isUiFrameAnimating report rest. It also holds back faint input: from rest, a target of 0.02
    // yields 0.0034, which is cut to 0 again.
    if (level < 0.005f)
        level = 0.0f;
    if (peak < 0.005f)
        peak = 0.0f;
}

// buildControls comes before setTrack because a slider clips what it is given to its range: the
// ranges must stand before stored values such as -12 dB are loaded.
ChannelStrip::ChannelStrip (engine::AudioTrack* t, MidiCCBindingManager* bindings, CompositionNode* node,
                            int ch, MixerNode* mixer, MixerChannelPlugin* plugin)
    : bindingManager (bindings), shownNode (node), channel (ch), mixerNode (mixer), channelPlugin (plugin)
{
    buildControls();
    setTrack (t);
    UiFrameClock::getInstance().addListener (this, 60);
}

// Any spectrumPlugin still held here is written to, so it must be alive or have been dropped by
// invalidateTrack beforehand.
ChannelStrip::~ChannelStrip()
{
    UiFrameClock::getInstance().removeListener (this);
    if (spectrumPlugin != nullptr)
        spectrumPlugin->spectrumEnabled = false;
}

// The gate for writing to the mixer node. Once invalidateTrack has cleared the node and set the
// channel to -1, the edit handlers behind it do nothing.
bool ChannelStrip::canEdit() const noexcept { return mixerNode != nullptr && channel >= 0; }

void ChannelStrip::buildControls()
{
    // The span of 66 dB from -60 is repeated as constants in makeValueCallback; change both
    // together or MIDI control will no longer cover the fader's travel.
    fader.setRange (-60.0, 6.0, 0.1);
    // Puts -12 dB at half travel, so the upper half covers just the 18 dB up to +6 and gives finer
    // control there.
    fader.setSkewFactorFromMidPoint (-12.0);
    fader.setValue (0.0, juce::dontSendNotification);
    fader.setTextValueSuffix (" dB");
    fader.setDoubleClickReturnValue (true, 0.0);
    // Runs for drags and for bound MIDI controllers alike. The node is given decibels, the plug-in
    // slot the linear gain made from them.
    fader.onValueChange = [this]
    {
        if (! canEdit())
            return;
        const auto value = (float) fader.getValue();
        mixerNode->setChannelVolume (channel, value);
        if (channelPlugin != nullptr)
            channelPlugin->slots[(size_t) slotOf (channel)].gain = gainOfDb (value);
        // The dB readout is drawn by the strip's own paint from the fader's value, so the strip
        // has to be repainted along with the fader.
        repaint();
        if (onStripEdited)
            onStripEdited (false);
    };
    // Value changes during a drag report false; the end of the drag reports true once, so one
    // gesture asks for one snapshot rather than one per step.
    fader.onDragEnd = [this] { if (canEdit() && onStripEdited) onStripEdited (true); };
    fader.onPopupMenu = [this] { showMidiLearnMenu (true); };
    addAndMakeVisible (fader);

    panSlider.setRange (-1.0, 1.0, 0.01);
    panSlider.setValue (0.0, juce::dontSendNotification);
    panSlider.setDoubleClickReturnValue (true, 0.0);
    panSlider.onValueChange = [this]
    {
        if (! canEdit())
            return;
        const auto value = (float) panSlider.getValue();
        mixerNode->setChannelPan (channel, value);
        if (channelPlugin != nullptr)
            channelPlugin->slots[(size_t) slotOf (channel)].pan = value;
        if (onStripEdited)
            onStripEdited (false);
    };
    panSlider.onDragEnd = [this] { if (canEdit() && onStripEdited) onStripEdited (true); };
    panSlider.onPopupMenu = [this] { showMidiLearnMenu (false); };
    addAndMakeVisible (panSlider);

    for (int bus = 0; bus < 2; ++bus)
    {
        auto& knob = getSendKnob (bus);
        knob.setRange (0.0, 1.0, 0.01);
        knob.setValue (0.0, juce::dontSendNotification);
        knob.setDoubleClickReturnValue (true, 0.0);
        knob.setColour (juce::Slider::rotarySliderFillColourId, LF::getAccentColour());
        knob.setColour (juce::Slider::rotarySliderOutlineColourId, LF::getSurfaceColour().brighter (0.2f));
        // Capturing knob by reference is sound because it refers to the member send1 or send2, not
        // to a loop local. No slot is written here: the level goes to the node and out through
        // onBusSendChanged.
        knob.onValueChange = [this, bus, &knob]
        {
            if (! canEdit())
                return;
            const auto level = (float) knob.getValue();
            mixerNode->setChannelBfxSend (channel, bus, level);
            if (onBusSendChanged)
                onBusSendChanged (bus, level);
            if (onStripEdited)
                onStripEdited (false);
        };
        knob.onDragEnd = [this] { if (canEdit() && onStripEdited) onStripEdited (true); };
        addAndMakeVisible (knob);
    }

    nameLabel.setJustificationType (juce::Justification::centred);
    // A double-click starts editing, a single click does not, and losing focus keeps the typed
    // text.
    nameLabel.setEditable (false, true, false);
    nameLabel.setColour (juce::Label::textColourId, LF::getTextColour());
    nameLabel.setColour (juce::Label::outlineWhenEditingColourId, LF::getAccentColour());
    nameLabel.onTextChange = [this] { nameEdited(); };
    // Presses on the label do not reach the strip by themselves; listening lets mouseDown open the
    // learn menu for them.
    nameLabel.addMouseListener (this, false);
    addAndMakeVisible (nameLabel);

    styleToggle (muteButton, LF::getStatusWarning());
    // A click is a complete edit with no drag end to follow, so it asks for the snapshot at once.
    muteButton.onClick = [this]
    {
        if (! canEdit())
            return;
        const bool muted = muteButton.getToggleState();
        mixerNode->setChannelMute (channel, muted);
        if (channelPlugin != nullptr)
            channelPlugin->slots[(size_t) slotOf (channel)].muted = muted;
        if (onStripEdited)
            onStripEdited (true);
    };
    addAndMakeVisible (muteButton);

    styleToggle (soloButton, LF::getAccentColour());
    // The strip keeps no solo state of its own and leaves the effect of the button to the owner's
    // callback.
    soloButton.onClick = [this] { if (onSoloToggled) onSoloToggled(); };
    addAndMakeVisible (soloButton);

    addAndMakeVisible (meter);
}

// Callable again at any time to refresh the strip, as nameEdited does. The control values depend
// on canEdit, not on the track, so they are loaded even when the track is null and the label reads
// "--".
void ChannelStrip::setTrack (engine::AudioTrack* t)
{
    track = t;
    juce::String label = "--";
    if (track != nullptr)
    {
        const auto prefix = juce::String (channel + 1) + ". ";
        juce::String name;
        if (mixerNode != nullptr && channel >= 0)
            name = mixerNode->getChannelName (channel);
        // The channel's own name wins, then the shown node's display name, then its plain name.
        // The track's name is used just when there is no shown node. Channel 2 named "Bass" reads
        // "3. Bass".
        if (name.isEmpty() && shownNode != nullptr)
            name = shownNode->displayName.isNotEmpty() ? shownNode->displayName : shownNode->name;
        if (name.isEmpty() && shownNode == nullptr)
            name = track->getName();
        label = prefix + name;
    }
    nameLabel.setText (label, juce::dontSendNotification);
    fader.setTitle (label + " Volume");
    panSlider.setTitle (label + " Pan");

    // Notifying here would run the edit handlers and report a mere refresh as a user edit.
    if (canEdit())
    {
        const auto state = mixerNode->getChannelState (channel);
        fader.setValue (state.volumeDb, juce::dontSendNotification);
        panSlider.setValue (state.pan, juce::dontSendNotification);
        muteButton.setToggleState (state.muted, juce::dontSendNotification);
        syncSlotFromState();
    }
}

// The editor opens with the numbered label, so the number is cut off before storing: on channel 2,
// "3. Bass" is stored as "Bass". A name typed without the number is stored as it is.
void ChannelStrip::nameEdited()
{
    if (! canEdit())
        return;
    auto text = nameLabel.getText();
    const auto prefix = juce::String (channel + 1) + ". ";
    if (text.startsWith (prefix))
        text = text.substring (prefix.length());
    mixerNode->setChannelName (channel, text);
    setTrack (track);   // the label shows the prefix again, or the node's name once cleared
    if (onStripEdited)
        onStripEdited (true);
}

// Capture is switched off while the pointer is still valid. Afterwards edits, ticks and the learn
// menu stop at their null or channel checks. The binding manager's pointer is kept.
void ChannelStrip::invalidateTrack()
{
    if (spectrumPlugin != nullptr)
        spectrumPlugin->spectrumEnabled = false;
    spectrumPlugin = nullptr;
    spectrumEnabled = false;
    spectrum.clear();
    track = nullptr;
    shownNode = nullptr;
    mixerNode = nullptr;
    channelPlugin = nullptr;
    channel = -1;
}

// The node's state is the source and the slot the copy. This also loads the two send knobs, but
// leaves the fader, pan slider and mute button to setTrack.
void ChannelStrip::syncSlotFromState()
{
    if (channelPlugin == nullptr || ! canEdit())
        return;
    const auto state = mixerNode->getChannelState (channel);
    auto& slot = channelPlugin->slots[(size_t) slotOf (channel)];
    slot.gain = gainOfDb (state.volumeDb);
    slot.pan = state.pan;
    slot.muted = state.muted;
    send1.setValue (state.bfx1Send, juce::dontSendNotification);
    send2.setValue (state.bfx2Send, juce::dontSendNotification);
}

// Called from the frame tick, so a mute changed in the node by other means shows up on the button
// without a message.
void ChannelStrip::syncMuteButtonState()
{
    if (canEdit())
        muteButton.setToggleState (mixerNode->getChannelState (channel).muted, juce::dontSendNotification);
}

//==============================================================================
void ChannelStrip::setSpectrumEnabled (bool enabled)
{
    // The wish is remembered even if no capture plug-in can be had, so users of the spectrum must
    // check the pointer as well as this flag.
    spectrumEnabled = enabled;
    if (enabled)
    {
        ensureSpectrumPlugin();
        if (spectrumPlugin != nullptr)
            spectrumPlugin->spectrumEnabled = true;
    }
    else
    {
        if (spectrumPlugin != nullptr)
            spectrumPlugin->spectrumEnabled = false;
        // Clearing removes the last drawn bars, which would otherwise stay frozen once no more
        // audio is analysed.
        spectrum.clear();
    }
}

// Repeated calls are harmless: a pointer already held, or a capture plug-in already in the track's
// list, is reused before a new one is made.
void ChannelStrip::ensureSpectrumPlugin()
{
    if (spectrumPlugin != nullptr || track == nullptr)
        return;
    if (auto existing = track->pluginList.findFirstOfType<SpectrumCapturePlugin>())
    {
        spectrumPlugin = existing.get();
        return;
    }
    auto* edit = track->getEdit();
    if (edit == nullptr)
        return;
    auto created = edit->getPluginCache().createNewPlugin (SpectrumCapturePlugin::xmlTypeName, {});
    auto* capture = dynamic_cast<SpectrumCapturePlugin*> (created.get());
    if (capture == nullptr)
        return;
    // With three plug-ins the capture goes in at index 2, ahead of the last; with an empty list
    // the clamp turns -1 into 0.
    track->pluginList.insertPlugin (created, juce::jmax (0, track->pluginList.size() - 1));
    spectrumPlugin = capture;
}

// The caller must have checked spectrumPlugin. The sample rate falls back to 44100 when there is
// no track or edit, or the device reports no rate.
void ChannelStrip::analyseSpectrum()
{
    double sampleRate = 44100.0;
    if (track != nullptr)
        if (auto* edit = track->getEdit())
            if (const auto rate = edit->engine.getDeviceManager().getSampleRate(); rate > 0.0)
                sampleRate = rate;

    // Everything waiting is consumed so no backlog builds; the FIFO holds at most a few chunks.
    for (int chunk = 0; chunk <= SpectrumCapturePlugin::fifoSize / StripSpectrum::fftSize; ++chunk)
    {
        // A partial block is left in the FIFO for a later tick. The loop's bound ends the work
        // even if audio keeps arriving while it reads.
        if (spectrumPlugin->spectrumFifo.getNumReady() < StripSpectrum::fftSize
            || ! spectrumPlugin->readSpectrumChunk (workBuffer, StripSpectrum::fftSize))
            break;
        // Mixes in place into channel 0, which the next read overwrites. Halving the sum keeps
        // equal sides at their level: 0.8 and 0.8 give 0.8, while 0.8 and silence give 0.4.
        auto* mono = workBuffer.getWritePointer (0);
        const auto* right = workBuffer.getReadPointer (1);
        for (int i = 0; i < StripSpectrum::fftSize; ++i)
            mono[i] = (mono[i] + right[i]) * 0.5f;
        spectrum.analyse (mono, sampleRate);
    }
}

void ChannelStrip::uiFrameTick()
{
    if (track == nullptr || channelPlugin == nullptr || channel < 0)
        return;
    const auto& peaks = channelPlugin->slotPeaks[(size_t) slotOf (channel)];
    stepMeter (levelLeft, peakLeft, peaks.left);
    stepMeter (levelRight, peakRight, peaks.right);
    meter.setLevels (levelLeft, levelRight);
    meter.setPeaks (peakLeft, peakRight);

    if (spectrumEnabled && spectrumPlugin != nullptr)
        analyseSpectrum();
    syncMuteButtonState();
}

// A strip at rest has zero levels, so the slot's peaks are looked at too; that way new sound
// counts as movement before a tick has raised the meter.
bool ChannelStrip::isUiFrameAnimating() const
{
    if (levelLeft > 0.0f || levelRight > 0.0f || peakLeft > 0.0f || peakRight > 0.0f)
        return true;
    if (track != nullptr && channelPlugin != nullptr && channel >= 0)
        if (const auto& peaks = channelPlugin->slotPeaks[(size_t) slotOf (channel)]; peaks.left > 0.0f || peaks.right > 0.0f)
            return true;
    const auto moving = [] (float v) { return v > 0.001f; };   // what the spectrum still draws
    return spectrumEnabled && (std::any_of (spectrum.getBands().begin(), spectrum.getBands().end(), moving)
                               || std::any_of (spectrum.getPeaks().begin(), spectrum.getPeaks().end(), moving));
}

//==============================================================================
juce::String ChannelStrip::getTargetId() const
{
    // Channel 2 of a track named "Drums" gives "Drums:2". The id follows the track's name, not the
    // strip's label, so a binding stored before the track was renamed no longer matches.
    return track != nullptr ? track->getName() + ":" + juce::String (channel) : juce::String();
}

// Maps a controller value of 0..1 onto the slider: 0.5 becomes -27 dB for volume, 0.25 becomes
// -0.5 for pan. The synchronous notification runs onValueChange, so the node and slot are updated
// as in a drag, though no drag end follows to ask for a snapshot.
std::function<void (float)> ChannelStrip::makeValueCallback (bool volume)
{
    // The manager may outlive this strip: the callback checks the strip is still there.
    return [safe = juce::Component::SafePointer<ChannelStrip> (this), volume] (float value)
    {
        auto* strip = safe.getComponent();
        if (strip == nullptr || strip->channel < 0)
            return;
        if (volume)
            strip->fader.setValue (value * 66.0f - 60.0f, juce::sendNotificationSync);
        else
            strip->panSlider.setValue (value * 2.0f - 1.0f, juce::sendNotificationSync);
    };
}

// A false result leaves the binding untouched, so the caller can offer it to another strip.
bool ChannelStrip::reconnectCCBinding (MidiCCBinding& binding)
{
    if (track == nullptr || channel < 0 || binding.targetId != getTargetId())
        return false;
    if (binding.targetType == "volume" || binding.targetType == "pan")
    {
        binding.callback = makeValueCallback (binding.targetType == "volume");
        return true;
    }
    return false;
}

void ChannelStrip::showMidiLearnMenu (bool volume)
{
    if (bindingManager == nullptr || track == nullptr)
        return;
    const juce::String type = volume ? "volume" : "pan";
    const auto targetId = getTargetId();
    // The strip's own label names the control: the track may be the last effect of a chain.
    const auto displayName = nameLabel.getText() + " " + (volume ? "Volume" : "Pan");

    juce::PopupMenu menu;
    menu.addItem (learnItemId, "MIDI Learn: " + displayName);
    bool bound = false;
    for (const auto& binding : bindingManager->getBindings())
        bound = bound || (binding.targetType == type && binding.targetId == targetId);
    if (bound)
        menu.addItem (removeItemId, "Remove MIDI binding");

    // The choice arrives later, when the strip may be gone, so the safe pointer is tested first.
    // Type, id and name are copies from the moment the menu opened.
    PopupMenuLauncher::show (menu, juce::PopupMenu::Options().withMousePosition(),
        [safe = juce::Component::SafePointer<ChannelStrip> (this), type, targetId, displayName, volume] (int result)
        {
            auto* strip = safe.getComponent();
            if (strip == nullptr || strip->bindingManager == nullptr)
                return;
            if (result == learnItemId)
            {
                MidiCCBinding binding;
                // MIDI controllers run from 0 to 127, so -1 names none when the binding is handed
                // over for learning.
                binding.ccNumber = -1;
                binding.channel = 0;
                binding.targetType = type;
                binding.targetId = targetId;
                binding.displayName = displayName;
                binding.callback = strip->makeValueCallback (volume);
                strip->bindingManager->startLearning (binding);
            }
            else if (result == removeItemId)
            {
                strip->bindingManager->removeBindingsForTarget (type, targetId);
            }
        });
}

void ChannelStrip::mouseDown (const juce::MouseEvent& e)
{
    if (! e.mods.isPopupMenu())
        return;
    // The event's position is relative to the component that was pressed, so it can be compared
    // with the fader's top only when that is the strip itself.
    if (e.eventComponent == this)
        showMidiLearnMenu (e.position.y > (float) fader.getY());
    else if (e.eventComponent == &nameLabel)
        showMidiLearnMenu (true);
}

//==============================================================================
void ChannelStrip::paint (juce::Graphics& g)
{
    g.setColour (LF::getSurfaceColour());
    g.fillRoundedRectangle (getLocalBounds().toFloat(), 4.0f);

    g.setFont (LF::getInterStatic (9.0f));
    g.setColour (LF::getAccentColour().withAlpha (0.7f));
    // The strip paints before its children, so these captions lie beneath whatever the knobs draw.
    g.drawText ("B1", juce::Rectangle<int> (send1.getX(), send1.getY() - 1, send1.getWidth(), 10), juce::Justification::centred);
    g.drawText ("B2", juce::Rectangle<int> (send2.getX(), send2.getY() - 1, send2.getWidth(), 10), juce::Justification::centred);

    g.setFont (LF::getInterStatic (11.0f));
    g.setColour (LF::getTextColour());
    // Uses the bottom 20 pixels that resized leaves free of children; the minimum keeps it valid
    // in a strip lower than that.
    auto readout = getLocalBounds().removeFromBottom (juce::jmin (20, getHeight())).reduced (4, 0);
    g.drawText (juce::String (fader.getValue(), 1) + " dB", readout, juce::Justification::centred);
}

void ChannelStrip::resized()
{
    // The fixed rows take 104 pixels from the top and 20 stay free below, so a strip 300 high has
    // a fader of 176. At a width of 100 the inner width is 84: buttons of 38, knobs of 40, and 52
    // for the fader beside the meter.
    auto inner = getLocalBounds().reduced (8, 4);
    nameLabel.setBounds (inner.removeFromTop (20));
    inner.removeFromTop (3);
    auto buttons = inner.removeFromTop (24);
    const int buttonWidth = (inner.getWidth() - 8) / 2;
    muteButton.setBounds (buttons.removeFromLeft (buttonWidth));
    buttons.removeFromLeft (8);
    soloButton.setBounds (buttons.removeFromLeft (juce::jmin (buttonWidth, buttons.getWidth())));
    inner.removeFromTop (5);
    panSlider.setBounds (inner.removeFromTop (14));
    inner.removeFromTop (3);
    auto sends = inner.removeFromTop (28);
    const int knobWidth = (inner.getWidth() - 4) / 2;
    send1.setBounds (sends.removeFromLeft (knobWidth));
    sends.removeFromLeft (4);
    send2.setBounds (sends.removeFromLeft (juce::jmin (knobWidth, sends.getWidth())));
    inner.removeFromTop (3);
    inner.removeFromBottom (16);
    meter.setBounds (inner.removeFromLeft (25));
    inner.removeFromLeft (7);
    fader.setBounds (inner);
}
} // namespace zarpo
