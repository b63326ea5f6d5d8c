#pragma once

#include "ui/common/FileChooserLauncher.h"

#include <deque>
#include <optional>
#include <vector>

namespace zarpo::testing
{
/** Catches every file chooser the program opens while it lives and keeps what it asked. Answers
    queued beforehand are given at once, in order (juce::File() dismisses); a chooser without a
    queued answer waits for answer() or dismiss(). */
class FileChooserCapture
{
public:
    struct Chooser
    {
        FileChooserLauncher::Request request;
        FileChooserLauncher::ResultCallback answer; // empty once answered
    };

    FileChooserCapture();
    ~FileChooserCapture();

    /** Queues the answer for the next chooser that opens. */
    void willChoose (const juce::File& file) { queued.push_back (file); }
    void willDismiss() { queued.push_back (juce::File()); }

    int count() const noexcept { return (int) choosers.size(); }
    const Chooser& last() const { return choosers.back(); }
    const std::vector<Chooser>& all() const noexcept { return choosers; }
    /** Whether the last chooser still waits for its answer. */
    bool isWaiting() const { return ! choosers.empty() && choosers.back().answer != nullptr; }

    /** Answers the last waiting chooser (each chooser is answered once). */
    void answer (const juce::File& file);
    void dismiss() { answer (juce::File()); }

private:
    std::vector<Chooser> choosers;
    std::deque<juce::File> queued;
};
} // namespace zarpo::testing
