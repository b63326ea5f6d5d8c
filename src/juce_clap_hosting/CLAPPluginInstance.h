#pragma once

#include "juce_clap_hosting/ClapAbi.h"
#include "juce_clap_hosting/EventList.h"
#include "juce_clap_hosting/ReducingParamQueue.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <functional>
#include <map>
#include <optional>

namespace juce
{
/** One hosted CLAP plug-in as a framework plug-in instance: this object is the plug-in's host and
    turns audio, MIDI, transport and parameter traffic into CLAP calls and events. Made and driven
    on the message thread, processed on the audio thread. */
class CLAPPluginInstance : public AudioPluginInstance,
                           public Timer
{
public:
    /** A parameter value on its way to the plug-in. */
    struct HostToPluginParamQueueValue
    {
        void* cookie = nullptr;
        double value = 0.0;
    };

    /** Parameter output of the plug-in on its way to the framework. */
    struct PluginToHostParamQueueValue
    {
        bool hasValue = false;
        bool hasGesture = false;
        bool isBegin = false;
        float value = 0.0f;
    };

    /** One parameter of the plug-in; values are the plug-in's plain values, unmapped. [msg] */
    class CLAPParameter : public AudioPluginInstance::Parameter
    {
    public:
        using Setter = std::function<void (clap_id, void* cookie, double value)>;

        CLAPParameter (const clap_param_info_t&, const clap_plugin_params_t*, const clap_plugin_t*, Setter);

        /** The value last set through setValue until the plug-in reports one of its own (or its
            state or parameters are reloaded), else the plug-in's current value. */
        float getValue() const override;
        /** Queues the value for the plug-in; nothing reaches it before the next block or flush. */
        void setValue (float newValue) override;
        /** Forgets the value set through setValue: the plug-in's own value counts again. */
        void forgetValueSetByHost() noexcept { valueSetByHost.reset(); }
        float getDefaultValue() const override { return (float) info.default_value; }
        String getName (int) const override { return String::fromUTF8 (info.name); }
        String getLabel() const override { return {}; }
        int getNumSteps() const override { return 100; }
        bool isDiscrete() const override { return (info.flags & CLAP_PARAM_IS_STEPPED) != 0; }
        String getText (float value, int maximumStringLength) const override;
        float getValueForText (const String& text) const override;
        bool isAutomatable() const override { return (info.flags & CLAP_PARAM_IS_AUTOMATABLE) != 0; }
        StringArray getAllValueStrings() const override { return {}; }
        String getParameterID() const override { return String ((uint32) info.id); }

        clap_param_info_t info;

    private:
        const clap_plugin_params_t* params;
        const clap_plugin_t* plugin;
        Setter setter;
        // A value waits in the queue until the next block: asking the plug-in meanwhile would
        // give the old one, and a caller comparing against it would drop a change back.
        std::optional<double> valueSetByHost;
    };

    /** Asks the factory for the plug-in (which may give none); libraryFile is what the instance
        describes itself with. */
    CLAPPluginInstance (const clap_plugin_factory_t* factory, const char* pluginId, const File& libraryFile);
    ~CLAPPluginInstance() override;

    /** Inits the plug-in, learns its extensions, ports and parameters and starts the 20 Hz timer.
        False when there is no plug-in or its init fails. Called once. */
    bool initialise();

    const String getName() const override;
    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;
    /** In place; a block that meets an activation change in progress passes unchanged. [audio] */
    void processBlock (AudioBuffer<float>&, MidiBuffer&) override;
    /** Silence: the plug-in is only given single-precision audio. [audio] */
    void processBlock (AudioBuffer<double>&, MidiBuffer&) override;
    bool canAddBus (bool) const override { return false; }
    bool canRemoveBus (bool) const override { return false; }
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return acceptsMidiInput; }
    bool producesMidi() const override { return false; }
    AudioProcessorParameter* getBypassParameter() const override { return nullptr; }
    AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override { return true; }
    void refreshParameterList() override;
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const String getProgramName (int) override { return {}; }
    void changeProgramName (int, const String&) override {}
    void getStateInformation (MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;
    bool isBusesLayoutSupported (const BusesLayout&) const override;
    void fillInPluginDescription (PluginDescription&) const override;

    /** 20 Hz: passes the plug-in's parameter output to the framework, then serves its flush,
        callback, restart and rescan requests, in that order. */
    void timerCallback() override;

private:
    /** Activates and starts processing; waits for processLock. */
    void activate (double sampleRate, int blockSize);
    /** Stops processing and deactivates when active; the caller holds processLock. */
    void deactivateLocked();
    void queueParameterValue (clap_id, void* cookie, double value);
    /** Moves the queued parameter values into the list as parameter-value events. [audio, or msg while inactive] */
    void drainHostToPluginQueue (clap::helpers::EventList&) noexcept;

    static const void* hostGetExtension (const clap_host_t*, const char* extensionId);
    static void hostRequestRestart (const clap_host_t*);
    static void hostRequestProcess (const clap_host_t*);
    static void hostRequestCallback (const clap_host_t*);
    static CLAPPluginInstance* from (const clap_host_t*) noexcept;

    static void hostLog (const clap_host_t*, clap_log_severity, const char*);
    static void hostParamsRescan (const clap_host_t*, clap_param_rescan_flags);
    static void hostParamsClear (const clap_host_t*, clap_id, clap_param_clear_flags);
    static void hostParamsRequestFlush (const clap_host_t*);
    static void hostStateMarkDirty (const clap_host_t*);
    static void hostLatencyChanged (const clap_host_t*);
    static uint32_t hostNotePortsSupportedDialects (const clap_host_t*);
    static void hostNotePortsRescan (const clap_host_t*, uint32_t);
    static void hostGuiResizeHintsChanged (const clap_host_t*);
    static bool hostGuiRequestResize (const clap_host_t*, uint32_t, uint32_t);
    static bool hostGuiRequestShowOrHide (const clap_host_t*);
    static void hostGuiClosed (const clap_host_t*, bool);

    // Produced by the message thread only (parameter setters); consumed by the audio thread while
    // active and by the timer's flush while inactive.
    clap::helpers::ReducingParamQueue<clap_id, HostToPluginParamQueueValue> hostToPluginQueue;
    // Produced by the audio thread, consumed by the timer.
    clap::helpers::ReducingParamQueue<clap_id, PluginToHostParamQueueValue> pluginToHostQueue;
    clap_host_t clapHost;
    const clap_plugin_t* clapPlugin = nullptr;
    const clap_plugin_params_t* pluginParams = nullptr;
    const clap_plugin_audio_ports_t* pluginAudioPorts = nullptr;
    const clap_plugin_note_ports_t* pluginNotePorts = nullptr;
    const clap_plugin_state_t* pluginState = nullptr;
    const clap_plugin_latency_t* pluginLatency = nullptr;
    // shared: written under processLock, read by the audio thread
    std::atomic<bool> isActive { false };
    SpinLock processLock;
    bool acceptsMidiInput = false;
    int32 numInputChannels = 2, numOutputChannels = 2;
    std::atomic<int32> latencySamples { 0 };
    // audio only (the timer's flush uses lists of its own). The lists never grow on the audio
    // thread, so they are sized for dense blocks: a list that is full drops further events.
    clap::helpers::EventList inputEvents { 65536, 2048 }, outputEvents { 65536, 2048 };
    File pluginFile;
    // shared: set by the plug-in from any thread, served by the timer
    std::atomic<bool> callbackRequested { false }, restartRequested { false }, flushRequested { false },
        rescanRequested { false };
    std::atomic<uint32_t> rescanFlags { 0 };
    std::map<clap_id, CLAPParameter*> paramsById;
    int pendingRescanFlags = -1;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CLAPPluginInstance)
};
} // namespace juce
