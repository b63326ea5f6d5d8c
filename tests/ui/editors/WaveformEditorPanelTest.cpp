/*
 * Runs the waveform and slicer editor panels against a real test project and checks both the
 * edited node and the notifications that the panel sends. Each fixture adds a node to the project,
 * wires the panel's callbacks and then calls setNode; the callbacks append words to one shared
 * list, so a test can compare which notifications came and in what order. Tests that both panels
 * must pass are typed and run once per kind, while the rest use a waveform fixture whose loaded
 * file makes one beat equal one second. Mouse positions are worked out from beats, and some
 * results are checked on rendered pixels or on the written file.
 */
#include "ui/editors/WaveformEditorPanel.h"

#include "composition/ChildProcessRunner.h"
#include "composition/Slicer.h"
#include "composition/Waveform.h"
#include "support/WaveFiles.h"
#include "ui/editors/SlicerEditorPanel.h"
#include "ui/lookandfeel/ZarpoLookAndFeel.h"
#include "ui/support/FileChooserCapture.h"
#include "ui/support/PixelProbe.h"
#include "ui/support/ScopedLookAndFeel.h"
#include "ui/support/SyntheticInput.h"
#include "ui/support/UiSnapshot.h"
#include "ui/support/UiTestProject.h"

#include <gtest/gtest.h>

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>

namespace zarpo
{
namespace
{
// Ties a panel type to the node type it edits, because a typed test receives a single type
// parameter per run.
template <typename Panel, typename Node>
struct Kind
{
    using PanelType = Panel;
    using NodeType = Node;
};

/** A project with one audio node of the kind and its docked panel, wired as the window wires it. */
template <typename K>
class AudioEditorPanelTest : public ::testing::Test
{
protected:
    using Node = typename K::NodeType;

    // The callbacks are wired before setNode, so anything the panel reported while taking the node
    // would be recorded too. Tests compare the list without clearing it first, which means setNode
    // has to stay silent here.
    AudioEditorPanelTest()
    {
        // The project takes the node over through the unique_ptr; what is kept here is a plain
        // pointer that must not be deleted.
        node = dynamic_cast<Node*> (setup->addNode (std::make_unique<Node>()));
        panel.project = setup.project.get();
        panel.onBeforeTracksRebuilt = [this] { calls.add ("before"); };
        panel.onNodeEdited = [this] (bool immediate) { calls.add (immediate ? "edited now" : "edited"); };
        panel.onStatusMessage = [this] (const juce::String& text) { calls.add (text); };
        panel.onRecordArmChanged = [this] (CompositionNode* n, bool armed) { calls.add ((n == node ? "node " : "other ") + juce::String (armed ? "armed" : "released")); };
        panel.setNode (node);
    }

    // Writes half a second of mono sine: 22050 frames at 44100 Hz with a peak of 0.5. The check is
    // an EXPECT because gtest's ASSERT macros cannot be used in a function that returns a value.
    juce::File wave (const char* name)
    {
        const auto file = setup.home.getFolder().getChildFile (name);
        EXPECT_TRUE (testing::writeWaveFile (file, 1, 44100.0, 22050, [] (int, int i) { return 0.5f * std::sin (0.05f * (float) i); }));
        return file;
    }

