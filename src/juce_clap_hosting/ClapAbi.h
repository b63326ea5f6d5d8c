/*
 * Lets a host and a plug-in built as separate binaries call each other through structures of
 * function pointers, its one function being a version test. Control starts at the entry, which
 * hands out a factory; the factory takes the host's structure and a plug-in id and gives back the
 * plug-in's structure. From there both sides find optional features by asking the other's
 * get_extension for a string id and casting the pointer they receive to the matching structure.
 * Per block, a process structure carries audio buffers, transport and two event lists, and each
 * event starts with a common header that tells the receiver which structure to cast to.
 */
#pragma once

// The CLAP 1.2 plug-in ABI as far as our host, our plug-in builds and the test plug-ins use it: the
// entry, the plug-in factory, the plug-in, host and process structures, the core events and the
// extensions "clap.params", "clap.audio-ports", "clap.note-ports", "clap.state", "clap.latency",
// "clap.log", "clap.gui", "clap.timer-support", "clap.posix-fd-support" and "clap.thread-check", each
// from both sides. Every structure is plain data laid out as the standard lays it out on x86-64
// Linux; the checks at the end pin every size and offset either side relies on.

#include <cstddef>
#include <cstdint>

// C language linkage keeps the function pointer types below independent of C++ conventions, so a
// plug-in written in C or another language can fill in the same structures.
extern "C"
{
//==============================================================================
// Versions, ids, common sizes
struct clap_version_t
{
    uint32_t major;
    uint32_t minor;
    uint32_t revision;
};

using clap_id = uint32_t;
// Zero is an ordinary id, so "no id" needs this reserved value; testing an id for zero would
// reject a valid one.
inline constexpr clap_id CLAP_INVALID_ID = UINT32_MAX;
inline constexpr uint32_t CLAP_NAME_SIZE = 256;
inline constexpr uint32_t CLAP_PATH_SIZE = 1024;

inline constexpr uint32_t CLAP_VERSION_MAJOR = 1;
inline constexpr uint32_t CLAP_VERSION_MINOR = 2;
inline constexpr uint32_t CLAP_VERSION_REVISION = 7;
// What a host or plug-in states about itself in its clap_version field. The compatibility test
// looks at the major number alone, so 1.2.7 accepts 1.0.0 as well as 1.9.0 and refuses 0.26.0.
inline constexpr clap_version_t CLAP_VERSION { CLAP_VERSION_MAJOR, CLAP_VERSION_MINOR, CLAP_VERSION_REVISION };

/** Every 1.x version is compatible with every other; 0.x versions were drafts. */
inline constexpr bool clap_version_is_compatible (const clap_version_t v) noexcept { return v.major >= 1; }

//==============================================================================
// Events
struct clap_event_header_t
{
    uint32_t size;      // bytes of the whole event, header included
    uint32_t time;      // sample offset within the block
    // Namespace of the type number. Check it before type: 5 means a parameter value in space 0 and
    // may mean something else in another space.
    uint16_t space_id;
    uint16_t type;
    uint32_t flags;
};

// A receiver that finds any other space id must not cast the event to one of the structures below.
inline constexpr uint16_t CLAP_CORE_EVENT_SPACE_ID = 0;
inline constexpr uint32_t CLAP_EVENT_IS_LIVE = 1u << 0;
inline constexpr uint32_t CLAP_EVENT_DONT_RECORD = 1u << 1;

// The fixed 16-bit base matches the type field of the header. Several numbers share one structure:
// note on, off, choke and end all use clap_event_note_t, and both gesture types use
// clap_event_param_gesture_t, so the type still has to be read after the cast.
enum : uint16_t
{
    CLAP_EVENT_NOTE_ON = 0,
    CLAP_EVENT_NOTE_OFF = 1,
    CLAP_EVENT_NOTE_CHOKE = 2,
    CLAP_EVENT_NOTE_END = 3,
    CLAP_EVENT_NOTE_EXPRESSION = 4,
    CLAP_EVENT_PARAM_VALUE = 5,
    CLAP_EVENT_PARAM_MOD = 6,
    CLAP_EVENT_PARAM_GESTURE_BEGIN = 7,
    CLAP_EVENT_PARAM_GESTURE_END = 8,
    CLAP_EVENT_TRANSPORT = 9,
    CLAP_EVENT_MIDI = 10,
    CLAP_EVENT_MIDI_SYSEX = 11,
    CLAP_EVENT_MIDI2 = 12
};

// The header has to stay the first member here and in the other events: lists pass
// clap_event_header_t pointers, and the cast to the full event works because both start at the
// same address.
struct clap_event_note_t
{
    clap_event_header_t header;
    // Note id, port, channel and key together select voices, with -1 matching anything. A note off
    // with id -1, port 0, channel 0 and key 60 ends the voices of that key on that channel,
    // whatever ids they were started with.
    int32_t note_id;     // -1: unspecified
    int16_t port_index;
    int16_t channel;     // 0..15, -1: wildcard
    int16_t key;         // 0..127, -1: wildcard
    double velocity;     // 0..1
};

// Sets a parameter to a plain value between the min_value and max_value of its clap_param_info_t,
// not to a normalised 0..1 position. With -1 in note_id, port_index, channel and key it addresses
// the parameter as a whole rather than one voice.
struct clap_event_param_value_t
{
    clap_event_header_t header;
    clap_id param_id;
    // The pointer the plug-in gave in clap_param_info_t, handed back so that it can reach the
    // parameter without a lookup. It may be null, in which case param_id has to do.
    void* cookie;
    int32_t note_id;
    int16_t port_index;
    int16_t channel;
    int16_t key;
    double value;
};

// Marks the start or end of a user's grip on a control. It carries no value: the changes in
// between travel as parameter-value events of their own.
struct clap_event_param_gesture_t
{
    clap_event_header_t header;
    clap_id param_id;
};

using clap_beattime = int64_t;
using clap_sectime = int64_t;
// Times are fixed-point integers with 31 fractional bits, which avoids rounding drift. Multiply to
// encode and divide to decode: 1.5 beats is 1.5 * 2147483648 = 3221225472. That already exceeds a
// signed 32-bit integer, so the arithmetic has to be done in 64 bits.
inline constexpr int64_t CLAP_BEATTIME_FACTOR = 1LL << 31;
inline constexpr int64_t CLAP_SECTIME_FACTOR = 1LL << 31;

// The first four bits tell which fields of the transport event are filled in; the others are
// states. Tempo and beats known while playing gives 1 + 2 + 16 = 19, and a reader must then leave
// the seconds and time signature fields alone.
enum : uint32_t
{
    CLAP_TRANSPORT_HAS_TEMPO = 1u << 0,
    CLAP_TRANSPORT_HAS_BEATS_TIMELINE = 1u << 1,
    CLAP_TRANSPORT_HAS_SECONDS_TIMELINE = 1u << 2,
    CLAP_TRANSPORT_HAS_TIME_SIGNATURE = 1u << 3,
    CLAP_TRANSPORT_IS_PLAYING = 1u << 4,
    CLAP_TRANSPORT_IS_RECORDING = 1u << 5,
    CLAP_TRANSPORT_IS_LOOP_ACTIVE = 1u << 6,
    CLAP_TRANSPORT_IS_WITHIN_PRE_ROLL = 1u << 7
};

struct clap_event_transport_t
{
    clap_event_header_t header;
    // CLAP_TRANSPORT_ bits, separate from header.flags, which holds the CLAP_EVENT_ bits. Both are
    // 32-bit integers, so the compiler does not notice when they are mixed up.
    uint32_t flags;
    clap_beattime song_pos_beats;
    clap_sectime song_pos_seconds;
    double tempo;        // beats per minute
    double tempo_inc;    // per sample
    clap_beattime loop_start_beats;
    clap_beattime loop_end_beats;
    clap_sectime loop_start_seconds;
    clap_sectime loop_end_seconds;
    clap_beattime bar_start;
    int32_t bar_number;
    uint16_t tsig_num;
    uint16_t tsig_denom;
};

// A raw MIDI 1.0 message for ports that speak the MIDI dialect. Unlike the note event's
// port_index, this one is unsigned and so has no -1 wildcard.
struct clap_event_midi_t
{
    clap_event_header_t header;
    uint16_t port_index;
    // Status byte first. Shorter messages still occupy all three bytes, so the length follows from
    // the status byte and not from the event size.
    uint8_t data[3];
};

// A read-only list seen through callbacks, so the owner can store events as it likes. The caller
// passes the list itself back as the first argument and the owner finds its storage through ctx.
// Indices run from 0 to size - 1, and the events are expected in order of their time.
struct clap_input_events_t
{
    void* ctx;
    uint32_t (*size) (const clap_input_events_t* list);
    const clap_event_header_t* (*get) (const clap_input_events_t* list, uint32_t index);
};

// The receiving counterpart. try_push copies the event, so the sender may build it on the stack;
// false means it was not taken, for instance because the list is full.
struct clap_output_events_t
{
    void* ctx;
    bool (*try_push) (const clap_output_events_t* list, const clap_event_header_t* event);
};

//==============================================================================
// Processing
struct clap_audio_buffer_t
{
    // One pointer per channel, indexed as data32[channel][frame]. The sample format in use decides
    // which of data32 and data64 is to be read.
    float** data32;
    double** data64;
    uint32_t channel_count;
    uint32_t latency;
    // Bit n set says that channel n holds one value throughout the block; 3 marks both channels of
    // a stereo buffer. It is a hint for skipping work: the samples must be written all the same,
    // because the reader may ignore it.
    uint64_t constant_mask;
};

using clap_process_status = int32_t;
// Zero is the failure, so a status must not be tested like an errno-style result. After an error
// the output is to be discarded; the other values tell the host how long it has to go on calling
// process.
enum : clap_process_status
{
    CLAP_PROCESS_ERROR = 0,
    CLAP_PROCESS_CONTINUE = 1,
    CLAP_PROCESS_CONTINUE_IF_NOT_QUIET = 2,
    CLAP_PROCESS_TAIL = 3,
    CLAP_PROCESS_SLEEP = 4
};

// One block's worth of work, valid for the duration of the process call. The plug-in must not keep
// the structure or the pointers in it.
struct clap_process_t
{
    int64_t steady_time;    // -1: not available
    // Lies within the minimum and maximum given to activate, which is what lets the plug-in
    // allocate its buffers there instead of on the audio thread.
    uint32_t frames_count;
    // Null when the host has no transport to report, so it needs a check before use.
    const clap_event_transport_t* transport;
    // The const covers the buffer structures, not the samples behind data32. Input and output may
    // share sample memory when the host processes in place, so an input sample may be gone once
    // the output at that position is written.
    const clap_audio_buffer_t* audio_inputs;
    clap_audio_buffer_t* audio_outputs;
    uint32_t audio_inputs_count;
    uint32_t audio_outputs_count;
    const clap_input_events_t* in_events;
    const clap_output_events_t* out_events;
};

//==============================================================================
// Host, plug-in, factory, entry
struct clap_host_t
{
    clap_version_t clap_version;
    // The host's own object. The callbacks receive nothing but the clap_host_t pointer, and a
    // static function gets back to its instance through this field. The plug-in must leave it
    // alone.
    void* host_data;
    const char* name;
    const char* vendor;
    const char* url;
    const char* version;
    // Gives null for an extension the host does not offer. The id must be compared by its
    // characters, since host and plug-in each have their own copy of the string constant.
    const void* (*get_extension) (const clap_host_t* host, const char* extension_id);
    void (*request_restart) (const clap_host_t* host);
    void (*request_process) (const clap_host_t* host);
    void (*request_callback) (const clap_host_t* host);
};

// Static facts about a plug-in, readable from the factory before any instance exists. The strings
// belong to the plug-in library, so text needed after unloading it has to be copied.
struct clap_plugin_descriptor_t
{
    clap_version_t clap_version;
    const char* id;
    const char* name;
    const char* vendor;
    const char* url;
    const char* manual_url;
    const char* support_url;
    const char* version;
    const char* description;
    const char* const* features;    // ends with a null pointer
};

// One plug-in instance. The calls nest: init, then activate, then start_processing, then process
// for each block, and back through stop_processing and deactivate to destroy. Starting, stopping,
// processing and reset belong to the audio thread; init, activate, deactivate and destroy to the
// main thread.
struct clap_plugin_t
{
    const clap_plugin_descriptor_t* desc;
    void* plugin_data;
    // Comes first after create_plugin; extensions may be queried from here on. On false the
    // instance is unusable and still has to be destroyed.
    bool (*init) (const clap_plugin_t* plugin);
    void (*destroy) (const clap_plugin_t* plugin);
    bool (*activate) (const clap_plugin_t* plugin, double sample_rate, uint32_t min_frames_count, uint32_t max_frames_count);
    void (*deactivate) (const clap_plugin_t* plugin);
    bool (*start_processing) (const clap_plugin_t* plugin);
    void (*stop_processing) (const clap_plugin_t* plugin);
    void (*reset) (const clap_plugin_t* plugin);
    clap_process_status (*process) (const clap_plugin_t* plugin, const clap_process_t* process);
    const void* (*get_extension) (const clap_plugin_t* plugin, const char* id);
    // The answer to the host's request_callback: a way for the plug-in to move work from another
    // thread to the main thread.
    void (*on_main_thread) (const clap_plugin_t* plugin);
};

inline constexpr const char* CLAP_PLUGIN_FACTORY_ID = "clap.plugin-factory";

// get_plugin_descriptor takes an index below get_plugin_count, whereas create_plugin takes the id
// string of a descriptor.
struct clap_plugin_factory_t
{
    uint32_t (*get_plugin_count) (const clap_plugin_factory_t* factory);
    const clap_plugin_descriptor_t* (*get_plugin_descriptor) (const clap_plugin_factory_t* factory, uint32_t index);
    // Gives null on failure, for example for an unknown id. The plug-in keeps the host pointer, so
    // that structure must stay at its address until the plug-in is destroyed.
    const clap_plugin_t* (*create_plugin) (const clap_plugin_factory_t* factory, const clap_host_t* host, const char* plugin_id);
};

// The root of a plug-in library, exported as a data symbol. init has to succeed before get_factory
// is called, and after deinit no pointer obtained from the library may be used.
struct clap_plugin_entry_t
{
    clap_version_t clap_version;
    bool (*init) (const char* plugin_path);
    void (*deinit)();
    const void* (*get_factory) (const char* factory_id);
};

//==============================================================================
// "clap.params"
inline constexpr const char* CLAP_EXT_PARAMS = "clap.params";

using clap_param_info_flags = uint32_t;
// Independent bits, to be tested with &: a stepped, automatable parameter has 1 + 32 = 33, so
// comparing the whole word with one constant would miss it.
enum : clap_param_info_flags
{
    CLAP_PARAM_IS_STEPPED = 1u << 0,
    CLAP_PARAM_IS_PERIODIC = 1u << 1,
    CLAP_PARAM_IS_HIDDEN = 1u << 2,
    CLAP_PARAM_IS_READONLY = 1u << 3,
    CLAP_PARAM_IS_BYPASS = 1u << 4,
    CLAP_PARAM_IS_AUTOMATABLE = 1u << 5,
    CLAP_PARAM_IS_AUTOMATABLE_PER_NOTE_ID = 1u << 6,
    CLAP_PARAM_IS_AUTOMATABLE_PER_KEY = 1u << 7,
    CLAP_PARAM_IS_AUTOMATABLE_PER_CHANNEL = 1u << 8,
    CLAP_PARAM_IS_AUTOMATABLE_PER_PORT = 1u << 9,
    CLAP_PARAM_IS_MODULATABLE = 1u << 10,
    CLAP_PARAM_IS_MODULATABLE_PER_NOTE_ID = 1u << 11,
    CLAP_PARAM_IS_MODULATABLE_PER_KEY = 1u << 12,
    CLAP_PARAM_IS_MODULATABLE_PER_CHANNEL = 1u << 13,
    CLAP_PARAM_IS_MODULATABLE_PER_PORT = 1u << 14,
    CLAP_PARAM_REQUIRES_PROCESS = 1u << 15,
    CLAP_PARAM_IS_ENUM = 1u << 16
};

// Filled by get_info. The texts are arrays inside the structure, so a copy of it keeps them, at
// 1320 bytes per parameter.
struct clap_param_info_t
{
    clap_id id;
    clap_param_info_flags flags;
    // A plain copy of this pointer goes stale when the plug-in asks for CLAP_PARAM_RESCAN_ALL; the
    // information must then be fetched again before further parameter events are sent.
    void* cookie;
    char name[CLAP_NAME_SIZE];
    char module[CLAP_PATH_SIZE];
    double min_value;
    double max_value;
    double default_value;
};

struct clap_plugin_params_t
{
    uint32_t (*count) (const clap_plugin_t* plugin);
    // Takes a position below count, while the calls after it take the id found in the information.
    // The two differ in general, and the id is the one to store in sessions, since positions may
    // shift.
    bool (*get_info) (const clap_plugin_t* plugin, uint32_t param_index, clap_param_info_t* param_info);
    // A false result means out_value holds nothing usable; the same goes for text_to_value.
    bool (*get_value) (const clap_plugin_t* plugin, clap_id param_id, double* out_value);
    bool (*value_to_text) (const clap_plugin_t* plugin, clap_id param_id, double value, char* out_buffer, uint32_t out_buffer_capacity);
    bool (*text_to_value) (const clap_plugin_t* plugin, clap_id param_id, const char* param_value_text, double* out_value);
    // Exchanges parameter events without processing audio. It must not overlap process, and it
    // runs on the audio thread while the plug-in is active and on the main thread otherwise.
    void (*flush) (const clap_plugin_t* plugin, const clap_input_events_t* in, const clap_output_events_t* out);
};

using clap_param_rescan_flags = uint32_t;
// CLAP_PARAM_RESCAN_ALL is a bit of its own, 8, and not the union of the others, which is 7. A
// handler that tests the three smaller bits alone would overlook it. It announces that the set of
// parameters may have changed, which requires an inactive plug-in.
enum : clap_param_rescan_flags
{
    CLAP_PARAM_RESCAN_VALUES = 1u << 0,
    CLAP_PARAM_RESCAN_TEXT = 1u << 1,
    CLAP_PARAM_RESCAN_INFO = 1u << 2,
    CLAP_PARAM_RESCAN_ALL = 1u << 3
};

using clap_param_clear_flags = uint32_t;
// As with the rescan flags, ALL is a separate bit and does not contain the other two.
enum : clap_param_clear_flags
{
    CLAP_PARAM_CLEAR_ALL = 1u << 0,
    CLAP_PARAM_CLEAR_AUTOMATIONS = 1u << 1,
    CLAP_PARAM_CLEAR_MODULATIONS = 1u << 2
};

struct clap_host_params_t
{
    void (*rescan) (const clap_host_t* host, clap_param_rescan_flags flags);
    void (*clear) (const clap_host_t* host, clap_id param_id, clap_param_clear_flags flags);
    // For changes made while no blocks are running. The host does not flush inside this call; it
    // arranges for flush or process to come later.
    void (*request_flush) (const clap_host_t* host);
};

//==============================================================================
// "clap.audio-ports"
inline constexpr const char* CLAP_EXT_AUDIO_PORTS = "clap.audio-ports";
// Port types are compared by content, not by address. A port's type may also be null, so check
// before comparing.
inline constexpr const char* CLAP_PORT_MONO = "mono";
inline constexpr const char* CLAP_PORT_STEREO = "stereo";

enum : uint32_t
{
    CLAP_AUDIO_PORT_IS_MAIN = 1u << 0,
    CLAP_AUDIO_PORT_SUPPORTS_64BITS = 1u << 1,
    CLAP_AUDIO_PORT_PREFERS_64BITS = 1u << 2,
    CLAP_AUDIO_PORT_REQUIRES_COMMON_SAMPLE_SIZE = 1u << 3
};

// channel_count is what sizes the pointer array of the port's clap_audio_buffer_t; port_type
// points into the plug-in rather than holding a copy.
struct clap_audio_port_info_t
{
    clap_id id;
    char name[CLAP_NAME_SIZE];
    uint32_t flags;
    uint32_t channel_count;
    const char* port_type;
    // Id of the port in the other direction that may share its buffer with this one, or
    // CLAP_INVALID_ID when the port does not support that.
    clap_id in_place_pair;
};

// Inputs and outputs are two lists, each indexed from zero, so is_input has to match between count
// and get.
struct clap_plugin_audio_ports_t
{
    uint32_t (*count) (const clap_plugin_t* plugin, bool is_input);
    bool (*get) (const clap_plugin_t* plugin, uint32_t index, bool is_input, clap_audio_port_info_t* info);
};

//==============================================================================
// "clap.note-ports"
inline constexpr const char* CLAP_EXT_NOTE_PORTS = "clap.note-ports";

enum : uint32_t
{
    CLAP_NOTE_DIALECT_CLAP = 1u << 0,
    CLAP_NOTE_DIALECT_MIDI = 1u << 1,
    CLAP_NOTE_DIALECT_MIDI_MPE = 1u << 2,
    CLAP_NOTE_DIALECT_MIDI2 = 1u << 3
};

// supported_dialects can combine several bits, while preferred_dialect names one of them. A port
// with 3 accepts both CLAP notes and raw MIDI.
struct clap_note_port_info_t
{
    clap_id id;
    uint32_t supported_dialects;
    uint32_t preferred_dialect;
    char name[CLAP_NAME_SIZE];
};

struct clap_plugin_note_ports_t
{
    uint32_t (*count) (const clap_plugin_t* plugin, bool is_input);
    bool (*get) (const clap_plugin_t* plugin, uint32_t index, bool is_input, clap_note_port_info_t* info);
};

struct clap_host_note_ports_t
{
    uint32_t (*supported_dialects) (const clap_host_t* host);
    void (*rescan) (const clap_host_t* host, uint32_t flags);
};

//==============================================================================
// "clap.state"
inline constexpr const char* CLAP_EXT_STATE = "clap.state";

// A call may deliver fewer bytes than asked for, so the reader has to loop: if 100 are wanted and
// 40 arrive, it asks for 60 more at buffer + 40.
struct clap_istream_t
{
    void* ctx;
    int64_t (*read) (const clap_istream_t* stream, void* buffer, uint64_t size);    // 0 at the end, -1 on error
};

struct clap_ostream_t
{
    void* ctx;
    // Returns the number of bytes taken, possibly fewer than size, or -1 on error; the writer
    // continues with the rest.
    int64_t (*write) (const clap_ostream_t* stream, const void* buffer, uint64_t size);
};

// The content is opaque to the host, which stores the bytes and feeds them back later. Either call
// can fail, and false is the sole sign of it.
struct clap_plugin_state_t
{
    bool (*save) (const clap_plugin_t* plugin, const clap_ostream_t* stream);
    bool (*load) (const clap_plugin_t* plugin, const clap_istream_t* stream);
};

struct clap_host_state_t
{
    void (*mark_dirty) (const clap_host_t* host);
};

//==============================================================================
// "clap.latency"
inline constexpr const char* CLAP_EXT_LATENCY = "clap.latency";

// The delay in samples. It may change during activation, so the host reads it again when the
// plug-in reports a change; an active plug-in has to request a restart first.
struct clap_plugin_latency_t
{
    uint32_t (*get) (const clap_plugin_t* plugin);
};

struct clap_host_latency_t
{
    void (*changed) (const clap_host_t* host);
};

//==============================================================================
// "clap.log"
inline constexpr const char* CLAP_EXT_LOG = "clap.log";

using clap_log_severity = int32_t;
// The last two values name who broke the rules and are not degrees beyond fatal, so a filter such
// as severity >= CLAP_LOG_ERROR lets them through as well.
enum : clap_log_severity
{
    CLAP_LOG_DEBUG = 0,
    CLAP_LOG_INFO = 1,
    CLAP_LOG_WARNING = 2,
    CLAP_LOG_ERROR = 3,
    CLAP_LOG_FATAL = 4,
    CLAP_LOG_HOST_MISBEHAVING = 5,
    CLAP_LOG_PLUGIN_MISBEHAVING = 6
};

struct clap_host_log_t
{
    void (*log) (const clap_host_t* host, clap_log_severity severity, const char* msg);
};

//==============================================================================
// "clap.gui"
inline constexpr const char* CLAP_EXT_GUI = "clap.gui";
inline constexpr const char* CLAP_WINDOW_API_X11 = "x11";
inline constexpr const char* CLAP_WINDOW_API_WAYLAND = "wayland";

using clap_xwnd = unsigned long;

// api selects the union member that is valid: with "x11" it is the window number, and reading that
// as a pointer would be meaningless.
struct clap_window_t
{
    const char* api;
    union
    {
        void* cocoa;
        clap_xwnd x11;
        void* win32;
        void* ptr;
    };
};

// The aspect ratio counts only when preserve_aspect_ratio is set: with 16 and 9, a width of 1600
// goes with a height of 900.
struct clap_gui_resize_hints_t
{
    bool can_resize_horizontally;
    bool can_resize_vertically;
    bool preserve_aspect_ratio;
    uint32_t aspect_ratio_width;
    uint32_t aspect_ratio_height;
};

// create comes before the size, parent and show calls, and destroy ends the sequence. An embedded
// window is placed with set_parent; a floating one uses set_transient and suggest_title instead.
// While resizing, adjust_size turns a wished size into one the plug-in can take, which then goes
// to set_size.
struct clap_plugin_gui_t
{
    bool (*is_api_supported) (const clap_plugin_t* plugin, const char* api, bool is_floating);
    bool (*get_preferred_api) (const clap_plugin_t* plugin, const char** api, bool* is_floating);
    bool (*create) (const clap_plugin_t* plugin, const char* api, bool is_floating);
    void (*destroy) (const clap_plugin_t* plugin);
    bool (*set_scale) (const clap_plugin_t* plugin, double scale);
    bool (*get_size) (const clap_plugin_t* plugin, uint32_t* width, uint32_t* height);
    bool (*can_resize) (const clap_plugin_t* plugin);
    bool (*get_resize_hints) (const clap_plugin_t* plugin, clap_gui_resize_hints_t* hints);
    bool (*adjust_size) (const clap_plugin_t* plugin, uint32_t* width, uint32_t* height);
    bool (*set_size) (const clap_plugin_t* plugin, uint32_t width, uint32_t height);
    bool (*set_parent) (const clap_plugin_t* plugin, const clap_window_t* window);
    bool (*set_transient) (const clap_plugin_t* plugin, const clap_window_t* window);
    void (*suggest_title) (const clap_plugin_t* plugin, const char* title);
    bool (*show) (const clap_plugin_t* plugin);
    bool (*hide) (const clap_plugin_t* plugin);
};

struct clap_host_gui_t
{
    void (*resize_hints_changed) (const clap_host_t* host);
    // True says that the host accepts the request, which it may carry out after returning.
    bool (*request_resize) (const clap_host_t* host, uint32_t width, uint32_t height);
    bool (*request_show) (const clap_host_t* host);
    bool (*request_hide) (const clap_host_t* host);
    // With was_destroyed true the window is already gone, and the host still has to call the
    // plug-in's destroy to acknowledge it.
    void (*closed) (const clap_host_t* host, bool was_destroyed);
};
//==============================================================================
// "clap.timer-support"
inline constexpr const char* CLAP_EXT_TIMER_SUPPORT = "clap.timer-support";

// One callback serves all timers of the plug-in, so timer_id tells which one fired.
struct clap_plugin_timer_support_t
{
    void (*on_timer) (const clap_plugin_t* plugin, clap_id timer_id);
};

struct clap_host_timer_support_t
{
    // Writes the new id to timer_id on success; the plug-in keeps it for on_timer and
    // unregister_timer.
    bool (*register_timer) (const clap_host_t* host, uint32_t period_ms, clap_id* timer_id);
    bool (*unregister_timer) (const clap_host_t* host, clap_id timer_id);
};

//==============================================================================
// "clap.posix-fd-support"
inline constexpr const char* CLAP_EXT_POSIX_FD_SUPPORT = "clap.posix-fd-support";

using clap_posix_fd_flags_t = uint32_t;
enum : clap_posix_fd_flags_t
{
    CLAP_POSIX_FD_READ = 1u << 0,
    CLAP_POSIX_FD_WRITE = 1u << 1,
    CLAP_POSIX_FD_ERROR = 1u << 2
};

struct clap_plugin_posix_fd_support_t
{
    void (*on_fd) (const clap_plugin_t* plugin, int fd, clap_posix_fd_flags_t flags);
};

// The descriptor itself serves as the key, so it should be unregistered before it is closed: the
// system may give the same number to another file. modify_fd replaces the set of awaited
// conditions.
struct clap_host_posix_fd_support_t
{
    bool (*register_fd) (const clap_host_t* host, int fd, clap_posix_fd_flags_t flags);
    bool (*modify_fd) (const clap_host_t* host, int fd, clap_posix_fd_flags_t flags);
    bool (*unregister_fd) (const clap_host_t* host, int fd);
};

//==============================================================================
// "clap.thread-check"
inline constexpr const char* CLAP_EXT_THREAD_CHECK = "clap.thread-check";

// Both answers can be false, as on a worker thread, so "not the main thread" does not imply the
// audio thread.
struct clap_host_thread_check_t
{
    bool (*is_main_thread) (const clap_host_t* host);
    bool (*is_audio_thread) (const clap_host_t* host);
};
} // extern "C"

