/*
 * Draws a transformer's box: a short badge for its kind, a bar that flashes on activity and, for
 * arpeggiators and Euclidean rhythms, a row of step dots. paintNode draws the badge and the bypass
 * note, which getContentDigest covers; paintMoving draws the bar and the dots. updateVisualState
 * compares the activity counter, the enabled flag and a digest of the steps with the values it
 * last saw, and repaints what each one affects. restOf, barArea and dotsArea divide the content
 * into those parts.
 */
#include "ui/canvas/TransformerNodeComponent.h"

#include "composition/transformers/Arpeggiator.h"
#include "composition/transformers/ChordGenerator.h"
#include "composition/transformers/EuclideanRhythm.h"
#include "composition/transformers/Humanize.h"
#include "composition/transformers/NoteFilter.h"
#include "composition/transformers/ProbabilityGate.h"
#include "composition/transformers/RandomTranspose.h"
#include "composition/transformers/ScaleQuantizer.h"
#include "composition/transformers/TransposeTransformer.h"
#include "composition/transformers/VelocityScaler.h"
#include "ui/lookandfeel/ZarpoLookAndFeel.h"

namespace zarpo
{
using LF = ZarpoLookAndFeel;

TransformerNodeComponent::TransformerNodeComponent (Transformer* transformerToShow)
    : NodeComponent (transformerToShow), transformer (transformerToShow)
{
    setSize (140, 90);
}

int TransformerNodeComponent::getNumInputPorts() const
{
    return transformer != nullptr ? transformer->getNumInputPorts() : 1;
}

juce::Colour TransformerNodeComponent::getNodeColour() const
{
    const auto colour = LF::getNodeColour (3);
    if (transformer != nullptr && ! transformer->isEnabled())
        return colour.withSaturation (0.15f).darker (0.4f);
    return colour;
}

juce::String TransformerNodeComponent::badgeFor (const Transformer& t)
{
    // The first match wins, so a class derived from one of these takes its parent's badge unless
    // it is tested earlier. A kind not listed gets an empty text on the badge plate.
    if (dynamic_cast<const ProbabilityGate*> (&t) != nullptr)      return "PROB";
    if (dynamic_cast<const TransposeTransformer*> (&t) != nullptr) return "TRANS";
    if (dynamic_cast<const VelocityScaler*> (&t) != nullptr)       return "VEL";
    if (dynamic_cast<const NoteFilter*> (&t) != nullptr)           return "FILT";
    if (dynamic_cast<const ChordGenerator*> (&t) != nullptr)       return "CHORD";
    if (dynamic_cast<const Arpeggiator*> (&t) != nullptr)          return "ARP";
    if (dynamic_cast<const EuclideanRhythm*> (&t) != nullptr)      return "EUCL";
    if (dynamic_cast<const Humanize*> (&t) != nullptr)             return "HUM";
    if (dynamic_cast<const ScaleQuantizer*> (&t) != nullptr)       return "SCALE";
    if (dynamic_cast<const RandomTranspose*> (&t) != nullptr)      return "RND";
    return {};
}

void TransformerNodeComponent::updateVisualState()
{
    if (transformer == nullptr)
        return;
    if (const int activity = transformer->getActivityCounter(); activity != lastActivity)
    {
        activityPulse = 1.0f;
        lastActivity = activity;
    }
    if (const bool enabled = transformer->isEnabled(); enabled != lastEnabled)
    {
        lastEnabled = enabled;
        // The enabled flag changes the node colour as well as the content, so this is not limited
        // to one area.
        requestRepaint();
    }
    // For kinds without dots the digest is the same each time, so they cause no steady repainting.
    if (const auto steps = stepsDigest(); steps != shownSteps)
    {
        shownSteps = steps;
        repaintArea (dotsArea (getContentArea()));
    }
}

void TransformerNodeComponent::repaintPulse()
{
    NodeComponent::repaintPulse();
    repaintArea (barArea (getContentArea()));
}

juce::uint64 TransformerNodeComponent::stepsDigest()
{
    BoxPicture::Digest d;
    if (auto* arp = dynamic_cast<Arpeggiator*> (transformer))
    {
        arp->tryCopySequence (sequenceCopy);
        // The notes themselves are not drawn, so the count and the current index are enough here.
        d.add (sequenceCopy.size()).add (arp->getCurrentStepIndex());
    }
    else if (auto* eucl = dynamic_cast<EuclideanRhythm*> (transformer))
    {
        const int s = eucl->steps.load();
        d.add (s).add (eucl->getCurrentStep());
        // Stops at 32 because paintStepDots draws no more than that. Hits are included since they
        // can move while the step count stays the same.
        for (int j = 0; j < std::min (s, 32); ++j)
            d.add (eucl->isHit (j));
    }
    return d.get();
}

std::optional<juce::uint64> TransformerNodeComponent::getContentDigest()
{
    BoxPicture::Digest d;
    if (transformer == nullptr)
        return d.get();
    d.add (badgeFor (*transformer)).add (transformer->isEnabled());
    d.add (LF::getAccentColour()).add (LF::getTextColour()).add (LF::getDimTextColour());
    return d.get();
}

juce::Rectangle<float> TransformerNodeComponent::restOf (juce::Rectangle<float> r)
{
    // The badge row takes the top 14 units: a height of 50 leaves 36 below it, and a height of 10
    // goes wholly to the badge and leaves nothing.
    const float rh = r.getHeight() >= 14.0f ? 14.0f : std::max (0.0f, r.getHeight());
    return { r.getX(), r.getY() + rh, r.getWidth(), r.getHeight() < 14.0f ? 0.0f : r.getHeight() - rh };
}

juce::Rectangle<float> TransformerNodeComponent::barArea (juce::Rectangle<float> r)
{
    auto rest = restOf (r);
    return rest.removeFromTop (std::min (3.0f, rest.getHeight()));
}

juce::Rectangle<float> TransformerNodeComponent::dotsArea (juce::Rectangle<float> r)
{
    const auto rest = restOf (r);
    // With a content height of 50 the dots' centre is at 46, so the area runs from 43 to 49 and a
    // full-size dot, from 43.5 to 48.5, fits with half a unit to spare on each side.
    const float dh = std::min (8.0f, rest.getHeight());
    // Dots are at most 5 units across, centred half a row above the bottom.
    return { r.getX(), rest.getBottom() - dh / 2.0f - 3.0f, r.getWidth(), 6.0f };
}

void TransformerNodeComponent::paintNode (juce::Graphics& g, juce::Rectangle<float> r)
{
    if (transformer == nullptr)
        return;

    // Must stay equal to the row height in restOf, or the badge would overlap the bar or leave a
    // gap above it.
    const float rh = r.getHeight() >= 14.0f ? 14.0f : std::max (0.0f, r.getHeight());
    const auto rest = restOf (r);

    const float bw = std::min (40.0f, std::max (0.0f, r.getWidth() - 4.0f));
    g.setColour (LF::getAccentColour().withAlpha (0.3f));
    g.fillRoundedRectangle (r.getX() + 2.0f, r.getY(), bw, rh, 3.0f);
    g.setColour (LF::getTextColour());
    g.setFont (g.getCurrentFont().withHeight (8.0f));
    g.drawText (badgeFor (*transformer), juce::Rectangle<float> (r.getX() + 2.0f + bw - 38.0f, r.getY(), 40.0f, rh), juce::Justification::centred, true);

    if (! transformer->isEnabled())
    {
        g.setColour (LF::getDimTextColour());
        g.drawText ("(Bypassed)", rest, juce::Justification::centred, true);
    }
}

void TransformerNodeComponent::paintMoving (juce::Graphics& g, juce::Rectangle<float> r)
{
    if (transformer == nullptr)
        return;
    if (activityPulse > 0.0f)
    {
        g.setColour (LF::getAccentColour().withAlpha (activityPulse));
        g.fillRoundedRectangle (barArea (r), 1.5f);
    }
    auto rest = restOf (r);
    // The bar's strip is taken off first, so in a low box the dot row is measured from what is
    // left under the bar.
    rest.removeFromTop (std::min (3.0f, rest.getHeight()));
    const float dh = std::min (8.0f, rest.getHeight());
    paintStepDots (g, r.getX(), r.getWidth(), rest.getBottom() - dh / 2.0f);
}

void TransformerNodeComponent::paintStepDots (juce::Graphics& g, float x, float w, float cy)
{
    // Dots of 5 px, smaller where many steps share the width, so 32 steps stay apart.
    float d = 5.0f;
    // Captures d by reference, so the size that fitDots sets later applies to each dot placed
    // after it.
    auto dotAt = [&] (float cx) { return juce::Rectangle<float> (cx - d / 2.0f, cy - d / 2.0f, d, d); };
    // With w = 128, 8 steps keep the full 5 units, while 32 steps give 0.6 * 128 / 32 = 2.4 on a
    // spacing of 4. The count must not be zero, which is why both branches return early when there
    // are no steps.
    auto fitDots = [&] (int count) { d = std::min (5.0f, std::max (1.5f, 0.6f * w / (float) count)); };

    if (auto* arp = dynamic_cast<Arpeggiator*> (transformer))
    {
        arp->tryCopySequence (sequenceCopy);
        const int m = (int) sequenceCopy.size();
        if (m == 0)
            return;
        // Longer sequences show their first 16 steps; while the current step lies beyond those, no
        // dot is lit.
        const int k = std::min (m, 16);
        fitDots (k);
        const int current = (int) arp->getCurrentStepIndex();
        for (int j = 0; j < k; ++j)
        {
            g.setColour (j == current ? LF::getAccentColour() : LF::getDimTextColour());
            // Each dot sits in the middle of its share of the width: 4 steps over 128 units have
            // centres at 16, 48, 80 and 112.
            g.fillEllipse (dotAt (x + ((float) j + 0.5f) * w / (float) k));
        }
        return;
    }

    if (auto* eucl = dynamic_cast<EuclideanRhythm*> (transformer))
    {
        // Loaded once, so the dot size, the spacing and the loop all use the same count if it is
        // edited meanwhile.
        const int s = eucl->steps.load();
        if (s <= 0)
            return;
        const int k = std::min (s, 32);
        fitDots (k);
        const int current = eucl->getCurrentStep();
        for (int j = 0; j < k; ++j)
        {
            const auto dot = dotAt (x + ((float) j + 0.5f) * w / (float) k);
            // Tested before the hit, so the current step lights up even when it is a rest.
            if (j == current)
            {
                g.setColour (LF::getAccentColour());
                g.fillEllipse (dot);
            }
            else if (eucl->isHit (j))
            {
                g.setColour (LF::getDimTextColour().brighter (0.2f));
                g.fillEllipse (dot);
            }
            else if (d < 4.0f)
            {
                // Too small for a ring to read: a faint dot.
                g.setColour (LF::getDimTextColour().withMultipliedAlpha (0.6f));
                g.fillEllipse (dot);
            }
            else
            {
                // With w = 128, rests are rings up to 19 steps, where a dot is about 4.04 across;
                // 20 steps give 3.84 and the faint dot above.
                g.setColour (LF::getDimTextColour());
                g.drawEllipse (dot, 1.0f);
            }
        }
    }
}
} // namespace zarpo
