/*
 * Checks how colours are carried from the dark theme to the light one, first one at a time and
 * then through a tree of components, and how a text colour is adjusted to its background. A colour
 * that matches a role of the old theme becomes that role's colour in the new theme, and others
 * pass through unchanged.
 */
#include "ui/lookandfeel/ThemeRecolour.h"
#include "ui/lookandfeel/ThemeTables.h"
#include "ui/lookandfeel/ZarpoLookAndFeel.h"
#include "ui/support/TextContrast.h"

#include <gtest/gtest.h>

namespace zarpo
{
using themetables::darkTheme;
using themetables::lightTheme;

TEST (ThemeRecolour, ARoleColourBecomesTheSameRoleOfTheNewTheme)
{
    struct Case { const char* name; juce::Colour colour, expected; };
    // An opaque role is recognised at a different alpha, and that alpha is kept, so dim text at 70
    // % stays at 70 %. A role that is translucent itself brings its new alpha along. Where two
    // roles share a colour the first one decides, so the dark focus ring turns into the light
    // accent.
    const Case cases[] {
        { "text", darkTheme.text, lightTheme.text },
        { "dim text at 70 %", darkTheme.dimText.withAlpha (0.7f), lightTheme.dimText.withAlpha (0.7f) },
        { "the first of two equal roles (accent before focus ring)", darkTheme.focusRing, lightTheme.accent },
        { "a translucent role takes the new role's own alpha", darkTheme.gridLine, lightTheme.gridLine },
        { "a colour of no role stays", juce::Colour (0xff123456), juce::Colour (0xff123456) },
        { "transparent black stays", juce::Colours::transparentBlack, juce::Colours::transparentBlack },
        { "a black shadow is no scrim", juce::Colours::black.withAlpha (0.2f), juce::Colours::black.withAlpha (0.2f) },
        { "the scrim itself", darkTheme.overlayScrim, lightTheme.overlayScrim },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto shown = themerecolour::translate (c.colour, darkTheme, lightTheme);
        // Colour and alpha are compared apart, so a failure tells which of the two went wrong.
        EXPECT_EQ (shown.getARGB() & 0x00ffffffu, c.expected.getARGB() & 0x00ffffffu) << shown.toDisplayString (true);
        EXPECT_EQ (shown.getAlpha(), c.expected.getAlpha());
    }
}

TEST (ThemeRecolour, ATreeTakesTheNewThemeWhereItHadSetColours)
{
    juce::Component outer;
    juce::Label inner;
    outer.addAndMakeVisible (inner);
    inner.setColour (juce::Label::textColourId, darkTheme.dimText);
    inner.setColour (juce::Label::backgroundColourId, juce::Colour (0xff123456));
    // An arbitrary id on the parent shows that the walk covers whatever ids were set, not just
    // those of known controls.
    outer.setColour (0x1234, darkTheme.surface.withAlpha (0.5f));
    themerecolour::recolourTree (outer, darkTheme, lightTheme);
    EXPECT_EQ (inner.findColour (juce::Label::textColourId), lightTheme.dimText);
    EXPECT_EQ (inner.findColour (juce::Label::backgroundColourId), juce::Colour (0xff123456));
    EXPECT_EQ (outer.findColour (0x1234), lightTheme.surface.withAlpha (0.5f));
    EXPECT_FALSE (inner.isColourSpecified (juce::Label::outlineColourId)) << "no colour is added";
}

TEST (ThemeRecolour, ReadableOnKeepsAReadableColourAndMovesAnUnreadableOne)
{
    const juce::Colour light (0xffd0d4dc);
    EXPECT_EQ (ZarpoLookAndFeel::readableOn (juce::Colour (0xff1a1a1a), light), juce::Colour (0xff1a1a1a));
    // By the WCAG formula this blue has a contrast of roughly 3.3 to 1 on the light ground, short
    // of the 4.5 asked for, while the near-black above is far over it.
    const auto moved = ZarpoLookAndFeel::readableOn (juce::Colour (0xff0077aa), light);
    EXPECT_NE (moved, juce::Colour (0xff0077aa));
    EXPECT_GE (testing::contrastRatio (moved, light), 4.5);
    // The same rule on a dark ground: the red starts at about 4.4 to 1, just under the limit.
    EXPECT_GE (testing::contrastRatio (ZarpoLookAndFeel::readableOn (juce::Colour (0xffff5555), juce::Colour (0xff2d2d2d)), juce::Colour (0xff2d2d2d)), 4.5);
}
} // namespace zarpo
