#include "composition/Slicer.h"
#include "support/WaveFiles.h"
#include "ui/canvas/NodeComponent.h"
#include "ui/canvas/SlicerNodeComponent.h"
#include "ui/lookandfeel/ZarpoLookAndFeel.h"
#include "ui/support/PixelProbe.h"
#include "ui/support/RepaintCounter.h"
#include "ui/support/UiSnapshot.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace zarpo
{
namespace
{
using namespace zarpo::testing;
using LF = ZarpoLookAndFeel;

/** A Slicer holding 14,000 samples of silence, so its box's content (10, 30, 140, 74) shows 100
    samples per pixel over a flat line at mid height; the rows near the top show only overlays. */
struct SlicerBox : ::testing::Test
{
    SlicerBox()
    {
        const auto file = temp.getFolder().getChildFile ("quiet.wav");
        writeWaveFile (file, 1, 14000.0, 14000, [] (int, int) { return 0.0f; });
        slicer.loadAudioFile (file);
        // The thumbnail reads the file on the framework's thumbnail thread; wait for it, not for time.
        auto& thumbnail = slicer.getThumbnail();
        for (int i = 0; i < 500 && ! thumbnail.isFullyLoaded(); ++i)
            juce::Thread::sleep (10);
    }

    /** The box after two frames: the thumbnail's loaded frame, then the node's state. */
    juce::Image shot (const juce::String& name)
    {
        box.animationTick (1.0f / 60.0f);
        box.animationTick (1.0f / 60.0f);
        const auto image = snapshotOf (box);
        saveShot (image, "SlicerNodeComponent", name);
        return image;
    }

    static juce::Colour shade() { return LF::getSurfaceColour().overlaidWith (LF::getNodeColour (8).withAlpha (0.35f)); }
    static juce::Colour line() { return LF::getSurfaceColour().overlaidWith (LF::getNodeColour (8).withAlpha (0.6f)); }
    /** A column of the overlay rows, above the waveform's line. */
    static juce::Rectangle<int> column (int x) { return { x, 32, 1, 10 }; }

    ScopedTempDirectory temp;
    Slicer slicer;
    SlicerNodeComponent box { &slicer };
};
} // namespace

TEST_F (SlicerBox, SizeColourAndAnAudioInputOnPortOne)
{
    EXPECT_EQ (box.getWidth(), 160);
    EXPECT_EQ (box.getHeight(), 110);
    EXPECT_EQ (box.getNodeColour(), LF::getNodeColour (8));
    ASSERT_EQ (box.getNumInputPorts(), 2);
    EXPECT_EQ (box.getNumOutputPorts(), 1);
    EXPECT_FLOAT_EQ (box.getInputPortPosition (0).y, 110.0f / 3.0f);
    EXPECT_FLOAT_EQ (box.getInputPortPosition (1).y, 220.0f / 3.0f);
    EXPECT_EQ (box.getInputPortRingColour (0), NodeComponent::signalTypeToColour (CompositionNode::SignalType::Midi));
    EXPECT_EQ (box.getInputPortRingColour (1), NodeComponent::signalTypeToColour (CompositionNode::SignalType::Audio));
}

// Markers at samples 650, 3,550, 7,050 and 10,550 fall on pixel centres 16.5, 45.5, 80.5 and 115.5.
TEST_F (SlicerBox, ShadesTheSoundingSlicesAndDrawsALineFromTheSecondMarker)
{
    ASSERT_TRUE (slicer.getThumbnail().isFullyLoaded());
    slicer.sliceMarkers = { 650, 3550, 7050, 10550 };

    struct Case { const char* name; int slice; int shadedFrom, shadedTo; };
    const Case cases[] = {
        { "slice 2 from marker 2 to marker 3", 2, 81, 114 },
        { "the last slice runs to the end of the audio", 3, 116, 149 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        slicer.activeSliceMask = std::uint64_t { 1 } << c.slice;
        const auto image = shot (c.name);
        EXPECT_TRUE (regionHolds (image, column (c.shadedFrom), shade(), 4));
        EXPECT_TRUE (regionHolds (image, column (c.shadedTo), shade(), 4));
        EXPECT_TRUE (regionHolds (image, column ((c.shadedFrom + c.shadedTo) / 2), shade(), 4));
        EXPECT_TRUE (regionLacks (image, column (c.shadedFrom - 3), shade(), 4));   // the slice before
        EXPECT_TRUE (regionLacks (image, column (62), shade(), 4));                 // slice 1
        EXPECT_TRUE (regionLacks (image, column (c.shadedTo + 3), shade(), 4));     // after it, or the frame
    }

    slicer.activeSliceMask = 0;
    const auto image = shot ("markers, nothing sounding");
    for (int x : { 45, 80, 115 })
        EXPECT_TRUE (regionHolds (image, column (x), line(), 6)) << x;
    EXPECT_TRUE (regionLacks (image, { 15, 32, 3, 10 }, line(), 20));   // the first marker has none
    EXPECT_TRUE (regionLacks (image, { 10, 32, 140, 10 }, shade(), 4));
}

// Markers at 50 + 200 i: slice i spans pixels 10.5 + 2 i to 12.5 + 2 i, lines on even pixels.
TEST_F (SlicerBox, SeventyMarkersShadeTheFirstSixtyFourSlicesAndLineEveryMarker)
{
    slicer.sliceMarkers.clear();
    for (int i = 0; i < 70; ++i)
        slicer.sliceMarkers.push_back (50 + 200 * i);
    slicer.activeSliceMask = std::numeric_limits<std::uint64_t>::max();
    const auto image = shot ("70 markers, all sounding");

    EXPECT_TRUE (regionHolds (image, column (13), shade(), 4));    // slice 1
    EXPECT_TRUE (regionHolds (image, column (137), shade(), 4));   // slice 63
    for (int x : { 139, 141, 145, 147 })                           // slices 64 to 69
        EXPECT_TRUE (regionLacks (image, column (x), shade(), 6)) << x;
    for (int x : { 142, 148 })                                     // markers 66 and 69
        EXPECT_TRUE (regionHolds (image, column (x), line(), 6)) << x;
}

TEST_F (SlicerBox, NoAudioOrNoMarkersShowNoOverlay)
{
    struct Case { const char* name; bool audio; bool markers; };
    const Case cases[] = {
        { "no thumbnail", false, true },
        { "audio without markers", true, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Slicer other;
        if (c.audio)
            other.loadAudioFile (temp.getFolder().getChildFile ("quiet.wav"));
        for (int i = 0; i < 500 && c.audio && ! other.getThumbnail().isFullyLoaded(); ++i)
            juce::Thread::sleep (10);
        if (c.markers)
            other.sliceMarkers = { 0, 5000 };
        other.activeSliceMask = 3;
        SlicerNodeComponent otherBox (&other);
        otherBox.animationTick (1.0f / 60.0f);
        otherBox.animationTick (1.0f / 60.0f);
        const auto image = snapshotOf (otherBox);
        saveShot (image, "SlicerNodeComponent", c.name);
        // "No Audio" in place of the waveform, whose line runs along the middle.
        EXPECT_EQ (inkCount (image, { 12, 62, 30, 10 }, LF::getSurfaceColour(), 10) > 0, c.audio);
        if (! c.audio)
        {
            EXPECT_TRUE (regionHolds (image, { 55, 60, 50, 14 }, LF::getDimTextColour(), 40));
        }
        EXPECT_TRUE (regionLacks (image, { 10, 32, 140, 10 }, shade(), 4));
        EXPECT_TRUE (regionLacks (image, { 10, 32, 140, 10 }, line(), 6));
    }
}

TEST_F (SlicerBox, RepaintsWhileASliceSoundsAndPulsesOnEveryNote)
{
    box.setVisible (true);   // a hidden component drops its repaints
    auto& repaints = RepaintCounter::installOn (box);
    box.animationTick (1.0f / 60.0f);   // the thumbnail's loaded frame
    repaints.reset();

    box.animationTick (1.0f / 60.0f);
    EXPECT_EQ (repaints.count(), 0);   // silent and idle

    slicer.activeSliceMask = 1;
    box.animationTick (1.0f / 60.0f);
    box.animationTick (1.0f / 60.0f);
    EXPECT_EQ (repaints.count(), 1);   // when the sounding slices change, not while they stay
    slicer.activeSliceMask = 2;
    box.animationTick (1.0f / 60.0f);
    EXPECT_EQ (repaints.count(), 2);
    EXPECT_EQ (box.getActivityPulse(), 0.0f);

    slicer.activeSliceMask = 0;
    NoteEvent on;
    on.noteOn = true;
    on.note.velocity = 1.0f;
    slicer.receiveNoteEvent (on);
    repaints.reset();
    box.animationTick (1.0f / 60.0f);
    EXPECT_GT (box.getActivityPulse(), 0.9f);
    EXPECT_GE (repaints.count(), 1);
}

TEST_F (SlicerBox, DamagedMarkersStayInsideTheContent)
{
    // Out of order, below 0 and far past the audio, as a damaged file may hold them.
    slicer.sliceMarkers = { 0, 8000, 2000, -7, 1000000000000000LL };
    slicer.activeSliceMask = std::numeric_limits<std::uint64_t>::max();
    const auto image = shot ("damaged markers");
    const auto shaded = inkBounds (image, { 11, 32, 146, 10 }, LF::getSurfaceColour(), 4);
    EXPECT_EQ (shaded.getX(), 11);       // slice 0 from the content's left edge
    EXPECT_EQ (shaded.getRight(), 150);  // the one reaching far past the audio ends at the right edge

    SlicerNodeComponent empty (nullptr);
    empty.animationTick (1.0f / 60.0f);
    EXPECT_TRUE (regionHolds (snapshotOf (empty), empty.getLocalBounds().reduced (40), LF::getSurfaceColour(), 2));
}
} // namespace zarpo
