/*
 * Provides the host side of CLAP for tests without any hosting framework: it opens a module,
 * creates a plug-in from its factory, and supplies the host callbacks, event lists and state
 * streams the plug-in calls back into. The callbacks are plain C functions, so each finds its
 * object through a context pointer that leads back to the C++ struct; such an object must stay
 * where it is while the plug-in can still call it. A module and a host have to outlive the plug-in
 * made from them. Audio is processed only after a successful activation, and the plug-in's
 * destructor undoes these steps in reverse.
 */
#pragma once

#include "juce_clap_hosting/ClapAbi.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <dlfcn.h>
#include <mutex>
#include <vector>

namespace zarpo::testing::clap
{
/** A CLAP module opened by hand, its entry initialised for the module's path. */
struct ClapModule
{
    explicit ClapModule (const juce::String& path)
    {
        // RTLD_NOW makes a missing symbol fail here instead of at a later call. RTLD_LOCAL keeps
        // the module's symbols out of the lookup for others, which matters when two similar
        // modules are loaded in one process.
        handle = ::dlopen (path.toRawUTF8(), RTLD_NOW | RTLD_LOCAL);
        if (handle != nullptr)
            entry = static_cast<const clap_plugin_entry_t*> (::dlsym (handle, "clap_entry"));
        // Each step needs the one before it, so a failure anywhere leaves factory null. That is
        // the one pointer a test has to check.
        if (entry != nullptr && entry->init (path.toRawUTF8()))
            factory = static_cast<const clap_plugin_factory_t*> (entry->get_factory (CLAP_PLUGIN_FACTORY_ID));
    }

    ~ClapModule()
    {
        // A factory is only ever set after init succeeded, so deinit is not called on an entry
        // that was refused.
        if (factory != nullptr)
            entry->deinit();
        // The module stays loaded: the framework inside it keeps threads and singletons for the process.
    }

    // Looks up any other exported function; the caller supplies the function pointer type. The
    // result is null when the module did not open or has no such symbol.
    template <class Function>
    Function symbol (const char* name) const { return handle != nullptr ? reinterpret_cast<Function> (::dlsym (handle, name)) : nullptr; }

    void* handle = nullptr;
    const clap_plugin_entry_t* entry = nullptr;
    const clap_plugin_factory_t* factory = nullptr;
};

/** Events for the plug-in, kept as bytes in push order. */
struct InputEvents
{
    // Event must be a CLAP event struct that starts with its header, because get() hands the
    // stored bytes out again as a header. The events are not sorted, so they have to be added in
    // order of time.
    template <class Event>
    void add (const Event& event)
    {
        // The offset is taken before the bytes are appended, so it marks the start of this event:
        // the first is at 0, the second at the size of the first.
        offsets.push_back (bytes.size());
        const auto* raw = reinterpret_cast<const char*> (&event);
        bytes.insert (bytes.end(), raw, raw + sizeof (Event));
    }

    void clear() { bytes.clear(); offsets.clear(); }

    // The context and callbacks are set anew on each call, so the list is right even after the
    // object was copied. Pointers the plug-in gets from it hold only until the next add or clear,
    // which may move the bytes.
    const clap_input_events_t* get()
    {
        list.ctx = this;
        list.size = [] (const clap_input_events_t* l) { return (uint32_t) static_cast<InputEvents*> (l->ctx)->offsets.size(); };
        list.get = [] (const clap_input_events_t* l, uint32_t index) -> const clap_event_header_t*
        {
            auto& self = *static_cast<InputEvents*> (l->ctx);
            return index < self.offsets.size() ? reinterpret_cast<const clap_event_header_t*> (self.bytes.data() + self.offsets[index])
                                               : nullptr;
        };
        return &list;
    }

    std::vector<char> bytes;
    std::vector<size_t> offsets;
    clap_input_events_t list {};
};

/** Everything the plug-in pushes, copied. */
struct OutputEvents
{
    OutputEvents()
    {
        // The context is set once, at construction, so a copy of this object would still push into
        // the original.
        list.ctx = this;
        list.try_push = [] (const clap_output_events_t* l, const clap_event_header_t* event)
        {
            auto& self = *static_cast<OutputEvents*> (l->ctx);
            const auto* raw = reinterpret_cast<const char*> (event);
            // The size in the header covers the whole event and not just the header, so the full
            // struct is kept. Copying is needed because the plug-in's memory is only good during
            // the call.
            self.events.emplace_back (raw, raw + event->size);
            return true;
        };
    }

