#pragma once

#include "composition/CompositionNode.h"
#include "composition/Note.h"

#include <atomic>

namespace zarpo
{
class OscService;

/** Sends the notes that reach it as OSC messages through the program's OSC service. */
class OscOutputNode : public CompositionNode
{
public:
    OscOutputNode();
    ~OscOutputNode() override;

    /** A note-on above velocity 0 goes to noteAddress (int32 pitch, float32 velocity), anything
        else to noteOffAddress (int32 pitch). An address the OSC format refuses sends nothing and is
        not counted. [clock, midi, msg] under the clock lock; queued for the service's sender thread,
        allocation-free */
    void receiveNoteEvent (const NoteEvent& event);

    int getActivityCounter() const override { return activityCounter.load(); }
    void process (double) override {}
    void reset() override {}

    juce::ValueTree getState() const override;
    /** Reads the settings as stored, unvalidated. */
    void setState (const juce::ValueTree& tree) override;

    /** Both addresses, written under the clock lock because the clock sends with them. [msg] */
    void setNoteAddresses (const juce::String& noteOn, const juce::String& noteOff);
    /** The addresses as set; only the message thread writes them. [msg] */
    juce::String getNoteAddress() const { return noteAddress; }
    juce::String getNoteOffAddress() const { return noteOffAddress; }

    // Stored, saved and edited; sending goes to the service's own host and port. Never read on
    // the clock thread.
    juce::String targetHost;
    int oscTargetPort = 9001;
    OscService* oscService = nullptr;       // not owned; set by the main window

private:
    // written by msg under the clock lock (setNoteAddresses, setState), read by the clock under it
    juce::String noteAddress { "/note" };
    juce::String noteOffAddress { "/noteoff" };
    std::atomic<int> activityCounter { 0 };
};
} // namespace zarpo
