#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace zarpo
{
class MasteringChainPlugin;
class StripSpectrum;

/** What every module view of the mastering chain shares: the plug-in, the edit callback and the axes. [msg] */
class MasteringModuleView : public juce::Component,
                            public juce::SettableTooltipClient
{
public:
    ~MasteringModuleView() override = default;

    /** Null leaves only what needs no plug-in on show; the mouse is then ignored. */
    virtual void setPlugin (MasteringChainPlugin* p);
    MasteringChainPlugin* getPlugin() const noexcept { return plugin; }
    /** The chain's input spectrum, 96 bands of 0..1. */
    virtual void updateSpectrum (const StripSpectrum&) {}
    /** Reads the meters and values the audio thread moved. */
    virtual void updateFromPlugin() {}

    /** true: an undo snapshot now; false: a coalesced one. */
    std::function<void (bool snapshotNow)> onViewEdited;

    /** 20 Hz at the left edge to 20 kHz at the right, logarithmically. */
    static float freqToX (float hz, float left, float width) noexcept;
    static float xToFreq (float x, float left, float width) noexcept;
    /** +24 dB at the top, -24 dB at the bottom. */
    static float gainToY (float dB, float top, float height) noexcept;
    static float yToGain (float y, float top, float height) noexcept;
    /** "2.5 kHz" from 1000 Hz up, else "440 Hz". */
    static juce::String frequencyText (float hz);
    /** The value chip shown 12 px above the anchor while a value is dragged, kept inside the bounds. */
    static void drawReadoutChip (juce::Graphics&, const juce::String& text, juce::Point<float> anchor, juce::Rectangle<float> bounds);
    /** The device's sample rate, or 44100 without one. */
    double currentSampleRate() const;

protected:
    void edited (bool now) { if (onViewEdited) onViewEdited (now); }

    MasteringChainPlugin* plugin = nullptr;
};
} // namespace zarpo
