#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace zarpo::settingsdialog
{
/** Opens the content as a modal dialog window and returns at once: native title bar, not
    resizable, surface background, centred on the parent, owning the content (deleted when the
    window closes). The content is first scaled by the user-interface scale when that differs
    from 1 by more than 0.01. Returns the window, which deletes itself when it closes. [msg] */
juce::DialogWindow* launch (std::unique_ptr<juce::Component> content, const juce::String& title,
                            juce::Component* parent, bool escapeCloses);
} // namespace zarpo::settingsdialog
