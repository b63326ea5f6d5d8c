// A song export is the song as it plays: scene recalls, their fades and the gains they set happen
// at their beats inside the render, from the first section whatever was played before, and the
// live project is left as it was.
#include "core/ExportRenderJob.h"

#include "composition/PluginNode.h"
#include "core/SceneManager.h"
#include "core/ZarpoProject.h"
#include "engine/Edit.h"
#include "engine/Plugin.h"
#include "engine/TransportControl.h"
#include "support/MessageLoop.h"
#include "support/SongProject.h"
#include "support/TestPluginFormat.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>

namespace zarpo
{
namespace
{
constexpr double rate = 44100.0;     // the render's rate without a device
constexpr int samplesPerBar = 88200; // 4 beats at 120 BPM
constexpr int samplesPerBeat = samplesPerBar / 4;
constexpr int block = 512;           // the render's block without a device

juce::AudioBuffer<float> readWav (const juce::File& file)
{
    juce::WavAudioFormat format;
    std::unique_ptr<juce::AudioFormatReader> reader (format.createReaderFor (file.createInputStream().release(), true));
    juce::AudioBuffer<float> buffer;
    if (reader == nullptr)
        return buffer;
    buffer.setSize ((int) reader->numChannels, (int) reader->lengthInSamples);
    reader->read (&buffer, 0, (int) reader->lengthInSamples, 0, true, true);
    return buffer;
}

double rms (const juce::AudioBuffer<float>& audio, int start, int length)
{
    double sum = 0.0;
    for (int c = 0; c < audio.getNumChannels(); ++c)
        for (int i = start; i < start + length; ++i)
            sum += (double) audio.getSample (c, i) * audio.getSample (c, i);
    return std::sqrt (sum / (double) juce::jmax (1, length * audio.getNumChannels()));
}

double decibels (double value) { return 20.0 * std::log10 (juce::jmax (1.0e-12, value)); }

/** A hosted effect whose saved state is the number `stateToSave` held when it was asked; it counts
    the times its state is read or written off the message thread. */
class StateThreadProbe : public juce::AudioPluginInstance
{
public:
    StateThreadProbe()
        : juce::AudioPluginInstance (BusesProperties().withInput ("In", juce::AudioChannelSet::stereo())
                                                      .withOutput ("Out", juce::AudioChannelSet::stereo()))
    {
    }
    static inline std::atomic<int> stateToSave { 1 };
    static inline std::atomic<int> offMessageThread { 0 };

