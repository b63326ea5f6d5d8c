/*
 * Runs one CLAP plug-in as a JUCE processor. The constructor creates the plug-in, initialise must
 * then succeed, prepareToPlay activates it, processBlock runs it, and it is deactivated before it
 * is destroyed. processLock keeps activation changes apart from processing. Parameter changes
 * cross between the message thread and the audio thread through two queues, one each way. Restart,
 * callback, flush and rescan requests from the plug-in only set flags, which the timer serves on
 * the message thread.
 */
#include "juce_clap_hosting/CLAPPluginInstance.h"

#include "juce_clap_hosting/ClapDescriptions.h"
#include "juce_clap_hosting/ClapEvents.h"

#include <cstring>
#include <set>

namespace juce
{
namespace
{
// Limits the parameters read from the plug-in and sizes both queues, so each published parameter
// can have an entry waiting in either of them.
constexpr uint32_t maxParameters = 4096;
constexpr const char* hostUrl = "https://quillmarsh.example/zarpo";

/** The generic editor, telling the instance when it goes so the instance never points at it. */
class CLAPGenericEditor : public GenericAudioProcessorEditor
{
public:
    using GenericAudioProcessorEditor::GenericAudioProcessorEditor;
    ~CLAPGenericEditor() override { processor.editorBeingDeleted (this); }
};

// Collects the saved state in the MemoryBlock passed as ctx. It reports the full size as written,
// so the plug-in never has to repeat the rest of a short write.
struct StateWriter
{
    static int64_t write (const clap_ostream_t* stream, const void* buffer, uint64_t size)
    {
        static_cast<MemoryBlock*> (stream->ctx)->append (buffer, (size_t) size);
        return (int64_t) size;
    }
};

// Hands out a saved state piece by piece and returns 0 at its end, which a CLAP plug-in takes as
// end of file. With 10 bytes saved and reads of 8, the calls return 8, 2 and 0.
struct StateReader
{
    const MemoryBlock& block;
    size_t position = 0;

