#include "plugin/PluginProcessor.h"

#include "audio/MasteringChainPlugin.h"
#include "composition/AudioInputNode.h"
#include "composition/MidiInputNode.h"
#include "composition/MixerNode.h"
#include "core/Crash.h"
#include "core/HostState.h"
#include "core/Logger.h"
#include "core/PresetManager.h"
#include "core/ZarpoProject.h"
#include "engine/Edit.h"
#include "engine/ExternalPlayheadSynchroniser.h"
#include "engine/HostedAudioDeviceInterface.h"
#include "engine/plugins/VolumeAndPanPlugin.h"
#include "modulation/MacroKnobSource.h"
#include "plugin/PluginEditor.h"

#include <cmath>
#include <mutex>
#include <set>

namespace zarpo
{
namespace
{
constexpr float tempoTolerance = 0.01f;
constexpr float macroTolerance = 0.0001f;
constexpr int offThreadPrepareWaitMs = 2000;

juce::String macroId (int index) { return "macro" + juce::String (index + 1); }

/** Whether the message thread is a plug-in wrapper's own thread (a juce::Thread of its own),
    which never waits for the host; a host's UI thread may be waiting for prepareToPlay itself.
    -1 while nobody has looked on the message thread yet. */
std::atomic<int> messageThreadIsWrappersOwn { -1 };

void noteMessageThreadKind()
{
    if (messageThreadIsWrappersOwn.load() < 0)
        messageThreadIsWrappersOwn.store (juce::Thread::getCurrentThread() != nullptr ? 1 : 0);
}

bool isOnMessageThread()
{
    return juce::MessageManager::existsAndIsCurrentThread();
}

bool canPost()
{
    return juce::MessageManager::getInstanceWithoutCreating() != nullptr;
}

std::mutex crashHandlerLock;
int liveInstances = 0;   // instances of the processor in this module, under crashHandlerLock
} // namespace

juce::AudioProcessorValueTreeState::ParameterLayout ZarpoAudioProcessor::createParameterLayout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    layout.add (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { "masterVolume", 1 }, "Master Volume",
                                                             juce::NormalisableRange<float> (-60.0f, 6.0f, 0.1f, 1.0f), 0.0f));
    layout.add (std::make_unique<juce::AudioParameterBool> (juce::ParameterID { "hostSync", 1 }, "Host Sync", true));
    for (int i = 0; i < numMacros; ++i)
        layout.add (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { macroId (i), 1 }, "Macro " + juce::String (i + 1),
                                                                 juce::NormalisableRange<float> (0.0f, 1.0f, 0.001f, 1.0f), 0.0f));
    return layout;
}

ZarpoAudioProcessor::ZarpoAudioProcessor()
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      parameters (*this, nullptr, "APVTS", createParameterLayout())
{
    {
        // The module's first instance installs the crash handler, its last one removes it.
        const std::lock_guard<std::mutex> guard (crashHandlerLock);
        if (liveInstances++ == 0)
            crash::install (crash::Mode::PlugIn);
    }

    parameters.addParameterListener ("hostSync", this);
    parameters.addParameterListener ("masterVolume", this);
    for (int i = 0; i < numMacros; ++i)
        parameters.addParameterListener (macroId (i), this);

    // Posts from any thread share one weak-reference master, made here before any thread races for it.
    [[maybe_unused]] const juce::WeakReference<ZarpoAudioProcessor> self (this);

    // processBlock appends into this without allocating while it holds fewer bytes.
    hostMidiForwardBuffer.ensureSize (forwardBufferBytes);
    hostMidiCopy.ensureSize (forwardBufferBytes);

    if (isOnMessageThread())
        noteMessageThreadKind();
    else if (canPost() && messageThreadIsWrappersOwn.load() < 0)
        juce::MessageManager::callAsync ([] { noteMessageThreadKind(); });
}

ZarpoAudioProcessor::~ZarpoAudioProcessor()
{
    parameters.removeParameterListener ("hostSync", this);
    parameters.removeParameterListener ("masterVolume", this);
    for (int i = 0; i < numMacros; ++i)
        parameters.removeParameterListener (macroId (i), this);
    stopTimer();
    prepared.store (false);
    {
        // A block still running finishes before the bundle goes.
        const juce::SpinLock::ScopedLockType guard (renderGuard);
    }
    bundle.reset();
    masterReference.clear();

    const std::lock_guard<std::mutex> guard (crashHandlerLock);
    if (--liveInstances == 0)
        crash::uninstall();
}

