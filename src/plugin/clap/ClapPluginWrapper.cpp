/*
 * Presents a JUCE AudioProcessor to a CLAP host through C function tables whose entries find the
 * wrapper again through plugin_data. init builds the event loop, processor, editor host and
 * parameter table; activate then sizes the buffers that process relies on. In a block, host events
 * go into the processor, audio is rendered, and queued parameter changes and MIDI go back out.
 * Changes the processor makes itself arrive as listener callbacks and wait in the outgoing queue
 * for process or flush. Calls the host accepts on its main thread alone are collected as bits and
 * made from there.
 */
#include "plugin/clap/ClapPluginWrapper.h"

#include "plugin/clap/ClapCheckedState.h"
#include "plugin/clap/ClapEditorHost.h"
#include "plugin/clap/ClapEventLoop.h"
#include "plugin/clap/ClapNoteEvents.h"
#include "plugin/clap/ClapParameterIds.h"
#include "plugin/clap/ClapParameterText.h"
#include "plugin/clap/ClapStateStream.h"

#include <algorithm>
#include <cstring>

// The factory function a JUCE plugin project defines; init calls it and the wrapper owns the
// result.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter();

namespace zarpo::clapwrap
{
namespace
{
// The wrapper whose host is setting a parameter on this thread right now: the processor's
// notification of that change is not sent back to the host.
thread_local const void* parameterSetByHost = nullptr;
// Set while this thread runs process or an active flush: the host is not asked to flush from there.
thread_local bool insideProcess = false;

// Reserved in activate, so that collecting a block's MIDI on the audio thread needs no allocation
// while the events fit.
constexpr size_t midiBufferBytes = 32768;

// Copies text into a fixed host buffer and terminates it. Without a buffer, or with capacity 0,
// nothing is written.
void copyText (const juce::String& text, char* out, uint32_t capacity) noexcept
{
    if (out == nullptr || capacity == 0)
        return;
    // Cut at a character boundary, so the host never gets half a UTF-8 sequence.
    auto cut = text;
    // Equality is too long as well, because the terminator needs a byte: "abé" takes 4 bytes, so
    // with capacity 4 it is cut to "ab".
    while (cut.getNumBytesAsUTF8() >= capacity)
        cut = cut.dropLastCharacters (1);
    std::memcpy (out, cut.toRawUTF8(), cut.getNumBytesAsUTF8() + 1);
}

bool isX11 (const char* api) noexcept
{
    return api != nullptr && std::strcmp (api, CLAP_WINDOW_API_X11) == 0;
}
} // namespace

//==============================================================================
// The function tables the host calls through
const clap_plugin_audio_ports_t ClapPluginWrapper::audioPortsExtension {
    [] (const clap_plugin_t*, bool) -> uint32_t { return 1; },
    [] (const clap_plugin_t*, uint32_t index, bool isInput, clap_audio_port_info_t* info) -> bool
    {
        if (index != 0 || info == nullptr)
            return false;
        *info = {};
        info->id = 0;
        copyText (isInput ? "Input" : "Output", info->name, CLAP_NAME_SIZE);
        info->flags = CLAP_AUDIO_PORT_IS_MAIN;
        info->channel_count = 2;
        info->port_type = CLAP_PORT_STEREO;
        // Pairs input and output port 0 for in-place processing, so the host may pass the same
        // memory for both; process skips the copy in that case.
        info->in_place_pair = 0;
        return true;
    }
};

const clap_plugin_note_ports_t ClapPluginWrapper::notePortsExtension {
    [] (const clap_plugin_t*, bool) -> uint32_t { return 1; },
    [] (const clap_plugin_t*, uint32_t index, bool isInput, clap_note_port_info_t* info) -> bool
    {
        if (index != 0 || info == nullptr)
            return false;
        *info = {};
        info->id = 0;
        // noteevents::addAsMidi understands both dialects, and pushMidi answers in the MIDI one,
        // which is also the preferred one.
        info->supported_dialects = CLAP_NOTE_DIALECT_CLAP | CLAP_NOTE_DIALECT_MIDI;
        info->preferred_dialect = CLAP_NOTE_DIALECT_MIDI;
        copyText (isInput ? "MIDI In" : "MIDI Out", info->name, CLAP_NAME_SIZE);
        return true;
    }
};

// The entries are positional and must keep the order of the clap_plugin_params struct. Null result
// pointers are refused here, so that the methods behind can take references.
const clap_plugin_params_t ClapPluginWrapper::paramsExtension {
    [] (const clap_plugin_t* p) -> uint32_t { return (uint32_t) from (p).parameters.size(); },
    [] (const clap_plugin_t* p, uint32_t index, clap_param_info_t* info)
    { return info != nullptr && from (p).getParameterInfo (index, *info); },
    [] (const clap_plugin_t* p, clap_id id, double* value) { return value != nullptr && from (p).getParameterValue (id, *value); },
    [] (const clap_plugin_t* p, clap_id id, double value, char* out, uint32_t capacity)
    { return from (p).parameterValueToText (id, value, out, capacity); },
    [] (const clap_plugin_t* p, clap_id id, const char* text, double* value)
    { return text != nullptr && value != nullptr && from (p).parameterTextToValue (id, text, *value); },
    [] (const clap_plugin_t* p, const clap_input_events_t* in, const clap_output_events_t* out)
    { from (p).flushParameters (in, out); }
};

const clap_plugin_state_t ClapPluginWrapper::stateExtension {
    [] (const clap_plugin_t* p, const clap_ostream_t* stream) { return stream != nullptr && from (p).saveState (*stream); },
    [] (const clap_plugin_t* p, const clap_istream_t* stream) { return stream != nullptr && from (p).loadState (*stream); }
};

const clap_plugin_latency_t ClapPluginWrapper::latencyExtension {
    [] (const clap_plugin_t* p) -> uint32_t
    {
        auto& w = from (p);
        // 0 before init has made a processor; a negative latency is raised to 0, since the
        // unsigned cast would turn it into a huge number.
        return w.processor != nullptr ? (uint32_t) juce::jmax (0, w.processor->getLatencySamples()) : 0u;
    }
};

// Positional like the other tables. Only windows embedded through X11 are offered, and each entry
// that needs the editor host checks for null, as a processor without an editor has none.
const clap_plugin_gui_t ClapPluginWrapper::guiExtension {
    [] (const clap_plugin_t* p, const char* api, bool isFloating)
    { return isX11 (api) && ! isFloating && from (p).editorHost != nullptr; },
    [] (const clap_plugin_t*, const char** api, bool* isFloating)
    {
        if (api == nullptr || isFloating == nullptr)
            return false;
        *api = CLAP_WINDOW_API_X11;
        *isFloating = false;
        return true;
    },
    [] (const clap_plugin_t* p, const char* api, bool isFloating)
    {
        auto& w = from (p);
        return isX11 (api) && ! isFloating && w.editorHost != nullptr && w.editorHost->create();
    },
    [] (const clap_plugin_t* p)
    {
        if (auto& w = from (p); w.editorHost != nullptr)
            w.editorHost->destroy();
    },
    [] (const clap_plugin_t*, double) { return false; },
    [] (const clap_plugin_t* p, uint32_t* width, uint32_t* height)
    {
        auto& w = from (p);
        return width != nullptr && height != nullptr && w.editorHost != nullptr && w.editorHost->getSize (*width, *height);
    },
    [] (const clap_plugin_t* p)
    {
        auto& w = from (p);
        return w.editorHost != nullptr && w.editorHost->isResizable();
    },
    [] (const clap_plugin_t* p, clap_gui_resize_hints_t* hints)
    {
        auto& w = from (p);
        if (hints == nullptr || w.editorHost == nullptr || ! w.editorHost->exists())
            return false;
        // The same answer serves both directions, with no fixed aspect ratio, so the two ratio
        // numbers stay 0.
        const bool resizable = w.editorHost->isResizable();
        *hints = { resizable, resizable, false, 0, 0 };
        return true;
    },
    [] (const clap_plugin_t* p, uint32_t* width, uint32_t* height)
    {
        auto& w = from (p);
        return width != nullptr && height != nullptr && w.editorHost != nullptr && w.editorHost->adjustSize (*width, *height);
    },
    [] (const clap_plugin_t* p, uint32_t width, uint32_t height)
    {
        auto& w = from (p);
        return w.editorHost != nullptr && w.editorHost->setSize (width, height);
    },
    [] (const clap_plugin_t* p, const clap_window_t* window)
    {
        auto& w = from (p);
        // The window handle sits in a union, so x11 may be read only after the api name has
        // confirmed which member is set.
        return window != nullptr && isX11 (window->api) && w.editorHost != nullptr && w.editorHost->setParent (window->x11);
    },
    [] (const clap_plugin_t*, const clap_window_t*) { return false; },
    [] (const clap_plugin_t*, const char*) {},
    [] (const clap_plugin_t* p) { return from (p).editorHost != nullptr && from (p).editorHost->setVisible (true); },
    [] (const clap_plugin_t* p) { return from (p).editorHost != nullptr && from (p).editorHost->setVisible (false); }
};

// The table is handed out whatever the state of the wrapper, so the callback has to allow for an
// event loop that init has not made yet or has dropped after a failure.
const clap_plugin_timer_support_t ClapPluginWrapper::timerExtension {
    [] (const clap_plugin_t* p, clap_id timerId)
    {
        if (auto& w = from (p); w.eventLoop != nullptr)
            w.eventLoop->onTimer (timerId);
    }
};

const clap_plugin_posix_fd_support_t ClapPluginWrapper::fdExtension {
    [] (const clap_plugin_t* p, int fd, clap_posix_fd_flags_t flags)
    {
        if (auto& w = from (p); w.eventLoop != nullptr)
            w.eventLoop->onFd (fd, flags);
    }
};

// p must be the plugin struct of a living wrapper: the cast relies on the constructor having
// stored this in plugin_data.
ClapPluginWrapper& ClapPluginWrapper::from (const clap_plugin_t* p) noexcept
{
    return *static_cast<ClapPluginWrapper*> (p->plugin_data);
}

//==============================================================================
ClapPluginWrapper::ClapPluginWrapper (const clap_host_t* hostToUse, const clap_plugin_descriptor_t* descriptor)
    : host (hostToUse)
{
    // Fills the struct the host holds. The lambdas capture nothing, which is what lets them
    // convert to plain C function pointers; the instance comes from p each time. No processor
    // exists until init.
    plugin.desc = descriptor;
    plugin.plugin_data = this;
    plugin.init = [] (const clap_plugin_t* p) { return from (p).init(); };
    // Deletes the wrapper itself, so p must not be used after this call.
    plugin.destroy = [] (const clap_plugin_t* p) { delete &from (p); };
    plugin.activate = [] (const clap_plugin_t* p, double rate, uint32_t minFrames, uint32_t maxFramesCount)
    { return from (p).activate (rate, minFrames, maxFramesCount); };
    plugin.deactivate = [] (const clap_plugin_t* p) { from (p).deactivate(); };
    plugin.start_processing = [] (const clap_plugin_t* p) { return from (p).startProcessing(); };
    plugin.stop_processing = [] (const clap_plugin_t* p) { from (p).stopProcessing(); };
    plugin.reset = [] (const clap_plugin_t* p) { from (p).reset(); };
    // A null process struct is answered with an error here, so that the method can take a
    // reference.
    plugin.process = [] (const clap_plugin_t* p, const clap_process_t* process) -> clap_process_status
    { return process != nullptr ? from (p).process (*process) : CLAP_PROCESS_ERROR; };
    plugin.get_extension = [] (const clap_plugin_t* p, const char* id) { return from (p).getExtension (id); };
    plugin.on_main_thread = [] (const clap_plugin_t* p) { from (p).onMainThread(); };
}

// Tears down in the reverse order of init: first the editor host, which was built on the
// processor, then the processor, then the event loop.
ClapPluginWrapper::~ClapPluginWrapper()
{
    editorHost.reset();
    // releaseResources has to run while the processor still exists.
    if (isActive)
        deactivate();
    if (processor != nullptr)
    {
        // Unregistered first, so that whatever the processor reports while it is being destroyed
        // does not call into a wrapper that is going away.
        processor->removeListener (this);
        // The processor and everything it built go on the framework's message thread.
        ClapEventLoop::callOnMessageThread ([this]
        {
            // The play head is a member of this wrapper, so the processor lets go of it before
            // either is gone.
            processor->setPlayHead (nullptr);
            processor.reset();
        });
    }
    eventLoop.reset();
}

// Builds everything that needs the host. It returns false on a null host or a second call; after a
// failed creation the processor is still null, so it may be tried again.
bool ClapPluginWrapper::init()
{
    if (processor != nullptr || host == nullptr)
        return false;
    // The fallback for isHostMainThread when the host offers no thread check; it holds because
    // CLAP calls init on the main thread.
    mainThread = std::this_thread::get_id();

    auto extension = [this] (const char* id) { return host->get_extension != nullptr ? host->get_extension (host, id) : nullptr; };
    hostParams = static_cast<const clap_host_params_t*> (extension (CLAP_EXT_PARAMS));
    hostLatency = static_cast<const clap_host_latency_t*> (extension (CLAP_EXT_LATENCY));
    hostState = static_cast<const clap_host_state_t*> (extension (CLAP_EXT_STATE));
    hostLog = static_cast<const clap_host_log_t*> (extension (CLAP_EXT_LOG));
    hostGui = static_cast<const clap_host_gui_t*> (extension (CLAP_EXT_GUI));
    hostThreadCheck = static_cast<const clap_host_thread_check_t*> (extension (CLAP_EXT_THREAD_CHECK));
    // An extension without its function counts as absent, so isHostMainThread needs to test just
    // the pointer.
    if (hostThreadCheck != nullptr && hostThreadCheck->is_main_thread == nullptr)
        hostThreadCheck = nullptr;

    eventLoop = std::make_unique<ClapEventLoop> (*host);
    // The check below depends on this call having finished by the time it returns.
    ClapEventLoop::callOnMessageThread ([this] { processor.reset (createPluginFilter()); });
    if (processor == nullptr)
    {
        if (hostLog != nullptr && hostLog->log != nullptr)
            hostLog->log (host, CLAP_LOG_ERROR, "The processor could not be created");
        // With the loop gone, the timer and descriptor callbacks find null and do nothing.
        eventLoop.reset();
        return false;
    }

    // Stereo in and out matches the ports announced to the host and the two scratch channels made
    // in activate.
    juce::AudioProcessor::BusesLayout stereo;
    stereo.inputBuses.add (juce::AudioChannelSet::stereo());
    stereo.outputBuses.add (juce::AudioChannelSet::stereo());
    if (processor->checkBusesLayoutSupported (stereo))
        processor->setBusesLayout (stereo);
    processor->setPlayHead (&playHead);
    // Decided once here: whether editorHost exists settles if getExtension offers the GUI table.
    if (processor->hasEditor())
    {
        editorHost = std::make_unique<ClapEditorHost> (*processor);
        editorHost->onEditorResized = [this] (int width, int height)
        {
            // The size is stored before the call is requested, because makeHostMainThreadCalls
            // reads it from these members, possibly later.
            editorWidth = (uint32_t) width;
            editorHeight = (uint32_t) height;
            callOnHostMainThread (editorResized);
        };
    }

    // Entries are added in the processor's own order, so an index in a listener callback is also
    // the index into this vector.
    const auto& all = processor->getParameters();
    parameters.reserve ((size_t) all.size());
    for (auto* p : all)
    {
        Parameter entry;
        entry.parameter = p;
        const auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*> (p);
        // A parameter without a text id falls back to its index: the fourth one hashes the text
        // "3". Such ids shift when parameters are inserted before it.
        const auto textId = withId != nullptr ? withId->paramID : juce::String (p->getParameterIndex());
        entry.id = stableParameterId (textId.toStdString());
        if (const auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p))
            entry.range = ranged->getNormalisableRange();
        entry.name = p->getName (CLAP_NAME_SIZE - 1);
        if (p->isAutomatable())
            entry.flags |= CLAP_PARAM_IS_AUTOMATABLE;
        if (p->isDiscrete() || p->isBoolean())
            entry.flags |= CLAP_PARAM_IS_STEPPED;
        parameters.push_back (entry);
    }
    // Pairs of id and index, sorted by id, are what the binary search in findParameter needs. The
    // vector must not change after this, as the pairs hold indices into it and the cookies given
    // to the host point into it.
    for (size_t i = 0; i < parameters.size(); ++i)
        parameterIndexById.emplace_back (parameters[i].id, i);
    std::sort (parameterIndexById.begin(), parameterIndexById.end());

