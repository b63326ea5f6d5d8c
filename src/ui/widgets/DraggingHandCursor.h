#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace zarpo
{
/** A closed-hand cursor drawn by us, for things the pointer can grab and move. The framework's
    own dragging-hand cursor decodes an embedded GIF whose decoder reads outside its table on this
    platform, so every grab cursor of the program is this one. [msg] */
juce::MouseCursor makeDraggingHandCursor();
} // namespace zarpo
