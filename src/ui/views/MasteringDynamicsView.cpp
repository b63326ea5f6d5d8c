/*
 * Draws four compressor bands over a spectrum and turns mouse drags into thresholds, ratios and
 * crossover frequencies, which are written straight into the plug-in. The geometry hangs on
 * edgeX(): band areas, sliders, meters and ratio columns are derived from it, and painting and
 * hit-testing both use them, so a change there moves both together. A press picks the drag mode,
 * the drag writes values in that mode, and the release clears it and reports one edit. Without a
 * plug-in only the background and the spectrum are drawn, and presses do nothing.
 */
#include "ui/views/MasteringDynamicsView.h"

#include "audio/MasteringChainPlugin.h"
#include "ui/lookandfeel/ZarpoLookAndFeel.h"
#include "ui/views/MasteringImagerView.h"
#include "ui/views/MasteringSpectrumPath.h"

#include <cmath>

namespace zarpo
{
namespace
{
using LF = ZarpoLookAndFeel;

// Whole hertz are cut, not rounded, below 1000, so 999.9 gives "999"; from there on it is
// kilohertz with one decimal, so 2500 gives "2.5k".
juce::String crossoverLabel (float hz)
{
    return hz < 1000.0f ? juce::String ((int) hz) : juce::String (hz / 1000.0f, 1) + "k";
}

// Takes the reduction as a fraction of 24 dB, so yellow starts at 6 dB (0.25) and red at 12 dB
// (0.5).
juce::Colour reductionColour (float r)
{
    return r < 0.25f ? LF::getMeterGreen() : r < 0.5f ? LF::getMeterYellow() : LF::getMeterRed();
}
} // namespace

MasteringDynamicsView::MasteringDynamicsView()
{
    // The middle dots are written as UTF-8 bytes, hence fromUTF8. The space after \xb7 also ends
    // the escape; without it the D of "Drag" would be read as another hex digit.
    setTooltip (juce::String::fromUTF8 ("Drag band: threshold \xc2\xb7 Drag bottom bar: ratio \xc2\xb7 Drag divider: crossover"));
}

void MasteringDynamicsView::updateSpectrum (const StripSpectrum& analyser) { levels = analyser.getBands(); }

// Eases the meters towards the plug-in's values by a fifth of the remaining distance per call.
// From 0 towards -10 dB a meter shows -2, -3.6, then -4.88, so its speed depends on how often this
// is called.
void MasteringDynamicsView::updateFromPlugin()
{
    if (plugin == nullptr)
        return;
    for (size_t b = 0; b < gainReduction.size(); ++b)
        gainReduction[b] += (plugin->dynamicsGainReduction[b] - gainReduction[b]) * 0.2f;
}

// Edges run from 0 to 4: the outer two are the sides of the view, and edge n between them sits at
// crossover n - 1. Without a plug-in edges 1 to 4 all lie at the right side, which leaves band 0
// with the full width and the others with none.
float MasteringDynamicsView::edgeX (int edge) const
{
    const float width = (float) getWidth();
    if (edge <= 0)
        return 0.0f;
    if (edge >= 4 || plugin == nullptr)
        return width;
    return freqToX (plugin->dynamicsCrossovers[(size_t) edge - 1], 0.0f, width);
}

// Returns the crossover index, which is one less than its edge number, or -1. Only x counts, and
// where two dividers are both within 8 pixels the lower one wins.
int MasteringDynamicsView::crossoverAt (float x) const
{
    for (int i = 0; i < 3; ++i)
        if (std::abs (x - edgeX (i + 1)) < 8.0f)
            return i;
    return -1;
}

int MasteringDynamicsView::bandAt (float x) const
{
    // The left edge belongs to the band and the right one to the next, so a shared edge has one
    // owner. An x equal to the view's width is in no band.
    for (int b = 0; b < 4; ++b)
        if (edgeX (b) <= x && x < edgeX (b + 1))
            return b;
    return -1;
}

juce::Rectangle<float> MasteringDynamicsView::getBandArea (int band) const
{
    // Keeps 18 pixels for the label on top and 28 for the ratio bar below, 46 together. In a view
    // lower than 46 pixels the height is negative, so users of this area must clamp it.
    return { edgeX (band), 18.0f, edgeX (band + 1) - edgeX (band), (float) getHeight() - 46.0f };
}

juce::Rectangle<float> MasteringDynamicsView::getThresholdSlider (int band) const
{
    const auto a = getBandArea (band);
    // The slider takes the left half of the band. For a band 100 wide, half is 50, the padding is
    // min (7.5, 6) = 6 and the slider is 38 wide; getMeterArea() mirrors this in the right half.
    const float half = a.getWidth() / 2.0f, pad = juce::jmin (0.15f * half, 6.0f);
    return { a.getX() + pad, a.getY() + 4.0f, juce::jmax (half - 2.0f * pad, 0.0f), juce::jmax (a.getHeight() - 8.0f, 0.0f) };
}

juce::Rectangle<float> MasteringDynamicsView::getMeterArea (int band) const
{
    const auto a = getBandArea (band);
    const float half = a.getWidth() / 2.0f, pad = juce::jmin (0.15f * half, 6.0f);
    return { a.getX() + half + pad, a.getY() + 4.0f, juce::jmax (a.getWidth() - half - 2.0f * pad, 0.0f),
             juce::jmax (a.getHeight() - 8.0f, 0.0f) };
}

juce::Rectangle<float> MasteringDynamicsView::getRatioColumn (int band) const
{
    return { edgeX (band), (float) getHeight() - 28.0f, edgeX (band + 1) - edgeX (band), 28.0f };
}

//==============================================================================
void MasteringDynamicsView::mouseDown (const juce::MouseEvent& e)
{
    if (plugin == nullptr)
        return;
    dragState = 0;
    editedBand = -1;
    draggedCrossover = -1;
    const auto p = e.position;
    // Dividers are tested first and at any height, so within 8 pixels of one a press moves the
    // crossover even over a slider or the ratio bar.
    if (const int c = crossoverAt (p.x); c >= 0)
    {
        dragState = 3;
        draggedCrossover = c;
    }
    else if (const int b = bandAt (p.x); b >= 0)
    {
        const auto area = getBandArea (b);
        // The ratio bar spans the band's whole width, the threshold only its left half. A press on
        // the meter half leaves dragState at 0, and the drag and release then change nothing.
        if (p.y >= (float) getHeight() - 28.0f && p.y <= (float) getHeight())
            dragState = 2;
        else if (p.x < area.getX() + area.getWidth() / 2.0f && p.y >= area.getY() && p.y < area.getBottom())
            dragState = 1;
        if (dragState != 0)
            editedBand = b;
    }
    repaint();
}

void MasteringDynamicsView::mouseDrag (const juce::MouseEvent& e)
{
    if (plugin == nullptr || dragState == 0)
        return;
    const auto p = e.position;
    if (dragState == 1)
    {
        const auto area = getBandArea (editedBand);
        const float span = juce::jmax (area.getHeight() - 8.0f, 0.0f);
        if (span <= 0.0f)
            return;   // a slider of no length has no value under the mouse
        // The inverse of the handle position in paint(): 0 dB at the top, -60 dB at the bottom.
        // With a span of 112 pixels, 56 pixels below the top gives -30 dB. The 4 and 8 pixel
        // margins must match getThresholdSlider().
        plugin->dynamicsBands[(size_t) editedBand].threshold = juce::jlimit (-60.0f, 0.0f, -(p.y - (area.getY() + 4.0f)) / span * 60.0f);
    }
    else if (dragState == 2)
    {
        const auto area = getBandArea (editedBand);
        const float span = juce::jmax (area.getWidth() - 8.0f, 0.0f);
        if (span <= 0.0f)
            return;
        const float t = (p.x - (area.getX() + 4.0f)) / span;
        // Maps the bar linearly to 1..20, so its middle gives 1 + 19 * 0.5 = 10.5. The 4 pixel
        // inset equals the reduced (4.0f) in paint(), which keeps the knob under the mouse.
        plugin->dynamicsBands[(size_t) editedBand].ratio = t < 0.0f ? 1.0f : (t > 1.0f ? 20.0f : 1.0f + 19.0f * t);
    }
    else
    {
        if (getWidth() <= 0)
            return;
        const int i = draggedCrossover;
        auto& crossovers = plugin->dynamicsCrossovers;
        float f = juce::jlimit (30.0f, 18000.0f, xToFreq (p.x, 0.0f, (float) getWidth()));
        // Neighbouring crossovers stay a factor of 1.2 apart. Between 200 Hz and 2000 Hz the
        // middle one can move from 240 Hz to about 1667 Hz. The neighbours themselves are not
        // pushed.
        if (i > 0)
            f = juce::jmax (f, crossovers[(size_t) i - 1] * 1.2f);
        if (i < 2)
            f = juce::jmin (f, crossovers[(size_t) i + 1] / 1.2f);   // applied last, so the upper limit wins
        crossovers[(size_t) i] = f;
        // Called after the new value is stored, as it takes no argument and can only work from the
        // plug-in's own fields.
        plugin->updateDynCrossovers();
    }
    repaint();
}

void MasteringDynamicsView::mouseUp (const juce::MouseEvent&)
{
    // Read before the reset below, which would lose it. A press on a control counts as an edit
    // even if the mouse never moved.
    const bool wasDragging = dragState != 0;
    dragState = 0;
    editedBand = -1;
    draggedCrossover = -1;
    repaint();
    if (wasDragging)
        edited (true);
}

//==============================================================================
void MasteringDynamicsView::paint (juce::Graphics& g)
{
    const float H = (float) getHeight();
    g.fillAll (LF::getScopeBackground());
    // The same strip as the band areas, here clamped to a height of at least zero.
    masteringspectrum::paint (g, { 0.0f, 18.0f, (float) getWidth(), juce::jmax (0.0f, H - 46.0f) }, levels);
    if (plugin == nullptr)
        return;

    const auto accent = LF::getAccentColour();
    for (int b = 0; b < 4; ++b)
    {
        const auto area = getBandArea (b);
        if (area.getWidth() < 10.0f)
            continue;
        g.setFont (LF::getInterStatic (10.0f));
        g.setColour (LF::getTextColour());
        g.drawText (MasteringImagerView::bandLabels[b], juce::Rectangle<float> (area.getX(), 0.0f, area.getWidth(), 18.0f),
                    juce::Justification::centred);

        const auto slider = getThresholdSlider (b);
        // The slider is 0.7 of its half in narrow bands, so it disappears once the band is under
        // about 23 pixels wide, while the label stays down to 10.
        if (slider.getWidth() >= 8.0f)
        {
            const bool dragged = dragState == 1 && editedBand == b;
            const float threshold = plugin->dynamicsBands[(size_t) b].threshold;
            // Zero dB is at the top and -60 at the bottom, so -12 dB lies a fifth of the way down.
            // The tint below reaches from the top to this handle.
            const float ty = slider.getY() + slider.getHeight() * (-threshold) / 60.0f;
            g.setColour (LF::getSurfaceColour().withAlpha (0.15f));
            g.fillRoundedRectangle (slider, 3.0f);
            g.setColour (LF::getScopeGrid());
            for (int dB = -48; dB <= 0; dB += 12)
                g.drawHorizontalLine ((int) (slider.getY() + slider.getHeight() * (float) -dB / 60.0f), slider.getX(), slider.getRight());
            g.setColour (accent.withAlpha (dragged ? 0.35f : 0.2f));
            g.fillRect (slider.withBottom (ty));
            g.setColour (dragged ? accent.brighter (0.3f) : accent);
            g.fillRoundedRectangle (slider.getX(), ty - 3.0f, slider.getWidth(), 6.0f, 2.0f);
            g.setFont (LF::getInterStatic (9.0f));
            g.setColour (LF::getTextColour());
            g.drawText (juce::String ((int) threshold), juce::Rectangle<float> (slider.getX(), ty + 4.0f, slider.getWidth(), 12.0f),
                        juce::Justification::centred);
        }

        const auto meter = getMeterArea (b);
        if (meter.getWidth() >= 8.0f)
        {
            g.setColour (LF::getSurfaceColour().withAlpha (0.1f));
            g.fillRoundedRectangle (meter, 3.0f);
            const float reduction = gainReduction[(size_t) b];
            if (reduction < 0.0f)
            {
                // The bar hangs from the top and is full at -24 dB, though the number under it
                // still shows the real value. At -6 dB it covers a quarter of the meter.
                const float r = reduction / -24.0f;
                const float barHeight = meter.getHeight() * juce::jmin (r, 1.0f);
                g.setColour (reductionColour (r).withAlpha (0.8f));
                g.fillRoundedRectangle (meter.withHeight (barHeight), 3.0f);
                if (reduction < -0.1f)
                {
                    g.setFont (LF::getInterStatic (9.0f));
                    g.setColour (LF::getTextColour());
                    g.drawText (juce::String (reduction, 1), juce::Rectangle<float> (meter.getX(), meter.getY() + barHeight + 2.0f, meter.getWidth(), 12.0f),
                                juce::Justification::centred);
                }
            }
        }
    }

    for (int b = 0; b < 4; ++b)
    {
        const auto column = getRatioColumn (b);
        if (column.getWidth() < 20.0f)
            continue;
        const auto inner = column.reduced (4.0f);
        const float middle = inner.getY() + inner.getHeight() / 2.0f;
        const float ratio = plugin->dynamicsBands[(size_t) b].ratio;
        // The inverse of the ratio drag: a ratio of 4 puts the knob at 3/19, about 16 percent of
        // the bar.
        const float knobX = inner.getX() + (ratio - 1.0f) / 19.0f * inner.getWidth();
        const auto colour = dragState == 2 && editedBand == b ? accent.brighter (0.2f) : accent;
        g.setColour (LF::getSurfaceColour().withAlpha (0.2f));
        g.fillRoundedRectangle (inner.getX(), middle - 3.0f, inner.getWidth(), 6.0f, 3.0f);
        g.setColour (colour.withAlpha (0.5f));
        g.fillRoundedRectangle (inner.getX(), middle - 3.0f, juce::jmax (0.0f, knobX - inner.getX()), 6.0f, 3.0f);
        g.setColour (colour);
        g.fillEllipse (knobX - 5.0f, middle - 5.0f, 10.0f, 10.0f);
        g.setFont (LF::getInterStatic (10.0f, LF::FontWeight::Bold));
        g.setColour (LF::getTextColour());
        g.drawText (juce::String (ratio, 1) + ":1", inner, juce::Justification::centred);
    }

    // The vertical middle of the band areas, where the grips and the crossover readout sit.
    const float m = 18.0f + (H - 46.0f) / 2.0f;
    for (int i = 0; i < 3; ++i)
    {
        const float x = edgeX (i + 1);
        const bool dragged = dragState == 3 && draggedCrossover == i;
        g.setColour (dragged ? accent : accent.withAlpha (0.4f));
        g.drawVerticalLine ((int) x, 18.0f, H - 28.0f);
        g.setColour (dragged ? accent.withAlpha (0.5f) : LF::getSurfaceColour().withAlpha (0.4f));
        // Ends 2 pixels above the ratio bar, which starts at H - 28.
        g.fillRoundedRectangle (x - 22.0f, H - 44.0f, 44.0f, 14.0f, 3.0f);
        g.setFont (LF::getInterStatic (9.0f));
        g.setColour (dragged ? accent : LF::getTextColour().withAlpha (0.7f));
        g.drawText (crossoverLabel (plugin->dynamicsCrossovers[(size_t) i]), juce::Rectangle<float> (x - 22.0f, H - 44.0f, 44.0f, 14.0f),
                    juce::Justification::centred);
        g.setColour (dragged ? accent : LF::getDimTextColour().withAlpha (0.5f));
        // Three dots 6.5 pixels apart, with the middle one centred on m.
        for (float dy : { -8.0f, -1.5f, 5.0f })
            g.fillRect (x - 1.5f, m + dy, 3.0f, 3.0f);
    }

    // The readout comes last so that bands, dividers and labels cannot cover it; its anchor
    // repeats the formula of the dragged handle.
    const auto bounds = getLocalBounds().toFloat();
    if (dragState == 1 && editedBand >= 0)
    {
        const auto slider = getThresholdSlider (editedBand);
        const float threshold = plugin->dynamicsBands[(size_t) editedBand].threshold;
        drawReadoutChip (g, juce::String (threshold, 1) + " dB",
                         { slider.getCentreX(), slider.getY() + slider.getHeight() * (-threshold) / 60.0f }, bounds);
    }
    else if (dragState == 2 && editedBand >= 0)
    {
        const auto inner = getRatioColumn (editedBand).reduced (4.0f);
        const float ratio = plugin->dynamicsBands[(size_t) editedBand].ratio;
        drawReadoutChip (g, juce::String (ratio, 1) + ":1", { inner.getX() + (ratio - 1.0f) / 19.0f * inner.getWidth(), H - 14.0f }, bounds);
    }
    else if (dragState == 3 && draggedCrossover >= 0)
    {
        drawReadoutChip (g, frequencyText (plugin->dynamicsCrossovers[(size_t) draggedCrossover]), { edgeX (draggedCrossover + 1), m }, bounds);
    }
}
} // namespace zarpo
