/*
 * Declares the card that edits an envelope follower, with its controls as public members and its
 * source pointer, dependencies and input entries kept private.
 */
#pragma once

#include "ui/modulation/CaptionedKnob.h"
#include "ui/modulation/SourceCardBase.h"
#include "ui/modulation/SourcePanelDeps.h"

namespace zarpo
{
class EnvelopeFollowerSource;

/** The card of an envelope follower: the followed node, attack, release and sensitivity. [msg] */
class EnvelopeFollowerSourceCard : public SourceCardBase
{
public:
    // Holds the 22 px input row, a 4 px gap and the 46 px knob row, with 4 px to spare.
    static constexpr int bodyHeight = 76;

    EnvelopeFollowerSourceCard (EnvelopeFollowerSource* source, ModulationMatrix* matrix, SourcePanelDeps deps);

    int getBodyHeight() const override { return bodyHeight; }
    void refreshFromSource() override;
    void layoutBody (juce::Rectangle<int> body) override;

    juce::Label inputLabel;
    juce::ComboBox inputBox;
    CaptionedKnob attackKnob { "Attack", "Attack time" }, releaseKnob { "Release", "Release time" },
        sensitivityKnob { "Sens", "Sensitivity" };

private:
    // Read only while constructing; later code goes through findSourceAs, which can return null.
    EnvelopeFollowerSource* const follower;
    SourcePanelDeps deps;
    // The entries behind inputBox, needed to turn its selection back into a node id.
    SourcePanelDeps::NodeList inputEntries;
};
} // namespace zarpo
