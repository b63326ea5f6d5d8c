/*
 * Drives the mastering panel on a real chain plug-in and checks both directions between them.
 * Clicks on tabs, switches and preset rows must reach the plug-in, and plug-in state must show in
 * the panel once it is connected. Audio goes in through the plug-in's analysis FIFO, and a UI tick
 * takes it out in blocks of 1024 for the analyser. The remaining tests check where the tabs,
 * buttons and module views lie.
 */
#include "MasteringFixture.h"

#include "ui/support/MenuCapture.h"
#include "ui/support/SyntheticInput.h"
#include "ui/views/MasteringChainPanel.h"
#include "ui/views/MasteringEQView.h"
#include "ui/views/MasteringMaximizerView.h"

#include <cmath>

namespace zarpo
{
namespace
{
using namespace zarpo::testing;

struct ChainPanel : MasteringFixture
{
    ChainPanel()
    {
        panel.setSize (900, 330);
        // The panel's callback has its own name, so the fixture's count() cannot connect it. The
        // same two counters are used: true means an edit to act on now, false one that may wait.
        panel.onMasteringEdited = [this] (bool now) { (now ? editsNow : editsLater)++; };
    }

    /** Fills the analysis FIFO as the audio thread would, with a sine of the frequency. */
    void feed (int samples, float hz)
    {
        juce::AudioBuffer<float> block (2, samples);
        // The phase runs on from the frames fed before, so two feeds join into one unbroken sine
        // and the join adds no click to the spectrum.
        for (int i = 0; i < samples; ++i)
            for (int c = 0; c < 2; ++c)
                block.setSample (c, i, 0.5f * std::sin (2.0f * juce::MathConstants<float>::pi * hz * (float) (written + i) / 44100.0f));
        written += samples;
        int s1, n1, s2, n2;
        // The free space may wrap round the end of the ring, so it comes as two pieces: n1 frames
        // at s1, then n2 frames at s2. The reader sees them after finishedWrite, which is why the
        // samples are copied first.
        chain->analysisFifo.prepareToWrite (samples, s1, n1, s2, n2);
        for (int c = 0; c < 2; ++c)
        {
            chain->analysisBuffer.copyFrom (c, s1, block, c, 0, n1);
            if (n2 > 0)
                chain->analysisBuffer.copyFrom (c, s2, block, c, n1, n2);
        }
        chain->analysisFifo.finishedWrite (n1 + n2);
    }

    // Declared in the derived struct, so it is destroyed before the project in the base that holds
    // the plug-in it points to.
    MasteringChainPanel panel;
    int written = 0;
};
} // namespace

TEST_F (ChainPanel, TheFeedIsOffOnTheMaximizerTabAndWithoutAPlugin)
{
    EXPECT_EQ (panel.getSelectedTab(), 0);
    panel.setPlugin (chain);
    EXPECT_TRUE (chain->analysisEnabled);
    clickButton (panel.getTabButton (3));
    EXPECT_FALSE (chain->analysisEnabled);
    EXPECT_TRUE (panel.getView (3).isVisible());
    EXPECT_FALSE (panel.getView (0).isVisible());
    EXPECT_TRUE (panel.getBypassSwitch (3).isVisible());
    EXPECT_FALSE (panel.getPresetButton (0).isVisible());
    clickButton (panel.getTabButton (1));
    EXPECT_TRUE (chain->analysisEnabled);
    // An index past the last tab is limited to the last one, so 9 selects tab 3.
    panel.selectTab (9);
    EXPECT_EQ (panel.getSelectedTab(), 3);

    // Tab 0 turns the feed on again. From the maximizer tab the feed would be off already, and the
    // check after removing the plug-in would prove nothing.
    panel.selectTab (0);
    panel.setPlugin (nullptr);
    EXPECT_FALSE (chain->analysisEnabled);
    EXPECT_EQ (panel.getView (0).getPlugin(), nullptr);
}

TEST_F (ChainPanel, SwitchesAreReadFromThePluginAndWriteIt)
{
    // The state is set before the plug-in is connected, so the switches can show it only if
    // setPlugin reads it. Switch 2 belongs to Dynamics and switch 0 to EQ.
    chain->setStageBypassed (MasteringChainPlugin::Stage::Dynamics, true);
    chain->globalBypassed = true;
    panel.setPlugin (chain);
    EXPECT_TRUE (panel.getBypassSwitch (2).getToggleState());
    EXPECT_FALSE (panel.getBypassSwitch (0).getToggleState());
    EXPECT_TRUE (panel.getChainBypassButton().getToggleState());

    clickButton (panel.getBypassSwitch (0));
    EXPECT_TRUE (chain->isStageBypassed (MasteringChainPlugin::Stage::EQ));
    clickButton (panel.getChainBypassButton());
    EXPECT_FALSE (chain->globalBypassed);
    EXPECT_EQ (editsNow, 2);
}

TEST_F (ChainPanel, PresetMenusOfferTheTenNamesAndApplyTheChosenRow)
{
    panel.setPlugin (chain);
    MenuCapture menus;
    struct Case { int tab; const char* first; const char* last; };
    const Case cases[] = { { 0, "Transparent", "Smiley Curve" }, { 1, "Natural", "Mid Focus" },
                           { 2, "Gentle Glue", "Brick Wall" }, { 3, "Soft Limit", "Slam" } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.tab);
        panel.selectTab (c.tab);
        clickButton (panel.getPresetButton (c.tab));
        const auto texts = menus.lastTexts();
        ASSERT_EQ (texts.size(), 10);
        EXPECT_EQ (texts[0], c.first);
        EXPECT_EQ (texts[9], c.last);
        EXPECT_EQ (menus.last().target, &panel.getPresetButton (c.tab));
        menus.dismiss();
    }
    EXPECT_EQ (editsNow, 0);   // dismissed menus change nothing

