/*
 * Checks the singing synth's panel: lyrics per state, presets, random patches, and bouncing the
 * lyric to a WAV file. The fixture points the bounce folder into the test home and records what
 * the panel hands on for a new node. Panel edits go to the plugin, and values set directly on the
 * plugin reach the panel through updateFromPlugin. Lyrics belong to a state, so typing and loading
 * a preset affect the active one. A bounce either passes its file to a new node, loads it into an
 * existing one, or ends with a failure status.
 */
#include "ui/editors/MeliskEditorPanel.h"

#include "composition/Waveform.h"
#include "ui/editors/InstrumentEditorFixture.h"
#include "ui/support/MenuCapture.h"
#include "ui/support/SyntheticInput.h"
#include "ui/support/UiSnapshot.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

namespace zarpo
{
namespace
{
struct MeliskEditorPanelTest : ::testing::Test
{
    MeliskEditorPanelTest()
    {
        panel().bounceFolder = f.setup.home.getFolder().getChildFile ("bounces");
        panel().bounceFolder.createDirectory();
        // Records the kind and the file of each bounce meant for a new node. An empty handed list
        // therefore shows that nothing was passed on.
        panel().onBounceToNewNode = [this] (const juce::File& file, const juce::String& kind)
        {
            handed.add (kind);
            handedFile = file;
        };
    }

    MeliskEditorPanel& panel() { return *f.panel; }
    MeliskPlugin& singer() { return *f.panel->singer; }
    // Gives -1 for a name that is not in the list, so a misspelt preset does not turn into row 0.
    int rowOf (const char* name) { return panel().getBuiltInPresetNames().indexOf (name); }
    juce::String activeLyric() { return singer().getLyricText (singer().getActiveStateIndex()); }

    /** Samples and channels of a WAV file, or -1 when it cannot be read. */
    static std::pair<juce::int64, int> lengthOf (const juce::File& file)
    {
        juce::AudioFormatManager formats;
        formats.registerBasicFormats();
        std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
        if (reader == nullptr)
            return { -1, 0 };
        return { reader->lengthInSamples, (int) reader->numChannels };
    }

