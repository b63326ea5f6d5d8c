#pragma once

#include "ui/support/SyntheticInput.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace zarpo::testing
{
/** The window the program is waiting on (an alert or a dialog), or null. */
inline juce::Component* topModal()
{
    return juce::Component::getCurrentlyModalComponent();
}

/** The alert the program is waiting on, or null. */
inline juce::AlertWindow* topAlert()
{
    return dynamic_cast<juce::AlertWindow*> (topModal());
}

/** Answers the topmost modal window as its button with this result would, and runs its callback. */
inline void answerTopModal (int result)
{
    if (auto* modal = topModal())
        modal->exitModalState (result);
    deliverPostedMessages();
}

/** Closes every modal window left open, so none outlives its test. */
inline void closeAllModals()
{
    for (int guard = 0; guard < 16 && topModal() != nullptr; ++guard)
        answerTopModal (0);
}

/** The texts of an alert's buttons, in order. */
inline juce::StringArray buttonTextsOf (juce::AlertWindow& alert)
{
    juce::StringArray texts;
    for (auto* child : alert.getChildren())
        if (auto* button = dynamic_cast<juce::TextButton*> (child))
            texts.add (button->getButtonText());
    return texts;
}
} // namespace zarpo::testing