    int count = 0;
    const auto* rows = MasteringChainPlugin::getMaximizerPresets (count);
    clickButton (panel.getPresetButton (3));
    // Menu ids count from 1 while the preset table counts from 0, so id 10 applies rows[9].
    menus.choose (10);
    EXPECT_FLOAT_EQ (chain->maximizerThreshold, rows[9].threshold);
    EXPECT_EQ (editsNow, 1);

    panel.setPlugin (nullptr);
    clickButton (panel.getPresetButton (3));
    // Four menus came from the loop and one from the chosen preset; the click without a plug-in
    // adds none.
    EXPECT_EQ (menus.count(), 5);   // nothing to offer without a plug-in
}

TEST_F (ChainPanel, TheTickAnalysesOnlyWholeBlocksAndOnlyTheNewest)
{
    panel.setPlugin (chain);
    feed (1000, 1000.0f);
    panel.uiFrameTick();
    EXPECT_EQ (chain->analysisFifo.getNumReady(), 1000);   // fewer than 1024: left waiting
    EXPECT_EQ (panel.getAnalyser().getBands()[51], 0.0f);

    // With the 1000 frames still waiting this makes 3100, which is three blocks of 1024 and 28
    // frames over. Less than a block may remain after the tick.
    feed (2100, 1000.0f);
    panel.uiFrameTick();
    EXPECT_LT (chain->analysisFifo.getNumReady(), 1024);
    const auto& bands = panel.getAnalyser().getBands();
    const auto loudest = std::max_element (bands.begin(), bands.end()) - bands.begin();
    // A bin is 44100 / 1024 = 43.07 Hz wide, so 1 kHz falls at 23.2.
    EXPECT_EQ (loudest, 51);   // 1 kHz at 44.1 kHz lies in bin 23, which band 51 averages with bin 24
}

TEST_F (ChainPanel, LayoutPlacesTabsBypassAndViews)
{
    // Four tabs share the 840 pixels left of the bypass button, 210 each, drawn 2 pixels in from
    // both sides: tab 3 starts at 3 * 210 + 2 = 632. The preset and bypass buttons lie on top of
    // the view's upper right corner, 4 pixels from its edges.
    EXPECT_EQ (panel.getTabButton (0).getBounds(), juce::Rectangle<int> (2, 4, 206, 24));
    EXPECT_EQ (panel.getTabButton (3).getBounds(), juce::Rectangle<int> (632, 4, 206, 24));
    EXPECT_EQ (panel.getChainBypassButton().getBounds(), juce::Rectangle<int> (844, 4, 52, 24));
    EXPECT_EQ (panel.getView (0).getBounds(), juce::Rectangle<int> (4, 36, 892, 290));
    EXPECT_EQ (panel.getBypassSwitch (0).getBounds(), juce::Rectangle<int> (870, 40, 22, 22));
    EXPECT_EQ (panel.getPresetButton (0).getBounds(), juce::Rectangle<int> (844, 40, 22, 22));
}

TEST_F (ChainPanel, TheMaximizersMeterCaptionsClearThePresetAndBypassButtons)
{
    for (const auto size : { juce::Point<int> (900, 330), juce::Point<int> (600, 200), juce::Point<int> (1600, 360) })
    {
        SCOPED_TRACE (size.toString());
        panel.setSize (size.x, size.y);
        auto& view = panel.getView (3);
        auto* maximizer = dynamic_cast<MasteringMaximizerView*> (&view);
        ASSERT_NE (maximizer, nullptr);
        // The columns are in the view's coordinates and the buttons in the panel's, so the view's
        // position is added before they are compared.
        const auto columns = maximizer->getMeterColumns().toNearestInt() + view.getPosition();
        EXPECT_FALSE (columns.intersects (panel.getPresetButton (3).getBounds())) << columns.toString();
        EXPECT_FALSE (columns.intersects (panel.getBypassSwitch (3).getBounds())) << columns.toString();
        EXPECT_GT (columns.getHeight(), 60);
    }
}
} // namespace zarpo
