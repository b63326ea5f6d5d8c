#pragma once

#include "ui/common/UiFrameClock.h"
#include "ui/modulation/SourceCardBase.h"
#include "ui/modulation/SourcePanelDeps.h"

namespace zarpo
{
class MacroKnobSource;
class MidiCCBindingManager;

/** The card of a macro: one large knob that follows the source, and MIDI learn for it. [msg] */
class MacroKnobSourceCard : public SourceCardBase, private UiFrameClock::Listener
{
public:
    static constexpr int bodyHeight = 124, knobSize = 96, followRateHz = 20, learnPollMs = 200;

    MacroKnobSourceCard (MacroKnobSource* source, ModulationMatrix* matrix, SourcePanelDeps deps);
    ~MacroKnobSourceCard() override;

    int getBodyHeight() const override { return bodyHeight; }
    void refreshFromSource() override;
    void layoutBody (juce::Rectangle<int> body) override;

    /** The learn button's click, after the button flipped its state. */
    void handleLearnToggled();
    /** What each 20 Hz frame tick does while showing: the knob takes the source's value unless held. */
    void followSource();

    /** The value callback of a binding for the macro with this id: stores the value clamped to 0..1
        in the source the matrix holds under the id when it fires (nothing once it is gone). */
    static std::function<void (float)> makeValueCallback (ModulationMatrix* matrix, const juce::Uuid& sourceId);

    juce::Slider knob;
    juce::TextButton learnButton { "MIDI Learn" };
    juce::Label ccLabel;

private:
    void uiFrameTick() override { followSource(); }
    bool isUiFrameVisible() const override { return isShowing(); }
    static void scheduleLearnPoll (juce::Component::SafePointer<MacroKnobSourceCard> card, MidiCCBindingManager* manager);
    /** After the manager left learn mode: shows the macro's first binding, switches the button off. */
    void learnEnded (MidiCCBindingManager& manager);
    void showCC (int ccNumber);

    MacroKnobSource* const macro;
    SourcePanelDeps deps;
};
} // namespace zarpo
