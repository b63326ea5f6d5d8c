#pragma once

#include "composition/CompositionNode.h"
#include "core/RelaxedAtomic.h"

#include <array>
#include <limits>

namespace zarpo
{
/** Steps another node through its states, one step each time that node's loop completes.

    The project hooks it to its target (targetNodeId, targetStateCount and the target's
    onLoopComplete); advanceStep runs on the clock thread inside that callback, under the clock
    lock, and the step edits take the same lock.
*/
class Sequencer : public CompositionNode
{
public:
    static constexpr int numSteps = 32;

    /** What follows the last active step. */
    enum EndMode : int
    {
        Loop = 0,
        HoldLast = 1,
        JumpToStep = 2
    };

    Sequencer();
    ~Sequencer() override;

    /** The state index at the step, -1 for an empty step or an index outside 0 to 31. */
    int getStep (int index) const noexcept;
    /** Stores stateIndex clamped to -1 to 15; indexes outside 0 to 31 are ignored. */
    void setStep (int index, int stateIndex);
    /** Steps before the first empty one (32 when none is empty). */
    int getNumActiveSteps() const noexcept;
    void clearAllSteps();
    /** Moves to the next active step by the end mode (one outside 0 to 2, only in a damaged
        tree, loops like Loop); nothing once finished. [clock] */
    void advanceStep() noexcept;
    /** False only for a step naming a state the target does not have. */
    bool isStepValid (int index) const noexcept;

    /** A sequencer advances only through its target's loop. */
    void process (double) override {}
    /** Back to step 0, not finished; the steps stay. */
    void reset() override;

    juce::ValueTree getState() const override;
    void setState (const juce::ValueTree& tree) override;

    std::array<int, numSteps> steps;
    RelaxedAtomic<int> currentStep { 0 };     // the clock moves it, the canvas reads it
    int endMode = Loop;
    int jumpTarget = 0;
    juce::Uuid targetNodeId { juce::Uuid::null() };
    bool finished = false;
    int targetStateCount = 0;
};
} // namespace zarpo
