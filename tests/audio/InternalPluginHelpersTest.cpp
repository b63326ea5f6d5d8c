/*
 * Checks the helpers that recognise the internal plug-in words and give new instruments and
 * effects their starting values, using plug-ins made in an empty edit. The fixture first sets up a
 * home folder and a TMPDIR for the test, then an engine that starts no audio devices, then the
 * edit whose plug-in cache makes the plug-ins. The drum tests follow the WAV files on disk as well
 * as the sampler's sounds, so TMPDIR must already point at the test's own folder when a helper
 * writes them. Log checks go through one function that also passes when the log file is gone.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "audio/InternalPluginHelpers.h"
#include "audio/KavrikDrumData.h"
#include "core/Logger.h"
#include "engine/Edit.h"
#include "engine/Engine.h"
#include "engine/PluginManager.h"
#include "engine/plugins/BuiltInPluginTypes.h"
#include "engine/plugins/ChorusPlugin.h"
#include "engine/plugins/CompressorPlugin.h"
#include "engine/plugins/DelayPlugin.h"
#include "engine/plugins/EqualiserPlugin.h"
#include "engine/plugins/FourOscPlugin.h"
#include "engine/plugins/LowPassPlugin.h"
#include "engine/plugins/PhaserPlugin.h"
#include "engine/plugins/ReverbPlugin.h"
#include "engine/plugins/SamplerPlugin.h"
#include "support/TempHome.h"

namespace zarpo
{
namespace
{
using namespace zarpo::engine;

/** TMPDIR pointed at a fresh folder while alive, so the drum files of one test are its own. */
class TempDirOverride
{
public:
    TempDirOverride()
    {
        // Kept as an optional, because a TMPDIR that was not set has to end up unset again and not
        // as an empty string.
        if (const char* old = std::getenv ("TMPDIR"))
            previous = old;
        // The path is worked out before TMPDIR changes, so the folder sits in the usual temp
        // directory. The process id keeps parallel test processes apart, and the test name keeps
        // the tests of one process apart.
        folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                     .getChildFile ("zarpo_helpers_test_" + juce::String ((int) getpid()) + "_"
                                    + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // A process id can come round again, so whatever an earlier run left under the same name
        // is cleared first.
        folder.deleteRecursively();
        folder.createDirectory();
        setenv ("TMPDIR", folder.getFullPathName().toRawUTF8(), 1);
    }

    ~TempDirOverride()
    {
        if (previous.has_value())
            setenv ("TMPDIR", previous->c_str(), 1);
        else
            unsetenv ("TMPDIR");
        folder.deleteRecursively();
    }

    // Repeats the path the drum helper builds below TMPDIR: for user id 1000 it is
    // zarpo-1000/ZarpoKavrik. The tests compare the sampler's file paths with it, so both must
    // change together.
    juce::File kavrikFolder() const { return folder.getChildFile ("zarpo-" + juce::String ((int) getuid())).getChildFile ("ZarpoKavrik"); }

    juce::File folder;
    std::optional<std::string> previous;
};

// Answers no to both device questions, so the engine is told neither to start its device manager
// by itself nor to add the system's audio device types, and the tests need no sound hardware.
class NoDevices : public EngineBehaviour
{
public:
    bool autoInitialiseDeviceManager() override { return false; }
    bool addSystemAudioIODeviceTypes() override { return false; }
};

class InternalPluginHelpersTest : public ::testing::Test
{
protected:
    InternalPluginHelpersTest()
    {
        engine = std::make_unique<Engine> ("Zarpo", nullptr, std::make_unique<NoDevices>());
        // The types must be registered before the first make(), which asks the plug-in cache for
        // them by their type name.
        registerBuiltInInstrumentsAndEffects (engine->getPluginManager());
        const auto file = engine->getTemporaryFileManager().getTempFile ("Untitled.zarpoedit");
        // The second callback turns a stored path into a file unchanged, so a sound's path has to
        // be absolute, as "/gone/elsewhere.wav" is in the regenerate test.
        edit = Edit::createEmpty (*engine, { [file] { return file; }, [] (const juce::String& p) { return juce::File (p); } });
    }

    ~InternalPluginHelpersTest() override
    {
        // The edit was created on the engine, so it goes while the engine still exists, and the
        // purge runs once the edit no longer holds any plug-ins.
        edit.reset();
        engine->purgeOrphans (true);
    }

