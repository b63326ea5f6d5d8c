/*
 * Walks the project's nodes and turns its note-producing ones into an inventory of song parts. For
 * each part, the graph is traced downstream first, because the instrument found there decides
 * whether a pattern counts as drums before its notes are looked at. Notes of the other patterns
 * are pooled across the loop, and the song's key is detected from that pool only after the last
 * node, unless a master key already supplied it. Nothing is kept between calls; results travel
 * through the element being filled and the returned inventory.
 */
#include "composition/ProjectAnalyzer.h"

#include "composition/MusicalAnalyzer.h"
#include "composition/Pattern.h"
#include "composition/PluginNode.h"
#include "composition/SongProjectView.h"

#include <algorithm>

namespace zarpo
{
namespace
{
// An index past the end reads the last state and a negative one the first: with 3 states, 5 gives
// state 2. The pattern must hold at least one state.
const Pattern::PatternState& activeStateOf (const Pattern& pattern)
{
    const auto index = std::clamp (pattern.getActiveStateIndex(), 0, (int) pattern.states.size() - 1);
    return pattern.states[(size_t) index];
}

// Without notes the element's averages and density keep their initial values; with a length of 0
// only the density does. Eight notes over a length of 4 give a density of 2.
void takeNoteStatistics (const Pattern::PatternState& state, ClassifiedElement& element)
{
    if (state.notes.empty())
        return;

    float pitchSum = 0.0f, durationSum = 0.0f;
    for (const auto& n : state.notes)
    {
        pitchSum += (float) n.pitch;
        durationSum += (float) n.duration;
    }

    const auto count = (float) state.notes.size();
    element.averagePitch = pitchSum / count;
    element.averageDuration = durationSum / count;
    if (state.length > 0.0)
        element.noteDensity = count / (float) state.length;
}

// Needs a finished trace, since it takes the effect found last. With neither effect nor instrument
// the output is null.
void setOutputNode (ClassifiedElement& element)
{
    element.outputNode = element.effectChain.empty() ? element.instrument : element.effectChain.back();
}
} // namespace

ProjectInventory ProjectAnalyzer::analyze (SongProjectView& project)
{
    ProjectInventory inventory;
    inventory.tempo = project.getTempo();

    const bool masterKey = project.isMasterKeyEnabled();
    if (masterKey)
    {
        inventory.rootNote = project.getMasterKeyRoot();
        inventory.scaleName = project.getMasterKeyScale();
        inventory.keyConfidence = 1.0f;
    }

    std::vector<Note> keyNotes;
    for (const auto& node : project.getNodes())
    {
        ClassifiedElement element;
        element.sourceNode = node.get();

        const auto* asPattern = dynamic_cast<const Pattern*> (node.get());
        if (node->getType() == CompositionNode::Type::Pattern && asPattern != nullptr)
        {
            const auto& pattern = *asPattern;
            const auto& state = activeStateOf (pattern);
            // Must come before the role is chosen, which depends on the instrument found here.
            traceDownstream (node.get(), project, element);

            if (element.instrument != nullptr && isDrumInstrument (element.instrument))
            {
                element.role = ElementRole::Drums;
            }
            else
            {
                // The parts content creation wrote keep the role they were written for.
                element.role = pattern.createdForRole >= 0 ? (ElementRole) pattern.createdForRole : classifyPattern (pattern);
                keyNotes.insert (keyNotes.end(), state.notes.begin(), state.notes.end());
            }
            takeNoteStatistics (state, element);
        }
        else if (node->getType() == CompositionNode::Type::Rhythm)
        {
            // A rhythm node counts as drums whatever it plays into; it adds no note statistics and
            // nothing to the key notes.
            element.role = ElementRole::Drums;
            traceDownstream (node.get(), project, element);
        }
        else
        {
            continue;
        }

        setOutputNode (element);
        inventory.elements.push_back (std::move (element));
    }

    // With no master key and no pitched notes, the inventory keeps its initial key fields.
    if (! masterKey && ! keyNotes.empty())
    {
        const auto profile = MusicalAnalyzer::analyze (keyNotes);
        inventory.rootNote = profile.detectedRoot;
        inventory.scaleName = profile.detectedScale;
        inventory.keyConfidence = profile.scaleConfidence;
    }

    return inventory;
}

ElementRole ProjectAnalyzer::classifyPattern (const Pattern& pattern)
{
    const auto& state = activeStateOf (pattern);
    if (state.notes.empty())
        return ElementRole::Melody;

    float pitchSum = 0.0f, durationSum = 0.0f;
    // The extremes start reversed so that the first note replaces both.
    int highest = 0, lowest = 127;
    for (const auto& n : state.notes)
    {
        pitchSum += (float) n.pitch;
        durationSum += (float) n.duration;
        highest = std::max (highest, n.pitch);
        lowest = std::min (lowest, n.pitch);
    }

    const auto count = (float) state.notes.size();
    const float meanPitch = pitchSum / count;
    const float meanDuration = durationSum / count;

    // The tests run in order and the first match wins, so a low part is Bass even when its notes
    // are wide and long.
    if (meanPitch < 48.0f)
        return ElementRole::Bass;

    // Pitches 48, 55 and 64 held for 4 each span 16 with a mean duration of 4, which makes a Pad.
    if (highest - lowest > 11 && meanDuration >= 2.0f)
        return ElementRole::Pad;

    // A length of 0 makes the density unbounded, which counts as dense.
    const float density = count / (float) state.length;
    // Sixteen short notes over a length of 4 have a density of 4; around pitch 76 they make a
    // Lead, around 60 a Melody.
    if (density > 3.0f && meanPitch > 72.0f)
        return ElementRole::Lead;

    return ElementRole::Melody;
}

bool ProjectAnalyzer::isDrumInstrument (const PluginNode* node)
{
    if (node == nullptr)
        return false;

    // Lowercasing makes the match ignore case.
    const auto type = node->internalType.toLowerCase();
    return type == "kavrik" || type == "tullox";
}

void ProjectAnalyzer::traceDownstream (CompositionNode* from, SongProjectView& project, ClassifiedElement& element)
{
    std::vector<CompositionNode*> stack { from };
    std::vector<CompositionNode*> visited;

    while (! stack.empty())
    {
        auto* node = stack.back();
        stack.pop_back();
        // Checking on removal from the stack ends feedback loops and lets paths that meet again be
        // walked once.
        if (node == nullptr || std::find (visited.begin(), visited.end(), node) != visited.end())
            continue;
        visited.push_back (node);

        for (const auto& connection : node->getOutputs())
        {
            auto* target = project.findNodeById (connection.targetId);
            if (target == nullptr)
                continue;

            auto* plugin = dynamic_cast<PluginNode*> (target);
            if (target->getType() == CompositionNode::Type::Plugin && plugin != nullptr)
            {
                // Effects join the chain when seen as a target, before their own outputs are
                // followed. If a node feeds effects A then B, the chain starts A, B, then
                // continues with what follows B, as the stack takes the newest entry first. Only
                // the first instrument met is kept.
                if (plugin->isEffect)
                    element.effectChain.push_back (plugin);
                else if (element.instrument == nullptr)
                    element.instrument = plugin;
                // The walk goes on past an instrument, which is how the effects behind it are
                // reached.
                stack.push_back (target);
            }
            else if (target->getType() == CompositionNode::Type::Transformer)
            {
                stack.push_back (target);
            }
        }
    }
}

juce::String ProjectAnalyzer::getRoleName (ElementRole role)
{
    switch (role)
    {
        case ElementRole::Drums:  return "Drums";
        case ElementRole::Bass:   return "Bass";
        case ElementRole::Pad:    return "Pad";
        case ElementRole::Melody: return "Melody";
        case ElementRole::Lead:   return "Lead";
    }
    // Reached by a value outside the enumeration, which a cast from a stored number can produce.
    return "Unknown";
}
} // namespace zarpo
