#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace zarpo
{
/** The one door through which the program shows its alert boxes, so a test can answer them. [msg] */
class AlertLauncher
{
public:
    /** The answer of a box closed without pressing any of its buttons. */
    static constexpr int dismissed = -1;

    /** What the box shows: title, message, one to three buttons left to right, the icon, and the
        component whose look it takes (may be null). */
    struct Request
    {
        juce::String title;
        juce::String message;
        juce::StringArray buttons;
        juce::MessageBoxIconType icon = juce::MessageBoxIconType::NoIcon;
        juce::Component* associatedComponent = nullptr;
    };

    /** Called once with the pressed button's index (0 for the first), or dismissed. */
    using ResultCallback = std::function<void (int)>;

    /** What stands in for the screen while installed: it receives each box and its answer. */
    using Interceptor = std::function<void (const Request&, ResultCallback)>;

    /** Shows the box asynchronously; the answer arrives on the message thread. A box without
        buttons gets "OK". */
    static void show (const Request& request, ResultCallback onResult = {});

    /** A box with one "OK" button whose answer nobody needs. */
    static void showMessage (juce::MessageBoxIconType icon, const juce::String& title, const juce::String& message,
                             juce::Component* associatedComponent = nullptr);

    /** Installs an interceptor (empty: the screen again). */
    static void setInterceptor (Interceptor interceptor);

    /** The button index for the result code an alert window of that many buttons ends with: the
        window gives 1, 2, 0 for three buttons, 1, 0 for two, 0 for one. [any] */
    static int buttonIndexForResult (int numButtons, int resultCode) noexcept;
};
} // namespace zarpo
