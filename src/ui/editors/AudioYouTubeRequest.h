#pragma once

#include "composition/YouTubeSlicer.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace zarpo
{
/** The YouTube request of one audio editor: the input dialog, the progress window, the slicer and
    the posted result. Results of a cancelled request, or of a panel that is gone, are dropped. [msg] */
class AudioYouTubeRequest
{
public:
    /** The owner is the panel the boxes attach to and whose life guards every posted call. */
    explicit AudioYouTubeRequest (juce::Component& owner);
    ~AudioYouTubeRequest();

    /** True while a request runs or its result is not yet handled. */
    bool isBusy() const noexcept { return slicer != nullptr; }

    /** "YouTube Audio Slicer" with the "input" field; "Go" hands the text on as typed. */
    void showDialog (std::function<void (const juce::String&)> onGo);
    /** The progress window, a new slicer and its request; a success reaches onSuccess once. */
    void start (const juce::String& input, double lengthBeats, double bpm,
                std::function<void (const YouTubeSlicer::Result&)> onSuccess);
    /** What Cancel or Escape in the progress window does: the slicer is told to stop, the window
        goes, and the slicer is deleted by a posted message. */
    void cancel();

    juce::AlertWindow* getInputWindow() const noexcept { return inputWindow.get(); }
    juce::AlertWindow* getProgressWindow() const noexcept { return progressWindow.get(); }
    /** The running slicer, or null. */
    YouTubeSlicer* getSlicer() const noexcept { return slicer.get(); }

    /** Makes the slicer of each request (a test gives one with its own downloader). */
    std::function<std::unique_ptr<YouTubeSlicer>()> makeSlicer;

private:
    void closeProgressWindow (int result);

    juce::Component& owner;
    std::unique_ptr<juce::AlertWindow> inputWindow;
    std::unique_ptr<juce::AlertWindow> progressWindow;
    std::unique_ptr<YouTubeSlicer> slicer;
    /** Counts requests and cancellations, so that a late result knows it is stale. */
    int generation = 0;
};
} // namespace zarpo