    static int64_t read (const clap_istream_t* stream, void* buffer, uint64_t size)
    {
        auto& reader = *static_cast<StateReader*> (stream->ctx);
        // position never passes the block's size, because each read advances by at most what is
        // left; the unsigned subtraction therefore cannot wrap.
        const auto left = (uint64_t) (reader.block.getSize() - reader.position);
        const auto n = std::min (size, left);
        // An empty block may have no data pointer at all, so nothing is copied for zero bytes.
        if (n > 0)
            std::memcpy (buffer, static_cast<const char*> (reader.block.getData()) + reader.position, (size_t) n);
        reader.position += (size_t) n;
        return (int64_t) n;
    }
};
} // namespace

//==============================================================================
CLAPPluginInstance::CLAPPluginInstance (const clap_plugin_factory_t* factory, const char* pluginId, const File& libraryFile)
    : AudioPluginInstance (BusesProperties().withInput ("Input", AudioChannelSet::stereo(), true)
                                            .withOutput ("Output", AudioChannelSet::stereo(), true)),
      pluginFile (libraryFile)
{
    hostToPluginQueue.setCapacity (maxParameters);
    pluginToHostQueue.setCapacity (maxParameters);

    // Filled in completely before create_plugin, which receives its address and may already call
    // back through it. The plug-in keeps that address, so the struct belongs to the instance and
    // lives as long as the plug-in does.
    clapHost.clap_version = CLAP_VERSION;
    clapHost.host_data = this;
    clapHost.name = "Zarpo";
    clapHost.vendor = "Quillmarsh";
    clapHost.url = hostUrl;
    clapHost.version = "0.6.4";
    clapHost.get_extension = &CLAPPluginInstance::hostGetExtension;
    clapHost.request_restart = &CLAPPluginInstance::hostRequestRestart;
    clapHost.request_process = &CLAPPluginInstance::hostRequestProcess;
    clapHost.request_callback = &CLAPPluginInstance::hostRequestCallback;

    // create_plugin may return null; initialise then reports the failure.
    if (factory != nullptr && factory->create_plugin != nullptr && pluginId != nullptr)
        clapPlugin = factory->create_plugin (factory, &clapHost, pluginId);
}

CLAPPluginInstance::~CLAPPluginInstance()
{
    // Stopped first, so that no tick reaches the plug-in while it is being taken down.
    stopTimer();
    {
        // Waits for a block that is still being processed. CLAP requires a plug-in to be
        // deactivated before it is destroyed.
        const SpinLock::ScopedLockType lock (processLock);
        deactivateLocked();
    }
    if (clapPlugin != nullptr)
        clapPlugin->destroy (clapPlugin);
    clapPlugin = nullptr;
    paramsById.clear();
}

bool CLAPPluginInstance::initialise()
{
    // init has to come before the extension queries below, as CLAP forbids get_extension until
    // init is called. After a failure the instance is good only for destruction.
    if (clapPlugin == nullptr || ! clapPlugin->init (clapPlugin))
        return false;

    if (clapPlugin->get_extension != nullptr)
    {
        // A plug-in returns null for an extension it lacks, so each of these pointers, and the
        // functions in its table, is tested before use.
        pluginParams = static_cast<const clap_plugin_params_t*> (clapPlugin->get_extension (clapPlugin, CLAP_EXT_PARAMS));
        pluginAudioPorts = static_cast<const clap_plugin_audio_ports_t*> (clapPlugin->get_extension (clapPlugin, CLAP_EXT_AUDIO_PORTS));
        pluginNotePorts = static_cast<const clap_plugin_note_ports_t*> (clapPlugin->get_extension (clapPlugin, CLAP_EXT_NOTE_PORTS));
        pluginState = static_cast<const clap_plugin_state_t*> (clapPlugin->get_extension (clapPlugin, CLAP_EXT_STATE));
        pluginLatency = static_cast<const clap_plugin_latency_t*> (clapPlugin->get_extension (clapPlugin, CLAP_EXT_LATENCY));
    }

    if (pluginAudioPorts != nullptr && pluginAudioPorts->count != nullptr && pluginAudioPorts->get != nullptr)
    {
        // Only the first port in each direction counts. No port at all gives 0 channels, while a
        // failed query leaves the channel count at the value it had.
        auto channelsOfFirstPort = [this] (bool isInput, int32& channels)
        {
            if (pluginAudioPorts->count (clapPlugin, isInput) == 0)
            {
                channels = 0;
                return;
            }
            clap_audio_port_info_t info {};
            if (pluginAudioPorts->get (clapPlugin, 0, isInput, &info))
                channels = (int32) info.channel_count;
        };
        channelsOfFirstPort (true, numInputChannels);
        channelsOfFirstPort (false, numOutputChannels);
    }

    // Built after the channel counts are known, because setBusesLayout asks
    // isBusesLayoutSupported, which compares against them. An instrument with no input and two
    // outputs gets a disabled input bus and a stereo output bus.
    BusesLayout layout;
    layout.inputBuses.add (numInputChannels > 0 ? AudioChannelSet::canonicalChannelSet (numInputChannels) : AudioChannelSet::disabled());
    layout.outputBuses.add (numOutputChannels > 0 ? AudioChannelSet::canonicalChannelSet (numOutputChannels) : AudioChannelSet::disabled());
    setBusesLayout (layout);

    // A note input port settles the matter. Without one the descriptor's features decide, so an
    // instrument that declares no note ports still receives MIDI.
    acceptsMidiInput = false;
    if (pluginNotePorts != nullptr && pluginNotePorts->count != nullptr && pluginNotePorts->count (clapPlugin, true) > 0)
        acceptsMidiInput = true;
    else if (clapPlugin->desc != nullptr)
        acceptsMidiInput = juce_clap_helpers::hasFeature (*clapPlugin->desc, "instrument")
                           || juce_clap_helpers::hasFeature (*clapPlugin->desc, "note-effect");

    // -1 marks the first fill, which refreshParameterList treats as a full rescan.
    pendingRescanFlags = -1;
    refreshParameterList();
    // Started last, when the extension pointers that the timer uses are in place. At 20 Hz a
    // request from the plug-in waits about 50 ms at most while the message thread is free.
    startTimerHz (20);
    return true;
}

const String CLAPPluginInstance::getName() const
{
    if (clapPlugin != nullptr && juce_clap_helpers::isUsableDescriptor (clapPlugin->desc))
        return String::fromUTF8 (clapPlugin->desc->name);
    return {};
}

//==============================================================================
void CLAPPluginInstance::prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock)
{
    // Senseless values leave an earlier activation running as it was.
    if (sampleRate <= 0.0 || maximumExpectedSamplesPerBlock <= 0)
        return;
    // Stored first, because a restart asked for by the plug-in reads both values back in
    // timerCallback.
    setRateAndBufferSizeDetails (sampleRate, maximumExpectedSamplesPerBlock);
    activate (sampleRate, maximumExpectedSamplesPerBlock);
}