//==============================================================================
// The layout the host and every plug-in must agree on.
static_assert (sizeof (clap_event_header_t) == 16);
// Most sizes include padding. Here the header and flags end at 20, and four unused bytes bring the
// first 64-bit time to 24.
static_assert (sizeof (clap_event_transport_t) == 104);
static_assert (sizeof (clap_event_param_value_t) == 56);
static_assert (sizeof (clap_event_note_t) == 40);
// The data ends at 18 + 3 = 21 and is rounded up to 24, a multiple of the 4-byte alignment;
// header.size counts those three bytes too.
static_assert (sizeof (clap_event_midi_t) == 24);
static_assert (offsetof (clap_event_param_value_t, cookie) == 24);
static_assert (offsetof (clap_event_note_t, velocity) == 32);
static_assert (offsetof (clap_event_transport_t, song_pos_beats) == 24);
static_assert (offsetof (clap_event_transport_t, tsig_num) == 100);
static_assert (CLAP_EVENT_NOTE_ON == 0 && CLAP_EVENT_NOTE_OFF == 1 && CLAP_EVENT_PARAM_VALUE == 5
               && CLAP_EVENT_PARAM_GESTURE_BEGIN == 7 && CLAP_EVENT_PARAM_GESTURE_END == 8
               && CLAP_EVENT_TRANSPORT == 9 && CLAP_EVENT_MIDI == 10);