    void fillInPluginDescription (juce::PluginDescription& d) const override { d.name = "Probe"; }
    const juce::String getName() const override { return "Probe"; }
    void prepareToPlay (double, int) override {}
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock& state) override
    {
        countThread();
        const int value = stateToSave.load();
        state.append (&value, sizeof (value));
    }
    void setStateInformation (const void*, int) override { countThread(); }

private:
    static void countThread()
    {
        if (! juce::MessageManager::existsAndIsCurrentThread())
            ++offMessageThread;
    }
};

struct ProbeFormat : testing::TestPluginFormat
{
    juce::String getName() const override { return "Probe"; }
    bool requiresUnblockedMessageThreadDuringCreation (const juce::PluginDescription&) const override { return false; }
    void createPluginInstance (const juce::PluginDescription&, double, int, PluginCreationCallback callback) override
    {
        callback (std::make_unique<StateThreadProbe>(), {});
    }
};

/** The melody of the small song on its synth, with two scenes that differ only in the synth's
    gain: slot 0 at 0 dB, slot 1 at -60 dB. Live, the synth stands at -20 dB, in neither. */
class SongExportTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        song.project->setTempo (120.0);
        song.project->ensureMasterTrack();
        // The mastering chain's dynamics would not scale with the gain; the mix is the plain sum.
        if (auto* chain = song.project->getMasteringPlugin())
            chain->setEnabled (false);
        auto& scenes = song.project->getSceneManager();
        song.melodySynth->setGainDb (0.0f);
        scenes.captureScene (0, *song.project);
        song.melodySynth->setGainDb (-60.0f);
        scenes.captureScene (1, *song.project);
        song.melodySynth->setGainDb (-20.0f);
        song.project->getSongArrangement().setSongMode (true);
    }

    void addSection (const char* name, int bars, int scene, double crossfadeBeats = 0.0)
    {
        SongSection section;
        section.name = name;
        section.lengthBars = bars;
        section.sceneIndex = scene;
        section.crossfadeBeats = crossfadeBeats;
        ASSERT_TRUE (song.project->getSongArrangement().addSection (section));
    }

    SongSection& section (int index) { return *song.project->getSongArrangement().getSection (index); }

    struct Files
    {
        juce::AudioBuffer<float> mix, stem;
    };

    /** The whole song with the melody's stem, as the export window runs it: on a thread of its
        own while the message loop turns, or on this one. */
    Files exportSong (bool onItsOwnThread)
    {
        const auto folder = song.home.getFolder().getChildFile ("export" + juce::String (++exports));
        folder.createDirectory();
        ExportRenderJob::Setup setup;
        setup.project = song.project.get();
        setup.edit = song.project->getEdit();
        setup.scope = 0;
        setup.trackOutput = 1;
        setup.renderLengthSeconds = song.project->getSongArrangement().getTotalDurationSeconds (120.0, 4);
        setup.exportFolder = folder;
        setup.baseName = "Song";
        setup.nameTag = "120bpm";
        setup.tracks = { { song.melodySynth->track.get(), "Melody", 1 } };
        setup.totalSteps = 4;
        song.project->getEdit()->getTransport().freePlaybackContext();
        ExportRenderJob job (setup);
        if (onItsOwnThread)
        {
            struct Worker : juce::Thread
            {
                explicit Worker (ExportRenderJob& j) : juce::Thread ("export"), job (j) {}
                void run() override
                {
                    job.run();
                    done = true;
                }
                ExportRenderJob& job;
                std::atomic<bool> done { false };
            } worker (job);
            worker.startThread();
            EXPECT_TRUE (testing::pumpUntil ([&worker] { return worker.done.load(); }, 300000));
            worker.stopThread (10000);
        }
        else
        {
            job.run();
        }
        return { readWav (folder.getChildFile ("Song_120bpm_Mix.wav")), readWav (folder.getChildFile ("01_Melody_120bpm.wav")) };
    }

    /** The level of each bar, from 50 ms into it: a gain change takes the volume stage's 10 ms. */
    static std::vector<double> barLevels (const juce::AudioBuffer<float>& audio)
    {
        std::vector<double> levels;
        const int skip = (int) (0.05 * rate);
        for (int start = 0; start + samplesPerBar <= audio.getNumSamples(); start += samplesPerBar)
            levels.push_back (decibels (rms (audio, start + skip, samplesPerBar - skip)));
        return levels;
    }

    /** Export over reference, in dB, over windows of 256 samples; NaN where the reference is quiet. */
    static std::vector<double> gainCurve (const juce::AudioBuffer<float>& audio, const juce::AudioBuffer<float>& reference)
    {
        std::vector<double> curve;
        for (int start = 0; start + 256 <= juce::jmin (audio.getNumSamples(), reference.getNumSamples()); start += 256)
        {
            const auto ref = rms (reference, start, 256);
            curve.push_back (ref < 1.0e-4 ? std::nan ("") : decibels (rms (audio, start, 256) / ref));
        }
        return curve;
    }

    /** The first sample, from `from` on, of a window whose gain passes threshold (downwards or upwards). */
    static int firstCrossing (const std::vector<double>& curve, int from, double threshold, bool downwards)
    {
        for (size_t w = (size_t) (from / 256); w < curve.size(); ++w)
            if (! std::isnan (curve[w]) && (downwards ? curve[w] < threshold : curve[w] > threshold))
                return (int) w * 256;
        return -1;
    }

    void playIntoTheSecondSectionAndStop()
    {
        song.project->play();
        for (int ms = 0; ms < 10000; ++ms)
            song.project->getClock().advanceManually (1.0);
        song.project->stop();
    }

    testing::SongProject song;
    int exports = 0;
};
} // namespace

TEST_F (SongExportTest, EachSectionExportsAtItsSceneLevelInTheMixAndTheStem)
{
    addSection ("Loud", 4, 0);
    addSection ("Quiet", 4, 0);
    const auto reference = exportSong (false);
    const std::vector<double> loud[] = { barLevels (reference.mix), barLevels (reference.stem) };
    for (const auto& levels : loud)
    {
        ASSERT_EQ (levels.size(), 8u);
        for (const auto level : levels)
            ASSERT_GT (level, -50.0);
    }

    section (1).sceneIndex = 1;
    for (const bool playedFirst : { false, true })
    {
        SCOPED_TRACE (playedFirst ? "after playing into the second section and stopping" : "from a fresh project");
        if (playedFirst)
            playIntoTheSecondSectionAndStop();
        const auto activeBefore = song.project->getSceneManager().getActiveSceneIndex();
        const auto gainBefore = song.melodySynth->gainDb;

        const auto files = exportSong (false);
        const juce::AudioBuffer<float>* audio[] = { &files.mix, &files.stem };
        for (int file = 0; file < 2; ++file)
        {
            SCOPED_TRACE (file == 0 ? "mix" : "stem");
            const auto levels = barLevels (*audio[file]);
            ASSERT_EQ (levels.size(), 8u);
            for (size_t bar = 0; bar < levels.size(); ++bar)
                EXPECT_NEAR (levels[bar], loud[file][bar] + (bar < 4 ? 0.0 : -60.0), 1.0) << "bar " << bar;
        }

        // The live project is as it was: the synth's own gain and the active slot.
        EXPECT_FLOAT_EQ (song.melodySynth->gainDb, gainBefore);
        EXPECT_EQ (song.project->getSceneManager().getActiveSceneIndex(), activeBefore);
        EXPECT_FALSE (song.project->prerendering);
    }
}

