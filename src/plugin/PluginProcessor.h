#pragma once

#include "core/HostMidiCollector.h"
#include "engine/Engine.h"
#include "plugin/HostChangeNotice.h"
#include "plugin/clap/ClapCheckedState.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <memory>

namespace zarpo
{
class PresetManager;
class ZarpoProject;

namespace engine
{
class Edit;
class ExternalPlayheadSynchroniser;
class HostedAudioDeviceInterface;
}

/** The engine behaviour of the plug-in builds: no system audio devices, no device initialisation;
    the host's process call is the only audio device, and its thread the only one a block uses
    unless the project's edit asks for more. */
class PluginEngineBehaviour : public engine::EngineBehaviour
{
public:
    bool autoInitialiseDeviceManager() override { return false; }
    bool addSystemAudioIODeviceTypes() override { return false; }
    int getDefaultRenderThreads() override { return 1; }
};

/** The plug-in a host loads: the whole program running on the host's audio, MIDI, tempo,
    transport and saved state, with ten host parameters. The engine bundle is built lazily, on the
    message thread only. */
class ZarpoAudioProcessor : public juce::AudioProcessor,
                            public juce::ChangeBroadcaster,
                            public juce::Timer,
                            public clapwrap::ClapCheckedState,
                            private juce::AudioProcessorValueTreeState::Listener
{
public:
    /** The audio engine, presets and project of one plug-in instance. [msg] */
    class EngineWrapper
    {
    public:
        explicit EngineWrapper (bool installHostMidiSink);
        ~EngineWrapper();

        engine::Engine engine;
        engine::HostedAudioDeviceInterface& hostedDevice;
        HostMidiCollector collector;
        std::unique_ptr<ZarpoProject> project;
        std::unique_ptr<engine::ExternalPlayheadSynchroniser> synchroniser;
        std::unique_ptr<PresetManager> presetManager;

        JUCE_DECLARE_NON_COPYABLE (EngineWrapper)
    };

    static constexpr int numMacros = 8;
    static constexpr int timerHz = 30;
    static constexpr int cacheRefreshMs = 2000;
    static constexpr int gestureTicks = 12;
    static constexpr int forwardBufferBytes = 64 * 1024;

    /** The constructor builds no engine, project or timer. [any] */
    ZarpoAudioProcessor();
    /** The effect variant takes its track's audio through an Audio Input node, the instrument
        its notes through a MIDI Input node. Set before the bundle exists. */
    void setEffectVariant (bool isEffect) noexcept { effectVariant = isEffect; }
    bool isEffectVariant() const noexcept { return effectVariant; }
    ~ZarpoAudioProcessor() override;

    // Host side --------------------------------------------------------------------------------
    const juce::String getName() const override { return "Zarpo"; }
    void prepareToPlay (double sampleRate, int samplesPerBlock) override;   // [any]
    void releaseResources() override;                                       // [any]
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override; // [audio]
    using juce::AudioProcessor::processBlock;
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return true; }
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override { return true; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock& destination) override;     // [any]
    /** Refuses a state that is cut short or damaged, keeping the project as it was. [any] */
    void setStateInformation (const void* data, int sizeInBytes) override;  // [any]
    /** setStateInformation that says whether the state was taken: false when it was refused
        whole (logged as a Warn) and nothing of it applied. [any] */
    bool restoreCheckedState (const void* data, size_t numBytes) override;
    bool isBusesLayoutSupported (const BusesLayout&) const override;

    /** The 30 Hz tick: transport, host MIDI, macros, master volume, latency, the cached state. [msg] */
    void timerCallback() override;

    /** Reports the whole delay to the host when it moved: the host block the engine runs behind
        plus the mastering chain's look-ahead while the chain and its maximizer run. [msg] */
    void refreshLatency();

    // Towards the editor and the main window [msg] ------------------------------------------------
    /** Null while no bundle exists. */
    ZarpoProject* getProject() noexcept;
    /** Builds the bundle when it is missing (a post when called off the message thread). */
    engine::Engine& getTracktionEngine();
    /** Null while no bundle exists. */
    PresetManager* getPresetManager() noexcept;
    EngineWrapper* getEngineBundle() noexcept { return bundle.get(); }
    /** On the message thread builds the bundle at once; elsewhere posts its creation. [any] */
    void ensureEngineCreatedOnMessageThread();

    juce::AudioProcessorValueTreeState& getParameterState() noexcept { return parameters; }
    bool isHostSyncEnabled() const noexcept { return hostSync.load(); }
    bool isPrepared() const noexcept { return prepared.load (std::memory_order_acquire); }