void CLAPPluginInstance::releaseResources()
{
    // Waits until a running block has finished, so the plug-in is not deactivated in the middle of
    // process.
    const SpinLock::ScopedLockType lock (processLock);
    deactivateLocked();
}

void CLAPPluginInstance::activate (double sampleRate, int blockSize)
{
    // Held for the whole change, so processBlock fails its try-lock and skips the block instead of
    // meeting a half-activated plug-in.
    const SpinLock::ScopedLockType lock (processLock);
    if (clapPlugin == nullptr)
        return;
    // CLAP does not allow activating an active plug-in, so a change of rate or block size goes
    // through a full stop.
    deactivateLocked();

    // Blocks may have anything from 1 to blockSize frames.
    if (! clapPlugin->activate (clapPlugin, sampleRate, 1, (uint32_t) blockSize))
        return;
    if (! clapPlugin->start_processing (clapPlugin))
    {
        // Takes back the activation. Otherwise the plug-in would stay active while isActive says
        // it is not, and deactivateLocked would skip it.
        clapPlugin->deactivate (clapPlugin);
        return;
    }
    isActive = true;
    // Read after activation, since the latency can depend on the rate and block size just given.
    if (pluginLatency != nullptr && pluginLatency->get != nullptr)
    {
        latencySamples = (int32) pluginLatency->get (clapPlugin);
        setLatencySamples (latencySamples);
    }
}

// The caller must hold processLock. Processing stops before deactivation, the reverse of the order
// in activate, and a second call does nothing because isActive is already false.
void CLAPPluginInstance::deactivateLocked()
{
    if (clapPlugin != nullptr && isActive)
    {
        clapPlugin->stop_processing (clapPlugin);
        clapPlugin->deactivate (clapPlugin);
    }
    isActive = false;
}

//==============================================================================
// Real-time: [audio] ------------------------------------------------------------------------------
void CLAPPluginInstance::drainHostToPluginQueue (clap::helpers::EventList& list) noexcept
{
    hostToPluginQueue.consume ([&list] (clap_id id, const HostToPluginParamQueueValue& v)
    {
        clap_event_param_value_t event {};
        // The second field is the time: 0 makes the change take effect at the start of the block.
        event.header = { (uint32_t) sizeof (event), 0, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_VALUE, 0 };
        event.param_id = id;
        // The cookie is the plug-in's own pointer from the parameter's info; handing it back can
        // spare the plug-in a lookup by id.
        event.cookie = v.cookie;
        // -1 for note, channel and key is CLAP's wildcard: the value applies to the parameter as a
        // whole and not to a single voice.
        event.note_id = -1;
        event.port_index = 0;
        event.channel = -1;
        event.key = -1;
        event.value = v.value;
        list.tryPush (&event.header);
    });
}