    testing::InstrumentEditorFixture<MeliskEditorPanel> f { "melisk" };
    juce::StringArray handed;
    juce::File handedFile;
};
} // namespace

TEST (MeliskBounce, EachSyllableGetsOneRisingNote)
{
    // The length is half a second per syllable plus one second, with at least one syllable
    // counted: 0 and 1 both give 1.5, 3 gives 2.5 and 14 gives 8.0. Pitches climb by semitones
    // from 60 and start again after twelve, so the 13th syllable is back at 60.
    struct Case { int syllables; double seconds; std::vector<int> pitches; };
    const Case cases[] = {
        { 0, 1.5, { 60 } },
        { 1, 1.5, { 60 } },
        { 3, 2.5, { 60, 61, 62 } },
        { 14, 8.0, { 60, 61, 62, 63, 64, 65, 66, 67, 68, 69, 70, 71, 60, 61 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.syllables);
        EXPECT_DOUBLE_EQ (MeliskEditorPanel::bounceSeconds (c.syllables), c.seconds);
        std::vector<int> ons;
        int j = 0;
        for (const auto metadata : MeliskEditorPanel::makeBounceMidi (c.syllables))
        {
            const auto message = metadata.getMessage();
            if (message.isNoteOn())
            {
                ons.push_back (message.getNoteNumber());
                // Notes start half a second apart, so the second one, with j at 1, starts at
                // sample 22050.
                EXPECT_EQ (metadata.samplePosition, (int) (j * 0.5 * 44100.0));
                EXPECT_EQ (message.getChannel(), 1);
                // MIDI velocity has steps of 1/127, about 0.008, so 0.8 cannot be met exactly and
                // the tolerance has to cover one step.
                EXPECT_NEAR (message.getFloatVelocity(), 0.8f, 0.01f);
                ++j;
            }
            else
            {
                EXPECT_TRUE (message.isNoteOff());
                // The note-on has already raised j, so j - 1 is the note now ending. It sounds for
                // 80 percent of its half second: the first one ends at sample 17640, before the
                // next starts at 22050.
                EXPECT_EQ (metadata.samplePosition, (int) ((j - 1 + 0.8) * 0.5 * 44100.0));
            }
        }
        EXPECT_EQ (ons, c.pitches);
    }
}

TEST_F (MeliskEditorPanelTest, TypingSetsTheActiveLyricAndItsSyllableCount)
{
    f.calls.clear();
    panel().lyricEditor.setText ("", true);
    testing::deliverPostedMessages();
    EXPECT_EQ (activeLyric(), "");
    EXPECT_EQ (panel().syllableLabel.getText(), "0 syllables");

    panel().lyricEditor.setText ("la", true);
    testing::deliverPostedMessages();
    EXPECT_EQ (panel().syllableLabel.getText(), "1 syllable");
    panel().lyricEditor.setText ("la la do", true);
    testing::deliverPostedMessages();
    EXPECT_EQ (activeLyric(), "la la do");
    EXPECT_EQ (panel().syllableLabel.getText(), juce::String (singer().getSyllableCount (0)) + " syllables");
    // Typing must never ask for an immediate snapshot; a plain "edited" is enough.
    EXPECT_FALSE (f.calls.contains ("edited now"));
    EXPECT_TRUE (f.calls.contains ("edited"));
}

TEST_F (MeliskEditorPanelTest, BouncingAnEmptyOrALongLyricWritesItsLength)
{
    // Even an empty lyric produces a file: 1.5 seconds make 66150 stereo samples, and the fourteen
    // syllables make 352800.
    struct Case { const char* lyric; double seconds; };
    for (const auto& c : { Case { "", 1.5 }, Case { "la la la la la la la la la la la la la la", 8.0 } })
    {
        SCOPED_TRACE (c.lyric);
        singer().setLyricText (0, c.lyric);
        handed.clear();
        panel().bounce (MeliskEditorPanel::newWaveformId, {});
        ASSERT_EQ (handed, juce::StringArray ({ "waveform" }));
        EXPECT_EQ (handedFile.getFileName(), "melisk_bounce.wav");
        EXPECT_EQ (lengthOf (handedFile), std::make_pair ((juce::int64) (c.seconds * 44100.0), 2));
    }
    // Only the finished file is left behind, the latest bounce replacing the one before.
    EXPECT_EQ (panel().bounceFolder.getNumberOfChildFiles (juce::File::findFiles), 1);
    panel().bounce (MeliskEditorPanel::newSlicerId, {});
    EXPECT_EQ (handed.strings.getLast(), "slicer");
}

TEST_F (MeliskEditorPanelTest, AFolderThatCannotBeWrittenHandsNothingOn)
{
    // Two folder levels are missing here, so there is no place to write the file.
    panel().bounceFolder = f.setup.home.getFolder().getChildFile ("missing").getChildFile ("deeper");
    panel().bounce (MeliskEditorPanel::newWaveformId, {});
    EXPECT_TRUE (handed.isEmpty());
    EXPECT_EQ (f.status.strings.getLast(), "Bounce failed");

    auto locked = f.setup.home.getFolder().getChildFile ("locked");
    ASSERT_TRUE (locked.createDirectory());
    ASSERT_TRUE (locked.setReadOnly (true, false));
    panel().bounceFolder = locked;
    // Cleared so that the failure text of the first bounce cannot satisfy the check on the second.
    f.status.clear();
    panel().bounce (MeliskEditorPanel::newSlicerId, {});
    // Write access comes back before the checks, so the folder does not stay read-only whatever
    // they find.
    locked.setReadOnly (false, false);
    if (! locked.getChildFile ("melisk_bounce.wav").existsAsFile())   // a root user writes anyway
    {
        EXPECT_TRUE (handed.isEmpty());
        EXPECT_EQ (f.status.strings.getLast(), "Bounce failed");
    }
}

TEST_F (MeliskEditorPanelTest, TheBounceMenuListsTheAudioNodesAndLoadsTheChosenOne)
{
    auto* wave = dynamic_cast<Waveform*> (f.setup->addNode (std::make_unique<Waveform>()));
    wave->name = "Loop";
    testing::MenuCapture menus;
    testing::clickButton (panel().bounceButton);
    ASSERT_EQ (menus.count(), 1);
    EXPECT_EQ (menus.lastTexts(), juce::StringArray ({ "New Waveform", "New Slicer", "Waveform: Loop" }));
    // The existing node has id 1 and the entry for a new slicer has a negative id, so the two
    // cannot be confused.
    EXPECT_EQ (testing::MenuCapture::idOf (menus.last().items, "Waveform: Loop"), 1);
    EXPECT_EQ (testing::MenuCapture::idOf (menus.last().items, "New Slicer"), -101);
    menus.choose (1);
    // A chosen existing node gets the file directly, so the callback for new nodes must not run.
    EXPECT_TRUE (handed.isEmpty());
    EXPECT_TRUE (wave->getAudioFile().existsAsFile());

    // Without a project the click opens no menu, so the count stays at the one from before.
    panel().project = nullptr;
    testing::clickButton (panel().bounceButton);
    EXPECT_EQ (menus.count(), 1);
}

TEST_F (MeliskEditorPanelTest, StatesSwitchTheLyricAndShowTheLoopKnob)
{
    EXPECT_FALSE (panel().loopKnob.isVisible());
    singer().setLyricText (0, "do re mi");
    // The lyric was set on the plugin itself, so the panel has to be told to read it again.
    panel().updateFromPlugin();
    f.node->loopLengthBeats = 6.0;
    panel().stateSelector.addNewState();
    ASSERT_EQ (f.node->getNumStates(), 2);
    EXPECT_TRUE (panel().loopKnob.isVisible());
    EXPECT_NEAR (panel().loopKnob.slider.getValue(), 6.0, 1.0e-9);
    EXPECT_EQ (panel().lyricEditor.getText(), activeLyric());

    // The preset's lyric goes into the active second state and leaves the first as it was. After
    // stepping back, the next preset changes the first state and leaves the second alone.
    panel().loadPreset (rowOf ("Soprano"));
    EXPECT_EQ (activeLyric(), "la la la do re mi");
    EXPECT_EQ (singer().getLyricText (0), "do re mi");
    panel().stateSelector.goToPrevState();
    EXPECT_EQ (panel().lyricEditor.getText(), "do re mi");
    panel().loadPreset (rowOf ("Vowel Drone"));
    EXPECT_EQ (singer().getLyricText (0), "ah_");
    EXPECT_EQ (singer().getLyricText (1), "la la la do re mi");

    f.calls.clear();
    // Asking for 0 beats ends at 0.25, so the knob cannot give a loop without length.
    panel().loopKnob.slider.setValue (0.0, juce::sendNotificationSync);
    EXPECT_DOUBLE_EQ (f.node->loopLengthBeats, 0.25);
    EXPECT_EQ (f.calls, juce::StringArray ({ "edited" }));
}

TEST_F (MeliskEditorPanelTest, PresetsAndRandomPatchesWriteTheVoiceBlock)
{
    EXPECT_EQ (panel().getBuiltInPresetNames(),
               juce::StringArray ({ "Soprano", "Alto", "Tenor", "Bass", "Whisper", "Robot", "Choir Pad", "Gregorian", "Ethereal",
                                    "Beatbox", "Vowel Drone", "Chant" }));
    f.calls.clear();
    panel().loadPreset (rowOf ("Gregorian"));
    EXPECT_EQ (singer().voiceType.load(), 3);
    EXPECT_EQ (singer().voiceMode.load(), 1);
    EXPECT_FLOAT_EQ (singer().reverbSize.load(), 0.8f);
    EXPECT_EQ (panel().voiceTypeBox.getText(), "Bass");
    EXPECT_EQ (activeLyric(), "do mi sol do");
    EXPECT_EQ (f.calls, juce::StringArray ({ "edited now" }));

    // A stored rate below the knob's range shows at the limit until the next edit writes it.
    panel().loadPreset (rowOf ("Robot"));
    EXPECT_FLOAT_EQ (singer().vibratoRate.load(), 0.0f);
    EXPECT_NEAR (panel().rateKnob.slider.getValue(), 0.5, 1.0e-9);
    // Moving the blend knob also writes back what the rate knob shows, so the stored 0.0 becomes
    // 0.5 although nobody touched the rate.
    panel().blendKnob.slider.setValue (0.3, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (singer().vibratoRate.load(), 0.5f);
    EXPECT_FLOAT_EQ (singer().vowelBlend.load(), 0.3f);

    const auto lyric = activeLyric();
    for (int seed = 0; seed < 50; ++seed)
    {
        // Seeding with the loop counter makes a failing patch repeatable. Fifty seeds check the
        // limits on many draws; the upper bounds of the float ranges are exclusive.
        juce::Random random (seed);
        panel().randomizePatch (random);
        const auto s = singer().loadSettings();
        // The level must come through the random patch unchanged, as must the lyric checked after
        // the loop.
        EXPECT_FLOAT_EQ (s.masterLevel, 0.15f);   // Robot's
        EXPECT_TRUE (s.voiceType >= 0 && s.voiceType <= 5);
        EXPECT_TRUE (s.formantShift >= -0.5f && s.formantShift < 0.5f);
        EXPECT_TRUE (s.ampSustain >= 0.6f && s.ampSustain < 0.9f);
        EXPECT_TRUE (s.numVoices == 4 || s.numVoices == 6 || s.numVoices == 8);
    }
    EXPECT_EQ (activeLyric(), lyric);
    EXPECT_EQ (f.calls.strings.getLast(), "edited now");
}

TEST_F (MeliskEditorPanelTest, ThreeStatesWithTextLookRight)
{
    panel().loadPreset (rowOf ("Choir Pad"));
    panel().stateSelector.addNewState();
    singer().setLyricText (1, "do re mi fa sol");
    panel().stateSelector.addNewState();
    singer().setLyricText (2, "[aa>ow] [ow>iy]");
    panel().updateFromPlugin();
    panel().setBounds (0, 0, 1200, 380);
    EXPECT_TRUE (panel().loopKnob.isVisible());
    EXPECT_GT (panel().lyricEditor.getHeight(), 40);
    testing::saveShot (testing::snapshotOf (panel()), "InstrumentEditors", "melisk_three_states");
}
} // namespace zarpo
