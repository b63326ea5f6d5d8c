#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace zarpo
{
/** A toggle tile showing a short text or an icon glyph; its owner keeps the active state. [msg] */
class GlyphToggle : public juce::Component, public juce::SettableTooltipClient
{
public:
    /** U+223F, drawn as a path since the text font lacks it. */
    static constexpr juce::juce_wchar sineWaveSign = 0x223f;

    GlyphToggle() { setMouseCursor (juce::MouseCursor::PointingHandCursor); }

    /** Sets the text and switches to text mode. */
    void setText (const juce::String& newText) { text = newText; textMode = true; repaint(); }
    void setGlyph (int codePoint) { glyph = codePoint; repaint(); }
    void setActive (bool shouldBeActive) { active = shouldBeActive; repaint(); }
    void setAccent (juce::Colour newAccent) { accent = newAccent; repaint(); }
    bool isActive() const noexcept { return active; }
    bool isTextMode() const noexcept { return textMode; }
    /** The height of the text or glyph drawn in a tile of that height. */
    float foregroundHeight (int tileHeight) const noexcept;

    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

    std::function<void()> onClick;

private:
    int glyph = 0;
    juce::String text;
    bool textMode = false, active = false, hovered = false;
    juce::Colour accent = juce::Colours::white;
};
} // namespace zarpo
