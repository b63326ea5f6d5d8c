/*
 * Holds the styling and layout helpers that the OSC panels share. A panel styles its controls and
 * attaches its commit handlers once, then on each layout narrows its content area with innerArea
 * and cuts rows from the top with layOutRow.
 */
#include "ui/editors/OscEditorLook.h"

#include "ui/lookandfeel/ZarpoLookAndFeel.h"

namespace zarpo::oscEditorLook
{
void styleCaption (juce::Label& label)
{
    label.setFont (ZarpoLookAndFeel::getInterStatic (11.0f, ZarpoLookAndFeel::FontWeight::Regular));
    label.setColour (juce::Label::textColourId, ZarpoLookAndFeel::getDimTextColour());
}

void styleEditor (juce::TextEditor& editor)
{
    editor.setMultiLine (false);
    editor.setFont (ZarpoLookAndFeel::getInterStatic (11.0f, ZarpoLookAndFeel::FontWeight::Regular));
}

void styleInfo (juce::Label& label)
{
    label.setFont (ZarpoLookAndFeel::getInterStatic (10.0f, ZarpoLookAndFeel::FontWeight::Regular));
    label.setColour (juce::Label::textColourId, ZarpoLookAndFeel::getDimTextColour());
    label.setJustificationType (juce::Justification::centredLeft);
}

// Both events get their own copy of the call. Pressing Return and then leaving the editor runs it
// twice, so it has to tolerate repeats.
void onCommit (juce::TextEditor& editor, std::function<void()> call)
{
    editor.onReturnKey = call;
    editor.onFocusLost = call;
}

juce::Rectangle<int> innerArea (juce::Rectangle<int> content)
{
    return { content.getX() + 8, content.getY() + 4, juce::jmax (0, content.getWidth() - 16), juce::jmax (0, content.getHeight() - 8) };
}

// The area is shrunk in place, so successive calls stack their rows downwards.
void layOutRow (juce::Rectangle<int>& area, juce::Component& caption, juce::Component& control, int captionWidth)
{
    auto row = area.removeFromTop (juce::jmin (24, area.getHeight()));
    caption.setBounds (row.removeFromLeft (juce::jmin (captionWidth, row.getWidth())));
    control.setBounds (row);
}
} // namespace zarpo::oscEditorLook