    // Registered last, when the table that the callbacks index is complete.
    processor->addListener (this);
    return true;
}

// Asks the host if it can tell, and otherwise compares with the thread that ran init.
bool ClapPluginWrapper::isHostMainThread() const noexcept
{
    if (hostThreadCheck != nullptr)
        return hostThreadCheck->is_main_thread (host);
    return std::this_thread::get_id() == mainThread;
}

//==============================================================================
bool ClapPluginWrapper::activate (double rate, uint32_t, uint32_t maxFramesCount)
{
    // Written as ! (rate > 0.0) so that NaN is refused as well. The upper limit of 1048576 frames
    // keeps the cast to int in range and bounds the scratch memory.
    if (processor == nullptr || isActive || ! (rate > 0.0) || maxFramesCount == 0 || maxFramesCount > (1u << 20))
        return false;
    sampleRate = rate;
    maxFrames = (int) maxFramesCount;
    // The allocations for rendering happen here, off the audio thread; process then works within
    // these sizes.
    midi.ensureSize (midiBufferBytes);
    scratch.setSize (2, maxFrames);
    scratch.clear();

    processor->setRateAndBufferSizeDetails (sampleRate, maxFrames);
    processor->prepareToPlay (sampleRate, maxFrames);

    // The latency may only change while activating: it is announced here, once it is known.
    const int latency = juce::jmax (0, processor->getLatencySamples());
    // The host hears of the latency only when it differs from the one last announced: a second
    // activation at the same latency makes no call.
    if (latency != announcedLatency)
    {
        announcedLatency = latency;
        if (hostLatency != nullptr && hostLatency->changed != nullptr)
            hostLatency->changed (host);
    }
    // Set after prepareToPlay, so a latency change reported during preparation does not make
    // audioProcessorChanged ask for a restart; the comparison above has already covered it.
    isActive = true;
    return true;
}