    template <class T>
    juce::ReferenceCountedObjectPtr<T> make()
    {
        // The cache hands back a general plug-in pointer. The cast gives null when the object is
        // not a T, and the counted pointer returned takes its own reference before p lets go.
        auto p = edit->getPluginCache().createNewPlugin (T::xmlTypeName, {});
        return juce::ReferenceCountedObjectPtr<T> (dynamic_cast<T*> (p.get()));
    }

    /** Whether the program's log holds the text. The log is made in the first test of a process
        that logs; when that test's home folder is gone (several tests in one process), the line
        cannot be read back and only ctest's one-test processes check it. */
    static bool logged (const juce::String& text)
    {
        const auto file = Logger::getInstance().getLogFile();
        return ! file.existsAsFile() || file.loadFileAsString().contains (text);
    }

    /** Peak of what the sampler plays for one note over 0.2 s at 48 kHz. */
    static float playNote (SamplerPlugin& sampler, int note)
    {
        sampler.initialiseIfNeeded ({ 48000.0, 512, false });
        juce::AudioBuffer<float> out (2, 512);
        juce::MidiBuffer midi;
        // Controller 120 is MIDI's All Sound Off. It sits at sample 0, one sample before the note,
        // so the tail of a drum from an earlier call is cut and cannot count towards this note's
        // peak.
        midi.addEvent (juce::MidiMessage::controllerEvent (1, 120, 0), 0);
        midi.addEvent (juce::MidiMessage::noteOn (1, note, 1.0f), 1);
        float peak = 0.0f;
        // 19 blocks of 512 make 9728 samples, just over 0.2 s at 48 kHz.
        for (int b = 0; b < 19; ++b)
        {
            // Cleared for each block, so that the peak measures only what the sampler adds in this
            // one.
            out.clear();
            PluginRenderContext rc;
            rc.destBuffer = &out;
            rc.bufferNumSamples = 512;
            rc.bufferForMidiMessages = &midi;
            sampler.applyToBuffer (rc);
            // The events belong to the first block only; left in place, they would cut and restart
            // the note in every block.
            midi.clear();
            peak = std::max (peak, out.getMagnitude (0, 0, 512));
        }
        return peak;
    }

    // The declaration order matters: both folders are in place before the engine is made, and as
    // members are destroyed in reverse, they go only after the engine has gone.
    testing::TempHome home;
    TempDirOverride tmp;
    std::unique_ptr<Engine> engine;
    std::unique_ptr<Edit> edit;
};
} // namespace

TEST_F (InternalPluginHelpersTest, TypeWordsAreExactAndCaseSensitive)
{
    // The refused words cover a capital letter, all capitals, other names for a synth and a
    // filter, the empty word and a trailing space, so a lookup that trimmed or ignored case would
    // fail here.
    struct Case { const char* word; bool instrument, effect; };
    const Case cases[] = {
        { "pravino", true, false }, { "kavrik", true, false }, { "zelzel", true, false }, { "melisk", true, false },
        { "tullox", true, false }, { "reverb", false, true }, { "delay", false, true }, { "eq", false, true },
        { "compressor", false, true }, { "chorus", false, true }, { "phaser", false, true }, { "filter", false, true },
        { "Pravino", false, false }, { "EQ", false, false }, { "lowpass", false, false }, { "4osc", false, false },
        { "", false, false }, { "reverb ", false, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.word);
        EXPECT_EQ (isInternalInstrumentType (c.word), c.instrument);
        EXPECT_EQ (isInternalEffectType (c.word), c.effect);
        EXPECT_EQ (isInternalInstrumentOrEffect (c.word), c.instrument || c.effect);
    }
}