    const clap_event_header_t& header (size_t i) const { return *reinterpret_cast<const clap_event_header_t*> (events[i].data()); }
    // Nothing checks the type here: look at header (i).type before choosing Event.
    template <class Event>
    const Event& as (size_t i) const { return *reinterpret_cast<const Event*> (events[i].data()); }

    std::vector<std::vector<char>> events;
    clap_output_events_t list {};
};

/** A host that records what the plug-in asks of it. */
struct RawHost
{
    RawHost()
    {
        host.clap_version = CLAP_VERSION;
        host.host_data = this;
        host.name = "Raw test host";
        host.vendor = "Quillmarsh";
        host.url = "";
        host.version = "1";
        // The pointers returned lead to members of this host, so they stay good as long as it
        // lives. An unknown id gives null, which is how CLAP says an extension is not offered.
        host.get_extension = [] (const clap_host_t* h, const char* id) -> const void*
        {
            auto& self = *static_cast<RawHost*> (h->host_data);
            if (std::strcmp (id, CLAP_EXT_PARAMS) == 0) return &self.params;
            if (std::strcmp (id, CLAP_EXT_LATENCY) == 0) return &self.latency;
            if (std::strcmp (id, CLAP_EXT_STATE) == 0) return &self.state;
            if (std::strcmp (id, CLAP_EXT_LOG) == 0) return &self.log;
            // The flag is read at the time of the query, so a test has to set it before the
            // plug-in is initialised and starts asking.
            if (self.offersEventLoop && std::strcmp (id, CLAP_EXT_TIMER_SUPPORT) == 0) return &self.timerSupport;
            if (self.offersEventLoop && std::strcmp (id, CLAP_EXT_POSIX_FD_SUPPORT) == 0) return &self.fdSupport;
            return nullptr;
        };
        host.request_restart = [] (const clap_host_t* h) { ++from (h).restartRequests; };
        host.request_process = [] (const clap_host_t*) {};
        host.request_callback = [] (const clap_host_t* h) { ++from (h).callbackRequests; };
    }

    static RawHost& from (const clap_host_t* h) { return *static_cast<RawHost*> (h->host_data); }

    clap_host_t host {};
    // The counters are atomic because a plug-in may call the host from threads of its own while
    // the test reads them.
    std::atomic<int> restartRequests { 0 }, callbackRequests { 0 }, flushRequests { 0 }, latencyChanges { 0 }, dirtyMarks { 0 };
    clap_host_params_t params { [] (const clap_host_t*, clap_param_rescan_flags) {},
                                [] (const clap_host_t*, clap_id, clap_param_clear_flags) {},
                                [] (const clap_host_t* h) { ++from (h).flushRequests; } };
    clap_host_latency_t latency { [] (const clap_host_t* h) { ++from (h).latencyChanges; } };
    clap_host_state_t state { [] (const clap_host_t* h) { ++from (h).dirtyMarks; } };
    clap_host_log_t log { [] (const clap_host_t*, clap_log_severity, const char*) {} };