void ClapPluginWrapper::deactivate()
{
    // Activation requires a processor, so passing this check also means that processor is not null
    // below.
    if (! isActive)
        return;
    // Cleared before the resources go, so a latency change reported while they are released does
    // not request a restart.
    isActive = false;
    isProcessing = false;
    processor->releaseResources();
}

bool ClapPluginWrapper::startProcessing()
{
    // This merely records the state; process decides by isActive whether it may render.
    isProcessing = true;
    return true;
}

void ClapPluginWrapper::stopProcessing()
{
    isProcessing = false;
}

void ClapPluginWrapper::reset()
{
    if (processor != nullptr)
        processor->reset();
}

// Finds the table for an extension id by comparing the text, as the host's pointer need not be
// ours. The tables are static members, so one copy serves all instances. An unknown or null id
// gives null.
const void* ClapPluginWrapper::getExtension (const char* id) const
{
    if (id == nullptr)
        return nullptr;
    const auto is = [id] (const char* name) { return std::strcmp (id, name) == 0; };
    if (is (CLAP_EXT_AUDIO_PORTS)) return &audioPortsExtension;
    if (is (CLAP_EXT_NOTE_PORTS)) return &notePortsExtension;
    if (is (CLAP_EXT_PARAMS)) return &paramsExtension;
    if (is (CLAP_EXT_STATE)) return &stateExtension;
    if (is (CLAP_EXT_LATENCY)) return &latencyExtension;
    if (is (CLAP_EXT_GUI)) return editorHost != nullptr ? &guiExtension : nullptr;
    if (is (CLAP_EXT_TIMER_SUPPORT)) return &timerExtension;
    if (is (CLAP_EXT_POSIX_FD_SUPPORT)) return &fdExtension;
    return nullptr;
}

