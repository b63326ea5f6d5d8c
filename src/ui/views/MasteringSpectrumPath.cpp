/*
 * Turns band levels into a smoothed curve and paints it twice, first as a closed shape that clips
 * a fill, then as an open line.
 */
#include "ui/views/MasteringSpectrumPath.h"

#include "ui/lookandfeel/ZarpoLookAndFeel.h"

namespace zarpo::masteringspectrum
{
juce::Path curveOf (juce::Rectangle<float> area, const std::array<float, StripSpectrum::numBands>& levels, bool closed)
{
    constexpr int n = StripSpectrum::numBands;
    // Points sit at band centres: with 96 bands over 960 pixels, band 0 is at 5 and band 95 at
    // 955.
    auto pointOf = [&area, &levels] (int j)
    {
        return juce::Point<float> (area.getX() + area.getWidth() * ((float) j + 0.5f) / (float) n,
                                   area.getBottom() - area.getHeight() * juce::jlimit (0.0f, 1.0f, levels[(size_t) j]));
    };
    juce::Path path;
    path.startNewSubPath (area.getBottomLeft());
    path.lineTo (pointOf (0));
    // Each band's point only steers the curve, which ends halfway to the next point, so the
    // segments meet without corners.
    for (int j = 1; j < n; ++j)
        path.quadraticTo (pointOf (j - 1), (pointOf (j - 1) + pointOf (j)) * 0.5f);
    path.lineTo (pointOf (n - 1));
    if (closed)
    {
        path.lineTo (area.getBottomRight());
        path.closeSubPath();
    }
    return path;
}

void paint (juce::Graphics& g, juce::Rectangle<float> area, const std::array<float, StripSpectrum::numBands>& levels)
{
    using LF = ZarpoLookAndFeel;
    {
        juce::Graphics::ScopedSaveState saved (g);
        g.reduceClipRegion (curveOf (area, levels, true));
        g.setColour (LF::getScopeGrid().withAlpha (0.5f));
        g.fillRect (area);
    }
    // The open curve keeps the stroke off the right and bottom edges.
    g.setColour (LF::getScopeTrace().withAlpha (0.5f));
    g.strokePath (curveOf (area, levels, false), juce::PathStrokeType (1.0f));
}
} // namespace zarpo::masteringspectrum
