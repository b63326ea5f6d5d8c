/*
 * Shows a macro's value on a large knob and binds it to a MIDI controller. The knob writes to the
 * source, and a frame clock brings changes made elsewhere back to it. Learning starts with the
 * button: a binding is handed to the manager, a delayed poll repeats until the manager has left
 * learn mode, and the result is then looked up in the manager's bindings. Binding and poll can
 * both outlive the card, so they hold it through safe pointers.
 */
#include "ui/modulation/MacroKnobSourceCard.h"

#include "core/MidiCCBindingManager.h"
#include "modulation/MacroKnobSource.h"
#include "modulation/ModulationMatrix.h"
#include "ui/common/UiTime.h"
#include "ui/glyphs/LiveScopeStrip.h"
#include "ui/lookandfeel/ZarpoLookAndFeel.h"
#include "ui/modulation/CaptionedKnob.h"

#include <cmath>

namespace zarpo
{
MacroKnobSourceCard::MacroKnobSourceCard (MacroKnobSource* sourceToShow, ModulationMatrix* owningMatrix, SourcePanelDeps panelDeps)
    : SourceCardBase (sourceToShow, owningMatrix), macro (sourceToShow), deps (std::move (panelDeps))
{
    addAndMakeVisible (knob);
    setupKnob (knob, 0.0, 1.0, 0.001, macro->value.load(), "Macro value (0-1)");
    knob.onValueChange = [this]
    {
        if (auto* s = findSourceAs<MacroKnobSource>())
            s->value.store (juce::jlimit (0.0f, 1.0f, (float) knob.getValue()));
    };
    // The clock is given this card's address, so the destructor has to remove it again.
    UiFrameClock::getInstance().addListener (this, followRateHz);

    addAndMakeVisible (learnButton);
    // The button flips before onClick runs, so handleLearnToggled sees the new state: on means
    // start, off means cancel.
    learnButton.setClickingTogglesState (true);
    learnButton.onClick = [this] { handleLearnToggled(); };

    addAndMakeVisible (ccLabel);
    ccLabel.setJustificationType (juce::Justification::centred);
    ccLabel.setFont (ZarpoLookAndFeel::getInterStatic (11.0f, ZarpoLookAndFeel::FontWeight::Medium));
    ccLabel.setColour (juce::Label::textColourId, ZarpoLookAndFeel::getDimTextColour());
    showCC (macro->midiCC.load());

    getScope().setBipolar (false);
    getScope().repaint();
}

MacroKnobSourceCard::~MacroKnobSourceCard()
{
    UiFrameClock::getInstance().removeListener (this);
}

void MacroKnobSourceCard::showCC (int ccNumber)
{
    ccLabel.setText (ccNumber < 0 ? juce::String ("(no CC)") : "CC " + juce::String (ccNumber), juce::dontSendNotification);
}

void MacroKnobSourceCard::followSource()
{
    auto* s = findSourceAs<MacroKnobSource>();
    if (s == nullptr)
        return;
    // A knob under the mouse belongs to the user: its drag is never overwritten.
    if (knob.isMouseButtonDown() || knob.getThumbBeingDragged() >= 0)
        return;
    const float v = s->value.load();
    // Silent, because a notification would run onValueChange and write the knob's value, rounded
    // to steps of 0.001, back into the source.
    if (std::abs ((float) knob.getValue() - v) > 0.0001f)
        knob.setValue (v, juce::dontSendNotification);
}

std::function<void (float)> MacroKnobSourceCard::makeValueCallback (ModulationMatrix* matrix, const juce::Uuid& sourceId)
{
    // Captures the matrix as a plain pointer, so the matrix must outlive the callback. The source
    // is found by id, and one that is missing or of another type is skipped.
    return [matrix, sourceId] (float v)
    {
        if (auto* s = dynamic_cast<MacroKnobSource*> (matrix->getSource (sourceId)))
            s->value.store (juce::jlimit (0.0f, 1.0f, v));
    };
}

void MacroKnobSourceCard::handleLearnToggled()
{
    auto* manager = deps.getMidiCCBindingManager ? deps.getMidiCCBindingManager() : nullptr;
    if (manager == nullptr)
        return;
    if (! learnButton.getToggleState())
    {
        // The poll already scheduled keeps running and calls learnEnded once it finds the manager
        // no longer learning.
        manager->cancelLearning();
        return;
    }
    auto* s = findSourceAs<MacroKnobSource>();
    if (s == nullptr)
        return;

    MidiCCBinding binding;
    binding.ccNumber = -1;
    binding.channel = 0;
    // learnEnded finds the result by this type string together with the id, so the two places must
    // use the same text.
    binding.targetType = "macro_knob";
    binding.targetId = s->id.toString();
    binding.displayName = s->name;
    // The binding outlives this card: it finds its source by id each time, and reaches a card
    // only through a safe pointer.
    binding.callback = [store = makeValueCallback (matrix, s->id), card = juce::Component::SafePointer<MacroKnobSourceCard> (this)] (float v)
    {
        store (v);
        // The value is stored at once on the calling thread, but the knob may only be touched on
        // the message thread. The card can be deleted before the message runs, hence the check
        // inside.
        juce::MessageManager::callAsync ([card, v]
        {
            if (auto* c = card.getComponent())
                c->knob.setValue (v, juce::dontSendNotification);
        });
    };
    manager->startLearning (binding);
    scheduleLearnPoll (this, manager);
}

void MacroKnobSourceCard::scheduleLearnPoll (juce::Component::SafePointer<MacroKnobSourceCard> card, MidiCCBindingManager* manager)
{
    // One delay covers one check, and the callback schedules the next while learning goes on, so
    // the end is noticed up to about 200 ms late.
    UiTime::callAfterDelay (learnPollMs, [card, manager]
    {
        auto* c = card.getComponent();
        if (c == nullptr)
            return; // the card went; the learn it armed stays with the manager
        if (manager->isLearning())
        {
            scheduleLearnPoll (card, manager);
            return;
        }
        c->learnEnded (*manager);
    });
}

void MacroKnobSourceCard::learnEnded (MidiCCBindingManager& manager)
{
    auto* s = findSourceAs<MacroKnobSource>();
    const auto idText = getSourceId().toString();
    // Without a matching binding, as after a cancelled first learn, the stored number and label
    // stay unchanged and only the button is switched off.
    if (s != nullptr)
        for (const auto& binding : manager.getBindings())
            if (binding.targetType == "macro_knob" && binding.targetId == idText)
            {
                // The number is stored before onBindingsChanged is called, so a listener already
                // reads the new one from the source.
                s->midiCC.store (binding.ccNumber);
                showCC (binding.ccNumber);
                // Silent, since a notification would count as a click and end in cancelLearning.
                learnButton.setToggleState (false, juce::dontSendNotification);
                if (deps.onBindingsChanged)
                    deps.onBindingsChanged();
                return;
            }
    learnButton.setToggleState (false, juce::dontSendNotification);
}

void MacroKnobSourceCard::refreshFromSource()
{
    SourceCardBase::refreshFromSource();
    auto* s = findSourceAs<MacroKnobSource>();
    if (s == nullptr)
        return;
    knob.setValue (s->value.load(), juce::dontSendNotification);
    showCC (s->midiCC.load());
}

void MacroKnobSourceCard::layoutBody (juce::Rectangle<int> body)
{
    // Centred horizontally: a body 200 px wide puts the 96 px knob 52 px in. With the 24 px row at
    // the bottom, the 124 px body leaves 4 px between them.
    knob.setBounds (body.getX() + (body.getWidth() - knobSize) / 2, body.getY(), knobSize, knobSize);
    auto row = body.removeFromBottom (24);
    learnButton.setBounds (row.removeFromLeft (90));
    row.removeFromLeft (8);
    ccLabel.setBounds (row);
}
} // namespace zarpo
