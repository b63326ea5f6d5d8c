/*
 * Stands in for the display of alert boxes: the constructor installs an interceptor that records
 * each request with its callback, and the destructor removes it. Queued answers, press() and
 * dismiss() all end in answerWaiting(), which turns a button text into an index and calls the
 * newest callback not yet used. A used callback is set to null, which marks the box as answered.
 */
#include "ui/support/AlertCapture.h"

#include <gtest/gtest.h>

namespace zarpo::testing
{
AlertCapture::AlertCapture()
{
    AlertLauncher::setInterceptor ([this] (const AlertLauncher::Request& request, AlertLauncher::ResultCallback onResult)
    {
        // A request without a callback gets a do-nothing one, so its box still counts as waiting.
        alerts.push_back ({ request, onResult ? std::move (onResult) : [] (int) {} });
        if (! queued.empty())
        {
            const auto text = queued.front();
            // Taken off before answering: the answer may show another box, which needs the next
            // queued text.
            queued.pop_front();
            answerWaiting (text);
        }
    });
}

AlertCapture::~AlertCapture() { AlertLauncher::setInterceptor ({}); }

std::unique_ptr<juce::AlertWindow> AlertCapture::windowFor (const AlertLauncher::Request& request)
{
    auto& lookAndFeel = request.associatedComponent != nullptr ? request.associatedComponent->getLookAndFeel()
                                                               : juce::LookAndFeel::getDefaultLookAndFeel();
    std::unique_ptr<juce::AlertWindow> window (lookAndFeel.createAlertWindow (
        request.title, request.message, request.buttons[0], request.buttons[1], request.buttons[2], request.icon,
        request.buttons.size(), request.associatedComponent));
    return window;
}

juce::StringArray AlertCapture::titles() const
{
    juce::StringArray result;
    for (const auto& alert : alerts)
        result.add (alert.request.title);
    return result;
}

void AlertCapture::press (const juce::String& buttonText) { answerWaiting (buttonText); }
void AlertCapture::dismiss() { answerWaiting ({}); }

void AlertCapture::answerWaiting (const juce::String& buttonText)
{
    for (auto it = alerts.rbegin(); it != alerts.rend(); ++it)
        if (it->answer != nullptr)
        {
            int result = AlertLauncher::dismissed;
            if (buttonText.isNotEmpty())
            {
                // The result is the button's index: with buttons Save and Cancel, "Cancel" gives
                // 1. An unknown name leaves the box waiting.
                result = it->request.buttons.indexOf (buttonText);
                EXPECT_GE (result, 0) << "\"" << it->request.title << "\" has no button \"" << buttonText << "\"";
                if (result < 0)
                    return;
            }
            // Moved out first: the answer may show the next box, which grows the list.
            auto callback = std::move (it->answer);
            it->answer = nullptr;
            callback (result);
            return;
        }
    ADD_FAILURE() << "no alert box waits for an answer";
}
} // namespace zarpo::testing
