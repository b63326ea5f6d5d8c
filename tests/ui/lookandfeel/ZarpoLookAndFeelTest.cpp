/*
 * Checks the colours and fonts that ZarpoLookAndFeel hands out. The active theme and the typefaces
 * are static state, so a colour getter answers for the theme set last, and a change made in one
 * test can reach the next. The fixture therefore resets the theme around its tests, and the test
 * that drops a typeface reloads the fonts itself. The reference table drives a full comparison of
 * roles and themes. The remaining tests use small case tables for fallbacks, derived colours, the
 * palette picker, JUCE colour ids and font choice.
 */
#include "support/ProgramLog.h"
#include "ui/lookandfeel/ZarpoLookAndFeel.h"
#include "ui/support/PixelProbe.h"
#include "ui/support/UiSnapshot.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>

namespace zarpo
{
namespace
{
using namespace zarpo::testing;
using Weight = ZarpoLookAndFeel::FontWeight;

/** Starts and ends every test with no theme set, as the program starts. */
class LookAndFeelTest : public ::testing::Test
{
protected:
    // The theme outlives a test object because it is static. The reset before a test removes what
    // earlier code in the process left set, and the one after it keeps this test's theme from
    // leaking into tests outside the fixture.
    void SetUp() override { ZarpoLookAndFeel::resetThemeForTesting(); }
    void TearDown() override { ZarpoLookAndFeel::resetThemeForTesting(); }
};

using Getter = std::function<juce::Colour()>;
// Binds a slot number so that getNodeColour, which needs an argument, fits the same argument-free
// Getter as the plain role functions. The lambda keeps its own copy of s and looks the colour up
// when called, so one Getter serves whichever theme is active at that moment.
Getter slot (int s) { return [s] { return ZarpoLookAndFeel::getNodeColour (s); }; }

// One colour role with its expected value in the four themes.
struct RoleRow
{
    // Used in the failure trace; the comparison itself does not depend on it.
    const char* role;
    // Takes no theme, so the caller must set the theme before calling it.
    Getter get;
    // The position is the index t into the themes array of the reference test, so both must list
    // the themes in the same order. Values are 0xAARRGGBB: 0x3300A8CC is the colour 00A8CC with
    // alpha 0x33, so a wrong transparency fails as well as a wrong hue.
    std::array<juce::uint32, 4> argb; // Dark, Light, High Contrast, Midnight
};

// The reference table of the colour roles, in storage order, one column per theme.
const std::vector<RoleRow>& referenceRoles()
{
    // Built on the first call and then shared, since the reference test asks for the table again
    // for each theme. Row order matters to a reader who counts indexes: slot 11 stands before
    // slots 9 and 10, and slots 13 and 14 have no row because they have no colour of their own and
    // fall back to Surface.
    static const std::vector<RoleRow> rows {
        { "Background", &ZarpoLookAndFeel::getBackgroundColour, { 0xFF1A1A1Au, 0xFFD0D4DCu, 0xFF000000u, 0xFF0D1B2Au } },
        { "Surface", &ZarpoLookAndFeel::getSurfaceColour, { 0xFF2D2D2Du, 0xFFE4E6ECu, 0xFF1A1A1Au, 0xFF1B2838u } },
        { "Accent", &ZarpoLookAndFeel::getAccentColour, { 0xFF00A8CCu, 0xFF0077AAu, 0xFFFFFF00u, 0xFFCC8800u } },
        { "Highlight", &ZarpoLookAndFeel::getHighlightColour, { 0xFFFFFFFFu, 0xFF1A1A1Au, 0xFFFFFFFFu, 0xFFF0E8D8u } },
        { "Text", &ZarpoLookAndFeel::getTextColour, { 0xFFE8E8E8u, 0xFF1A1A1Au, 0xFFFFFFFFu, 0xFFE8DCC8u } },
        { "DimText", &ZarpoLookAndFeel::getDimTextColour, { 0xFFAAAAAAu, 0xFF555555u, 0xFFCCCCCCu, 0xFF99AABBu } },
        { "AudioSignal", &ZarpoLookAndFeel::getAudioSignalColour, { 0xFF38B0E8u, 0xFF2080B8u, 0xFF44CCFFu, 0xFF4488CCu } },
        { "MidiSignal", &ZarpoLookAndFeel::getMidiSignalColour, { 0xFFE8A838u, 0xFFB88020u, 0xFFFFCC00u, 0xFFDDAA44u } },
        { "ControlSignal", &ZarpoLookAndFeel::getControlSignalColour, { 0xFFBB77DDu, 0xFF8855AAu, 0xFFDD88FFu, 0xFFBB88CCu } },
        { "Modulation", &ZarpoLookAndFeel::getModulationColour, { 0xFF00FF88u, 0xFF00AA55u, 0xFF00FF88u, 0xFF44CC88u } },
        { "Connection", &ZarpoLookAndFeel::getConnectionColour, { 0xFF666666u, 0xFF888888u, 0xFF999999u, 0xFF556677u } },
        { "Node slot 0", slot (0), { 0xFF4A90D9u, 0xFF3A78BBu, 0xFF5599FFu, 0xFF4488CCu } },
        { "Node slot 1", slot (1), { 0xFFD94A90u, 0xFFBB3A78u, 0xFFFF55AAu, 0xFFCC4488u } },
        { "Node slot 2", slot (2), { 0xFF90D94Au, 0xFF78BB3Au, 0xFFAAFF55u, 0xFF88CC44u } },
        { "Node slot 3", slot (3), { 0xFFD9904Au, 0xFFBB783Au, 0xFFFF9955u, 0xFFCC8844u } },
        { "Node slot 4", slot (4), { 0xFF9B59B6u, 0xFF8248A0u, 0xFFBB66DDu, 0xFF8855AAu } },
        { "Node slot 5", slot (5), { 0xFF5AB5A0u, 0xFF489888u, 0xFF55DDBBu, 0xFF44AA88u } },
        { "Node slot 6", slot (6), { 0xFFCC3333u, 0xFFAA2828u, 0xFFFF4444u, 0xFFBB3333u } },
        { "Node slot 7", slot (7), { 0xFF4AC2D9u, 0xFF3AA8BBu, 0xFF55DDFFu, 0xFF44AACCu } },
        { "Node slot 8", slot (8), { 0xFFFF9944u, 0xFFDD7722u, 0xFFFFBB44u, 0xFFEE8833u } },
        { "Node slot 11", slot (11), { 0xFF9966FFu, 0xFF7744CCu, 0xFFAA77FFu, 0xFF8855CCu } },
        { "Node slot 9", slot (9), { 0xFF00897Bu, 0xFF006E63u, 0xFF00BBAAu, 0xFF007766u } },
        { "Node slot 10", slot (10), { 0xFF26A69Au, 0xFF1E8880u, 0xFF33DDCCu, 0xFF229988u } },
        { "Node slot 12", slot (12), { 0xFFE6A817u, 0xFFC48C14u, 0xFFFFC222u, 0xFFD49A16u } },
        { "Node slot 15", slot (15), { 0xFF1A2744u, 0xFFB0BCD0u, 0xFF112244u, 0xFF152030u } },
        { "MeterGreen", &ZarpoLookAndFeel::getMeterGreen, { 0xFF4CAF50u, 0xFF3D9E44u, 0xFF44FF44u, 0xFF44AA55u } },
        { "MeterYellow", &ZarpoLookAndFeel::getMeterYellow, { 0xFFFFEB3Bu, 0xFFD4C020u, 0xFFFFFF44u, 0xFFDDBB33u } },
        { "MeterRed", &ZarpoLookAndFeel::getMeterRed, { 0xFFF44336u, 0xFFD43028u, 0xFFFF4444u, 0xFFDD4433u } },
        { "MeterPeak", &ZarpoLookAndFeel::getMeterPeak, { 0xFFFFFFFFu, 0xFF1A1A1Au, 0xFFFFFFFFu, 0xFFF0E8D8u } },
        { "MeterBackground", &ZarpoLookAndFeel::getMeterBackground, { 0xFF1A1A1Au, 0xFFB0B4BCu, 0xFF111111u, 0xFF0A1520u } },
        { "ModMatrixBackground", &ZarpoLookAndFeel::getModMatrixBackground, { 0xFF1A1A2Eu, 0xFFC8CCD6u, 0xFF0A0A1Eu, 0xFF101828u } },
        { "ModMatrixGrid", &ZarpoLookAndFeel::getModMatrixGrid, { 0xFF333355u, 0xFF9EA4B0u, 0xFF444466u, 0xFF2A3848u } },
        { "ModMatrixActive", &ZarpoLookAndFeel::getModMatrixActive, { 0xFF4CAF50u, 0xFF3D9E44u, 0xFF44FF44u, 0xFF44AA55u } },
        { "ModMatrixInactive", &ZarpoLookAndFeel::getModMatrixInactive, { 0xFF6C63FFu, 0xFF5A52DDu, 0xFF8877FFu, 0xFF5555AAu } },
        { "LiveCodeBackground", &ZarpoLookAndFeel::getLiveCodeBackground, { 0xFF1E1E2Eu, 0xFFC8CCD6u, 0xFF0A0A1Eu, 0xFF121A28u } },
        { "LiveCodeText", &ZarpoLookAndFeel::getLiveCodeText, { 0xFFCDD6F4u, 0xFF2A2A3Au, 0xFFFFFFFFu, 0xFFE0D8C8u } },
        { "LiveCodeBorder", &ZarpoLookAndFeel::getLiveCodeBorder, { 0xFF45475Au, 0xFF9EA4B0u, 0xFF555588u, 0xFF3A4858u } },
        { "StatusSuccess", &ZarpoLookAndFeel::getStatusSuccess, { 0xFF50FA7Bu, 0xFF30B050u, 0xFF44FF44u, 0xFF44BB66u } },
        { "StatusError", &ZarpoLookAndFeel::getStatusError, { 0xFFFF5555u, 0xFFDD3333u, 0xFFFF4444u, 0xFFDD4444u } },
        { "InvalidBackground", &ZarpoLookAndFeel::getInvalidBackground, { 0xFFAA3333u, 0xFFEEBBBBu, 0xFFCC2222u, 0xFFAA3322u } },
        { "InvalidDarkBackground", &ZarpoLookAndFeel::getInvalidDarkBackground, { 0xFF882222u, 0xFFDDAAAAu, 0xFFAA1111u, 0xFF882211u } },
        { "InvalidForeground", &ZarpoLookAndFeel::getInvalidForeground, { 0xFFCC5555u, 0xFFCC3333u, 0xFFFF5555u, 0xFFCC5544u } },
        { "GroupNode", &ZarpoLookAndFeel::getGroupNodeColour, { 0xFF2ECC71u, 0xFF22AA55u, 0xFF44FF88u, 0xFF33BB66u } },
        { "GroupInput", &ZarpoLookAndFeel::getGroupInputColour, { 0xFF3498DBu, 0xFF2A80BBu, 0xFF44AAFFu, 0xFF3388CCu } },
        { "GroupOutput", &ZarpoLookAndFeel::getGroupOutputColour, { 0xFFE67E22u, 0xFFCC6A1Au, 0xFFFF8844u, 0xFFCC6622u } },
        { "EffectsBadge", &ZarpoLookAndFeel::getEffectsBadgeColour, { 0xFF4A6D8Cu, 0xFF3A5870u, 0xFF5588AAu, 0xFF446688u } },
        { "MinimapAccent", &ZarpoLookAndFeel::getMinimapAccent, { 0xFF00BCD4u, 0xFF006688u, 0xFF44DDFFu, 0xFF44AACCu } },
        { "DragPreview", &ZarpoLookAndFeel::getDragPreviewColour, { 0xFF2ECC71u, 0xFF22AA55u, 0xFF44FF88u, 0xFF33BB66u } },
        { "Aftertouch", &ZarpoLookAndFeel::getAftertouchColour, { 0xFFBB86FCu, 0xFF9960DDu, 0xFFCC88FFu, 0xFFAA77DDu } },
        { "WaveformBackground", &ZarpoLookAndFeel::getWaveformBackground, { 0xFF222222u, 0xFFDADDE4u, 0xFF0A0A0Au, 0xFF14202Eu } },
        { "WaveformFill", &ZarpoLookAndFeel::getWaveformFill, { 0xFFAAB2B8u, 0xFF5C646Cu, 0xFFDDDDDDu, 0xFF9AA8B5u } },
        { "WaveformOutline", &ZarpoLookAndFeel::getWaveformOutline, { 0xFF6E767Cu, 0xFF8A929Au, 0xFF999999u, 0xFF6B7A88u } },
        { "WaveformPlayhead", &ZarpoLookAndFeel::getWaveformPlayhead, { 0xFFFFFFFFu, 0xFF1A1A1Au, 0xFFFFFFFFu, 0xFFF0E8D8u } },
        { "WaveformSelection", &ZarpoLookAndFeel::getWaveformSelection, { 0x3300A8CCu, 0x330077AAu, 0x55FFFF00u, 0x33CC8800u } },
        { "WaveformMarker", &ZarpoLookAndFeel::getWaveformMarker, { 0xFFE8A838u, 0xFFB88020u, 0xFFFFCC00u, 0xFFDDAA44u } },
        { "GridBackground", &ZarpoLookAndFeel::getGridBackground, { 0xFF242424u, 0xFFD8DBE2u, 0xFF0D0D0Du, 0xFF15222Fu } },
        { "GridLine", &ZarpoLookAndFeel::getGridLine, { 0x14E8E8E8u, 0x141A1A1Au, 0x26FFFFFFu, 0x14E8DCC8u } },
        { "GridLineStrong", &ZarpoLookAndFeel::getGridLineStrong, { 0x2EE8E8E8u, 0x2E1A1A1Au, 0x4DFFFFFFu, 0x2EE8DCC8u } },
        { "NoteFill", &ZarpoLookAndFeel::getNoteFill, { 0xFF00A8CCu, 0xFF0077AAu, 0xFFFFFF00u, 0xFFCC8800u } },
        { "NoteBorder", &ZarpoLookAndFeel::getNoteBorder, { 0xFF33C2E0u, 0xFF005C85u, 0xFFFFFFFFu, 0xFFE0A020u } },
        { "NoteSelected", &ZarpoLookAndFeel::getNoteSelected, { 0xFFFFFFFFu, 0xFF1A1A1Au, 0xFFFFFFFFu, 0xFFF0E8D8u } },
        { "NoteText", &ZarpoLookAndFeel::getNoteText, { 0xFF0E2A33u, 0xFFFFFFFFu, 0xFF000000u, 0xFF201608u } },
        { "PlayheadLine", &ZarpoLookAndFeel::getPlayheadLine, { 0xFFFFFFFFu, 0xFF1A1A1Au, 0xFFFFFFFFu, 0xFFF0E8D8u } },
        { "RecordActive", &ZarpoLookAndFeel::getRecordActive, { 0xFFFF4444u, 0xFFCC2222u, 0xFFFF4444u, 0xFFDD4433u } },
        { "StatusWarning", &ZarpoLookAndFeel::getStatusWarning, { 0xFFFFB74Du, 0xFFA06400u, 0xFFFFCC00u, 0xFFDDAA44u } },
        { "ScopeBackground", &ZarpoLookAndFeel::getScopeBackground, { 0xFF121214u, 0xFF2E3138u, 0xFF000000u, 0xFF0A141Eu } },
        { "ScopeTrace", &ZarpoLookAndFeel::getScopeTrace, { 0xFFD8DCE0u, 0xFFE4E6ECu, 0xFFFFFFFFu, 0xFFD8D0C0u } },
        { "ScopeGrid", &ZarpoLookAndFeel::getScopeGrid, { 0xFF2C2C31u, 0xFF44474Fu, 0xFF3C3C3Cu, 0xFF26323Eu } },
        { "ScopeGridEmphasis", &ZarpoLookAndFeel::getScopeGridEmphasis, { 0xFF47474Eu, 0xFF5C6068u, 0xFF666666u, 0xFF3A4854u } },
        { "SurfaceRaised", &ZarpoLookAndFeel::getSurfaceRaised, { 0xFF3A3A3Au, 0xFFF2F4F8u, 0xFF2E2E2Eu, 0xFF26364Au } },
        { "SurfaceInset", &ZarpoLookAndFeel::getSurfaceInset, { 0xFF222222u, 0xFFD4D7DEu, 0xFF0D0D0Du, 0xFF13202Eu } },
        { "HoverOverlay", &ZarpoLookAndFeel::getHoverOverlay, { 0x0FFFFFFFu, 0x0F000000u, 0x1FFFFFFFu, 0x0FFFF8E8u } },
        { "PressedOverlay", &ZarpoLookAndFeel::getPressedOverlay, { 0x1AFFFFFFu, 0x1A000000u, 0x33FFFFFFu, 0x1AFFF8E8u } },
        { "OverlayScrim", &ZarpoLookAndFeel::getOverlayScrim, { 0x66000000u, 0x8CFFFFFFu, 0x80000000u, 0x66000000u } },
        { "FocusRing", &ZarpoLookAndFeel::getFocusRing, { 0xFF00A8CCu, 0xFF0077AAu, 0xFFFFFF00u, 0xFFCC8800u } },
    };
    return rows;
}

// Turns a colour into a plain number, alpha included, so that it can be compared with the
// hexadecimal literals in the tables.
juce::uint32 argbOf (juce::Colour c) { return c.getARGB(); }

/** The glyph number the typeface gives the character; 0 is the "missing glyph" box. */
int glyphFor (const juce::Font& font, juce::juce_wchar character)
{
    // The typeface is asked to lay out a string of one character. Offsets have to be passed along
    // with the glyphs, but the answer needs just the first glyph number.
    juce::Array<int> glyphs;
    juce::Array<float> offsets;
    font.getTypefacePtr()->getGlyphPositions (juce::String::charToString (character), glyphs, offsets);
    // A typeface that returns no glyph at all is treated like one that returns the missing-glyph
    // box, so callers need a single test against 0.
    return glyphs.isEmpty() ? 0 : glyphs.getFirst();
}
} // namespace

// Sets the themes one after another and compares the result of each getter with that theme's
// column.
TEST_F (LookAndFeelTest, EveryThemeHoldsTheReferenceColours)
{
    // The loop below compares just the rows it finds, so a deleted row would go unnoticed without
    // this count. It is an ASSERT, which ends the test at once when the table is incomplete.
    // Adding or removing a role means changing the number too.
    ASSERT_EQ (referenceRoles().size(), 75u);
    const std::array<ThemeId, 4> themes { ThemeId::Dark, ThemeId::Light, ThemeId::HighContrast, ThemeId::Midnight };
    for (size_t t = 0; t < themes.size(); ++t)
    {
        // Must come before the row loop, because the getters read the active theme and would
        // otherwise be compared with the wrong column.
        ZarpoLookAndFeel::setActiveThemeById (themes[t]);
        for (const auto& row : referenceRoles())
        {
            // The getter is called through a std::function, so a failure alone would not tell
            // which role or theme was wrong; the trace adds the role name and the theme's column
            // number.
            SCOPED_TRACE (juce::String (row.role) + " in theme " + juce::String ((int) t));
            EXPECT_EQ (argbOf (row.get()), row.argb[t]);
        }
    }

    // The tables keep the storage order: the slot-11 colour before the slot-9 and slot-10 colours.
    const auto* stored = reinterpret_cast<const juce::Colour*> (&ZarpoLookAndFeel::getActiveTheme());
    // Midnight was set last and is still active, so both values come from the fourth column.
    // Eleven roles from Background to Connection take indexes 0 to 10 and slots 0 to 8 take 11 to
    // 19, which puts slot 11 at index 20 and slot 9 at 21. Sorting the slots by number would swap
    // in other colours here.
    EXPECT_EQ (argbOf (stored[20]), 0xFF8855CCu);
    EXPECT_EQ (argbOf (stored[21]), 0xFF007766u);
}

// Covers what the reference table leaves out: the state before a theme is set, an id without a
// theme, slots without a colour, palette indexes out of range, and colours worked out from others.
TEST_F (LookAndFeelTest, ThemeSwitchesSlotsPaletteAndDerivedColours)
{
    // The setup step and the getter are separate functions because the getter has to run after the
    // theme change. A getter that reports a theme id wraps it in a Colour, so ids and colours go
    // through the same comparison; id 5 becomes the value 5.
    struct Case { const char* name; std::function<void()> before; Getter get; juce::uint32 expected; };
    // Takes an int and casts it, which lets a row pass an id such as 5 that is not one of the four
    // themes.
    const auto set = [] (int id) { return [id] { ZarpoLookAndFeel::setActiveThemeById ((ThemeId) id); }; };
    // Leaves the state as the reset made it, with no theme set; the expected colours are then
    // those of Dark.
    const auto none = [] {};
    // Some expected values come from the reference table. Slots 13, 14, 16 and -1 give the Surface
    // colour of the active theme: 0xFF2D2D2D in Dark and, for slot 13, 0xFFE4E6EC in Light. The
    // divider is the Text colour with another alpha, so E8E8E8 becomes 0x1FE8E8E8, or 0x47E8E8E8
    // on hover. The two palette functions must agree for the indexes -1, 12 and 25, which lie
    // outside the picker's range of 0 to 11.
    const std::vector<Case> cases {
        { "no theme set: background", none, &ZarpoLookAndFeel::getBackgroundColour, 0xFF1A1A1A },
        { "no theme set: id", none, [] { return juce::Colour ((juce::uint32) ZarpoLookAndFeel::getActiveThemeId()); }, 0 },
        { "light text", set (1), &ZarpoLookAndFeel::getTextColour, 0xFF1A1A1A },
        { "light accent", set (1), &ZarpoLookAndFeel::getAccentColour, 0xFF0077AA },
        { "midnight accent", set (3), &ZarpoLookAndFeel::getAccentColour, 0xFFCC8800 },
        { "id 5 is stored", set (5), [] { return juce::Colour ((juce::uint32) ZarpoLookAndFeel::getActiveThemeId()); }, 5 },
        { "id 5 after light keeps light", [] { ZarpoLookAndFeel::setActiveThemeById (ThemeId::Light);
                                               // The unknown id has to follow a real theme to show
                                               // that the colours stay as they were: the accent is
                                               // still Light's 0xFF0077AA. With no theme set before
                                               // it, the next row expects Dark's 0xFF00A8CC.
                                               ZarpoLookAndFeel::setActiveThemeById ((ThemeId) 5); },
          &ZarpoLookAndFeel::getAccentColour, 0xFF0077AA },
        { "id 5 alone keeps dark", set (5), &ZarpoLookAndFeel::getAccentColour, 0xFF00A8CC },
        { "divider", none, &ZarpoLookAndFeel::getDividerColour, 0x1FE8E8E8 },
        { "divider hover", none, &ZarpoLookAndFeel::getDividerHoverColour, 0x47E8E8E8 },
        { "divider follows light text", set (1), &ZarpoLookAndFeel::getDividerColour, 0x1F1A1A1A },
        { "frozen", set (1), &ZarpoLookAndFeel::getFrozenColour, 0xFF4FC3F7 },
        { "slot 15", none, slot (15), 0xFF1A2744 },
        { "slot 11", none, slot (11), 0xFF9966FF },
        { "slot 13", none, slot (13), 0xFF2D2D2D },
        { "slot 14", none, slot (14), 0xFF2D2D2D },
        { "slot 16", none, slot (16), 0xFF2D2D2D },
        { "slot -1", none, slot (-1), 0xFF2D2D2D },
        { "slot 13 in light", set (1), slot (13), 0xFFE4E6EC },
        { "palette -1", none, [] { return ZarpoLookAndFeel::getModSourcePaletteColour (-1); }, 0xFF80CBC4 },
        { "palette 12", none, [] { return ZarpoLookAndFeel::getModSourcePaletteColour (12); }, 0xFF4FC3F7 },
        { "palette 25", none, [] { return ZarpoLookAndFeel::getModSourcePaletteColour (25); }, 0xFFFFB74D },
        { "categorical -1", none, [] { return ZarpoLookAndFeel::getCategoricalColour (-1); }, 0xFF80CBC4 },
        { "categorical 12", none, [] { return ZarpoLookAndFeel::getCategoricalColour (12); }, 0xFF4FC3F7 },
        { "categorical 25", none, [] { return ZarpoLookAndFeel::getCategoricalColour (25); }, 0xFFFFB74D },
        { "text on white", none, [] { return ZarpoLookAndFeel::contrastingTextFor (juce::Colours::white); }, 0xFF111111 },
        { "text on yellow", none, [] { return ZarpoLookAndFeel::contrastingTextFor (juce::Colour (0xFFFFFF00)); }, 0xFF111111 },
        { "text on black", none, [] { return ZarpoLookAndFeel::contrastingTextFor (juce::Colours::black); }, 0xFFF4F4F4 },
        { "dark text on the dark theme's accent", none, [] { return ZarpoLookAndFeel::contrastingTextFor (juce::Colour (0xFF00A8CC)); }, 0xFF111111 },
        { "light text on the light theme's accent", none, [] { return ZarpoLookAndFeel::contrastingTextFor (juce::Colour (0xFF0077AA)); }, 0xFFF4F4F4 },
        { "dark text on the midnight accent", none, [] { return ZarpoLookAndFeel::contrastingTextFor (juce::Colour (0xFFCC8800)); }, 0xFF111111 },
        { "light text on a mid red", none, [] { return ZarpoLookAndFeel::contrastingTextFor (juce::Colour (0xFFCC3333)); }, 0xFFF4F4F4 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Rows without a setup step rely on this. After the "frozen" row Light is active, and
        // without the reset "slot 15" would read 0xFFB0BCD0 and not the expected 0xFF1A2744.
        ZarpoLookAndFeel::resetThemeForTesting();
        c.before();
        EXPECT_EQ (argbOf (c.get()), c.expected);
    }

    // The choice keeps at least 4.5 : 1 on each theme's accent, where toggled buttons and menus put it.
    for (auto id : { ThemeId::Dark, ThemeId::Light, ThemeId::HighContrast, ThemeId::Midnight })
    {
        ZarpoLookAndFeel::setActiveThemeById (id);
        // Both colours are read after the theme is set, so the pair is the one a toggled button
        // shows in that theme.
        const auto accent = ZarpoLookAndFeel::getAccentColour();
        const auto text = ZarpoLookAndFeel::contrastingTextFor (accent);
        // Relative luminance as WCAG defines it, from 0 for black to 1 for white. The three
        // weights add up to 1, so a grey has the luminance of its single channel value.
        const auto lum = [] (juce::Colour c)
        {
            // Undoes the sRGB curve for one 8-bit channel, since the weights apply to linear
            // light. Values up to 0.04045 lie on the straight part of the curve, the others on the
            // power part. 0x11 is 0.0667 and comes out near 0.0056.
            const auto f = [] (juce::uint8 v) { const auto x = v / 255.0; return x <= 0.04045 ? x / 12.92 : std::pow ((x + 0.055) / 1.055, 2.4); };
            return 0.2126 * f (c.getRed()) + 0.7152 * f (c.getGreen()) + 0.0722 * f (c.getBlue());
        };
        // Sorted by brightness because the text may be the lighter or the darker of the two; the
        // ratio is then 1 or more either way.
        const auto hi = std::max (lum (text), lum (accent)), lo = std::min (lum (text), lum (accent));
        // Dark has room to spare: 111111 on 00A8CC gives about 0.374 / 0.056, or 6.7. Light has
        // little: F4F4F4 on 0077AA gives about 0.955 / 0.211, or 4.53, so a slightly lighter
        // accent or darker text would fail here. The accent is printed because this loop sets no
        // trace.
        EXPECT_GE ((hi + 0.05) / (lo + 0.05), 4.5) << accent.toDisplayString (false);
    }
    ZarpoLookAndFeel::resetThemeForTesting();
}

// The picker counts how often each index is in use and returns the least used one, taking the
// lowest index when several tie.
TEST_F (LookAndFeelTest, PickerGivesTheLeastUsedPaletteIndex)
{
    struct Case { const char* name; std::vector<int> used; int expected; };
    // Holds 0 to 11, the whole palette, so that all counts are equal and the tie rule alone
    // decides.
    std::vector<int> everyOnce;
    for (int i = 0; i < 12; ++i)
        everyOnce.push_back (i);
    // With { 0, 0, 1 } the counts for 0 and 1 are 2 and 1, so 2 is the first index with none. In
    // the last row the values are ignored, not wrapped into the palette: if 12 counted as 0, the
    // answer would be 1.
    const std::vector<Case> cases {
        { "empty", {}, 0 },
        { "0 1 2", { 0, 1, 2 }, 3 },
        { "0 0 1", { 0, 0, 1 }, 2 },
        { "each once", everyOnce, 0 },
        { "outside the palette", { 12, -1, 40 }, 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (ZarpoLookAndFeel::pickNextModSourcePaletteIndex (c.used), c.expected);
    }
}

// Checks the values stored under JUCE's own colour ids, which stock widgets look up, first after
// construction and then after a theme change on a living object.
TEST_F (LookAndFeelTest, DefaultColourIdsFollowTheActiveTheme)
{
    ZarpoLookAndFeel::setActiveThemeById (ThemeId::Light);
    // Built after the theme is set, because the rows below expect Light's colours without a
    // further call to setDefaultColours.
    ZarpoLookAndFeel lf;
    struct Case { const char* name; int id; juce::Colour expected; };
    // The expected values are written out or derived from Light's reference column, not read from
    // the getters, so a wrong getter cannot confirm itself. The combo outline and scroll track are
    // the Surface colour E4E6EC made brighter or darker by 0.2.
    const Case cases[] {
        { "window background", juce::ResizableWindow::backgroundColourId, juce::Colour (0xFFD0D4DC) },
        { "button on", juce::TextButton::buttonOnColourId, juce::Colour (0xFF0077AA) },
        { "combo outline", juce::ComboBox::outlineColourId, juce::Colour (0xFFE4E6EC).brighter (0.2f) },
        { "scroll track", juce::ScrollBar::trackColourId, juce::Colour (0xFFE4E6EC).darker (0.2f) },
        { "alert text", juce::AlertWindow::textColourId, juce::Colour (0xFF1A1A1A) },
        { "toggle text", juce::ToggleButton::textColourId, juce::Colour (0xFF1A1A1A) },
        { "text of a button that is on", juce::TextButton::textColourOnId, juce::Colour (0xFFF4F4F4) },
        { "text of the highlighted menu item", juce::PopupMenu::highlightedTextColourId, juce::Colour (0xFFF4F4F4) },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (argbOf (lf.findColour (c.id)), argbOf (c.expected));
    }

    ZarpoLookAndFeel::setActiveThemeById (ThemeId::HighContrast);
    // Setting a theme is a static call that is not given this object, so the ids are filled again
    // here, after the switch. The order matters: calling this first would store Light's colours
    // once more.
    lf.setDefaultColours();
    // The same id gave F4F4F4 under Light, so this also shows that the refresh replaced the
    // earlier value.
    EXPECT_EQ (argbOf (lf.findColour (juce::TextButton::textColourOnId)), 0xFF111111u); // dark on the yellow accent
    EXPECT_EQ (argbOf (lf.findColour (juce::PopupMenu::highlightedTextColourId)), 0xFF111111u);
}

// Checks the load messages, the names and styles of the Inter fonts, and that the icon font can
// draw the icons in use.
TEST_F (LookAndFeelTest, FontsComeFromTheEmbeddedData)
{
    // An object exists before the log and the static font getters are checked, so they are seen in
    // the state that follows construction.
    ZarpoLookAndFeel lf;
    EXPECT_TRUE (programLogContains ("Inter fonts loaded successfully"));
    EXPECT_TRUE (programLogContains ("Material Icons font loaded successfully"));

    const auto regular = ZarpoLookAndFeel::getInterStatic (13.0f);
    // The name tells an Inter font from a fallback, which the next test expects to carry another
    // name.
    EXPECT_EQ (regular.getTypefaceName(), "Inter");
    EXPECT_FLOAT_EQ (regular.getHeight(), 13.0f);
    EXPECT_EQ (ZarpoLookAndFeel::getInterStatic (13.0f, Weight::Bold).getTypefaceStyle(), "Bold");
    EXPECT_EQ (ZarpoLookAndFeel::getInterStatic (13.0f, Weight::Medium).getTypefaceStyle(), "Medium");

    // Every icon the windows and glyphs draw is in the icon font, not its missing-glyph box.
    const auto icons = ZarpoLookAndFeel::getMaterialIconStatic (24.0f);
    // Two checks per icon, because neither is enough alone: a glyph number other than 0 does not
    // prove that the glyph has a shape, and drawn pixels could belong to the missing-glyph box.
    for (const juce::juce_wchar codePoint : { 0xe55f, 0xe037, 0xe1b8, 0xe043, 0xe176, 0xe429, 0xe521, 0xe63e, 0xe86f, 0xe8f3, 0xe922 })
    {
        SCOPED_TRACE (juce::String::toHexString ((int) codePoint));
        EXPECT_NE (glyphFor (icons, codePoint), 0);
        // Cleared to transparent at creation, which makes transparent black the background for the
        // ink count. At 32 pixels a side it leaves some room around a 24-pixel icon.
        juce::Image image (juce::Image::ARGB, 32, 32, true);
        {
            // The block ends the Graphics object before the pixels are read, so that drawing is
            // finished by then.
            juce::Graphics g (image);
            g.setColour (juce::Colours::white);
            g.setFont (icons);
            g.drawText (juce::String::charToString (codePoint), image.getBounds(), juce::Justification::centred, false);
        }
        EXPECT_GT (inkCount (image, image.getBounds(), juce::Colours::transparentBlack), 20);
    }
}

// Covers the paths taken when Inter has no typeface to offer, then how a style name or a box
// height selects a font.
TEST_F (LookAndFeelTest, FontFallbacksAndTypefaceChoice)
{
    ZarpoLookAndFeel lf;
    // The value 7 is outside the weights, so the result is a font other than Inter in plain
    // Regular style.
    const auto outside = ZarpoLookAndFeel::getInterStatic (12.0f, (Weight) 7);
    EXPECT_NE (outside.getTypefaceName(), "Inter");
    EXPECT_EQ (outside.getTypefaceStyle(), "Regular");

    // Removes one typeface from the static set to reach the fallback for a known weight. Unlike
    // the unknown weight above, SemiBold keeps its emphasis and comes back as Bold.
    ZarpoLookAndFeel::dropInterTypefaceForTesting (Weight::SemiBold);
    const auto missing = ZarpoLookAndFeel::getInterStatic (12.0f, Weight::SemiBold);
    // The fallback font is already held in missing, so the typefaces can be restored before it is
    // examined. Without the reload, later tests in the same process would run without SemiBold.
    ZarpoLookAndFeel::reloadFontsForTesting();
    EXPECT_NE (missing.getTypefaceName(), "Inter");
    EXPECT_EQ (missing.getTypefaceStyle(), "Bold");
    EXPECT_EQ (ZarpoLookAndFeel::getInterStatic (12.0f, Weight::SemiBold).getTypefaceName(), "Inter"); // loaded again

    struct Case { const char* style; Weight expected; };
    // Style names reach fewer weights than getInterStatic offers. Names with "bold" in them give
    // Bold whatever the case of the letters, so SemiBold does not give its own weight, and Medium
    // ends up as Regular.
    const Case cases[] { { "SemiBold", Weight::Bold }, { "Light Italic", Weight::Light }, { "Medium", Weight::Regular }, { "BOLD", Weight::Bold } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.style);
        const auto chosen = lf.getTypefaceForFont (juce::Font (12.0f).withTypefaceStyle (c.style));
        // Compares addresses, not names: the look and feel must return the very typeface that the
        // static getter uses, and an equal copy would fail.
        EXPECT_EQ (chosen.get(), ZarpoLookAndFeel::getInterStatic (12.0f, c.expected).getTypefacePtr().get());
    }

    struct Height { int box; float font; };
    // The three results fit 0.58 of the box height, held between 11 and 13. A box of 20 gives
    // 11.6; a box of 10 would give 5.8 and is raised to 11; a box of 30 would give 17.4 and is cut
    // to 13.
    for (const auto& h : { Height { 10, 11.0f }, Height { 20, 11.6f }, Height { 30, 13.0f } })
    {
        SCOPED_TRACE (h.box);
        juce::ComboBox box;
        box.setSize (100, h.box);
        EXPECT_NEAR (lf.getComboBoxFont (box).getHeight(), h.font, 1.0e-4f);
    }
    EXPECT_FLOAT_EQ (lf.getPopupMenuFont().getHeight(), 17.0f);
}
} // namespace zarpo
