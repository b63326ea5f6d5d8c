#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace zarpo
{
/** The one door through which the program asks for a file to open or a place to save, so a test
    can answer it. [msg] */
class FileChooserLauncher
{
public:
    enum class Mode
    {
        open,
        save,
        /** An existing folder to open (the export's destination). */
        folder
    };

    /** What the chooser shows: its title, the file or folder it starts at and the wildcard
        pattern ("*.zpi"). */
    struct Request
    {
        juce::String title;
        juce::File startFile;
        juce::String pattern;
        Mode mode = Mode::open;
    };

    /** Called once with the chosen file, or with juce::File() when the chooser was dismissed. */
    using ResultCallback = std::function<void (const juce::File&)>;

    /** What stands in for the screen while installed: it receives each request and its answer. */
    using Interceptor = std::function<void (const Request&, ResultCallback)>;

    /** Shows the chooser asynchronously; the answer arrives on the message thread. */
    static void launch (const Request& request, ResultCallback onResult);

    /** Installs an interceptor (empty: the screen again). */
    static void setInterceptor (Interceptor interceptor);
};
} // namespace zarpo