void ClapPluginWrapper::onMainThread()
{
    // Reads and clears the bits in one atomic step. A bit set just after it is not lost, since its
    // setter requests a callback of its own.
    makeHostMainThreadCalls (pendingMainThreadCalls.exchange (0));
}

// Makes the call at once on the host's main thread, or leaves a bit and asks for a callback.
// Repeated requests merge: two stateDirty calls before the callback lead to one mark_dirty.
void ClapPluginWrapper::callOnHostMainThread (MainThreadCall call)
{
    if (isHostMainThread())
    {
        makeHostMainThreadCalls (call);
        return;
    }
    // The bit has to be set before the request, or the callback could run and find nothing to do.
    pendingMainThreadCalls.fetch_or (call);
    if (host->request_callback != nullptr)
        host->request_callback (host);
}

// calls is a set of bits, so one callback can serve both kinds. A host without the matching
// extension function is passed over.
void ClapPluginWrapper::makeHostMainThreadCalls (uint32_t calls)
{
    if ((calls & stateDirty) != 0 && hostState != nullptr && hostState->mark_dirty != nullptr)
        hostState->mark_dirty (host);
    if ((calls & editorResized) != 0 && hostGui != nullptr && hostGui->request_resize != nullptr)
        hostGui->request_resize (host, editorWidth, editorHeight);
}


