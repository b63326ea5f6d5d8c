/*
 * Tests the EQ view through the band values it shares with the plug-in. Presses, drags, wheel
 * turns and menu choices on a band's node must change that band within its limits and report the
 * edit, and the readout, the combined curve and the painted nodes must follow the band. Most tests
 * work on band 2, the one band the fixture leaves on. One test renders audio on a second thread
 * during a drag, and the axis mappings are checked without a view.
 */
#include "MasteringFixture.h"

#include "ui/lookandfeel/ZarpoLookAndFeel.h"
#include "ui/support/MenuCapture.h"
#include "ui/support/PixelProbe.h"
#include "ui/support/SyntheticInput.h"
#include "ui/support/UiSnapshot.h"
#include "ui/views/MasteringEQView.h"

#include <atomic>
#include <cmath>
#include <thread>

namespace zarpo
{
namespace
{
using namespace zarpo::testing;
using Type = MasteringChainPlugin::EQBandType;

/** An EQ view of 600 x 240 on the chain, with band 2 a bell at 1 kHz, +6 dB, and the rest off. */
struct EQView : MasteringFixture
{
    EQView()
    {
        view.setSize (600, 240);
        view.setPlugin (chain);
        count (view);
        // The other bands are switched off so that the combined curve comes from band 2 alone.
        for (auto& band : chain->eqBands)
            band.enabled = false;
        setBand (2, Type::Peak, 1000.0f, 6.0f, 1.0f);
    }

    void setBand (int j, Type type, float hz, float dB, float q)
    {
        auto& b = chain->eqBands[(size_t) j];
        b.type = type;
        b.frequency = hz;
        b.gain = dB;
        b.q = q;
        b.enabled = true;
        // The filter works from coefficients derived from these values, so they are recomputed
        // after the last field is set. Called earlier, they would mix new and old values.
        chain->updateEQCoefficients (j);
    }

