/*
 * Exercises the SlicerEditorPanel on short generated wave files: dragging markers, auditioning
 * slices, slicing anew, saving, and taking over a scribble recording. A test loads a file first,
 * because marker positions on screen are worked out from the number of loaded samples. Most tests
 * then act on the display or the panel and read the node's sliceMarkers, while some read pixels
 * from a snapshot to see which slices are drawn as sounding or carry a label. Edits, status
 * messages and the warning before a track rebuild share one string list, so that list shows which
 * of them happened and in what order.
 */
#include "ui/editors/SlicerEditorPanel.h"

#include "audio/ScribblePlugin.h"
#include "composition/Slicer.h"
#include "support/WaveFiles.h"
#include "ui/lookandfeel/ZarpoLookAndFeel.h"
#include "ui/support/FileChooserCapture.h"
#include "ui/support/PixelProbe.h"
#include "ui/support/ScopedLookAndFeel.h"
#include "ui/support/SyntheticInput.h"
#include "ui/support/UiSnapshot.h"
#include "ui/support/UiTestProject.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include <sys/stat.h>
#include <unistd.h>

namespace zarpo
{
namespace
{
/** A project with one Slicer holding a short file, its panel wired as the window wires it. */
struct SlicerPanelFixture : ::testing::Test
{
    // Writes the three kinds of callback into the same list: "before" for a coming track rebuild,
    // "now" or "later" for an edit, and the text itself for a status message.
    SlicerPanelFixture()
    {
        node = dynamic_cast<Slicer*> (setup->addNode (std::make_unique<Slicer>()));
        panel.project = setup.project.get();
        panel.onBeforeTracksRebuilt = [this] { calls.add ("before"); };
        panel.onNodeEdited = [this] (bool now) { calls.add (now ? "now" : "later"); };
        panel.onStatusMessage = [this] (const juce::String& text) { calls.add (text); };
        panel.setNode (node);
        panel.setSize (900, 300);
    }

    /** A file of the given frames, a 1 kHz-ish sine, loaded into the node. */
    void load (int frames)
    {
        const auto file = setup.home.getFolder().getChildFile ("drums.wav");
        ASSERT_TRUE (testing::writeWaveFile (file, 1, 44100.0, frames, [] (int, int i) { return 0.5f * std::sin (0.15f * (float) i); }));
        panel.loadAudioFile (file);
        // A failed ASSERT leaves only this helper, not the test that called it. The frame count
        // has to match because marker positions and xOf are based on it.
        ASSERT_EQ (node->audioBuffer.getNumSamples(), frames);
        calls.clear();
    }

    // Writes straight to the node, so neither clamping nor any callback takes part.
    void setMarkers (std::vector<long long> markers) { node->sliceMarkers = std::move (markers); }

    /** The display x of a sample, in display coordinates. */
    float xOf (long long sample) const
    {
        // The waveform sits inside a 1 px border, and a file must be loaded since the length is a
        // divisor. In a display 902 px wide, sample 500 of 1600 is at 1 + 0.3125 * 900 = 282.25.
        const auto area = panel.display.getLocalBounds().reduced (1).toFloat();
        return area.getX() + (float) sample / (float) node->audioBuffer.getNumSamples() * area.getWidth();
    }