static_assert (CLAP_BEATTIME_FACTOR == 2147483648LL && CLAP_SECTIME_FACTOR == 2147483648LL);
static_assert (CLAP_PARAM_RESCAN_ALL == 8);
static_assert (CLAP_PARAM_IS_STEPPED == 1 && CLAP_PARAM_IS_AUTOMATABLE == 32);
static_assert ((CLAP_NOTE_DIALECT_CLAP | CLAP_NOTE_DIALECT_MIDI) == 3);
static_assert (sizeof (clap_param_info_t) == 4 + 4 + 8 + 256 + 1024 + 3 * 8);
static_assert (sizeof (clap_audio_buffer_t) == 32);
// A count of pointers catches an added or dropped member, but not two function pointers that
// changed places; the offset checks further down pin some of the positions.
static_assert (sizeof (clap_plugin_t) == 12 * sizeof (void*));

static_assert (sizeof (clap_version_t) == 12);
static_assert (sizeof (clap_event_param_gesture_t) == 20 && offsetof (clap_event_param_gesture_t, param_id) == 16);
// Between key, which ends at 42, and value lie six bytes of padding, because a double has to start
// at a multiple of eight.
static_assert (offsetof (clap_event_param_value_t, note_id) == 32 && offsetof (clap_event_param_value_t, value) == 48);
static_assert (offsetof (clap_event_note_t, note_id) == 16 && offsetof (clap_event_note_t, channel) == 22
               && offsetof (clap_event_note_t, key) == 24);
