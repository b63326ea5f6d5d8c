/*
 * Hands one note event from a source node to the nodes its outputs lead to, depth first and within
 * the caller's thread. routeNoteToConnectedNodes picks the connections, and serveNoteTarget
 * delivers according to the target's type. A MIDI effect sends control back into the first method,
 * so one event can run through a chain of effects before the next connection is tried. The depth
 * and hand-over counters span that whole recursion. While the project pre-renders, notes for a
 * track are collected in a sequence for that track instead of being played.
 */
#include "core/project/NoteRouting.h"

#include "composition/CompositionNode.h"
#include "composition/Granular.h"
#include "composition/MidiBytes.h"
#include "composition/MidiOutputNode.h"
#include "composition/OscOutputNode.h"
#include "composition/Pattern.h"
#include "composition/PluginNode.h"
#include "composition/Rhythm.h"
#include "composition/Slicer.h"
#include "composition/transformers/Transformer.h"
#include "audio/GranularPlugin.h"
#include "audio/SlicerPlugin.h"
#include "core/Logger.h"
#include "core/ZarpoProject.h"
#include "core/project/NodeIdText.h"

namespace zarpo
{
namespace
{
constexpr int maxNestedHandOvers = 32;
constexpr int maxHandOversPerEvent = 4096;
} // namespace

// Real-time: [clock, msg, midi] under the clock lock ------------------------
void NoteRouting::routeNoteToConnectedNodes (CompositionNode* source, const NoteEvent& event) noexcept
{
    if (source == nullptr)
        return;

    // Depth 0 means a fresh event from outside. A nested call must keep the counters, or a loop
    // would renew its own allowance at every turn.
    if (routingDepth == 0)
    {
        handOversThisEvent = 0;
        loopWarningLogged = false;
    }

    // This comes before the connections are looked at, so it also happens for a source without
    // outputs, and again for each MIDI effect the event passes through, under that effect's id.
    project.getModulationMatrix().triggerEnvelopeSources (NodeIdText (source->id).get(), event.noteOn);

    // With 1, only connections leaving from the event's own port are served: an event on port 2
    // skips a connection from port 0. Any other value serves every connection, and sources that
    // are neither Pattern nor Rhythm stay at 0.
    int outputRouting = 0;
    if (auto* pattern = dynamic_cast<Pattern*> (source))
        outputRouting = pattern->states[(size_t) pattern->activeState].outputRouting;
    else if (auto* rhythm = dynamic_cast<Rhythm*> (source))
        outputRouting = rhythm->states[(size_t) rhythm->activeState].outputRouting;

    bool served = false;
    ++routingDepth;
    const auto& outputs = source->getOutputs();
    for (size_t i = 0; i < outputs.size(); ++i)
    {
        const auto& connection = outputs[i];
        if (outputRouting == 1 && connection.sourcePort != event.port)
            continue;

        // A connection whose target no longer resolves is passed over and does not count as a
        // hand-over.
        auto* target = project.findNodeById (connection.targetId);
        if (target == nullptr)
            continue;

        // A loop in the graph (possible only through a damaged file) would never end.
        if (routingDepth > maxNestedHandOvers || ++handOversThisEvent > maxHandOversPerEvent)
        {
            if (! loopWarningLogged)
            {
                loopWarningLogged = true;
                ZARPO_LOG (LogLevel::Warn, "Note routing stopped: the graph loops back through %s",
                           source->name.toRawUTF8());
            }
            break;
        }

        serveNoteTarget (*target, connection, event, served);
    }
    // The loop above is left by break and not by return, so each increment meets its decrement and
    // the next outside event finds depth 0 again.
    --routingDepth;

    if (event.noteOn && served)
        ZARPO_LOG (LogLevel::Debug, "Routed note %d from %s to target(s)", event.note.pitch, source->name.toRawUTF8());
}

// Sets served as soon as the target's type is recognised, even if the note then finds no track to
// play on. It is only ever set to true, so one recognised target among several is enough for the
// caller.
void NoteRouting::serveNoteTarget (CompositionNode& target, const NodeConnection& connection,
                                   const NoteEvent& event, bool& served) noexcept
{
    if (auto* plugin = dynamic_cast<PluginNode*> (&target))
    {
        served = true;
        // Tested ahead of the pre-render case, so during a pre-render the note still travels on
        // through the effect to the instrument behind it, where it is recorded.
        if (plugin->isMidiEffect)
        {
            // The MIDI-effect plug-in plays inside the instrument's chain; the note goes on to it.
            plugin->receiveNoteEvent (event);
            routeNoteToConnectedNodes (plugin, event);
            return;
        }

        // An instrument without a track has no sequence to write to and takes the direct path
        // below, even during a pre-render.
        if (project.prerendering && plugin->track != nullptr)
        {
            const auto velocity = midibytes::noteOnVelocity (event.note.velocity);
            // Note-on and note-off clamp the pitch alike: 130 becomes 127 in both, so the note-off
            // still matches the note that was started.
            auto message = event.noteOn ? juce::MidiMessage::noteOn (1, juce::jlimit (0, 127, event.note.pitch), (juce::uint8) velocity)
                                        : juce::MidiMessage::noteOff (1, juce::jlimit (0, 127, event.note.pitch), (juce::uint8) 0);
            message.setTimeStamp (project.prerenderTime);
            project.prerenderSequences[plugin->track.get()].addEvent (message);
            return;
        }

        plugin->receiveNoteEvent (event);
        return;
    }

    if (auto* transformer = dynamic_cast<Transformer*> (&target))
    {
        served = true;
        // Input port 1 feeds the transformer's learning; notes on any other port are played
        // through it.
        if (connection.targetPort == 1)
            transformer->receiveLearnNoteEvent (event);
        else
            transformer->receiveNoteEvent (event);
        return;
    }

    // Outputs stay silent while notes are pre-rendered; they count as served either way.
    if (auto* midiOutput = dynamic_cast<MidiOutputNode*> (&target))
    {
        served = true;
        if (! project.prerendering)
            midiOutput->receiveNoteEvent (event);
        return;
    }

    if (auto* oscOutput = dynamic_cast<OscOutputNode*> (&target))
    {
        served = true;
        if (! project.prerendering)
            oscOutput->receiveNoteEvent (event);
        return;
    }

    if (auto* slicer = dynamic_cast<Slicer*> (&target))
    {
        served = true;
        // The node hears the event before the track is checked, so it is informed even when no
        // player can sound the note.
        slicer->receiveNoteEvent (event);
        // The player and its track were resolved when the node was wired: no track list is walked here.
        if (project.getEdit() == nullptr || slicer->playerTrack == nullptr)
            return;
        const auto pitch = juce::jlimit (0, 127, event.note.pitch);
        const auto velocity = midibytes::noteOnVelocity (event.note.velocity);
        auto message = event.noteOn ? juce::MidiMessage::noteOn (1, pitch, (juce::uint8) velocity)
                                    : juce::MidiMessage::noteOff (1, pitch, (juce::uint8) 0);
        if (project.prerendering)
        {
            message.setTimeStamp (project.prerenderTime);
            project.prerenderSequences[slicer->playerTrack.get()].addEvent (message);
        }
        else if (auto* player = static_cast<SlicerPlugin*> (slicer->player.get()))
        {
            player->injectMidi (message);
        }
        return;
    }

    // Same path as for the Slicer, with the Granular's own player and track. As the last case, it
    // lets a target of any other type fall through without being marked as served.
    if (auto* granular = dynamic_cast<Granular*> (&target))
    {
        served = true;
        granular->receiveNoteEvent (event);
        if (project.getEdit() == nullptr || granular->playerTrack == nullptr)
            return;
        const auto pitch = juce::jlimit (0, 127, event.note.pitch);
        const auto velocity = midibytes::noteOnVelocity (event.note.velocity);
        auto message = event.noteOn ? juce::MidiMessage::noteOn (1, pitch, (juce::uint8) velocity)
                                    : juce::MidiMessage::noteOff (1, pitch, (juce::uint8) 0);
        if (project.prerendering)
        {
            message.setTimeStamp (project.prerenderTime);
            project.prerenderSequences[granular->playerTrack.get()].addEvent (message);
        }
        else if (auto* player = static_cast<GranularPlugin*> (granular->player.get()))
        {
            player->injectMidi (message);
        }
    }
}
} // namespace zarpo