void CLAPPluginInstance::processBlock (AudioBuffer<float>& buffer, MidiBuffer& midi)
{
    ScopedNoDenormals noDenormals;
    // The audio thread must not wait for an activation, so it only tries the lock. When it fails,
    // or the plug-in is inactive, the buffer is left just as it came in.
    const SpinLock::ScopedTryLockType lock (processLock);
    if (! lock.isLocked() || ! isActive || clapPlugin == nullptr)
        return;

    inputEvents.clear();
    outputEvents.clear();
    // The plug-in writes through raw pointers, which the buffer cannot notice, so its clear flag
    // is dropped beforehand.
    buffer.setNotClear();
    const int numSamples = buffer.getNumSamples();
    // Returns before the queue is drained, so parameter changes wait for the next block that has
    // samples.
    if (numSamples == 0)
        return;

    clap_event_transport_t transport {};
    bool hasTransport = false;
    if (auto* playHead = getPlayHead())
    {
        if (const auto position = playHead->getPosition())
        {
            juce_clap_helpers::fillTransport (*position, transport);
            hasTransport = true;
        }
    }

    // CLAP wants input events in time order. Parameter changes all have time 0 and so go in ahead
    // of the MIDI events, which the MidiBuffer yields by position.
    drainHostToPluginQueue (inputEvents);

    for (const auto metadata : midi)
        juce_clap_helpers::pushMidi (metadata, numSamples, inputEvents);

    const auto channels = (uint32_t) buffer.getNumChannels();
    clap_audio_buffer_t audioIn {};
    audioIn.data32 = const_cast<float**> (buffer.getArrayOfWritePointers());
    audioIn.channel_count = channels;
    // The copy points at the same channels, so the plug-in works in place and its output replaces
    // the input.
    clap_audio_buffer_t audioOut = audioIn;

    clap_process_t process {};
    // -1 tells the plug-in that no steady sample clock is available.
    process.steady_time = -1;
    process.frames_count = (uint32_t) numSamples;
    // A null transport is CLAP's way of saying that the host runs freely, without a timeline.
    process.transport = hasTransport ? &transport : nullptr;
    process.audio_inputs = &audioIn;
    process.audio_outputs = &audioOut;
    // At most one port each way. A plug-in without inputs is given a count of 0 and should not
    // look at audioIn.
    process.audio_inputs_count = numInputChannels > 0 && channels > 0 ? 1 : 0;
    process.audio_outputs_count = numOutputChannels > 0 && channels > 0 ? 1 : 0;
    process.in_events = inputEvents.clapInputEvents();
    process.out_events = outputEvents.clapOutputEvents();
    clapPlugin->process (clapPlugin, &process);

    // Merges a new report into one still waiting for the same parameter, keeping whatever the new
    // one does not carry. A waiting value of 0.3 followed by the end of a gesture becomes one
    // entry holding both.
    const auto reduce = [] (PluginToHostParamQueueValue& waiting, const PluginToHostParamQueueValue& newer)
    {
        if (newer.hasValue)
        {
            waiting.hasValue = true;
            waiting.value = newer.value;
        }
        if (newer.hasGesture)
        {
            waiting.hasGesture = true;
            waiting.isBegin = newer.isBegin;
        }
    };
    for (uint32_t i = 0; i < outputEvents.size(); ++i)
    {
        const auto* header = outputEvents.get (i);
        // Other event spaces number their types on their own, so the type means something only
        // after this test.
        if (header->space_id != CLAP_CORE_EVENT_SPACE_ID)
            continue;
        // The size is checked before the cast, so the fields read below lie inside the event that
        // the plug-in sent.
        if (header->type == CLAP_EVENT_PARAM_VALUE && header->size >= sizeof (clap_event_param_value_t))
        {
            const auto* event = reinterpret_cast<const clap_event_param_value_t*> (header);
            pluginToHostQueue.setOrUpdate (event->param_id, { true, false, false, (float) event->value }, reduce);
        }
        else if ((header->type == CLAP_EVENT_PARAM_GESTURE_BEGIN || header->type == CLAP_EVENT_PARAM_GESTURE_END)
                 && header->size >= sizeof (clap_event_param_gesture_t))
        {
            const auto* event = reinterpret_cast<const clap_event_param_gesture_t*> (header);
            pluginToHostQueue.setOrUpdate (event->param_id,
                                           { false, true, header->type == CLAP_EVENT_PARAM_GESTURE_BEGIN, 0.0f }, reduce);
        }
    }
    // Offers the reports of the whole block at once; timerCallback consumes them.
    pluginToHostQueue.producerDone();
}