//==============================================================================
// Real-time: [audio] ------------------------------------------------------------------------------
const ClapPluginWrapper::Parameter* ClapPluginWrapper::findParameter (clap_id id, void* cookie) const noexcept
{
    // The cookie is a shortcut past the search. It is dereferenced only once it is known to lie
    // inside the parameter array, and the id must agree too; otherwise the id alone decides.
    const auto* asEntry = static_cast<const Parameter*> (cookie);
    if (asEntry != nullptr && ! parameters.empty() && asEntry >= parameters.data() && asEntry < parameters.data() + parameters.size()
        && asEntry->id == id)
        return asEntry;
    // Index 0 makes the smallest pair for this id, so the search lands on its first entry. With
    // (5, 2) and (9, 0) stored, 9 finds index 0, while 7 also lands on (9, 0) and is turned down
    // by the id comparison.
    const auto found = std::lower_bound (parameterIndexById.begin(), parameterIndexById.end(), std::make_pair (id, (size_t) 0));
    if (found == parameterIndexById.end() || found->first != id)
        return nullptr;
    return &parameters[found->second];
}

void ClapPluginWrapper::applyParameterEvent (const clap_event_param_value_t& event) noexcept
{
    const auto* entry = findParameter (event.param_id, event.cookie);
    // A NaN would slip through the clamp below, as comparisons with it are false.
    if (entry == nullptr || ! std::isfinite (event.value))
        return;
    // Clamped before the conversion, which expects a value inside the range: on a range from -60
    // to 12, an event value of 20 becomes 12 and so 1.0 normalised.
    const auto plain = juce::jlimit (entry->range.start, entry->range.end, (float) event.value);
    const auto normalised = entry->range.convertTo0to1 (plain);
    // The listeners are called synchronously on this thread, so audioProcessorParameterChanged
    // sees the mark and returns. It holds the wrapper's address, not a bool, so a change in
    // another instance caused from here is still reported to its host.
    parameterSetByHost = this;
    entry->parameter->setValue (normalised);
    entry->parameter->sendValueChangedMessageToListeners (normalised);
    parameterSetByHost = nullptr;
}

