/*
 * Shows a four-band stereo width stage over the spectrum and lets the mouse edit its band widths
 * and crossovers in the plugin. Press, drag and release share dragState: the press picks a divider
 * or a band, the drag writes the value, and the release clears the state and reports the edit. Hit
 * testing and painting both take the band limits from edgeX, so a divider is grabbed where it is
 * drawn. updateFromPlugin advances the smoothed correlation and the frame counter, from which
 * paint places the marker and the fan particles.
 */
#include "ui/views/MasteringImagerView.h"

#include "audio/MasteringChainPlugin.h"
#include "ui/lookandfeel/ZarpoLookAndFeel.h"
#include "ui/views/MasteringSpectrumPath.h"

#include <cmath>

namespace zarpo
{
namespace
{
using LF = ZarpoLookAndFeel;

// Whole hertz below 1000, cut rather than rounded, and kilohertz with one decimal from there on:
// 250.7 gives "250", 2500 gives "2.5k".
juce::String crossoverLabel (float hz)
{
    return hz < 1000.0f ? juce::String ((int) hz) : juce::String (hz / 1000.0f, 1) + "k";
}
} // namespace

const char* const MasteringImagerView::bandLabels[4] = { "Low", "Lo-Mid", "Hi-Mid", "High" };

MasteringImagerView::MasteringImagerView()
{
    // The two escaped bytes are a middle dot in UTF-8, hence fromUTF8. The space after each one
    // also ends the hex escape, which would otherwise swallow a following hex digit.
    setTooltip (juce::String::fromUTF8 ("Drag band: width \xc2\xb7 Wheel: width \xc2\xb7 Drag divider: crossover"));
}

void MasteringImagerView::updateSpectrum (const StripSpectrum& analyser) { levels = analyser.getBands(); }

void MasteringImagerView::updateFromPlugin()
{
    if (plugin == nullptr)
        return;
    // Each call closes 15 % of the remaining gap, so a step from 1.0 to 0.0 reads 0.85, then
    // 0.7225. The speed of the marker therefore depends on how often this is called.
    displayedCorrelation += (plugin->correlation - displayedCorrelation) * 0.15f;
    // The counter drives the particle positions and stands still while the stage is bypassed, when
    // paint leaves the fans out as well.
    if (! plugin->isStageBypassed (MasteringChainPlugin::Stage::Imager))
        ++frameCounter;
}

// Xor-shifts and a multiplication by an odd number are each reversible modulo 2^32, so different
// inputs give different results. Zero maps to zero, and the unsigned overflow is well defined.
std::uint32_t MasteringImagerView::hash (std::uint32_t x) noexcept
{
    x ^= x >> 16;
    x *= 73244475u;
    x ^= x >> 16;
    return x;
}

juce::Rectangle<float> MasteringImagerView::getBandArea() const
{
    // The lowest 44 px belong to the correlation bar and its captions. A view lower than that gets
    // a band area of height 0, not a negative one.
    return { 0.0f, 0.0f, (float) getWidth(), (float) juce::jmax (getHeight() - 44, 0) };
}

juce::Rectangle<float> MasteringImagerView::getCorrelationArea() const
{
    // The 30 px on either side leave room for the "-1" and "+1" captions that paint puts beside
    // the bar.
    return { 30.0f, (float) getHeight() - 28.0f, (float) getWidth() - 60.0f, 24.0f };
}

float MasteringImagerView::edgeX (int edge) const
{
    // Edges 1 to 3 read crossovers 0 to 2. Without a plugin they all fall on the right edge, so
    // band 0 covers the full width and the others are empty.
    const float width = (float) getWidth();
    if (edge <= 0)
        return 0.0f;
    if (edge >= 4 || plugin == nullptr)
        return width;
    return freqToX (plugin->imagerCrossovers[(size_t) edge - 1], 0.0f, width);
}

int MasteringImagerView::crossoverAt (float x) const
{
    // The result counts crossovers from 0, while edgeX counts the left border as edge 0, hence the
    // i + 1.
    for (int i = 0; i < 3; ++i)
        if (std::abs (x - edgeX (i + 1)) < 8.0f)
            return i;
    return -1;
}

int MasteringImagerView::bandAt (float x) const
{
    // A shared edge belongs to the band on its right. With edges at 0, 100, 250, 400 and 600, x =
    // 100 gives band 1 and x = 600 gives -1.
    for (int b = 0; b < 4; ++b)
        if (edgeX (b) <= x && x < edgeX (b + 1))
            return b;
    return -1;
}

//==============================================================================
void MasteringImagerView::mouseDown (const juce::MouseEvent& e)
{
    if (plugin == nullptr)
        return;
    dragState = 0;
    // Dividers are tested before bands because their 16 px grab zones lie on top of the bands.
    // Only x counts here, so a divider can be taken at any height.
    if (const int c = crossoverAt (e.position.x); c >= 0)
    {
        dragState = c + 1;
        dragStartValue = plugin->imagerCrossovers[(size_t) c];
    }
    else if (getBandArea().contains (e.position))
    {
        if (const int b = bandAt (e.position.x); b >= 0)
        {
            // The width and the mouse height at the press are kept so that the drag works relative
            // to them and the width does not jump when the mouse first moves.
            dragState = b + 4;
            dragStartValue = plugin->imagerWidths[(size_t) b];
            dragStartY = e.position.y;
        }
    }
    repaint();
}

void MasteringImagerView::mouseDrag (const juce::MouseEvent& e)
{
    if (plugin == nullptr || dragState == 0)
        return;
    if (dragState <= 3)
    {
        if (getWidth() <= 0)
            return;   // no axis to read a frequency from
        const int i = dragState - 1;
        auto& crossovers = plugin->imagerCrossovers;
        // Each crossover keeps a distance from its neighbours in proportion to their frequency,
        // and the outer two stop at 30 and 18000 Hz. With crossovers at 200, 2000 and 8000 the
        // middle one can move from 240 to 6400.
        const float lower = i == 0 ? 30.0f : crossovers[(size_t) i - 1] * 1.2f;
        const float upper = i == 2 ? 18000.0f : crossovers[(size_t) i + 1] * 0.8f;
        float f = xToFreq (e.position.x, 0.0f, (float) getWidth());
        f = f < lower ? lower : (f > upper ? upper : f);
        // The call below takes no argument, so the new frequency has to be in the array first.
        crossovers[(size_t) i] = f;
        plugin->updateImagerCrossovers();
    }
    else
    {
        const float span = (float) juce::jmax (getHeight() - 44, 0);
        if (span <= 0.0f)
            return;   // a band area of no height gives no width
        // Dragging over the full band height covers the whole range of 2.0, upwards being wider.
        // With a span of 200 px and a start at 1.0, 50 px up gives 1.5. Working from the start
        // value each time keeps rounding and clamping from adding up over the drag.
        const float width = dragStartValue + (dragStartY - e.position.y) * 2.0f / span;
        plugin->imagerWidths[(size_t) dragState - 4] = juce::jlimit (0.0f, 2.0f, width);
    }
    repaint();
}

void MasteringImagerView::mouseUp (const juce::MouseEvent&)
{
    // Read before the state is cleared. Dragging itself never calls edited, so the whole gesture
    // is reported once here, even if the mouse did not move after the press.
    const bool wasDragging = dragState != 0;
    dragState = 0;
    repaint();
    if (wasDragging)
        edited (true);
}

void MasteringImagerView::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    if (plugin == nullptr)
        return;
    // The wheel looks at x alone, so it also works over a divider, where it changes the band that
    // bandAt finds.
    const int b = bandAt (e.position.x);
    if (b < 0)
        return;
    auto& width = plugin->imagerWidths[(size_t) b];
    width = juce::jlimit (0.0f, 2.0f, width + 0.1f * wheel.deltaY);
    repaint();
    edited (false);
}

