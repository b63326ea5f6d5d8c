/*
 * Exercises the performance page against a real song project: transport readouts, scene pads,
 * macro rows, mixer strips, their meters and the report on slow paints. Most tests set up nodes,
 * macros or scenes first and then attach the project, which builds the rows and strips. From then
 * on uiFrameTick carries outside changes to the controls, and the controls write back at once.
 * Scene changes reach the pads through posted messages, which a test has to deliver itself.
 * Several tests remove a source or track while the page still shows it, which the page must
 * survive.
 */
#include "ui/views/PerformanceView.h"

#include "composition/Waveform.h"
#include "engine/Edit.h"
#include "engine/plugins/LevelMeterPlugin.h"
#include "engine/plugins/VolumeAndPanPlugin.h"
#include "modulation/MacroKnobSource.h"
#include "modulation/ModulationMatrix.h"
#include "ui/common/UiFrameClock.h"
#include "ui/lookandfeel/ZarpoLookAndFeel.h"
#include "ui/support/PixelProbe.h"
#include "ui/support/RepaintRecorder.h"
#include "ui/support/ScopedLookAndFeel.h"
#include "ui/support/SyntheticInput.h"
#include "ui/support/UiSnapshot.h"
#include "support/ProgramLog.h"
#include "support/SongProject.h"

#include <gtest/gtest.h>

namespace zarpo
{
using namespace zarpo::testing;
using LF = ZarpoLookAndFeel;

namespace
{
class PerformanceViewTest : public ::testing::Test
{
protected:
    PerformanceViewTest() { view.setSize (1200, 800); }
    // Detaches the view while the project still exists; the members are destroyed only after this
    // body has run.
    ~PerformanceViewTest() override { view.setProject (nullptr); }

    ZarpoProject& project() { return *song.project; }
    // Adds a named synth on a Mixer channel without telling the view. Call it before show(), or
    // rebuild the strips afterwards.
    PluginNode* synthOn (int channel, const juce::String& name)
    {
        auto* synth = project().loadInternalPluginAsNode ("zelzel");
        synth->name = name;
        EXPECT_TRUE (project().connectNodes (synth, song.mixer, 0, channel));
        return synth;
    }
    void show() { view.setProject (&project()); }

    // Declared first, so it is in place before the view is constructed and stays until the view
    // has been destroyed.
    ScopedLookAndFeel lookAndFeel;
    SongProject song;   // a melody synth on Mixer channel 0 and a drum rhythm without an instrument
    PerformanceView view;
};

const auto ctrlClick = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::ctrlModifier);
} // namespace

TEST_F (PerformanceViewTest, TransportReadoutsAndButtons)
{
    show();
    project().setTempo (120.4);
    // Beat 9.5 counts from zero with four beats to the bar: two whole bars make it bar 3, the 1.5
    // beats left make it beat 2, and the half beat is 480 of 960 ticks.
    project().getClock().startAtBeat (9.5);
    view.uiFrameTick();
    EXPECT_EQ (view.getTempoLabel().getText(), "120 BPM");
    EXPECT_EQ (view.getPositionLabel().getText(), "3:2.480");

    struct Row { double beat; const char* text; };
    // 7.999 checks that ticks are cut, not rounded up: 0.999 * 960 is 959.04 and reads 959, so the
    // display stays in bar 2 rather than running over.
    for (const auto& row : { Row { 0.0, "1:1.000" }, Row { 4.0, "2:1.000" }, Row { 7.999, "2:4.959" } })
    {
        SCOPED_TRACE (row.text);
        project().getClock().startAtBeat (row.beat);
        view.updateTransportDisplay();
        EXPECT_EQ (view.getPositionLabel().getText(), row.text);
    }

    clickButton (view.getStopButton());
    EXPECT_FALSE (project().isPlaying());
    clickButton (view.getPlayButton());
    EXPECT_TRUE (project().isPlaying());
    // Moves the clock on, so that a beat of zero afterwards is the button's doing.
    project().getClock().advanceManually (500.0);
    clickButton (view.getToStartButton());
    EXPECT_DOUBLE_EQ (project().getClock().getCurrentBeat(), 0.0);
    project().stop();
    EXPECT_EQ (view.getPlayButton().getButtonText(), juce::String::charToString (0xe037));
}