//==============================================================================
// Host parameters

void ZarpoAudioProcessor::parameterChanged (const juce::String& parameterID, float newValue)
{
    if (parameterID == "hostSync")
    {
        hostSync.store (newValue >= 0.5f);
    }
    else if (parameterID == "masterVolume")
    {
        masterVolumeDb.store (newValue);
        masterVolumeChanged.store (true);
    }
    else if (parameterID.startsWith ("macro"))
    {
        const auto index = parameterID.substring (5).getIntValue() - 1;
        if (index >= 0 && index < numMacros && index != macroBeingSent.load())
        {
            macroHostValues[(size_t) index].store (newValue);
            macroHostChanged[(size_t) index].store (true);
        }
    }
    else
    {
        return;
    }
    markCachedStateStale();
}

bool ZarpoAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto output = layouts.getMainOutputChannelSet();
    return output == juce::AudioChannelSet::stereo() && layouts.getMainInputChannelSet() == output;
}

juce::AudioProcessorEditor* ZarpoAudioProcessor::createEditor()
{
    return new ZarpoPluginEditor (*this);
}

//==============================================================================
// The bundle

ZarpoProject* ZarpoAudioProcessor::getProject() noexcept
{
    return bundle != nullptr ? bundle->project.get() : nullptr;
}

engine::Engine& ZarpoAudioProcessor::getTracktionEngine()
{
    ensureEngineCreatedOnMessageThread();
    jassert (bundle != nullptr);
    return bundle->engine;
}

PresetManager* ZarpoAudioProcessor::getPresetManager() noexcept
{
    return bundle != nullptr ? bundle->presetManager.get() : nullptr;
}

void ZarpoAudioProcessor::ensureEngineCreatedOnMessageThread()
{
    if (isOnMessageThread())
        createEngineNowOnMessageThread();
    else
        requestEngineCreatedAsync();
}

void ZarpoAudioProcessor::createEngineNowOnMessageThread()
{
    JUCE_ASSERT_MESSAGE_THREAD
    noteMessageThreadKind();
    if (bundle != nullptr)
        return;

    auto created = std::make_unique<EngineWrapper> (true);
    if (created->project == nullptr || created->project->getEdit() == nullptr)
        return;
    created->synchroniser = std::make_unique<engine::ExternalPlayheadSynchroniser> (*created->project->getEdit());
    // The project replaces its edit on a load or a new project in the window as well as for a
    // host's state: the synchroniser follows, so nothing reads an edit that has gone.
    auto* wrapper = created.get();
    created->project->onEditWillBeReleased = [this, wrapper] { replaceSynchroniser (*wrapper, nullptr); };
    created->project->onEditReplaced = [this, wrapper] { replaceSynchroniser (*wrapper, wrapper->project->getEdit()); };
    bundle = std::move (created);
    startTimerHz (timerHz);
    engineRequested.store (false);

    juce::ValueTree state;
    {
        const juce::ScopedLock sl (pendingStateLock);
        if (pendingStateFlag.exchange (false))
            state = std::exchange (pendingState, {});
    }

    if (state.isValid())
        applyStateOnMessageThread (state);
    else
        seedFreshProject();

    double sampleRate = 0.0;
    int blockSize = 0;
    {
        const juce::SpinLock::ScopedLockType sl (prepareLock);
        sampleRate = pendingSampleRate;
        blockSize = pendingBlockSize;
    }
    if (sampleRate > 0.0 && blockSize > 0)
    {
        prepareHostedDevice (sampleRate, blockSize);
        prepareRequested.store (false);
    }

    refreshCachedStateOnMessageThread();
}