static_assert (offsetof (clap_event_midi_t, port_index) == 16 && offsetof (clap_event_midi_t, data) == 18);
static_assert (offsetof (clap_event_transport_t, tempo) == 40 && offsetof (clap_event_transport_t, loop_start_beats) == 56
               && offsetof (clap_event_transport_t, bar_start) == 88 && offsetof (clap_event_transport_t, bar_number) == 96
               && offsetof (clap_event_transport_t, tsig_denom) == 102);
static_assert (CLAP_TRANSPORT_IS_PLAYING == 16 && CLAP_TRANSPORT_IS_LOOP_ACTIVE == 64);
static_assert (CLAP_EVENT_NOTE_CHOKE == 2 && CLAP_EVENT_MIDI_SYSEX == 11);
static_assert (sizeof (clap_input_events_t) == 24 && sizeof (clap_output_events_t) == 16);
static_assert (offsetof (clap_audio_buffer_t, channel_count) == 16 && offsetof (clap_audio_buffer_t, constant_mask) == 24);
static_assert (sizeof (clap_process_t) == 64 && offsetof (clap_process_t, frames_count) == 8
               && offsetof (clap_process_t, transport) == 16 && offsetof (clap_process_t, audio_inputs_count) == 40
               && offsetof (clap_process_t, in_events) == 48 && offsetof (clap_process_t, out_events) == 56);
