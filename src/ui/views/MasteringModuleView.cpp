/*
 * Holds what the mastering views share: the plug-in pointer, the axis conversions, the readout
 * chip and the sample rate. The conversions come in inverse pairs built on the same constants, so
 * change both halves together or a dragged handle drifts from the mouse. None of them clamps its
 * result.
 */
#include "ui/views/MasteringModuleView.h"

#include "audio/MasteringChainPlugin.h"
#include "engine/DeviceManager.h"
#include "engine/Edit.h"
#include "engine/Engine.h"
#include "ui/lookandfeel/ZarpoLookAndFeel.h"

#include <cmath>

namespace zarpo
{
void MasteringModuleView::setPlugin (MasteringChainPlugin* p)
{
    // Stored without taking ownership; the view never deletes it.
    plugin = p;
    repaint();
}

float MasteringModuleView::freqToX (float hz, float left, float width) noexcept
{
    // 1000 is 20 kHz over 20 Hz, so 200 Hz lands a third of the way along. The frequency must be
    // above zero.
    return left + width * std::log (hz / 20.0f) / std::log (1000.0f);
}

float MasteringModuleView::xToFreq (float x, float left, float width) noexcept
{
    return 20.0f * std::pow (1000.0f, (x - left) / width);
}

// With a height of 240, +12 dB lies 60 below the top, and yToGain turns 60 back into 12.
float MasteringModuleView::gainToY (float dB, float top, float height) noexcept { return top + height * (24.0f - dB) / 48.0f; }

float MasteringModuleView::yToGain (float y, float top, float height) noexcept { return 24.0f - 48.0f * (y - top) / height; }

juce::String MasteringModuleView::frequencyText (float hz)
{
    if (hz >= 1000.0f)
        return juce::String (hz / 1000.0f, 1) + " kHz";
    return juce::String (juce::roundToInt (hz)) + " Hz";
}

void MasteringModuleView::drawReadoutChip (juce::Graphics& g, const juce::String& text, juce::Point<float> anchor,
                                           juce::Rectangle<float> bounds)
{
    using LF = ZarpoLookAndFeel;
    const auto font = LF::getInterStatic (11.0f, LF::FontWeight::Medium);
    juce::GlyphArrangement glyphs;
    glyphs.addLineOfText (font, text, 0.0f, 0.0f);
    const float width = glyphs.getBoundingBox (0, -1, true).getWidth() + 12.0f;
    constexpr float height = 18.0f;

    // When the chip is larger than the bounds, the upper limit falls below the lower one; the chip
    // then sits at the left or top edge.
    auto limit = [] (float value, float low, float high) { return high < low ? low : juce::jlimit (low, high, value); };
    const float x = limit (anchor.x - width / 2.0f, bounds.getX() + 2.0f, bounds.getRight() - width - 2.0f);
    const float y = limit (anchor.y - 12.0f - height, bounds.getY() + 2.0f, bounds.getBottom() - height - 2.0f);

    g.setColour (LF::getScopeBackground().withAlpha (0.85f));
    g.fillRoundedRectangle (x, y, width, height, 4.0f);
    g.setColour (LF::getScopeTrace());
    g.setFont (font);
    g.drawText (text, juce::Rectangle<int> (juce::roundToInt (x), juce::roundToInt (y), juce::roundToInt (width), 18),
                juce::Justification::centred, true);
}

double MasteringModuleView::currentSampleRate() const
{
    if (plugin != nullptr)
        if (auto* edit = plugin->getEdit())
            if (const auto rate = edit->engine.getDeviceManager().getSampleRate(); rate > 0.0)
                return rate;
    return 44100.0;
}
} // namespace zarpo