    // Members are destroyed in reverse order, so the panel goes before the project and node it
    // points to, and the look and feel outlives them both. Keep this order when adding members.
    testing::ScopedLookAndFeel lookAndFeel;
    testing::UiTestProject setup;
    Node* node = nullptr;
    typename K::PanelType panel { nullptr };
    juce::StringArray calls;
};

using Kinds = ::testing::Types<Kind<WaveformEditorPanel, Waveform>, Kind<SlicerEditorPanel, Slicer>>;
// Every TYPED_TEST of this suite is built once for each kind in the list. The fixture is a
// template base there, which is why the tests reach its members through this->.
TYPED_TEST_SUITE (AudioEditorPanelTest, Kinds);
} // namespace

TYPED_TEST (AudioEditorPanelTest, LoadingAFileRebuildsTheTracksAfterTellingTheWindow)
{
    // The node takes its name from the file without the extension, so loop.wav gives "loop".
    this->panel.loadAudioFile (this->wave ("loop.wav"));

    // "before" has to come first: it is the window's notice that the tracks are about to be
    // rebuilt. The edit follows with the immediate flag set.
    EXPECT_EQ (this->calls, juce::StringArray ({ "before", "edited now" }));
    EXPECT_EQ (this->node->name, "loop");
    EXPECT_NE (this->setup->findTrackForNode (this->node), nullptr);
}

TYPED_TEST (AudioEditorPanelTest, AFileNoReaderTakesChangesNothing)
{
    this->panel.loadAudioFile (this->wave ("loop.wav"));
    this->calls.clear();
    const auto bad = this->setup.home.getFolder().getChildFile ("noise.wav");
    // The name ends in .wav but the content is plain text, so the file can only be turned down by
    // trying to read it.
    ASSERT_TRUE (bad.replaceWithText ("not audio"));

    this->panel.loadAudioFile (bad);

    // The failure message is the sole entry. No "before" means the file is found unreadable before
    // any track is touched, so the name and track of the earlier load survive.
    EXPECT_EQ (this->calls, juce::StringArray ("Failed to load audio: noise.wav"));
    EXPECT_EQ (this->node->name, "loop");
    EXPECT_NE (this->setup->findTrackForNode (this->node), nullptr);
}

TYPED_TEST (AudioEditorPanelTest, TheRecordButtonIsHeldToRecordAndShowsTheState)
{
    auto& button = this->panel.recordButton;
    testing::SyntheticMouse mouse (this->panel, button);
    // Press and release each send their own notification, unlike a toggle that changes once per
    // click. Both must name this node.
    mouse.press ({ 4.0f, 4.0f });
    mouse.release ({ 4.0f, 4.0f });
    EXPECT_EQ (this->calls, juce::StringArray ({ "node armed", "node released" }));

    const auto full = ZarpoLookAndFeel::getRecordActive();
    // On comes before off, so the second pass also proves that the first state is undone. The
    // colour for the lit button is itself changed: full strength while on, 0.8 alpha while off.
    for (const bool on : { true, false })
    {
        this->panel.setRecordButtonState (on);
        EXPECT_EQ (button.getToggleState(), on);
        EXPECT_EQ (button.findColour (juce::TextButton::buttonOnColourId), on ? full : full.withAlpha (0.8f));
    }
}
} // namespace zarpo

namespace zarpo
{
namespace
{
/** One Waveform holding an 8-second file as an 8-beat loop, its panel wired as the window wires it. */
struct WaveformPanelFixture : ::testing::Test
{
    // The size has to be set here, because the tests derive mouse positions from the display's
    // bounds. onBeforeTracksRebuilt is left unset, so loading a file in this fixture records no
    // "before".
    WaveformPanelFixture()
    {
        node = dynamic_cast<Waveform*> (setup->addNode (std::make_unique<Waveform>()));
        panel.project = setup.project.get();
        panel.onNodeEdited = [this] (bool now) { calls.add (now ? "now" : "later"); };
        panel.onStatusMessage = [this] (const juce::String& text) { calls.add (text); };
        panel.onRoutingChanged = [this] (Waveform* w) { calls.add (w == node ? "routing" : "other routing"); };
        panel.setNode (node);
        panel.setSize (1000, 340);
    }

