/*
 * Declares a source card whose controls edit a sidechain source and are refreshed from it.
 */
#pragma once

#include "ui/glyphs/AdsrShapeEditor.h"
#include "ui/modulation/CaptionedKnob.h"
#include "ui/modulation/GlyphToggle.h"
#include "ui/modulation/SourceCardBase.h"
#include "ui/modulation/SourcePanelDeps.h"

namespace zarpo
{
class AudioSidechainSource;

/** The card of an audio sidechain: the followed node, envelope or gate, threshold and ADSR shape. [msg] */
class AudioSidechainSourceCard : public SourceCardBase
{
public:
    // The sum of the heights in layoutBody, 22 + 4 + 30 + 4 + 80; change both together.
    static constexpr int bodyHeight = 140;

    AudioSidechainSourceCard (AudioSidechainSource* source, ModulationMatrix* matrix, SourcePanelDeps deps);

    int getBodyHeight() const override { return bodyHeight; }
    void refreshFromSource() override;
    void layoutBody (juce::Rectangle<int> body) override;

    juce::ComboBox inputBox;
    GlyphToggle envToggle, gateToggle;
    CaptionedKnob thresholdKnob { "Thresh", "Threshold (dB)" };
    AdsrShapeEditor adsrEditor;

private:
    void setMode (int mode);
    void showMode (int mode);

    // Read only while constructing; later code asks findSourceAs instead.
    AudioSidechainSource* const sidechain;
    SourcePanelDeps deps;
    // The nodes behind the box's rows, row n being entry n - 1; refilled together with the box.
    SourcePanelDeps::NodeList inputEntries;
};
} // namespace zarpo