void ZarpoAudioProcessor::seedFreshProject()
{
    // A brand-new instance plays its variant's input into the Mixer before any editor opens,
    // so a fresh effect passes its track's audio.
    auto& project = *bundle->project;
    // The master track and its mastering chain, as a loaded project has them, so the first save
    // already holds what every later one holds.
    project.ensureMasterTrack();
    MixerNode* mixer = nullptr;
    bool hasInput = false;
    for (const auto& node : project.getNodes())
    {
        if (mixer == nullptr)
            mixer = dynamic_cast<MixerNode*> (node.get());
        hasInput = hasInput || (effectVariant ? dynamic_cast<AudioInputNode*> (node.get()) != nullptr
                                              : dynamic_cast<MidiInputNode*> (node.get()) != nullptr);
    }

    if (mixer == nullptr)
    {
        auto created = std::make_unique<MixerNode>();
        created->name = "Mixer";
        created->posX = 1100.0f;
        created->posY = 250.0f;
        mixer = static_cast<MixerNode*> (project.addNode (std::move (created)));
    }
    if (hasInput)
        return;

    if (! effectVariant)
    {
        auto input = std::make_unique<MidiInputNode>();
        input->name = "MIDI Input";
        input->posX = 100.0f;
        input->posY = 150.0f;
        project.addNode (std::move (input));
        return;
    }

    auto created = std::make_unique<AudioInputNode>();
    created->name = "Audio Input";
    created->posX = 100.0f;
    created->posY = 150.0f;
    auto* input = static_cast<AudioInputNode*> (project.addNode (std::move (created)));
    project.wireUpAudioInput (input);
    if (mixer == nullptr)
        return;

    std::set<int> usedPorts;
    for (const auto& connection : mixer->getInputs())
        usedPorts.insert (connection.targetPort);
    for (int port = 0; port < mixer->getChannelCount(); ++port)
        if (usedPorts.count (port) == 0)
        {
            project.connectNodes (input, mixer, 0, port);
            break;
        }
}

void ZarpoAudioProcessor::requestEngineCreatedAsync()
{
    if (bundle != nullptr)
        return;
    bool expected = false;
    if (! engineRequested.compare_exchange_strong (expected, true))
        return;
    if (! canPost())
    {
        engineRequested.store (false);
        return;
    }
    juce::MessageManager::callAsync ([weak = juce::WeakReference<ZarpoAudioProcessor> (this)]
    {
        if (auto* self = weak.get())
            self->createEngineNowOnMessageThread();
    });
}

void ZarpoAudioProcessor::prepareHostedDevice (double sampleRate, int blockSize)
{
    bundle->hostedDevice.prepareToPlay (sampleRate, blockSize);
    prepared.store (true, std::memory_order_release);
    preparedEvent.signal();
}

void ZarpoAudioProcessor::prepareToPlay (double sampleRate, int samplesPerBlock)
{
    const bool onMessageThread = isOnMessageThread();
    if (onMessageThread)
        createEngineNowOnMessageThread();
    else
        requestEngineCreatedAsync();

    latencyRate.store (sampleRate);
    latencyBlock.store (samplesPerBlock);
    if (onMessageThread)
        refreshLatency();
    else
        setLatencySamples (latencyFor (sampleRate, samplesPerBlock));
    setRateAndBufferSizeDetails (sampleRate, samplesPerBlock);

    if (onMessageThread)
    {
        if (bundle != nullptr)
        {
            prepareHostedDevice (sampleRate, samplesPerBlock);
            prepareRequested.store (false);
        }
    }
    else
    {
        preparedEvent.reset();
        requestPrepareAsync (sampleRate, samplesPerBlock);
        // An offline render through a wrapper that runs its own message thread hears its first
        // block; a host's own UI thread may be the one waiting here, so it is never waited for.
        if (messageThreadIsWrappersOwn.load() == 1)
            preparedEvent.wait (offThreadPrepareWaitMs);
    }

    if (bundle != nullptr)
    {
        // The audio thread drains the collector inside the guard; the reset waits for that.
        const juce::SpinLock::ScopedLockType guard (renderGuard);
        bundle->collector.reset();
    }
}

void ZarpoAudioProcessor::requestPrepareAsync (double sampleRate, int blockSize)
{
    {
        const juce::SpinLock::ScopedLockType sl (prepareLock);
        pendingSampleRate = sampleRate;
        pendingBlockSize = blockSize;
    }
    requestEngineCreatedAsync();

    bool expected = false;
    if (! prepareRequested.compare_exchange_strong (expected, true))
        return;
    if (! canPost())
    {
        prepareRequested.store (false);
        return;
    }
    juce::MessageManager::callAsync ([weak = juce::WeakReference<ZarpoAudioProcessor> (this)]
    {
        auto* self = weak.get();
        if (self == nullptr)
            return;
        double rate = 0.0;
        int block = 0;
        {
            const juce::SpinLock::ScopedLockType sl (self->prepareLock);
            rate = self->pendingSampleRate;
            block = self->pendingBlockSize;
        }
        if (self->bundle == nullptr)
        {
            self->createEngineNowOnMessageThread();
            if (self->bundle == nullptr || ! self->prepareRequested.load())
                return;   // failed, or the creation prepared it from these values
        }
        if (rate > 0.0 && block > 0)
            self->prepareHostedDevice (rate, block);
        self->prepareRequested.store (false);
    });
}