    // 64000 frames at 8000 Hz last 8 seconds. The integer division i / 8000 makes the value a
    // staircase, from -0.35 in second 0 to 0.35 in second 7.
    void loadEightSeconds()
    {
        const auto file = setup.home.getFolder().getChildFile ("eight.wav");
        // The sample value counts the seconds, so a written region tells where it came from.
        ASSERT_TRUE (testing::writeWaveFile (file, 1, 8000.0, 64000, [] (int, int i) { return 0.1f * (float) (i / 8000) - 0.35f; }));
        panel.loadAudioFile (file);
        // Set after loading, so that the node is 8 beats long whatever length the load gave it.
        // The list is then cleared, leaving each test with only the calls it causes itself.
        node->length = 8.0;
        calls.clear();
    }

    // The path is a word of its own, so blanks in the folder name do not split it.
    static juce::StringArray soxiCall (const char* option, const juce::File& file)
    {
        juce::StringArray words;
        words.add ("soxi");
        words.add (option);
        words.add (file.getFullPathName());
        return words;
    }

    /** What the program printed. Started by spawning, not the framework's fork: a child forked
        while the thumbnail thread holds the allocator's lock would wait for it for ever. */
    static juce::String outputOf (const juce::StringArray& words)
    {
        // A program that cannot be started yields a text no expected number can equal, so the
        // comparison fails and shows the reason.
        zarpo::ChildProcessRunner child;
        if (! child.start (words))
            return "(could not start " + words[0] + ")";
        std::string output;
        // Reading while the child runs keeps its output pipe from filling up, which would block it
        // and make this loop endless.
        while (child.isRunning())
        {
            child.readAvailableInto (output);
            juce::Thread::sleep (5);
        }
        // Fetches what was printed between the last read and the exit. The bytes are decoded only
        // once complete, so a UTF-8 character split between two reads stays whole.
        child.readAvailableInto (output);
        return juce::String::fromUTF8 (output.data(), (int) output.size());
    }

    // The drawing area in the display's own coordinates, one pixel in from each side. xOf maps
    // beats linearly onto it: with a length of 8, beat 2 lies a quarter of the way across, and
    // beat 9 lies beyond the right edge. Pixel checks on a snapshot of the whole panel must add
    // the display's position.
    juce::Rectangle<float> area() const { return panel.display.getLocalBounds().reduced (1).toFloat(); }
    float xOf (double beat) const { return area().getX() + (float) (beat / node->length) * area().getWidth(); }

