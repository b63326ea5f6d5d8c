#include "core/project/ProjectMidiOutput.h"

#include "composition/MidiOutputNode.h"
#include "composition/MidiBytes.h"
#include "composition/Note.h"
#include "core/HostMidiCollector.h"
#include "core/Logger.h"
#include "core/MTSManager.h"
#include "core/ZarpoProject.h"

#include "engine/AudioTrack.h"

#include <cmath>

#include <juce_audio_devices/juce_audio_devices.h>

namespace zarpo
{
void ProjectMidiOutput::setMidiOutput (juce::MidiOutput* output)
{
    midiOutput = output;
    if (output != nullptr)
        ZARPO_LOG (LogLevel::Info, "MIDI output set: %s", output->getName().toRawUTF8());
}

void ProjectMidiOutput::sendToMidiOutput (const juce::MidiMessage& message)
{
    if (midiOutput != nullptr)
        midiOutput->sendMessageNow (message);
    if (auto* track = project.getInstrumentTrack())
        track->injectLiveMidiMessage (message);
    if (project.onMidiOutputMessage)
        project.onMidiOutputMessage (message);
}

void ProjectMidiOutput::sendNoteEvent (const NoteEvent& event)
{
    auto& tuning = MTSManager::getInstance();
    const auto mode = tuning.getMode();
    const int pitch = juce::jlimit (0, 127, event.note.pitch);

    if (event.noteOn && mode != MTSMode::Off && tuning.shouldFilterNote (pitch, -1))
        return;

    if (event.noteOn && mode == MTSMode::Client)
    {
        const double retune = tuning.getRetuningInSemitones (pitch, -1);
        // The retuning is worked out from the master's frequencies, so an exact step (half a
        // semitone, 2048 wheel steps) can arrive a hair short; truncation toward zero must not
        // turn that into the step below.
        const auto steps = retune * 4096.0;
        const int wheel = std::abs (retune) > 0.001
                              ? juce::jlimit (0, 16383, 8192 + (int) std::trunc (steps + std::copysign (1.0e-6, steps)))
                              : 8192;
        // The wheel stays where the last note left it, so an untuned note after a retuned one
        // has to bring it back to the centre.
        if (wheel != lastPitchWheelSent)
        {
            sendToMidiOutput (juce::MidiMessage::pitchWheel (midiOutputChannel, wheel));
            lastPitchWheelSent = wheel;
        }
    }

    if (event.noteOn)
    {
        const auto velocity = (juce::uint8) midibytes::noteOnVelocity (event.note.velocity);
        sendToMidiOutput (juce::MidiMessage::noteOn (midiOutputChannel, pitch, velocity));
        ZARPO_LOG (LogLevel::Debug, "Note ON: %d vel=%.2f", pitch, (double) event.note.velocity);
    }
    else
    {
        sendToMidiOutput (juce::MidiMessage::noteOff (midiOutputChannel, pitch));
    }
}

//==============================================================================
void ProjectMidiOutput::setHostMidiSink (HostMidiCollector* collector)
{
    hostMidiSink = collector;
    for (auto& node : project.getNodes())
        installHostSinkOnNode (node.get());
}

void ProjectMidiOutput::installHostSinkOnNode (CompositionNode* node)
{
    // Only MIDI output nodes send to the host; they take sendToHostMidiSink as their sink when
    // a collector is set, and lose it otherwise.
    if (auto* midiOutputNode = dynamic_cast<MidiOutputNode*> (node))
    {
        // In the plug-in builds a node that names no device plays to the host.
        if (hostMidiSink != nullptr && midiOutputNode->getDeviceIdentifier().isEmpty())
            midiOutputNode->setDeviceIdentifier ("#host");
        const juce::ScopedLock sl (project.getClock().getLock());
        if (hostMidiSink != nullptr)
            midiOutputNode->hostSink = [this] (const juce::MidiMessage& message) { sendToHostMidiSink (message); };
        else
            midiOutputNode->hostSink = nullptr;
    }
}

// Real-time: [clock, msg] ---------------------------------------------------
void ProjectMidiOutput::sendToHostMidiSink (const juce::MidiMessage& message) noexcept
{
    if (auto* sink = hostMidiSink.load())
        sink->push (message.getRawData(), message.getRawDataSize(), project.getClock().getCurrentBeat());
}
} // namespace zarpo
