/*
 * Hands a menu to the installed interceptor or, with none installed, to JUCE's asynchronous menu,
 * moving the callback along either way.
 */
#include "ui/common/PopupMenuLauncher.h"

namespace zarpo
{
namespace
{
PopupMenuLauncher::Interceptor& interceptor()
{
    static PopupMenuLauncher::Interceptor installed;
    return installed;
}
} // namespace

void PopupMenuLauncher::show (const juce::PopupMenu& menu, const juce::PopupMenu::Options& options, ResultCallback onResult)
{
    if (interceptor())
    {
        interceptor() (menu, options, std::move (onResult));
        return;
    }
    juce::PopupMenu shown (menu);
    shown.showMenuAsync (options, [callback = std::move (onResult)] (int result)
    {
        // The caller may pass no callback; calling an empty std::function would throw.
        if (callback)
            callback (result);
    });
}

void PopupMenuLauncher::setInterceptor (Interceptor i) { interceptor() = std::move (i); }
} // namespace zarpo
