#pragma once

#include "ui/common/UiFrameClock.h"
#include "ui/views/StripSpectrum.h"
#include "ui/widgets/LevelMeter.h"
#include "ui/widgets/MenuSlider.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace zarpo
{
namespace engine { class AudioTrack; }
class CompositionNode;
class MidiCCBindingManager;
class MixerChannelPlugin;
class MixerNode;
class SpectrumCapturePlugin;
struct MidiCCBinding;

/** One connected channel of the mixing desk: fader, pan, sends, name, mute, solo, meter and spectrum. [msg] */
class ChannelStrip : public juce::Component,
                     public UiFrameClock::Listener
{
public:
    /** The plug-in slot of a channel: the channel clamped to 0..15. */
    static int slotOf (int channel) noexcept;
    /** Fader decibels as slot gain: 10^(dB/20) above -100 dB, else 0. */
    static float gainOfDb (float volumeDb) noexcept;
    /** One meter step towards a linear target: level += (target - level) x 0.17, the held peak
        falls by x 0.975, and either below 0.005 becomes 0. */
    static void stepMeter (float& level, float& peak, float target) noexcept;

    ChannelStrip (engine::AudioTrack* track, MidiCCBindingManager* bindings, CompositionNode* shownNode,
                  int channel, MixerNode* mixer, MixerChannelPlugin* channelPlugin);
    ~ChannelStrip() override;

    std::function<void()> onSoloToggled;
    std::function<void (int bus, float level)> onBusSendChanged;
    std::function<void (bool snapshotNow)> onStripEdited;

    /** Stores the track and fills the label and the controls from the Mixer's channel state. */
    void setTrack (engine::AudioTrack* track);
    /** Drops every pointer (capture switched off first) and sets the channel to -1. */
    void invalidateTrack();
    void syncSlotFromState();
    void syncMuteButtonState();

    void setSpectrumEnabled (bool enabled);
    bool isSpectrumEnabled() const noexcept { return spectrumEnabled; }
    /** Finds or inserts the track's spectrum capture, just ahead of its last plug-in. */
    void ensureSpectrumPlugin();
    SpectrumCapturePlugin* getSpectrumPlugin() const noexcept { return spectrumPlugin; }
    const StripSpectrum& getSpectrum() const noexcept { return spectrum; }

    /** Gives a stored "volume" or "pan" binding of this strip its callback again. */
    bool reconnectCCBinding (MidiCCBinding& binding);
    /** The track's name, ":" and the 0-based channel. */
    juce::String getTargetId() const;
    /** The learn menu for the strip's volume or pan, named after the strip's label. A right-button
        press on the fader or the name offers volume, on the pan slider pan, and on the strip's own
        surface volume below the fader's top and pan above it. */
    void showMidiLearnMenu (bool volume);

    int getChannel() const noexcept { return channel; }
    engine::AudioTrack* getTrack() const noexcept { return track; }
    CompositionNode* getShownNode() const noexcept { return shownNode; }
    MixerChannelPlugin* getChannelPlugin() const noexcept { return channelPlugin; }

    juce::Slider& getFader() noexcept { return fader; }
    juce::Slider& getPanSlider() noexcept { return panSlider; }
    juce::Slider& getSendKnob (int bus) noexcept { return bus == 0 ? send1 : send2; }
    juce::Label& getNameLabel() noexcept { return nameLabel; }
    juce::TextButton& getMuteButton() noexcept { return muteButton; }
    juce::TextButton& getSoloButton() noexcept { return soloButton; }
    LevelMeter& getMeter() noexcept { return meter; }

    void uiFrameTick() override;
    bool isUiFrameVisible() const override { return isShowing(); }
    /** While the meter or the spectrum still moves, or the channel has a level to show. */
    bool isUiFrameAnimating() const override;
    void paint (juce::Graphics&) override;
    void resized() override;
    void mouseDown (const juce::MouseEvent&) override;

private:
    bool canEdit() const noexcept;
    void buildControls();
    void nameEdited();
    void analyseSpectrum();
    std::function<void (float)> makeValueCallback (bool volume);

    engine::AudioTrack* track = nullptr;
    MidiCCBindingManager* bindingManager = nullptr;
    CompositionNode* shownNode = nullptr;
    int channel = -1;
    MixerNode* mixerNode = nullptr;
    MixerChannelPlugin* channelPlugin = nullptr;

    MenuSlider fader { juce::Slider::LinearVertical, juce::Slider::NoTextBox };
    MenuSlider panSlider { juce::Slider::LinearHorizontal, juce::Slider::NoTextBox };
    juce::Slider send1 { juce::Slider::RotaryVerticalDrag, juce::Slider::NoTextBox };
    juce::Slider send2 { juce::Slider::RotaryVerticalDrag, juce::Slider::NoTextBox };
    juce::Label nameLabel;
    juce::TextButton muteButton { "M" };
    juce::TextButton soloButton { "S" };
    LevelMeter meter { LevelMeter::Orientation::Vertical };

    float levelLeft = 0.0f, levelRight = 0.0f, peakLeft = 0.0f, peakRight = 0.0f;

    bool spectrumEnabled = false;
    StripSpectrum spectrum;
    juce::AudioBuffer<float> workBuffer { 2, StripSpectrum::fftSize };
    SpectrumCapturePlugin* spectrumPlugin = nullptr;

    JUCE_DECLARE_NON_COPYABLE (ChannelStrip)
};
} // namespace zarpo
