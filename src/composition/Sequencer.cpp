/*
 * Holds 32 step values, each a state index for another node, and walks the run before the first
 * empty one. advanceStep moves currentStep through that run and lets endMode decide what follows;
 * finished stops it until reset or clearAllSteps. getState writes the steps as one comma-separated
 * text and setState reads it back. Changes to the steps are made under the connection lock.
 */
#include "composition/Sequencer.h"

namespace zarpo
{
Sequencer::Sequencer() : CompositionNode (Type::Sequencer)
{
    name = "Sequencer";
    steps.fill (-1);
}

Sequencer::~Sequencer() = default;

int Sequencer::getStep (int index) const noexcept
{
    return index >= 0 && index < numSteps ? steps[(size_t) index] : -1;
}

void Sequencer::setStep (int index, int stateIndex)
{
    if (index < 0 || index >= numSteps)
        return;

    const ScopedConnectionLock sl (*this);
    steps[(size_t) index] = stateIndex < 0 ? -1 : juce::jmin (stateIndex, 15);
}

int Sequencer::getNumActiveSteps() const noexcept
{
    // A gap ends the run: 3, 5, -1, 7 counts as 2, and the 7 is not reached.
    for (int i = 0; i < numSteps; ++i)
        if (steps[(size_t) i] < 0)
            return i;

    return numSteps;
}

void Sequencer::clearAllSteps()
{
    const ScopedConnectionLock sl (*this);
    steps.fill (-1);
    // The position and finished go too, since advanceStep does nothing while finished is set.
    currentStep = 0;
    finished = false;
}

// Real-time: [clock] ----------------------------------------------------------
void Sequencer::advanceStep() noexcept
{
    if (finished)
        return;

    const auto n = getNumActiveSteps();
    if (n == 0)
        return;

    // A currentStep left beyond a run that was shortened meanwhile also goes on to the end mode.
    if (currentStep >= 0 && currentStep < n - 1)
    {
        currentStep = currentStep + 1;
        return;
    }

    switch (endMode)
    {
        case HoldLast:    finished = true; break;
        // The target is clamped into the run: with n = 4, a jumpTarget of 9 lands on step 3.
        case JumpToStep:  currentStep = juce::jlimit (0, n - 1, jumpTarget); break;
        // Loop, and an end mode only a damaged tree holds: nothing after the first empty step
        // is ever applied.
        default:          currentStep = 0; break;
    }
}

//==============================================================================
bool Sequencer::isStepValid (int index) const noexcept
{
    if (index < 0 || index >= numSteps)
        return true;

    const auto step = steps[(size_t) index];
    // Without a known state count there is nothing to compare with, so the step passes.
    if (step < 0 || targetStateCount <= 0)
        return true;

    return step < targetStateCount;
}

void Sequencer::reset()
{
    currentStep = 0;
    finished = false;
}

juce::ValueTree Sequencer::getState() const
{
    auto tree = CompositionNode::getState();
    tree.setProperty ("nodeType", "Sequencer", nullptr);
    tree.setProperty ("endMode", endMode, nullptr);
    tree.setProperty ("jumpTarget", jumpTarget, nullptr);
    tree.setProperty ("targetNodeId", targetNodeId.toString(), nullptr);

    juce::StringArray values;
    for (auto s : steps)
        values.add (juce::String (s));
    tree.setProperty ("steps", values.joinIntoString (","), nullptr);
    return tree;
}

void Sequencer::setState (const juce::ValueTree& tree)
{
    const ScopedConnectionLock sl (*this);
    CompositionNode::setState (tree);

    endMode = tree.getProperty ("endMode", 0);
    jumpTarget = tree.getProperty ("jumpTarget", 0);

    const auto targetText = tree.getProperty ("targetNodeId", juce::String()).toString();
    if (targetText.isNotEmpty())
        targetNodeId = juce::Uuid (targetText);

    // Emptied first, so a text with fewer than 32 values leaves the remaining steps at -1.
    steps.fill (-1);
    const auto stepsText = tree.getProperty ("steps", juce::String()).toString();
    if (stepsText.isNotEmpty())
    {
        const auto parts = juce::StringArray::fromTokens (stepsText, ",", "");
        for (int i = 0; i < juce::jmin (parts.size(), numSteps); ++i)
            steps[(size_t) i] = parts[i].getIntValue();
    }
}
} // namespace zarpo
