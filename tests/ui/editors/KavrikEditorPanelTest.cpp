/*
 * Exercises the eight-slot drum sampler panel on a real sampler: note names, the default kit, rows
 * without a sound, and loading files. The fixture f owns the setup, the node and the panel and
 * logs the panel's callbacks in f.calls. File choosers are captured, so a test either queues an
 * answer before clicking Load or gives it later. A load has to reach the row's text, the sampler
 * and the node's customSamples, and the tests compare these with one another.
 */
#include "ui/editors/KavrikEditorPanel.h"

#include "support/WaveFiles.h"
#include "ui/editors/InstrumentEditorFixture.h"
#include "ui/support/FileChooserCapture.h"
#include "ui/support/SyntheticInput.h"
#include "ui/support/UiSnapshot.h"

#include <gtest/gtest.h>

#include <cmath>

namespace zarpo
{
namespace
{
struct KavrikEditorPanelTest : ::testing::Test
{
    testing::InstrumentEditorFixture<KavrikEditorPanel> f { "kavrik" };
    KavrikEditorPanel& panel() { return *f.panel; }
    // Reached through the panel, so it may be called only while f.panel exists.
    engine::SamplerPlugin& sampler() { return *f.panel->sampler; }

    // Writes a tenth of a second of a mono sine at half scale: 4410 frames at 44100 Hz. The
    // content is WAV data whatever extension the name carries.
    juce::File sample (const char* name)
    {
        const auto file = f.setup.home.getFolder().getChildFile (name);
        EXPECT_TRUE (testing::writeWaveFile (file, 1, 44100.0, 4410, [] (int, int i) { return 0.5f * std::sin (0.1f * (float) i); }));
        return file;
    }
};
} // namespace

TEST (KavrikEditorPanel, NoteNamesRunFromCMinusTwoToG8)
{
    struct Case { int note; const char* name; };
    // The octave is note / 12 - 2 and the remainder picks the name: 60 gives 5 - 2 = 3, C3, and
    // 127 gives 10 - 2 = 8 with remainder 7, G8. Values outside 0 to 127 show dashes.
    const Case cases[] = { { 0, "C-2" }, { 36, "C1" }, { 38, "D1" }, { 42, "F#1" }, { 60, "C3" }, { 61, "C#3" },
                           { 127, "G8" }, { 128, "--" }, { 300, "--" }, { -1, "--" } };
    for (const auto& c : cases)
        EXPECT_EQ (KavrikEditorPanel::midiNoteName (c.note), c.name) << c.note;
}

TEST_F (KavrikEditorPanelTest, TheDefaultKitFillsTheEightRows)
{
    const char* names[] = { "Kick", "Snare", "Closed HH", "Open HH", "Clap", "Low Tom", "Crash", "Ride" };
    const char* notes[] = { "C1", "D1", "F#1", "A#1", "D#1", "A1", "C#2", "D#2" };
    ASSERT_EQ (sampler().getNumSounds(), 8);
    for (int i = 0; i < 8; ++i)
    {
        EXPECT_EQ (panel().slots[(size_t) i].name.getText(), names[i]);
        EXPECT_EQ (panel().slots[(size_t) i].note.getText(), notes[i]);
    }
    // Titles count from 1 while the array counts from 0.
    EXPECT_EQ (panel().slots[4].gain.getTitle(), "Slot 5 Gain");
    EXPECT_EQ (panel().slots[4].load.getTitle(), "Slot 5 Load Sample");
    // The slots stand four to a line: slot 7 is three cells of 246 px to the right of slot 4, at
    // the same height.
    EXPECT_EQ (panel().slots[7].load.getBounds(), juce::Rectangle<int> (panel().slots[4].load.getX() + 3 * 246, panel().slots[4].load.getY(), 24, 28));
    testing::saveShot (testing::snapshotOf (panel(), 1200, 200), "InstrumentEditors", "kavrik_default_kit");
}

TEST_F (KavrikEditorPanelTest, RowsPastTheSoundsAreEmptyAndDoNothing)
{
    // Sounds are taken from the end, so the first five keep their indices and rows 5 to 7 become
    // empty.
    for (int i = 0; i < 3; ++i)
        sampler().removeSound (sampler().getNumSounds() - 1);
    ASSERT_EQ (sampler().getNumSounds(), 5);
    sampler().setSoundParams (4, 60, 60, 60);
    // The sampler was changed directly, so the panel has to be told to read it again.
    panel().updateFromPlugin();
    EXPECT_EQ (panel().slots[4].note.getText(), "C3");
    for (int i = 5; i < 8; ++i)
    {
        EXPECT_EQ (panel().slots[(size_t) i].name.getText(), "(empty)");
        EXPECT_EQ (panel().slots[(size_t) i].note.getText(), "--");
    }

    testing::FileChooserCapture choosers;
    // A usable file is waiting, so if the empty row did open a chooser, the load would go through
    // and the checks below would notice.
    choosers.willChoose (sample ("far.wav"));
    f.calls.clear();
    panel().slots[6].gain.setValue (6.0, juce::sendNotificationSync);
    testing::clickButton (panel().slots[6].load);
    EXPECT_TRUE (f.calls.isEmpty());
    EXPECT_EQ (sampler().getNumSounds(), 5);
    EXPECT_EQ (panel().slots[6].name.getText(), "(empty)");
}

TEST_F (KavrikEditorPanelTest, LoadingAFileRenamesTheSlotAndSnapshotsAtOnce)
{
    testing::FileChooserCapture choosers;
    choosers.willChoose (sample ("snare_2.flac"));
    testing::clickButton (panel().slots[1].load);

    ASSERT_EQ (choosers.count(), 1);
    EXPECT_EQ (choosers.last().request.title, "Load Sample");
    EXPECT_EQ (choosers.last().request.pattern, "*.wav;*.aif;*.aiff;*.mp3;*.flac;*.ogg");
    EXPECT_EQ (sampler().getSoundName (1), "snare_2");
    EXPECT_EQ (panel().slots[1].name.getText(), "snare_2");
    EXPECT_TRUE (sampler().getSoundMedia (1).endsWith ("snare_2.flac"));
    ASSERT_EQ (f.node->customSamples.size(), 1u);
    EXPECT_EQ (f.node->customSamples[0].slot, 1);
    EXPECT_EQ (f.node->customSamples[0].name, "snare_2");
    // A load asks for an immediate snapshot; the slider moves below log plain "edited" entries,
    // one for each change.
    EXPECT_EQ (f.calls, juce::StringArray ({ "edited now" }));

    f.calls.clear();
    panel().slots[1].gain.setValue (-9.0, juce::sendNotificationSync);
    panel().slots[1].pan.setValue (0.5, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (sampler().getSoundGainDb (1), -9.0f);
    EXPECT_FLOAT_EQ (sampler().getSoundPan (1), 0.5f);
    EXPECT_EQ (f.calls, juce::StringArray ({ "edited", "edited" }));

    testing::SyntheticMouse (panel().slots[1].pan).doubleClick (panel().slots[1].pan.getLocalBounds().getCentre().toFloat());
    EXPECT_FLOAT_EQ (sampler().getSoundPan (1), 0.0f);
}

TEST_F (KavrikEditorPanelTest, AnAnswerThatComesTooLateOrEmptyChangesNothing)
{
    testing::FileChooserCapture choosers;
    testing::clickButton (panel().slots[2].load);
    ASSERT_TRUE (choosers.isWaiting());
    // The panel goes while its chooser is still open. The answer then arrives with nobody to take
    // it and must not touch the freed panel or the node.
    f.panel.reset();
    choosers.answer (sample ("late.wav"));
    EXPECT_EQ (f.node->customSamples.size(), 0u);
    EXPECT_TRUE (f.calls.isEmpty());

    f.panel = std::make_unique<KavrikEditorPanel> (f.node);
    f.wire (*f.panel);
    // The answers are used in order: the first click is dismissed, the second gets a file that was
    // never written. Both leave the default sound in place.
    choosers.willDismiss();
    choosers.willChoose (f.setup.home.getFolder().getChildFile ("missing.wav"));
    testing::clickButton (f.panel->slots[2].load);
    testing::clickButton (f.panel->slots[2].load);
    EXPECT_EQ (sampler().getSoundName (2), "Closed HH");
    EXPECT_TRUE (f.calls.isEmpty());
}
} // namespace zarpo
