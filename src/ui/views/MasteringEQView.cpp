/*
 * Shows an equaliser as a response curve over the spectrum, with a draggable node per band. Mouse
 * handlers find a band through findNearestBand(), write its fields in the plug-in, then call
 * updateEQCoefficients() for that band, repaint and report the edit. The curves are computed
 * afresh from the band fields on painting, so they follow a change without any cache to refresh.
 * The helpers hasNoGain() and readoutText() read the plug-in unchecked, so their callers must have
 * ruled out null first.
 */
#include "ui/views/MasteringEQView.h"

#include "audio/MasteringChainPlugin.h"
#include "ui/common/PopupMenuLauncher.h"
#include "ui/lookandfeel/ZarpoLookAndFeel.h"

#include <cmath>

namespace zarpo
{
namespace
{
using LF = ZarpoLookAndFeel;
using Type = MasteringChainPlugin::EQBandType;

// Spaces the points evenly on a logarithmic axis: index 0 is 20 Hz and index 511 is 20 kHz, with
// about 632 Hz halfway. The 511 is the last index, so it has to change along with responsePoints.
double analysisFrequency (int i) noexcept { return 20.0 * std::pow (1000.0, i / 511.0); }

// A magnitude of 1 gives 0 dB and 2 gives about +6 dB. Zero has no logarithm and goes to the -24
// floor, as does a NaN, since it fails the comparison.
float magnitudeToDb (double magnitude) noexcept
{
    return magnitude > 0.0 ? juce::jlimit (-24.0f, 24.0f, (float) (20.0 * std::log10 (magnitude))) : -24.0f;
}
} // namespace

MasteringEQView::MasteringEQView()
{
    setTooltip (juce::String::fromUTF8 ("Drag: freq/gain \xc2\xb7 Wheel: Q \xc2\xb7 Double-click: band on/off \xc2\xb7 Right-click: band type"));
}

void MasteringEQView::updateSpectrum (const StripSpectrum& analyser) { levels = analyser.getBands(); }

// The clamp keeps the colour index within 0 to 7 whatever band is passed.
juce::Colour MasteringEQView::getBandColour (int band) noexcept { return LF::getCategoricalColour (juce::jlimit (0, 7, band)); }

// High and low pass bands have no gain to edit, so their nodes stay on the 0 dB line, the readout
// leaves gain out and a drag changes only the frequency. Needs a plug-in.
bool MasteringEQView::hasNoGain (int band) const
{
    const auto type = plugin->eqBands[(size_t) band].type.load();
    return type == Type::HighPass || type == Type::LowPass;
}

juce::Point<float> MasteringEQView::getNodePosition (int band) const
{
    if (plugin == nullptr)
        return {};
    const auto& b = plugin->eqBands[(size_t) band];
    const auto plot = getLocalBounds().toFloat();
    return { freqToX (b.frequency, plot.getX(), plot.getWidth()),
             gainToY (hasNoGain (band) ? 0.0f : b.gain.load(), plot.getY(), plot.getHeight()) };
}

int MasteringEQView::findNearestBand (juce::Point<float> position) const
{
    if (plugin == nullptr)
        return -1;
    int nearest = -1;
    // Starting from the pick radius means a node must be strictly closer than that to count. On a
    // tie the lower band wins.
    float best = pickRadius;
    // Disabled bands are included, otherwise a double-click could not switch one on again.
    for (int j = 0; j < MasteringChainPlugin::numEQBands; ++j)
        if (const float d = position.getDistanceFrom (getNodePosition (j)); d < best)
        {
            best = d;
            nearest = j;
        }
    return nearest;
}

juce::String MasteringEQView::readoutText (int band) const
{
    const auto& b = plugin->eqBands[(size_t) band];
    auto text = frequencyText (b.frequency);
    // Only the plus sign is added by hand, as a negative number brings its own: 3 gives "+3.0 dB"
    // and -3 gives "-3.0 dB".
    if (! hasNoGain (band))
        text << "  " << (b.gain >= 0.0f ? "+" : "") << juce::String (b.gain.load(), 1) << " dB";
    text << "  Q " << juce::String (b.q.load(), 1);
    return text;
}

// Multiplies the linear magnitudes of the enabled bands, which equals adding their decibels: 2
// times 0.5 is 1, or 0 dB. Without a plug-in, or with no band enabled, the result is flat at 0 dB.
std::array<float, MasteringEQView::responsePoints> MasteringEQView::combinedResponseDb() const
{
    std::array<double, responsePoints> product;
    product.fill (1.0);
    if (plugin != nullptr)
    {
        const double rate = currentSampleRate();
        for (const auto& b : plugin->eqBands)
        {
            if (! b.enabled)
                continue;
            auto coefficients = MasteringChainPlugin::makeEQCoefficients (b.type, rate, b.frequency, b.gain, b.q);
            if (coefficients == nullptr)
                continue;
            for (int i = 0; i < responsePoints; ++i)
                product[(size_t) i] *= coefficients->getMagnitudeForFrequency (analysisFrequency (i), rate);
        }
    }
    std::array<float, responsePoints> dB;
    // Limiting waits until the product is complete. Bands of +20, +20 and -20 dB give +20;
    // clamping to 24 along the way would give +4.
    for (size_t i = 0; i < dB.size(); ++i)
        dB[i] = magnitudeToDb (product[i]);
    return dB;
}

//==============================================================================
void MasteringEQView::paint (juce::Graphics& g)
{
    const auto plot = getLocalBounds().toFloat();
    g.setColour (LF::getScopeBackground());
    g.fillRect (plot);
    paintSpectrumBackground (g, plot);
    paintGrid (g, plot);
    if (plugin == nullptr)
        return;
    // Nodes follow the curves so that they stay visible on top, and the readout of the dragged
    // band covers both.
    paintEQCurve (g, plot);
    paintNodes (g, plot);
    if (draggedBand >= 0)
        drawReadoutChip (g, readoutText (draggedBand), getNodePosition (draggedBand), plot);
}

void MasteringEQView::paintSpectrumBackground (juce::Graphics& g, juce::Rectangle<float> plot) const
{
    constexpr int n = StripSpectrum::numBands;
    auto pointOf = [&plot, this] (int j)
    {
        // Places a level at the middle of its slot, hence the half step, and clamps it to 0..1 so
        // the shape stays inside the plot.
        return juce::Point<float> (plot.getX() + plot.getWidth() * ((float) j + 0.5f) / (float) n,
                                   plot.getBottom() - plot.getHeight() * juce::jlimit (0.0f, 1.0f, levels[(size_t) j]));
    };
    juce::Path path;
    path.startNewSubPath (plot.getBottomLeft());
    path.lineTo (pointOf (0));
    for (int j = 1; j < n; ++j)
        path.quadraticTo (pointOf (j - 1), (pointOf (j - 1) + pointOf (j)) * 0.5f);
    path.lineTo (pointOf (n - 1));
    path.lineTo (plot.getBottomRight());
    path.closeSubPath();

    const bool bypassed = plugin != nullptr && plugin->isStageBypassed (MasteringChainPlugin::Stage::EQ);
    // Restores the clip region when the method ends; without it the grid and curves painted next
    // would be cut to the spectrum's shape.
    juce::Graphics::ScopedSaveState saved (g);
    g.reduceClipRegion (path);
    g.setColour (LF::getScopeTrace().withAlpha (bypassed ? 0.08f : 0.15f));
    g.fillRect (plot);
}

void MasteringEQView::paintGrid (juce::Graphics& g, juce::Rectangle<float> plot) const
{
    g.setFont (LF::getInterStatic (9.0f));
    const std::pair<float, const char*> frequencies[] = { { 50.0f, "50" }, { 100.0f, "100" }, { 200.0f, "200" }, { 500.0f, "500" },
                                                          { 1000.0f, "1k" }, { 2000.0f, "2k" }, { 5000.0f, "5k" }, { 10000.0f, "10k" } };
    for (const auto& [hz, text] : frequencies)
    {
        const float x = freqToX (hz, plot.getX(), plot.getWidth());
        g.setColour (LF::getScopeGrid());
        g.drawVerticalLine ((int) x, plot.getY(), plot.getBottom());
        g.setColour (LF::getDimTextColour().withAlpha (0.5f));
        g.drawText (text, juce::Rectangle<float> (x - 14.0f, plot.getBottom() - 14.0f, 28.0f, 14.0f), juce::Justification::centred);
    }
    // Lines every 6 dB from -18 to 18, with the 0 dB line emphasised as the level of an unchanged
    // signal.
    for (int dB = -18; dB <= 18; dB += 6)
    {
        const float y = gainToY ((float) dB, plot.getY(), plot.getHeight());
        g.setColour (dB == 0 ? LF::getScopeGridEmphasis() : LF::getScopeGrid());
        g.drawHorizontalLine ((int) y, plot.getX(), plot.getRight());
        g.setColour (LF::getDimTextColour().withAlpha (0.5f));
        g.drawText (juce::String (dB), juce::Rectangle<float> (plot.getX() + 2.0f, y - 6.0f, 28.0f, 12.0f),
                    juce::Justification::centredLeft);
    }
}

void MasteringEQView::paintEQCurve (juce::Graphics& g, juce::Rectangle<float> plot) const
{
    // Does the same sum as combinedResponseDb(), but in one pass that also draws the thin curve of
    // each enabled band. A change to the response maths has to be made in both places.
    const double rate = currentSampleRate();
    std::array<double, responsePoints> product;
    product.fill (1.0);
    for (int j = 0; j < MasteringChainPlugin::numEQBands; ++j)
    {
        const auto& b = plugin->eqBands[(size_t) j];
        if (! b.enabled)
            continue;
        auto coefficients = MasteringChainPlugin::makeEQCoefficients (b.type, rate, b.frequency, b.gain, b.q);
        if (coefficients == nullptr)
            continue;
        juce::Path single;
        for (int i = 0; i < responsePoints; ++i)
        {
            const double f = analysisFrequency (i);
            const double magnitude = coefficients->getMagnitudeForFrequency (f, rate);
            // Accumulates the unclamped magnitude, while the single curve below uses the clamped
            // decibels.
            product[(size_t) i] *= magnitude;
            const juce::Point<float> p (freqToX ((float) f, plot.getX(), plot.getWidth()),
                                        gainToY (magnitudeToDb (magnitude), plot.getY(), plot.getHeight()));
            if (i == 0)
                single.startNewSubPath (p);
            else
                single.lineTo (p);
        }
        // The index picks the colour, so a band keeps its colour when others are disabled.
        g.setColour (getBandColour (j).withAlpha (0.3f));
        g.strokePath (single, juce::PathStrokeType (1.0f));
    }
    juce::Path combined;
    for (int i = 0; i < responsePoints; ++i)
    {
        const juce::Point<float> p (freqToX ((float) analysisFrequency (i), plot.getX(), plot.getWidth()),
                                    gainToY (magnitudeToDb (product[(size_t) i]), plot.getY(), plot.getHeight()));
        if (i == 0)
            combined.startNewSubPath (p);
        else
            combined.lineTo (p);
    }
    // Stroked after the loop, so the sum lies over the thin curves.
    g.setColour (LF::getScopeTrace());
    g.strokePath (combined, juce::PathStrokeType (2.0f));
}

void MasteringEQView::paintNodes (juce::Graphics& g, juce::Rectangle<float>) const
{
    for (int j = 0; j < MasteringChainPlugin::numEQBands; ++j)
    {
        const auto centre = getNodePosition (j);
        // Disabled bands are faded, not hidden, because they can still be picked and dragged.
        const bool enabled = plugin->eqBands[(size_t) j].enabled;
        const auto colour = getBandColour (j);
        const auto outline = enabled ? colour : colour.withAlpha (0.3f);
        g.setColour (enabled ? colour.withAlpha (0.6f) : colour.withAlpha (0.2f));
        g.fillEllipse (juce::Rectangle<float> (12.0f, 12.0f).withCentre (centre));
        g.setColour (outline);
        g.drawEllipse (juce::Rectangle<float> (14.0f, 14.0f).withCentre (centre), 2.0f);
        if (j == draggedBand)
        {
            g.setColour (outline.brighter (0.5f));
            g.drawEllipse (juce::Rectangle<float> (18.0f, 18.0f).withCentre (centre), 1.5f);
        }
    }
}

//==============================================================================
void MasteringEQView::showTypeMenu (int band)
{
    juce::PopupMenu menu;
    // The order must match the values of EQBandType, because the callback casts the chosen
    // position straight to that type.
    const char* names[] = { "High Pass", "Low Shelf", "Bell", "High Shelf", "Low Pass" };
    for (int i = 0; i < 5; ++i)
        menu.addItem (i + 1, names[i]);
    const auto at = juce::Desktop::getMousePosition();
    PopupMenuLauncher::show (menu, juce::PopupMenu::Options().withTargetScreenArea ({ at.x, at.y, 1, 1 }),
        [safe = juce::Component::SafePointer<MasteringEQView> (this), band] (int result)
        {
            auto* view = safe.getComponent();
            if (view == nullptr || view->plugin == nullptr || result < 1 || result > 5)
                return;
            // Turns the id back into a position: "Bell" has id 3 and becomes value 2.
            view->plugin->eqBands[(size_t) band].type = (Type) (result - 1);
            view->plugin->updateEQCoefficients (band);
            view->repaint();
            view->edited (true);
        });
}

void MasteringEQView::mouseDown (const juce::MouseEvent& e)
{
    if (plugin == nullptr)
        return;
    const int nearest = findNearestBand (e.position);
    // The menu branch returns before draggedBand is set, so a right-click never starts a drag.
    if (e.mods.isPopupMenu())
    {
        if (nearest >= 0)
            showTypeMenu (nearest);
        return;
    }
    // A press away from the nodes stores -1, which makes the following drag and release do
    // nothing.
    draggedBand = nearest;
    repaint();
}

void MasteringEQView::mouseDrag (const juce::MouseEvent& e)
{
    if (plugin == nullptr || draggedBand < 0)
        return;
    const auto plot = getLocalBounds().toFloat();
    // A view with no width or height has no axis to read a value from.
    if (plot.getWidth() <= 0.0f || plot.getHeight() <= 0.0f)
        return;
    auto& b = plugin->eqBands[(size_t) draggedBand];
    // The node takes the mouse position itself, without keeping the offset of the press, so its
    // centre jumps to the pointer on the first move.
    b.frequency = juce::jlimit (20.0f, 20000.0f, xToFreq (e.position.x, plot.getX(), plot.getWidth()));
    if (! hasNoGain (draggedBand))
        b.gain = juce::jlimit (-24.0f, 24.0f, yToGain (e.position.y, plot.getY(), plot.getHeight()));
    // Comes after both fields are written, so the coefficients are worked out from the new
    // frequency and gain together.
    plugin->updateEQCoefficients (draggedBand);
    repaint();
}

void MasteringEQView::mouseUp (const juce::MouseEvent&)
{
    const bool wasDragging = draggedBand >= 0;
    draggedBand = -1;
    repaint();
    // Reports one edit for the whole gesture, and none if the plug-in was detached during the
    // drag.
    if (wasDragging && plugin != nullptr)
        edited (true);
}

void MasteringEQView::mouseDoubleClick (const juce::MouseEvent& e)
{
    const int band = findNearestBand (e.position);
    // Also covers a missing plug-in, for which findNearestBand() returns -1, so the access below
    // needs no check of its own.
    if (band < 0)
        return;
    auto& b = plugin->eqBands[(size_t) band];
    b.enabled = ! b.enabled;
    plugin->updateEQCoefficients (band);
    repaint();
    edited (true);
}

void MasteringEQView::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    const int band = findNearestBand (e.position);
    if (band < 0)
        return;
    auto& b = plugin->eqBands[(size_t) band];
    // A wheel delta of 0.4 raises Q from 1.0 to 1.2; the result stays within 0.1 to 10.
    b.q = juce::jlimit (0.1f, 10.0f, b.q + 0.5f * wheel.deltaY);
    plugin->updateEQCoefficients (band);
    repaint();
    // Passes false, unlike the other gestures, because one turn of the wheel arrives as many small
    // events with no release to mark the end.
    edited (false);
}
} // namespace zarpo