TEST_F (InternalPluginHelpersTest, PravinoDefaultsApplyTheDrawnPresetWithoutClamping)
{
    std::set<juce::String> reached;
    for (int i = 0; i < 200; ++i)
    {
        SCOPED_TRACE (i);
        // The seed depends only on i, so a failing round can be repeated from the number in its
        // trace.
        const auto seed = (juce::int64) i * 0x5DEECE66DLL + 12345;
        auto synth = make<FourOscPlugin>();
        juce::Random random (seed);
        // A second generator with the same seed foretells the draw. This works only while the
        // helper's first use of its generator is nextInt (10); another draw before it, or another
        // bound, would make the expected preset the wrong one.
        const auto& expected = pravinoPresets[(size_t) juce::Random (seed).nextInt (10)];
        configurePravinoDefaults (*synth, random);
        reached.insert (expected.name);
        for (int i = 0; i < 4; ++i)
        {
            const auto& o = expected.oscillators[(size_t) i];
            EXPECT_EQ (synth->oscParams[i]->waveShape.get(), o.waveShape);
            // The floats are compared exactly. A preset value outside its parameter's range would
            // be clamped on the way in and come back different, which is what this test watches
            // for.
            EXPECT_EQ (synth->oscParams[i]->level->getCurrentValue(), o.levelDb);
            EXPECT_EQ (synth->oscParams[i]->tune->getCurrentValue(), o.tuneSemitones);
            EXPECT_EQ (synth->oscParams[i]->fineTune->getCurrentValue(), o.fineTuneCents);
            EXPECT_EQ (synth->oscParams[i]->pulseWidth->getCurrentValue(), o.pulseWidth);
        }
        EXPECT_EQ (synth->filterType.get(), expected.filterType);
        EXPECT_EQ (synth->filterFreq->getCurrentValue(), expected.filterFreq);
        EXPECT_EQ (synth->filterResonance->getCurrentValue(), expected.filterResonance);
        EXPECT_EQ (synth->filterAmount->getCurrentValue(), expected.filterAmount);
        EXPECT_EQ (synth->ampAttack->getCurrentValue(), expected.ampAttack);
        EXPECT_EQ (synth->ampSustain->getCurrentValue(), expected.ampSustain);
        EXPECT_EQ (synth->filterRelease->getCurrentValue(), expected.filterRelease);
        EXPECT_EQ (synth->masterLevel->getCurrentValue(), expected.masterLevelDb);
        EXPECT_EQ (synth->voiceMode.get(), expected.voiceMode);
        EXPECT_EQ (synth->voices.get(), expected.voices);
    }
    // The set holds names, so reaching ten needs every preset to be drawn at least once in the 200
    // rounds and no two presets to share a name.
    EXPECT_EQ (reached.size(), 10u);
    EXPECT_TRUE (logged ("Pravino: Loaded preset '"));
}

TEST_F (InternalPluginHelpersTest, KavrikDefaultsPutEachDrumOnItsOwnKey)
{
    auto sampler = make<SamplerPlugin>();
    configureKavrikDefaults (*sampler);
    ASSERT_EQ (sampler->getNumSounds(), 8);
    // The order counts too: the position in this table is also the sound's index in the sampler.
    const std::pair<const char*, int> expected[] = { { "Kick", 36 }, { "Snare", 38 }, { "Closed HH", 42 }, { "Open HH", 46 },
                                                     { "Clap", 39 }, { "Low Tom", 45 }, { "Crash", 49 }, { "Ride", 51 } };
    for (int i = 0; i < 8; ++i)
    {
        SCOPED_TRACE (expected[i].first);
        EXPECT_EQ (sampler->getSoundName (i), expected[i].first);
        EXPECT_EQ (sampler->getKeyNote (i), expected[i].second);
        // Lowest key, highest key and root note are the same, so each drum answers to one key and
        // plays there at its recorded pitch.
        EXPECT_EQ (sampler->getMinKey (i), expected[i].second);
        EXPECT_EQ (sampler->getMaxKey (i), expected[i].second);
        EXPECT_EQ (sampler->getSoundGainDb (i), kavrikSoundGainDb);
        EXPECT_EQ (sampler->getSoundPan (i), 0.0f);
        EXPECT_FALSE (sampler->isSoundOpenEnded (i));
        EXPECT_TRUE (sampler->isSoundLoaded (i));
        EXPECT_EQ (sampler->getSoundFile (i), tmp.kavrikFolder().getChildFile (juce::String (expected[i].first) + ".wav"));
        EXPECT_GT (playNote (*sampler, expected[i].second), 0.1f);
    }
    // These are all the notes from 35 to 52 that carry no drum. The exact zero also depends on
    // playNote cutting off the drum that sounded before.
    for (int silentNote : { 35, 37, 40, 41, 43, 44, 47, 48, 50, 52 })
        EXPECT_EQ (playNote (*sampler, silentNote), 0.0f) << silentNote;

    struct stat info {};
    // lstat looks at the entry itself, so a symbolic link would show its own mode and not that of
    // the folder it points to.
    ASSERT_EQ (::lstat (tmp.kavrikFolder().getParentDirectory().getFullPathName().toRawUTF8(), &info), 0);
    // The mask leaves out the file type bits; 0700 means that only the owner may list, enter or
    // change the folder.
    EXPECT_EQ (info.st_mode & 0777, 0700u);
    EXPECT_TRUE (logged ("Kavrik: Default drum kit configured with 8 samples"));
}

