/*
 * Paints the program's JUCE widgets in the active theme and hands out that theme's colours and the
 * embedded fonts. The chosen theme and the typefaces are shared by all instances. The colour
 * getters read the active table at the moment of the call, so code that asks while painting
 * follows a switch. setDefaultColours instead copies colours into the instance's JUCE colour
 * table, so it has to run again after setActiveThemeById before widgets that look colours up by id
 * can change. Fonts are loaded on first need, and a missing one falls back to a JUCE font.
 */
#include "ui/lookandfeel/ZarpoLookAndFeel.h"

#include "core/Logger.h"
#include "modulation/ModSourcePalette.h"
#include "ui/lookandfeel/ThemeTables.h"

#include <FontData.h>

#include <cmath>

namespace zarpo
{
namespace
{
// The six typefaces, made once from the embedded data and shared by every font made from them.
juce::Typeface::Ptr interLight, interRegular, interMedium, interSemiBold, interBold, materialIcons;

juce::Typeface::Ptr typefaceFrom (const char* data, int size)
{
    return juce::Typeface::createSystemTypefaceFor (data, (size_t) size);
}

// Gives the address of the shared pointer, not the typeface, so that getInterStatic can read it
// and dropInterTypefaceForTesting can clear it. A value outside the enum gives null, which both
// callers check.
juce::Typeface::Ptr* interSlot (ZarpoLookAndFeel::FontWeight weight) noexcept
{
    switch (weight)
    {
        case ZarpoLookAndFeel::FontWeight::Light:    return &interLight;
        case ZarpoLookAndFeel::FontWeight::Regular:  return &interRegular;
        case ZarpoLookAndFeel::FontWeight::Medium:   return &interMedium;
        case ZarpoLookAndFeel::FontWeight::SemiBold: return &interSemiBold;
        case ZarpoLookAndFeel::FontWeight::Bold:     return &interBold;
    }
    return nullptr;
}

// Lays the text out from x = 0 and measures to its end (-1), blanks included, so that
// drawButtonText can place an icon and its label side by side.
float singleLineWidth (const juce::Font& font, const juce::String& text)
{
    juce::GlyphArrangement glyphs;
    glyphs.addLineOfText (font, text, 0.0f, 0.0f);
    return glyphs.getBoundingBox (0, -1, true).getWidth();
}

// Limits the inset to half of each dimension, so a tiny component ends at zero size, not a
// negative one: 3 wide with an amount of 2 loses 1.5 on either side.
juce::Rectangle<float> reducedBounds (const juce::Component& c, float amount)
{
    auto r = c.getLocalBounds().toFloat();
    return r.reduced (juce::jmin (amount, r.getWidth() * 0.5f), juce::jmin (amount, r.getHeight() * 0.5f));
}

/** A window's close button: the cross in a colour that reads on the title bar, red behind it under the mouse. */
class TitleBarCloseButton : public juce::Button
{
public:
    TitleBarCloseButton() : juce::Button ("close") {}

