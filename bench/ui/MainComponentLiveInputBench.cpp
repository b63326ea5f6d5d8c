/*
 * Times live input through the main window: a played note reaching 16 instruments, and a finished
 * recording being written out. No audio callback drives these benchmarks; they fill or empty the
 * buffers themselves, draining the tracks' MIDI queues after each note and feeding noise to the
 * capture plug-in by hand. Each has a baseline doing the central work without the window, so the
 * difference shows what the window adds.
 */
#include "audio/RecordingCapturePlugin.h"
#include "composition/NodeAudio.h"
#include "composition/Pattern.h"
#include "composition/PluginNode.h"
#include "composition/Waveform.h"
#include "core/ZarpoProject.h"
#include "engine/AudioTrack.h"
#include "engine/DeviceManager.h"
#include "engine/Edit.h"
#include "engine/Engine.h"
#include "engine/HostedAudioDeviceInterface.h"
#include "support/BenchMainWindow.h"
#include "ui/MainComponent.h"
#include "ui/canvas/NodeCanvas.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace
{
using namespace zarpo;

/** A window in a home of its own, with plug-in nodes on tracks named after them. */
struct LiveWindow : bench::BenchMainWindow
{
    LiveWindow()
    {
        auto& host = main->getTracktionEngine().getDeviceManager().getHostedAudioDeviceInterface();
        // The hosted interface stands in for a sound card, at 48 kHz with blocks of 512 samples
        // and two channels each way.
        host.initialise ({ 48000.0, 512, 2, 2, {}, {} });
        host.prepareToPlay (48000.0, 512);
    }

    ZarpoProject& project() { return *main->getProject(); }

    PluginNode* synth (const juce::String& name)
    {
        auto* node = dynamic_cast<PluginNode*> (project().addNode (std::make_unique<PluginNode>()));
        node->name = name;
        node->track = project().getEdit()->insertNewAudioTrack();
        node->track->setName (name);
        return node;
    }

    // Empties the queues that live notes were put into, so events do not pile up from pass to
    // pass. Both note benchmarks drain inside the timed loop, so this cost is in both figures.
    void drain (const std::vector<PluginNode*>& nodes)
    {
        juce::MidiBuffer drained;
        for (auto* node : nodes)
            node->track->getLiveMidiQueue().drainInto (drained, 0);
    }
};

/** A selected Pattern feeding 16 instruments. */
struct SixteenTargets : LiveWindow
{
    SixteenTargets()
    {
        pattern = dynamic_cast<Pattern*> (project().addNode (std::make_unique<Pattern>()));
        for (int i = 0; i < 16; ++i)
        {
            targets.push_back (synth ("Synth " + juce::String (i + 1)));
            project().connectNodes (pattern, targets.back());
        }
        main->getCanvas()->addNode (pattern);
        // The component can only be found once the canvas has been given the Pattern, hence the
        // order. The instruments are connected in the project but not shown on the canvas.
        main->getCanvas()->selectNode (main->getCanvas()->findNodeComponentForNode (pattern));
    }

    Pattern* pattern = nullptr;
    std::vector<PluginNode*> targets;
};

// One live note (on and off) from the message thread through the window to 16 instruments; the
// project's routing of the same events under the clock lock as the baseline.
void BM_LiveNoteTo16Targets (benchmark::State& state)
{
    SixteenTargets w;
    for (auto _ : state)
    {
        w.main->midiNoteReceived (60, 0.8f, true, 1);
        w.main->midiNoteReceived (60, 0.0f, false, 1);
        w.drain (w.targets);
    }
}
BENCHMARK (BM_LiveNoteTo16Targets)->Unit (benchmark::kMicrosecond);

void BM_RouteNoteTo16TargetsBaseline (benchmark::State& state)
{
    SixteenTargets w;
    NoteEvent on;
    on.note.pitch = 60;
    on.note.velocity = 0.8f;
    on.noteOn = true;
    // Only the flag differs: the copied note-off keeps velocity 0.8, while the window benchmark
    // sends 0.
    auto off = on;
    off.noteOn = false;
    for (auto _ : state)
    {
        {
            // The lock is taken and released once per event, so a pass pays for it twice.
            const juce::ScopedLock sl (w.project().getClock().getLock());
            w.project().routeNoteToConnectedNodes (w.pattern, on);
        }
        {
            const juce::ScopedLock sl (w.project().getClock().getLock());
            w.project().routeNoteToConnectedNodes (w.pattern, off);
        }
        w.drain (w.targets);
    }
}
BENCHMARK (BM_RouteNoteTo16TargetsBaseline)->Unit (benchmark::kMicrosecond);

/** 30 s of stereo noise at 48 kHz. */
juce::AudioBuffer<float> thirtySeconds()
{
    juce::AudioBuffer<float> audio (2, 30 * 48000);
    // The fixed seed yields the same noise in each run. Values lie from -0.25 up to 0.25: a random
    // 0.9 becomes 0.45 - 0.25 = 0.2.
    juce::Random random (7);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < audio.getNumSamples(); ++i)
            audio.setSample (ch, i, random.nextFloat() * 0.5f - 0.25f);
    return audio;
}