void ZarpoAudioProcessor::releaseResources()
{
    prepared.store (false, std::memory_order_release);
}

// Real-time: [audio] -----------------------------------------------------------------------------
void ZarpoAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    const auto silence = [&]
    {
        if (! buffer.hasBeenCleared())
            buffer.clear();
        midi.clear();
    };

    const juce::SpinLock::ScopedTryLockType guard (renderGuard);
    if (! guard.isLocked() || ! prepared.load (std::memory_order_acquire) || bundle == nullptr)
    {
        silence();
        return;
    }
    auto& wrapper = *bundle;

    if (hostSync.load() && wrapper.synchroniser != nullptr)
        wrapper.synchroniser->synchronise (*this);

    const juce::ScopedNoDenormals noDenormals;

    const auto numSamples = buffer.getNumSamples();
    for (int channel = getTotalNumInputChannels(); channel < buffer.getNumChannels(); ++channel)
        buffer.clear (channel, 0, numSamples);

    if (! midi.isEmpty())
    {
        const juce::SpinLock::ScopedLockType sl (hostMidiLock);
        // A queue the timer has not emptied for a long time drops what does not fit.
        if (hostMidiForwardBuffer.data.size() + midi.data.size() <= forwardBufferBytes)
            hostMidiForwardBuffer.addEvents (midi, 0, numSamples, 0);
    }

    wrapper.hostedDevice.processBlock (buffer, midi);

    midi.clear();
    writeHostMidiOutput (midi, numSamples);
}

//==============================================================================
// The 30 Hz tick

void ZarpoAudioProcessor::timerCallback()
{
    auto* project = getProject();
    if (project == nullptr)
        return;

    syncTransportToHost();
    drainMidiForwardBuffer();
    updateMacroBridge();

    if (masterVolumeChanged.exchange (false))
        if (auto* edit = project->getEdit())
            if (auto* volume = edit->getMasterVolumePlugin())
                volume->setVolumeDb (masterVolumeDb.load());

    refreshLatency();

    if (cacheStale.load() || juce::Time::getMillisecondCounter() - lastRefreshTime > (juce::uint32) cacheRefreshMs)
        refreshCachedStateOnMessageThread();
}

void ZarpoAudioProcessor::noteProjectChanged()
{
    markCachedStateStale();
    hostChangeNotice.request();
}

int ZarpoAudioProcessor::latencyFor (double sampleRate, int blockSize) const noexcept
{
    // The hosted device hands the host's audio to the engine a block late; the maximizer's
    // look-ahead adds its own delay on the master track.
    const int lookahead = lookaheadActive.load() ? MasteringChainPlugin::lookaheadDelaySamples (sampleRate) : 0;
    return juce::jmax (0, blockSize) + lookahead;
}

void ZarpoAudioProcessor::refreshLatency()
{
    if (auto* project = getProject())
    {
        auto* chain = dynamic_cast<MasteringChainPlugin*> (project->getMasteringPlugin());
        lookaheadActive.store (chain != nullptr && chain->isEnabled() && chain->isLookaheadActive());
    }

    const int blockSize = latencyBlock.load();
    if (blockSize <= 0)
        return;
    const int latency = latencyFor (latencyRate.load(), blockSize);
    if (latency != getLatencySamples())
        setLatencySamples (latency);   // the wrappers pass the change on to the host
}

void ZarpoAudioProcessor::replaceSynchroniser (EngineWrapper& wrapper, engine::Edit* edit)
{
    JUCE_ASSERT_MESSAGE_THREAD
    // The audio thread reads the synchroniser inside the render guard, so it changes only while
    // the guard is held; the old one goes while its edit still exists.
    const auto swap = [&wrapper, edit]
    {
        wrapper.synchroniser.reset();
        if (edit != nullptr)
            wrapper.synchroniser = std::make_unique<engine::ExternalPlayheadSynchroniser> (*edit);
    };
    if (renderGuardHeldHere)
    {
        swap();
        return;
    }
    const juce::SpinLock::ScopedLockType guard (renderGuard);
    swap();
}