void CLAPPluginInstance::processBlock (AudioBuffer<double>& buffer, MidiBuffer&)
{
    // The plug-in is run only with 32-bit samples, so a double block comes out silent.
    buffer.clear();
}

// Message thread ----------------------------------------------------------------------------------
void CLAPPluginInstance::queueParameterValue (clap_id id, void* cookie, double value)
{
    // The message thread is the queue's one producer: the engine posts parameter changes made on
    // other threads there, and the generic editor runs there.
    JUCE_ASSERT_MESSAGE_THREAD
    hostToPluginQueue.set (id, { cookie, value });
    hostToPluginQueue.producerDone();
}

// Does the message thread's share of the work: parameter reports first, then flush, callback,
// restart and rescan. Each flag is cleared by exchange before its request is served, so a request
// made meanwhile is kept for the next tick.
void CLAPPluginInstance::timerCallback()
{
    // Values set while the consumer had not yet taken the previous hand-over wait on the producer's
    // side; offering them again here means the newest value always arrives, one tick later at most.
    hostToPluginQueue.producerDone();

    pluginToHostQueue.consume ([this] (clap_id id, const PluginToHostParamQueueValue& v)
    {
        const auto found = paramsById.find (id);
        // A report for an id that is not published, such as one removed by a rescan, is dropped.
        if (found == paramsById.end())
            return;
        auto* parameter = found->second;
        if (v.hasValue)
        {
            // The plug-in's own change replaces what the host set last, so that goes first, before
            // listeners ask for the value. The message only informs the listeners; it does not
            // call setValue, which would send the change back to the plug-in.
            parameter->forgetValueSetByHost();
            parameter->sendValueChangedMessageToListeners (v.value);
        }
        if (v.hasGesture)
        {
            if (v.isBegin)
                parameter->beginChangeGesture();
            else
                parameter->endChangeGesture();
        }
    });

    // Only an inactive plug-in is flushed here. An active one gets its changes with the next
    // process call, and its request is cleared all the same, since exchange is evaluated first.
    if (flushRequested.exchange (false) && clapPlugin != nullptr && pluginParams != nullptr
        && pluginParams->flush != nullptr && ! isActive)
    {
        clap::helpers::EventList in, out;
        // The first drain takes the batch already handed over, which makes room for producerDone
        // to hand over the values still waiting; the second drain takes those. Older values thus
        // precede newer ones in the list.
        drainHostToPluginQueue (in);
        hostToPluginQueue.producerDone();   // both sides are this thread while inactive
        drainHostToPluginQueue (in);
        pluginParams->flush (clapPlugin, in.clapInputEvents(), out.clapOutputEvents());
    }

    if (callbackRequested.exchange (false) && clapPlugin != nullptr && clapPlugin->on_main_thread != nullptr)
        clapPlugin->on_main_thread (clapPlugin);

    if (restartRequested.exchange (false))
    {
        {
            // The lock has its own scope because activate takes it again, and a JUCE SpinLock
            // would wait for itself forever.
            const SpinLock::ScopedLockType lock (processLock);
            deactivateLocked();
        }
        // Before the first prepareToPlay there is no rate or block size, so the plug-in stays
        // inactive until then.
        if (getSampleRate() > 0.0 && getBlockSize() > 0)
            activate (getSampleRate(), getBlockSize());
    }

    if (rescanRequested.exchange (false))
    {
        pendingRescanFlags = (int) rescanFlags.load();
        refreshParameterList();
    }
}

