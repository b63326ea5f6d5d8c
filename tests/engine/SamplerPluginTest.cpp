/*
 * Plays generated sine files through SamplerPlugin and checks key mapping, pitch, note-off, gain,
 * pan, trimming, broken files, saved state and allocation on the audio thread. SampleFolder writes
 * a file and returns its path, addSound turns the path into a sound and returns its index, and the
 * setSound methods use that index. PluginHarness::process then plays MIDI into a silent buffer
 * that the test measures. Tests declare the folder before the sampler, so the files outlast the
 * plug-in that uses them.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include "PluginHarness.h"
#include "engine/plugins/SamplerPlugin.h"
#include "support/AllocationCounter.h"

namespace zarpo::engine
{
using testing::PluginHarness;

namespace
{
/** A folder of small WAV files, removed at the end. */
struct SampleFolder
{
    // The folder's path is already set by the member initialiser below when this body runs. That
    // initialiser asks for the running test's name, so a SampleFolder can be made only inside a
    // test.
    SampleFolder() { folder.createDirectory(); }
    ~SampleFolder() { folder.deleteRecursively(); }

    /** A mono 16-bit sine of the given length at 44.1 kHz. */
    juce::String writeSine (const juce::String& name, double hz, double seconds)
    {
        const auto file = folder.getChildFile (name);
        constexpr double fileRate = 44100.0;
        // The length is cut to whole frames: 0.5 s gives 22050 and 1 s gives 44100.
        juce::AudioBuffer<float> b (1, (int) (seconds * fileRate));
        for (int i = 0; i < b.getNumSamples(); ++i)
            b.setSample (0, i, 0.5f * (float) std::sin (juce::MathConstants<double>::twoPi * hz * i / fileRate));
        juce::WavAudioFormat wav;
        // The writer owns the stream and completes the WAV header when it is destroyed, so the
        // file is finished by the time the caller has the path.
        std::unique_ptr<juce::AudioFormatWriter> writer (
            wav.createWriterFor (new juce::FileOutputStream (file), fileRate, 1, 16, {}, 0));
        writer->writeFromAudioSampleBuffer (b, 0, b.getNumSamples());
        return file.getFullPathName();
    }

    // ctest runs tests in parallel processes: each gets its own folder.
    juce::File folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                            .getChildFile ("zarpo_sampler_test_" + juce::String ((int) getpid()) + "_"
                                           + ::testing::UnitTest::GetInstance()->current_test_info()->name());
};

// offAt is a sample position counted from the start of the buffer. The note-off must carry the
// same note number, or the voice would go on sounding.
juce::MidiBuffer noteOnThenOff (int note, int offAt)
{
    auto m = PluginHarness::noteOn (note);
    m.addEvent (juce::MidiMessage::noteOff (1, note), offAt);
    return m;
}
} // namespace