void ZarpoAudioProcessor::syncTransportToHost()
{
    if (! hostSync.load())
        return;
    auto& project = *bundle->project;

    if (bundle->synchroniser != nullptr)
    {
        const auto position = bundle->synchroniser->getCurrentHostPosition();
        if (position.bpm > 0.0 && std::abs (position.bpm - project.getTempo()) > tempoTolerance)
            project.setTempo (position.bpm);
        if (position.playing)
        {
            if (! project.isPlaying())
                project.play();
        }
        else if (project.isPlaying())
        {
            project.stop();
        }
        return;
    }

    if (std::abs (project.getTempo() - 120.0) > tempoTolerance)
        project.setTempo (120.0);
    if (project.isPlaying())
        project.stop();
}

void ZarpoAudioProcessor::updateMacroBridge()
{
    auto& matrix = bundle->project->getModulationMatrix();
    if (const auto version = matrix.getRoutingVersion(); version != macroListVersion)
    {
        macroListVersion = version;
        size_t next = 0;
        for (const auto& source : matrix.getSourcesUnlocked())
            if (next < macroSourceIds.size() && dynamic_cast<MacroKnobSource*> (source.get()) != nullptr)
                macroSourceIds[next++] = source->id;
        for (; next < macroSourceIds.size(); ++next)
            macroSourceIds[next] = juce::Uuid::null();
    }

    for (int i = 0; i < numMacros; ++i)
    {
        const auto slot = (size_t) i;
        auto* parameter = parameters.getParameter (macroId (i));
        auto* source = macroSourceIds[slot].isNull() ? nullptr
                                                     : dynamic_cast<MacroKnobSource*> (matrix.getSourceUnlocked (macroSourceIds[slot]));
        if (source == nullptr)
        {
            if (gestureCountdowns[slot] > 0)
            {
                if (parameter != nullptr)
                    parameter->endChangeGesture();
                gestureCountdowns[slot] = 0;
            }
            continue;
        }
        if (parameter == nullptr)
            continue;

        if (macroHostChanged[slot].exchange (false))
        {
            const auto hostValue = macroHostValues[slot].load();
            source->value.store (juce::jlimit (0.0f, 1.0f, hostValue));
            lastExchangedMacroValues[slot] = hostValue;
            continue;
        }

        const auto value = source->value.load();
        if (std::abs (value - lastExchangedMacroValues[slot]) > macroTolerance)
        {
            // A move the host does not know yet (not the value a state it restored holds)
            // changes its session.
            if (std::abs (value - parameter->getValue()) > macroTolerance)
                noteProjectChanged();
            if (gestureCountdowns[slot] <= 0)
                parameter->beginChangeGesture();
            macroBeingSent.store (i);
            parameter->setValueNotifyingHost (value);
            macroBeingSent.store (-1);
            lastExchangedMacroValues[slot] = value;
            gestureCountdowns[slot] = gestureTicks;
        }
        else if (gestureCountdowns[slot] > 0 && --gestureCountdowns[slot] == 0)
        {
            parameter->endChangeGesture();
        }
    }
}

//==============================================================================
// The host state

juce::ValueTree ZarpoAudioProcessor::buildHostState()
{
    auto& project = *bundle->project;
    auto tree = project.getState();
    tree.setProperty ("hostSyncEnabled", hostSync.load(), nullptr);
    tree.appendChild (parameters.copyState(), nullptr);
    project.appendEditStateTo (tree);
    return tree;
}

void ZarpoAudioProcessor::refreshCachedStateOnMessageThread()
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (getProject() == nullptr)
        return;
    // A state from the host waits to be applied: the cache already holds it, and a save must hand
    // out that state, not the project it is about to replace. The flag is looked at again under
    // the cache lock, since a host state can arrive while this one is being built.
    if (pendingStateFlag.load())
        return;
    cacheStale.store (false);
    auto bytes = hoststate::encode (buildHostState());
    const juce::ScopedLock sl (cacheLock);
    if (pendingStateFlag.load())
        return;
    cachedState.swapWith (bytes);
    lastRefreshTime = juce::Time::getMillisecondCounter();
}

