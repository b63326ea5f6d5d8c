#pragma once

#include "ui/lookandfeel/Theme.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace zarpo::themerecolour
{
/** The role colour of `to` that stands where `colour` stands in `from`; the colour itself when it
    is no role colour of `from` or fully transparent. An opaque role matches by red, green and
    blue and keeps the colour's alpha; a translucent role only matches exactly. Roles are tried in
    storage order, so the first of several equal roles wins. [any] */
juce::Colour translate (juce::Colour colour, const Theme& from, const Theme& to) noexcept;

/** Gives every colour that the component and everything inside it have set for themselves the
    translation above, so that colours taken from the old theme once, when a component was made,
    follow a theme switch. Colours that are no role colour (mixed or brightened ones) stay. [msg] */
void recolourTree (juce::Component& root, const Theme& from, const Theme& to);
} // namespace zarpo::themerecolour