TEST_F (PerformanceViewTest, PadsTreatEveryButtonAlikeAndCtrlCaptures)
{
    show();
    auto& scenes = project().getSceneManager();
    // A Ctrl click on an empty pad captures a scene. Pads count from zero and default names from
    // one, so pad 2 makes "Scene 3".
    SyntheticMouse (view.getPad (2)).click ({ 20.0f, 20.0f }, ctrlClick);
    ASSERT_TRUE (scenes.isScenePopulated (2));
    EXPECT_EQ (scenes.getScene (2)->name, "Scene 3");
    // The pad's flags follow the scene manager through a posted message, so they are read only
    // once it has been delivered.
    deliverPostedMessages();
    EXPECT_TRUE (view.getPad (2).populated);
    EXPECT_TRUE (view.getPad (2).active);

    scenes.captureScene (5, project());
    deliverPostedMessages();
    SyntheticMouse (view.getPad (5)).click ({ 20.0f, 20.0f }, juce::ModifierKeys::rightButtonModifier);
    EXPECT_EQ (scenes.getActiveSceneIndex(), 5) << "a right click recalls";
    SyntheticMouse (view.getPad (9)).click ({ 20.0f, 20.0f }, juce::ModifierKeys::rightButtonModifier);
    EXPECT_FALSE (scenes.isScenePopulated (9)) << "an empty pad ignores a plain click";
    EXPECT_EQ (scenes.getActiveSceneIndex(), 5);

    view.setProject (nullptr);
    // With the project detached, even a Ctrl click must capture nothing. scenes is still valid,
    // since the project belongs to song and not to the view.
    view.handleScenePadClick (7, ctrlClick);
    EXPECT_FALSE (scenes.isScenePopulated (7));
}

