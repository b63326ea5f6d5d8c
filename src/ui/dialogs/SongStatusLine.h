#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace zarpo
{
/** The one status line a song generation's summary becomes. [msg] */
struct SongStatusLine
{
    /** The longest form of the summary that fits width at font: all its lines on one, else the
        template with the sections and the length ("Generated "Rondo": 5 sections, 2:40"), else
        the template with the length ("Generated "Rondo" (2:40)"), else the template alone. */
    static juce::String fit (const juce::String& summary, const juce::Font& font, int width);
};
} // namespace zarpo
