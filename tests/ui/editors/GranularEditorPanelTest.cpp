/*
 * Tests the Granular node's docked panel from its controls inward: knobs, mode and envelope, the
 * audio display, the clip library, dropped files and saving. The fixture wires a panel to one node
 * and logs three callbacks into a single list, so a test can check their order as well as their
 * number. A successful load is expected to log "before", ahead of the rebuilding of the tracks,
 * and then "now". The display is judged by pixels: positions are worked out from the node's
 * parameters and looked up in a snapshot.
 */
#include "ui/editors/GranularEditorPanel.h"

#include "composition/Granular.h"
#include "composition/WaveClipLibrary.h"
#include "support/WaveFiles.h"
#include "ui/lookandfeel/ZarpoLookAndFeel.h"
#include "ui/support/FileChooserCapture.h"
#include "ui/support/MenuCapture.h"
#include "ui/support/PixelProbe.h"
#include "ui/support/ScopedLookAndFeel.h"
#include "ui/support/SyntheticInput.h"
#include "ui/support/UiSnapshot.h"
#include "ui/support/UiTestProject.h"

#include <gtest/gtest.h>

#include <cmath>

namespace zarpo
{
namespace
{
/** A project with one Granular node and its docked panel, wired as the window wires it. */
struct GranularPanelFixture : ::testing::Test
{
    // The panel member starts with a null node and gets the real one through setNode, after the
    // project and the callbacks are connected, so it does not load a node half wired.
    GranularPanelFixture()
    {
        node = dynamic_cast<Granular*> (setup->addNode (std::make_unique<Granular>()));
        node->name = "Grains";
        panel.project = setup.project.get();
        panel.onBeforeTracksRebuilt = [this] { calls.add ("before"); };
        panel.onNodeEdited = [this] (bool now) { calls.add (now ? "now" : "later"); };
        panel.onStatusMessage = [this] (const juce::String& text) { calls.add (text); };
        panel.setNode (node);
        panel.setSize (700, 230);
    }

    // Writes a mono sine at 44.1 kHz, one second long by default, into the test's home folder. A
    // failed write is noted with EXPECT because ASSERT cannot be used in a function that returns a
    // value.
    juce::File wave (const juce::String& name, int samples = 44100)
    {
        const auto file = setup.home.getFolder().getChildFile (name);
        EXPECT_TRUE (testing::writeWaveFile (file, 1, 44100.0, samples, [] (int, int i) { return 0.6f * std::sin (0.03f * (float) i); }));
        return file;
    }

    // Knobs go by their place in the row: 1 is the grain size and 4 the pitch, as the captions in
    // the first test show.
    ParamKnob& knob (int i) { return *panel.knobs[(size_t) i]; }

