#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace zarpo::clipeditortools
{
/** Up to `size` px off one side of the row, so a narrow editor only ever shrinks its controls. */
juce::Rectangle<int> take (juce::Rectangle<int>& row, int size, bool fromLeft = true);
/** Up to `size` px off the top of the area. */
juce::Rectangle<int> takeTop (juce::Rectangle<int>& area, int size);
/** Up to `size` px off the bottom of the area. */
juce::Rectangle<int> takeBottom (juce::Rectangle<int>& area, int size);

/** The first dropped file a note-clip editor reads (".mid" or ".midi", any case); juce::File()
    when there is none. */
juce::File firstMidiFile (const juce::StringArray& paths);

/** The record-arm toggle of the Pattern and Rhythm editors: its glyph, "Rec" and the red it
    shows while armed. The panel sets what a click does. */
void setUpRecordButton (juce::TextButton& button);
} // namespace zarpo::clipeditortools
