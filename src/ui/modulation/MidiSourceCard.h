#pragma once

#include "ui/modulation/CaptionedKnob.h"
#include "ui/modulation/GlyphToggle.h"
#include "ui/modulation/SourceCardBase.h"
#include "ui/modulation/SourcePanelDeps.h"

namespace zarpo
{
class MidiSource;

/** The card of a MIDI source: what it follows, its channel, smoothing and its own controller learn. [msg] */
class MidiSourceCard : public SourceCardBase
{
public:
    static constexpr int bodyHeight = 86;

    /** The providers are not used. */
    MidiSourceCard (MidiSource* source, ModulationMatrix* matrix, SourcePanelDeps deps);

    int getBodyHeight() const override { return bodyHeight; }
    void refreshFromSource() override;
    void layoutBody (juce::Rectangle<int> body) override;

    /** The status line for a mode (0..3) and a learnt controller number (-1 none). */
    static juce::String statusText (int mode, int ccNumber);

    juce::OwnedArray<GlyphToggle> modeToggles;
    juce::ComboBox channelBox;
    CaptionedKnob smoothingKnob { "Smooth", "Smoothing" };
    juce::TextButton learnButton { "Learn" };
    juce::Label statusLabel;

private:
    void showMode (int mode);

    MidiSource* const midi;
};
} // namespace zarpo