    testing::ScopedLookAndFeel lookAndFeel;
    testing::UiTestProject setup;
    Waveform* node = nullptr;
    WaveformEditorPanel panel { nullptr };
    juce::StringArray calls;
};
} // namespace

TEST_F (WaveformPanelFixture, HalvingStopsAtOneBeatAndDoublingHasNoLimit)
{
    // Each pair is the length before and after. Half of 1.5 would be 0.75 and is raised to 1, and
    // a length of 1 stays as it is.
    const std::pair<double, double> halves[] = { { 1.5, 1.0 }, { 1.0, 1.0 }, { 8.0, 4.0 } };
    for (const auto& [from, to] : halves)
    {
        node->length = from;
        panel.halveLength();
        EXPECT_DOUBLE_EQ (node->length, to) << from;
    }
    node->length = 4096.0;
    panel.doubleLength();
    EXPECT_DOUBLE_EQ (node->length, 8192.0);
    // Three halvings and one doubling give four notifications, so one is sent even when the length
    // was already at its limit and did not change.
    EXPECT_EQ (calls, juce::StringArray ({ "now", "now", "now", "now" }));
}

TEST_F (WaveformPanelFixture, TheRulerMakesAOneBeatLoopAndItsEndAtTheEdgeMeansTheEnd)
{
    loadEightSeconds();
    testing::SyntheticMouse mouse (panel.display);
    // y = 6 lies in the ruler. Beat 2.6 snaps to 2.5 and the end is put one beat later, at 3.5.
    // The press leaves the end in hand, so the same gesture can go on to stretch the loop.
    mouse.press ({ xOf (2.6), 6.0f });
    EXPECT_DOUBLE_EQ (node->loopStart, 2.5);
    EXPECT_DOUBLE_EQ (node->loopEnd, 3.5);
    EXPECT_EQ (panel.display.getDragMode(), WaveformEditorPanel::DragMode::LoopEnd);

    // Thirty pixels past the right edge. The end is then stored as -1, which stands for the end of
    // the node, instead of 8.
    mouse.drag ({ xOf (8.0) + 30.0f, 6.0f });
    EXPECT_DOUBLE_EQ (node->loopEnd, -1.0);
    mouse.release ({ xOf (8.0) + 30.0f, 6.0f });
    EXPECT_DOUBLE_EQ (node->loopEnd, -1.0);
    // Press, drag and release together send one notification, the one without the immediate flag.
    EXPECT_EQ (calls, juce::StringArray ("later"));

    // Starts over without a region, this time with a click that never drags. Beat 0.1 snaps back
    // to 0; the end is only required to fall within a quarter beat of 1.
    panel.resetRegion();
    mouse.press ({ xOf (0.1), 6.0f });
    mouse.release ({ xOf (0.1), 6.0f });
    EXPECT_DOUBLE_EQ (node->loopStart, 0.0);
    EXPECT_GE (node->loopEnd, 0.75);
    EXPECT_LE (node->loopEnd, 1.25);
}

TEST_F (WaveformPanelFixture, SampleMarkersAtFullRangeAreNeitherDrawnNorGrabbed)
{
    loadEightSeconds();
    testing::SyntheticMouse mouse (panel.display);
    // Two pixels inside the edge and below the ruler is where a start marker at beat 0 could be
    // grabbed. With the whole sample in use the press must take hold of nothing, and the same
    // holds at the right edge.
    mouse.press ({ xOf (0.0) + 2.0f, 60.0f });
    EXPECT_EQ (panel.display.getDragMode(), WaveformEditorPanel::DragMode::None);
    mouse.release ({ xOf (0.0) + 2.0f, 60.0f });
    mouse.press ({ xOf (8.0) - 2.0f, 60.0f });
    EXPECT_EQ (panel.display.getDragMode(), WaveformEditorPanel::DragMode::None);
    mouse.release ({ xOf (8.0) - 2.0f, 60.0f });

    // A set start is grabbed, dragged without snapping and then held inside its bounds by the snap.
    node->sampleStart = 1.0;
    mouse.press ({ xOf (1.0), 60.0f });
    EXPECT_EQ (panel.display.getDragMode(), WaveformEditorPanel::DragMode::SampleStart);
    // Beat 9 is past the end of the node, so the start is held at 7.75, a quarter beat before the
    // end at 8.
    mouse.drag ({ xOf (9.0), 60.0f });
    EXPECT_DOUBLE_EQ (node->sampleStart, 7.75);
    mouse.release ({ xOf (9.0), 60.0f });
    // The release may snap the value but must not push it over the same bound. The loop start has
    // to move along, as it may not lie before the sample start.
    EXPECT_LE (node->sampleStart, 7.75);
    EXPECT_GE (node->loopStart, node->sampleStart);
}

TEST_F (WaveformPanelFixture, TheRegionTwoToFourOfAnEightBeatFileWritesSecondsTwoToFour)
{
    loadEightSeconds();
    node->loopStart = 2.0;
    node->loopEnd = 4.0;
    const auto target = setup.home.getFolder().getChildFile ("region.wav");
    ASSERT_TRUE (panel.writeRegionToWav (target));

    // Two beats are two seconds here, so 2 x 8000 = 16000 samples are expected. soxi prints the
    // sample count for -s and the bits per sample for -b, giving a check that does not rely on
    // JUCE's own reader.
    EXPECT_EQ (outputOf (soxiCall ("-s", target)).trim(), "16000");
    EXPECT_EQ (outputOf (soxiCall ("-b", target)).trim(), "16");

    juce::WavAudioFormat wav;
    // The reader owns the stream; passing true has the stream deleted as well if no reader can be
    // made.
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (new juce::FileInputStream (target), true));
    ASSERT_NE (reader, nullptr);
    juce::AudioBuffer<float> audio (1, 16000);
    reader->read (&audio, 0, 16000, 0, true, true);
    // The first sample comes from second 2 (-0.15) and the last from second 3 (-0.05), so a region
    // shifted by even one sample at either end would show. The tolerance leaves room for 16-bit
    // rounding.
    EXPECT_NEAR (audio.getSample (0, 0), 0.2f - 0.35f, 1e-3);        // second 2
    EXPECT_NEAR (audio.getSample (0, 15999), 0.3f - 0.35f, 1e-3);    // second 3

