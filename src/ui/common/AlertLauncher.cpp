/*
 * Trims a request to one to three buttons, then hands it either to the installed interceptor or to
 * JUCE's asynchronous alert window. The interceptor takes over the callback and answers with a
 * button index itself, while the window's result code is first translated by buttonIndexForResult.
 */
#include "ui/common/AlertLauncher.h"

namespace zarpo
{
namespace
{
AlertLauncher::Interceptor& interceptor()
{
    static AlertLauncher::Interceptor installed;
    return installed;
}
} // namespace

int AlertLauncher::buttonIndexForResult (int numButtons, int resultCode) noexcept
{
    if (numButtons <= 1)
        return 0;
    // With three buttons, codes 1 and 2 give indices 0 and 1, and 0 falls through to index 2.
    if (resultCode >= 1 && resultCode < numButtons)
        return resultCode - 1;
    // 0 is the last button, which is also what the escape key and the close button give.
    return numButtons - 1;
}

void AlertLauncher::show (const Request& request, ResultCallback onResult)
{
    auto shown = request;
    if (shown.buttons.isEmpty())
        shown.buttons.add ("OK");
    // Surplus buttons go from the end, so the indices of the first three still match the caller's
    // list.
    while (shown.buttons.size() > 3)
        shown.buttons.remove (shown.buttons.size() - 1);

    if (interceptor())
    {
        interceptor() (shown, std::move (onResult));
        return;
    }

    auto options = juce::MessageBoxOptions()
                       .withIconType (shown.icon)
                       .withTitle (shown.title)
                       .withMessage (shown.message)
                       .withAssociatedComponent (shown.associatedComponent);
    for (const auto& button : shown.buttons)
        options = options.withButton (button);
    // Counted after trimming, so the result is translated for the buttons really shown.
    const int numButtons = shown.buttons.size();
    juce::AlertWindow::showAsync (options, [numButtons, callback = std::move (onResult)] (int result)
    {
        if (callback)
            callback (buttonIndexForResult (numButtons, result));
    });
}

void AlertLauncher::showMessage (juce::MessageBoxIconType icon, const juce::String& title, const juce::String& message,
                                 juce::Component* associatedComponent)
{
    show ({ title, message, { "OK" }, icon, associatedComponent });
}

void AlertLauncher::setInterceptor (Interceptor i) { interceptor() = std::move (i); }
} // namespace zarpo