// Reads the plug-in's parameter list and brings paramsById and the published tree in line with it.
// Known ids get fresh info in their existing objects. If the set of ids is unchanged, it ends
// there; new ids, or a full rescan in which some have gone, lead to a whole new tree.
void CLAPPluginInstance::refreshParameterList()
{
    if (clapPlugin == nullptr || pluginParams == nullptr || pluginParams->count == nullptr || pluginParams->get_info == nullptr)
        return;

    const auto flags = pendingRescanFlags == -1 ? (uint32_t) CLAP_PARAM_RESCAN_ALL : (uint32_t) pendingRescanFlags;
    bool isFull = (flags & CLAP_PARAM_RESCAN_ALL) != 0;
    const auto count = jmin (pluginParams->count (clapPlugin), maxParameters);

    auto setter = [this] (clap_id id, void* cookie, double value) { queueParameterValue (id, cookie, value); };
    auto makeParameter = [&] (const clap_param_info_t& info)
    {
        return std::make_unique<CLAPParameter> (info, pluginParams, clapPlugin, setter);
    };

    // Serves twice: to catch duplicates while reading, and later to tell which published ids the
    // plug-in no longer reports.
    std::set<clap_id> seen;
    std::vector<std::unique_ptr<CLAPParameter>> newParameters;   // index order
    for (uint32_t i = 0; i < count; ++i)
    {
        clap_param_info_t info {};
        if (! pluginParams->get_info (clapPlugin, i, &info) || info.id == CLAP_INVALID_ID)
            continue;
        if (! seen.insert (info.id).second)
            return;   // a duplicate id: publish nothing, keep nothing made in this pass

        if (const auto known = paramsById.find (info.id); known != paramsById.end())
        {
            // The object stays and only its info changes. The value set by the host is dropped,
            // since the plug-in may now hold another.
            known->second->info = info;
            known->second->forgetValueSetByHost();
        }
        else
            newParameters.push_back (makeParameter (info));
    }

    // Ids the framework has never seen can only be published with a whole new parameter tree,
    // so a partial rescan that reports some is served as a full one.
    if (! newParameters.empty())
        isFull = true;

    // A full rescan that finds exactly the ids already published (a plug-in that loaded a preset,
    // say) keeps the parameter objects: the engine's parameter links and an open editor point at
    // them, and new objects would leave those pointing at freed ones.
    const bool sameIds = newParameters.empty() && seen.size() == paramsById.size() && ! paramsById.empty();
    // Without new parameters, every id seen is already published, so equal sizes mean equal sets.
    // With 1, 2 and 3 published, finding all three stops here, while finding only 1 and 2 goes on
    // to remove 3.
    if (sameIds)
    {
        pendingRescanFlags = -1;
        return;
    }

    AudioProcessorParameterGroup group;
    std::map<clap_id, CLAPParameter*> published;
    for (auto& parameter : newParameters)
    {
        // The plain pointer is taken before the move: the group owns the parameter from then on,
        // and the map only points at it.
        published[parameter->info.id] = parameter.get();
        group.addChild (std::move (parameter));
    }

    // Suppose 1 and 2 are published and the plug-in now reports 2 and 3. The new id 3 has made
    // this a full rescan, 1 is erased, and 2 gets a new object built from its updated info, so
    // published ends up with 2 and 3. Survivors need new objects because the new tree replaces the
    // old one together with its parameters. erase already returns the next position, hence the
    // continue past the increment.
    for (auto it = paramsById.begin(); it != paramsById.end();)
    {
        if (seen.count (it->first) == 0)
        {
            it = paramsById.erase (it);
            continue;
        }
        if (isFull)
        {
            auto replacement = makeParameter (it->second->info);
            published[it->first] = replacement.get();
            group.addChild (std::move (replacement));
        }
        ++it;
    }

    if (isFull)
    {
        // Asked before the tree is replaced. On the first fill nothing was published yet, so no
        // listener needs to be told of a change.
        const bool replacesPublished = ! getParameters().isEmpty();
        // The map switches to the new objects before the old tree goes, so it never points at
        // freed parameters.
        paramsById = std::move (published);
        setHostedParameterTree (std::move (group));
        if (replacesPublished)
            updateHostDisplay (AudioProcessorListener::ChangeDetails().withParameterInfoChanged (true));
    }
    pendingRescanFlags = -1;
}