    // Timer and file-descriptor support, offered only when asked for: the plug-in then runs its
    // message loop on this host's thread.
    bool offersEventLoop = false;
    // Guards both timers and fds, so code that reads either list while the plug-in may register or
    // unregister has to hold it.
    std::mutex loopLock;
    std::vector<std::pair<clap_id, uint32_t>> timers;   // id, period
    std::vector<int> fds;
    clap_host_timer_support_t timerSupport {
        [] (const clap_host_t* h, uint32_t periodMs, clap_id* id)
        {
            auto& self = from (h);
            const std::lock_guard<std::mutex> lock (self.loopLock);
            *id = (clap_id) self.timers.size() + 7;
            self.timers.emplace_back (*id, periodMs);
            return true;
        },
        [] (const clap_host_t* h, clap_id id)
        {
            auto& self = from (h);
            const std::lock_guard<std::mutex> lock (self.loopLock);
            // The sizes before and after tell whether the id was known: removing an unknown timer
            // leaves the list as it was and returns false.
            const auto before = self.timers.size();
            self.timers.erase (std::remove_if (self.timers.begin(), self.timers.end(), [id] (auto& t) { return t.first == id; }),
                               self.timers.end());
            return self.timers.size() < before;
        }
    };
    clap_host_posix_fd_support_t fdSupport {
        [] (const clap_host_t* h, int fd, clap_posix_fd_flags_t)
        {
            auto& self = from (h);
            const std::lock_guard<std::mutex> lock (self.loopLock);
            self.fds.push_back (fd);
            return true;
        },
        [] (const clap_host_t*, int, clap_posix_fd_flags_t) { return true; },
        [] (const clap_host_t* h, int fd)
        {
            auto& self = from (h);
            const std::lock_guard<std::mutex> lock (self.loopLock);
            // Works as for the timers. If the same descriptor was added twice, one call removes
            // both entries.
            const auto before = self.fds.size();
            self.fds.erase (std::remove (self.fds.begin(), self.fds.end(), fd), self.fds.end());
            return self.fds.size() < before;
        },
    };
};

/** One plug-in made through a module's factory for a raw host, with its main extensions. */
struct RawPlugin
{
    RawPlugin (const ClapModule& module, RawHost& hostToUse, const char* id)
        : host (hostToUse)
    {
        // Without a factory, or when creation or init fails, initialised stays false and the
        // extension pointers stay null, so tests check the flag before using them. Extensions are
        // asked for only after init, as CLAP requires.
        if (module.factory != nullptr)
            plugin = module.factory->create_plugin (module.factory, &host.host, id);
        if (plugin != nullptr && plugin->init (plugin))
        {
            initialised = true;
            params = extension<clap_plugin_params_t> (CLAP_EXT_PARAMS);
            state = extension<clap_plugin_state_t> (CLAP_EXT_STATE);
            latency = extension<clap_plugin_latency_t> (CLAP_EXT_LATENCY);
            gui = extension<clap_plugin_gui_t> (CLAP_EXT_GUI);
            audioPorts = extension<clap_plugin_audio_ports_t> (CLAP_EXT_AUDIO_PORTS);
            notePorts = extension<clap_plugin_note_ports_t> (CLAP_EXT_NOTE_PORTS);
        }
    }

    ~RawPlugin()
    {
        if (plugin == nullptr)
            return;
        // CLAP wants processing stopped before deactivation, and deactivation before destroy. A
        // plug-in that was created but failed to initialise is still destroyed.
        if (active)
        {
            plugin->stop_processing (plugin);
            plugin->deactivate (plugin);
        }
        plugin->destroy (plugin);
    }

    template <class Extension>
    const Extension* extension (const char* id) const { return static_cast<const Extension*> (plugin->get_extension (plugin, id)); }

    bool activate (double rate, uint32_t frames)
    {
        // Processing is started only if activation succeeded. Blocks may then hold from 1 up to
        // the given number of frames, so process must not be called with more.
        active = plugin->activate (plugin, rate, 1, frames) && plugin->start_processing (plugin);
        return active;
    }

    /** One process call over a stereo block: in is copied into the input, out receives the output. */
    clap_process_status process (uint32_t frames, InputEvents& in, OutputEvents& out, const clap_event_transport_t* transport = nullptr,
                                 const juce::AudioBuffer<float>* input = nullptr, juce::AudioBuffer<float>* output = nullptr)
    {
        // Fresh buffers for each call mean that nothing left over from an earlier block can pass
        // for output, and that without an input the plug-in hears silence. A given input needs two
        // channels and at least the given number of frames.
        juce::AudioBuffer<float> inBuffer (2, (int) frames), outBuffer (2, (int) frames);
        inBuffer.clear();
        outBuffer.clear();
        if (input != nullptr)
            for (int c = 0; c < 2; ++c)
                inBuffer.copyFrom (c, 0, *input, c, 0, (int) frames);
        clap_audio_buffer_t audioIn { const_cast<float**> (inBuffer.getArrayOfWritePointers()), nullptr, 2, 0, 0 };
        clap_audio_buffer_t audioOut { const_cast<float**> (outBuffer.getArrayOfWritePointers()), nullptr, 2, 0, 0 };
        clap_process_t p {};
        // A steady time of -1 tells the plug-in that this host keeps no such clock. A null
        // transport likewise means that there is no timeline to follow.
        p.steady_time = -1;
        p.frames_count = frames;
        p.transport = transport;
        p.audio_inputs = &audioIn;
        p.audio_outputs = &audioOut;
        p.audio_inputs_count = 1;
        p.audio_outputs_count = 1;
        p.in_events = in.get();
        p.out_events = &out.list;
        const auto status = plugin->process (plugin, &p);
        // The assignment also gives the caller's buffer its size, so an empty one may be passed
        // in.
        if (output != nullptr)
            *output = outBuffer;
        return status;
    }

