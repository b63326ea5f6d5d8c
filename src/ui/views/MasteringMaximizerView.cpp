/*
 * Shows and edits the threshold, ceiling and release of a limiter stage, with a waveform, a gain
 * reduction bar and two output meters. updateFromPlugin pulls levels and history into members,
 * which the waveform and meters draw from, while the slider values are read from the plugin at
 * each paint. A press stores the chosen control in dragState, the drag turns the mouse position
 * into a value, and the release reports the edit. The pixel offsets of the sliders and the release
 * track occur in the area getters, mouseDrag and paint, and have to agree.
 */
#include "ui/views/MasteringMaximizerView.h"

#include "audio/MasteringChainPlugin.h"
#include "ui/lookandfeel/ZarpoLookAndFeel.h"

#include <cmath>

namespace zarpo
{
namespace
{
using LF = ZarpoLookAndFeel;

// Takes the reduction as a fraction of 12 dB, so green ends at 3 dB and yellow at 6 dB. Values
// above 1 are allowed and stay red.
juce::Colour reductionColour (float r)
{
    return r < 0.25f ? LF::getMeterGreen() : r < 0.5f ? LF::getMeterYellow() : LF::getMeterRed();
}
// The chain panel puts its preset and bypass buttons over the view's top-right corner (22 px
// high from y 4), so the meter columns there start below them, their captions just above.
constexpr float meterColumnTop = 44.0f, meterCaptionY = 30.0f;
} // namespace

MasteringMaximizerView::MasteringMaximizerView()
{
    setTooltip (juce::String::fromUTF8 ("Drag sliders: threshold \xc2\xb7 ceiling \xc2\xb7 release"));
}

void MasteringMaximizerView::updateFromPlugin()
{
    if (plugin == nullptr)
        return;
    // Each call moves the shown value a fifth of the way to the latest one: from 0 towards -10 dB
    // it reads -2, then -3.6. The peaks follow a little faster, by a quarter.
    gainReductionDb += (plugin->blockGainReduction - gainReductionDb) * 0.2f;
    peakLeft += (plugin->blockPeakLeft - peakLeft) * 0.25f;
    peakRight += (plugin->blockPeakRight - peakRight) * 0.25f;
    std::array<MasteringChainPlugin::WaveformSample, historyPoints> samples;
    plugin->getWaveformHistory (samples.data(), historyPoints);
    // Copied into the view's own array so that paintWaveform can draw the history without asking
    // the plugin.
    for (int i = 0; i < historyPoints; ++i)
        history[(size_t) i] = { samples[(size_t) i].inputPeak, samples[(size_t) i].outputPeak, samples[(size_t) i].gainReductionDb };
}

// Both sliders run from y = 18 to 34 px above the bottom, with 0 dB at the top. mouseDrag repeats
// the 18 and the 52 to turn a position back into a value.
juce::Rectangle<float> MasteringMaximizerView::getThresholdSlider() const { return { 4.0f, 18.0f, 44.0f, (float) getHeight() - 52.0f }; }
juce::Rectangle<float> MasteringMaximizerView::getCeilingSlider() const { return { 52.0f, 18.0f, 44.0f, (float) getHeight() - 52.0f }; }

juce::Rectangle<float> MasteringMaximizerView::getWaveformArea() const
{
    // Leaves 104 px for the sliders on the left and 84 px for the meters on the right: a view 600
    // px wide gives an area from 104 to 516. The width never falls below 40 px.
    return { 104.0f, 8.0f, juce::jmax ((float) getWidth() - 188.0f, 40.0f), (float) getHeight() - 42.0f };
}

juce::Rectangle<float> MasteringMaximizerView::getMeterColumns() const
{
    return { (float) getWidth() - 80.0f, meterCaptionY, 76.0f, juce::jmax (0.0f, (float) getHeight() - 34.0f - meterCaptionY) };
}

juce::Rectangle<float> MasteringMaximizerView::getReleaseRow() const
{
    return { 4.0f, (float) getHeight() - 30.0f, (float) getWidth() - 8.0f, 28.0f };
}

//==============================================================================
void MasteringMaximizerView::mouseDown (const juce::MouseEvent& e)
{
    if (plugin == nullptr)
        return;
    // A press only picks the control; the value stays as it is until the first drag event. A press
    // anywhere else leaves 0, which the drag and the release ignore.
    dragState = getThresholdSlider().contains (e.position) ? 1
              : getCeilingSlider().contains (e.position)   ? 2
              : getReleaseRow().contains (e.position)      ? 3
                                                           : 0;
    repaint();
}

void MasteringMaximizerView::mouseDrag (const juce::MouseEvent& e)
{
    if (plugin == nullptr || dragState == 0)
        return;
    const float span = (float) getHeight() - 52.0f;
    if (dragState == 1 || dragState == 2)
    {
        if (span <= 0.0f)
            return;   // a slider of no length has no value under the mouse
        // Runs from 0 at the top of the slider to -1 at its bottom. With a height of 252 the span
        // is 200, and y = 68 gives -0.25, which is -3 dB of threshold or -0.75 dB of ceiling. The
        // position is absolute, so the thumb moves to the mouse.
        const float fraction = -(e.position.y - 18.0f) / span;
        if (dragState == 1)
            plugin->maximizerThreshold = juce::jlimit (-12.0f, 0.0f, fraction * 12.0f);
        else
            plugin->maximizerCeiling = juce::jlimit (-3.0f, 0.0f, fraction * 3.0f);
    }
    else
    {
        // The same track as in paintReleaseRow: it starts at x = 52 and is 100 px shorter than the
        // view.
        const float track = (float) juce::jmax (getWidth() - 100, 0);
        if (track <= 0.0f)
            return;
        const float t = (e.position.x - 52.0f) / track;
        // Linear from 10 to 500 ms. In a view 600 px wide the track is 500 px long, so x = 302
        // gives t = 0.5 and 255 ms.
        plugin->maximizerRelease = t < 0.0f ? 10.0f : (t > 1.0f ? 500.0f : 10.0f + 490.0f * t);
    }
    repaint();
}

void MasteringMaximizerView::mouseUp (const juce::MouseEvent&)
{
    // Taken before the reset, since the release is reported only if a control was held. The state
    // is cleared first, so it already reads 0 when edited runs.
    const bool wasDragging = dragState != 0;
    dragState = 0;
    repaint();
    if (wasDragging)
        edited (true);
}

//==============================================================================
void MasteringMaximizerView::paintSlider (juce::Graphics& g, juce::Rectangle<float> slider, float valueDb, float rangeDb,
                                          std::initializer_list<float> lines, float fillAlpha, float draggedFillAlpha, bool dragged) const
{
    const auto accent = LF::getAccentColour();
    // 0 dB lies at the top and -rangeDb at the bottom, so -3 dB in a range of 12 sits a quarter of
    // the way down.
    const float y = slider.getY() + slider.getHeight() * (-valueDb) / rangeDb;
    g.setColour (LF::getSurfaceColour().withAlpha (0.15f));
    g.fillRoundedRectangle (slider, 4.0f);
    g.setColour (LF::getScopeGrid());
    for (float dB : lines)
        g.drawHorizontalLine ((int) (slider.getY() + slider.getHeight() * (-dB) / rangeDb), slider.getX() + 2.0f, slider.getRight() - 2.0f);
    g.setColour (accent.withAlpha (dragged ? draggedFillAlpha : fillAlpha));
    // The fill hangs from the top down to the value. The maximum keeps its height from turning
    // negative if the value is above 0 dB.
    g.fillRect (slider.withBottom (juce::jmax (slider.getY(), y)));
    g.setColour (dragged ? accent.brighter (0.3f) : accent);
    g.fillRoundedRectangle (slider.getX() + 2.0f, y - 3.0f, slider.getWidth() - 4.0f, 6.0f, 2.0f);
    g.setFont (LF::getInterStatic (9.0f));
    g.setColour (LF::getTextColour());
    g.drawText (juce::String (valueDb, 1), juce::Rectangle<float> (slider.getX(), slider.getBottom() + 1.0f, slider.getWidth(), 11.0f),
                juce::Justification::centred);
}

void MasteringMaximizerView::paintWaveform (juce::Graphics& g, juce::Rectangle<float> area) const
{
    const auto accent = LF::getAccentColour();
    g.setColour (LF::getScopeBackground());
    g.fillRoundedRectangle (area, 4.0f);
    const float yc = area.getY() + area.getHeight() / 2.0f;
    // Half the drawing height of the wave, leaving 2 % of the area free above and below.
    const float a = 0.48f * area.getHeight();

    // Scale that puts a peak equal to the threshold at three quarters of the half height, right on
    // the dashed lines. At -6 dB the linear level is about 0.5 and k about 1.5. Without a plugin
    // the scale is that of a 0 dB threshold.
    float k = 0.75f;
    if (plugin != nullptr)
    {
        // Read once into a local, so that the test and the division below work on the same value.
        const float threshold = plugin->maximizerThreshold;
        const float linear = std::pow (10.0f, threshold / 20.0f);
        // For tiny levels the factor is fixed close to 0.75 / 0.001, which avoids dividing by a
        // number near zero.
        k = threshold <= -100.0f || linear <= 0.001f ? 749.99994f : 0.75f / linear;
    }

    const float dashes[] = { 4.0f, 3.0f };
    g.setColour (accent.withAlpha (0.5f));
    for (float dy : { -0.75f * a, 0.75f * a })
        g.drawDashedLine (juce::Line<float> (area.getX(), yc + dy, area.getRight(), yc + dy), dashes, 2, 1.0f);

    // Builds a closed shape that runs along the upper edge from left to right and back along its
    // mirror image. The optional paths receive the two edges as open curves, so that they can be
    // stroked without the closing lines at the sides.
    auto envelope = [&] (bool output, juce::Path* upperEdge, juce::Path* lowerEdge)
    {
        juce::Path path;
        auto yOf = [&] (int i, float sign)
        {
            const float v = output ? history[(size_t) i].output : history[(size_t) i].input;
            // The minimum flattens what would leave the area: with k = 1.5 that happens to peaks
            // above about 0.67.
            return yc - sign * juce::jmin (juce::jmax (0.0f, k * v * a), a);
        };
        path.startNewSubPath (area.getX(), yc);
        for (int i = 0; i < historyPoints; ++i)
        {
            // Index 0 falls on the left border and the last index exactly on the right one, hence
            // the division by historyPoints - 1.
            const juce::Point<float> p (area.getX() + area.getWidth() * (float) i / (float) (historyPoints - 1), yOf (i, 1.0f));
            path.lineTo (p);
            if (upperEdge != nullptr)
                i == 0 ? upperEdge->startNewSubPath (p) : upperEdge->lineTo (p);
        }
        for (int i = historyPoints - 1; i >= 0; --i)
        {
            const juce::Point<float> p (area.getX() + area.getWidth() * (float) i / (float) (historyPoints - 1), yOf (i, -1.0f));
            path.lineTo (p);
            // This loop runs backwards, so the lower edge begins at the last index.
            if (lowerEdge != nullptr)
                i == historyPoints - 1 ? lowerEdge->startNewSubPath (p) : lowerEdge->lineTo (p);
        }
        path.closeSubPath();
        return path;
    };
    g.setColour (accent.withAlpha (0.15f));
    // The input is filled first and more faintly, so the output lies over it and the input shows
    // where it was higher.
    g.fillPath (envelope (false, nullptr, nullptr));
    juce::Path upper, lower;
    g.setColour (accent.withAlpha (0.55f));
    // This call also fills the two edge paths, so it has to come before they are stroked.
    g.fillPath (envelope (true, &upper, &lower));
    g.setColour (accent.brighter (0.6f));
    g.strokePath (upper, juce::PathStrokeType (1.5f));
    g.strokePath (lower, juce::PathStrokeType (1.5f));

    g.setFont (LF::getInterStatic (16.0f, LF::FontWeight::Bold));
    g.setColour (accent);
    g.drawText (juce::String (gainReductionDb, 1), juce::Rectangle<float> (area.getRight() - 60.0f, area.getBottom() - 22.0f, 56.0f, 18.0f),
                juce::Justification::centredRight);
    g.setColour (LF::getSurfaceColour().withAlpha (0.3f));
    g.drawHorizontalLine ((int) yc, area.getX(), area.getRight());
}

void MasteringMaximizerView::paintMeters (juce::Graphics& g) const
{
    // The columns end 34 px above the bottom, level with the sliders, and have height 0 in a view
    // too low for them.
    const float W = (float) getWidth(), h = juce::jmax (0.0f, (float) getHeight() - 34.0f - meterColumnTop);
    const juce::Rectangle<float> gr (W - 80.0f, meterColumnTop, 28.0f, h);
    g.setColour (LF::getSurfaceColour().withAlpha (0.1f));
    g.fillRoundedRectangle (gr, 3.0f);
    // Reduction is held as a negative number of decibels, so zero or above draws no bar.
    if (gainReductionDb < 0.0f)
    {
        const float r = gainReductionDb / -12.0f;
        // The bar is full at -12 dB while the colour uses the uncapped fraction. At -6 dB r is
        // 0.5, which gives a half-height bar in red.
        const float barHeight = h * juce::jmin (r, 1.0f);
        if (barHeight > 0.5f)
        {
            g.setColour (reductionColour (r).withAlpha (0.8f));
            // Keeps the top edge, so the reduction bar grows downwards, against the output meters,
            // which grow up from the bottom.
            g.fillRoundedRectangle (gr.withHeight (barHeight), 3.0f);
        }
    }
    g.setColour (LF::getDimTextColour().withAlpha (0.4f));
    for (float dB : { 0.0f, -3.0f, -6.0f, -9.0f, -12.0f })
        g.drawHorizontalLine ((int) (gr.getY() + h * (-dB) / 12.0f), gr.getX() + 2.0f, gr.getRight() - 2.0f);

    const std::pair<float, const char*> outs[] = { { peakLeft, "L" }, { peakRight, "R" } };
    for (int side = 0; side < 2; ++side)
    {
        const juce::Rectangle<float> meter (W - (side == 0 ? 44.0f : 22.0f), meterColumnTop, 18.0f, h);
        g.setColour (LF::getSurfaceColour().withAlpha (0.1f));
        g.fillRoundedRectangle (meter, 3.0f);
        const float v = outs[side].first;
        // The logarithm of zero is minus infinity, so silence is sorted out first. The second test
        // then drops everything at or below the -60 dB end of the scale.
        if (v > 0.0001f)
            if (const float dB = 20.0f * std::log10 (v); dB > -60.0f)
            {
                // -60 to 0 dB fill the column evenly, and louder peaks stay at full height. A peak
                // of 0.5 is about -6 dB, which gives 0.9 of the height in yellow.
                const float barHeight = h * juce::jmin ((dB + 60.0f) / 60.0f, 1.0f);
                g.setColour ((dB < -12.0f ? LF::getMeterGreen() : dB < -3.0f ? LF::getMeterYellow() : LF::getMeterRed()).withAlpha (0.85f));
                g.fillRoundedRectangle (meter.withTop (meter.getBottom() - barHeight), 3.0f);
            }
        g.setFont (LF::getInterStatic (8.0f));
        g.setColour (LF::getDimTextColour());
        g.drawText (outs[side].second, meter.withTop (meter.getBottom() - 10.0f), juce::Justification::centred);
    }
}

void MasteringMaximizerView::paintReleaseRow (juce::Graphics& g) const
{
    // Reads the plugin unchecked; paint calls this only after its own null test.
    const auto row = getReleaseRow();
    const auto accent = LF::getAccentColour();
    const bool dragged = dragState == 3;
    // The 92 px are 48 for the caption on the left and 44 for the gap and the value text on the
    // right.
    const float track = row.getWidth() - 92.0f;
    const float release = plugin->maximizerRelease;
    // Clamped so that the thumb stays on the track even if the release time lies outside 10 to 500
    // ms.
    const float t = juce::jlimit (0.0f, 1.0f, (release - 10.0f) / 490.0f);
    g.setFont (LF::getInterStatic (9.0f));
    g.setColour (LF::getDimTextColour());
    g.drawText ("Release", juce::Rectangle<float> (row.getX(), row.getY(), 44.0f, 28.0f), juce::Justification::centredLeft);
    g.setColour (LF::getSurfaceColour().withAlpha (0.2f));
    g.fillRoundedRectangle (row.getX() + 48.0f, row.getY() + 11.0f, juce::jmax (0.0f, track), 6.0f, 3.0f);
    g.setColour (accent.withAlpha (dragged ? 0.5f : 0.3f));
    g.fillRoundedRectangle (row.getX() + 48.0f, row.getY() + 11.0f, juce::jmax (0.0f, t * track), 6.0f, 3.0f);
    g.setColour (dragged ? accent.brighter (0.3f) : accent);
    g.fillEllipse (row.getX() + 48.0f + t * track - 5.0f, row.getY() + 9.0f, 10.0f, 10.0f);
    g.setColour (LF::getTextColour());
    g.drawText (juce::String ((int) release) + "ms", juce::Rectangle<float> (row.getX() + 48.0f + track + 4.0f, row.getY(), 40.0f, 28.0f),
                juce::Justification::centredLeft);
}

void MasteringMaximizerView::paint (juce::Graphics& g)
{
    const float W = (float) getWidth(), H = (float) getHeight();
    g.fillAll (LF::getScopeBackground());
    g.setFont (LF::getInterStatic (9.0f));
    g.setColour (LF::getDimTextColour());
    g.drawText ("Thresh", juce::Rectangle<float> (4.0f, 4.0f, 44.0f, 12.0f), juce::Justification::centred);
    g.drawText ("Ceiling", juce::Rectangle<float> (52.0f, 4.0f, 44.0f, 12.0f), juce::Justification::centred);
    g.drawText ("GR", juce::Rectangle<float> (W - 80.0f, meterCaptionY, 28.0f, 12.0f), juce::Justification::centred);
    g.drawText ("Out", juce::Rectangle<float> (W - 44.0f, meterCaptionY, 40.0f, 12.0f), juce::Justification::centred);

    if (plugin != nullptr)
    {
        // The ranges 12 and 3 must match the factors in mouseDrag, or the thumb would not follow
        // the mouse.
        paintSlider (g, getThresholdSlider(), plugin->maximizerThreshold, 12.0f, { -12.0f, -9.0f, -6.0f, -3.0f, 0.0f }, 0.2f, 0.35f, dragState == 1);
        paintSlider (g, getCeilingSlider(), plugin->maximizerCeiling, 3.0f, { -3.0f, -2.0f, -1.0f, 0.0f }, 0.12f, 0.25f, dragState == 2);
    }
    // The waveform and the meters need no plugin, as they draw from the stored values; the release
    // row does, so the null test stands between them.
    paintWaveform (g, getWaveformArea());
    paintMeters (g);
    if (plugin == nullptr)
        return;
    paintReleaseRow (g);

    // The chip comes last, over everything else. Its x of 26 or 74 is the middle of the slider,
    // and its y follows the formula of paintSlider.
    const auto bounds = getLocalBounds().toFloat();
    if (dragState == 1)
        drawReadoutChip (g, juce::String (plugin->maximizerThreshold.load(), 1) + " dB",
                         { 26.0f, 18.0f + (H - 52.0f) * (-plugin->maximizerThreshold) / 12.0f }, bounds);
    else if (dragState == 2)
        drawReadoutChip (g, juce::String (plugin->maximizerCeiling.load(), 1) + " dB",
                         { 74.0f, 18.0f + (H - 52.0f) * (-plugin->maximizerCeiling) / 3.0f }, bounds);
    else if (dragState == 3)
    {
        // The same fraction as in paintReleaseRow, so the chip points at the thumb; H - 16 is the
        // middle of the 28 px row.
        const float t = juce::jlimit (0.0f, 1.0f, (plugin->maximizerRelease - 10.0f) / 490.0f);
        drawReadoutChip (g, juce::String (juce::roundToInt (plugin->maximizerRelease.load())) + " ms",
                         { 52.0f + (W - 100.0f) * t, H - 16.0f }, bounds);
    }
}
} // namespace zarpo