    void paintButton (juce::Graphics& g, bool highlighted, bool down) override
    {
        // The bar's colour comes from the current V4 colour scheme; grey stands in under a look
        // and feel of another kind.
        auto background = juce::Colours::grey;
        if (auto* lf = dynamic_cast<juce::LookAndFeel_V4*> (&getLookAndFeel()))
            background = lf->getCurrentColourScheme().getUIColour (juce::LookAndFeel_V4::ColourScheme::widgetBackground);

        // Has to come before the cross colour is picked, since the cross must stand out from this
        // background too.
        if (highlighted || down)
            background = ZarpoLookAndFeel::getStatusError();
        g.fillAll (background);

        auto cross = ZarpoLookAndFeel::contrastingTextFor (background);
        if (! isEnabled())
            cross = cross.withMultipliedAlpha (0.7f); // the window is inactive: quieter, still legible
        g.setColour (cross);

        // A centred square keeps the cross even on an oblong button. With a shorter side of 26 the
        // inset is 7.8, the cross 10.4 across and its stroke 2.34 thick.
        const auto side = (float) juce::jmin (getWidth(), getHeight());
        const auto box = getLocalBounds().toFloat().withSizeKeepingCentre (side, side).reduced (side * 0.3f);
        juce::Path shape;
        shape.startNewSubPath (box.getTopLeft());
        shape.lineTo (box.getBottomRight());
        shape.startNewSubPath (box.getTopRight());
        shape.lineTo (box.getBottomLeft());
        g.strokePath (shape, juce::PathStrokeType (juce::jmax (1.5f, side * 0.09f), juce::PathStrokeType::mitered,
                                                   juce::PathStrokeType::rounded));
    }
};
} // namespace

// An int rather than a ThemeId, so that an id without a table can be kept and reported back. It
// can therefore differ from the theme currentTheme points at.
int ZarpoLookAndFeel::activeThemeId = 0;
const Theme* ZarpoLookAndFeel::currentTheme = nullptr;

// Takes the colours of whichever theme is active at this moment; a theme set later reaches this
// instance's colour table through another call of setDefaultColours.
ZarpoLookAndFeel::ZarpoLookAndFeel()
{
    loadFonts();
    setDefaultColours();
}

//==============================================================================
// Themes

void ZarpoLookAndFeel::setActiveThemeById (ThemeId id) noexcept
{
    // Stored whatever the id: after Light, an id of 7 makes getActiveThemeId return 7 while the
    // light table stays in use.
    activeThemeId = (int) id;
    switch (id)
    {
        case ThemeId::Dark:         currentTheme = &themetables::darkTheme; break;
        case ThemeId::Light:        currentTheme = &themetables::lightTheme; break;
        case ThemeId::HighContrast: currentTheme = &themetables::highContrastTheme; break;
        case ThemeId::Midnight:     currentTheme = &themetables::midnightTheme; break;
    }
}

int ZarpoLookAndFeel::getActiveThemeId() noexcept { return activeThemeId; }

// Turns the null start value into the dark theme; the colour getters go through here rather than
// reading currentTheme themselves.
const Theme& ZarpoLookAndFeel::getActiveTheme() noexcept
{
    return currentTheme != nullptr ? *currentTheme : themetables::darkTheme;
}

// Clears id and table together, which gives the dark theme again. Colours that setDefaultColours
// has already copied into an instance stay as they were.
void ZarpoLookAndFeel::resetThemeForTesting() noexcept
{
    activeThemeId = 0;
    currentTheme = nullptr;
}

void ZarpoLookAndFeel::setDefaultColours()
{
    const auto& t = getActiveTheme();
    setColour (juce::ResizableWindow::backgroundColourId, t.background);
    setColour (juce::TextButton::buttonColourId, t.surface);
    setColour (juce::TextButton::buttonOnColourId, t.accent);
    // A button that is on shows the accent behind its text: pick the text that reads on it
    // (the plain text colour is white on the high-contrast yellow).
    setColour (juce::TextButton::textColourOnId, contrastingTextFor (t.accent));
    setColour (juce::TextButton::textColourOffId, t.text);
    setColour (juce::Label::textColourId, t.text);
    // The slider painters below take their colours from the theme getters, not from these ids, so
    // a change here does not alter how their track, fill or knob is drawn.
    setColour (juce::Slider::thumbColourId, t.accent);
    setColour (juce::Slider::trackColourId, t.surface);
    setColour (juce::Slider::rotarySliderFillColourId, t.accent);
    setColour (juce::Slider::rotarySliderOutlineColourId, t.surface);
    setColour (juce::ComboBox::backgroundColourId, t.surface);
    setColour (juce::ComboBox::textColourId, t.text);
    setColour (juce::ComboBox::outlineColourId, t.surface.brighter (0.2f));
    setColour (juce::PopupMenu::backgroundColourId, t.surface);
    setColour (juce::PopupMenu::textColourId, t.text);
    setColour (juce::PopupMenu::highlightedBackgroundColourId, t.accent);
    setColour (juce::PopupMenu::highlightedTextColourId, contrastingTextFor (t.accent));   // reads on the accent bar
    // This and the next line repeat what drawScrollbar computes from the surface colour; the
    // painter does not look the ids up, so a change belongs in both places.
    setColour (juce::ScrollBar::thumbColourId, t.surface.brighter (0.3f));
    setColour (juce::ScrollBar::trackColourId, t.surface.darker (0.2f));
    setColour (juce::AlertWindow::backgroundColourId, t.surface);
    setColour (juce::AlertWindow::textColourId, t.text);
    setColour (juce::AlertWindow::outlineColourId, t.surface.brighter (0.2f));
    // Toggle texts would otherwise keep the base scheme's white, unreadable on the light theme.
    setColour (juce::ToggleButton::textColourId, t.text);
    // The tooltip's text colour is also the one sliders' value pop-ups are written in.
    setColour (juce::TooltipWindow::textColourId, t.text);
    // Lists, tables and text fields (the plug-in list among them) follow the theme too.
    setColour (juce::ListBox::backgroundColourId, t.background);
    setColour (juce::ListBox::textColourId, t.text);
    setColour (juce::ListBox::outlineColourId, t.surface.brighter (0.2f));
    setColour (juce::TableHeaderComponent::backgroundColourId, t.surface);
    setColour (juce::TableHeaderComponent::textColourId, t.text);
    setColour (juce::TableHeaderComponent::outlineColourId, t.surface.brighter (0.2f));
    setColour (juce::TableHeaderComponent::highlightColourId, t.surfaceRaised);
    setColour (juce::TextEditor::backgroundColourId, t.surfaceInset);
    setColour (juce::TextEditor::textColourId, t.text);
    // Selected text keeps the plain text colour, so the accent behind it is thinned to 40 %
    // instead of needing a contrasting text as on a solid accent.
    setColour (juce::TextEditor::highlightColourId, t.accent.withAlpha (0.4f));
    setColour (juce::TextEditor::highlightedTextColourId, t.text);
    setColour (juce::TextEditor::outlineColourId, t.surface.brighter (0.2f));
    setColour (juce::TextEditor::focusedOutlineColourId, t.accent);
    setColour (juce::CaretComponent::caretColourId, t.text);
    setColour (juce::Slider::textBoxTextColourId, t.text);
    setColour (juce::Slider::textBoxBackgroundColourId, juce::Colours::transparentBlack);
    setColour (juce::Slider::textBoxOutlineColourId, t.surface.brighter (0.2f));
    setColour (juce::Slider::textBoxHighlightColourId, t.accent.withAlpha (0.4f));
}

// These getters return a copy. A colour kept from one of them belongs to the theme of that moment
// and does not follow a later switch.
juce::Colour ZarpoLookAndFeel::getBackgroundColour() noexcept { return getActiveTheme().background; }
juce::Colour ZarpoLookAndFeel::getSurfaceColour() noexcept { return getActiveTheme().surface; }
juce::Colour ZarpoLookAndFeel::getAccentColour() noexcept { return getActiveTheme().accent; }
juce::Colour ZarpoLookAndFeel::getHighlightColour() noexcept { return getActiveTheme().highlight; }
juce::Colour ZarpoLookAndFeel::getTextColour() noexcept { return getActiveTheme().text; }
juce::Colour ZarpoLookAndFeel::getDimTextColour() noexcept { return getActiveTheme().dimText; }
juce::Colour ZarpoLookAndFeel::getAudioSignalColour() noexcept { return getActiveTheme().audioSignal; }
juce::Colour ZarpoLookAndFeel::getMidiSignalColour() noexcept { return getActiveTheme().midiSignal; }
juce::Colour ZarpoLookAndFeel::getControlSignalColour() noexcept { return getActiveTheme().controlSignal; }
juce::Colour ZarpoLookAndFeel::getModulationColour() noexcept { return getActiveTheme().modulation; }
juce::Colour ZarpoLookAndFeel::getConnectionColour() noexcept { return getActiveTheme().connection; }
juce::Colour ZarpoLookAndFeel::getMeterGreen() noexcept { return getActiveTheme().meterGreen; }
juce::Colour ZarpoLookAndFeel::getMeterYellow() noexcept { return getActiveTheme().meterYellow; }
juce::Colour ZarpoLookAndFeel::getMeterRed() noexcept { return getActiveTheme().meterRed; }
juce::Colour ZarpoLookAndFeel::getMeterPeak() noexcept { return getActiveTheme().meterPeak; }
juce::Colour ZarpoLookAndFeel::getMeterBackground() noexcept { return getActiveTheme().meterBackground; }
juce::Colour ZarpoLookAndFeel::getModMatrixBackground() noexcept { return getActiveTheme().modMatrixBackground; }
juce::Colour ZarpoLookAndFeel::getModMatrixGrid() noexcept { return getActiveTheme().modMatrixGrid; }
juce::Colour ZarpoLookAndFeel::getModMatrixActive() noexcept { return getActiveTheme().modMatrixActive; }
juce::Colour ZarpoLookAndFeel::getModMatrixInactive() noexcept { return getActiveTheme().modMatrixInactive; }
juce::Colour ZarpoLookAndFeel::getLiveCodeBackground() noexcept { return getActiveTheme().liveCodeBackground; }
juce::Colour ZarpoLookAndFeel::getLiveCodeText() noexcept { return getActiveTheme().liveCodeText; }
juce::Colour ZarpoLookAndFeel::getLiveCodeBorder() noexcept { return getActiveTheme().liveCodeBorder; }
juce::Colour ZarpoLookAndFeel::getStatusSuccess() noexcept { return getActiveTheme().statusSuccess; }
juce::Colour ZarpoLookAndFeel::getStatusError() noexcept { return getActiveTheme().statusError; }
juce::Colour ZarpoLookAndFeel::getInvalidBackground() noexcept { return getActiveTheme().invalidBackground; }
juce::Colour ZarpoLookAndFeel::getInvalidDarkBackground() noexcept { return getActiveTheme().invalidDarkBackground; }
juce::Colour ZarpoLookAndFeel::getInvalidForeground() noexcept { return getActiveTheme().invalidForeground; }
juce::Colour ZarpoLookAndFeel::getGroupNodeColour() noexcept { return getActiveTheme().groupNode; }
juce::Colour ZarpoLookAndFeel::getGroupInputColour() noexcept { return getActiveTheme().groupInput; }
juce::Colour ZarpoLookAndFeel::getGroupOutputColour() noexcept { return getActiveTheme().groupOutput; }
juce::Colour ZarpoLookAndFeel::getEffectsBadgeColour() noexcept { return getActiveTheme().effectsBadge; }
juce::Colour ZarpoLookAndFeel::getMinimapAccent() noexcept { return getActiveTheme().minimapAccent; }
juce::Colour ZarpoLookAndFeel::getDragPreviewColour() noexcept { return getActiveTheme().dragPreview; }
juce::Colour ZarpoLookAndFeel::getAftertouchColour() noexcept { return getActiveTheme().aftertouch; }
juce::Colour ZarpoLookAndFeel::getWaveformBackground() noexcept { return getActiveTheme().waveformBackground; }
juce::Colour ZarpoLookAndFeel::getWaveformFill() noexcept { return getActiveTheme().waveformFill; }
juce::Colour ZarpoLookAndFeel::getWaveformOutline() noexcept { return getActiveTheme().waveformOutline; }
juce::Colour ZarpoLookAndFeel::getWaveformPlayhead() noexcept { return getActiveTheme().waveformPlayhead; }
juce::Colour ZarpoLookAndFeel::getWaveformSelection() noexcept { return getActiveTheme().waveformSelection; }
juce::Colour ZarpoLookAndFeel::getWaveformMarker() noexcept { return getActiveTheme().waveformMarker; }
juce::Colour ZarpoLookAndFeel::getGridBackground() noexcept { return getActiveTheme().gridBackground; }
juce::Colour ZarpoLookAndFeel::getGridLine() noexcept { return getActiveTheme().gridLine; }
juce::Colour ZarpoLookAndFeel::getGridLineStrong() noexcept { return getActiveTheme().gridLineStrong; }
juce::Colour ZarpoLookAndFeel::getNoteFill() noexcept { return getActiveTheme().noteFill; }
juce::Colour ZarpoLookAndFeel::getNoteBorder() noexcept { return getActiveTheme().noteBorder; }
juce::Colour ZarpoLookAndFeel::getNoteSelected() noexcept { return getActiveTheme().noteSelected; }
juce::Colour ZarpoLookAndFeel::getNoteText() noexcept { return getActiveTheme().noteText; }
juce::Colour ZarpoLookAndFeel::getPlayheadLine() noexcept { return getActiveTheme().playheadLine; }
juce::Colour ZarpoLookAndFeel::getRecordActive() noexcept { return getActiveTheme().recordActive; }
juce::Colour ZarpoLookAndFeel::getStatusWarning() noexcept { return getActiveTheme().statusWarning; }
juce::Colour ZarpoLookAndFeel::getScopeBackground() noexcept { return getActiveTheme().scopeBackground; }
juce::Colour ZarpoLookAndFeel::getScopeTrace() noexcept { return getActiveTheme().scopeTrace; }
juce::Colour ZarpoLookAndFeel::getScopeGrid() noexcept { return getActiveTheme().scopeGrid; }
juce::Colour ZarpoLookAndFeel::getScopeGridEmphasis() noexcept { return getActiveTheme().scopeGridEmphasis; }
juce::Colour ZarpoLookAndFeel::getSurfaceRaised() noexcept { return getActiveTheme().surfaceRaised; }
juce::Colour ZarpoLookAndFeel::getSurfaceInset() noexcept { return getActiveTheme().surfaceInset; }
juce::Colour ZarpoLookAndFeel::getHoverOverlay() noexcept { return getActiveTheme().hoverOverlay; }
juce::Colour ZarpoLookAndFeel::getPressedOverlay() noexcept { return getActiveTheme().pressedOverlay; }
juce::Colour ZarpoLookAndFeel::getOverlayScrim() noexcept { return getActiveTheme().overlayScrim; }
juce::Colour ZarpoLookAndFeel::getFocusRing() noexcept { return getActiveTheme().focusRing; }

// Slots 13 and 14, negative numbers and numbers past 15 have no role and get the surface colour.
juce::Colour ZarpoLookAndFeel::getNodeColour (int slot) noexcept
{
    const auto& t = getActiveTheme();
    switch (slot)
    {
        case 0:  return t.nodeSlot0;
        case 1:  return t.nodeSlot1;
        case 2:  return t.nodeSlot2;
        case 3:  return t.nodeSlot3;
        case 4:  return t.nodeSlot4;
        case 5:  return t.nodeSlot5;
        case 6:  return t.nodeSlot6;
        case 7:  return t.nodeSlot7;
        case 8:  return t.nodeSlot8;
        case 9:  return t.nodeSlot9;
        case 10: return t.nodeSlot10;
        case 11: return t.nodeSlot11;
        case 12: return t.nodeSlot12;
        case 15: return t.nodeSlot15;
        default: return t.surface;
    }
}

juce::Colour ZarpoLookAndFeel::getModSourcePaletteColour (int index) noexcept { return ModSourcePalette::getColour (index); }
juce::Colour ZarpoLookAndFeel::getCategoricalColour (int index) noexcept { return ModSourcePalette::getColour (index); }

int ZarpoLookAndFeel::pickNextModSourcePaletteIndex (const std::vector<int>& usedIndices) noexcept
{
    return ModSourcePalette::pickNextIndex (usedIndices);
}

// Dividers are the text colour at 12 % opacity, 28 % under the mouse, so they turn light or dark
// with the theme's text and need no role of their own.
juce::Colour ZarpoLookAndFeel::getDividerColour() noexcept { return getActiveTheme().text.withAlpha (0.12f); }
juce::Colour ZarpoLookAndFeel::getDividerHoverColour() noexcept { return getActiveTheme().text.withAlpha (0.28f); }
juce::Colour ZarpoLookAndFeel::getFrozenColour() noexcept { return juce::Colour (0xff4fc3f7); }

namespace
{
/** Relative luminance of the colour (alpha ignored), 0 for black to 1 for white. */
double relativeLuminance (juce::Colour c) noexcept
{
    // Undoes the sRGB curve, because stored channel values are not proportional to light. Mid grey
    // 128 is 0.502 of the range but gives about 0.216 here; the lowest values use a straight line
    // in place of the power.
    const auto linear = [] (juce::uint8 channel)
    {
        const auto v = channel / 255.0;
        return v <= 0.04045 ? v / 12.92 : std::pow ((v + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear (c.getRed()) + 0.7152 * linear (c.getGreen()) + 0.0722 * linear (c.getBlue());
}

// Lighter over darker, so the order of the arguments does not matter: 1 for equal luminance, up to
// 1.05 / 0.05 = 21 for black and white.
double contrastBetween (juce::Colour a, juce::Colour b) noexcept
{
    const auto la = relativeLuminance (a), lb = relativeLuminance (b);
    return (std::max (la, lb) + 0.05) / (std::min (la, lb) + 0.05);
}
} // namespace

// Returns the text colour unchanged when its contrast with the background is at least 4.5,
// otherwise moves it in tenths towards the dark or light text colour. Alpha is ignored in the
// measurement, so see-through colours are judged as if solid.
juce::Colour ZarpoLookAndFeel::readableOn (juce::Colour text, juce::Colour background) noexcept
{
    const auto goal = contrastingTextFor (background);
    auto shown = text;
    // The check runs before each mix, so step 1 tests the untouched colour. Each mix starts from
    // the original text, so step 3 is 30 % of the way; step 10 is the goal itself, returned
    // whatever its contrast.
    for (int step = 1; step <= 10 && contrastBetween (shown, background) < 4.5; ++step)
        shown = text.interpolatedWith (goal, (float) step / 10.0f);
    return shown;
}

juce::Colour ZarpoLookAndFeel::contrastingTextFor (juce::Colour background) noexcept
{
    // Whichever of the two text colours stands out more from the background by luminance.
    const juce::Colour dark (0xff111111), light (0xfff4f4f4);
    // Mid grey 128 has a contrast of about 4.8 with the dark text and 3.6 with the light one, so
    // it gets dark; the change-over lies near a luminance of 0.18. A tie goes to light.
    return contrastBetween (dark, background) > contrastBetween (light, background) ? dark : light;
}

//==============================================================================
// Fonts

void ZarpoLookAndFeel::loadFonts()
{
    // The icon face is loaded last and its pointer marks the set as loaded, so later calls, also
    // those from the font getters, return at once. While it is null, the next call makes the whole
    // set again.
    if (materialIcons != nullptr)
        return;

    ZARPO_LOG (LogLevel::Debug, "Loading Inter fonts");
    interLight = typefaceFrom (FontData::Inter_24ptLight_ttf, FontData::Inter_24ptLight_ttfSize);
    interRegular = typefaceFrom (FontData::Inter_24ptRegular_ttf, FontData::Inter_24ptRegular_ttfSize);
    interMedium = typefaceFrom (FontData::Inter_24ptMedium_ttf, FontData::Inter_24ptMedium_ttfSize);
    interSemiBold = typefaceFrom (FontData::Inter_24ptSemiBold_ttf, FontData::Inter_24ptSemiBold_ttfSize);
    interBold = typefaceFrom (FontData::Inter_24ptBold_ttf, FontData::Inter_24ptBold_ttfSize);
    materialIcons = typefaceFrom (FontData::MaterialIconsRegular_ttf, FontData::MaterialIconsRegular_ttfSize);

    if (interRegular != nullptr)
        ZARPO_LOG (LogLevel::Info, "Inter fonts loaded successfully");
    else
        ZARPO_LOG (LogLevel::Error, "Failed to load Inter fonts");

    if (materialIcons != nullptr)
        ZARPO_LOG (LogLevel::Info, "Material Icons font loaded successfully");
    else
        ZARPO_LOG (LogLevel::Error, "Failed to load Material Icons font");
}

juce::Font ZarpoLookAndFeel::getInterStatic (float height, FontWeight weight)
{
    loadFonts();
    if (auto* slot = interSlot (weight); slot != nullptr && *slot != nullptr)
        return juce::Font (*slot).withHeight (height);

    // Without the wanted face the weights shrink to two style names that suit getTypefaceForFont:
    // SemiBold and Bold ask for "Bold", the others for "Regular".
    const bool bold = weight == FontWeight::SemiBold || weight == FontWeight::Bold;
    return juce::Font (height).withTypefaceStyle (bold ? "Bold" : "Regular");
}

juce::Font ZarpoLookAndFeel::getMaterialIconStatic (float height)
{
    loadFonts();
    if (materialIcons != nullptr)
        return juce::Font (materialIcons).withHeight (height);
    return juce::Font (height);
}

// The face stays missing after this, because loadFonts looks at the icon face and does not refill
// a single gap; reloadFontsForTesting brings it back.
void ZarpoLookAndFeel::dropInterTypefaceForTesting (FontWeight weight)
{
    if (auto* slot = interSlot (weight))
        *slot = nullptr;
}

void ZarpoLookAndFeel::reloadFontsForTesting()
{
    // Clearing this one pointer is enough to get past the guard in loadFonts, which then replaces
    // all six faces.
    materialIcons = nullptr;
    loadFonts();
}

// Maps a font's style name to an Inter face, whatever typeface name the font carries. A semi-bold
// style contains "bold" and gets the bold face; a medium one matches neither test and gets the
// regular face.
juce::Typeface::Ptr ZarpoLookAndFeel::getTypefaceForFont (const juce::Font& font)
{
    const auto style = font.getTypefaceStyle();
    juce::Typeface::Ptr chosen;
    if (style.containsIgnoreCase ("bold"))
        chosen = interBold;
    else if (style.containsIgnoreCase ("light"))
        chosen = interLight;

    // Also catches a bold or light face that failed to load. Without a regular face either, the
    // choice goes to the base class.
    if (chosen == nullptr)
        chosen = interRegular;
    if (chosen == nullptr)
        return juce::LookAndFeel_V4::getTypefaceForFont (font);
    return chosen;
}

// Tests the first character for the Unicode private use range, where the icon font keeps its
// glyphs. An empty text reads as 0 and so counts as no icon.
bool ZarpoLookAndFeel::isIconText (const juce::String& text) noexcept
{
    const auto first = text[0];
    return first >= 0xe000 && first <= 0xf8ff;
}

//==============================================================================
// Drawing

void ZarpoLookAndFeel::drawScrollbar (juce::Graphics& g, juce::ScrollBar&, int x, int y, int width, int height, bool isScrollbarVertical,
                                      int thumbStartPosition, int thumbSize, bool isMouseOver, bool isMouseDown)
{
    const auto surface = getSurfaceColour();
    g.setColour (surface.darker (0.2f));
    g.fillRect (x, y, width, height);

    // The thumb is 2 pixels in from both long sides, so a bar 12 wide has a thumb 8 wide. Its
    // start already is a coordinate in the component, so x or y is added across the bar but not
    // along it.
    const auto thumb = isScrollbarVertical ? juce::Rectangle<int> (x + 2, thumbStartPosition, width - 4, thumbSize)
                                           : juce::Rectangle<int> (thumbStartPosition, y + 2, thumbSize, height - 4);
    auto colour = surface.brighter (0.3f);
    if (isMouseDown)
        colour = colour.brighter (0.2f);
    else if (isMouseOver)
        colour = colour.brighter (0.1f);
    g.setColour (colour);
    g.fillRoundedRectangle (thumb.toFloat(), 4.0f);
}

void ZarpoLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour& backgroundColour,
                                             bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown)
{
    // Half a pixel in, so that the 1-pixel rim, which is centred on its path, covers whole pixels
    // and is not cut off at the edge.
    const auto r = reducedBounds (button, 0.5f);
    auto colour = backgroundColour;
    if (shouldDrawButtonAsDown)
        colour = colour.brighter (0.1f);
    else if (shouldDrawButtonAsHighlighted)
        colour = colour.brighter (0.05f);
    g.setColour (colour);
    g.fillRoundedRectangle (r, 4.0f);
    g.setColour (colour.brighter (0.2f));
    g.drawRoundedRectangle (r, 4.0f, 1.0f);
}

// Draws a metronome, plain text, a lone icon, or an icon followed by a label, depending on a
// property and the first character. Font sizes follow the button's height up to a cap.
void ZarpoLookAndFeel::drawButtonText (juce::Graphics& g, juce::TextButton& button, bool, bool)
{
    // A button without this property counts as false. The test comes before the one for empty
    // text, so a metronome button needs no text to be drawn.
    if ((bool) button.getProperties().getWithDefault ("metroIcon", false))
    {
        drawMetronomeIcon (g, button);
        return;
    }

    const auto text = button.getButtonText();
    if (text.isEmpty())
        return;

    const auto area = reducedBounds (button, 2.0f);
    g.setColour (button.findColour (button.getToggleState() ? juce::TextButton::textColourOnId : juce::TextButton::textColourOffId));

    if (! isIconText (text))
    {
        const auto font = getInterStatic (juce::jmin (0.6f * area.getHeight(), 14.0f));
        // A single word stays on one line even when too long, since it has no blank to break at;
        // it then ends in an ellipsis.
        if (font.getStringWidthFloat (text) <= area.getWidth() || ! text.containsChar (' '))
        {
            g.setFont (font);
            g.drawText (text, area, juce::Justification::centred, true);
            return;
        }
        // A label longer than a narrow button (the Link button's "LinkA (3) S") breaks at its
        // blanks onto two smaller lines rather than losing its end to an ellipsis.
        g.setFont (getInterStatic (juce::jmin (0.42f * area.getHeight(), 12.0f)));
        g.drawFittedText (text, area.toNearestInt(), juce::Justification::centred, 2, 0.9f);
        return;
    }

    const auto icon = text.substring (0, 1);
    const auto label = text.substring (1).trimStart();
    if (label.isEmpty())
    {
        // No taller than the button is wide: a glyph wider than its area would be dropped whole.
        g.setFont (getMaterialIconStatic (juce::jmin (0.7f * area.getHeight(), area.getWidth(), 22.0f)));
        g.drawText (icon, area, juce::Justification::centred, false);
        return;
    }

    const auto iconFont = getMaterialIconStatic (juce::jmin (0.65f * area.getHeight(), 18.0f));
    const auto labelFont = getInterStatic (juce::jmin (0.5f * area.getHeight(), 13.0f));
    const auto iconWidth = singleLineWidth (iconFont, icon);
    const auto labelWidth = singleLineWidth (labelFont, label);
    // Centres icon, 4-pixel gap and label as one block: widths of 16 and 40 around a centre of 50
    // make 60, so the icon starts at 20 and the label at 40.
    const auto startX = area.getCentreX() - (iconWidth + 4.0f + labelWidth) / 2.0f;

    g.setFont (iconFont);
    g.drawText (icon, juce::Rectangle<float> (startX, area.getY(), iconWidth, area.getHeight()), juce::Justification::centred, false);
    g.setFont (labelFont);
    g.drawText (label, juce::Rectangle<float> (startX + iconWidth + 4.0f, area.getY(), labelWidth, area.getHeight()),
                juce::Justification::centredLeft, true);
}

void ZarpoLookAndFeel::drawToggleButton (juce::Graphics& g, juce::ToggleButton& button, bool shouldDrawButtonAsHighlighted,
                                         bool shouldDrawButtonAsDown)
{
    // The box is at most 18 and leaves a pixel or more above and below: a button 24 high gets 18
    // at y = 3, one 16 high gets 14 at y = 1.
    const auto t = juce::jmin ((float) button.getHeight() - 2.0f, 18.0f);
    drawTickBox (g, button, 2.0f, ((float) button.getHeight() - t) / 2.0f, t, t, button.getToggleState(), button.isEnabled(),
                 shouldDrawButtonAsHighlighted, shouldDrawButtonAsDown);

    auto textColour = button.findColour (juce::ToggleButton::textColourId);
    if (! button.isEnabled())
        textColour = textColour.withMultipliedAlpha (0.5f);
    g.setColour (textColour);
    g.setFont (getInterStatic (juce::jmin (t, 14.0f)));
    // The box starts at x = 2, so this leaves 6 pixels between it and the text.
    const int textX = (int) t + 8;
    g.drawFittedText (button.getButtonText(), textX, 0, button.getWidth() - textX, button.getHeight(),
                      juce::Justification::centredLeft, 2);

    // Drawn last, so the outline lies on top of box and text. The false asks about this button
    // itself, not about a focused child.
    if (button.hasKeyboardFocus (false))
    {
        g.setColour (getAccentColour().withAlpha (0.7f));
        g.drawRoundedRectangle (reducedBounds (button, 0.5f), 4.0f, 1.0f);
    }
}

void ZarpoLookAndFeel::drawTickBox (juce::Graphics& g, juce::Component& component, float x, float y, float w, float h, bool ticked,
                                    bool isEnabled, bool shouldDrawButtonAsHighlighted, bool)
{
    // The component need not be a button; one that is not, or that has no radio group, gets the
    // square box. A group id other than 0 makes it round.
    const auto* button = dynamic_cast<juce::Button*> (&component);
    const bool radio = button != nullptr && button->getRadioGroupId() != 0;
    const juce::Rectangle<float> box (x + 1.0f, y + 1.0f, w - 2.0f, h - 2.0f);
    const float a = isEnabled ? 1.0f : 0.5f;

    const auto fill = getSurfaceColour().brighter (0.12f).withMultipliedAlpha (a);
    // The second factor multiplies the alpha just set, so a hovered outline on a disabled box ends
    // at 0.5 * 0.5 = 0.25.
    const auto outline = getTextColour().withAlpha (shouldDrawButtonAsHighlighted ? 0.5f : 0.3f).withMultipliedAlpha (a);
    const auto mark = getAccentColour().withMultipliedAlpha (a);

    if (radio)
    {
        g.setColour (fill);
        g.fillEllipse (box);
        g.setColour (outline);
        g.drawEllipse (box, 1.0f);
        if (ticked)
        {
            g.setColour (mark);
            g.fillEllipse (box.reduced (0.28f * box.getWidth()));
        }
        return;
    }

    g.setColour (fill);
    g.fillRoundedRectangle (box, 2.4f);
    g.setColour (ticked ? mark : outline);
    g.drawRoundedRectangle (box, 2.4f, 1.0f);
    if (! ticked)
        return;

    // Three points as fractions of the box, so the tick scales with it: in a 16-pixel box x goes
    // from about 3.5 to 6.7, the low point, and on to 12.5.
    juce::Path tick;
    tick.startNewSubPath (box.getX() + 0.22f * box.getWidth(), box.getY() + 0.52f * box.getHeight());
    tick.lineTo (box.getX() + 0.42f * box.getWidth(), box.getY() + 0.70f * box.getHeight());
    tick.lineTo (box.getX() + 0.78f * box.getWidth(), box.getY() + 0.28f * box.getHeight());
    g.setColour (mark);
    g.strokePath (tick, juce::PathStrokeType (1.6f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}

// Passes the request on with the icon type replaced by NoIcon, so alerts appear without an icon
// whatever kind the caller names.
juce::AlertWindow* ZarpoLookAndFeel::createAlertWindow (const juce::String& title, const juce::String& message, const juce::String& button1,
                                                        const juce::String& button2, const juce::String& button3, juce::MessageBoxIconType,
                                                        int numButtons, juce::Component* associatedComponent)
{
    return juce::LookAndFeel_V4::createAlertWindow (title, message, button1, button2, button3, juce::MessageBoxIconType::NoIcon,
                                                    numButtons, associatedComponent);
}

juce::Font ZarpoLookAndFeel::getPopupMenuFont() { return getInterStatic (17.0f); }

// Paints from the theme and the size alone: the pressed state, the arrow area and the box's own
// colours are not used. The text is left to the label inside the box.
void ZarpoLookAndFeel::drawComboBox (juce::Graphics& g, int width, int height, bool, int, int, int, int, juce::ComboBox&)
{
    const juce::Rectangle<float> r (0.5f, 0.5f, (float) width - 1.0f, (float) height - 1.0f);
    g.setColour (getSurfaceColour());
    g.fillRoundedRectangle (r, 4.0f);
    g.setColour (getSurfaceColour().brighter (0.2f));
    g.drawRoundedRectangle (r, 4.0f, 1.0f);

    const auto w = (float) width, h = (float) height;
    juce::Path chevron;
    chevron.startNewSubPath (w - 14.0f, h / 2.0f - 2.0f);
    chevron.lineTo (w - 10.0f, h / 2.0f + 2.0f);
    chevron.lineTo (w - 6.0f, h / 2.0f - 2.0f);
    g.setColour (getTextColour());
    g.strokePath (chevron, juce::PathStrokeType (1.5f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
}

juce::Font ZarpoLookAndFeel::getComboBoxFont (juce::ComboBox& box)
{
    // 58 % of the height, held between 11 and 13: a box 20 high gets 11.6, one 24 high gets 13 and
    // one 16 high gets 11.
    return getInterStatic (juce::jlimit (11.0f, 13.0f, 0.58f * (float) box.getHeight()));
}

void ZarpoLookAndFeel::drawLabel (juce::Graphics& g, juce::Label& label)
{
    // Filled before the editing test, so the background is there behind an open editor, which
    // shows the text itself.
    g.fillAll (label.findColour (juce::Label::backgroundColourId));
    if (label.isBeingEdited())
        return;

    const auto area = label.getBorderSize().subtractedFrom (label.getLocalBounds());
    auto colour = label.findColour (juce::Label::textColourId);
    if (! label.isEnabled())
        colour = colour.withMultipliedAlpha (0.5f);
    const auto font = label.getFont();
    g.setColour (colour);
    g.setFont (font);
    // As many whole lines as fit: a height of 40 and a font of 15 give 2. At least 1, so that a
    // label lower than its font still asks for a line.
    const int lines = juce::jmax (1, (int) ((float) area.getHeight() / font.getHeight()));
    g.drawFittedText (label.getText(), area, label.getJustificationType(), lines, label.getMinimumHorizontalScale());
}

// Draws a groove, a fill from the origin to the slider position, and a thin line at that position
// in place of a thumb. sliderPos is a pixel position, not a value; the two further positions are
// ignored.
void ZarpoLookAndFeel::drawLinearSlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos, float, float,
                                         juce::Slider::SliderStyle style, juce::Slider& slider)
{
    const auto surface = getSurfaceColour();
    const juce::Rectangle<float> r ((float) x, (float) y, (float) width, (float) height);
    g.setColour (surface.darker (0.2f));
    g.fillRoundedRectangle (r, 4.0f);
    g.setColour (surface.brighter (1.0f));
    g.drawRoundedRectangle (r.reduced (0.5f), 4.0f, 1.0f);

    // A position that is NaN or infinite gets neither fill nor position line.
    const bool finite = std::isfinite (sliderPos);
    const bool vertical = finite && (style == juce::Slider::LinearVertical || style == juce::Slider::LinearBarVertical);
    // The fill grows from the minimum, or from zero when the range reaches both sides of it.
    const bool spansZero = slider.getMinimum() < 0.0 && slider.getMaximum() > 0.0;
    // Asks the slider where zero lies, in the same pixel coordinates as sliderPos, so a skewed
    // range is placed correctly. Without zero inside the range the 0 is just a filler and not
    // used.
    const auto zeroPos = spansZero ? (float) slider.getPositionOfValue (0.0) : 0.0f;
    if (vertical)
    {
        // Pixels grow downwards, so the minimum is at the bottom: y = 0, height 100 and a position
        // of 40 fill from 40 to 99. In a range around zero the fill lies between the position and
        // zero, on either side.
        const auto bottom = (float) (y + height - 1);
        const auto origin = spansZero ? zeroPos : bottom;
        const auto top = juce::jmin (sliderPos, origin);
        const auto fillHeight = spansZero ? juce::jmax (sliderPos, origin) - top : bottom - sliderPos;
        if (fillHeight > 1.0f)
        {
            g.setColour (getAccentColour().withAlpha (0.65f));
            g.fillRoundedRectangle ((float) x + 1.0f, top, (float) width - 2.0f, fillHeight, 3.0f);
        }
        g.setColour (getTextColour());
        g.drawLine ((float) x + 1.0f, sliderPos, (float) (x + width - 1), sliderPos, 1.5f);
        if (spansZero)
        {
            g.setColour (surface.brighter (1.0f));
            g.fillRect (juce::Rectangle<float> ((float) x, zeroPos - 0.5f, (float) width, 1.0f));
        }
        return;
    }

    if (finite)
    {
        // The vertical case turned on its side, with the left edge as minimum: x = 0 and a
        // position of 30 fill 30 pixels; with zero at 50 the fill runs from 30 to 50.
        const auto origin = spansZero ? zeroPos : (float) x;
        const auto left = juce::jmin (sliderPos, origin);
        const auto fillWidth = juce::jmax (sliderPos, origin) - left;
        if (fillWidth > 0.5f)
        {
            g.setColour (getAccentColour().withAlpha (0.65f));
            g.fillRect (juce::Rectangle<float> (left, (float) y + 1.0f, fillWidth, (float) height - 2.0f));
        }
        g.setColour (getTextColour());
        g.drawLine (sliderPos, (float) y + 1.0f, sliderPos, (float) (y + height - 1), 1.5f);
    }
    if (spansZero)
    {
        g.setColour (surface.brighter (1.0f));
        g.fillRect (juce::Rectangle<float> (zeroPos - 0.5f, (float) y, 1.0f, (float) height));
    }
}

// The proportion runs from 0 to 1 over the travel, and the angles are radians clockwise from
// twelve o'clock. From 1.2 pi to 2.8 pi, half way gives 2 pi, a pointer straight up.
void ZarpoLookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPosProportional,
                                         float rotaryStartAngle, float rotaryEndAngle, juce::Slider& slider)
{
    // NaN would spread through the angle into the paths, so nothing is drawn for it.
    if (! std::isfinite (sliderPosProportional))
        return;

    auto area = juce::Rectangle<float> ((float) x, (float) y, (float) width, (float) height);
    // The margin leaves room for the rim's stroke and is cut to half the size, so a tiny knob gets
    // a radius of 0. An area 40 square gives r = 18.
    area = area.reduced (juce::jmin (2.0f, area.getWidth() * 0.5f), juce::jmin (2.0f, area.getHeight() * 0.5f));
    const auto r = juce::jmin (area.getWidth(), area.getHeight()) / 2.0f;
    const auto centre = area.getCentre();
    const auto angle = rotaryStartAngle + sliderPosProportional * (rotaryEndAngle - rotaryStartAngle);
    const auto surface = getSurfaceColour();
    // Body, rim and track stand off the surface: lighter on a dark theme, darker on a light one,
    // where lightening would turn them white on white.
    const bool lightSurface = surface.getPerceivedBrightness() > 0.5f;
    const auto body = lightSurface ? surface.darker (0.08f) : surface.brighter (0.3f);
    const auto rim = lightSurface ? surface.darker (0.45f) : surface.brighter (0.55f);
    const auto track = lightSurface ? surface.darker (0.3f) : surface;

    const auto circle = juce::Rectangle<float> (2.0f * r, 2.0f * r).withCentre (centre);
    g.setColour (body);
    g.fillEllipse (circle);
    g.setColour (rim);
    g.drawEllipse (circle, 1.5f);

    const juce::PathStrokeType arcStroke (3.0f, juce::PathStrokeType::curved, juce::PathStrokeType::butt);
    // Strokes an arc at 80 % of the knob's radius. The full track is drawn first, and the value
    // arc then covers part of it.
    auto strokeArc = [&] (float from, float to, juce::Colour colour)
    {
        juce::Path arc;
        arc.addCentredArc (centre.x, centre.y, 0.8f * r, 0.8f * r, 0.0f, from, to, true);
        g.setColour (colour);
        g.strokePath (arc, arcStroke);
    };
    strokeArc (rotaryStartAngle, rotaryEndAngle, track);

    const auto minimum = slider.getMinimum(), maximum = slider.getMaximum();
    // Bipolar means symmetric about zero, within 0.001: -1 to 1 counts, -12 to 6 does not and
    // fills from the start like a one-sided range.
    const bool bipolar = std::abs (minimum + maximum) < 0.001 && minimum < 0.0 && maximum > 0.0;
    if (bipolar)
    {
        // The arc grows from the middle to either side; min and max keep it running from the
        // smaller angle to the larger. At 0.75 of 1.2 pi to 2.8 pi it covers 2 pi to 2.4 pi.
        const auto middle = (rotaryStartAngle + rotaryEndAngle) / 2.0f;
        strokeArc (juce::jmin (angle, middle), juce::jmax (angle, middle), getAccentColour());
    }
    else
    {
        strokeArc (rotaryStartAngle, angle, getAccentColour());
    }

    juce::Path pointer;
    // Built around the origin pointing up, between 0.8 r and 0.2 r from the centre, then turned
    // and after that moved into place; moving first would swing it about the component's corner.
    pointer.addRectangle (-1.0f, -0.8f * r, 2.0f, 0.6f * r);
    g.setColour (getAccentColour());
    g.fillPath (pointer, juce::AffineTransform::rotation (angle).translated (centre));
}

// The framework insets a linear track by this radius; 0 lets the track use the full length, which
// fits a slider drawn without a thumb.
int ZarpoLookAndFeel::getSliderThumbRadius (juce::Slider&) { return 0; }

void ZarpoLookAndFeel::drawTooltip (juce::Graphics& g, const juce::String& text, int width, int height)
{
    g.setColour (getSurfaceColour().brighter (0.15f));
    g.fillRoundedRectangle (0.0f, 0.0f, (float) width, (float) height, 4.0f);
    g.setColour (getAccentColour().withAlpha (0.5f));
    g.drawRoundedRectangle (0.5f, 0.5f, (float) width - 1.0f, (float) height - 1.0f, 4.0f, 1.0f);
    g.setColour (getTextColour());
    g.setFont (getInterStatic (12.0f));
    g.drawFittedText (text, 6, 4, width - 12, height - 8, juce::Justification::centredLeft, 3);
}

void ZarpoLookAndFeel::drawBubble (juce::Graphics& g, juce::BubbleComponent& bubble, const juce::Point<float>& tip,
                                   const juce::Rectangle<float>& body)
{
    juce::Path outline;
    // The second rectangle is the area the bubble may use, so it has to take in the arrow's tip.
    // The body limits the arrow's base: 40 by 20 gives min (12, 8, 8) = 8.
    outline.addBubble (body.reduced (0.5f), body.getUnion (juce::Rectangle<float> (tip.x, tip.y, 1.0f, 1.0f)), tip, 4.0f,
                       juce::jmin (12.0f, body.getWidth() * 0.2f, body.getHeight() * 0.4f));
    g.setColour (getSurfaceColour().brighter (0.15f));
    g.fillPath (outline);
    g.setColour (getAccentColour().withAlpha (0.5f));
    g.strokePath (outline, juce::PathStrokeType (1.0f));
    juce::ignoreUnused (bubble);   // the framework draws the text in the tooltip's text colour
}

juce::Font ZarpoLookAndFeel::getSliderPopupFont (juce::Slider&) { return getInterStatic (13.0f); }

int ZarpoLookAndFeel::getSliderPopupPlacement (juce::Slider&)
{
    // The sides are flags joined into one number; below is left out, so the pop-up is not offered
    // that side.
    return juce::BubbleComponent::above | juce::BubbleComponent::right | juce::BubbleComponent::left;
}

// Returns a new button that the caller takes over. Button types other than close still come from
// the base class.
juce::Button* ZarpoLookAndFeel::createDocumentWindowButton (int buttonType)
{
    if (buttonType == juce::DocumentWindow::closeButton)
        return new TitleBarCloseButton();
    return juce::LookAndFeel_V4::createDocumentWindowButton (buttonType);
}

void ZarpoLookAndFeel::positionDocumentWindowButtons (juce::DocumentWindow&, int titleBarX, int titleBarY, int titleBarW, int titleBarH,
                                                      juce::Button* minimiseButton, juce::Button* maximiseButton,
                                                      juce::Button* closeButton, bool positionTitleBarButtonsOnLeft)
{
    // Slightly narrower than the bar is high, so that the buttons together with the window's
    // border take no more than one bar height per button from the end of the bar.
    const int width = juce::jmax (1, titleBarH - 4);
    // Buttons go from the outer end inwards. A bar 300 wide and 26 high starting at 0 has them 22
    // wide at 278, 256 and 234, or on the left at 0, 22 and 44.
    const int step = positionTitleBarButtonsOnLeft ? width : -width;
    int x = positionTitleBarButtonsOnLeft ? titleBarX : titleBarX + titleBarW - width;
    // Close is outermost on both sides; next comes maximise on the right, minimise on the left. A
    // null button leaves no gap, as x moves on after a placed one.
    for (auto* button : { closeButton, positionTitleBarButtonsOnLeft ? minimiseButton : maximiseButton,
                          positionTitleBarButtonsOnLeft ? maximiseButton : minimiseButton })
    {
        if (button == nullptr)
            continue;
        button->setBounds (x, titleBarY, width, titleBarH);
        x += step;
    }
}

void ZarpoLookAndFeel::drawMetronomeIcon (juce::Graphics& g, juce::Button& button)
{
    g.setColour (button.findColour (button.getToggleState() ? juce::TextButton::textColourOnId : juce::TextButton::textColourOffId));

    const auto bounds = button.getLocalBounds().toFloat();
    // The shape scales with s, 52 % of the shorter side, and stays centred: a 40 by 30 button
    // gives s = 15.6 and a stroke of about 1.7. The stroke does not go below 1.3, so a small icon
    // keeps its lines.
    const auto s = 0.52f * juce::jmin (bounds.getWidth(), bounds.getHeight());
    const auto left = bounds.getCentreX() - s / 2.0f, top = bounds.getCentreY() - s / 2.0f;
    const auto apex = left + s / 2.0f, bottom = top + s;
    const juce::PathStrokeType stroke (juce::jmax (0.11f * s, 1.3f), juce::PathStrokeType::curved, juce::PathStrokeType::rounded);

    juce::Path body;
    body.addTriangle (apex, top, left + s, bottom, left, bottom);
    g.strokePath (body.createPathWithRoundedCorners (0.14f * s), stroke);

    juce::Path pendulum;
    // Runs from right of the centre near the base to left of it higher up, so the pendulum looks
    // swung out.
    pendulum.startNewSubPath (apex + 0.14f * s, bottom - 0.2f * s);
    pendulum.lineTo (apex - 0.2f * s, top + 0.34f * s);
    g.strokePath (pendulum, stroke);
}
} // namespace zarpo
