/*
 * Bends a source value by one of four curves and turns a route into a property tree and back. Ids
 * are written as text and the curve as its number. Reading starts from a fresh route and puts a
 * default in place of what the tree lacks, so a tree with few properties still loads.
 */
#include "modulation/ModulationRoute.h"
#include "engine/OutsideText.h"

#include <cmath>

namespace zarpo
{
namespace
{
// A missing or empty property becomes the null id, so it is handled here and never reaches the
// Uuid text constructor.
juce::Uuid uuidFromText (const juce::var& text)
{
    const auto s = text.toString();
    return s.isEmpty() ? juce::Uuid::null() : juce::Uuid (s);
}
} // namespace

float ModulationRoute::applyCurve (CurveType curve, float v) noexcept
{
    // The sign is split off because a square root or a square would lose it; 0 counts as positive.
    const float sign = v >= 0.0f ? 1.0f : -1.0f;
    const float magnitude = std::abs (v);
    switch (curve)
    {
        case CurveType::Exponential:    return v * magnitude;
        case CurveType::Logarithmic:    return sign * std::sqrt (magnitude);
        // Smoothstep on the magnitude: 0.25 gives 0.0625 * 2.5 = 0.156, -0.5 stays -0.5, and 1
        // stays 1.
        case CurveType::SCurve:         return sign * v * v * (3.0f - 2.0f * magnitude);
        case CurveType::Linear:         break;
    }
    return v;
}

juce::ValueTree ModulationRoute::toValueTree() const
{
    juce::ValueTree tree ("Route");
    tree.setProperty ("id", id.toString(), nullptr);
    tree.setProperty ("sourceId", sourceId.toString(), nullptr);
    tree.setProperty ("targetId", targetId, nullptr);
    tree.setProperty ("depth", (double) depth, nullptr);
    tree.setProperty ("bipolar", bipolar, nullptr);
    tree.setProperty ("rateMultiplier", (double) rateMultiplier, nullptr);
    tree.setProperty ("curveType", (int) curveType, nullptr);
    tree.setProperty ("bypassed", bypassed, nullptr);
    return tree;
}

ModulationRoute ModulationRoute::fromValueTree (const juce::ValueTree& tree)
{
    ModulationRoute route;
    route.id = uuidFromText (tree.getProperty ("id"));
    route.sourceId = uuidFromText (tree.getProperty ("sourceId"));
    // Older trees name the target "targetParam".
    route.targetId = (tree.hasProperty ("targetId") ? tree.getProperty ("targetId") : tree.getProperty ("targetParam", juce::String())).toString();
    route.depth = engine::outsidetext::readFiniteFloat (tree, "depth", 1.0);
    route.bipolar = (bool) tree.getProperty ("bipolar", true);
    route.rateMultiplier = engine::outsidetext::readFiniteFloat (tree, "rateMultiplier", 1.0);
    // Not checked against the enumerators: an unknown number matches no case in applyCurve, which
    // then returns the value unshaped.
    route.curveType = (CurveType) (int) tree.getProperty ("curveType", 0);
    route.bypassed = (bool) tree.getProperty ("bypassed", false);
    return route;
}
} // namespace zarpo
