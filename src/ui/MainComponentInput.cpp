/*
 * Takes live notes, controllers, pitch wheel, aftertouch and OSC values and passes them to the
 * modulation matrix, the recorder and the node graph. A note updates the matrix first, is recorded
 * if recording is armed, then goes to the node that was selected when it was pressed and to the
 * MIDI input nodes that accept its channel. The computer keyboard does not call the routing
 * itself: it writes to the shared keyboard state, whose changes come back as notes. Recording
 * pairs a note-on with its later note-off through pendingRecordNotes, so a note is written into
 * the target only once it is released.
 */
#include "ui/MainComponent.h"

#include "audio/SlicerPlugin.h"
#include "composition/MidiBytes.h"
#include "composition/MidiInputNode.h"
#include "composition/Note.h"
#include "composition/Pattern.h"
#include "composition/PluginNode.h"
#include "composition/Rhythm.h"
#include "composition/Slicer.h"
#include "core/MidiCCBindingManager.h"
#include "core/MidiInputManager.h"
#include "core/ZarpoProject.h"
#include "engine/AudioTrack.h"
#include "ui/lookandfeel/ZarpoLookAndFeel.h"

namespace zarpo
{
namespace
{
// Start and beat are 0 and the duration is a fixed 1 beat, because the real length of a live note
// is unknown until its note-off arrives as a separate event.
NoteEvent makeLiveNoteEvent (int note, float velocity, bool isNoteOn, int channel)
{
    NoteEvent event;
    event.note.start = 0.0;
    event.note.duration = 1.0;
    event.note.pitch = note;
    event.note.velocity = velocity;
    event.note.channel = channel;
    event.noteOn = isNoteOn;
    event.beat = 0.0;
    event.port = 0;
    return event;
}

// Gives null when there is no canvas or nothing is selected, and passes on whatever getNode
// returns, so callers test the result before using it.
CompositionNode* selectedNodeOf (const NodeCanvas* canvas)
{
    if (canvas == nullptr || canvas->getPrimarySelection() == nullptr)
        return nullptr;
    return canvas->getPrimarySelection()->getNode();
}
} // namespace

//==============================================================================
void MainComponent::midiNoteReceived (int note, float velocity, bool isNoteOn)
{
    // A device note also changes the shared keyboard state, which calls here on the device's
    // thread; it reaches the window through the channel-taking form, so only the computer and
    // on-screen keyboards (on the message thread) are played from here.
    if (! juce::MessageManager::getInstance()->isThisTheMessageThread())
        return;
    // An export owns the edit: live notes wait until it has ended.
    if (exportRunning)
        return;
    // Keyboard notes go out on channel 1, the same channel keyStateChanged uses when it writes to
    // the keyboard state.
    midiNoteReceived (note, velocity, isNoteOn, 1);
}

// Handles one note-on or note-off. The recording block runs before the routing and never returns
// early, so a recorded note is also heard.
void MainComponent::midiNoteReceived (int note, float velocity, bool isNoteOn, int channel)
{
    if (project == nullptr || exportRunning)
        return;
    project->getModulationMatrix().processMidiNote (note, velocity, isNoteOn);

    if (recordArmed)
    {
        // With recording armed and the transport stopped, the first note-on starts playback from
        // the reset position, with a 4-beat count-in if that is enabled. A note-off cannot start
        // it.
        if (isNoteOn && ! project->isPlaying())
        {
            project->resetPlayback();
            if (countInEnabled)
                project->playWithCountIn (4.0);
            else
                project->play();
        }
        // Nothing is recorded while the position is below beat 0, so a note at beat -1.5 is heard
        // but not captured.
        if (project->isPlaying() && getCurrentBeatPosition() >= 0.0)
        {
            if (isNoteOn)
                handleRecordNoteOn (note, velocity);
            else
                handleRecordNoteOff (note);
        }
    }

    // A note-off ends where its note-on went, whatever is selected by now.
    const auto key = std::make_pair (channel, note);
    if (isNoteOn)
    {
        // The target is remembered by id under channel and note. If note 60 is pressed with node A
        // selected and released with node B selected, the note-off still goes to A and no note is
        // left hanging there. With nothing selected, any old entry is erased so that the release
        // cannot reach an earlier target.
        auto* selected = selectedNodeOf (canvas.get());
        if (selected != nullptr)
            liveNoteTargets[key] = selected->id;
        else
            liveNoteTargets.erase (key);
        routeMidiNoteToSelectedNode (note, velocity, true);
    }
    else if (const auto it = liveNoteTargets.find (key); it != liveNoteTargets.end())
    {
        // The id is copied first because erasing the entry invalidates the iterator. Looking the
        // node up again by id covers a node deleted while its note was held: the note-off is then
        // dropped.
        const auto targetId = it->second;
        liveNoteTargets.erase (it);
        if (auto* target = project->findNodeById (targetId))
            routeLiveNoteToNode (*target, note, velocity, false);
    }
    else
    {
        // A note-off with no remembered note-on falls back to the current selection.
        routeMidiNoteToSelectedNode (note, velocity, false);
    }

    // Input nodes get both note-on and note-off whatever is selected, and here the real channel is
    // kept.
    routeMidiToInputNodes (note, velocity, isNoteOn, channel);
}

void MainComponent::routeMidiNoteToSelectedNode (int note, float velocity, bool isNoteOn)
{
    if (auto* selected = selectedNodeOf (canvas.get()))
        routeLiveNoteToNode (*selected, note, velocity, isNoteOn);
}

// Delivers a note according to the node's kind: a plug-in node receives it directly, a slicer
// receives it and also has its track's plug-in triggered, and a pattern, rhythm or generator
// passes it to the nodes connected after it. Other kinds ignore it. The project must exist, since
// it is used without a test.
void MainComponent::routeLiveNoteToNode (CompositionNode& node, int note, float velocity, bool isNoteOn)
{
    // The event is sent on channel 1 whatever channel the note came in on, since this route
    // follows the selection and not the channel.
    const auto event = makeLiveNoteEvent (note, velocity, isNoteOn, 1);
    if (auto* plugin = dynamic_cast<PluginNode*> (&node))
    {
        const juce::ScopedLock clockLock (project->getClock().getLock());
        plugin->receiveNoteEvent (event);
        return;
    }
    if (auto* slicer = dynamic_cast<Slicer*> (&node))
    {
        slicer->receiveNoteEvent (event);
        auto* track = project->findTrackForNode (slicer);
        if (track == nullptr)
            return;
        // Playing a slicer by hand lifts the mute on its track and routes the track to the master
        // again, as the note would otherwise not be heard.
        if (track->isMuted())
        {
            track->setMute (false);
            project->routeTrackToMaster (track);
        }
        // Only the first SlicerPlugin on the track gets the message; the loop stops there, so one
        // key press triggers one plug-in.
        for (int i = 0; i < track->pluginList.size(); ++i)
            if (auto* plugin = dynamic_cast<SlicerPlugin*> (track->pluginList[i]))
            {
                plugin->injectMidi (isNoteOn ? juce::MidiMessage::noteOn (1, note, (juce::uint8) midibytes::noteOnVelocity (velocity))
                                             : juce::MidiMessage::noteOff (1, note));
                break;
            }
        return;
    }
    const auto type = node.getType();
    if (type == CompositionNode::Type::Pattern || type == CompositionNode::Type::Rhythm || type == CompositionNode::Type::Generator)
    {
        // The event leaves through the node's connections and does not enter the node itself. The
        // clock lock is held because the clock thread reads the same connections.
        const juce::ScopedLock clockLock (project->getClock().getLock());
        project->routeNoteToConnectedNodes (&node, event);
    }
}

// Sends the note out of the MIDI input nodes whose channel setting accepts it. Several nodes may
// accept the same channel, and then each of them passes the note on. The caller has already
// checked that the project exists.
void MainComponent::routeMidiToInputNodes (int note, float velocity, bool isNoteOn, int channel)
{
    const auto event = makeLiveNoteEvent (note, velocity, isNoteOn, channel);
    for (const auto& node : project->getNodes())
        if (auto* input = dynamic_cast<MidiInputNode*> (node.get()); input != nullptr && input->acceptsChannel (channel))
        {
            input->countRoutedNote();
            const juce::ScopedLock clockLock (project->getClock().getLock());
            project->routeNoteToConnectedNodes (input, event);
        }
}

// Carries a per-channel expression message past the input nodes to the plug-ins wired directly to
// them. A plug-in that sits behind another node, such as a transformer, is not reached, because
// only the input node's own outputs are looked at.
void MainComponent::forwardMpeExpressionToInputNodes (const juce::MidiMessage& message)
{
    const int channel = message.getChannel();
    for (const auto& node : project->getNodes())
    {
        auto* input = dynamic_cast<MidiInputNode*> (node.get());
        if (input == nullptr || ! input->acceptsChannel (channel))
            continue;
        // An output whose target no longer exists yields null from the lookup, the cast of null
        // stays null, and the connection is skipped.
        for (const auto& connection : input->getOutputs())
            if (auto* target = dynamic_cast<PluginNode*> (project->findNodeById (connection.targetId)))
            {
                const juce::ScopedLock clockLock (project->getClock().getLock());
                target->receiveMidiMessage (message);
            }
    }
}

// The matrix sees the controller first. After that channels 2 to 16 are treated as MPE note
// channels and go to the input nodes alone, so a controller on channel 5 never reaches the
// bindings or the selected plug-in.
void MainComponent::midiCCReceived (int controller, int value, int channel)
{
    if (project == nullptr)
        return;
    project->getModulationMatrix().processMidiCC (controller, value, channel);
    if (channel >= 2 && channel <= 16)
    {
        forwardMpeExpressionToInputNodes (juce::MidiMessage::controllerEvent (channel, controller, value));
        return;
    }
    // A controller claimed by a binding stops here, so one knob does not move both its bound
    // control and the selected plug-in.
    if (ccBindingManager != nullptr && ccBindingManager->processCCMessage (controller, value, channel))
        return;
    if (auto* plugin = dynamic_cast<PluginNode*> (selectedNodeOf (canvas.get())))
    {
        const juce::ScopedLock clockLock (project->getClock().getLock());
        // JUCE channel messages count from 1, so a channel of 0 is raised to 1 before the message
        // is built.
        plugin->receiveMidiMessage (juce::MidiMessage::controllerEvent (juce::jmax (1, channel), controller, value));
    }
}

// Splits by channel as midiCCReceived does, but has no binding step: outside channels 2 to 16 the
// wheel goes straight to the selected plug-in node, if there is one.
void MainComponent::midiPitchWheelReceived (int value, int channel)
{
    if (project == nullptr)
        return;
    project->getModulationMatrix().processMidiPitchWheel (value, channel);
    if (channel >= 2 && channel <= 16)
    {
        forwardMpeExpressionToInputNodes (juce::MidiMessage::pitchWheel (channel, value));
        return;
    }
    if (auto* plugin = dynamic_cast<PluginNode*> (selectedNodeOf (canvas.get())))
    {
        const juce::ScopedLock clockLock (project->getClock().getLock());
        plugin->receiveMidiMessage (juce::MidiMessage::pitchWheel (juce::jmax (1, channel), value));
    }
}

// Outside channels 2 to 16 pressure feeds the modulation matrix and nothing else; the selected
// plug-in does not get it.
void MainComponent::midiAftertouchReceived (int pressure, int channel)
{
    if (project == nullptr)
        return;
    project->getModulationMatrix().processMidiAftertouch (pressure, channel);
    if (channel >= 2 && channel <= 16)
        forwardMpeExpressionToInputNodes (juce::MidiMessage::channelPressureChange (channel, pressure));
}

void MainComponent::oscValueReceived (const juce::String& address, float value)
{
    if (project != nullptr)
        project->getModulationMatrix().processOscValue (address, value);
}

//==============================================================================
void MainComponent::handleRecordNoteOn (int note, float velocity)
{
    // The start beat is stored now, and the note waits here until handleRecordNoteOff can work out
    // its length.
    pendingRecordNotes.push_back ({ note, velocity, getCurrentBeatPosition() });
}

void MainComponent::handleRecordNoteOff (int note)
{
    // Matches by pitch alone and takes the oldest entry. If the same pitch was pressed twice, the
    // first release closes the first press.
    const auto it = std::find_if (pendingRecordNotes.begin(), pendingRecordNotes.end(),
                                  [note] (const PendingRecordNote& p) { return p.note == note; });
    if (it == pendingRecordNotes.end())
        return;
    double duration = getCurrentBeatPosition() - it->startBeat;
    // The position may have stood still or jumped back while the note was held. On at beat 3.5 and
    // off at 0.5 gives -3, which is replaced by a quarter of a beat so that the note keeps a
    // positive length.
    if (duration <= 0.0)
        duration = 0.25;
    // A pattern stores the length, while a rhythm takes a hit with no length. With any other
    // target, or none, nothing is written, but the pending entry is still removed below.
    if (auto* pattern = dynamic_cast<Pattern*> (recordTargetNode))
        pattern->recordNote (it->note, it->velocity, it->startBeat, duration);
    else if (auto* rhythm = dynamic_cast<Rhythm*> (recordTargetNode))
        rhythm->recordHit (it->note, it->velocity, it->startBeat);
    pendingRecordNotes.erase (it);
}

double MainComponent::getCurrentBeatPosition() const
{
    return project != nullptr ? project->getClock().getCurrentBeat() : 0.0;
}

// The undo snapshot is taken before any note can be recorded, so undo can return to the state
// before the take. Notes pending from an earlier take are thrown away.
void MainComponent::armRecord (CompositionNode* node)
{
    pushUndoSnapshot();
    recordArmed = true;
    recordTargetNode = node;
    pendingRecordNotes.clear();
    setStatus ("Record armed: " + (node != nullptr ? node->name : juce::String()));
}

void MainComponent::disarmRecord()
{
    // Read before the target is cleared, as it decides whether the finished take gets its own undo
    // snapshot. Keys still held at this moment are discarded, because their length was never
    // completed.
    const bool hadTarget = recordTargetNode != nullptr;
    recordArmed = false;
    recordTargetNode = nullptr;
    pendingRecordNotes.clear();
    if (hadTarget)
        pushUndoSnapshot();
    setStatus ("Record disarmed");
}

void MainComponent::toggleCountIn()
{
    countInEnabled = ! countInEnabled;
    saveUserPreferences();
    setStatus (countInEnabled ? "Count-in: on (4-beat pre-roll before recording)"
                              : "Count-in: off (recording starts immediately)");
}

// The count-in applies only while recording is armed; ordinary playback starts at once even when
// the count-in is switched on.
void MainComponent::playOrCountIn()
{
    if (recordArmed && countInEnabled)
        project->playWithCountIn (4.0);
    else
        project->play();
}

//==============================================================================
bool MainComponent::keyStateChanged (bool, juce::Component*)
{
    // The flag carries no information here, since the other form polls the real state of the keys.
    return keyStateChanged (true);
}

// Compares every musical key with what it last started and sends the differences to the keyboard
// state. The result tells JUCE whether the change was used: true only if a note began or ended.
bool MainComponent::keyStateChanged (bool)
{
    // With Ctrl held the keys are left to shortcuts, so a key combination does not start a note.
    if (exportRunning || ! qwertyEnabled || midiInputManager == nullptr || juce::ModifierKeys::currentModifiers.isCtrlDown())
        return false;

    const int octave = midiInputManager->getBaseOctave();
    const float velocity = midiInputManager->getQwertyVelocity();
    auto& state = midiInputManager->getKeyboardState();
    const juce::String keys (musicKeys);
    bool changed = false;
    for (int i = 0; i < keys.length(); ++i)
    {
        const bool down = isKeyDown ? isKeyDown (keys[i]) : juce::KeyPress::isKeyCurrentlyDown (keys[i]);
        auto& started = qwertyKeyNotes[(size_t) i];
        // Each key remembers the note it started, with -1 for none. If key 0 starts note 48 at
        // octave 4 and the octave is then raised to 5, its release still ends 48 and not 60.
        if (started >= 0)
        {
            if (! down)
            {
                state.noteOff (1, started, 0.0f);
                qwertyHeldNotes.erase (started);
                started = -1;
                changed = true;
            }
            continue;
        }
        // Key 4 at octave 5 gives 12 * 5 + 4 = 64. Results outside 0 to 127 are skipped, and so is
        // a note another key already holds: key 12 at octave 4 holds 60, so key 0 pressed after a
        // shift to octave 5 starts nothing, and a single release ends the note.
        const int note = 12 * octave + i;
        if (! down || note < 0 || note > 127 || qwertyHeldNotes.count (note) != 0)
            continue;
        state.noteOn (1, note, velocity);
        qwertyHeldNotes.insert (note);
        started = note;
        changed = true;
    }
    return changed;
}

// Ends every note the computer keyboard is holding and resets both records, qwertyHeldNotes and
// qwertyKeyNotes, which must stay in step. Toggling the keyboard off needs this, because
// keyStateChanged ignores key releases from then on.
void MainComponent::releaseQwertyNotes()
{
    if (midiInputManager != nullptr)
        for (const auto note : qwertyHeldNotes)
            midiInputManager->getKeyboardState().noteOff (1, note, 0.0f);
    qwertyHeldNotes.clear();
    qwertyKeyNotes.fill (-1);
}

void MainComponent::toggleQwertyKeyboard()
{
    if (midiInputManager == nullptr)
        return;
    qwertyEnabled = ! qwertyEnabled;
    qwertyButton.setToggleState (qwertyEnabled, juce::dontSendNotification);
    shortcutManager.setQwertyActive (qwertyEnabled);

    if (qwertyEnabled)
    {
        // The on-screen strip is built on first use and afterwards only shown or hidden. It shares
        // the keyboard state with the computer keys, so it also displays the notes they play.
        if (qwertyKeyboard == nullptr)
        {
            qwertyKeyboard = std::make_unique<juce::MidiKeyboardComponent> (midiInputManager->getKeyboardState(),
                                                                             juce::MidiKeyboardComponent::horizontalKeyboard);
            qwertyKeyboard->setAvailableRange (21, 108);
            // Keyboard focus must stay with this component, or clicking the strip would take the
            // typed keys away from it.
            qwertyKeyboard->setWantsKeyboardFocus (false);
            addChildComponent (*qwertyKeyboard);
        }
        qwertyKeyboard->setVisible (true);
        octaveDownButton.onClick = [this]
        {
            // The two buttons keep the base octave within 0 to 8. Notes already held are not
            // affected, since their release uses the remembered number.
            if (midiInputManager->getBaseOctave() > 0)
                midiInputManager->setBaseOctave (midiInputManager->getBaseOctave() - 1);
            updateOctaveDisplay();
        };
        octaveUpButton.onClick = [this]
        {
            if (midiInputManager->getBaseOctave() < 8)
                midiInputManager->setBaseOctave (midiInputManager->getBaseOctave() + 1);
            updateOctaveDisplay();
        };
        octaveLabel.setJustificationType (juce::Justification::centred);
        octaveLabel.setFont (ZarpoLookAndFeel::getInterStatic (13.0f, ZarpoLookAndFeel::FontWeight::Regular));
        octaveDownButton.setTooltip ("Octave down");
        octaveUpButton.setTooltip ("Octave up");
        for (auto* c : std::initializer_list<juce::Component*> { &octaveDownButton, &octaveUpButton, &octaveLabel })
            addAndMakeVisible (*c);
        updateOctaveDisplay();
        // Focus can only be taken by a component that is on screen.
        if (isShowing())
            grabKeyboardFocus();
    }
    else
    {
        if (qwertyKeyboard != nullptr)
            qwertyKeyboard->setVisible (false);
        for (auto* c : std::initializer_list<juce::Component*> { &octaveDownButton, &octaveUpButton, &octaveLabel })
            c->setVisible (false);
        releaseQwertyNotes();
    }
    resized();
    repaint();
}

void MainComponent::updateOctaveDisplay()
{
    const int octave = midiInputManager != nullptr ? midiInputManager->getBaseOctave() : MidiInputManager::defaultBaseOctave;
    // Named as the keyboard beside it names the strip's lowest note.
    const int lowest = juce::jlimit (0, 127, octave * 12);
    // Before the strip exists, middle C is taken to be in octave 3. Base octave 4 then gives note
    // 48, one octave under middle C (60), and is shown as C2.
    const int middleCOctave = qwertyKeyboard != nullptr ? qwertyKeyboard->getOctaveForMiddleC() : 3;
    octaveLabel.setText (juce::MidiMessage::getMidiNoteName (lowest, true, true, middleCOctave), juce::dontSendNotification);
    // Scrolls the strip to begin at the same note the label names, limited to 108, the top of the
    // strip's range.
    if (qwertyKeyboard != nullptr)
        qwertyKeyboard->setLowestVisibleKey (juce::jlimit (0, 108, lowest));
}
} // namespace zarpo

namespace zarpo
{
// Plays an OSC note out of the given source node's connections, on channel 1. It bypasses the
// selection, the recorder and the modulation matrix.
void MainComponent::routeOscNote (CompositionNode& source, int note, float velocity, bool isNoteOn)
{
    if (exportRunning)
        return;
    NoteEvent event;
    event.note.start = 0.0;
    event.note.duration = 1.0;
    event.note.pitch = note;
    event.note.velocity = velocity;
    event.note.channel = 1;
    event.noteOn = isNoteOn;
    event.beat = 0.0;
    event.port = 0;
    // The routing walks edges the clock thread also reads: it runs under the clock lock.
    const juce::ScopedLock sl (project->getClock().getLock());
    project->routeNoteToConnectedNodes (&source, event);
}
} // namespace zarpo
