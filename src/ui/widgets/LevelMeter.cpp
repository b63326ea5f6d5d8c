/*
 * Draws one or two level bars with peak lines from linear gains that the owner pushes in. The
 * setters store values and ask for a repaint only on a visible change; painting then splits the
 * area by orientation and draws each channel with the same bar routine. Gains become positions on
 * a decibel scale, and these positions decide both lengths and colours.
 */
#include "ui/widgets/LevelMeter.h"

#include "ui/lookandfeel/ZarpoLookAndFeel.h"

#include <cmath>

namespace zarpo
{
namespace
{
// On the 60 dB scale, 0.9 stands for -6 dB and 0.7 for -18 dB; a position exactly on a limit takes
// the lower colour.
juce::Colour colourFor (float pos)
{
    if (pos > 0.9f)
        return ZarpoLookAndFeel::getMeterRed();
    if (pos > 0.7f)
        return ZarpoLookAndFeel::getMeterYellow();
    return ZarpoLookAndFeel::getMeterGreen();
}

bool movedEnough (float a, float b) noexcept { return std::abs (a - b) > 0.001f; }
} // namespace

// Mouse clicks pass through to whatever lies behind the meter.
LevelMeter::LevelMeter (Orientation o) : orientation (o) { setInterceptsMouseClicks (false, false); }

void LevelMeter::setLevels (float left, float right)
{
    // Compares with the stored values, not the last ones passed in, so a slow drift adds up until
    // it passes the threshold. One side moving is enough to store both.
    if (! movedEnough (left, leftLevel) && ! movedEnough (right, rightLevel))
        return;
    leftLevel = left;
    rightLevel = right;
    repaint();
}

void LevelMeter::setPeaks (float left, float right)
{
    if (! movedEnough (left, leftPeak) && ! movedEnough (right, rightPeak))
        return;
    leftPeak = left;
    rightPeak = right;
    repaint();
}

void LevelMeter::setStereo (bool shouldBeStereo)
{
    if (stereo == shouldBeStereo)
        return;
    stereo = shouldBeStereo;
    repaint();
}

void LevelMeter::setDrawsPanel (bool shouldDrawPanel)
{
    if (drawsPanel == shouldDrawPanel)
        return;
    drawsPanel = shouldDrawPanel;
    repaint();
}

float LevelMeter::linearToMeterPos (float gain) noexcept
{
    // Written as a negation so that NaN also ends at 0 and never reaches the logarithm.
    if (! (gain >= 0.001f))
        return 0.0f;
    // A gain of 0.5 is about -6.02 dB and maps to about 0.8997, just under the red limit.
    return juce::jlimit (0.0f, 1.0f, (20.0f * std::log10 (gain) + 60.0f) / 60.0f);
}

// Real-time: [msg] painted at frame rate, allocates nothing ----------------------
void LevelMeter::paint (juce::Graphics& g)
{
    const auto b = getLocalBounds();
    if (drawsPanel)
    {
        g.setColour (ZarpoLookAndFeel::getSurfaceInset());
        g.fillRoundedRectangle (b.toFloat(), 4.0f);
        g.setColour (ZarpoLookAndFeel::getDividerColour());
        // The half-pixel offset centres the 1 px outline on pixels, and the size less 1 keeps it
        // inside the bounds.
        g.drawRoundedRectangle ((float) b.getX() + 0.5f, (float) b.getY() + 0.5f, (float) juce::jmax (b.getWidth() - 1, 0),
                                (float) juce::jmax (b.getHeight() - 1, 0), 4.0f, 1.0f);
    }

    if (! stereo)
    {
        // Mono shows the left values only, in one bar rounded on both sides.
        drawBar (g, b.toFloat(), leftLevel, leftPeak, true, true);
        return;
    }

    if (orientation == Orientation::Vertical)
    {
        // With an odd width the second bar gets the spare pixel: 9 splits into 4 and 5.
        const int half = b.getWidth() / 2;
        drawBar (g, b.withWidth (half).toFloat(), leftLevel, leftPeak, true, false);
        drawBar (g, b.withTrimmedLeft (half).toFloat(), rightLevel, rightPeak, false, true);
        g.setColour (ZarpoLookAndFeel::getSurfaceInset());
        // Drawn after the bars, so the divider covers the first pixel column of the right one.
        g.fillRect (b.getX() + half, b.getY(), 1, b.getHeight());
    }
    else
    {
        const int half = b.getHeight() / 2;
        drawBar (g, b.withHeight (half).toFloat(), leftLevel, leftPeak, true, false);
        drawBar (g, b.withTrimmedTop (half).toFloat(), rightLevel, rightPeak, false, true);
        g.setColour (ZarpoLookAndFeel::getSurfaceInset());
        g.fillRect (b.getX(), b.getY() + half, b.getWidth(), 1);
    }
}

// The two flags name the bar's long sides that may be rounded; a stereo pair rounds only its outer
// sides, so the bars meet squarely in the middle.
void LevelMeter::drawBar (juce::Graphics& g, juce::Rectangle<float> bar, float level, float peak, bool roundFirst, bool roundSecond) const
{
    const bool vertical = orientation == Orientation::Vertical;
    const auto extent = vertical ? bar.getHeight() : bar.getWidth();
    const auto pos = linearToMeterPos (level);
    const auto length = pos * extent;

    if (length > 0.0f)
    {
        // The moving end gets round corners only within 1 px of the far edge, where it would
        // otherwise poke out of the panel's corners.
        const bool full = length >= extent - 1.0f;
        juce::Path path;
        if (vertical)
        {
            // base at the bottom: first side left, second side right
            path.addRoundedRectangle (bar.getX(), bar.getBottom() - length, bar.getWidth(), length, 4.0f, 4.0f,
                                      full && roundFirst, full && roundSecond, roundFirst, roundSecond);
        }
        else
        {
            // base at the left: first side top, second side bottom
            path.addRoundedRectangle (bar.getX(), bar.getY(), length, bar.getHeight(), 4.0f, 4.0f,
                                      roundFirst, full && roundFirst, roundSecond, full && roundSecond);
        }
        // The whole bar takes the colour of its end position rather than being split into zones.
        g.setColour (colourFor (pos));
        g.fillPath (path);
    }

    // Above 0.01 (-40 dB) the position is at least about 0.33, so only the upper clamp is needed.
    if (peak > 0.01f)
    {
        const auto pp = juce::jmin (1.0f, (20.0f * std::log10 (peak) + 60.0f) / 60.0f);
        g.setColour (colourFor (pp).brighter (0.4f));
        // The cast snaps the line to a whole-pixel offset. With an extent of 100, a peak of 0.1
        // (-20 dB) sits at 0.667 and is drawn 33 px below the top.
        if (vertical)
            g.fillRect (juce::Rectangle<float> (bar.getX(), bar.getY() + (float) (int) ((1.0f - pp) * extent), bar.getWidth(), 2.0f));
        else
            g.fillRect (juce::Rectangle<float> (bar.getX() + (float) (int) (pp * extent) - 2.0f, bar.getY(), 2.0f, bar.getHeight()));
    }
}
} // namespace zarpo
