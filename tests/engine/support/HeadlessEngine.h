#pragma once

#include <memory>
#include <vector>

#include "engine/engine.h"
#include "support/TempHome.h"
#include "TestPlugins.h"

namespace zarpo::engine::testing
{
/** An engine without system devices, hosted at 48 kHz, with one edit that plays end to end. The
    test thread is the message thread and, through run(), the audio thread too. */
class HeadlessEngine
{
public:
    struct LogLine
    {
        int level;
        juce::String message;
    };

    explicit HeadlessEngine (double sampleRate = 48000.0, int blockSize = 64, bool initialiseHost = true);
    ~HeadlessEngine();

    /** A new track: the given plug-ins, then volume-and-pan and the level meter. */
    AudioTrack& track (std::initializer_list<juce::String> pluginTypes = {}, const juce::String& name = {});
    /** The track's first plug-in of the class. */
    template <class T>
    T* first (AudioTrack& t) const { return t.pluginList.findFirstOfType<T>().get(); }
    /** A plug-in of the type from the edit's cache, not inserted anywhere. */
    Plugin::Ptr make (const juce::String& type);

    void route (AudioTrack& from, AudioTrack& to) { from.getOutput().setOutputToTrack (&to); }

    /** Compiles now, as the message loop would. */
    void settle();

    /** Runs host blocks of the prepared size, each filled with the input value, and returns the
        output with the host's one block of latency dropped (once per fixture). */
    juce::AudioBuffer<float> run (int numBlocks, float inputValue = 0.0f);
    /** Runs host blocks and returns the output as it is, latency included. */
    juce::AudioBuffer<float> runRaw (const juce::AudioBuffer<float>& input, const std::vector<int>& hostBlockSizes);

    int countLog (EngineLogLevel) const;

    HostedAudioDeviceInterface& host() { return engine->getDeviceManager().getHostedAudioDeviceInterface(); }
    WaveInputDevice* hostInput() const;

    /** The engine's live helper share for the plans compiled from now on: 0 (every live block
        calls the render workers, so the tests run the parallel paths) unless a test sets it. */
    double liveHelperShare = 0.0;

    zarpo::testing::TempHome home;
    std::unique_ptr<Engine> engine;
    std::unique_ptr<Edit> edit;
    std::vector<LogLine> log;
    double sampleRate;
    int blockSize;

private:
    int latencyToDrop;
};
} // namespace zarpo::engine::testing
