/*
 * Joins song sections by writing automation curves and drum fills. addTransitions walks the parts
 * in order, turns their bar counts into beats and picks a fade, a sweep or a fill by role. Fades
 * and sweeps become curves in the project's modulation matrix, routed to a target named by node id
 * and parameter. Fills go into new copies of the drum rhythms' states, and the state that was
 * active before is made active again. Sweeps and fills share one random generator, so changing the
 * order of calls changes the later draws.
 */
#include "composition/TransitionBuilder.h"

#include "composition/PluginNode.h"
#include "composition/ProjectAnalyzer.h"
#include "composition/Rhythm.h"
#include "composition/SongProjectView.h"
#include "core/PolyrhythmClock.h"
#include "modulation/AutomationSource.h"
#include "modulation/ModulationMatrix.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace zarpo
{
namespace
{
constexpr int snare = 0, tom = 1, kick = 2, hat = 3;
// Lane notes of the voices, in voice order.
constexpr std::array<int, 4> voiceNotes { 38, 45, 36, 42 };

std::vector<FillShape> buildFillLibrary()
{
    using H = FillShape::Hit;
    // Positions are fractions of the span, so a shape stretches with the fill: 0.9375 is beat 3.75
    // of a one-bar fill in 4/4 and beat 7.5 of a two-bar one.
    return {
        { "Snare Ramp", 0.6f, { H { 0.0, 0.7f, snare }, H { 0.25, 0.75f, snare }, H { 0.5, 0.8f, snare },
                                H { 0.75, 0.85f, snare }, H { 0.875, 0.9f, snare }, H { 0.9375, 1.0f, snare } } },
        { "Syncopated", 0.45f, { H { 0.0, 0.8f, snare }, H { 0.375, 0.7f, snare }, H { 0.625, 0.85f, snare },
                                 H { 0.875, 0.9f, snare } } },
        { "Tom Cascade", 0.7f, { H { 0.5, 0.7f, tom }, H { 0.625, 0.75f, tom }, H { 0.75, 0.85f, tom },
                                 H { 0.875, 0.95f, tom }, H { 0.9375, 1.0f, snare } } },
        { "Kick Roll", 0.9f, { H { 0.5, 0.75f, kick }, H { 0.625, 0.8f, kick }, H { 0.75, 0.85f, kick },
                               H { 0.8125, 0.9f, kick }, H { 0.875, 0.95f, snare }, H { 0.9375, 1.0f, snare } } },
        { "Dropout", 0.2f, { H { 0.0, 0.9f, snare }, H { 0.9375, 1.0f, snare } } },
        { "Stutter", 0.85f, { H { 0.75, 0.7f, snare }, H { 0.8125, 0.8f, snare }, H { 0.875, 0.9f, snare },
                              H { 0.90625, 0.95f, snare }, H { 0.9375, 1.0f, snare } } },
        { "Hat Lift", 0.55f, { H { 0.5, 0.5f, hat }, H { 0.625, 0.6f, hat }, H { 0.75, 0.7f, hat },
                               H { 0.875, 0.85f, hat }, H { 0.9375, 1.0f, snare } } },
    };
}

/** A smooth two-point curve over [startBeat, endBeat], marked as the song's own, routed at depth 1. */
void addCurve (SongProjectView& project, const juce::String& name, double startBeat, float startValue, double endBeat,
               float endValue, const juce::String& targetId)
{
    auto& matrix = project.getModulationMatrix();
    auto* curve = matrix.addAutomation (name);
    if (curve == nullptr)
        return;
    curve->songGenerated = true;
    curve->addBreakpoint (startBeat, startValue);
    curve->addBreakpoint (endBeat, endValue);
    curve->interpolation = 2;
    matrix.addRoute (curve->id, targetId, 1.0f);
}

// Scans for the smallest energy distance; a target of 0.8 picks Stutter at 0.85 over Kick Roll at
// 0.9. The strict comparison keeps the earlier shape on a tie, and the library must not be empty.
const FillShape& nearestShape (float targetEnergy)
{
    const auto& library = TransitionBuilder::getFillLibrary();
    size_t best = 0;
    for (size_t i = 1; i < library.size(); ++i)
        if (std::abs (library[i].energy - targetEnergy) < std::abs (library[best].energy - targetEnergy))
            best = i;
    return library[best];
}

int laneWithNote (const Rhythm::RhythmState& state, int note)
{
    for (int i = 0; i < Rhythm::numLanes; ++i)
        if (state.lanes[(size_t) i].midiNote == note)
            return i;
    return -1;
}

/** Writes the shape over [start, start + span) of the rhythm's active state, which ends at length. */
void writeFill (Rhythm& rhythm, const FillShape& shape, const std::array<int, 4>& voiceLanes, double start,
                double span, double length, random::Generator& rng)
{
    // A voice without a lane plays on the snare's. The caller has checked that the snare lane
    // exists, so the result is a valid lane index.
    const auto laneOf = [&voiceLanes] (int voice)
    {
        const int lane = voiceLanes[(size_t) std::clamp (voice, 0, 3)];
        return lane >= 0 ? lane : voiceLanes[snare];
    };

    {
        const CompositionNode::ScopedConnectionLock sl (rhythm);
        auto& state = rhythm.states[(size_t) rhythm.getActiveStateIndex()];
        // Several hits can land on one lane, so each lane is cleared once. Lanes the shape doesn't
        // use keep their hits and play on under the fill.
        std::array<bool, Rhythm::numLanes> cleared {};
        for (const auto& hit : shape.hits)
        {
            const int lane = laneOf (hit.voice);
            if (cleared[(size_t) lane])
                continue;
            cleared[(size_t) lane] = true;
            auto& hits = state.lanes[(size_t) lane].hits;
            hits.erase (std::remove_if (hits.begin(), hits.end(),
                                        [&] (const DrumHit& h) { return h.start >= start && h.start < start + span; }),
                        hits.end());
        }
    }

    for (const auto& hit : shape.hits)
    {
        // With start 12 and span 4, a hit at 0.875 lands on beat 15.5. A position at or past the
        // end is skipped without a draw.
        const double position = start + span * hit.position;
        if (position >= length)
            continue;
        // Lowers the velocity by at most 8%: u = 0.5 turns 0.8 into 0.768.
        const float u = random::unitFloat (rng);
        rhythm.setHit (laneOf (hit.voice), position, std::clamp (hit.velocity * (0.92f + 0.08f * u), 0.0f, 1.0f));
    }
}
} // namespace

void TransitionBuilder::addTransitions (SongProjectView& project, const ProjectInventory& inventory,
                                        const std::vector<ArrangementTemplatePart>& parts, random::Generator& rng)
{
    if (parts.size() < 2)
        return;

    int beatsPerBar = project.getClock().getBeatsPerBar();
    // Without this fallback a count of zero would put all sections at beat 0 with no length.
    if (beatsPerBar < 1)
        beatsPerBar = 4;

    for (size_t i = 0; i < parts.size(); ++i)
    {
        const auto& part = parts[i];
        // In 4/4, parts of 8 and 16 bars put the second section on beats 32 to 96.
        const double start = getSectionStartBeat (parts, i, beatsPerBar);
        const double end = start + (double) beatsPerBar * part.minBars;
        switch (part.role)
        {
            case SectionRole::Buildup:
            {
                addFilterSweep (project, inventory, start, end, true, rng);
                // The fill leads into the next section, so it takes that section's energy; a
                // build-up at the end of the song has none to take and uses 0.9.
                const float aim = i + 1 < parts.size() ? parts[i + 1].energy : 0.9f;
                addDrumFill (project, inventory, part.minBars < 8 ? 1 : 2, beatsPerBar, aim, rng);
                break;
            }
            case SectionRole::Breakdown:
            case SectionRole::Break:
                addFilterSweep (project, inventory, start, end, false, rng);
                break;
            case SectionRole::Intro:
                addVolumeFade (project, inventory, start, end, true);
                break;
            case SectionRole::Outro:
                addVolumeFade (project, inventory, start, end, false);
                break;
            case SectionRole::Chorus:
            case SectionRole::Drop:
                // A build-up brings its own fill into the section after it.
                if (i > 0 && parts[i - 1].role != SectionRole::Buildup)
                    addDrumFill (project, inventory, 1, beatsPerBar, part.energy, rng);
                break;
            default:
                break;
        }
    }
}

void TransitionBuilder::addVolumeFade (SongProjectView& project, const ProjectInventory& inventory, double startBeat,
                                       double endBeat, bool fadeIn)
{
    // Elements that share an output node share its one gain: a second fade would double the dip.
    std::vector<const PluginNode*> faded;
    for (const auto& element : inventory.elements)
    {
        const auto* output = element.outputNode;
        if (output == nullptr || std::find (faded.begin(), faded.end(), output) != faded.end())
            continue;
        faded.push_back (output);

        // The name comes from the first element found on this output; others sharing it add no
        // curve.
        const auto name = juce::String (fadeIn ? "Fade In " : "Fade Out ") + ProjectAnalyzer::getRoleName (element.role);
        addCurve (project, name, startBeat, fadeIn ? -1.0f : 0.0f, endBeat, fadeIn ? 0.0f : -1.0f,
                  output->id.toString() + ":gain");
    }
}

void TransitionBuilder::addFilterSweep (SongProjectView& project, const ProjectInventory& inventory, double startBeat,
                                        double endBeat, bool up, random::Generator& rng)
{
    const auto* target = findFilterTarget (inventory);
    if (target == nullptr)
        return;
    // One offset trims both ends, so repeated sweeps differ a little: 0.05 gives 0.05 to 0.95
    // going up and 0.95 to 0.05 going down.
    const float offset = 0.08f * random::unitFloat (rng);
    addCurve (project, up ? "Filter Sweep Up" : "Filter Sweep Down", startBeat, up ? offset : 1.0f - offset, endBeat,
              up ? 1.0f - offset : offset, target->id.toString() + ":filterFreq");
}

void TransitionBuilder::addDrumFill (SongProjectView&, const ProjectInventory& inventory, int bars, int beatsPerBar,
                                     float energy, random::Generator& rng)
{
    for (const auto& element : inventory.elements)
    {
        if (element.role != ElementRole::Drums || element.sourceNode == nullptr
            || element.sourceNode->getType() != CompositionNode::Type::Rhythm)
            continue;
        auto& rhythm = static_cast<Rhythm&> (*element.sourceNode);
        if (rhythm.getNumStates() >= Rhythm::maxStates)
            continue;

        // writeFill works on the active state, so the copy is made active for the edit and the
        // previous index is kept for restoring.
        const int previous = rhythm.getActiveStateIndex();
        const int copy = rhythm.duplicateState (previous);
        if (copy < 0)
            continue;
        // The mark makes ownStatesOf in the variation code pass over this copy, so a later run
        // doesn't take it for one of the user's states.
        rhythm.states[(size_t) copy].songGenerated = true;
        rhythm.setActiveState (copy);

        const auto& state = rhythm.states[(size_t) copy];
        std::array<int, 4> voiceLanes {};
        for (size_t v = 0; v < voiceNotes.size(); ++v)
            voiceLanes[v] = laneWithNote (state, voiceNotes[v]);

        if (voiceLanes[snare] >= 0)
        {
            // Spreads the choice around the wanted energy, then clamps it: 1.0 with u = 0.9 would
            // be 1.064 and becomes 1.
            const float target = std::clamp (energy + 0.16f * random::unitFloat (rng) - 0.08f, 0.0f, 1.0f);
            const auto& shape = nearestShape (target);
            const double length = state.length;
            const double fillBeats = (double) bars * beatsPerBar;
            // The fill ends where the loop ends: a length of 16 with 2 bars of 4 beats starts it
            // at 8. When the loop is shorter than the fill, the shape is squeezed into the whole
            // loop, so length 4 puts a hit at 0.5 on beat 2.
            double start = length - fillBeats, span = fillBeats;
            if (start < 0.0)
            {
                start = 0.0;
                span = length;
            }
            writeFill (rhythm, shape, voiceLanes, start, span, length, rng);
        }
        rhythm.setActiveState (previous);
    }
}

PluginNode* TransitionBuilder::findFilterTarget (const ProjectInventory& inventory)
{
    for (const auto& element : inventory.elements)
        if (element.instrument != nullptr && element.instrument->internalType == "zelzel")
            return element.instrument;
    // A second pass, so a zelzel instrument late in the list still wins over an earlier instrument
    // that has the parameter.
    for (const auto& element : inventory.elements)
        if (element.instrument != nullptr && element.instrument->findParam ("filterFreq") != nullptr)
            return element.instrument;
    return nullptr;
}

double TransitionBuilder::getSectionStartBeat (const std::vector<ArrangementTemplatePart>& parts, std::size_t index,
                                               int beatsPerBar)
{
    long long bars = 0;
    // Parts of 4, 8 and 8 bars give index 2 a start of 12 bars, beat 48 in 4/4. The min keeps an
    // index past the end from reading beyond the list.
    for (std::size_t i = 0; i < std::min (index, parts.size()); ++i)
        bars += parts[i].minBars;
    return (double) beatsPerBar * (double) bars;
}

const std::vector<FillShape>& TransitionBuilder::getFillLibrary()
{
    // Initialised once, even with several threads calling, and kept until the program ends, so the
    // references nearestShape returns stay valid.
    static const std::vector<FillShape> library = buildFillLibrary();
    return library;
}
} // namespace zarpo