    // An empty region writes nothing and leaves the old file.
    const auto size = target.getSize();
    node->loopStart = 4.0;
    node->loopEnd = 4.0;
    EXPECT_FALSE (panel.writeRegionToWav (target));
    EXPECT_EQ (target.getSize(), size);
}

TEST_F (WaveformPanelFixture, ToolbarTogglesAndDefaultNames)
{
    loadEightSeconds();
    testing::clickButton (*panel.stretchButton);
    EXPECT_EQ (node->timeStretchMode, 1);
    EXPECT_EQ (panel.stretchButton->getButtonText(), "Stretch");
    testing::clickButton (*panel.routingButton);
    EXPECT_EQ (node->outputRouting, 1);
    EXPECT_EQ (panel.routingButton->getButtonText(), "Per-Lane");
    // The stretch click gives the first "now". The routing click gives the other two, with the
    // routing change announced before the edit.
    EXPECT_EQ (calls, juce::StringArray ({ "now", "routing", "now" }));

    // Catches the file choosers the panel opens, so that the suggested file can be read without a
    // dialog on screen. The first one is dismissed before the next is asked for.
    testing::FileChooserCapture choosers;
    node->name = "kick";
    panel.showSaveWavDialog();
    EXPECT_EQ (choosers.last().request.startFile.getFileName(), "kick.wav");
    choosers.dismiss();
    node->name = "";
    panel.showSaveWavDialog();
    EXPECT_EQ (choosers.last().request.startFile.getFileName(), "export.wav");
    EXPECT_EQ (choosers.last().request.startFile.getParentDirectory(), juce::File::getSpecialLocation (juce::File::userDesktopDirectory));
}

