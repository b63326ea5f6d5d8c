#include "composition/transformers/Arpeggiator.h"
#include "composition/transformers/EuclideanRhythm.h"
#include "composition/transformers/MarkovChain.h"
#include "composition/transformers/ProbabilityGate.h"
#include "composition/transformers/StyleLearner.h"
#include "composition/transformers/TransposeTransformer.h"
#include "ui/canvas/TransformerNodeComponent.h"
#include "ui/lookandfeel/ZarpoLookAndFeel.h"
#include "ui/support/PixelProbe.h"
#include "ui/support/UiSnapshot.h"

#include <gtest/gtest.h>

namespace zarpo
{
using namespace zarpo::testing;
using LF = ZarpoLookAndFeel;

namespace
{
NoteEvent noteOn (int pitch)
{
    NoteEvent e;
    e.note.pitch = pitch;
    e.note.velocity = 0.8f;
    e.note.duration = 1.0;
    e.noteOn = true;
    return e;
}

/** The centres of the dots drawn along the dot row (y 89 in a 140 x 90 box), left to right. */
int dotsInRow (const juce::Image& image, juce::Colour colour, int tolerance = 40)
{
    int dots = 0;
    bool inside = false;
    for (int x = 10; x < 130; ++x)
    {
        const bool hit = coloursNear (image.getPixelAt (x, 79), colour, tolerance) || coloursNear (image.getPixelAt (x, 80), colour, tolerance);
        dots += hit && ! inside ? 1 : 0;
        inside = hit;
    }
    return dots;
}
/** Runs of columns of the region that hold ink against the background: one per separate mark. */
int inkedColumnRuns (const juce::Image& image, juce::Rectangle<int> region, juce::Colour background)
{
    int runs = 0;
    bool inside = false;
    for (int x = region.getX(); x < region.getRight(); ++x)
    {
        const bool inked = inkCount (image, { x, region.getY(), 1, region.getHeight() }, background, 24) > 0;
        runs += inked && ! inside ? 1 : 0;
        inside = inked;
    }
    return runs;
}
} // namespace

TEST (TransformerNodeComponent, BadgesBypassAndPorts)
{
    MarkovChain markov;
    TransformerNodeComponent markovBox (&markov);
    EXPECT_EQ (markovBox.getWidth(), 140);
    EXPECT_EQ (markovBox.getHeight(), 90);
    EXPECT_EQ (TransformerNodeComponent::badgeFor (markov), "");
    TransposeTransformer transpose;
    EXPECT_EQ (TransformerNodeComponent::badgeFor (transpose), "TRANS");

    ProbabilityGate gate;
    TransformerNodeComponent gateBox (&gate);
    EXPECT_EQ (TransformerNodeComponent::badgeFor (gate), "PROB");
    const auto enabledColour = gateBox.getNodeColour();
    gate.setEnabled (false);
    const auto bypassed = gateBox.getNodeColour();
    EXPECT_LT (bypassed.getSaturation(), enabledColour.getSaturation());
    EXPECT_LT (bypassed.getBrightness(), enabledColour.getBrightness());
    EXPECT_NEAR (bypassed.getSaturation(), 0.15f, 0.05f);

    const auto image = snapshotOf (gateBox);
    saveShot (image, "TransformerNodeComponent", "bypassed gate");
    // Content (10, 30, 120, 54): the badge row, then "(Bypassed)" centred in the rest.
    EXPECT_TRUE (regionHolds (image, { 12, 30, 40, 14 }, LF::getTextColour(), 60));
    EXPECT_TRUE (regionHolds (image, { 40, 50, 60, 20 }, LF::getDimTextColour(), 50));

    StyleLearner learner;
    TransformerNodeComponent learnerBox (&learner);
    ASSERT_EQ (learnerBox.getNumInputPorts(), 2);
    EXPECT_FLOAT_EQ (learnerBox.getInputPortPosition (0).y, 30.0f);
    EXPECT_FLOAT_EQ (learnerBox.getInputPortPosition (1).y, 60.0f);
    TransformerNodeComponent none (nullptr);
    EXPECT_EQ (none.getNumInputPorts(), 1);
}

TEST (TransformerNodeComponent, StepDotsFollowTheArpeggiatorAndTheEuclideanRhythm)
{
    const auto accent = LF::getAccentColour(), dim = LF::getDimTextColour();

    Arpeggiator arp;
    TransformerNodeComponent arpBox (&arp);
    EXPECT_EQ (dotsInRow (snapshotOf (arpBox), dim) + dotsInRow (snapshotOf (arpBox), accent), 0);   // nothing held
    arp.onNoteEvent = [] (const NoteEvent&) {};
    for (int pitch : { 60, 64, 67 })
        arp.receiveNoteEvent (noteOn (pitch));
    arpBox.animationTick (1.0f / 60.0f);
    const auto held = snapshotOf (arpBox);
    saveShot (held, "TransformerNodeComponent", "arpeggiator three notes");
    EXPECT_EQ (dotsInRow (held, accent), 1);
    EXPECT_EQ (dotsInRow (held, dim), 2);

    struct Case { const char* name; int steps; int slots; };
    for (const auto& c : { Case { "8 steps", 8, 8 }, Case { "40 steps, as a damaged file may hold", 40, 32 } })
    {
        SCOPED_TRACE (c.name);
        EuclideanRhythm eucl;
        // Read from a file, as a damaged one may hold any step count.
        auto tree = eucl.getState();
        tree.setProperty ("steps", c.steps, nullptr);
        tree.setProperty ("hits", 3, nullptr);
        eucl.setState (tree);
        eucl.steps = c.steps;   // and set past the reader's limit
        eucl.rebuildPattern();
        TransformerNodeComponent box (&eucl);
        const auto image = snapshotOf (box);
        saveShot (image, "TransformerNodeComponent", juce::String ("euclidean ") + juce::String (c.steps));
        // The current step (0) is the one accent dot; the other slots are dim dots or rings.
        EXPECT_EQ (dotsInRow (image, accent), 1);
        if (c.slots == 8)   // hits at 0, 3 and 6: step 0 is current, the other two are filled dots
            EXPECT_EQ (dotsInRow (image, dim.brighter (0.2f), 8), 2);
        // The last slot's centre lies at 10 + (k - 0.5) x 120 / k.
        const int lastCentre = juce::roundToInt (10.0f + ((float) c.slots - 0.5f) * 120.0f / (float) c.slots);
        EXPECT_TRUE (regionHolds (image, { lastCentre - 2, 77, 5, 5 }, dim, 60)); // a ring is dim at 60 % over the box
        // Every slot is a dot of its own: the row never runs together into a bar.
        EXPECT_EQ (inkedColumnRuns (image, { 8, 76, 124, 8 }, image.getPixelAt (70, 70)), c.slots);
    }
}
} // namespace zarpo