TEST_F (PerformanceViewTest, MacroRowsFollowTheMatrixAndTheirSources)
{
    show();
    EXPECT_TRUE (view.getMacroRows().empty());
    EXPECT_TRUE (view.getNoMacrosLabel().isVisible());

    auto& matrix = project().getModulationMatrix();
    auto* a = matrix.addMacroKnob ("Tone");
    // An automation source placed between the knobs: the rows must skip it and keep the knobs in
    // matrix order, so that row 1 is "Space".
    matrix.addAutomation ("Not a macro");
    auto* b = matrix.addMacroKnob ("Space");
    auto* c = matrix.addMacroKnob ("Drive");
    b->value = 0.25f;
    view.refreshMacroKnobs();
    ASSERT_EQ (view.getMacroRows().size(), 3u);
    EXPECT_FALSE (view.getNoMacrosLabel().isVisible());
    const char* names[] = { "Tone", "Space", "Drive" };
    for (size_t i = 0; i < 3; ++i)
        EXPECT_EQ (view.getMacroRows()[i]->label->getText(), names[i]);
    auto& spaceSlider = *view.getMacroRows()[1]->slider;
    EXPECT_DOUBLE_EQ (spaceSlider.getValue(), 0.25);
    EXPECT_DOUBLE_EQ (spaceSlider.getInterval(), 0.001);

    // Changes made elsewhere move the slider within a frame, beyond 0.005 only.
    struct Row { float value; double shown; };
    // The first row is 0.004 away from the slider's 0.25, within the 0.005 band, so the slider
    // stays; the other two are well beyond it and are followed.
    for (const auto& row : { Row { 0.254f, 0.25 }, Row { 0.6f, 0.6 }, Row { 0.0f, 0.0 } })
    {
        SCOPED_TRACE (row.value);
        b->value = row.value;
        view.uiFrameTick();
        EXPECT_NEAR (spaceSlider.getValue(), row.shown, 1.0e-6);
    }
    view.getMacroRows()[0]->slider->setValue (0.7, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (a->value.load(), 0.7f);

    // A source removed while the page shows is skipped, never read.
    matrix.removeSource (c->id);
    view.getMacroRows()[2]->slider->setValue (0.9, juce::sendNotificationSync);
    view.uiFrameTick();
    snapshotOf (view);
}

TEST_F (PerformanceViewTest, StripsFindTheirTracksAndNames)
{
    auto* waveform = static_cast<Waveform*> (project().addNode (std::make_unique<Waveform>()));
    waveform->name = "Loop";
    ASSERT_TRUE (project().connectNodes (waveform, song.mixer, 0, 2));
    // If the project has given the waveform no track, one with the node's name is inserted, and
    // the strip is expected to find the same track as findTrackForNode.
    if (project().findTrackForNode (waveform) == nullptr)
        project().getEdit()->insertNewAudioTrack()->setName ("Loop");

    auto* lead = project().loadInternalPluginAsNode ("zelzel");
    lead->name = "Lead";
    auto* chorus = project().loadInternalEffectAsNode ("chorus");
    auto* reverb = project().loadInternalEffectAsNode ("reverb");
    // The chain is wired from the Mixer end backwards. With two effects in between, the strip has
    // to walk more than one step to reach the synth's name, while its track is that of the reverb,
    // the last node.
    ASSERT_TRUE (project().connectNodes (reverb, song.mixer, 0, 3));
    ASSERT_TRUE (project().connectNodes (chorus, reverb));
    ASSERT_TRUE (project().connectNodes (lead, chorus));
    show();

    const auto& strips = view.getStrips();
    ASSERT_EQ (strips.size(), 3u) << "the melody synth, the loop and the lead; the drums make no sound";
    EXPECT_EQ (strips[0]->name, "Melody Synth");
    EXPECT_EQ (strips[1]->name, "Loop");
    EXPECT_EQ (strips[1]->track.get(), project().findTrackForNode (waveform));
    EXPECT_EQ (strips[2]->name, "Lead");
    EXPECT_EQ (strips[2]->track.get(), project().findTrackForNode (reverb));

    // The fader drives the track's own volume stage, and follows it.
    auto* volume = strips[0]->track->getVolumePlugin();
    ASSERT_NE (volume, nullptr);
    strips[0]->fader->setValue (-12.0, juce::sendNotificationSync);
    EXPECT_NEAR (volume->getVolumeDb(), -12.0f, 0.05f);
    // Changed on the plug-in directly, so the fader can only learn of it from the frame tick that
    // follows.
    volume->setVolumeDb (-3.0f);
    view.uiFrameTick();
    EXPECT_NEAR (strips[0]->fader->getValue(), -3.0, 0.06);
}

TEST_F (PerformanceViewTest, MetersRiseByThreeTenthsAndPeaksFallByFivePercent)
{
    show();
    ASSERT_EQ (view.getStrips().size(), 1u);
    auto& strip = *view.getStrips()[0];
    auto* meter = strip.track->getLevelMeterPlugin();
    ASSERT_NE (meter, nullptr);
    juce::AudioBuffer<float> block (2, 64);
    struct Row { float gain; float level, peak; };
    // A gain of 0.5 is -6.0206 dB, or 0.8997 of a 60 dB scale, and the first frame takes 0.3 of
    // that, 0.270, for level and peak. After the silent block the level keeps 0.7 of it, 0.189,
    // and the peak 0.95, 0.256. The second row starts from what the first left, so their order
    // matters.
    const Row rows[] = {
        { 0.5f, 0.3f * (60.0f - 6.0206f) / 60.0f, 0.3f * (60.0f - 6.0206f) / 60.0f },   // -6 dB reads 0.9 of the scale
        { 0.0f, 0.7f * 0.3f * (60.0f - 6.0206f) / 60.0f, 0.95f * 0.3f * (60.0f - 6.0206f) / 60.0f },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.gain);
        for (int ch = 0; ch < 2; ++ch)
            juce::FloatVectorOperations::fill (block.getWritePointer (ch), row.gain, 64);
        // Feeds the meter's measurer by hand in place of a rendered block, so no audio engine has
        // to run.
        meter->measurer.processBuffer (block, 0, 64);
        view.uiFrameTick();
        EXPECT_NEAR (strip.levelLeft, row.level, 1.0e-3);
        EXPECT_NEAR (strip.peakLeft, row.peak, 1.0e-3);
        EXPECT_NEAR (strip.levelRight, row.level, 1.0e-3);
    }
}

TEST_F (PerformanceViewTest, AFrameRepaintsOnlyTheMetersThatMoved)
{
    show();
    view.setVisible (true);   // a hidden component asks for nothing
    ASSERT_EQ (view.getStrips().size(), 1u);
    auto* meter = view.getStrips()[0]->track->getLevelMeterPlugin();
    ASSERT_NE (meter, nullptr);
    // Lets the first frame settle before recording starts, so that repaints left over from showing
    // the page are not counted.
    view.uiFrameTick();
    auto& recorder = RepaintRecorder::installOn (view);
    for (int i = 0; i < 5; ++i)
        view.uiFrameTick();
    EXPECT_TRUE (recorder.areas().isEmpty());   // silent meters at rest

    juce::AudioBuffer<float> block (2, 64);
    for (int ch = 0; ch < 2; ++ch)
        juce::FloatVectorOperations::fill (block.getWritePointer (ch), 0.5f, 64);
    meter->measurer.processBuffer (block, 0, 64);
    view.uiFrameTick();
    // Taken before the view's cached image is cleared on the next line, which ends the recording.
    const auto areas = recorder.areas();
    view.setCachedComponentImage (nullptr);
    ASSERT_EQ (areas.size(), 1);
    EXPECT_EQ (areas[0], view.getMeterArea (0));
    // The repainted area must be under a twentieth of the view: 48,000 of its 960,000 pixels.
    EXPECT_LT (areas[0].getWidth() * areas[0].getHeight() * 20, view.getWidth() * view.getHeight());
}