    MasteringEQView view;
};
} // namespace

TEST (MasteringAxes, FrequencyAndGainMappings)
{
    EXPECT_FLOAT_EQ (MasteringModuleView::freqToX (20.0f, 10.0f, 300.0f), 10.0f);
    EXPECT_NEAR (MasteringModuleView::freqToX (20000.0f, 10.0f, 300.0f), 310.0f, 1e-3f);
    // The frequency axis is logarithmic from 20 Hz to 20 kHz, so its middle is the geometric mean:
    // the square root of 20 * 20000 is 632.456 Hz.
    EXPECT_NEAR (MasteringModuleView::freqToX (632.456f, 0.0f, 300.0f), 150.0f, 1e-2f);
    EXPECT_NEAR (MasteringModuleView::xToFreq (150.0f, 0.0f, 300.0f), 632.456f, 1e-2f);
    EXPECT_FLOAT_EQ (MasteringModuleView::gainToY (24.0f, 5.0f, 48.0f), 5.0f);
    // Gain is linear, with +24 dB at the top and -24 dB at the bottom. Zero lies halfway, at 5 +
    // 48 / 2 = 29.
    EXPECT_FLOAT_EQ (MasteringModuleView::gainToY (0.0f, 5.0f, 48.0f), 29.0f);
    EXPECT_FLOAT_EQ (MasteringModuleView::yToGain (53.0f, 5.0f, 48.0f), -24.0f);
    EXPECT_EQ (MasteringModuleView::frequencyText (2500.0f), "2.5 kHz");
    EXPECT_EQ (MasteringModuleView::frequencyText (440.4f), "440 Hz");
}

TEST_F (EQView, APressFarFromEveryNodeDragsNothing)
{
    const auto node = view.getNodePosition (2);
    SyntheticMouse mouse (view);
    // A node is caught up to and including 20 pixels away: 21 misses and 20, tried below, hits.
    // Even a press and release without a drag counts as one edit.
    mouse.press (node.translated (21.0f, 0.0f));
    EXPECT_EQ (view.getDraggedBand(), -1);
    mouse.drag ({ 10.0f, 10.0f });
    mouse.release ({ 10.0f, 10.0f });
    EXPECT_FLOAT_EQ (chain->eqBands[2].frequency, 1000.0f);
    EXPECT_EQ (editsNow, 0);

    mouse.press (node.translated (20.0f, 0.0f));
    EXPECT_EQ (view.getDraggedBand(), 2);
    mouse.release (node);
    EXPECT_EQ (editsNow, 1);
}

TEST_F (EQView, DragsStayInsideTheLimitsAndPassesStayOnTheZeroLine)
{
    struct Case { const char* name; Type type; juce::Point<float> to; float hz, dB; };
    // The bell is held at the corners of the range, 20 Hz to 20 kHz and +24 to -24 dB. A pass
    // filter follows the mouse sideways only: x 300 of 600 gives 632.456 Hz while its stored 6 dB
    // stays, and its node stays at y 120, the 0 dB line.
    const Case cases[] = {
        { "bell far up-left", Type::Peak, { -500.0f, -500.0f }, 20.0f, 24.0f },
        { "bell far down-right", Type::Peak, { 5000.0f, 5000.0f }, 20000.0f, -24.0f },
        { "high-pass keeps no gain", Type::HighPass, { 300.0f, 0.0f }, 632.456f, 6.0f },
        { "low-pass keeps no gain", Type::LowPass, { 0.0f, 240.0f }, 20.0f, 6.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        setBand (2, c.type, 1000.0f, 6.0f, 1.0f);
        SyntheticMouse mouse (view);
        mouse.press (view.getNodePosition (2));
        mouse.drag (c.to);
        EXPECT_NEAR (chain->eqBands[2].frequency, c.hz, c.hz * 1e-4f);
        EXPECT_FLOAT_EQ (chain->eqBands[2].gain, c.dB);
        if (c.type == Type::HighPass || c.type == Type::LowPass)
            EXPECT_FLOAT_EQ (view.getNodePosition (2).y, 120.0f);
        mouse.release (c.to);
    }
}

TEST_F (EQView, WheelQStopsAtItsLimitsAndDoubleClickSwitchesTheBand)
{
    SyntheticMouse mouse (view);
    const auto node = view.getNodePosition (2);
    mouse.wheel (node, 1.0f);
    EXPECT_FLOAT_EQ (chain->eqBands[2].q, 1.5f);
    for (int i = 0; i < 40; ++i)
        mouse.wheel (node, 1.0f);
    EXPECT_FLOAT_EQ (chain->eqBands[2].q, 10.0f);
    for (int i = 0; i < 40; ++i)
        mouse.wheel (node, -1.0f);
    EXPECT_FLOAT_EQ (chain->eqBands[2].q, 0.1f);
    // One notch, then 40 up and 40 down. Notches that turn against a limit are counted too, and
    // all of them arrive as edits that may wait.
    EXPECT_EQ (editsLater, 81);

    // The bell reaches +6 dB at its centre. Asking for more than 5 leaves room for curve points
    // that miss the exact peak.
    const auto boosted = view.combinedResponseDb();
    EXPECT_GT (*std::max_element (boosted.begin(), boosted.end()), 5.0f);
    mouse.doubleClick (node);
    EXPECT_FALSE (chain->eqBands[2].enabled);
    const auto flat = view.combinedResponseDb();
    EXPECT_NEAR (*std::max_element (flat.begin(), flat.end()), 0.0f, 1e-3f);   // a disabled band adds nothing
    EXPECT_EQ (editsNow, 3);   // the double-click, and the release of each of its two presses on the node
}

TEST_F (EQView, RightPressOffersTheFiveTypesNearABandOnly)
{
    MenuCapture menus;
    SyntheticMouse mouse (view);
    // Band 2 has its node near (340, 90): 1 kHz is log10(50) / 3 of the 600 pixels, and +6 dB is a
    // quarter of the way from y 120 to the top. This press is far outside its reach.
    mouse.press ({ 5.0f, 5.0f }, juce::ModifierKeys::rightButtonModifier);
    EXPECT_EQ (menus.count(), 0);
    mouse.press (view.getNodePosition (2), juce::ModifierKeys::rightButtonModifier);
    ASSERT_EQ (menus.count(), 1);
    EXPECT_EQ (menus.lastTexts(), juce::StringArray ({ "High Pass", "Low Shelf", "Bell", "High Shelf", "Low Pass" }));
    // Ids count from 1 in the order of the rows, so 1 is High Pass.
    menus.choose (1);
    EXPECT_EQ (chain->eqBands[2].type.load(), Type::HighPass);
    EXPECT_EQ (editsNow, 1);
}

TEST_F (EQView, TheReadoutNamesFrequencyGainAndQ)
{
    setBand (2, Type::Peak, 2500.0f, 3.0f, 1.2f);
    EXPECT_EQ (view.readoutText (2), "2.5 kHz  +3.0 dB  Q 1.2");
    // A pass filter has no use for gain, so the readout leaves it out although the band still
    // stores 3 dB.
    setBand (2, Type::HighPass, 80.0f, 3.0f, 0.7f);
    EXPECT_EQ (view.readoutText (2), "80 Hz  Q 0.7");
}

TEST_F (EQView, ADragOnAViewOfNoSizeChangesNothing)
{
    // Turning a position into frequency and gain divides by the width and height, both zero here.
    // The band must keep its values and not take a NaN.
    view.setSize (0, 0);
    SyntheticMouse mouse (view);
    mouse.press ({ 0.0f, 0.0f });
    mouse.drag ({ 3.0f, 3.0f });
    EXPECT_FLOAT_EQ (chain->eqBands[2].frequency, 1000.0f);
    EXPECT_TRUE (std::isfinite (chain->eqBands[2].gain.load()));
    mouse.release ({ 3.0f, 3.0f });
}

TEST_F (EQView, ARenderWhileABandIsDraggedStaysFinite)
{
    // The audio thread renders the chain while the message thread drags a band: they share the
    // band values and the coefficient slots, and nothing else.
    chain->initialise ({ 44100.0, 256, false });
    // The audio thread captures these by reference, so they are atomic and must outlive it.
    std::atomic<bool> done { false };
    std::atomic<int> blocks { 0 };
    std::atomic<bool> finite { true };
    std::thread audio ([&]
    {
        juce::AudioBuffer<float> buffer (2, 256);
        // At least four blocks are rendered even if the drag is over before the thread gets going.
        while (! done.load() || blocks.load() < 4)
        {
            // The chain renders in place, so the input is written afresh for each block. Otherwise
            // a block would process the output of the last one.
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < 256; ++i)
                    buffer.setSample (c, i, 0.25f * std::sin (0.05f * (float) i));
            engine::PluginRenderContext rc;
            rc.destBuffer = &buffer;
            rc.bufferStartSample = 0;
            rc.bufferNumSamples = 256;
            chain->applyToBuffer (rc);
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < 256; ++i)
                    if (! std::isfinite (buffer.getSample (c, i)))
                        finite = false;
            ++blocks;
        }
    });
    SyntheticMouse mouse (view);
    mouse.press (view.getNodePosition (2));
    // In 200 steps x crosses the view once, from 0 to 597, while y wraps at 240 nearly six times,
    // so the gain keeps making large jumps.
    for (int step = 0; step < 200; ++step)
        mouse.drag ({ (float) (step * 3 % 600), (float) (step * 7 % 240) });
    mouse.release ({ 300.0f, 120.0f });
    done = true;
    // The join comes before the result is read and before the captured locals go away. A
    // std::thread destroyed while still joinable ends the program.
    audio.join();
    EXPECT_TRUE (finite.load());
    EXPECT_EQ (editsNow, 1);
}

TEST_F (EQView, PaintShowsNodesAndTheCurveOnlyWithAPlugin)
{
    using LF = ZarpoLookAndFeel;
    // The position is taken while the plug-in is connected, because it comes from the band. The
    // same square is searched again after the plug-in is removed.
    const auto node = view.getNodePosition (2).toInt();
    const auto withPlugin = snapshotOf (view);
    saveShot (withPlugin, "MasteringEQView", "bell");
    EXPECT_TRUE (regionHolds (withPlugin, juce::Rectangle<int> (12, 12).withCentre (node), MasteringEQView::getBandColour (2), 60));
    // These 100 pixels cover 20 to about 63 Hz, far enough below the bell for the curve to lie
    // near y 120.
    EXPECT_TRUE (regionHolds (withPlugin, { 0, 100, 100, 40 }, LF::getScopeTrace(), 30));   // the combined curve on 0 dB

    view.setPlugin (nullptr);
    const auto without = snapshotOf (view);
    EXPECT_TRUE (regionLacks (without, juce::Rectangle<int> (12, 12).withCentre (node), MasteringEQView::getBandColour (2), 20));
}
} // namespace zarpo