TEST_F (WaveformPanelFixture, ALaneSwitchIsDeferredWhileAnotherPlaysAndImmediateOtherwise)
{
    loadEightSeconds();
    node->loopStart = 1.5;
    double now = 1000.0;
    // Each strip reads the time from the local variable, so the test moves the clock forward by
    // adding to it and never has to sleep.
    for (auto& strip : panel.strips)
        strip->nowMs = [&now] { return now; };
    for (auto& lane : node->lanes)
        lane.enabled = false;
    // The lanes were changed behind the panel's back; setting the node again makes the strips take
    // up their state.
    panel.setNode (node);

    // No lane is playing, so this one starts at once, placed at the loop start of 1.5.
    testing::clickButton (panel.strips[0]->enableButton);
    EXPECT_TRUE (node->lanes[0].enabled.load());
    EXPECT_DOUBLE_EQ (node->lanes[0].position.load(), 1.5);
    EXPECT_FALSE (panel.strips[0]->isBlinking());

    // Lane 0 is playing now, so the click only leaves a pending command and sets the button
    // blinking.
    testing::clickButton (panel.strips[1]->enableButton);
    EXPECT_FALSE (node->lanes[1].enabled.load());
    EXPECT_EQ (node->lanes[1].pendingCommand.load(), 1);
    EXPECT_TRUE (panel.strips[1]->isBlinking());
    // The strip's own timer completes the switch by the clock: 500 ms after the click the lane is
    // still off, and at 1100 ms it is on and the blinking has ended.
    now += 500.0;
    panel.strips[1]->timerCallback();
    EXPECT_FALSE (node->lanes[1].enabled.load());
    now += 600.0;
    panel.strips[1]->timerCallback();
    EXPECT_TRUE (node->lanes[1].enabled.load());
    EXPECT_FALSE (panel.strips[1]->isBlinking());

    // A second click before the switch cancels it.
    testing::clickButton (panel.strips[2]->enableButton);
    testing::clickButton (panel.strips[2]->enableButton);
    EXPECT_EQ (node->lanes[2].pendingCommand.load(), 0);
    EXPECT_FALSE (node->lanes[2].enabled.load());

    // The speed buttons light within 0.01; 0.3 lights none.
    const std::pair<float, int> speeds[] = { { 0.25f, 0 }, { 0.505f, 1 }, { 2.0f, 3 }, { 0.3f, -1 } };
    // 0.505 is 0.005 away from 0.5 and lights button 1, while 0.3 is 0.05 away from 0.25. An
    // expected index of -1 equals no button, so all four must be off.
    for (const auto& [speed, lit] : speeds)
    {
        node->lanes[3].speedRatio = speed;
        panel.strips[3]->updateFromLane();
        for (int b = 0; b < 4; ++b)
            EXPECT_EQ (panel.strips[3]->speedButtons[(size_t) b].getToggleState(), b == lit) << speed << " button " << b;
    }
    testing::clickButton (panel.strips[3]->speedButtons[1]);
    EXPECT_FLOAT_EQ (node->lanes[3].speedRatio.load(), 0.5f);
    // Lane 3 was never switched on and shows its direction box dimmed; lane 0 is playing and shows
    // it at full strength.
    EXPECT_FLOAT_EQ (panel.strips[3]->directionBox.getAlpha(), 0.4f);
    EXPECT_FLOAT_EQ (panel.strips[0]->directionBox.getAlpha(), 1.0f);
}

TEST_F (WaveformPanelFixture, AnIdleDisplayDoesNotRepaintAndTheScreenshotShowsLoopLanesAndScribble)
{
    loadEightSeconds();
    panel.display.timerRepaints = 0;
    // Five ticks without any change on the node must not ask for a single repaint.
    for (int i = 0; i < 5; ++i)
        panel.display.timerCallback();
    EXPECT_EQ (panel.display.timerRepaints, 0);

    node->loopStart = 2.0;
    node->loopEnd = 6.0;
    node->lanes[0].enabled = true;
    node->lanes[0].position = 3.0;
    node->lanes[1].enabled = true;
    node->lanes[1].position = 5.0;
    // The loop and two lanes changed since the last tick, yet they are gathered into one repaint.
    panel.display.timerCallback();
    EXPECT_EQ (panel.display.timerRepaints, 1);
    panel.setNode (node);
    panel.armScribble();
    EXPECT_TRUE (panel.isScribbleArmed());
    EXPECT_EQ (panel.scribbleButton->getButtonText(), "Done");
    EXPECT_TRUE (panel.windowSlider.isVisible());
    const auto shot = testing::snapshotOf (panel);
    testing::saveShot (shot, "WaveformEditorPanel", "loop-two-lanes-scribble");
    const auto origin = panel.display.getPosition();
    const auto lane2 = juce::Colour (0xffff7f7fu);
    // A strip 5 pixels wide and 30 tall around beat 5, where the second lane plays, must hold that
    // lane's colour.
    EXPECT_TRUE (testing::regionHolds (shot, juce::Rectangle<int> ((int) xOf (5.0) - 2, 40, 5, 30).translated (origin.x, origin.y), lane2, 80));

    // Disarming without a take leaves the audio alone.
    const auto file = node->getAudioFile();
    panel.disarmScribble();
    EXPECT_EQ (node->getAudioFile(), file);
    EXPECT_EQ (panel.scribbleButton->getButtonText(), "Scribble");
    EXPECT_FALSE (panel.windowSlider.isVisible());
}
} // namespace zarpo