TEST_F (PerformanceViewTest, StripWidthsAndFaders)
{
    // Grown before any wiring, so that channels up to 11 exist for the synths below. With the
    // melody synth on channel 0 that makes twelve strips.
    project().growMixerChannels (song.mixer);
    for (int ch = 1; ch < 12; ++ch)
        synthOn (ch, "Synth " + juce::String (ch));
    show();
    ASSERT_EQ (view.getStrips().size(), 12u);
    view.setSize (600, 700);
    // An even share would be (600 - 16) / 12, under 49 px, so the strips stop at their minimum of
    // 60.
    EXPECT_EQ (view.getStripWidth(), 60);
    for (const auto& strip : view.getStrips())
        EXPECT_FALSE (strip->fader->isVisible());
    saveShot (snapshotOf (view), "PerformanceView", "twelve-strips-600");

    // Eight strips: faders from 87 px a strip, the strips sharing the width inside 8 px margins.
    for (int ch = 8; ch < 12; ++ch)
        project().disconnectNodes (project().findNodeById (song.mixer->getInputs().back().sourceId), song.mixer);
    // The view keeps the strips it has built, so it is told to rebuild after the connections
    // change.
    view.rebuildMixerStrips();
    ASSERT_EQ (view.getStrips().size(), 8u);
    struct Row { int width; bool faders; };
    // The limit falls between neighbouring widths: (711 - 16) / 8 is 86.9, cut to 86, while (712 -
    // 16) / 8 is exactly 87.
    for (const auto& row : { Row { 711, false }, Row { 712, true }, Row { 1200, true } })
    {
        SCOPED_TRACE (row.width);
        view.setSize (row.width, 700);
        EXPECT_EQ (view.getStrips()[3]->fader->isVisible(), row.faders);
    }
    const auto& fader = *view.getStrips()[1]->fader;
    // At 1200 px a strip is (1200 - 16) / 8 = 148 wide, so the second starts at 156. Its fader
    // begins 70 px further in, at 226, and measures 72 by 154.
    EXPECT_EQ (fader.getBounds(), juce::Rectangle<int> (8 + 148 + 68 + 2, 500 + 22 + 18, 148 - 8 - 68, 200 - 28 - 18));
    EXPECT_LE (view.getStripBounds (7).getRight(), 1200 - 8);
    EXPECT_FALSE (view.getStripScrollBar().isVisible());
}

TEST_F (PerformanceViewTest, SixteenStripsEachShowWholeOrScrollIntoView)
{
    project().growMixerChannels (song.mixer);
    for (int ch = 1; ch < 16; ++ch)
        synthOn (ch, "Synth " + juce::String (ch));
    show();
    ASSERT_EQ (view.getStrips().size(), 16u);

    struct Row { int width; bool scrolls; };
    // Sixteen strips at the 60 px minimum need 960 px: the 584 px inside the margins at width 600
    // must scroll, while 984 px at width 1000 is enough.
    for (const auto& row : { Row { 600, true }, Row { 1000, false }, Row { 1920, false } })
    {
        SCOPED_TRACE (row.width);
        view.setSize (row.width, 700);
        const juce::Rectangle<int> area (8, 0, row.width - 16, 700);
        ASSERT_EQ (view.getStripScrollBar().isVisible(), row.scrolls);
        for (int k = 0; k < 16; ++k)
        {
            SCOPED_TRACE (k);
            // Adding the current scroll to the strip's x gives its place in the unscrolled row;
            // less the 8 px margin, that is the start that brings it to the left edge. At width
            // 600, strip 9 stands at 548 and asks for 540. The bar may stop sooner at its end, so
            // the check below asks for the strip to be in view, not for an exact place.
            if (row.scrolls && ! area.contains (view.getStripBounds (k)))
                view.getStripScrollBar().setCurrentRangeStart ((double) (view.getStripBounds (k).getX()
                                                                         + view.getStripScrollBar().getCurrentRangeStart() - 8.0),
                                                               juce::sendNotificationSync);
            EXPECT_TRUE (area.contains (view.getStripBounds (k))) << view.getStripBounds (k).toString();
            auto& fader = *view.getStrips()[(size_t) k]->fader;
            // Narrow strips hide their faders, so the bounds are checked just for those on show.
            if (fader.isVisible())
            {
                EXPECT_TRUE (area.contains (fader.getBounds())) << fader.getBounds().toString();
            }
        }
        if (row.scrolls)
            saveShot (snapshotOf (view), "PerformanceView", "sixteen-strips-600-scrolled");
    }
    saveShot (snapshotOf (view), "PerformanceView", "sixteen-strips-1920");
}