    RawHost& host;
    const clap_plugin_t* plugin = nullptr;
    bool initialised = false, active = false;
    const clap_plugin_params_t* params = nullptr;
    const clap_plugin_state_t* state = nullptr;
    const clap_plugin_latency_t* latency = nullptr;
    const clap_plugin_gui_t* gui = nullptr;
    const clap_plugin_audio_ports_t* audioPorts = nullptr;
    const clap_plugin_note_ports_t* notePorts = nullptr;
};

// The time is a sample offset inside the block and the velocity runs from 0 to 1. A note id of -1
// leaves the note without an id, so a note-off is matched by port, channel and key.
inline clap_event_note_t noteEvent (uint16_t type, uint32_t time, int16_t channel, int16_t key, double velocity)
{
    clap_event_note_t e {};
    e.header = { (uint32_t) sizeof (e), time, CLAP_CORE_EVENT_SPACE_ID, type, 0 };
    e.note_id = -1;
    e.port_index = 0;
    e.channel = channel;
    e.key = key;
    e.velocity = velocity;
    return e;
}

// The three bytes go in unchanged, with the status byte first, so the caller combines message kind
// and channel itself.
inline clap_event_midi_t midiEvent (uint32_t time, uint8_t b0, uint8_t b1, uint8_t b2)
{
    clap_event_midi_t e {};
    e.header = { (uint32_t) sizeof (e), time, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_MIDI, 0 };
    e.data[0] = b0;
    e.data[1] = b1;
    e.data[2] = b2;
    return e;
}

// With -1 for note, port, channel and key the value applies to the whole parameter and not to a
// single voice. The zeroed struct also leaves the cookie null, so the plug-in has to find the
// parameter by its id.
inline clap_event_param_value_t valueEvent (clap_id id, double value, uint32_t time = 0)
{
    clap_event_param_value_t e {};
    e.header = { (uint32_t) sizeof (e), time, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_VALUE, 0 };
    e.param_id = id;
    e.note_id = -1;
    e.port_index = -1;
    e.channel = -1;
    e.key = -1;
    e.value = value;
    return e;
}

/** A memory stream for state calls, which can hand out its bytes a few at a time or fail. */
struct MemoryStreams
{
    juce::MemoryBlock bytes;
    // The small default makes each call move at most 7 bytes, so state code has to loop until it
    // is done: writing 12 bytes takes one call for 7 and another for 5.
    size_t readPosition = 0, chunk = 7;
    bool failReads = false;

    // Writing appends to what bytes already holds, so a new save needs a new object. The struct
    // returned points at this object and must not outlive it.
    clap_ostream_t out()
    {
        return { this, [] (const clap_ostream_t* s, const void* data, uint64_t size) -> int64_t
        {
            auto& self = *static_cast<MemoryStreams*> (s->ctx);
            const auto n = std::min<uint64_t> (size, self.chunk);
            self.bytes.append (data, (size_t) n);
            return (int64_t) n;
        } };
    }

    clap_istream_t in()
    {
        // Each new reading stream starts from the beginning, so the same bytes can be loaded
        // again.
        readPosition = 0;
        return { this, [] (const clap_istream_t* s, void* data, uint64_t size) -> int64_t
        {
            auto& self = *static_cast<MemoryStreams*> (s->ctx);
            // A negative result is CLAP's sign for a read error, as opposed to 0 for the end of
            // the data.
            if (self.failReads)
                return -1;
            // The smallest of request, chunk and remainder is delivered. With 10 bytes stored and
            // 10 asked for each time, the calls return 7, then 3, then 0.
            const auto n = std::min<uint64_t> ({ size, (uint64_t) self.chunk, (uint64_t) (self.bytes.getSize() - self.readPosition) });
            if (n > 0) // an empty block has no data pointer to copy from
                std::memcpy (data, static_cast<const char*> (self.bytes.getData()) + self.readPosition, (size_t) n);
            self.readPosition += (size_t) n;
            return (int64_t) n;
        } };
    }
};
} // namespace zarpo::testing::clap