// Works through the host's list in order. Parameter values are applied right away, so they hold
// from the start of the block, while notes keep their frame in midi. A flush passes collectMidi as
// false and so ignores notes.
void ClapPluginWrapper::applyInputEvents (const clap_input_events_t* in, int numFrames, bool collectMidi) noexcept
{
    if (in == nullptr || in->size == nullptr || in->get == nullptr)
        return;
    const auto count = in->size (in);
    for (uint32_t i = 0; i < count; ++i)
    {
        const auto* header = in->get (in, i);
        if (header == nullptr || header->space_id != CLAP_CORE_EVENT_SPACE_ID)
            continue;
        if (header->type == CLAP_EVENT_PARAM_VALUE)
        {
            // The stated size is checked before the cast, so that a shorter event is not read past
            // its end.
            if (header->size >= sizeof (clap_event_param_value_t))
                applyParameterEvent (*reinterpret_cast<const clap_event_param_value_t*> (header));
        }
        else if (collectMidi)
            noteevents::addAsMidi (*header, numFrames, midi);
    }
}

// Renders one block: take events, fill the channels with the input, let the processor work in
// place, then send events back.
clap_process_status ClapPluginWrapper::process (const clap_process_t& p) noexcept
{
    juce::ScopedNoDenormals noDenormals;
    // Tells queueOutgoing that this call will drain the queue itself; the setter restores the old
    // value on each return path.
    const juce::ScopedValueSetter<bool> inside (insideProcess, true);
    const int frames = (int) p.frames_count;
    // The scratch channels hold maxFrames samples, so a longer block cannot be rendered.
    if (! isActive || frames > maxFrames)
        return CLAP_PROCESS_ERROR;

    playHead.update (p.transport, sampleRate);
    // Drops the last block's messages before new ones are collected.
    midi.clear();
    applyInputEvents (p.in_events, frames, true);
    // A call without frames still exchanges parameter events, but there is nothing to render.
    if (frames == 0)
    {
        if (p.out_events != nullptr)
            outgoing.drainInto (*p.out_events);
        return CLAP_PROCESS_CONTINUE;
    }

    // The processor renders in place into the host's output, or into scratch channels where the
    // host gives fewer; what the host gives as input is copied in first, a missing input is silence.
    const auto* out = p.audio_outputs_count > 0 && p.audio_outputs != nullptr && p.audio_outputs[0].data32 != nullptr
                          ? &p.audio_outputs[0] : nullptr;
    // Null when there is no usable input port; each channel then falls to the silence branch
    // below.
    const auto* in = p.audio_inputs_count > 0 && p.audio_inputs != nullptr && p.audio_inputs[0].data32 != nullptr
                         ? &p.audio_inputs[0] : nullptr;
    for (size_t c = 0; c < channels.size(); ++c)
    {
        float* target = out != nullptr && c < out->channel_count && out->data32[c] != nullptr ? out->data32[c]
                                                                                            : scratch.getWritePointer ((int) c);
        channels[c] = target;
        // Stays null for a channel the host does not supply. When source and target are the same
        // memory the samples are already in place, and no copy is made.
        const float* source = in != nullptr && c < in->channel_count ? in->data32[c] : nullptr;
        if (source == nullptr)
            juce::FloatVectorOperations::clear (target, frames);
        else if (source != target)
            juce::FloatVectorOperations::copy (target, source, frames);
    }
    // The mask marks channels with a constant value; after rendering that can no longer be
    // assumed, so no channel is marked.
    if (out != nullptr)
        p.audio_outputs[0].constant_mask = 0;

    // Wraps the chosen pointers without copying, so what processBlock writes lands directly in the
    // host's output.
    juce::AudioBuffer<float> buffer (channels.data(), (int) channels.size(), frames);
    {
        // Tries the lock instead of waiting, so the audio thread is not held up by a thread that
        // is changing the processor.
        const juce::ScopedTryLock lock (processor->getCallbackLock());
        if (lock.isLocked() && ! processor->isSuspended())
            processor->processBlock (buffer, midi);
        else
        {
            // The buffer already holds the input, and midi the incoming notes; both are emptied so
            // that a skipped block gives silence, not a pass-through.
            buffer.clear();
            midi.clear();
        }
    }

    if (p.out_events != nullptr)
    {
        // Drained after rendering, so changes made in processBlock leave with this block. These
        // events sit at frame 0 and the MIDI follows in time order, which keeps the output list
        // sorted by time as CLAP requires.
        outgoing.drainInto (*p.out_events);
        if (processor->producesMidi())
            noteevents::pushMidi (midi, frames, *p.out_events);
    }
    return CLAP_PROCESS_CONTINUE;
}

