#pragma once

#include "juce_clap_hosting/ClapAbi.h"
#include "plugin/clap/ClapOutgoingParameterQueue.h"
#include "plugin/clap/ClapPlayHead.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace zarpo::clapwrap
{
class ClapEditorHost;
class ClapEventLoop;

/** One CLAP plug-in instance over the processor that createPluginFilter makes: the plug-in
    structure the host holds, its extensions, and the traffic between host and processor. Host
    calls come on the host's main thread and, for process, its audio thread; the processor keeps
    its own thread rules. */
class ClapPluginWrapper : private juce::AudioProcessorListener
{
public:
    /** No processor exists before init. */
    ClapPluginWrapper (const clap_host_t* host, const clap_plugin_descriptor_t* descriptor);
    ~ClapPluginWrapper() override;

    const clap_plugin_t* getPlugin() const noexcept { return &plugin; }

private:
    struct Parameter
    {
        juce::AudioProcessorParameter* parameter = nullptr;
        clap_id id = CLAP_INVALID_ID;
        juce::NormalisableRange<float> range { 0.0f, 1.0f };
        juce::String name;
        uint32_t flags = 0;
    };

    // The plug-in structure's calls
    bool init();
    bool activate (double sampleRate, uint32_t minFrames, uint32_t maxFrames);
    void deactivate();
    bool startProcessing();
    void stopProcessing();
    void reset();
    clap_process_status process (const clap_process_t&) noexcept;
    const void* getExtension (const char* id) const;
    void onMainThread();

    // Parameters
    const Parameter* findParameter (clap_id, void* cookie) const noexcept;
    void applyParameterEvent (const clap_event_param_value_t&) noexcept;
    void applyInputEvents (const clap_input_events_t*, int numFrames, bool collectMidi) noexcept;
    bool getParameterInfo (uint32_t index, clap_param_info_t&) const;
    bool getParameterValue (clap_id, double&) const;
    bool parameterValueToText (clap_id, double value, char* out, uint32_t capacity) const;
    bool parameterTextToValue (clap_id, const char* text, double& value) const;
    void flushParameters (const clap_input_events_t*, const clap_output_events_t*) noexcept;

    // State
    bool saveState (const clap_ostream_t&);
    bool loadState (const clap_istream_t&);

    // The processor's notifications, on whatever thread it makes them
    void audioProcessorParameterChanged (juce::AudioProcessor*, int parameterIndex, float newValue) override;
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override;
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int parameterIndex) override;
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int parameterIndex) override;
    void queueOutgoing (const ClapOutgoingParameterQueue::Entry&);

    /** Host calls that belong on the host's main thread: made at once there, else asked for
        through request_callback and made in on-main-thread. */
    enum MainThreadCall : uint32_t { stateDirty = 1, editorResized = 2 };
    void callOnHostMainThread (MainThreadCall);
    void makeHostMainThreadCalls (uint32_t calls);
    bool isHostMainThread() const noexcept;

    static ClapPluginWrapper& from (const clap_plugin_t*) noexcept;
    static const clap_plugin_audio_ports_t audioPortsExtension;
    static const clap_plugin_note_ports_t notePortsExtension;
    static const clap_plugin_params_t paramsExtension;
    static const clap_plugin_state_t stateExtension;
    static const clap_plugin_latency_t latencyExtension;
    static const clap_plugin_gui_t guiExtension;
    static const clap_plugin_timer_support_t timerExtension;
    static const clap_plugin_posix_fd_support_t fdExtension;

    clap_plugin_t plugin {};
    const clap_host_t* host = nullptr;
    const clap_host_params_t* hostParams = nullptr;
    const clap_host_latency_t* hostLatency = nullptr;
    const clap_host_state_t* hostState = nullptr;
    const clap_host_log_t* hostLog = nullptr;
    const clap_host_gui_t* hostGui = nullptr;
    const clap_host_thread_check_t* hostThreadCheck = nullptr;
    std::thread::id mainThread;

    std::unique_ptr<ClapEventLoop> eventLoop;
    std::unique_ptr<juce::AudioProcessor> processor;
    std::vector<Parameter> parameters;                      // in the processor's order
    std::vector<std::pair<clap_id, size_t>> parameterIndexById;   // sorted by id
    std::unique_ptr<ClapEditorHost> editorHost;             // while the processor has an editor

    // shared: written on the main thread while inactive, read by the audio thread
    std::atomic<bool> isActive { false }, isProcessing { false };
    double sampleRate = 0.0;
    int maxFrames = 0;
    int announcedLatency = 0;
    // audio only (or the main thread's flush while inactive); sized in activate
    ClapPlayHead playHead;
    juce::MidiBuffer midi;
    juce::AudioBuffer<float> scratch;
    std::array<float*, 2> channels {};

    ClapOutgoingParameterQueue outgoing;
    std::atomic<uint32_t> pendingMainThreadCalls { 0 };
    // shared: the editor's own new size, written by the message thread, read on the host's main thread
    std::atomic<uint32_t> editorWidth { 0 }, editorHeight { 0 };

    JUCE_DECLARE_NON_COPYABLE (ClapPluginWrapper)
};
} // namespace zarpo::clapwrap