//==============================================================================
void MasteringImagerView::paintFan (juce::Graphics& g, int band, juce::Rectangle<float> area) const
{
    // Draws a sector standing 10 px above the bottom of the band, opened by the band's width and
    // filled with drifting particles. The plugin is used unchecked, so the caller must have tested
    // it.
    const float left = edgeX (band), right = edgeX (band + 1);
    const float cx = (left + right) / 2.0f, bw = right - left;
    const float h = area.getHeight(), top = area.getY();
    const juce::Point<float> base (cx, top + h - 10.0f);
    // Half the opening angle in radians: width 1.0 gives 0.52 and 2.0 gives 1.04. The lower limit
    // keeps the sine below away from zero, as it is used as a divisor.
    const float a = juce::jlimit (0.03f, 1.05f, plugin->imagerWidths[(size_t) band] * 0.52f);
    float r = h - 26.0f;
    // The fan may reach 0.48 of the band width to each side. With bw = 100, a = 0.52 and r = 130
    // it would reach about 65 px, so r shrinks to about 97.
    if (r * std::sin (a) > 0.48f * bw)
        r = 0.48f * bw / std::sin (a);
    if (r <= 0.0f)
        return;

    juce::Path fan;
    fan.startNewSubPath (base);
    // JUCE measures these angles clockwise from twelve o'clock, so -a to a opens upwards. The
    // final false joins the arc to the base point instead of starting a new sub-path.
    fan.addCentredArc (base.x, base.y, r, r, 0.0f, -a, a, false);
    fan.closeSubPath();
    const auto accent = LF::getAccentColour();
    g.setColour (accent.withAlpha (0.035f));
    g.fillPath (fan);
    g.setColour (accent.withAlpha (0.12f));
    g.strokePath (fan, juce::PathStrokeType (0.5f));

    // Computes a particle's place from its number and the frame counter alone. Repaints within a
    // frame therefore do not make it flicker, and the two loops below agree on where it is.
    auto particle = [&] (int i, juce::Point<float>& at)
    {
        const std::uint32_t p = 10000u * (std::uint32_t) band + (std::uint32_t) i;
        // Each particle stays put for 4 to 12 frames, by its own number, so they do not all jump
        // together. With hold = 8 the quotient below changes at frames 8, 16, 24 and so on.
        const std::uint32_t hold = hash (p * 2654435761u + 99u * 40503u) % 9u + 4u;
        const std::uint32_t s = ((frameCounter / hold) * 7919u + p) * 2654435761u;
        const float u1 = (float) (hash (s + 40503u) % 10000u) / 10000.0f;
        const float u2 = (float) (hash (s + 81006u) % 10000u) / 10000.0f;
        const float u3 = (float) (hash (s + 121509u) % 10000u) / 10000.0f;
        // The square root spreads the particles evenly over the area: a quarter of them fall
        // within half the radius, which is a quarter of the sector.
        const float rho = r * std::sqrt (u1);
        // The mean of two even values gathers around 0.5, which is angle 0, so the fan is densest
        // along its middle.
        const float theta = (u2 + u3) / 2.0f * 2.0f * a - a;
        at = { cx + rho * std::sin (theta), base.y - rho * std::cos (theta) };
        // The top 16 px stay free for the band label.
        return at.x >= left && at.x <= right && at.y >= top + 16.0f;
    };
    juce::Point<float> at;
    g.setColour (accent.withAlpha (0.06f));
    // Every sixth particle gets a soft halo, drawn first so that the dots lie on top.
    for (int i = 0; i < particlesPerBand; i += 6)
        if (particle (i, at))
            g.fillEllipse (at.x - 2.0f, at.y - 2.0f, 4.0f, 4.0f);
    g.setColour (accent.withAlpha (0.3f));
    for (int i = 0; i < particlesPerBand; ++i)
        if (particle (i, at))
            g.fillRect (at.x, at.y, 1.2f, 1.2f);
}

