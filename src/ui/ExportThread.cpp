/*
 * Runs the render job on the window's own thread, passing the job's progress to the window and the
 * thread's exit signal back to the job as its cancel flag.
 */
#include "ui/ExportThread.h"

#include "core/ExportRenderJob.h"

namespace zarpo
{
ExportThread::ExportThread (ExportRenderJob& j)
    : juce::ThreadWithProgressWindow ("Exporting Audio...", true, true, 10000, {}, nullptr), job (j)
{
    addListener (this);
}

ExportThread::~ExportThread() { removeListener (this); }

void ExportThread::run()
{
    job.onProgress = [this] (double progress, const juce::String& status)
    {
        setProgress (progress);
        setStatusMessage (status);
    };
    job.run();
}

void ExportThread::exitSignalSent() { job.cancelRequested = true; }
} // namespace zarpo