TEST_F (PerformanceViewTest, PlayIsLitWhilePlaying)
{
    show();
    project().play();
    view.uiFrameTick();
    EXPECT_TRUE (view.getPlayButton().getToggleState());
    // Taken before the stop below, so the picture holds the lit button.
    const auto lit = snapshotOf (view);
    const auto centre = view.getPlayButton().getBounds().getCentre();
    // Sampled 4 px in from the left edge, not at the centre, where the button's icon would cover
    // the fill.
    EXPECT_EQ (lit.getPixelAt (view.getPlayButton().getX() + 4, centre.y), LF::getAccentColour());
    project().stop();
    view.uiFrameTick();
    EXPECT_FALSE (view.getPlayButton().getToggleState());
}

TEST_F (PerformanceViewTest, GoneSourcesAndTracksAreSkipped)
{
    auto* extra = synthOn (1, "Bass");
    auto* macro = project().getModulationMatrix().addMacroKnob ("Cutoff");
    show();
    ASSERT_EQ (view.getStrips().size(), 2u);
    ASSERT_EQ (view.getMacroRows().size(), 1u);

    // The track and the macro's source go while the page still has a strip and a row for them.
    // Neither is rebuilt, so the edits, the frame and the paint that follow all meet a missing
    // target.
    auto* track = project().findTrackForNode (extra);
    project().getEdit()->deleteTrack (track);
    project().getModulationMatrix().removeSource (macro->id);
    view.getStrips()[1]->fader->setValue (-20.0, juce::sendNotificationSync);
    view.getMacroRows()[0]->slider->setValue (0.4, juce::sendNotificationSync);
    view.uiFrameTick();
    snapshotOf (view);
    EXPECT_FLOAT_EQ (view.getStrips()[1]->levelLeft, 0.0f);
}

TEST_F (PerformanceViewTest, SlowPaintsAreLoggedFromFourMilliseconds)
{
    show();
    struct Row { const char* name; double longestSeconds; bool logged; const char* line; };
    // Each row reports two paints, the one under test and one of 1 ms: 4000 and 1000 µs average
    // 2500, and 6000 and 1000 average 3500. The count of 2 in every line also shows that a frame
    // starts the tally again, even after a row that logged nothing.
    const Row rows[] = {
        { "just below", 0.003999, false, "" },
        { "at the limit", 0.004, true, "PerformanceView slow paint: max=4000.0\xc2\xb5s avg=2500.0\xc2\xb5s paints=2 slowest=(unknown)" },
        { "named", 0.006, true, "PerformanceView slow paint: max=6000.0\xc2\xb5s avg=3500.0\xc2\xb5s paints=2 slowest=Pads" },
    };
    // Pad 3 gets a name to report, while pad 5, used by the other rows, has none and is logged as
    // "(unknown)".
    view.getPad (3).setName ("Pads");
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        const int before = programLogCount ("PerformanceView slow paint");
        if (juce::String (row.name) == "named")
            view.getPaintCollector().componentPainted (view.getPad (3), row.longestSeconds);
        else
            view.getPaintCollector().componentPainted (view.getPad (5), row.longestSeconds);
        view.getPaintCollector().componentPainted (view, 0.001);
        // The frame tick writes the report; recording a paint alone does not.
        view.uiFrameTick();
        if (before < 0)
            continue;   // the log of this process cannot be read back
        EXPECT_EQ (programLogCount ("PerformanceView slow paint"), before + (row.logged ? 1 : 0));
        if (row.logged)
            EXPECT_TRUE (programLogContains (juce::String::fromUTF8 (row.line)));
    }
}

