#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace zarpo
{
class ExportRenderJob;

/** Runs an audio export on a worker thread behind a modal progress window with a cancel button.
    A cancel reaches the render through the job's flag, so the thread ends by itself within a block
    and is never killed. [msg] */
class ExportThread : public juce::ThreadWithProgressWindow,
                     private juce::Thread::Listener
{
public:
    explicit ExportThread (ExportRenderJob& job);
    ~ExportThread() override;

    void run() override;                      // [export]
    void threadComplete (bool) override {}

private:
    void exitSignalSent() override;           // [any]

    ExportRenderJob& job;
};
} // namespace zarpo