    testing::ScopedLookAndFeel lookAndFeel;
    testing::UiTestProject setup;
    Slicer* node = nullptr;
    SlicerEditorPanel panel { nullptr };
    juce::StringArray calls;
};
} // namespace

TEST (SlicerDisplayNames, NoteNamesCountOctavesFromMinusTwo)
{
    // The octave is note / 12 - 2 and the remainder picks the name. For 111 that is 9 - 2 = 7 with
    // remainder 3, so "D#7"; for 59 it is 4 - 2 = 2 with remainder 11, so "B2".
    const std::pair<int, const char*> cases[] = { { 48, "C2" }, { 61, "C#3" }, { 60, "C3" }, { 0, "C-2" }, { 59, "B2" }, { 111, "D#7" } };
    for (const auto& [note, name] : cases)
        EXPECT_EQ (SlicerEditorPanel::SlicerWaveformDisplay::midiNoteName (note), name) << note;
}

// A dragged marker may not come closer than 64 samples to the next one on either side, which also
// keeps the list sorted.
TEST_F (SlicerPanelFixture, AMarkerStaysSixtyFourSamplesInsideItsNeighbours)
{
    load (1600);
    std::vector<long long> markers;
    for (long long m = 0; m < 1600; m += 100)
        markers.push_back (m);
    setMarkers (markers);
    testing::SyntheticMouse mouse (panel.display);
    const float y = 40.0f;

    // Far to the left, then far to the right: the drag stops 64 samples short of each neighbour.
    mouse.press ({ xOf (500), y });
    ASSERT_EQ (panel.display.getGrabbedMarker(), 5);
    mouse.drag ({ 0.0f, y });
    // The neighbours are at 400 and 600, so the range is 400 + 64 = 464 to 600 - 64 = 536.
    EXPECT_EQ (node->sliceMarkers[5], 464);
    mouse.drag ({ (float) panel.display.getWidth(), y });
    EXPECT_EQ (node->sliceMarkers[5], 536);
    mouse.release ({ (float) panel.display.getWidth(), y });
    EXPECT_GE (node->sliceMarkers[5], 464);
    EXPECT_LE (node->sliceMarkers[5], 536);
    EXPECT_TRUE (std::is_sorted (node->sliceMarkers.begin(), node->sliceMarkers.end()));
    // The whole gesture, two moves and a release, is reported as a single edit.
    EXPECT_EQ (calls, juce::StringArray ("later"));

    // The last marker may go up to N.
    mouse.press ({ xOf (1500), y });
    ASSERT_EQ (panel.display.getGrabbedMarker(), 15);
    mouse.drag ({ (float) panel.display.getWidth() + 50.0f, y });
    // The end of the file is no marker, so the 64 sample gap does not apply there.
    EXPECT_EQ (node->sliceMarkers[15], 1600);
    mouse.release ({ (float) panel.display.getWidth() + 50.0f, y });

    // Without room between its neighbours a marker stays where it was.
    setMarkers ({ 0, 400, 500, 520, 1000 });
    // Here the limits cross: 400 + 64 = 464 lies above 520 - 64 = 456. No position is allowed, so
    // the drag leaves the marker at 500.
    mouse.press ({ xOf (500), y });
    ASSERT_EQ (panel.display.getGrabbedMarker(), 2);
    mouse.drag ({ xOf (300), y });
    mouse.release ({ xOf (300), y });
    EXPECT_EQ (node->sliceMarkers[2], 500);
}

// Marker 0 is the start of the file, so a press on it plays slice 0 and does not begin a drag.
// Sample 9000 falls between 8000 and 12000, which is slice 2.
TEST_F (SlicerPanelFixture, ClicksAuditionTheSliceUnderThePointerAndMarkerZeroIsNeverGrabbed)
{
    load (16000);
    setMarkers ({ 0, 4000, 8000, 12000 });
    juce::StringArray auditions;
    panel.display.onSliceAudition = [&] (int slice, bool down) { auditions.add (juce::String (slice) + (down ? " on" : " off")); };
    testing::SyntheticMouse mouse (panel.display);

    mouse.click ({ xOf (0), 40.0f });
    mouse.click ({ xOf (9000), 40.0f });
    EXPECT_EQ (auditions, juce::StringArray ({ "0 on", "0 off", "2 on", "2 off" }));
    // Left of the display there is no slice, which is answered with -1. Near the right edge it is
    // the last one.
    EXPECT_EQ (panel.display.hitTestSliceIndex (-5.0f), -1);
    EXPECT_EQ (panel.display.hitTestSliceIndex ((float) panel.display.getWidth() - 2.0f), 3);
}

// Auditioning has to be heard, so it takes the mute off the track, and the release does not put it
// back.
TEST_F (SlicerPanelFixture, AnAuditionUnmutesTheNodesTrackForGood)
{
    load (16000);
    auto* track = setup->findTrackForNode (node);
    ASSERT_NE (track, nullptr);
    track->setMute (true);
    panel.auditionSlice (0, true);
    panel.auditionSlice (0, false);
    EXPECT_FALSE (track->isMuted());
    panel.auditionSlice (1, true);
    EXPECT_FALSE (track->isMuted());
}

// Changing the slices while the project plays must leave it playing, and doing so while it is
// stopped must not start it.
TEST_F (SlicerPanelFixture, ReslicingStopsAndResumesTheTransportAndRewires)
{
    load (44100 * 2);
    node->length = 4.0;
    setup->play();
    ASSERT_TRUE (setup->isPlaying());

    panel.sliceStraight (true);
    // Over a length of 4.0, 16 slices are 0.25 each and 8 are 0.5 each.
    EXPECT_EQ (node->sliceMarkers.size(), 16u);
    EXPECT_TRUE (setup->isPlaying());
    panel.sliceStraight (false);
    EXPECT_EQ (node->sliceMarkers.size(), 8u);

    // Every move of the sensitivity re-detects with the transport held only for the step.
    panel.sensitivitySlider.setValue (0.9, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (node->transientSensitivity, 0.9f);
    EXPECT_TRUE (setup->isPlaying());
    // The buttons' reslicing reports "now" and the slider "later". No "before" is in the list, so
    // the tracks were not announced as being rebuilt.
    EXPECT_EQ (calls, juce::StringArray ({ "now", "now", "later" }));
    EXPECT_NE (setup->findTrackForNode (node), nullptr);
    setup->stop();
    panel.detectTransients();
    EXPECT_FALSE (setup->isPlaying());
}

// The mask of sounding slices has 64 bits, one per slice, so slices from 64 on have none. Shifting
// a 64-bit value by 64 or more is undefined in C++, and those slices need their own answer: not
// sounding.
TEST_F (SlicerPanelFixture, SlicesPastSixtyFourNeverShowAsSounding)
{
    load (44100);
    std::vector<long long> markers;
    for (int i = 0; i < 70; ++i)
        markers.push_back ((long long) i * 44100 / 70);
    setMarkers (markers);
    // Sets all 64 bits, so slices 0 to 63 count as sounding.
    node->activeSliceMask.store (~std::uint64_t (0));
    const auto shot = testing::snapshotOf (panel);
    const auto origin = panel.display.getPosition();
    auto pixelInSlice = [&] (int slice)
    {
        // The middle of the slice keeps clear of the marker lines. It needs the following marker,
        // so it does not work for the last slice.
        const float x = (xOf (markers[(size_t) slice]) + xOf (markers[(size_t) slice + 1])) / 2.0f;
        return shot.getPixelAt (origin.x + (int) x, origin.y + 3);
    };
    // The slices compared are all odd, so an alternating shade cannot cause or hide a difference.
    // Slice 63 has a bit and is tinted; 65 and 67 have none and look the same.
    EXPECT_NE (pixelInSlice (63), pixelInSlice (65));
    EXPECT_EQ (pixelInSlice (65), pixelInSlice (67));
    node->activeSliceMask.store (0);
}

// Bit 5 alone is set, so slice 5 must stand out from other odd slices while those match each
// other.
TEST_F (SlicerPanelFixture, SixteenSlicesWithOneSounding)
{
    load (44100 * 2);
    node->length = 4.0;
    panel.sliceStraight (true);
    node->activeSliceMask.store (1u << 5);
    const auto shot = testing::snapshotOf (panel);
    testing::saveShot (shot, "SlicerEditorPanel", "sixteen-slices-one-sounding");
    const auto origin = panel.display.getPosition();
    const auto& m = node->sliceMarkers;
    auto at = [&] (int slice) { return shot.getPixelAt (origin.x + (int) ((xOf (m[(size_t) slice]) + xOf (m[(size_t) slice + 1])) / 2.0f), origin.y + 3); };
    EXPECT_NE (at (5), at (7));   // both odd: only the sounding one is tinted
    EXPECT_EQ (at (3), at (7));
    node->activeSliceMask.store (0);

    // The layout: the sensitivity row at the bottom, the display above it.
    const auto content = panel.getContentBounds();
    EXPECT_EQ (panel.sensitivitySlider.getBottom(), content.getBottom());
    EXPECT_EQ (panel.sensitivityLabel.getWidth(), 70);
    // A gap of 4 px separates the display from the sensitivity row.
    EXPECT_EQ (panel.display.getBottom(), panel.sensitivityLabel.getY() - 4);
    EXPECT_EQ (panel.recordButton.getRight(), content.getRight());
}

// Goes through a good save and two that fail. After a failure the file already at the chosen place
// must keep its content, and the status message must name it.
TEST_F (SlicerPanelFixture, SavingWritesTheWholeSourceAndAFailedSaveSaysSo)
{
    load (4410);
    node->name = "kick";
    testing::FileChooserCapture choosers;
    const auto target = setup.home.getFolder().getChildFile ("loop.aiff");
    // The answer is set before the click, as the chooser is answered as soon as it opens.
    choosers.willChoose (target);
    testing::clickButton (panel.wavButton);
    EXPECT_EQ (choosers.last().request.startFile.getFileName(), "kick.wav");
    // The chosen name ended in ".aiff", but a wave file is written, so the extension is replaced.
    EXPECT_TRUE (setup.home.getFolder().getChildFile ("loop.wav").existsAsFile());

    // A source that no longer decodes writes nothing over the user's file, and says so.
    const auto old = setup.home.getFolder().getChildFile ("old.wav");
    ASSERT_TRUE (old.replaceWithText ("user's file"));
    ASSERT_TRUE (node->getAudioFile().replaceWithText ("damaged"));
    calls.clear();
    choosers.willChoose (old);
    testing::clickButton (panel.wavButton);
    EXPECT_EQ (old.loadFileAsString(), "user's file");
    EXPECT_EQ (calls, juce::StringArray ("Failed to save old.wav"));

    // So does a folder that cannot be written (permissions bind only a user without privileges).
    if (geteuid() != 0)
    {
        // The source is made readable again, so that only the folder can be the reason for the
        // next failure.
        ASSERT_TRUE (testing::writeWaveFile (node->getAudioFile(), 1, 44100.0, 4410, [] (int, int i) { return 0.1f * (float) (i % 7); }));
        const auto locked = setup.home.getFolder().getChildFile ("locked");
        ASSERT_TRUE (locked.createDirectory());
        const auto kept = locked.getChildFile ("kept.wav");
        ASSERT_TRUE (kept.replaceWithText ("user's file"));
        // Mode 0555 forbids adding, renaming or deleting entries in the folder, yet kept.wav
        // itself stays writable. A save that wrote over the file in place would still get through
        // and change it.
        ASSERT_EQ (chmod (locked.getFullPathName().toRawUTF8(), 0555), 0);
        calls.clear();
        choosers.willChoose (kept);
        testing::clickButton (panel.wavButton);
        // Restored before the checks, so the folder can be deleted afterwards even if one of them
        // fails.
        chmod (locked.getFullPathName().toRawUTF8(), 0755);
        EXPECT_EQ (kept.loadFileAsString(), "user's file");
        EXPECT_EQ (calls, juce::StringArray ("Failed to save kept.wav"));
    }
}
} // namespace zarpo

namespace zarpo
{
// The display is at most 900 px wide, so 400 of 44100 samples cover about 8 px, below the limit of
// 16. The slices beside it are far wider and must show their names.
TEST_F (SlicerPanelFixture, OnlySlicesWiderThanSixteenPixelsCarryTheirNoteName)
{
    load (44100);
    // Slice 0 is wide, slice 1 is a few pixels, slice 2 takes the rest.
    setMarkers ({ 0, 20000, 20400, 30000 });
    const auto shot = testing::snapshotOf (panel);
    const auto d = panel.display.getBounds();
    // Labels occupy the lowest 16 px inside the 1 px border.
    const int labelTop = d.getBottom() - 1 - 16;
    const auto background = ZarpoLookAndFeel::getBackgroundColour().darker (0.2f);
    auto labelInk = [&] (long long from, long long to)
    {
        // Rounding inwards and leaving a margin on both sides keeps the marker lines out of the
        // count. In a very narrow slice the width could turn negative, hence the jmax below.
        const int x0 = d.getX() + (int) std::ceil (xOf (from)) + 2, x1 = d.getX() + (int) std::floor (xOf (to)) - 1;
        return testing::inkCount (shot, { x0, labelTop + 2, juce::jmax (0, x1 - x0), 12 }, background, 12);
    };
    EXPECT_GT (labelInk (0, 20000), 0);
    EXPECT_EQ (labelInk (20000, 20400), 0);
    EXPECT_GT (labelInk (20400, 30000), 0);
}
} // namespace zarpo

namespace zarpo
{
// Arms the scribble plugin, feeds it audio blocks by hand and disarms it while the project plays.
// The captured take must replace the node's audio without stopping the transport.
TEST_F (SlicerPanelFixture, AScribbleTakeBecomesTheAudioAndTheTransportPlaysOn)
{
    registerScribbleType (setup.audioEngine.getPluginManager());   // the program's scrubber, as the standalone offers it
    load (44100);
    const auto before = node->getAudioFile();
    panel.armScribble();
    ASSERT_TRUE (panel.isScribbleArmed());
    auto* scribble = setup->findScribblePlugin (node);
    ASSERT_NE (scribble, nullptr);

    // The scrubber plays and records a few blocks, as the audio thread would while the mouse is down.
    scribble->initialise ({ 44100.0, 512 });
    // The display's callback stands in for the mouse. A second value of 0.5, the middle of the
    // range, gives a scrub speed of 1.0.
    panel.display.onScrub (0.3f, 0.5f, true);
    EXPECT_TRUE (scribble->scrubActive.load());
    EXPECT_DOUBLE_EQ (scribble->scrubSpeed.load(), 1.0);
    juce::AudioBuffer<float> block (2, 512);
    // Twenty blocks of 512 make 10240 samples, about 0.23 seconds at 44100 Hz.
    for (int i = 0; i < 20; ++i)
    {
        engine::PluginRenderContext rc;
        rc.destBuffer = &block;
        rc.bufferNumSamples = 512;
        rc.isPlaying = true;
        scribble->applyToBuffer (rc);
    }
    panel.display.onScrub (0.3f, 0.5f, false);
    // Without captured samples there would be no take to turn into audio, and the checks after
    // disarming would mean nothing.
    ASSERT_GT (scribble->getCaptureWritePos(), 0);

    setup->play();
    // Disarming does the whole handover: it stores the take as a new file, loads it into the node
    // and removes the plugin.
    panel.disarmScribble();
    EXPECT_FALSE (panel.isScribbleArmed());
    EXPECT_NE (node->getAudioFile(), before);
    EXPECT_GT (node->audioBuffer.getNumSamples(), 0);
    EXPECT_TRUE (setup->isPlaying());
    EXPECT_EQ (calls, juce::StringArray ("now"));   // rewiring replaces the tracks; none are removed first
    EXPECT_EQ (setup->findScribblePlugin (node), nullptr);
    setup->stop();
}
} // namespace zarpo