TEST_F (SongExportTest, RecallsAndFadesLandOnTheirBeatsWhenTheExportRunsOnItsOwnThread)
{
    // Sections at beats 0, 32 and 96: loud, quiet, loud.
    addSection ("A", 8, 0);
    addSection ("B", 16, 0);
    addSection ("C", 4, 0);
    const auto reference = exportSong (false).mix;
    section (1).sceneIndex = 1;

    const auto cut = exportSong (true).mix;
    const auto curve = gainCurve (cut, reference);
    // From the first sample at the first scene's level, not the -20 dB the project stood at.
    for (int w = 0; w * 256 < 32 * samplesPerBeat - block; ++w)
    {
        if (! std::isnan (curve[(size_t) w]))
        {
            ASSERT_NEAR (curve[(size_t) w], 0.0, 1.0) << "sample " << w * 256;
        }
    }
    EXPECT_NEAR (firstCrossing (curve, 8 * samplesPerBeat, -6.0, true), 32 * samplesPerBeat, block + 256);
    EXPECT_NEAR (firstCrossing (curve, 40 * samplesPerBeat, -6.0, false), 96 * samplesPerBeat, block + 256);

    // With a one-bar fade into the quiet scene, the gain falls in a straight line (in dB) from
    // beat 32 to -60 dB at beat 36. Read beat by beat where the melody sounds: the synth's preset
    // is drawn at random, and a pluck is silent by the middle of its note.
    section (1).crossfadeBeats = 4.0;
    const auto faded = gainCurve (exportSong (true).mix, reference);
    ASSERT_EQ (faded.size(), curve.size());
    for (int beat = 31; beat <= 35; ++beat)
    {
        const int first = beat * samplesPerBeat / 256, last = (beat + 1) * samplesPerBeat / 256;
        double loudest = 0.0;
        for (int w = first; w < last; ++w)
            loudest = juce::jmax (loudest, rms (reference, w * 256, 256));
        double error = 0.0;
        int count = 0;
        for (int w = first; w < last; ++w)
        {
            if (std::isnan (faded[(size_t) w]) || rms (reference, w * 256, 256) < 0.1 * loudest)
                continue;
            const double at = ((double) w * 256.0 + 128.0) / samplesPerBeat;
            error += faded[(size_t) w] - juce::jlimit (-60.0, 0.0, -15.0 * (at - 32.0));
            ++count;
        }
        ASSERT_GT (count, 0) << "beat " << beat;
        EXPECT_NEAR (error / count, 0.0, 1.5) << "beat " << beat;
    }
}

TEST_F (SongExportTest, AHostedPluginsSettingsAreTouchedOnlyOnTheMessageThreadWhenTheExportRunsOnItsOwn)
{
    auto& plugins = song.project->getEngine().getPluginManager();
    plugins.pluginFormatManager.addFormat (new ProbeFormat());
    juce::PluginDescription probe;
    probe.name = "Probe";
    probe.pluginFormatName = "Probe";
    probe.fileOrIdentifier = "probe:1";
    probe.numInputChannels = probe.numOutputChannels = 2;
    plugins.knownPluginList.addType (probe);
    auto* effect = song.project->loadEffectAsNode ("Probe");
    ASSERT_NE (effect, nullptr);
    ASSERT_TRUE (testing::pumpUntil ([effect] { return effect->plugin != nullptr; }, 30000));

    // The two scenes hold different settings of the hosted effect.
    auto& scenes = song.project->getSceneManager();
    StateThreadProbe::stateToSave = 1;
    song.melodySynth->setGainDb (0.0f);
    scenes.captureScene (0, *song.project);
    StateThreadProbe::stateToSave = 2;
    scenes.captureScene (1, *song.project);
    addSection ("A", 1, 0);
    addSection ("B", 1, 1);
    addSection ("C", 1, 0);

    StateThreadProbe::offMessageThread = 0;
    const auto files = exportSong (true);
    EXPECT_GT (files.mix.getNumSamples(), 0);
    EXPECT_EQ (StateThreadProbe::offMessageThread.load(), 0);
}
} // namespace zarpo