static_assert (sizeof (clap_host_t) == 88 && offsetof (clap_host_t, host_data) == 16
               && offsetof (clap_host_t, get_extension) == 56 && offsetof (clap_host_t, request_callback) == 80);
static_assert (sizeof (clap_plugin_descriptor_t) == 88 && offsetof (clap_plugin_descriptor_t, id) == 16
               && offsetof (clap_plugin_descriptor_t, features) == 80);
static_assert (offsetof (clap_plugin_t, init) == 16 && offsetof (clap_plugin_t, process) == 72
               && offsetof (clap_plugin_t, on_main_thread) == 88);
static_assert (sizeof (clap_plugin_factory_t) == 24);
static_assert (sizeof (clap_plugin_entry_t) == 40 && offsetof (clap_plugin_entry_t, init) == 16
               && offsetof (clap_plugin_entry_t, get_factory) == 32);
// The offsets add up from the array sizes: 16 + 256 = 272 for module and 272 + 1024 = 1296 for
// min_value. Changing either size constant shifts everything behind it and breaks the match with
// existing plug-ins.
static_assert (offsetof (clap_param_info_t, cookie) == 8 && offsetof (clap_param_info_t, name) == 16
               && offsetof (clap_param_info_t, module) == 272 && offsetof (clap_param_info_t, min_value) == 1296);