TEST (SamplerPlugin, KeyMapPlaysOnlyTheSoundsWhoseRangeHoldsTheNote)
{
    SampleFolder files;
    const auto kickFile = files.writeSine ("kick.wav", 441.0, 0.5), snareFile = files.writeSine ("snare.wav", 882.0, 0.5);
    PluginHarness h;

    struct Case { const char* name; int note; double hz; };
    // Key 37 lies between the two one-key ranges, so it would expose a range that is one key too
    // wide. A frequency of 0 marks a row that expects silence.
    const Case cases[] = { { "36 plays sound 0", 36, 441.0 }, { "37 is silent", 37, 0.0 }, { "38 plays sound 1", 38, 882.0 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto sampler = h.make<SamplerPlugin>();
        const int kick = sampler->addSound (kickFile, "Kick", 0.0, 0.5, 0.0f);
        // The arguments are the key at which the file sounds at its own pitch, then the lowest and
        // highest keys. With all three equal, the sound answers a single key and isn't transposed.
        sampler->setSoundParams (kick, 36, 36, 36);
        const int snare = sampler->addSound (snareFile, "Snare", 0.0, 0.5, 0.0f);
        sampler->setSoundParams (snare, 38, 38, 38);
        ASSERT_EQ (sampler->getNumSounds(), 2);

        auto out = PluginHarness::silence (9600);
        PluginHarness::process (*sampler, out, PluginHarness::noteOn (c.note));
        if (c.hz == 0.0)
            EXPECT_EQ (out.getMagnitude (0, 0, 9600), 0.0f);
        else
            EXPECT_NEAR (PluginHarness::measureHz (out), c.hz, c.hz * 0.005);
    }
}

// The file is at 44.1 kHz and the plug-in runs at 48 kHz. Played without conversion, 441 Hz would
// come out as 480 Hz, far outside the 0.5% allowed.
TEST (SamplerPlugin, PitchFollowsTheKeyAndTheFileRate)
{
    SampleFolder files;
    PluginHarness h;
    auto sampler = h.make<SamplerPlugin>();
    const int i = sampler->addSound (files.writeSine ("tone.wav", 441.0, 1.0), "Tone", 0.0, 1.0, 0.0f);
    sampler->setSoundParams (i, 60, 0, 127);
    // The root key is 60, so 72 is an octave up and doubles the frequency to 882 Hz, while 48
    // halves it to 220.5 Hz.
    for (auto [note, hz] : { std::pair { 60, 441.0 }, { 72, 882.0 }, { 48, 220.5 } })
    {
        SCOPED_TRACE (note);
        // At double speed the one-second tone lasts 0.5 s, which is these 24000 samples, so even
        // the highest note fills the buffer.
        auto out = PluginHarness::silence (24000);
        PluginHarness::process (*sampler, out, PluginHarness::noteOn (note));
        EXPECT_NEAR (PluginHarness::measureHz (out), hz, hz * 0.005);
    }
}

TEST (SamplerPlugin, NoteOffFadesANormalSoundButNotAnOpenEndedOne)
{
    SampleFolder files;
    PluginHarness h;
    const auto path = files.writeSine ("tone.wav", 441.0, 1.0);
    for (bool openEnded : { false, true })
    {
        SCOPED_TRACE (openEnded ? "open-ended" : "normal");
        auto sampler = h.make<SamplerPlugin>();
        sampler->addSound (path, "Tone", 0.0, 1.0, 0.0f);
        sampler->setSoundOpenEnded (0, openEnded);
        auto out = PluginHarness::silence (24000);
        // The note ends at sample 4800 and the level is measured from 5400, which is 120 samples
        // after the 480-sample fade is over. An open-ended sound must still be near its 0.5 peak
        // there.
        PluginHarness::process (*sampler, out, noteOnThenOff (60, 4800));
        // 10 ms after the note-off (480 samples) a normal sound has faded out.
        const float late = out.getMagnitude (0, 4800 + 600, 4800);
        if (openEnded)
            EXPECT_GT (late, 0.4f);
        else
            EXPECT_EQ (late, 0.0f);
    }
}

TEST (SamplerPlugin, GainPanStartAndLengthShapeTheSound)
{
    SampleFolder files;
    PluginHarness h;
    auto sampler = h.make<SamplerPlugin>();
    // Starts 0.5 s into the file and plays 0.25 s of it at -6 dB. No note-off is sent, so the
    // length alone has to end the sound.
    sampler->addSound (files.writeSine ("tone.wav", 441.0, 1.0), "Tone", 0.5, 0.25, -6.0f);
    sampler->setSoundGains (0, -6.0f, 1.0f);
    auto out = PluginHarness::silence (48000);
    PluginHarness::process (*sampler, out, PluginHarness::noteOn (60));
    EXPECT_EQ (out.getMagnitude (0, 0, 48000), 0.0f);                     // pan fully right
    EXPECT_NEAR (out.getMagnitude (1, 0, 4800), 0.5f * 0.501f, 0.01f);    // 0.5 peak at -6 dB
    // 0.25 s is 12000 samples. The sound must still be heard from 11800 to 11899 and be exactly
    // silent from 12010 on.
    const int playedSamples = (int) std::round (0.25 * 48000);
    // At 441 Hz a peak comes about every 54 samples, so a window of 100 holds at least one and
    // can't fall on a zero crossing alone.
    EXPECT_GT (out.getMagnitude (1, playedSamples - 200, 100), 0.1f);
    EXPECT_EQ (out.getMagnitude (1, playedSamples + 10, 48000 - playedSamples - 10), 0.0f);
}

TEST (SamplerPlugin, UndecodableOrMissingFileGivesASilentSoundThatKeepsItsName)
{
    SampleFolder files;
    const auto garbage = files.folder.getChildFile ("garbage.wav");
    garbage.replaceWithText ("RIFF but not really a wave file");
    PluginHarness h;
    auto sampler = h.make<SamplerPlugin>();
    // Three kinds of bad path: a file that isn't audio, a file that doesn't exist and a path that
    // isn't absolute. Each still gets an index and keeps its name, so the sound isn't lost from
    // the edit.
    for (const auto& path : { garbage.getFullPathName(), files.folder.getChildFile ("missing.wav").getFullPathName(),
                              juce::String ("relative/path.wav") })
    {
        SCOPED_TRACE (path);
        const int i = sampler->addSound (path, "Broken", 0.0, 1.0, 0.0f);
        ASSERT_GE (i, 0);
        EXPECT_EQ (sampler->getSoundName (i), "Broken");
        EXPECT_FALSE (sampler->isSoundLoaded (i));
    }
    EXPECT_EQ (sampler->addSound ({}, "No path", 0.0, 1.0, 0.0f), -1);
    auto out = PluginHarness::silence (4800);
    // The broken sounds are still in the sampler here, so the note must pass over them without
    // making any noise.
    PluginHarness::process (*sampler, out, PluginHarness::noteOn (60));
    EXPECT_EQ (out.getMagnitude (0, 0, 4800), 0.0f);
}

TEST (SamplerPlugin, SoundsRoundTripThroughTheStateAndDamagedValuesAreClamped)
{
    SampleFolder files;
    PluginHarness h;
    auto sampler = h.make<SamplerPlugin>();
    sampler->addSound (files.writeSine ("a.wav", 441.0, 0.5), "A", 0.1, 0.3, -3.0f);
    sampler->addSound (files.writeSine ("b.wav", 882.0, 0.5), "B", 0.0, 0.5, 0.0f);
    // Root, lowest and highest key all differ, so a state that mixed them up would fail below.
    sampler->setSoundParams (1, 38, 37, 39);
    sampler->setSoundGains (1, 2.5f, -0.25f);
    sampler->setSoundOpenEnded (1, true);

    auto copy = h.reload (*sampler);
    ASSERT_NE (copy, nullptr);
    ASSERT_EQ (copy->getNumSounds(), 2);
    EXPECT_EQ (copy->getSoundName (0), "A");
    EXPECT_TRUE (copy->isSoundLoaded (0));
    EXPECT_EQ (copy->getKeyNote (1), 38);
    EXPECT_EQ (copy->getMinKey (1), 37);
    EXPECT_EQ (copy->getMaxKey (1), 39);
    EXPECT_FLOAT_EQ (copy->getSoundGainDb (1), 2.5f);
    EXPECT_FLOAT_EQ (copy->getSoundPan (1), -0.25f);
    EXPECT_TRUE (copy->isSoundOpenEnded (1));
    EXPECT_EQ (copy->getSoundFile (1), juce::File (files.folder.getChildFile ("b.wav")));
    // Compares the whole tree, which also catches a property that loading adds, drops or rewrites.
    EXPECT_TRUE (copy->state.isEquivalentTo (sampler->state));

    // Works on a deep copy, so the damage doesn't reach the live plug-in's own state.
    auto damaged = copy->state.createCopy();
    // This is the first SOUND child, sound A at index 0. A ValueTree refers to shared data, so
    // setting properties on it changes damaged itself.
    auto sound = damaged.getChildWithName ("SOUND");
    sound.setProperty ("keyNote", 300, nullptr);
    sound.setProperty ("minNote", -5, nullptr);
    sound.setProperty ("pan", 7.0, nullptr);
    // Infinity has no sensible nearest value, so the gain is expected to fall back to 0 dB,
    // whereas 300, -5 and 7.0 go to the nearest limit: 127, 0 and 1.
    sound.setProperty ("gainDb", std::numeric_limits<double>::infinity(), nullptr);
    sound.removeProperty ("maxNote", nullptr);
    damaged.appendChild (juce::ValueTree ("SOUND"), nullptr);   // no keys at all
    auto fromDamaged = h.fromState<SamplerPlugin> (damaged);
    ASSERT_NE (fromDamaged, nullptr);
    // The empty child counts as a sound instead of being dropped, so the indices of the sounds
    // still match the children of the state.
    ASSERT_EQ (fromDamaged->getNumSounds(), 3);
    EXPECT_EQ (fromDamaged->getKeyNote (0), 127);
    EXPECT_EQ (fromDamaged->getMinKey (0), 0);
    EXPECT_EQ (fromDamaged->getMaxKey (0), 127);
    EXPECT_FLOAT_EQ (fromDamaged->getSoundPan (0), 1.0f);
    EXPECT_FLOAT_EQ (fromDamaged->getSoundGainDb (0), 0.0f);
    EXPECT_FALSE (fromDamaged->isSoundLoaded (2));
}

TEST (SamplerPlugin, IndexOutOfRangeIsIgnored)
{
    PluginHarness h;
    auto sampler = h.make<SamplerPlugin>();
    sampler->setSoundParams (3, 36, 36, 36);
    sampler->setSoundGains (-1, 0.0f, 0.0f);
    sampler->setSoundMedia (0, "/nowhere.wav");
    sampler->setSoundName (8, "x");
    EXPECT_EQ (sampler->getNumSounds(), 0);
    EXPECT_EQ (sampler->getSoundName (0), juce::String());
    // A setter given a bad index must not create a child in the state either, or a saved edit
    // would gain a sound nobody added.
    EXPECT_EQ (sampler->state.getNumChildren(), 0);
}

TEST (SamplerPlugin, ChangingTheSoundsWhilePlayingAllocatesNothingOnTheAudioThread)
{
    SampleFolder files;
    PluginHarness h;
    auto sampler = h.make<SamplerPlugin>();
    const auto a = files.writeSine ("a.wav", 441.0, 1.0), b = files.writeSine ("b.wav", 882.0, 1.0);
    sampler->addSound (a, "A", 0.0, 1.0, 0.0f);
    sampler->addSound (b, "B", 0.0, 1.0, 0.0f);
    juce::MidiBuffer midi;
    // The notes fall on samples 0 to 117, inside one 512-sample block, so voices are stolen within
    // the block being counted.
    for (int i = 0; i < 40; ++i)
        midi.addEvent (juce::MidiMessage::noteOn (1, 40 + i, 0.8f), i * 3);   // more than 32 voices: steals
    auto out = PluginHarness::silence (512);
    PluginHarness::process (*sampler, out, {});   // first block takes the current set
    juce::MidiBuffer blockMidi;
    // Room is reserved before counting starts, so copying the events into the block's buffer
    // doesn't show up as an allocation.
    blockMidi.ensureSize (4096);
    const juce::MidiBuffer noMidi;

    // Even rounds set the gain to 0, -2 and -4 dB. Odd rounds switch the file to b, a and b, so
    // each one is a real change. The notes are sent in round 0, and the later rounds change the
    // sounds with no new notes coming in.
    for (int round = 0; round < 6; ++round)
    {
        // message thread: a gain change keeps the voices, a media change drops those on the old file
        if (round % 2 == 0)
            sampler->setSoundGains (0, -1.0f * round, 0.0f);
        else
            sampler->setSoundMedia (0, round % 4 == 1 ? b : a);
        out.clear();
        // Counting starts after the setters have run: they may allocate on the message thread, but
        // process may not.
        zarpo::testing::ScopedAllocationCount count;
        PluginHarness::process (*sampler, out, round == 0 ? midi : noMidi, blockMidi);
        EXPECT_EQ (count.get().total(), 0);
        EXPECT_TRUE (std::isfinite (out.getMagnitude (0, 0, 512)));
    }
}
} // namespace zarpo::engine
