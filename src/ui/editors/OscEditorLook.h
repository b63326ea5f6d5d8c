#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace zarpo::oscEditorLook
{
/** Inter 11 in the dim text colour. */
void styleCaption (juce::Label& label);
/** A single-line editor in Inter 11. */
void styleEditor (juce::TextEditor& editor);
/** Inter 10 in the dim text colour, left-aligned and centred vertically. */
void styleInfo (juce::Label& label);
/** Runs the call when Return is pressed or the editor loses keyboard focus. */
void onCommit (juce::TextEditor& editor, std::function<void()> call);
/** The content area less 8 px left and right and 4 px top and bottom. */
juce::Rectangle<int> innerArea (juce::Rectangle<int> content);
/** Takes a 24 px row (less when the area runs out) off the top: caption on the left, control in the rest. */
void layOutRow (juce::Rectangle<int>& area, juce::Component& caption, juce::Component& control, int captionWidth);
} // namespace zarpo::oscEditorLook