TEST_F (PerformanceViewTest, LateSceneCallsAfterTheViewIsGoneDoNothing)
{
    // A view of its own, since the test has to destroy it while a message is still queued.
    auto late = std::make_unique<PerformanceView>();
    late->setProject (&project());
    project().getSceneManager().captureScene (0, project());   // posts a refresh
    late.reset();
    // Delivers the refresh posted for the view just destroyed. Getting past this line without a
    // crash is the whole check.
    deliverPostedMessages();
    SUCCEED();
}

TEST_F (PerformanceViewTest, DemoPicture)
{
    // The list's first entry is a filler: channel 0 already has the melody synth, so the loop
    // reads from index 1.
    for (int ch = 1; ch < 8; ++ch)
        synthOn (ch, juce::StringArray { "", "Bass", "Pad", "Keys", "Pluck", "Arp", "Lead", "Choir" }[ch]);
    auto& matrix = project().getModulationMatrix();
    matrix.addMacroKnob ("Filter")->value = 0.3f;
    matrix.addMacroKnob ("Space")->value = 0.65f;
    matrix.addMacroKnob ("Drive")->value = 0.1f;
    auto& scenes = project().getSceneManager();
    // Scene 3 is left out to show an empty pad between full ones. Scene 4 is captured last, which
    // makes it the active pad whose colour is checked below.
    for (int i : { 0, 1, 2, 4 })
        scenes.captureScene (i, project());
    scenes.renameScene (0, "Intro");
    scenes.renameScene (1, "Verse");
    scenes.renameScene (2, "Chorus with a long name");
    show();
    view.setSize (1280, 800);
    deliverPostedMessages();
    // Some level on the first strips, so the meters show.
    juce::AudioBuffer<float> block (2, 64);
    for (size_t k = 0; k < 4; ++k)
        if (auto* meter = view.getStrips()[k]->track->getLevelMeterPlugin())
        {
            for (int ch = 0; ch < 2; ++ch)
                juce::FloatVectorOperations::fill (block.getWritePointer (ch), 0.2f + 0.25f * (float) k, 64);
            // Six frames bring a level to 1 - 0.7^6, about 88 % of its target; a single frame
            // would show just 30 %. The gains run from 0.2 to 0.95, so the four meters differ.
            for (int tick = 0; tick < 6; ++tick)
            {
                meter->measurer.processBuffer (block, 0, 64);
                view.uiFrameTick();
            }
        }
    ASSERT_EQ (view.getStrips().size(), 8u);
    ASSERT_EQ (view.getMacroRows().size(), 3u);
    const auto shot = snapshotOf (view);
    saveShot (shot, "PerformanceView", "demo");
    const auto activePad = view.getPad (4).getBounds().getCentre();
    // Sampled 12 px inside the pad's corner, clear of the middle; the centre point is used only in
    // the failure message.
    EXPECT_EQ (shot.getPixelAt (view.getPad (4).getX() + 12, view.getPad (4).getY() + 12), LF::getAccentColour())
        << activePad.toString();
    const auto headerPixel = shot.getPixelAt (700, 10);
    EXPECT_EQ (headerPixel, LF::getSurfaceColour().darker (0.1f));
}
TEST_F (PerformanceViewTest, ARunningCrossfadeKeepsTheFrameClockGoing)
{
    show();
    view.addToDesktop (0);
    view.setVisible (true);
    auto& scenes = project().getSceneManager();
    scenes.captureScene (0, project());
    scenes.captureScene (1, project());

    auto& clock = UiFrameClock::getInstance();
    // Ticks the clock until it stops and tells whether it did. The cap of 5000 turns a clock that
    // keeps running into a failed check instead of an endless loop.
    const auto stops = [&clock]
    {
        for (int n = 0; n < 5000 && clock.isRunning(); ++n)
            clock.tickForTesting();
        return ! clock.isRunning();
    };
    // With playback ruled out and the clock first brought to rest, a clock running later on must
    // be due to the crossfade.
    ASSERT_FALSE (project().isPlaying());
    EXPECT_TRUE (stops());

    scenes.startCrossfade (1, 4.0, project());
    ASSERT_TRUE (scenes.isCrossfading());
    EXPECT_TRUE (clock.isRunning());   // the fade's start woke it
    // Four times the ticks a wake lasts: were the wake alone holding the clock, it would have
    // stopped by now.
    for (int n = 0; n < 4 * UiFrameClock::wakeTicks; ++n)
        clock.tickForTesting();
    EXPECT_TRUE (clock.isRunning());

    scenes.cancelCrossfade();
    EXPECT_TRUE (stops());
    view.removeFromDesktop();
}
} // namespace zarpo
