#include "ui/lookandfeel/ThemeRecolour.h"

#include <array>
#include <bit>
#include <type_traits>

namespace zarpo::themerecolour
{
namespace
{
constexpr int roleCount = (int) (sizeof (Theme) / sizeof (juce::Colour));
using Roles = std::array<juce::Colour, (size_t) roleCount>;
static_assert (std::is_trivially_copyable_v<juce::Colour> && sizeof (Roles) == sizeof (Theme));

Roles rolesOf (const Theme& theme) noexcept { return std::bit_cast<Roles> (theme); }

juce::uint32 rgbOf (juce::Colour c) noexcept { return c.getARGB() & 0x00ffffffu; }

/** The component's own colour ids: JUCE keeps them as properties named "jcclr_" and the id in hex. */
void recolourOne (juce::Component& c, const Theme& from, const Theme& to)
{
    juce::Array<int> ids;
    const auto& properties = c.getProperties();
    for (int i = 0; i < properties.size(); ++i)
    {
        const auto name = properties.getName (i).toString();
        if (name.startsWith ("jcclr_"))
            ids.add (name.substring (6).getHexValue32());
    }
    for (const auto id : ids)
    {
        const auto old = c.findColour (id);
        const auto translated = translate (old, from, to);
        if (translated != old)
            c.setColour (id, translated);
    }
}
} // namespace

juce::Colour translate (juce::Colour colour, const Theme& from, const Theme& to) noexcept
{
    if (colour.isTransparent())
        return colour;
    const auto fromRoles = rolesOf (from);
    const auto toRoles = rolesOf (to);
    for (size_t i = 0; i < fromRoles.size(); ++i)
    {
        if (rgbOf (fromRoles[i]) != rgbOf (colour))
            continue;
        // An opaque role matches at any alpha (a faded text is still the text); a translucent one
        // (a scrim, a grid line) only as it is, so a plain black shadow is never taken for a scrim.
        if (fromRoles[i].isOpaque())
            return toRoles[i].withAlpha (colour.getAlpha());
        if (fromRoles[i] == colour)
            return toRoles[i];
    }
    return colour;
}

void recolourTree (juce::Component& root, const Theme& from, const Theme& to)
{
    recolourOne (root, from, to);
    for (auto* child : root.getChildren())
        recolourTree (*child, from, to);
}
} // namespace zarpo::themerecolour
