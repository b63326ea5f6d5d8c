#include "composition/Granular.h"
#include "support/WaveFiles.h"
#include "ui/canvas/GranularNodeComponent.h"
#include "ui/lookandfeel/ZarpoLookAndFeel.h"
#include "ui/support/PixelProbe.h"
#include "ui/support/RepaintCounter.h"
#include "ui/support/UiSnapshot.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

namespace zarpo
{
namespace
{
using namespace zarpo::testing;
using LF = ZarpoLookAndFeel;

/** A Granular node holding a second of silence, so its box's content (10, 30, 140, 74) shows a
    flat line at mid height and the overlays stand on the plain surface everywhere else. */
struct GranularBox : ::testing::Test
{
    GranularBox()
    {
        const auto file = temp.getFolder().getChildFile ("quiet.wav");
        writeWaveFile (file, 1, 14000.0, 14000, [] (int, int) { return 0.0f; });
        granular.loadAudioFile (file);
        // The thumbnail reads the file on the framework's thumbnail thread; wait for it, not for time.
        auto& thumbnail = granular.getThumbnail();
        for (int i = 0; i < 500 && ! thumbnail.isFullyLoaded(); ++i)
            juce::Thread::sleep (10);
    }

    juce::Image shot (const juce::String& name)
    {
        box.animationTick (1.0f / 60.0f);
        const auto image = snapshotOf (box);
        saveShot (image, "GranularNodeComponent", name);
        return image;
    }

    /** The centres of the runs of dot-coloured pixels along the dots' row (6 above the bottom of
        the content). */
    static std::vector<float> dotCentres (const juce::Image& image)
    {
        std::vector<float> centres;
        int runStart = -1;
        for (int x = 10; x <= 151; ++x)
        {
            const bool dot = x < 151 && coloursNear (image.getPixelAt (x, 97), LF::getNodeColour (11), 24);
            if (dot && runStart < 0)
                runStart = x;
            if (! dot && runStart >= 0)
            {
                centres.push_back (0.5f * (float) (runStart + x));
                runStart = -1;
            }
        }
        return centres;
    }

    /** The line at alpha 0.7, 1.5 wide: centred on a pixel edge (every case here) it covers three
        quarters of the pixel on either side. */
    static juce::Colour line() { return LF::getSurfaceColour().overlaidWith (LF::getNodeColour (11).withAlpha (0.7f * 0.75f)); }
    static juce::Rectangle<int> column (int x) { return { x - 1, 32, 3, 10 }; }