// The finished recording written and given to its Waveform node (the capture filled outside the
// timing); a plain 16-bit WAV write of the same buffer as the baseline.
void BM_FinalizeAudioRecording30sStereo48k (benchmark::State& state)
{
    // Listed before anything is recorded, so the cleanup can tell the files of this run from those
    // already there and delete only the new ones.
    const auto before = nodeaudio::getWorkingFolder().findChildFiles (juce::File::findFiles, false);
    LiveWindow w;
    auto* source = w.synth ("Source");
    auto* loop = dynamic_cast<Waveform*> (w.project().addNode (std::make_unique<Waveform>()));
    loop->addInput ({ source->id, loop->id, 0, 0 });
    auto audio = thirtySeconds();
    for (auto _ : state)
    {
        state.PauseTiming();
        w.main->startAudioRecord (loop);
        // The capture is looked up on the source feeding the Waveform, and only after recording
        // has started. If there is none, the loop ends but the cleanup below still runs.
        auto* capture = w.project().findRecordingCapturePlugin (source);
        if (capture == nullptr)
        {
            state.SkipWithError ("no capture");
            break;
        }
        // The whole take goes in as one block of 1,440,000 samples per channel. The context only
        // points at the buffer, which therefore has to outlive the call.
        engine::PluginRenderContext rc;
        rc.destBuffer = &audio;
        rc.bufferNumSamples = audio.getNumSamples();
        capture->applyToBuffer (rc);
        w.main->stopAudioRecord();
        state.ResumeTiming();
        w.main->finalizeAudioRecording();
    }
    // Closes the window before its recordings are deleted; w.project() must not be called after
    // this.
    w.main.reset();
    for (const auto& file : nodeaudio::getWorkingFolder().findChildFiles (juce::File::findFiles, false))
        if (! before.contains (file))
            file.deleteFile();
}
BENCHMARK (BM_FinalizeAudioRecording30sStereo48k)->Unit (benchmark::kMillisecond);

void BM_WavWrite30sStereo48kBaseline (benchmark::State& state)
{
    const auto folder = juce::File::createTempFile ("zarpo-bench-wav");
    folder.createDirectory();
    auto audio = thirtySeconds();
    int n = 0;
    for (auto _ : state)
    {
        // A new name for each pass matters because a FileOutputStream opens an existing file at
        // its end and would append to the previous take.
        const auto file = folder.getChildFile ("take" + juce::String (n++) + ".wav");
        juce::WavAudioFormat format;
        // The writer takes over the stream and deletes it, so closing the file at the end of the
        // pass is timed too.
        std::unique_ptr<juce::AudioFormatWriter> writer (
            format.createWriterFor (new juce::FileOutputStream (file, 16384), 48000.0, 2, 16, {}, 0));
        writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
        writer->flush();
    }
    folder.deleteRecursively();
}
BENCHMARK (BM_WavWrite30sStereo48kBaseline)->Unit (benchmark::kMillisecond);
} // namespace
