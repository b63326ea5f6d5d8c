#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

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
    ::testing::InitGoogleTest (&argc, argv);
#if ZARPO_UI_TEST_PROGRAM
    juce::JUCEApplicationBase::createInstance = &noApplication;
#endif
    juce::ScopedJuceInitialiser_GUI framework;
    return RUN_ALL_TESTS();
}
