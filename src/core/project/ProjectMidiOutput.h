#pragma once

#include <atomic>

namespace juce
{
class MidiMessage;
class MidiOutput;
} // namespace juce

namespace zarpo
{
class CompositionNode;
class HostMidiCollector;
class ZarpoProject;
struct NoteEvent;

/** The project's aspect of MIDI that leaves it: output device with retune, host queue. [msg] unless tagged */
class ProjectMidiOutput
{
public:
    explicit ProjectMidiOutput (ZarpoProject& owner) noexcept : project (owner) {}

    /** The program's own MIDI output (not owned; null allowed). */
    void setMidiOutput (juce::MidiOutput* output);
    /** One note to the MIDI output and the instrument track, on channel 1, filtered and retuned
        with a pitch-wheel message in microtuning client mode. */
    void sendNoteEvent (const NoteEvent& event);

    /** The plug-in builds' queue of MIDI for the host, or null; handed to every MIDI output node. */
    void setHostMidiSink (HostMidiCollector* collector);
    HostMidiCollector* getHostMidiSink() const noexcept { return hostMidiSink.load(); }
    /** A MIDI output node sends to the host queue while there is one, else not at all. */
    void installHostSinkOnNode (CompositionNode* node);
    /** Queues a message of 1 to 3 bytes for the host at the clock's beat; dropped when there is no
        sink, the queue is full or the message has another length. [clock, msg] allocates nothing */
    void sendToHostMidiSink (const juce::MidiMessage& message) noexcept;

private:
    void sendToMidiOutput (const juce::MidiMessage& message);

    ZarpoProject& project;
    juce::MidiOutput* midiOutput = nullptr;
    int midiOutputChannel = 1;
    int lastPitchWheelSent = 8192;                      // what the MIDI output's wheel was last set to
    std::atomic<HostMidiCollector*> hostMidiSink { nullptr };   // msg writes, clock reads
};
} // namespace zarpo
