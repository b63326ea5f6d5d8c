#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <cstdlib>

#if ZARPO_SCAN_WORKER_TEST_PROGRAM
#include "core/scan/ZarpoScanChildProcess.h"
#endif

#if ZARPO_UI_TEST_PROGRAM
namespace
{
// The framework sets up its display connection as the program does (thread support and its own
// error handlers) only when it believes an application exists.
juce::JUCEApplicationBase* noApplication() { return nullptr; }
} // namespace
#endif

int main (int argc, char** argv)
{
#if ZARPO_SCAN_WORKER_TEST_PROGRAM
    // The scan tests start this program again as their worker process, as the program does.
    if (const auto workerResult = zarpo::ZarpoScanChildProcess::runIfWorkerCommandLine (argc, argv))
        return *workerResult;
#endif
    ::testing::InitGoogleTest (&argc, argv);
#if ZARPO_UI_TEST_PROGRAM
    juce::JUCEApplicationBase::createInstance = &noApplication;
    // Every UI test paints in software, as it would on a display without OpenGL.
    ::setenv ("ZARPO_NO_OPENGL", "1", 1);
#endif
    juce::ScopedJuceInitialiser_GUI framework;
    return RUN_ALL_TESTS();
}