    testing::ScopedLookAndFeel lookAndFeel;
    testing::UiTestProject setup;
    Granular* node = nullptr;
    // Declared after setup, so it is destroyed while the project and its node still exist.
    GranularEditorPanel panel { nullptr };
    juce::StringArray calls;
};
} // namespace

TEST_F (GranularPanelFixture, ANewNodeShowsNoAudioAndTheKnobsAtTheNodesDefaults)
{
    // Parallel to captions: entry i of both arrays describes knob i.
    const double defaults[] = { 0.5, 80, 10, 0.1, 0, 0.5, 0, 1 };
    const char* captions[] = { "Position", "Grain Size", "Density", "Scatter", "Pitch", "Pan Spread", "Reverse", "Gain" };
    for (int i = 0; i < 8; ++i)
    {
        EXPECT_NEAR (knob (i).slider.getValue(), defaults[i], 1e-6) << captions[i];
        EXPECT_EQ (knob (i).captionLabel.getText(), captions[i]);
    }
    EXPECT_EQ (panel.modeButton.getButtonText(), "Free-Running");
    EXPECT_EQ (panel.envelopeBox.getText(), "Hann");
    EXPECT_EQ (panel.getPreferredHeight(), 230);

    // Layout: the display below the first separator, the knobs 60 wide in a row with 4 px gaps.
    const auto content = panel.getContentBounds();
    // The display covers 40 to 120 px below the content's top, and the knob row starts at 132,
    // which leaves 12 px between them.
    EXPECT_EQ (panel.display.getBounds(), juce::Rectangle<int> (content.getX(), content.getY() + 40, content.getWidth(), 80));
    EXPECT_EQ (knob (0).getBounds(), juce::Rectangle<int> (content.getX(), content.getY() + 132, 60, 54));
    EXPECT_EQ (knob (1).getX(), knob (0).getRight() + 4);
    EXPECT_EQ (panel.toolbar.getRight(), content.getRight());
    EXPECT_EQ (panel.wavButton.getRight(), panel.toolbar.getX() - 4);

    const auto shot = testing::snapshotOf (panel);
    testing::saveShot (shot, "GranularEditorPanel", "empty");
    // With no audio loaded the display must still paint something in the dim text colour; any
    // pixel near it is enough.
    EXPECT_GT (testing::countNear (shot, panel.display.getBounds(), ZarpoLookAndFeel::getDimTextColour(), 40), 0);
}

TEST_F (GranularPanelFixture, KnobsWriteTheNodeAndDoubleClickReturnsToTheTableDefault)
{
    knob (1).slider.setValue (200.0, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (node->findParam ("grainSize")->value, 200.0f);
    EXPECT_EQ (calls, juce::StringArray ("later"));

    // The double-click goes to the slider itself and must reach the node too, not only the knob.
    // 80 is the grain size a new node starts with.
    testing::SyntheticMouse (knob (1).slider).doubleClick ({ 20.0f, 20.0f });
    EXPECT_FLOAT_EQ (node->findParam ("grainSize")->value, 80.0f);
    EXPECT_EQ (knob (4).slider.getMinimum(), -24.0);
    EXPECT_EQ (knob (4).slider.getInterval(), 0.5);
}

// Mode 0 is free-running and 1 is triggered by MIDI. Each of the three switches has to log an
// immediate edit, where a knob move logs a later one.
TEST_F (GranularPanelFixture, TheModeButtonAndEnvelopeBoxSwitchWithImmediateSnapshots)
{
    testing::clickButton (panel.modeButton);
    EXPECT_EQ (node->granularMode.load(), 1);
    EXPECT_EQ (panel.modeButton.getButtonText(), "MIDI Triggered");
    testing::clickButton (panel.modeButton);
    EXPECT_EQ (node->granularMode.load(), 0);
    EXPECT_EQ (panel.modeButton.getButtonText(), "Free-Running");
    // Item ids start at 1 and envelope types at 0, so id 3 is stored as 2.
    panel.envelopeBox.setSelectedId (3, juce::sendNotificationSync);
    EXPECT_EQ (node->envelopeType.load(), 2);
    EXPECT_EQ (calls, juce::StringArray ({ "now", "now", "now" }));
}

TEST_F (GranularPanelFixture, TheDisplayDrawsTheScatterBandAndThePositionLine)
{
    panel.loadAudioFile (wave ("pad.wav"));
    const auto colour = ZarpoLookAndFeel::getNodeColour (11);
    const auto d = panel.display.getBounds();
    // The drawing area lies one pixel inside the display on either side; xAt maps a value from 0
    // to 1 onto a pixel column in it.
    const float areaLeft = (float) d.getX() + 1.0f, areaWidth = (float) d.getWidth() - 2.0f;
    auto xAt = [&] (float v) { return (int) std::lround (areaLeft + v * areaWidth); };
    // A strip three pixels high near the top edge, away from the grain dots around the middle.
    const juce::Rectangle<int> topRow (0, d.getY() + 2, panel.getWidth(), 3);

    struct Case
    {
        float position, scatter;
        float bandFrom, bandTo;   // 0 0: no band
    };
    // The band is as wide as the scatter, centred on the position and cut at the ends. 0.95 with
    // 0.3 would span 0.8 to 1.1 and stops at 1.0; 0.3 with 0.3 spans 0.15 to 0.45. A scatter of
    // 0.01 is too small to get a band.
    const Case cases[] = { { 0.95f, 0.3f, 0.8f, 1.0f }, { 0.5f, 0.01f, 0.0f, 0.0f }, { 0.3f, 0.3f, 0.15f, 0.45f } };
    for (const auto& c : cases)
    {
        node->setParamValue ("position", c.position);
        node->setParamValue ("scatter", c.scatter);
        const auto shot = testing::snapshotOf (panel);
        const auto band = colour.withAlpha (0.15f);
        // The line itself.
        EXPECT_TRUE (testing::regionHolds (shot, topRow.withX (xAt (c.position) - 1).withWidth (3), colour, 60)) << c.position;
        if (c.bandTo > c.bandFrom)
        {
            // One probe sits halfway between the band's left edge and the line, clear of both; the
            // other lies 6 px outside the band.
            const int inside = xAt ((c.bandFrom + c.position) / 2.0f);
            const int outside = xAt (c.bandFrom) - 6;
            const auto inPixel = shot.getPixelAt (inside, d.getY() + 3);
            const auto outPixel = shot.getPixelAt (outside, d.getY() + 3);
            EXPECT_NE (inPixel, outPixel) << "band edge at " << c.bandFrom;
            EXPECT_GT (inPixel.getRed() + inPixel.getGreen() + inPixel.getBlue(), 0) << (int) band.getAlpha();
        }
        else
        {
            // Without a band, points 8 and 30 px left of the line must look the same.
            EXPECT_EQ (shot.getPixelAt (xAt (c.position) - 8, d.getY() + 3), shot.getPixelAt (xAt (c.position) - 30, d.getY() + 3));
        }
    }

    // Grain dots from the node's mask, around the middle of the display.
    node->setParamValue ("position", 0.3f);
    node->setParamValue ("scatter", 0.3f);
    // Eight bits are set. The check below asks for only six dots' worth of pixels, about 20 each,
    // which leaves some slack.
    node->activeGrainMask.store (0b1011'0110'1101);
    const auto shot = testing::snapshotOf (panel);
    testing::saveShot (shot, "GranularEditorPanel", "position-0.3-scatter-0.3-grains");
    const juce::Rectangle<int> dots (xAt (0.15f) - 4, d.getCentreY() - 16, xAt (0.45f) - xAt (0.15f) + 8, 32);
    EXPECT_GE (testing::countNear (shot, dots, colour, 12), 6 * 20);
    node->activeGrainMask.store (0);
    // With the mask empty the same area must fall below the same limit, which shows that the line
    // and the band alone could not have passed the check above.
    EXPECT_LT (testing::countNear (testing::snapshotOf (panel), dots, colour, 12), 6 * 20);
}

TEST_F (GranularPanelFixture, ALibraryClipWhilePlayingRebuildsTheTracksUnderTheKeptNameAndPlaysOn)
{
    testing::MenuCapture menus;
    const auto& clips = WaveClipLibrary::getClips();
    ASSERT_FALSE (clips.empty());
    // Loads a clip once while playing and once while stopped; rebuilding the tracks must leave the
    // transport as it was in both cases.
    for (const bool playing : { true, false })
    {
        SCOPED_TRACE (playing);
        calls.clear();
        if (playing)
            setup->play();
        else
            setup->stop();
        ASSERT_EQ (setup->isPlaying(), playing);
        testing::clickButton (*panel.waveLibraryButton);
        EXPECT_EQ (menus.last().target, panel.waveLibraryButton);
        EXPECT_EQ ((size_t) menus.last().items.size(), clips.size());
        // Menu ids start at 1, so choosing 2 takes the clip at index 1.
        menus.choose (2);
        EXPECT_EQ (node->presetWaveId, clips[1].id);
        EXPECT_EQ (node->name, "Grains");
        EXPECT_EQ (calls, juce::StringArray ({ "before", "now" }));
        EXPECT_EQ (setup->isPlaying(), playing);
        EXPECT_NE (setup->findTrackForNode (node), nullptr);
        EXPECT_GT (node->getThumbnail().getTotalLength(), 0.0);
    }
    setup->stop();
}

TEST_F (GranularPanelFixture, RandomizingKeepsGainFreeRunningAndPitchWithinAFifth)
{
    // Gain and mode start away from their defaults of 1 and 0, so a gain that is kept and a mode
    // that is reset can be told from values nobody touched.
    node->setParamValue ("gain", 1.7f);
    node->granularMode.store (1);
    for (int i = 0; i < 40; ++i)
    {
        panel.randomizeWave();
        EXPECT_FLOAT_EQ (node->findParam ("gain")->value, 1.7f);
        EXPECT_EQ (node->granularMode.load(), 0);
        const float pitch = node->findParam ("pitch")->value;
        EXPECT_TRUE (pitch >= -7.0f && pitch <= 7.0f) << pitch;
        const float position = node->findParam ("position")->value;
        EXPECT_TRUE (position >= 0.1f && position <= 0.9f) << position;
        EXPECT_LE (node->findParam ("reverseProb")->value, 0.4f);
        EXPECT_LE (node->findParam ("scatter")->value, 0.5f);
        EXPECT_TRUE (node->envelopeType.load() >= 0 && node->envelopeType.load() <= 2);
        // The pitch knob moves in steps of 0.5, so it can show a value up to 0.25 away from the
        // node's; the extra 0.001 covers rounding.
        EXPECT_NEAR (knob (4).slider.getValue(), pitch, 0.251);
        EXPECT_EQ (node->name, "Grains");
        EXPECT_FALSE (node->presetWaveId.isEmpty());
    }
}

TEST_F (GranularPanelFixture, DropsLoadTheFirstAudioFileWhateverTheCase)
{
    const auto text = setup.home.getFolder().getChildFile ("notes.txt");
    ASSERT_TRUE (text.replaceWithText ("hello"));
    const auto mixed = wave ("Beat.WaV");
    // The text file comes first, so the load succeeds only if the panel skips it, and the odd
    // capitals show that the extension is matched without regard to case.
    const juce::StringArray dropped { text.getFullPathName(), mixed.getFullPathName() };

    EXPECT_TRUE (panel.isInterestedInFileDrag (dropped));
    EXPECT_FALSE (panel.isInterestedInFileDrag (juce::StringArray (text.getFullPathName())));
    panel.filesDropped (dropped, 10, 10);
    EXPECT_GT (node->getThumbnail().getTotalLength(), 0.0);
    EXPECT_EQ (calls, juce::StringArray ({ "before", "now" }));

    // A file no reader takes keeps the audio and the tracks, and says so.
    calls.clear();
    // The extension suggests audio, so the refusal has to come from reading the contents. Only the
    // status message may be logged: a "before" here would mean that the tracks were disturbed for
    // a load that failed.
    const auto bad = setup.home.getFolder().getChildFile ("broken.wav");
    ASSERT_TRUE (bad.replaceWithText ("not audio"));
    const auto kept = node->getAudioFile();
    panel.filesDropped (juce::StringArray (bad.getFullPathName()), 10, 10);
    EXPECT_EQ (node->getAudioFile(), kept);
    EXPECT_EQ (calls, juce::StringArray ("Failed to load audio: broken.wav"));
}

// The dialog opens only once there is audio, proposes a file named after the node, and writes
// under the .wav extension even if another one was chosen.
TEST_F (GranularPanelFixture, SavingProposesTheNodesNameAndWritesAWav)
{
    testing::FileChooserCapture choosers;
    panel.showSaveWavDialog();
    EXPECT_EQ (choosers.count(), 0);   // nothing to save yet

    panel.loadAudioFile (wave ("pad.wav", 4410));
    node->name = "kick";
    const auto target = setup.home.getFolder().getChildFile ("loop.aiff");
    // The answer is set up before the click, since the capture replies to the dialog that the
    // click opens.
    choosers.willChoose (target);
    testing::clickButton (panel.wavButton);
    ASSERT_EQ (choosers.count(), 1);
    EXPECT_EQ (choosers.last().request.title, "Save WAV File");
    EXPECT_EQ (choosers.last().request.pattern, "*.wav");
    EXPECT_EQ (choosers.last().request.startFile.getFileName(), "kick.wav");
    const auto written = setup.home.getFolder().getChildFile ("loop.wav");
    EXPECT_TRUE (written.existsAsFile());
    EXPECT_FALSE (target.existsAsFile());
    // A plain WAV header takes 44 bytes, so a larger file holds more than the header.
    EXPECT_GT (written.getSize(), 44);

    node->name = "";
    panel.showSaveWavDialog();
    EXPECT_EQ (choosers.last().request.startFile.getFileName(), "audio.wav");
}
} // namespace zarpo