static_assert (sizeof (clap_plugin_params_t) == 48 && sizeof (clap_host_params_t) == 24);
// Two gaps make up the 288 bytes: four after channel_count to align the port_type pointer, and
// four at the end.
static_assert (sizeof (clap_audio_port_info_t) == 288 && offsetof (clap_audio_port_info_t, flags) == 260
               && offsetof (clap_audio_port_info_t, port_type) == 272 && offsetof (clap_audio_port_info_t, in_place_pair) == 280);
static_assert (sizeof (clap_plugin_audio_ports_t) == 16);
static_assert (sizeof (clap_note_port_info_t) == 268 && offsetof (clap_note_port_info_t, name) == 12);
static_assert (sizeof (clap_plugin_note_ports_t) == 16 && sizeof (clap_host_note_ports_t) == 16);
static_assert (sizeof (clap_istream_t) == 16 && sizeof (clap_ostream_t) == 16 && sizeof (clap_plugin_state_t) == 16);
static_assert (sizeof (clap_plugin_latency_t) == 8 && sizeof (clap_host_latency_t) == 8 && sizeof (clap_host_log_t) == 8);
static_assert (sizeof (clap_window_t) == 16 && offsetof (clap_window_t, x11) == 8);
static_assert (sizeof (clap_gui_resize_hints_t) == 12 && offsetof (clap_gui_resize_hints_t, aspect_ratio_width) == 4);
static_assert (sizeof (clap_plugin_gui_t) == 15 * sizeof (void*) && offsetof (clap_plugin_gui_t, set_parent) == 80
               && offsetof (clap_plugin_gui_t, hide) == 112);
static_assert (sizeof (clap_host_gui_t) == 40);
static_assert (sizeof (clap_plugin_timer_support_t) == 8 && sizeof (clap_host_timer_support_t) == 16);
static_assert (sizeof (clap_plugin_posix_fd_support_t) == 8 && sizeof (clap_host_posix_fd_support_t) == 24);
static_assert (CLAP_POSIX_FD_READ == 1 && CLAP_POSIX_FD_WRITE == 2 && CLAP_POSIX_FD_ERROR == 4);
static_assert (sizeof (clap_host_thread_check_t) == 16);
