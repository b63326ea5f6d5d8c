#pragma once

#include "ui/common/AlertLauncher.h"

#include <deque>
#include <memory>
#include <vector>

namespace zarpo::testing
{
/** Catches every alert box the program shows while it lives and keeps its title, message,
    buttons and icon. Answers queued beforehand are given at once, in order; a box without a
    queued answer waits for press() or dismiss(). */
class AlertCapture
{
public:
    struct Alert
    {
        AlertLauncher::Request request;
        AlertLauncher::ResultCallback answer; // empty once answered
    };

    AlertCapture();
    ~AlertCapture();

    /** Queues a press of the named button for the next box that opens. */
    void willPress (const juce::String& buttonText) { queued.push_back (buttonText); }
    /** Queues closing the next box without a button. */
    void willDismiss() { queued.push_back ({}); }

    int count() const noexcept { return (int) alerts.size(); }
    const Alert& last() const { return alerts.back(); }
    const std::vector<Alert>& all() const noexcept { return alerts; }
    /** The window the screen would show for the box, in the default look (for pictures). */
    static std::unique_ptr<juce::AlertWindow> windowFor (const AlertLauncher::Request& request);

    /** The titles of every box shown so far, in order. */
    juce::StringArray titles() const;
    bool isWaiting() const { return ! alerts.empty() && alerts.back().answer != nullptr; }

    /** Presses the named button of the last waiting box; a name it lacks fails the test. */
    void press (const juce::String& buttonText);
    void dismiss();

private:
    void answerWaiting (const juce::String& buttonText);

    std::vector<Alert> alerts;
    std::deque<juce::String> queued;
};
} // namespace zarpo::testing
