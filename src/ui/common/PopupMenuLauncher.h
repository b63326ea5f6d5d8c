#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace zarpo
{
/** The one door through which the program shows its pop-up menus, so a test can answer them. [msg] */
class PopupMenuLauncher
{
public:
    /** Called once with the chosen item's id, or 0 when the menu was dismissed. */
    using ResultCallback = std::function<void (int)>;

    /** What stands in for the screen while installed: it receives each menu and its answer. */
    using Interceptor = std::function<void (const juce::PopupMenu&, const juce::PopupMenu::Options&, ResultCallback)>;

    /** Shows the menu asynchronously (juce::PopupMenu::showMenuAsync). */
    static void show (const juce::PopupMenu& menu, const juce::PopupMenu::Options& options, ResultCallback onResult);

    /** Installs an interceptor (empty: the screen again). */
    static void setInterceptor (Interceptor interceptor);
};
} // namespace zarpo
