#pragma once

#include "ui/glyphs/AdsrShapeEditor.h"
#include "ui/modulation/SourceCardBase.h"
#include "ui/modulation/SourcePanelDeps.h"

namespace zarpo
{
class EnvelopeSource;

/** The card of a note-triggered envelope: its ADSR shape and the node whose notes trigger it. [msg] */
class EnvelopeSourceCard : public SourceCardBase
{
public:
    static constexpr int bodyHeight = 134;

    EnvelopeSourceCard (EnvelopeSource* source, ModulationMatrix* matrix, SourcePanelDeps deps);

    int getBodyHeight() const override { return bodyHeight; }
    void refreshFromSource() override;
    void layoutBody (juce::Rectangle<int> body) override;

    AdsrShapeEditor shapeEditor;
    juce::Label triggerLabel;
    juce::ComboBox triggerBox;

private:
    /** Offers "(none)" and the note source nodes, selecting the source's trigger node (the last match). */
    void fillTriggerList (const EnvelopeSource& s);
    void triggerChosen();

    EnvelopeSource* const envelope;
    SourcePanelDeps deps;
    SourcePanelDeps::NodeList triggerNodes;
};
} // namespace zarpo