// Exchanges parameter changes without audio. Changes the processor makes in response are picked up
// by the drain at the end, so no further flush is requested for them.
void ClapPluginWrapper::flushParameters (const clap_input_events_t* in, const clap_output_events_t* out) noexcept
{
    const juce::ScopedValueSetter<bool> inside (insideProcess, true);
    applyInputEvents (in, 0, false);
    if (out != nullptr)
        outgoing.drainInto (*out);
}

// Main thread -------------------------------------------------------------------------------------
bool ClapPluginWrapper::getParameterInfo (uint32_t index, clap_param_info_t& info) const
{
    if (index >= parameters.size())
        return false;
    const auto& entry = parameters[index];
    info = {};
    info.id = entry.id;
    info.flags = entry.flags;
    // The address of the table entry, which the host passes back in its events for findParameter
    // to check. The const_cast is there because the field is a plain void pointer.
    info.cookie = const_cast<Parameter*> (&entry);
    copyText (entry.name, info.name, CLAP_NAME_SIZE);
    info.module[0] = 0;
    info.min_value = entry.range.start;
    info.max_value = entry.range.end;
    // JUCE states defaults as 0 to 1, while the host is told plain units, the same as the minimum
    // and maximum above.
    info.default_value = entry.range.convertFrom0to1 (juce::jlimit (0.0f, 1.0f, entry.parameter->getDefaultValue()));
    return true;
}

bool ClapPluginWrapper::getParameterValue (clap_id id, double& value) const
{
    const auto* entry = findParameter (id, nullptr);
    if (entry == nullptr)
        return false;
    value = entry->range.convertFrom0to1 (juce::jlimit (0.0f, 1.0f, entry->parameter->getValue()));
    return true;
}

bool ClapPluginWrapper::parameterValueToText (clap_id id, double value, char* out, uint32_t capacity) const
{
    const auto* entry = findParameter (id, nullptr);
    if (entry == nullptr || out == nullptr || capacity == 0 || ! std::isfinite (value))
        return false;
    // The text functions work on normalised values, so the host's plain value is clamped and
    // converted first.
    const auto plain = juce::jlimit (entry->range.start, entry->range.end, (float) value);
    // The length limit applies to the parameter's own text; the label is appended after it, so
    // copyText may still have to cut the result.
    copyText (parametertext::write (*entry->parameter, entry->range.convertTo0to1 (plain), (int) capacity - 1), out, capacity);
    return true;
}

