/*
 * Drives three editor panels from the test's own thread while a second thread keeps calling
 * process on the nodes those panels edit. The two threads share the nodes and one critical
 * section, which each node points to through connectionLock. The nodes are filled and the panels
 * built before the clock thread starts, and that thread is stopped and joined before the closing
 * checks read the nodes without the lock.
 */
#include "composition/Generator.h"
#include "composition/Pattern.h"
#include "composition/Rhythm.h"
#include "ui/editors/DrumGrid.h"
#include "ui/editors/GeneratorEditorPanel.h"
#include "ui/editors/PatternEditorPanel.h"
#include "ui/editors/RhythmEditorPanel.h"
#include "ui/editors/RhythmVelocityDataSource.h"
#include "ui/support/ScopedLookAndFeel.h"
#include "ui/support/SyntheticInput.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace zarpo
{
// The clock thread plays a Pattern, a Rhythm and a Generator while their editors transpose,
// randomize, apply knob edits and learn; under the thread sanitizer this shows every rewrite the
// clock could see half-done is made under the lock the clock holds.
TEST (ComposeEditorsUnderClock, EditsWhileTheClockPlaysAllThree)
{
    testing::ScopedLookAndFeel lookAndFeel;
    juce::CriticalSection clockLock;
    Pattern pattern;
    Rhythm rhythm;
    Generator generator;
    // The casts give the braced list a single element type; three unrelated pointer types would
    // not compile here.
    for (CompositionNode* node : { (CompositionNode*) &pattern, (CompositionNode*) &rhythm, (CompositionNode*) &generator })
        node->connectionLock = &clockLock;
    for (int i = 0; i < 64; ++i)
    {
        Note n;
        n.start = i * 0.25;
        n.duration = 0.25;
        // Pitches stay within 48 to 71: i = 5 gives 25 % 24 = 1, so 49.
        n.pitch = 48 + (i * 5) % 24;
        pattern.states[0].notes.push_back (n);
    }
    // The last note starts at 63 * 0.25 = 15.75 and ends at 16.0, exactly the state's length.
    pattern.states[0].length = 16.0;
    pattern.reserveStorage();
    for (int lane = 0; lane < Rhythm::numLanes; ++lane)
        for (int step = 0; step < 16; step += lane + 1)
            rhythm.setHit (lane, step * 0.25, 0.7f);

    PatternEditorPanel patternPanel (&pattern);
    patternPanel.setSize (1400, 400);
    RhythmEditorPanel rhythmPanel (&rhythm);
    rhythmPanel.setSize (1200, 400);
    GeneratorEditorPanel generatorPanel (&generator);
    generatorPanel.setSize (1600, 360);

    std::atomic<bool> stop { false };
    std::thread clock ([&]
    {
        while (! stop.load())
        {
            const juce::ScopedLock lock (clockLock);
            pattern.process (0.37);
            rhythm.process (0.37);
            generator.process (0.37);
        }
    });

    for (int round = 0; round < 20; ++round)
    {
        patternPanel.applyTranspose (round % 2 == 0 ? 12 : -12);
        patternPanel.applyReverse();
        if (round == 0)
            patternPanel.applyStretch();
        patternPanel.randomizePattern();
        patternPanel.resetLoopPoints();
        rhythmPanel.randomizeRhythm();
        rhythmPanel.getVelocitySource().setVelocityForItem (0, 0.5f);
        // Lengths run from 4.0 to 11.0 and start again at round 8. The synchronous notification
        // runs the slider's listeners before setValue returns, so the edit falls inside this
        // round.
        rhythmPanel.lengthSlider.setValue (4.0 + round % 8, juce::sendNotificationSync);
        rhythmPanel.toggleOutputRouting();
        testing::clickButton (generatorPanel.randomizeButton);
        generatorPanel.knob (GeneratorEditorPanel::humanizeKnob).slider.setValue (0.01 * round, juce::sendNotificationSync);
        {
            // These calls go straight to the generator, so the test takes the lock itself. The
            // generator's lock covers the pattern and the rhythm too, because all three nodes
            // point to clockLock.
            const CompositionNode::ScopedConnectionLock lock (generator);
            generator.learnFromPattern (pattern);
            generator.learnFromRhythm (rhythm);
        }
        generatorPanel.updateFromGenerator();
    }
    // The lambda holds references to this test's locals, and destroying a thread that is still
    // joinable ends the program, so the join has to come before the scope closes.
    stop = true;
    clock.join();

    EXPECT_FALSE (pattern.states[0].notes.empty());
    EXPECT_EQ (generatorPanel.getDegreeSliders().size(), generator.getActiveGeneratorState().scaleRule.degreeWeights.size());
}
} // namespace zarpo
