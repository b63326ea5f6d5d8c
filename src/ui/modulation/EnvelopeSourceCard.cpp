/*
 * Edits an envelope's four shape values and chooses the node that triggers it. Shape edits arrive
 * from the editor as a name and a value and go into the source's atomics, while a trigger choice
 * is translated through the node list saved when the box was last filled. A refresh runs the other
 * way, from the source into the controls. Box and node list must stay in step, so one method
 * rebuilds both.
 */
#include "ui/modulation/EnvelopeSourceCard.h"

#include "modulation/EnvelopeSource.h"
#include "ui/glyphs/LiveScopeStrip.h"
#include "ui/lookandfeel/ZarpoLookAndFeel.h"

namespace zarpo
{
EnvelopeSourceCard::EnvelopeSourceCard (EnvelopeSource* sourceToShow, ModulationMatrix* owningMatrix, SourcePanelDeps panelDeps)
    : SourceCardBase (sourceToShow, owningMatrix), envelope (sourceToShow), deps (std::move (panelDeps))
{
    addAndMakeVisible (shapeEditor);
    shapeEditor.setColour (envelope->getColour());
    shapeEditor.setTooltip ("Drag the four points to set Attack, Decay, Sustain, Release");
    // The ranges come first so the editor clamps the stored times into them.
    shapeEditor.attackRange = { 0.001f, 10.0f };
    shapeEditor.decayRange = { 0.001f, 10.0f };
    shapeEditor.releaseRange = { 0.001f, 10.0f };
    shapeEditor.setValues (envelope->attackTime.load(), envelope->decayTime.load(), envelope->sustainLevel.load(),
                           envelope->releaseTime.load());
    shapeEditor.onChange = [this] (const juce::String& name, float value)
    {
        auto* s = findSourceAs<EnvelopeSource>();
        if (s == nullptr)
            return;
        // The editor identifies the dragged value by name; a name outside these four is ignored.
        // Sustain is a level, the other three are times.
        if (name == "attack")
            s->attackTime.store (value);
        else if (name == "decay")
            s->decayTime.store (value);
        else if (name == "sustain")
            s->sustainLevel.store (value);
        else if (name == "release")
            s->releaseTime.store (value);
    };

    addAndMakeVisible (triggerLabel);
    triggerLabel.setText ("Trigger:", juce::dontSendNotification);
    triggerLabel.setFont (ZarpoLookAndFeel::getInterStatic (11.0f, ZarpoLookAndFeel::FontWeight::Medium));
    triggerLabel.setColour (juce::Label::textColourId, ZarpoLookAndFeel::getDimTextColour());

    addAndMakeVisible (triggerBox);
    fillTriggerList (*envelope);
    triggerBox.onChange = [this] { triggerChosen(); };

    getScope().setBipolar (false);
}

void EnvelopeSourceCard::fillTriggerList (const EnvelopeSource& s)
{
    // Cleared and later selected without notification, so that a rebuild does not run
    // triggerChosen and write to the source.
    triggerBox.clear (juce::dontSendNotification);
    triggerNodes.clear();
    triggerBox.addItem ("(none)", 1);
    // Without a lister the node list stays empty and the box offers only "(none)".
    if (deps.listNoteSourceNodes)
        triggerNodes = deps.listNoteSourceNodes();
    // Stays at "(none)" when the source's trigger node is not in the list; the source itself keeps
    // its id.
    int selected = 1;
    for (int i = 0; i < triggerNodes.size(); ++i)
    {
        // Item ids must not be 0, which a ComboBox uses for no selection, and 1 is taken by
        // "(none)". Node 0 therefore gets id 2, and node 2 gets id 4.
        triggerBox.addItem (triggerNodes[i].second, i + 2);
        if (triggerNodes[i].first == s.triggerNodeId)
            selected = i + 2;
    }
    triggerBox.setSelectedId (selected, juce::dontSendNotification);
}

void EnvelopeSourceCard::triggerChosen()
{
    auto* s = findSourceAs<EnvelopeSource>();
    if (s == nullptr)
        return;
    // This is a position, not an id: 0 is "(none)", and position 3 means triggerNodes[2]. With
    // nothing selected it is -1, which clears the trigger too.
    const int index = triggerBox.getSelectedItemIndex();
    if (index < 1)
        s->setTriggerNodeId ({});
    else if (index <= triggerNodes.size())
        s->setTriggerNodeId (triggerNodes[index - 1].first);
}

void EnvelopeSourceCard::refreshFromSource()
{
    SourceCardBase::refreshFromSource();
    auto* s = findSourceAs<EnvelopeSource>();
    if (s == nullptr)
        return;
    shapeEditor.setColour (s->getColour());
    shapeEditor.setValues (s->attackTime.load(), s->decayTime.load(), s->sustainLevel.load(), s->releaseTime.load());
    fillTriggerList (*s);
}

void EnvelopeSourceCard::layoutBody (juce::Rectangle<int> body)
{
    shapeEditor.setBounds (body.removeFromTop (110));
    body.removeFromTop (4);
    auto row = body.removeFromTop (22);
    triggerLabel.setBounds (row.removeFromLeft (54));
    triggerBox.setBounds (row);
}
} // namespace zarpo