void MasteringImagerView::paint (juce::Graphics& g)
{
    const auto area = getBandArea();
    const float top = area.getY(), h = area.getHeight();
    g.fillAll (LF::getScopeBackground());
    masteringspectrum::paint (g, area, levels);

    if (plugin != nullptr)
    {
        const float tints[] = { 0.08f, 0.04f, 0.08f, 0.04f };
        for (int b = 0; b < 4; ++b)
        {
            g.setColour (LF::getSurfaceColour().withAlpha (tints[b]));
            g.fillRect (juce::Rectangle<float>::leftTopRightBottom (edgeX (b), top, edgeX (b + 1), top + h));
        }
    }
    const int middle = (int) (top + h / 2.0f);
    g.setColour (LF::getDimTextColour().withAlpha (0.3f));
    g.drawHorizontalLine (middle, area.getX(), area.getRight());
    g.setFont (LF::getInterStatic (9.0f));
    g.setColour (LF::getDimTextColour().withAlpha (0.4f));
    g.drawText ("100%", juce::Rectangle<float> (area.getX() + 2.0f, (float) middle - 10.0f, 32.0f, 10.0f), juce::Justification::centredLeft);

    g.setColour (LF::getScopeGrid());
    for (float hz : { 50.0f, 100.0f, 200.0f, 500.0f, 1000.0f, 2000.0f, 5000.0f, 10000.0f })
        g.drawVerticalLine ((int) freqToX (hz, 0.0f, (float) getWidth()), top, top + h);

    if (plugin != nullptr)
    {
        if (! plugin->isStageBypassed (MasteringChainPlugin::Stage::Imager))
            for (int b = 0; b < 4; ++b)
                paintFan (g, b, area);

        for (int b = 0; b < 4; ++b)
        {
            const float left = edgeX (b), right = edgeX (b + 1), cx = (left + right) / 2.0f, bw = right - left;
            const float barWidth = juce::jmin (0.3f * bw, 20.0f);
            const float span = h - 20.0f;
            const float width = plugin->imagerWidths[(size_t) b];
            // Width 2 sits 10 px below the top, width 0 10 px above the bottom and width 1 on the
            // 100 % line. With h = 200 and top = 0, width 1.5 gives y = 55.
            const float valueY = top + 10.0f + (1.0f - width / 2.0f) * span;
            g.setColour (LF::getSurfaceColour().withAlpha (0.15f));
            g.fillRoundedRectangle (cx - barWidth / 2.0f, top + 10.0f, barWidth, juce::jmax (0.0f, span), 3.0f);
            auto colour = width > 1.0f ? LF::getAccentColour() : LF::getAccentColour().withAlpha (0.7f);
            if (dragState == b + 4)
                colour = colour.brighter (0.3f);
            g.setColour (colour);
            // The bar grows from the 100 % line up or down to the value, hence the smaller y as
            // its top and the absolute difference as its height.
            g.fillRoundedRectangle (juce::Rectangle<float> (cx - barWidth / 2.0f, juce::jmin ((float) middle, valueY), barWidth,
                                                            std::abs (valueY - (float) middle)), 3.0f);
            g.setColour (colour.brighter (0.2f));
            g.fillEllipse (cx - 4.0f, valueY - 4.0f, 8.0f, 8.0f);
            g.setColour (LF::getTextColour());
            g.setFont (LF::getInterStatic (11.0f));
            g.drawText (juce::String ((int) (width * 100.0f)) + "%", juce::Rectangle<int> ((int) cx - 24, (int) valueY - 20, 48, 14),
                        juce::Justification::centred);
            g.setColour (LF::getDimTextColour());
            g.setFont (LF::getInterStatic (9.0f));
            g.drawText (bandLabels[b], juce::Rectangle<float> (left + 2.0f, top + 2.0f, bw - 4.0f, 12.0f), juce::Justification::centred);
        }

        g.setFont (LF::getInterStatic (10.0f));
        for (int i = 0; i < 3; ++i)
        {
            const float x = edgeX (i + 1);
            const bool dragged = dragState == i + 1;
            g.setColour (dragged ? LF::getAccentColour() : LF::getAccentColour().withAlpha (0.5f));
            g.drawVerticalLine ((int) x, top, top + h);
            g.setColour (dragged ? LF::getAccentColour() : LF::getAccentColour().withAlpha (0.6f));
            g.fillRoundedRectangle (x - 3.0f, top + 2.0f, 6.0f, 12.0f, 2.0f);
            g.setColour (LF::getTextColour().withAlpha (0.7f));
            g.drawText (crossoverLabel (plugin->imagerCrossovers[(size_t) i]), juce::Rectangle<float> (x - 20.0f, top + h - 14.0f, 40.0f, 14.0f),
                        juce::Justification::centred);
        }
    }

    const auto bar = getCorrelationArea();
    g.setColour (LF::getSurfaceColour().withAlpha (0.2f));
    g.fillRoundedRectangle (bar, 4.0f);
    g.setFont (LF::getInterStatic (9.0f));
    g.setColour (LF::getDimTextColour());
    g.drawText ("-1", juce::Rectangle<float> (bar.getX() - 16.0f, bar.getY(), 16.0f, 24.0f), juce::Justification::centredRight);
    g.drawText ("+1", juce::Rectangle<float> (bar.getRight() + 2.0f, bar.getY(), 16.0f, 24.0f), juce::Justification::centredLeft);
    g.drawText ("0", juce::Rectangle<float> (bar.getCentreX() - 4.0f, bar.getY() - 12.0f, 8.0f, 12.0f), juce::Justification::centred);
    g.setColour (LF::getDimTextColour().withAlpha (0.6f));
    g.drawText ("Correlation", juce::Rectangle<float> (bar.getX(), bar.getY() - 14.0f, 80.0f, 14.0f), juce::Justification::centredLeft);
    juce::ColourGradient scale (LF::getMeterRed(), bar.getX(), 0.0f, LF::getMeterGreen(), bar.getRight(), 0.0f, false);
    // Yellow at 0.5 marks correlation 0. It must be added before the gradient is handed to the
    // graphics context, which keeps its own copy.
    scale.addColour (0.5, LF::getMeterYellow());
    g.setGradientFill (scale);
    g.fillRoundedRectangle (bar.getX(), bar.getY() + 0.35f * 24.0f, bar.getWidth(), 0.3f * 24.0f, 2.0f);
    // Maps -1 to the left end and +1 to the right: on a bar 200 px wide starting at x = 30, a
    // correlation of 0.5 lands at 180.
    const float mx = bar.getX() + (1.0f + displayedCorrelation) / 2.0f * bar.getWidth();
    g.setColour (LF::getScopeTrace());
    g.fillRoundedRectangle (mx - 2.0f, bar.getY() + 1.0f, 4.0f, 22.0f, 2.0f);
    g.setColour (LF::getTextColour());
    g.setFont (LF::getInterStatic (10.0f));
    g.drawText (juce::String (displayedCorrelation, 2), juce::Rectangle<float> (mx - 16.0f, bar.getY() + 25.0f, 32.0f, 12.0f),
                juce::Justification::centred);

    // Drawn last so that the chip lies over everything else. Drag states 1 to 3 equal the edge
    // numbers of their dividers, so edgeX takes them as they are.
    if (plugin != nullptr && dragState != 0)
    {
        if (dragState <= 3)
            drawReadoutChip (g, frequencyText (plugin->imagerCrossovers[(size_t) dragState - 1]),
                             { edgeX (dragState), top + h / 2.0f }, getLocalBounds().toFloat());
        else
        {
            const int b = dragState - 4;
            const float width = plugin->imagerWidths[(size_t) b];
            drawReadoutChip (g, juce::String (juce::roundToInt (width * 100.0f)) + "%",
                             { (edgeX (b) + edgeX (b + 1)) / 2.0f, top + 10.0f + (1.0f - width / 2.0f) * (h - 20.0f) },
                             getLocalBounds().toFloat());
        }
    }
}
} // namespace zarpo