TEST_F (InternalPluginHelpersTest, SecondKavrikReusesFilesOfTheRightSizeAndRewritesOthers)
{
    auto first = make<SamplerPlugin>();
    configureKavrikDefaults (*first);
    const auto kick = tmp.kavrikFolder().getChildFile ("Kick.wav");
    const auto snare = tmp.kavrikFolder().getChildFile ("Snare.wav");
    // Both sizes are read before the files are overwritten, as they describe what the helper
    // itself wrote.
    const auto kickSize = kick.getSize(), snareSize = snare.getSize();

    // Same size, other bytes: kept. Other size: rewritten from the embedded data.
    juce::MemoryBlock marker ((size_t) kickSize, true);
    // The block is all zeros and as long as the real file, so kept and rewritten files can be told
    // apart by their bytes.
    ASSERT_TRUE (kick.replaceWithData (marker.getData(), marker.getSize()));
    ASSERT_TRUE (snare.replaceWithText ("short"));

    auto second = make<SamplerPlugin>();
    configureKavrikDefaults (*second);
    juce::MemoryBlock kickNow;
    kick.loadFileAsData (kickNow);
    EXPECT_EQ (kickNow, marker);
    EXPECT_EQ (snare.getSize(), snareSize);
    // Kick still counts as a sound although its file now holds only zeros: reuse goes by size, not
    // by content.
    EXPECT_EQ (second->getNumSounds(), 8);
}

TEST_F (InternalPluginHelpersTest, RegenerateRepointsTheFirstSoundsAtFreshCopies)
{
    auto sampler = make<SamplerPlugin>();
    configureKavrikDefaults (*sampler);
    // Slot 2 loses its name and its path, while the other slots only lose their files when the
    // folder goes, so both kinds of damage are repaired in one call.
    sampler->setSoundName (2, "renamed");
    sampler->setSoundMedia (2, "/gone/elsewhere.wav");
    tmp.kavrikFolder().deleteRecursively();

    regenerateKavrikDefaultMedia (*sampler);
    for (int i = 0; i < 8; ++i)
    {
        SCOPED_TRACE (i);
        EXPECT_TRUE (sampler->getSoundFile (i).existsAsFile());
        EXPECT_EQ (sampler->getSoundName (i), kavrikSounds[(size_t) i].name);
        EXPECT_TRUE (sampler->isSoundLoaded (i));
    }

    // A sampler without sounds is left alone; one with fewer sounds gets only its own slots.
    tmp.kavrikFolder().deleteRecursively();
    auto empty = make<SamplerPlugin>();
    regenerateKavrikDefaultMedia (*empty);
    EXPECT_EQ (empty->getNumSounds(), 0);
    // The folder was deleted just before, so a Kick.wav here could only come from writing files
    // for a sampler that has no slots to use them.
    EXPECT_FALSE (tmp.kavrikFolder().getChildFile ("Kick.wav").exists());
}

