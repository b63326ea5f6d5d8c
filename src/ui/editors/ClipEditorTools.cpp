/*
 * Small layout, file and button helpers for clip editors; the layout ones cut a strip off the
 * rectangle they are given and return it.
 */
#include "ui/editors/ClipEditorTools.h"

#include "ui/lookandfeel/ZarpoLookAndFeel.h"

namespace zarpo::clipeditortools
{
juce::Rectangle<int> take (juce::Rectangle<int>& row, int size, bool fromLeft)
{
    // Asking for 50 px of a 30 px row gives 30 and leaves the row empty; a negative size gives 0.
    size = juce::jlimit (0, row.getWidth(), size);
    return fromLeft ? row.removeFromLeft (size) : row.removeFromRight (size);
}

juce::Rectangle<int> takeTop (juce::Rectangle<int>& area, int size)
{
    return area.removeFromTop (juce::jlimit (0, area.getHeight(), size));
}

juce::Rectangle<int> takeBottom (juce::Rectangle<int>& area, int size)
{
    return area.removeFromBottom (juce::jlimit (0, area.getHeight(), size));
}

juce::File firstMidiFile (const juce::StringArray& paths)
{
    for (const auto& path : paths)
        if (path.endsWithIgnoreCase (".mid") || path.endsWithIgnoreCase (".midi"))
            return juce::File (path);
    return {};
}

void setUpRecordButton (juce::TextButton& button)
{
    button.setButtonText (juce::String::charToString ((juce::juce_wchar) 0xE061) + " Rec");
    // The toggle state flips before onClick runs, so a handler reads the new state.
    button.setClickingTogglesState (true);
    button.setColour (juce::TextButton::buttonOnColourId, ZarpoLookAndFeel::getRecordActive().withAlpha (0.8f));
}
} // namespace zarpo::clipeditortools
