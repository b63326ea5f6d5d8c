#pragma once

#include "ui/lookandfeel/Theme.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

namespace zarpo
{
/** The program's look and feel: the active theme's colours, the embedded fonts and the flat drawing of JUCE's controls. [msg] */
class ZarpoLookAndFeel : public juce::LookAndFeel_V4
{
public:
    enum class FontWeight
    {
        Light = 0,
        Regular = 1,
        Medium = 2,
        SemiBold = 3,
        Bold = 4
    };

    /** Loads the fonts, then copies the active theme into this look and feel's colour ids. */
    ZarpoLookAndFeel();

    //==============================================================================
    // Theme state: two process-wide statics, no lock.

    /** Stores the id; ids 0..3 also switch the table, any other id changes no colour. Repaints nothing. */
    static void setActiveThemeById (ThemeId id) noexcept;
    static int getActiveThemeId() noexcept;
    /** The active table, the dark one until a theme was set. */
    static const Theme& getActiveTheme() noexcept;

    /** Copies the active theme into the JUCE colour ids of this look and feel. */
    void setDefaultColours();

    //==============================================================================
    // Colour roles of the active theme; one table load each, nothing allocated.
    static juce::Colour getBackgroundColour() noexcept;
    static juce::Colour getSurfaceColour() noexcept;
    static juce::Colour getAccentColour() noexcept;
    static juce::Colour getHighlightColour() noexcept;
    static juce::Colour getTextColour() noexcept;
    static juce::Colour getDimTextColour() noexcept;
    static juce::Colour getAudioSignalColour() noexcept;
    static juce::Colour getMidiSignalColour() noexcept;
    static juce::Colour getControlSignalColour() noexcept;
    static juce::Colour getModulationColour() noexcept;
    static juce::Colour getConnectionColour() noexcept;
    static juce::Colour getMeterGreen() noexcept;
    static juce::Colour getMeterYellow() noexcept;
    static juce::Colour getMeterRed() noexcept;
    static juce::Colour getMeterPeak() noexcept;
    static juce::Colour getMeterBackground() noexcept;
    static juce::Colour getModMatrixBackground() noexcept;
    static juce::Colour getModMatrixGrid() noexcept;
    static juce::Colour getModMatrixActive() noexcept;
    static juce::Colour getModMatrixInactive() noexcept;
    static juce::Colour getLiveCodeBackground() noexcept;
    static juce::Colour getLiveCodeText() noexcept;
    static juce::Colour getLiveCodeBorder() noexcept;
    static juce::Colour getStatusSuccess() noexcept;
    static juce::Colour getStatusError() noexcept;
    static juce::Colour getInvalidBackground() noexcept;
    static juce::Colour getInvalidDarkBackground() noexcept;
    static juce::Colour getInvalidForeground() noexcept;
    static juce::Colour getGroupNodeColour() noexcept;
    static juce::Colour getGroupInputColour() noexcept;
    static juce::Colour getGroupOutputColour() noexcept;
    static juce::Colour getEffectsBadgeColour() noexcept;
    static juce::Colour getMinimapAccent() noexcept;
    static juce::Colour getDragPreviewColour() noexcept;
    static juce::Colour getAftertouchColour() noexcept;
    static juce::Colour getWaveformBackground() noexcept;
    static juce::Colour getWaveformFill() noexcept;
    static juce::Colour getWaveformOutline() noexcept;
    static juce::Colour getWaveformPlayhead() noexcept;
    static juce::Colour getWaveformSelection() noexcept;
    static juce::Colour getWaveformMarker() noexcept;
    static juce::Colour getGridBackground() noexcept;
    static juce::Colour getGridLine() noexcept;
    static juce::Colour getGridLineStrong() noexcept;
    static juce::Colour getNoteFill() noexcept;
    static juce::Colour getNoteBorder() noexcept;
    static juce::Colour getNoteSelected() noexcept;
    static juce::Colour getNoteText() noexcept;
    static juce::Colour getPlayheadLine() noexcept;
    static juce::Colour getRecordActive() noexcept;
    static juce::Colour getStatusWarning() noexcept;
    static juce::Colour getScopeBackground() noexcept;
    static juce::Colour getScopeTrace() noexcept;
    static juce::Colour getScopeGrid() noexcept;
    static juce::Colour getScopeGridEmphasis() noexcept;
    static juce::Colour getSurfaceRaised() noexcept;
    static juce::Colour getSurfaceInset() noexcept;
    static juce::Colour getHoverOverlay() noexcept;
    static juce::Colour getPressedOverlay() noexcept;
    static juce::Colour getOverlayScrim() noexcept;
    static juce::Colour getFocusRing() noexcept;

    /** The node colour of a slot; 13, 14 and every slot outside the table give Surface. */
    static juce::Colour getNodeColour (int slot) noexcept;

    /** The shared twelve-colour palette; any index wraps into 0..11. [any] */
    static juce::Colour getModSourcePaletteColour (int index) noexcept;
    static juce::Colour getCategoricalColour (int index) noexcept;
    /** The least-used palette index among those in use (others ignored), the lowest on a tie. [any] */
    static int pickNextModSourcePaletteIndex (const std::vector<int>& usedIndices) noexcept;

