#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace zarpo
{
/** Every knob and slider without a text box of its own shows its value beside it while the
    pointer rests on it or drags it: the framework's value pop-up, switched on for each slider the
    first time the pointer enters it, so sliders made at any time get it without being listed.
    One listener on the desktop serves every window of the process; it lives while any `Scope`
    does (the program's window, each plug-in editor). [msg] */
class SliderValuePopups
{
public:
    /** The pop-up of one slider, as the listener switches it on: shown on drag and on hover,
        hidden 1.5 s after the pointer stops. Sliders with a text box are left alone. */
    static void enableFor (juce::Slider& slider);

    class Scope
    {
    public:
        Scope();
        ~Scope();
        JUCE_DECLARE_NON_COPYABLE (Scope)
    };
};
} // namespace zarpo