    /** Marks the cached host state stale; the next tick rebuilds it. [any] */
    void markCachedStateStale() noexcept { cacheStale.store (true); }
    /** The project changed from the plug-in's side (an edit or a load in the window, a macro
        moved there): the host hears that its session changed, at most once per 100 ms. [msg] */
    void noteProjectChanged();

    /** The editor's content follows a host state restore through this: told before the project
        changes, so it lets go of the project's nodes, and after, so it shows them again. [msg] */
    struct RestoreListener
    {
        virtual ~RestoreListener() = default;
        virtual void hostStateWillBeRestored() = 0;
        virtual void hostStateWasRestored() = 0;
    };
    void addRestoreListener (RestoreListener* listener) { restoreListeners.add (listener); }
    void removeRestoreListener (RestoreListener* listener) { restoreListeners.remove (listener); }

    /** Hands the host MIDI collected since the last tick to the project's MIDI Input nodes. [msg] */
    void drainMidiForwardBuffer();

    /** The macro-knob sources bound to the eight macro parameters, null ids where none. [msg] */
    const std::array<juce::Uuid, numMacros>& getMacroSourceIds() const noexcept { return macroSourceIds; }

    /** The host state of the project as a tree; the host receives it framed (core/HostState.h). [msg] */
    juce::ValueTree buildHostState();

    static juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

private:
    void parameterChanged (const juce::String& parameterID, float newValue) override;

    void createEngineNowOnMessageThread();
    void requestEngineCreatedAsync();
    void requestPrepareAsync (double sampleRate, int blockSize);
    void prepareHostedDevice (double sampleRate, int blockSize);
    void seedFreshProject();
    void refreshCachedStateOnMessageThread();
    void applyStateOnMessageThread (const juce::ValueTree& tree);
    void takeAndApplyPendingState();
    void syncTransportToHost();
    /** The bundle's synchroniser made for the edit (none for null), swapped under the render guard. [msg] */
    void replaceSynchroniser (EngineWrapper& wrapper, engine::Edit* edit);
    void updateMacroBridge();
    void writeHostMidiOutput (juce::MidiBuffer& midi, int numSamples) noexcept;
    int latencyFor (double sampleRate, int blockSize) const noexcept;

    // shared: written by any thread, read by audio and msg
    std::atomic<bool> hostSync { true };
    // host MIDI: appended by audio, copied and cleared by msg, under the spin lock
    juce::SpinLock hostMidiLock;
    juce::MidiBuffer hostMidiForwardBuffer;
    juce::MidiBuffer hostMidiCopy;   // msg only

    juce::AudioProcessorValueTreeState parameters;

    // created and destroyed on msg; the audio thread reads it only while prepared is set
    std::unique_ptr<EngineWrapper> bundle;
    std::atomic<bool> engineRequested { false };
    std::atomic<bool> prepared { false };
    std::atomic<bool> prepareRequested { false };
    // held by processBlock while it renders (try-lock) and by a state restore while it replaces the edit
    juce::SpinLock renderGuard;
    bool renderGuardHeldHere = false;   // msg: the message thread holds the render guard now

    juce::SpinLock prepareLock;
    double pendingSampleRate = 0.0;
    int pendingBlockSize = 0;
    juce::WaitableEvent preparedEvent;   // signalled by every prepare of the hosted device

    // the latency's inputs: the rate and block written by every prepare, the look-ahead by msg
    std::atomic<double> latencyRate { 0.0 };
    std::atomic<int> latencyBlock { 0 };
    std::atomic<bool> lookaheadActive { true };

    juce::CriticalSection cacheLock;
    juce::MemoryBlock cachedState;
    juce::uint32 lastRefreshTime = 0;
    std::atomic<bool> cacheStale { false };
    std::atomic<bool> refreshRequested { false };

    juce::CriticalSection pendingStateLock;
    juce::ValueTree pendingState;
    std::atomic<bool> pendingStateFlag { false };

    std::array<std::atomic<float>, numMacros> macroHostValues {};
    std::array<std::atomic<bool>, numMacros> macroHostChanged {};
    std::atomic<float> masterVolumeDb { 0.0f };
    std::atomic<bool> masterVolumeChanged { false };
    std::array<juce::Uuid, numMacros> macroSourceIds;
    int macroListVersion = -1;
    std::array<float, numMacros> lastExchangedMacroValues {};
    std::array<int, numMacros> gestureCountdowns {};
    std::atomic<int> macroBeingSent { -1 };

    bool effectVariant = false;
    juce::ListenerList<RestoreListener> restoreListeners;
    HostChangeNotice hostChangeNotice { [this] { updateHostDisplay (ChangeDetails {}.withNonParameterStateChanged (true)); } };

    JUCE_DECLARE_WEAK_REFERENCEABLE (ZarpoAudioProcessor)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ZarpoAudioProcessor)
};
} // namespace zarpo
