#pragma once

#include "modulation/MacroKnobSource.h"
#include "modulation/LFOSource.h"
#include "modulation/ModTarget.h"
#include "modulation/ModulationMatrix.h"
#include "ui/support/ScopedLookAndFeel.h"

#include <memory>

namespace zarpo::testing
{
/** A matrix with an LFO, a macro knob and three registered parameter targets, for the card tests. */
struct ModulationCardFixture
{
    ModulationCardFixture()
    {
        for (const auto* id : { "node:cutoff", "node:resonance", "node:gain" })
            matrix.registerTarget (std::make_shared<ModTarget> (id, juce::String (id).fromFirstOccurrenceOf (":", false, false).toUpperCase(),
                                                                0.0f, 1.0f, 0.5f));
        lfo = matrix.addLFO ("Wobble");
        macro = matrix.addMacroKnob ("Macro");
    }

    juce::Uuid route (ModSource& source, const char* target, float depth = 0.5f)
    {
        return matrix.addRoute (source.id, target, depth);
    }

    /** The matrix reloaded without its sources (as undo or a load would do): the routes stay. */
    void dropSourcesKeepingRoutes()
    {
        auto state = matrix.getState();
        state.getChildWithName ("Sources").removeAllChildren (nullptr);
        matrix.setState (state);
        lfo = nullptr;
        macro = nullptr;
    }

    ScopedLookAndFeel lookAndFeel;
    ModulationMatrix matrix;
    LFOSource* lfo = nullptr;
    MacroKnobSource* macro = nullptr;
};
} // namespace zarpo::testing