    /** Text at alpha 0.12 and 0.28. */
    static juce::Colour getDividerColour() noexcept;
    static juce::Colour getDividerHoverColour() noexcept;
    /** The colour of frozen nodes, the same in every theme. [any] */
    static juce::Colour getFrozenColour() noexcept;
    /** Near-black text on backgrounds brighter than 0.65, near-white otherwise. [any] */
    static juce::Colour contrastingTextFor (juce::Colour background) noexcept;
    /** The text colour as it is when it reads at 4.5 : 1 on the background, else moved step by step
        toward contrastingTextFor (background) until it does. */
    static juce::Colour readableOn (juce::Colour text, juce::Colour background) noexcept;

    //==============================================================================
    // Fonts: typefaces made once from the embedded data and shared until process exit.

    /** Makes the six typefaces; returns at once while the icon typeface exists. */
    static void loadFonts();
    /** Inter of the weight at the height in pixels; JUCE's default font (Bold or Regular style)
        when the typeface is missing or the weight is outside 0..4. */
    static juce::Font getInterStatic (float height, FontWeight weight = FontWeight::Regular);
    /** The icon font at the height in pixels, JUCE's default font when it is missing. */
    static juce::Font getMaterialIconStatic (float height);

    juce::Font getInterLight (float height) const { return getInterStatic (height, FontWeight::Light); }
    juce::Font getInterMedium (float height) const { return getInterStatic (height, FontWeight::Medium); }
    juce::Font getInterSemiBold (float height) const { return getInterStatic (height, FontWeight::SemiBold); }
    juce::Font getInterBold (float height) const { return getInterStatic (height, FontWeight::Bold); }
    juce::Font getInterFont (float height, bool bold) const { return getInterStatic (height, bold ? FontWeight::Bold : FontWeight::Regular); }
    juce::Font getMaterialIconFont (float height) const { return getMaterialIconStatic (height); }

    /** Whether the text starts with a private-use character (U+E000..U+F8FF), drawn as an icon. */
    static bool isIconText (const juce::String& text) noexcept;

    /** The metronome glyph in the button's text colour, centred in its bounds. */
    static void drawMetronomeIcon (juce::Graphics& g, juce::Button& button);

    //==============================================================================
    void drawScrollbar (juce::Graphics&, juce::ScrollBar&, int x, int y, int width, int height, bool isScrollbarVertical,
                        int thumbStartPosition, int thumbSize, bool isMouseOver, bool isMouseDown) override;
    juce::Typeface::Ptr getTypefaceForFont (const juce::Font&) override;
    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour,
                               bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    void drawButtonText (juce::Graphics&, juce::TextButton&, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    void drawToggleButton (juce::Graphics&, juce::ToggleButton&, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    void drawTickBox (juce::Graphics&, juce::Component&, float x, float y, float w, float h, bool ticked, bool isEnabled,
                      bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    juce::AlertWindow* createAlertWindow (const juce::String& title, const juce::String& message, const juce::String& button1,
                                          const juce::String& button2, const juce::String& button3, juce::MessageBoxIconType iconType,
                                          int numButtons, juce::Component* associatedComponent) override;
    juce::Font getPopupMenuFont() override;
    void drawComboBox (juce::Graphics&, int width, int height, bool isButtonDown, int buttonX, int buttonY, int buttonW, int buttonH,
                       juce::ComboBox&) override;
    juce::Font getComboBoxFont (juce::ComboBox&) override;
    void drawLabel (juce::Graphics&, juce::Label&) override;
    void drawLinearSlider (juce::Graphics&, int x, int y, int width, int height, float sliderPos, float minSliderPos, float maxSliderPos,
                           juce::Slider::SliderStyle, juce::Slider&) override;
    void drawRotarySlider (juce::Graphics&, int x, int y, int width, int height, float sliderPosProportional, float rotaryStartAngle,
                           float rotaryEndAngle, juce::Slider&) override;
    int getSliderThumbRadius (juce::Slider&) override;
    void drawTooltip (juce::Graphics&, const juce::String& text, int width, int height) override;
    /** A slider's value pop-up: the tooltip's raised surface and text colours, above the control. */
    void drawBubble (juce::Graphics&, juce::BubbleComponent&, const juce::Point<float>& tip, const juce::Rectangle<float>& body) override;
    juce::Font getSliderPopupFont (juce::Slider&) override;
    int getSliderPopupPlacement (juce::Slider&) override;
    /** Title-bar buttons drawn in the theme's text colour, so they read on the title bar in every theme. */
    juce::Button* createDocumentWindowButton (int buttonType) override;
    /** Title-bar buttons at the end of the bar, each taking at most one bar height with the
        window's border, so a window's own title-bar controls fit just left of them. */
    void positionDocumentWindowButtons (juce::DocumentWindow&, int titleBarX, int titleBarY, int titleBarW, int titleBarH,
                                        juce::Button* minimiseButton, juce::Button* maximiseButton, juce::Button* closeButton,
                                        bool positionTitleBarButtonsOnLeft) override;

    //==============================================================================
    // Test hooks: the theme state as at start, a weight's typeface dropped as if its data had
    // failed to load, and every typeface made again.
    static void resetThemeForTesting() noexcept;
    static void dropInterTypefaceForTesting (FontWeight weight);
    static void reloadFontsForTesting();

private:
    static int activeThemeId;
    static const Theme* currentTheme;
};
} // namespace zarpo