TEST_F (InternalPluginHelpersTest, KavrikRefusesADrumFolderThatIsASymbolicLink)
{
    const auto link = tmp.kavrikFolder();
    const auto elsewhere = tmp.folder.getChildFile ("elsewhere");
    elsewhere.createDirectory();
    // The parent is made as a real folder, so that the link can be created in it and is the only
    // odd part of the path.
    link.getParentDirectory().createDirectory();
    ASSERT_EQ (::symlink (elsewhere.getFullPathName().toRawUTF8(), link.getFullPathName().toRawUTF8()), 0);

    auto sampler = make<SamplerPlugin>();
    configureKavrikDefaults (*sampler);
    EXPECT_EQ (sampler->getNumSounds(), 0);
    // An empty target shows that nothing was written through the link before the helper gave up.
    EXPECT_EQ (elsewhere.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
    EXPECT_TRUE (logged ("Kavrik: Failed to write temp WAV for Kick"));
}

TEST_F (InternalPluginHelpersTest, EmbeddedDrumsAreSmallMono16BitWaves)
{
    for (const auto& sound : kavrikSounds)
    {
        SCOPED_TRACE (sound.resourceName);
        int size = 0;
        const char* data = KavrikDrumData::getNamedResource (sound.resourceName, size);
        ASSERT_NE (data, nullptr);
        EXPECT_LT (size, 100 * 1024);
        juce::WavAudioFormat wav;
        // The stream reads the embedded bytes in place without copying them. The reader owns the
        // stream, and the last argument has it deleted even when no reader can be made.
        std::unique_ptr<juce::AudioFormatReader> reader (
            wav.createReaderFor (new juce::MemoryInputStream (data, (size_t) size, false), true));
        ASSERT_NE (reader, nullptr);
        EXPECT_EQ (reader->numChannels, 1u);
        EXPECT_EQ (reader->bitsPerSample, 16u);
        EXPECT_EQ (reader->sampleRate, 44100.0);
        EXPECT_GT (reader->lengthInSamples, 1000);
    }
    int size = 0;
    EXPECT_EQ (KavrikDrumData::getNamedResource ("about_txt", size), nullptr);
    EXPECT_EQ (size, 0);
}

TEST_F (InternalPluginHelpersTest, EffectDefaultsSetTheFixedValuesOfEachWord)
{
    {
        auto reverb = make<ReverbPlugin>();
        // Moved away from the expected value first, so that 0.33 can only come from the helper.
        // The equaliser gain, chorus depth and filter frequency below are prepared in the same
        // way.
        reverb->wetParam->setParameter (0.9f, juce::sendNotification);
        configureInternalEffectDefaults (reverb, "reverb");
        EXPECT_FLOAT_EQ (reverb->wetParam->getCurrentValue(), 0.33f);
        EXPECT_FLOAT_EQ (reverb->dryParam->getCurrentValue(), 0.4f);
        EXPECT_FLOAT_EQ (reverb->widthParam->getCurrentValue(), 1.0f);
    }
    {
        auto delay = make<DelayPlugin>();
        configureInternalEffectDefaults (delay, "delay");
        EXPECT_EQ (delay->lengthMs.get(), 375);
        EXPECT_FLOAT_EQ (delay->feedbackParam->getCurrentValue(), -10.0f);
        EXPECT_FLOAT_EQ (delay->mixParam->getCurrentValue(), 0.3f);
        // The property is present only once a value has been written, so this tells a stored
        // length from a built-in default.
        EXPECT_TRUE (delay->state.hasProperty ("length"));
    }
    {
        auto eq = make<EqualiserPlugin>();
        eq->bands[2].gain->setParameter (9.0f, juce::sendNotification);
        configureInternalEffectDefaults (eq, "eq");
        EXPECT_EQ (eq->bands[2].gain->getCurrentValue(), 0.0f);
    }
    {
        auto compressor = make<CompressorPlugin>();
        configureInternalEffectDefaults (compressor, "compressor");
        EXPECT_FLOAT_EQ (compressor->thresholdParam->getCurrentValue(), 0.25f);
        EXPECT_FLOAT_EQ (compressor->ratioParam->getCurrentValue(), 4.0f);
    }
    {
        auto chorus = make<ChorusPlugin>();
        chorus->depthMs.setValue (12.0f);
        configureInternalEffectDefaults (chorus, "chorus");
        EXPECT_FLOAT_EQ (chorus->depthMs.get(), 3.0f);
        EXPECT_TRUE (chorus->state.hasProperty ("mixProportion"));
    }
    {
        auto phaser = make<PhaserPlugin>();
        configureInternalEffectDefaults (phaser, "phaser");
        EXPECT_FLOAT_EQ (phaser->feedback.get(), 0.7f);
        EXPECT_TRUE (phaser->state.hasProperty ("rate"));
    }
    {
        auto filter = make<LowPassPlugin>();
        filter->mode.setValue ("highpass");
        filter->frequencyParam->setParameter (300.0f, juce::sendNotification);
        configureInternalEffectDefaults (filter, "filter");
        EXPECT_FLOAT_EQ (filter->frequencyParam->getCurrentValue(), 5000.0f);
        // The helper sets the frequency and leaves the mode alone: a filter switched to highpass
        // stays so, even though the log line speaks of LP.
        EXPECT_EQ (filter->mode.get(), "highpass");
    }
    EXPECT_TRUE (logged ("Internal effect: Multimode Filter configured with defaults (LP 5000 Hz)"));
}

TEST_F (InternalPluginHelpersTest, EffectDefaultsIgnoreNullOtherWordsAndOtherClasses)
{
    auto delay = make<DelayPlugin>();
    configureInternalEffectDefaults (nullptr, "delay");
    configureInternalEffectDefaults (delay, "reverb");     // a delay is not the reverb's class
    configureInternalEffectDefaults (delay, "Delay");      // not a word
    configureInternalEffectDefaults (delay, "pravino");
    // 150 ms and -6 dB are what a new delay starts with; the helper would have made them 375 and
    // -10. The missing "length" property shows that nothing was written at all.
    EXPECT_EQ (delay->lengthMs.get(), 150);
    EXPECT_FALSE (delay->state.hasProperty ("length"));
    EXPECT_FLOAT_EQ (delay->feedbackParam->getCurrentValue(), -6.0f);
}
} // namespace zarpo