bool ClapPluginWrapper::parameterTextToValue (clap_id id, const char* text, double& value) const
{
    const auto* entry = findParameter (id, nullptr);
    if (entry == nullptr)
        return false;
    const auto plain = parametertext::read (*entry->parameter, entry->range, text);
    // On failure value keeps what the caller had in it.
    if (! plain.has_value())
        return false;
    value = *plain;
    return true;
}

//==============================================================================
bool ClapPluginWrapper::saveState (const clap_ostream_t& stream)
{
    if (processor == nullptr || stream.write == nullptr)
        return false;
    // The state is gathered completely before any byte goes to the stream.
    juce::MemoryBlock state;
    processor->getStateInformation (state);
    return statestream::write (state, stream);
}

bool ClapPluginWrapper::loadState (const clap_istream_t& stream)
{
    if (processor == nullptr || stream.read == nullptr)
        return false;
    juce::MemoryBlock state;
    // setStateInformation takes its size as an int, so larger states are refused. A failed read
    // also ends here, before the processor has seen any data.
    if (! statestream::read (stream, state) || state.getSize() > (size_t) std::numeric_limits<int>::max())
        return false;
    // A processor that checks its state says whether it took it, and the host hears a refusal.
    if (auto* checked = dynamic_cast<ClapCheckedState*> (processor.get()))
        return checked->restoreCheckedState (state.getData(), state.getSize());
    // This JUCE call returns nothing, so for a processor without the check the result says that
    // the state was read and handed over.
    processor->setStateInformation (state.getData(), (int) state.getSize());
    return true;
}

//==============================================================================
void ClapPluginWrapper::audioProcessorParameterChanged (juce::AudioProcessor*, int parameterIndex, float newValue)
{
    // Changes that came from the host are not echoed, and an index outside the table is ignored.
    if (parameterSetByHost == this || ! juce::isPositiveAndBelow (parameterIndex, (int) parameters.size()))
        return;
    const auto& entry = parameters[(size_t) parameterIndex];
    // The queue carries plain values: 0.5 on a linear range from 0 to 10 is queued as 5.
    queueOutgoing ({ ClapOutgoingParameterQueue::Kind::value, entry.id, const_cast<Parameter*> (&entry),
                     (double) entry.range.convertFrom0to1 (juce::jlimit (0.0f, 1.0f, newValue)) });
}

void ClapPluginWrapper::audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int parameterIndex)
{
    // Gestures pass the same two checks as values, so the host sees begin, values and end in the
    // order they were queued.
    if (parameterSetByHost != this && juce::isPositiveAndBelow (parameterIndex, (int) parameters.size()))
        queueOutgoing ({ ClapOutgoingParameterQueue::Kind::gestureBegin, parameters[(size_t) parameterIndex].id, nullptr, 0.0 });
}

void ClapPluginWrapper::audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int parameterIndex)
{
    if (parameterSetByHost != this && juce::isPositiveAndBelow (parameterIndex, (int) parameters.size()))
        queueOutgoing ({ ClapOutgoingParameterQueue::Kind::gestureEnd, parameters[(size_t) parameterIndex].id, nullptr, 0.0 });
}

void ClapPluginWrapper::queueOutgoing (const ClapOutgoingParameterQueue::Entry& entry)
{
    // Queued before the host is asked, so a flush that starts at once already finds the entry.
    outgoing.push (entry);
    // From process the changes leave with that call; from anywhere else the host is asked to
    // take them through a flush or its next process call.
    if (! insideProcess && hostParams != nullptr && hostParams->request_flush != nullptr)
        hostParams->request_flush (host);
}

// Comparing with announcedLatency avoids a restart for a value the host already knows. While
// inactive nothing is requested, since the next activate compares again.
void ClapPluginWrapper::audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details)
{
    // A latency change outside activation needs a restart, which announces it while activating.
    if (details.latencyChanged && isActive && processor->getLatencySamples() != announcedLatency
        && host->request_restart != nullptr)
        host->request_restart (host);
    // This may arrive on any thread, so the host's mark_dirty goes through the main thread route.
    if (details.nonParameterStateChanged)
        callOnHostMainThread (stateDirty);
}
} // namespace zarpo::clapwrap