namespace zarpo
{
TEST_F (WaveformPanelFixture, ASampleMarkerIsDrawnOnlyWhereTheRegionIsCut)
{
    loadEightSeconds();
    const auto marker = ZarpoLookAndFeel::getWaveformMarker();
    const auto origin = panel.display.getPosition();
    // Takes a new snapshot on each call, so a changed sample start shows without a timer tick. The
    // 4 x 4 probe stays inside the marker's square to avoid its blended edges.
    auto markerFoot = [&] (double beat)
    {
        const auto shot = testing::snapshotOf (panel);
        // The 6 x 6 square at the foot of the line, right of a start marker.
        const juce::Rectangle<int> foot ((int) xOf (beat) + 1, panel.display.getHeight() - 7, 4, 4);
        return testing::countNear (shot, foot.translated (origin.x, origin.y), marker.withAlpha (1.0f), 90);
    };
    EXPECT_EQ (markerFoot (0.0), 0);
    node->sampleStart = 2.0;
    EXPECT_GT (markerFoot (2.0), 0);
}
} // namespace zarpo

namespace zarpo
{
TEST_F (WaveformPanelFixture, TheLaneCallOutSetsSpeedLevelAndLoop)
{
    loadEightSeconds();
    // The counter takes over the strip's change callback, so every edit made in the call-out can
    // be counted.
    auto& strip = *panel.strips[2];
    int changes = 0;
    strip.onLaneChanged = [&changes] { ++changes; };
    strip.showSettingsPopup();

    juce::CallOutBox* box = nullptr;
    // A call-out box opened without a parent is a window of its own, so it is looked for among the
    // desktop's components and not among the panel's children.
    for (int i = 0; i < juce::Desktop::getInstance().getNumComponents(); ++i)
        if (auto* found = dynamic_cast<juce::CallOutBox*> (juce::Desktop::getInstance().getComponent (i)))
            box = found;
    ASSERT_NE (box, nullptr);
    juce::Component* content = box->getNumChildComponents() > 0 ? box->getChildComponent (0) : nullptr;
    ASSERT_NE (content, nullptr);
    EXPECT_EQ (content->getWidth(), 200);
    EXPECT_EQ (content->getHeight(), 100);

    std::vector<juce::Slider*> sliders;
    juce::ToggleButton* loop = nullptr;
    // The controls are found by type. The order of the children matters for the sliders: speed
    // comes first, level second.
    for (auto* child : content->getChildren())
    {
        if (auto* s = dynamic_cast<juce::Slider*> (child))
            sliders.push_back (s);
        if (auto* t = dynamic_cast<juce::ToggleButton*> (child))
            loop = t;
    }
    ASSERT_EQ (sliders.size(), 2u);
    ASSERT_NE (loop, nullptr);
    // The synchronous notification runs the slider's handler before setValue returns, so the lane
    // can be checked on the next line. A speed of 0.3 matches no preset button.
    sliders[0]->setValue (0.3, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (node->lanes[2].speedRatio.load(), 0.3f);
    for (auto& b : strip.speedButtons)
        EXPECT_FALSE (b.getToggleState());
    sliders[1]->setValue (1.5, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (node->lanes[2].gainScale.load(), 1.5f);
    EXPECT_DOUBLE_EQ (strip.levelKnob.getValue(), 1.0);   // the strip's knob follows at its next refresh
    const bool looped = node->lanes[2].looping.load();
    testing::clickButton (*loop);
    EXPECT_NE (node->lanes[2].looping.load(), looped);
    // One change each for speed, level and loop.
    EXPECT_EQ (changes, 3);

    // Dismissing only posts a message. Running the queue here lets the box close before the
    // fixture takes down the panel and node.
    box->dismiss();
    testing::deliverPostedMessages();
}
} // namespace zarpo
