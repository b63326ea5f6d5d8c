/*
 * Binds the tempo and time signature to child nodes of the edit tree, creating what is missing,
 * and keeps an atomic copy of the tempo beside its property so that reading it never touches the
 * tree.
 */
#include "engine/TempoSequence.h"

#include "engine/OutsideText.h"

#include <cmath>

namespace zarpo::engine
{
namespace
{
const juce::Identifier tempoSequenceTag ("TEMPOSEQUENCE"), tempoTag ("TEMPO"), timeSigTag ("TIMESIG"),
    bpmProperty ("bpm"), startBeatProperty ("startBeat");
}

void TempoSetting::setBpm (double newBpm)
{
    // NaN would slip through the clamp, since every comparison with it is false, and then spoil
    // each conversion between beats and seconds.
    if (! std::isfinite (newBpm))
        return;
    const auto clamped = juce::jlimit (minBpm, maxBpm, newBpm);
    bpm.store (clamped);
    if (state.isValid() && outsidetext::readFiniteNumber (state, bpmProperty, 0.0) != clamped)
        state.setProperty (bpmProperty, clamped, nullptr);
}

void TempoSetting::refer (juce::ValueTree tempoTree)
{
    state = tempoTree;
    const auto stored = outsidetext::readFiniteNumber (state, bpmProperty, 120.0);
    bpm.store (juce::jlimit (minBpm, maxBpm, stored));
    if (! state.hasProperty (startBeatProperty))
        state.setProperty (startBeatProperty, 0, nullptr);
    // Writes the clamped tempo back when the tree disagrees: a stored 5 becomes 20 in both places.
    if (outsidetext::readFiniteNumber (state, bpmProperty, 0.0) != bpm.load())
        state.setProperty (bpmProperty, bpm.load(), nullptr);
}

void TempoSequence::refer (juce::ValueTree editState)
{
    state = editState.getOrCreateChildWithName (tempoSequenceTag, nullptr);
    tempo.refer (state.getOrCreateChildWithName (tempoTag, nullptr));
    auto timeSig = state.getOrCreateChildWithName (timeSigTag, nullptr);
    if (! timeSig.hasProperty ("numerator"))
    {
        timeSig.setProperty ("numerator", 4, nullptr);
        timeSig.setProperty ("denominator", 4, nullptr);
    }
}
} // namespace zarpo::engine