    ScopedTempDirectory temp;
    Granular granular;
    GranularNodeComponent box { &granular };
};
} // namespace

TEST_F (GranularBox, SizePortsAndColour)
{
    EXPECT_EQ (box.getWidth(), 160);
    EXPECT_EQ (box.getHeight(), 110);
    EXPECT_EQ (box.getNumInputPorts(), 1);
    EXPECT_EQ (box.getNumOutputPorts(), 1);
    EXPECT_EQ (box.getNodeColour(), LF::getNodeColour (11));
}

TEST_F (GranularBox, ThePositionLineFollowsTheModulatedValueWithinTheContent)
{
    ASSERT_TRUE (granular.getThumbnail().isFullyLoaded());
    auto* position = granular.findParam ("position");
    ASSERT_NE (position, nullptr);
    struct Case { const char* name; float value, modulation; int x; };
    const Case cases[] = {
        { "the default in the middle", 0.5f, 0.0f, 80 },
        { "modulated up a quarter", 0.5f, 0.25f, 115 },
        { "modulated past the end stops at the right edge", 0.9f, 0.5f, 150 },
        { "modulated below 0 stops at the left edge", 0.1f, -0.5f, 10 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        position->value = c.value;
        position->modulation = c.modulation;
        const auto image = shot (c.name);
        EXPECT_TRUE (regionHolds (image, column (c.x), line(), 6));
        for (int other : { 10, 45, 80, 115, 150 })
            if (other != c.x)
            {
                EXPECT_TRUE (regionLacks (image, column (other), line(), 30)) << other;
            }
    }

    // Without the parameter, no line; a value that is not a number draws none either.
    position->value = 0.5f;
    position->modulation = std::numeric_limits<float>::quiet_NaN();
    EXPECT_TRUE (regionLacks (shot ("position not a number"), { 10, 32, 140, 10 }, line(), 30));
    auto& params = granular.getParameters();
    params.erase (std::remove_if (params.begin(), params.end(), [] (const auto& p) { return p.id == "position"; }), params.end());
    EXPECT_TRUE (regionLacks (shot ("no position parameter"), { 10, 32, 140, 10 }, line(), 30));
}

TEST_F (GranularBox, ADotPerSoundingGrainUpToEight)
{
    granular.findParam ("position")->value = 0.0f;   // the line out of the dots' way
    struct Case { const char* name; std::uint64_t sounding; int dots; };
    const Case cases[] = {
        { "3 grains, 3 dots a quarter apart", std::uint64_t { 0b1011 } << 5, 3 },
        { "12 grains, 8 dots a ninth apart", std::uint64_t { 0xfff } << 40, 8 },
        { "all 64 grains", std::numeric_limits<std::uint64_t>::max(), 8 },
        { "none", 0, 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        granular.activeGrainMask = c.sounding;
        const auto centres = dotCentres (shot (c.name));
        ASSERT_EQ ((int) centres.size(), c.dots);
        for (int i = 0; i < c.dots; ++i)
            EXPECT_NEAR (centres[(size_t) i], 10.0f + 140.0f / (float) (c.dots + 1) * (float) (i + 1), 1.0f) << i;
    }
}

TEST_F (GranularBox, WithoutAudioOnlyTheTextShows)
{
    Granular silent;
    silent.activeGrainMask = 0b111;
    GranularNodeComponent silentBox (&silent);
    silentBox.animationTick (1.0f / 60.0f);
    const auto image = snapshotOf (silentBox);
    saveShot (image, "GranularNodeComponent", "no audio");
    EXPECT_TRUE (regionHolds (image, { 55, 60, 50, 14 }, LF::getDimTextColour(), 40));
    EXPECT_TRUE (dotCentres (image).empty());
    EXPECT_TRUE (regionLacks (image, column (80), line(), 30));

    GranularNodeComponent empty (nullptr);
    empty.animationTick (1.0f / 60.0f);
    EXPECT_TRUE (regionHolds (snapshotOf (empty), empty.getLocalBounds().reduced (40), LF::getSurfaceColour(), 2));
}

TEST_F (GranularBox, RepaintsWhileGrainsSoundAndPulsesOnTheFrameItsAudioArrives)
{
    // The frame the thumbnail completes on also takes the new note (the other audio boxes wait).
    NoteEvent on;
    on.noteOn = true;
    granular.receiveNoteEvent (on);
    box.setVisible (true);   // a hidden component drops its repaints
    auto& repaints = RepaintCounter::installOn (box);
    box.animationTick (1.0f / 60.0f);
    EXPECT_GT (box.getActivityPulse(), 0.9f);

    box.setActivityPulse (0.0f);
    box.animationTick (1.0f / 60.0f);
    repaints.reset();
    box.animationTick (1.0f / 60.0f);
    EXPECT_EQ (repaints.count(), 0);   // idle

    granular.activeGrainMask = 1;
    box.animationTick (1.0f / 60.0f);
    box.animationTick (1.0f / 60.0f);
    EXPECT_EQ (repaints.count(), 1);   // when the sounding grains change, not while they stay
    granular.activeGrainMask = 3;
    box.animationTick (1.0f / 60.0f);
    EXPECT_EQ (repaints.count(), 2);
    EXPECT_EQ (box.getActivityPulse(), 0.0f);
}
} // namespace zarpo