void CLAPPluginInstance::getStateInformation (MemoryBlock& destData)
{
    if (clapPlugin == nullptr || pluginState == nullptr || pluginState->save == nullptr)
        return;
    // StateWriter appends, so old content would otherwise stay in front of the new state. A
    // plug-in that cannot save leaves the block untouched.
    destData.reset();
    clap_ostream_t stream { &destData, &StateWriter::write };
    pluginState->save (clapPlugin, &stream);
}

void CLAPPluginInstance::setStateInformation (const void* data, int sizeInBytes)
{
    if (clapPlugin == nullptr || pluginState == nullptr || pluginState->load == nullptr || data == nullptr || sizeInBytes < 0)
        return;
    const MemoryBlock block (data, (size_t) sizeInBytes);
    StateReader reader { block };
    clap_istream_t stream { &reader, &StateReader::read };
    pluginState->load (clapPlugin, &stream);
    // The loaded state brings its own values, so those the host set earlier no longer hold and
    // getValue has to ask the plug-in again.
    for (auto& [id, parameter] : paramsById)
        parameter->forgetValueSetByHost();
}

// Compares the first bus each way and accepts fewer channels than the plug-in has, but not more: a
// stereo plug-in takes mono or a disabled bus and refuses four channels.
bool CLAPPluginInstance::isBusesLayoutSupported (const BusesLayout& layout) const
{
    const auto inputs = layout.inputBuses.isEmpty() ? 0 : layout.inputBuses.getReference (0).size();
    const auto outputs = layout.outputBuses.isEmpty() ? 0 : layout.outputBuses.getReference (0).size();
    return inputs <= numInputChannels && outputs <= numOutputChannels;
}

void CLAPPluginInstance::fillInPluginDescription (PluginDescription& description) const
{
    if (clapPlugin == nullptr || ! juce_clap_helpers::isUsableDescriptor (clapPlugin->desc))
        return;
    description.fileOrIdentifier = pluginFile.getFullPathName();
    description.lastFileModTime = pluginFile.getLastModificationTime();
    description.lastInfoUpdateTime = Time::getCurrentTime();
    description.numInputChannels = numInputChannels;
    description.numOutputChannels = numOutputChannels;
    // The same helper as in the scan, so the descriptor's details are filled in alike and a
    // description taken from an instance matches the listed one.
    juce_clap_helpers::fillDescription (description, *clapPlugin->desc);
}

AudioProcessorEditor* CLAPPluginInstance::createEditor()
{
    return new CLAPGenericEditor (*this);
}

//==============================================================================
// Host side: these may be called by the plug-in on any thread; requests only set flags.
CLAPPluginInstance* CLAPPluginInstance::from (const clap_host_t* host) noexcept
{
    return host != nullptr ? static_cast<CLAPPluginInstance*> (host->host_data) : nullptr;
}

