/*
 * Draws the picture of a modulation source type, either as a character of an icon font or as a
 * small line shape with a translucent fill. draw first drops type numbers it does not know, sends
 * Envelope and AudioSidechain to drawShape and looks up the character for the rest with iconFor.
 * Nothing is stored between calls.
 */
#include "ui/glyphs/SourceTypeIcon.h"

#include "ui/lookandfeel/ZarpoLookAndFeel.h"

#include <initializer_list>
#include <utility>

namespace zarpo
{
namespace
{
// The codes give these pictures only in the icon font that draw selects. The two types that return
// 0 are drawn as shapes and leave draw before this lookup. A new type needs a case here or a
// branch of its own there.
juce::juce_wchar iconFor (ModSource::Type type) noexcept
{
    switch (type)
    {
        case ModSource::Type::LFO:              return 0xe176; // waves
        case ModSource::Type::StepSequencer:    return 0xe8f3; // view_week
        case ModSource::Type::Random:           return 0xe043; // shuffle
        case ModSource::Type::EnvelopeFollower: return 0xe1b8; // graphic_eq
        case ModSource::Type::MacroKnob:        return 0xe429; // tune
        case ModSource::Type::Midi:             return 0xe521; // piano
        case ModSource::Type::MiniNotation:     return 0xe86f; // code
        case ModSource::Type::Osc:              return 0xe63e; // wifi
        case ModSource::Type::Automation:       return 0xe922; // timeline
        case ModSource::Type::Envelope:
        case ModSource::Type::AudioSidechain:   break;
    }
    return 0;
}

// Points are fractions of the rectangle with y 0 at the top: in a 20 x 20 one at the origin {
// 0.25, 0.10 } becomes (5, 2). The closing points belong to the fill alone, so the outline stays
// open.
void drawShape (juce::Graphics& g, juce::Rectangle<float> r, std::initializer_list<juce::Point<float>> line,
                std::initializer_list<juce::Point<float>> closingPoints, juce::Colour colour)
{
    auto at = [r] (juce::Point<float> f) { return juce::Point<float> (r.getX() + f.x * r.getWidth(), r.getY() + f.y * r.getHeight()); };
    juce::Path stroke, fill;
    bool first = true;
    for (const auto& p : line)
    {
        // The exchange returns the old flag and clears it in one step, so only the first point
        // starts the paths.
        if (std::exchange (first, false))
        {
            stroke.startNewSubPath (at (p));
            fill.startNewSubPath (at (p));
        }
        else
        {
            stroke.lineTo (at (p));
            fill.lineTo (at (p));
        }
    }
    for (const auto& p : closingPoints)
        fill.lineTo (at (p));
    fill.closeSubPath();

    // The stroke grows with the shorter side, 1.8 px for 20, and stays at 1.4 px for icons under
    // about 15.5 px so that it remains visible.
    const auto thickness = juce::jmax (juce::jmin (r.getWidth(), r.getHeight()) * 0.09f, 1.4f);
    g.setColour (colour.withAlpha (0.35f));
    g.fillPath (fill);
    g.setColour (colour);
    g.strokePath (stroke, juce::PathStrokeType (thickness, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}
} // namespace

void SourceTypeIcon::draw (juce::Graphics& g, juce::Rectangle<float> r, ModSource::Type type, juce::Colour colour)
{
    const auto kind = (int) type;
    // The upper bound is a plain number, so a type numbered above 10 draws nothing until it is
    // raised.
    if (kind < 0 || kind > 10)
        return;

    if (type == ModSource::Type::Envelope)
    {
        // The first and last points share the height 0.92, so the fill closes along a flat base
        // without closing points.
        drawShape (g, r, { { 0.05f, 0.92f }, { 0.25f, 0.10f }, { 0.45f, 0.45f }, { 0.70f, 0.45f }, { 0.95f, 0.92f } }, {}, colour);
        return;
    }
    if (type == ModSource::Type::AudioSidechain)
    {
        // The closing points take the fill down to the lower corners. Without them it would close
        // along y 0.25 and shade only the dip.
        drawShape (g, r, { { 0.05f, 0.25f }, { 0.30f, 0.25f }, { 0.45f, 0.85f }, { 0.60f, 0.85f }, { 0.95f, 0.25f } },
                   { { 0.95f, 0.95f }, { 0.05f, 0.95f } }, colour);
        return;
    }

    g.setColour (colour);
    // Taking the shorter side as the font height fits the icon into a rectangle that is not
    // square.
    g.setFont (ZarpoLookAndFeel::getMaterialIconStatic (juce::jmin (r.getWidth(), r.getHeight())));
    g.drawText (juce::String::charToString (iconFor (type)), r, juce::Justification::centred, false);
}
} // namespace zarpo