void ZarpoAudioProcessor::getStateInformation (juce::MemoryBlock& destination)
{
    if (isOnMessageThread())
    {
        refreshCachedStateOnMessageThread();
        const juce::ScopedLock sl (cacheLock);
        // Not operator=: copying an empty block hands memcpy a null pointer.
        destination.replaceAll (cachedState.getData(), cachedState.getSize());
        return;
    }

    {
        const juce::ScopedLock sl (cacheLock);
        destination.replaceAll (cachedState.getData(), cachedState.getSize());
    }
    // One refresh waits at a time, however often a host saves.
    bool expected = false;
    if (canPost() && refreshRequested.compare_exchange_strong (expected, true))
        juce::MessageManager::callAsync ([weak = juce::WeakReference<ZarpoAudioProcessor> (this)]
        {
            if (auto* self = weak.get())
            {
                self->refreshRequested.store (false);
                self->refreshCachedStateOnMessageThread();
            }
        });
}

void ZarpoAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    if (sizeInBytes > 0)
        restoreCheckedState (data, (size_t) sizeInBytes);
}

bool ZarpoAudioProcessor::restoreCheckedState (const void* data, size_t numBytes)
{
    if (data == nullptr || numBytes == 0)
        return false;
    // The whole state is checked before anything of it is used: a state cut short or damaged
    // leaves the project, the parameters and the cached state as they were.
    juce::String problem;
    const auto tree = hoststate::decode (data, numBytes, &problem);
    if (! tree.isValid())
    {
        ZARPO_LOG (LogLevel::Warn, "Host state refused (%d bytes): %s; the project is kept as it was", (int) numBytes,
                   problem.toRawUTF8());
        return false;
    }

    // An older, unframed state is cached framed, as the next save writes it.
    auto bytes = hoststate::encode (tree);
    if (isOnMessageThread())
    {
        {
            const juce::ScopedLock sl (pendingStateLock);
            pendingStateFlag.store (false);
            pendingState = {};
        }
        {
            const juce::ScopedLock sl (cacheLock);
            cachedState.swapWith (bytes);
        }
        applyStateOnMessageThread (tree);
        return true;
    }

    {
        // The flag goes up before the cache takes the state, so a refresh on the message thread
        // either finishes before (and is overwritten here) or leaves the cache alone.
        const juce::ScopedLock sl (pendingStateLock);
        pendingState = tree;
        pendingStateFlag.store (true);
        const juce::ScopedLock cl (cacheLock);
        cachedState.swapWith (bytes);
    }
    requestEngineCreatedAsync();
    if (canPost())
        juce::MessageManager::callAsync ([weak = juce::WeakReference<ZarpoAudioProcessor> (this)]
        {
            if (auto* self = weak.get())
                self->takeAndApplyPendingState();
        });
    return true;
}

void ZarpoAudioProcessor::takeAndApplyPendingState()
{
    juce::ValueTree state;
    {
        const juce::ScopedLock sl (pendingStateLock);
        if (! pendingStateFlag.exchange (false))
            return;
        state = std::exchange (pendingState, {});
    }
    if (state.isValid())
        applyStateOnMessageThread (state);
}

void ZarpoAudioProcessor::applyStateOnMessageThread (const juce::ValueTree& tree)
{
    JUCE_ASSERT_MESSAGE_THREAD
    createEngineNowOnMessageThread();
    if (getProject() == nullptr)
        return;
    auto& project = *bundle->project;

    hostSync.store ((bool) tree.getProperty ("hostSyncEnabled", true));
    if (const auto saved = tree.getChildWithName ("APVTS"); saved.isValid())
        parameters.replaceState (saved.createCopy());

    restoreListeners.call ([] (RestoreListener& l) { l.hostStateWillBeRestored(); });

    const auto sampleRate = getSampleRate();
    const auto blockSize = getBlockSize();
    bool wasPrepared = false;
    {
        // No block runs while the edit under it is replaced.
        const juce::SpinLock::ScopedLockType guard (renderGuard);
        wasPrepared = prepared.exchange (false);

        // The project's edit hooks hand the synchroniser over to the new edit; the guard is held.
        const juce::ScopedValueSetter<bool> held (renderGuardHeldHere, true);
        project.rebuildEditFromState (tree);

        project.setState (tree);
        project.reconnectNodesAfterLoad();

        if (wasPrepared && sampleRate > 0.0 && blockSize > 0)
            prepareHostedDevice (sampleRate, blockSize);
    }

    restoreListeners.call ([] (RestoreListener& l) { l.hostStateWasRestored(); });

    refreshCachedStateOnMessageThread();
    sendChangeMessage();
}
} // namespace zarpo