// The tables are static because the plug-in may keep the pointers. They are shared by all
// instances and hold nothing of any one of them; callbacks that need the instance get it through
// from.
const void* CLAPPluginInstance::hostGetExtension (const clap_host_t*, const char* extensionId)
{
    static const clap_host_log_t log { &CLAPPluginInstance::hostLog };
    static const clap_host_params_t params { &CLAPPluginInstance::hostParamsRescan, &CLAPPluginInstance::hostParamsClear,
                                             &CLAPPluginInstance::hostParamsRequestFlush };
    static const clap_host_state_t state { &CLAPPluginInstance::hostStateMarkDirty };
    static const clap_host_latency_t latency { &CLAPPluginInstance::hostLatencyChanged };
    static const clap_host_note_ports_t notePorts { &CLAPPluginInstance::hostNotePortsSupportedDialects,
                                                    &CLAPPluginInstance::hostNotePortsRescan };
    static const clap_host_gui_t gui { &CLAPPluginInstance::hostGuiResizeHintsChanged, &CLAPPluginInstance::hostGuiRequestResize,
                                       &CLAPPluginInstance::hostGuiRequestShowOrHide, &CLAPPluginInstance::hostGuiRequestShowOrHide,
                                       &CLAPPluginInstance::hostGuiClosed };
    if (extensionId == nullptr)
        return nullptr;
    const auto is = [extensionId] (const char* id) { return std::strcmp (extensionId, id) == 0; };
    if (is (CLAP_EXT_LOG)) return &log;
    if (is (CLAP_EXT_PARAMS)) return &params;
    if (is (CLAP_EXT_STATE)) return &state;
    if (is (CLAP_EXT_LATENCY)) return &latency;
    if (is (CLAP_EXT_NOTE_PORTS)) return &notePorts;
    if (is (CLAP_EXT_GUI)) return &gui;
    // Null tells the plug-in that the host does not offer the extension.
    return nullptr;
}

// Restarting right here could hang: the plug-in may call this from within process, while
// processBlock holds the lock that deactivation needs.
void CLAPPluginInstance::hostRequestRestart (const clap_host_t* host)
{
    if (auto* instance = from (host))
        instance->restartRequested = true;
}

void CLAPPluginInstance::hostRequestProcess (const clap_host_t*) {}

void CLAPPluginInstance::hostRequestCallback (const clap_host_t* host)
{
    if (auto* instance = from (host))
        instance->callbackRequested = true;
}

void CLAPPluginInstance::hostLog (const clap_host_t*, clap_log_severity, const char* message)
{
    if (message != nullptr)
        Logger::writeToLog (String::fromUTF8 (message));
}

void CLAPPluginInstance::hostParamsRescan (const clap_host_t* host, clap_param_rescan_flags flags)
{
    if (auto* instance = from (host))
    {
        // Stored before the request flag, so a timer tick that sees the request also finds its
        // flags.
        instance->rescanFlags = flags;
        instance->rescanRequested = true;
    }
}

void CLAPPluginInstance::hostParamsClear (const clap_host_t*, clap_id, clap_param_clear_flags) {}

void CLAPPluginInstance::hostParamsRequestFlush (const clap_host_t* host)
{
    if (auto* instance = from (host))
        instance->flushRequested = true;
}

void CLAPPluginInstance::hostStateMarkDirty (const clap_host_t* host)
{
    // Passed on at once and not left to the timer, since CLAP lets a plug-in call this only on the
    // main thread.
    if (auto* instance = from (host))
        instance->updateHostDisplay (AudioProcessorListener::ChangeDetails().withNonParameterStateChanged (true));
}

void CLAPPluginInstance::hostLatencyChanged (const clap_host_t* host)
{
    auto* instance = from (host);
    if (instance == nullptr || instance->pluginLatency == nullptr || instance->pluginLatency->get == nullptr)
        return;
    // The plug-in reports only that its latency changed, so the new number has to be fetched
    // before JUCE is told.
    instance->latencySamples = (int32) instance->pluginLatency->get (instance->clapPlugin);
    instance->setLatencySamples (instance->latencySamples);
}

uint32_t CLAPPluginInstance::hostNotePortsSupportedDialects (const clap_host_t*)
{
    return CLAP_NOTE_DIALECT_CLAP | CLAP_NOTE_DIALECT_MIDI;
}

void CLAPPluginInstance::hostNotePortsRescan (const clap_host_t*, uint32_t) {}
void CLAPPluginInstance::hostGuiResizeHintsChanged (const clap_host_t*) {}
// The editor is the generic one and not the plug-in's own window, so a request for another size is
// refused.
bool CLAPPluginInstance::hostGuiRequestResize (const clap_host_t*, uint32_t, uint32_t) { return false; }
bool CLAPPluginInstance::hostGuiRequestShowOrHide (const clap_host_t*) { return true; }
void CLAPPluginInstance::hostGuiClosed (const clap_host_t*, bool) {}
} // namespace juce
