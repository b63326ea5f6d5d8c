/*
 * Builds and tears down the engine, presets and project that one plug-in instance runs on, and
 * moves MIDI between host and project. Incoming messages take two steps: processBlock queues them
 * under hostMidiLock, and the message-thread timer drains the queue into the project's MIDI input
 * nodes. Outgoing messages wait in the bundle's collector until the audio thread, inside the
 * render guard, places them in the current block by beat.
 */
#include "plugin/PluginProcessor.h"

#include "audio/ZarpoPluginTypes.h"
#include "composition/MidiInputNode.h"
#include "composition/Note.h"
#include "composition/PluginNode.h"
#include "composition/RexFileLoader.h"
#include "core/PresetManager.h"
#include "core/ZarpoProject.h"
#include "core/scan/ZarpoPluginScanner.h"
#include "engine/DeviceManager.h"
#include "engine/Edit.h"
#include "engine/ExternalPlayheadSynchroniser.h"
#include "engine/HostedAudioDeviceInterface.h"
#include "engine/InputDevice.h"
#include "engine/PluginManager.h"
#include "engine/TransportControl.h"
#include "juce_clap_hosting/CLAPPluginFormat.h"
#include "ui/windows/ExtendedUIBehaviour.h"

namespace zarpo
{
ZarpoAudioProcessor::EngineWrapper::EngineWrapper (bool installHostMidiSink)
    : engine ("Zarpo", std::make_unique<ExtendedUIBehaviour> (false), std::make_unique<PluginEngineBehaviour>()),
      hostedDevice (engine.getDeviceManager().getHostedAudioDeviceInterface())
{
    // Starting values only: prepareHostedDevice passes on the host's rate and block size.
    hostedDevice.initialise ({ 44100.0, 512, 2, 2, {}, {} });

    // No scan worker runs inside a host.
    auto scanner = std::make_unique<ZarpoPluginScanner> (false);
    auto& plugins = engine.getPluginManager();
    // The raw pointer is taken before the scanner moves into the list, and is good only while the
    // list keeps that scanner.
    plugins.abortCurrentPluginScan = [target = scanner.get()] { target->requestCancel(); };
    plugins.knownPluginList.setCustomScanner (std::move (scanner));

    plugins.pluginFormatManager.addFormat (new juce::CLAPPluginFormat());
    registerZarpoPluginTypes (plugins);
    RexFileLoader::initialize();

    presetManager = std::make_unique<PresetManager> (juce::File::getSpecialLocation (juce::File::userDocumentsDirectory)
                                                         .getChildFile ("Zarpo")
                                                         .getChildFile ("Presets"));
    presetManager->scanPresets();

    project = std::make_unique<ZarpoProject> (engine);
    // The collector belongs to this wrapper and the destructor body drops the project first, so
    // the project never outlives its sink.
    if (installHostMidiSink)
        project->setHostMidiSink (&collector);

    for (auto* input : engine.getDeviceManager().getMidiInputDevices())
    {
        input->setMonitorMode (engine::InputDevice::MonitorMode::automatic);
        input->setEnabled (true);
        input->setRecordingEnabled (true);
    }

    if (auto* edit = project->getEdit())
    {
        auto& transport = edit->getTransport();
        if (! transport.endToEnd.get())
            transport.endToEnd.setValue (true);
        // Runs last, so the context is allocated with the inputs enabled and endToEnd on.
        transport.ensureContextAllocated (true);
    }
}

// The hooks are cleared first because they call replaceSynchroniser, which could build a new
// synchroniser during teardown. The project goes before the engine it was built on, a member that
// outlives this body.
ZarpoAudioProcessor::EngineWrapper::~EngineWrapper()
{
    // The synchroniser hands its edit back as it goes, so it goes while the edit still exists.
    if (project != nullptr)
        project->onEditWillBeReleased = project->onEditReplaced = nullptr;
    synchroniser.reset();
    project.reset();
    RexFileLoader::shutdown();
    presetManager.reset();
    // The engine deletes its own private temporary folder with everything in it as it goes.
}

//==============================================================================
// Host MIDI into the project

void ZarpoAudioProcessor::drainMidiForwardBuffer()
{
    auto* project = getProject();
    if (project == nullptr)
        return;

    hostMidiCopy.clear();
    {
        // processBlock spins on this same lock, so it is held for the swap alone and the routing
        // below runs without it.
        const juce::SpinLock::ScopedLockType sl (hostMidiLock);
        hostMidiCopy.swapWith (hostMidiForwardBuffer);
    }
    // The two buffers trade their reserved storage, so the audio thread still appends without allocating.

    for (const auto metadata : hostMidiCopy)
    {
        const auto message = metadata.getMessage();
        const auto channel = message.getChannel();
        if (message.isNoteOnOrOff())
        {
            // The sample position is not used: the note is routed as it is drained, at beat 0.
            // Velocity scales to 0..1, so 64 becomes about 0.504.
            NoteEvent event;
            event.note.start = 0.0;
            event.note.duration = 1.0;
            event.note.pitch = message.getNoteNumber();
            event.note.velocity = (float) message.getVelocity() / 127.0f;
            event.note.channel = channel;
            event.noteOn = message.isNoteOn();   // a note-on of velocity 0 is a note-off
            event.beat = 0.0;
            event.port = 0;
            for (const auto& node : project->getNodes())
                if (auto* input = dynamic_cast<MidiInputNode*> (node.get()); input != nullptr && input->acceptsChannel (channel))
                {
                    input->countRoutedNote();
                    project->routeNoteToConnectedNodes (input, event);
                }
        }
        else if (message.isController() || message.isPitchWheel() || message.isChannelPressure())
        {
            // These go only to plug-in nodes wired directly to an accepting input; message kinds
            // that match neither branch are dropped.
            for (const auto& node : project->getNodes())
                if (auto* input = dynamic_cast<MidiInputNode*> (node.get()); input != nullptr && input->acceptsChannel (channel))
                    for (const auto& connection : input->getOutputs())
                        if (auto* target = dynamic_cast<PluginNode*> (project->findNodeById (connection.targetId)))
                            target->receiveMidiMessage (message);
        }
    }
    hostMidiCopy.clear();
}

// Real-time: [audio] -----------------------------------------------------------------------------
void ZarpoAudioProcessor::writeHostMidiOutput (juce::MidiBuffer& midi, int numSamples) noexcept
{
    // processBlock has checked the bundle and holds renderGuard, so neither is repeated here.
    auto& clock = bundle->project->getClock();
    const auto sampleRate = getSampleRate();
    const auto tempo = clock.getMasterTempo();
    const auto blockBeat = clock.getCurrentBeat();
    if (tempo <= 0.0 || sampleRate <= 0.0 || numSamples <= 0)
        return;   // what is queued waits for a block that can place it

    const auto samplesPerBeat = 60.0 / tempo * sampleRate;
    bundle->collector.drain ([&] (const HostMidiCollector::Slot& slot)
    {
        // At 120 bpm and 48 kHz a beat is 24000 samples: a slot 0.01 beat after the block's start
        // gives 240.5 and lands on sample 240. A slot from before the block lands on sample 0, one
        // past its end on the last sample.
        const auto offset = juce::jlimit (0.0, (double) (numSamples - 1), (slot.beat - blockBeat) * samplesPerBeat + 0.5);
        const auto position = (int) offset;   // truncated toward zero
        midi.addEvent (slot.data, slot.numBytes, position);
    });
}
} // namespace zarpo
