/*
 * Opens MIDI inputs, merges their notes into one keyboard state and passes their messages to
 * listeners. A message enters through its device's tap on the device thread, where
 * handleDeviceMessage updates the keyboard state and the device's held notes under feedLock, then
 * posts a copy that deliver hands out on the message thread. Changes to the keyboard state, from
 * devices or the computer keyboard, also reach listeners at once through handleNoteOn and
 * handleNoteOff, on whichever thread made them. A timer polls for vanished devices, closes them
 * and ends the notes that only they were holding.
 */
#include "core/MidiInputManager.h"

#include "core/Logger.h"
#include "core/MidiSettingsFile.h"
#include "core/SystemMidiInputDevices.h"
#include "engine/LiveClock.h"

#include <algorithm>

namespace zarpo
{
namespace
{
juce::StringArray identifiersOf (const juce::Array<juce::MidiDeviceInfo>& infos)
{
    juce::StringArray ids;
    for (const auto& info : infos)
        ids.add (info.identifier);
    return ids;
}
} // namespace

// One open input with the tap that receives its messages. Member order matters: members are
// destroyed in reverse, so the port closes before the tap it calls back into goes away.
struct MidiInputManager::OpenDevice
{
    juce::String identifier;
    std::unique_ptr<DeviceTap> tap;
    std::unique_ptr<MidiInputDevices::Port> input;
};

/** Attributes one device's messages to it, so its held notes can be released when it vanishes. */
class MidiInputManager::DeviceTap : public juce::MidiInputCallback
{
public:
    explicit DeviceTap (MidiInputManager& ownerToUse) : owner (ownerToUse) {}

    // [midi]
    void handleIncomingMidiMessage (juce::MidiInput*, const juce::MidiMessage& message) override
    {
        // Passing its own set is what lets the shared handler record notes per device.
        owner.handleDeviceMessage (&held, message);
    }

    HeldNotes held;   // guarded by the owner's feedLock

private:
    MidiInputManager& owner;
};

MidiInputManager::MidiInputManager() : MidiInputManager (std::make_unique<SystemMidiInputDevices>(), nullptr)
{
}

MidiInputManager::MidiInputManager (MidiInputDevices& devicesToUse) : MidiInputManager (nullptr, &devicesToUse)
{
}

// Exactly one argument is non-null. The devices reference binds either to the borrowed object or
// to what ownedDevices holds, so ownedDevices must stay declared before it in the class.
MidiInputManager::MidiInputManager (std::unique_ptr<MidiInputDevices> owned, MidiInputDevices* borrowed)
    : ownedDevices (std::move (owned)), devices (borrowed != nullptr ? *borrowed : *ownedDevices),
      alive (std::make_shared<std::atomic<bool>> (true))
{
    // Reserves room up front, so that feeding a short message on a device thread need not
    // allocate.
    feedBuffer.ensureSize (64);
    keyboardState.addListener (this);
    loadSettings();
    startTimer (pollIntervalMs);
    lastSeenDeviceIds = identifiersOf (devices.getAvailableDevices());
}

MidiInputManager::~MidiInputManager()
{
    // Deliveries already queued for the message thread may run after this object is gone; the
    // cleared flag makes them do nothing.
    alive->store (false);
    stopTimer();
    keyboardState.removeListener (this);
    // Stopping waits for running callbacks, so after this loop no device thread uses a tap,
    // feedLock or the keyboard state, and they can be destroyed.
    for (auto& device : openDevices)
        device->input->stop();
    openDevices.clear();
}

//==============================================================================
void MidiInputManager::addListener (Listener* listener)
{
    if (listener == nullptr)
        return;
    const juce::ScopedLock lock (listenerLock);
    listeners.push_back (listener);
}

void MidiInputManager::removeListener (Listener* listener)
{
    const juce::ScopedLock lock (listenerLock);
    listeners.erase (std::remove (listeners.begin(), listeners.end(), listener), listeners.end());
}

// Lets deliver call listeners without holding the lock, so a listener may add or remove listeners
// during its call.
std::vector<MidiInputManager::Listener*> MidiInputManager::copyListeners() const
{
    const juce::ScopedLock lock (listenerLock);
    return listeners;
}

// Compares addresses only, so it may be asked about a listener that has already been destroyed.
bool MidiInputManager::isListening (Listener* listener) const
{
    const juce::ScopedLock lock (listenerLock);
    return std::find (listeners.begin(), listeners.end(), listener) != listeners.end();
}

//==============================================================================
juce::Array<juce::MidiDeviceInfo> MidiInputManager::getAvailableDevices() const
{
    return devices.getAvailableDevices();
}

bool MidiInputManager::isDeviceEnabled (const juce::String& identifier) const
{
    return std::any_of (openDevices.begin(), openDevices.end(),
                        [&] (const auto& d) { return d->identifier == identifier; });
}

juce::StringArray MidiInputManager::getEnabledDeviceIds() const
{
    juce::StringArray ids;
    for (const auto& d : openDevices)
        ids.add (d->identifier);
    return ids;
}

void MidiInputManager::enableDevice (const juce::String& identifier)
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (isDeviceEnabled (identifier))
        return;

    auto device = std::make_unique<OpenDevice>();
    device->identifier = identifier;
    // The tap is created before the port because openDevice takes a reference to it. It lives on
    // the heap, so that reference stays good when the entry moves into the list.
    device->tap = std::make_unique<DeviceTap> (*this);
    device->input = devices.openDevice (identifier, *device->tap);
    if (device->input == nullptr)
    {
        ZARPO_LOG (LogLevel::Warn, "Failed to open MIDI input: %s", identifier.toRawUTF8());
        return;
    }

    // Messages may arrive from here on, before the entry is in openDevices; the tap can already
    // record their notes.
    device->input->start();
    ZARPO_LOG (LogLevel::Info, "MIDI input enabled: %s", device->input->getName().toRawUTF8());
    openDevices.push_back (std::move (device));
    saveSettings();
}

void MidiInputManager::disableDevice (const juce::String& identifier)
{
    JUCE_ASSERT_MESSAGE_THREAD
    const auto it = std::find_if (openDevices.begin(), openDevices.end(),
                                  [&] (const auto& d) { return d->identifier == identifier; });
    if (it == openDevices.end())
        return;

    ZARPO_LOG (LogLevel::Info, "MIDI input disabled: %s", (*it)->input->getName().toRawUTF8());
    (*it)->input->stop();
    openDevices.erase (it);
    saveSettings();
}

void MidiInputManager::setBaseOctave (int octave)
{
    baseOctave = MidiSettingsFile::clampOctave (octave);
    saveSettings();
}

void MidiInputManager::setQwertyVelocity (float velocity)
{
    qwertyVelocity = MidiSettingsFile::clampVelocity (velocity);
    saveSettings();
}

//==============================================================================
void MidiInputManager::timerCallback()
{
    refreshDeviceList();
}

void MidiInputManager::refreshDeviceList()
{
    JUCE_ASSERT_MESSAGE_THREAD
    const auto present = identifiersOf (devices.getAvailableDevices());
    // The comparison includes order, so a mere reordering leads to one more scan that closes
    // nothing. New devices are noted here but opened only through enableDevice.
    if (present == lastSeenDeviceIds)
        return;
    lastSeenDeviceIds = present;

    // The settings are not saved in this loop, so unplugging a device does not by itself strike it
    // from the settings file.
    for (auto it = openDevices.begin(); it != openDevices.end();)
    {
        auto& device = **it;
        if (present.contains (device.identifier))
        {
            ++it;
            continue;
        }
        ZARPO_LOG (LogLevel::Info, "MIDI device disconnected: %s", device.identifier.toRawUTF8());
        // Must come before the release below: once stopped, the device can no longer add to its
        // held notes while they are being read.
        device.input->stop();
        // No note-off will ever come from a device that is gone: end its notes here, so no
        // instrument keeps sounding one.
        releaseNotesHeldOnlyBy (device);
        it = openDevices.erase (it);
    }
}

// Takes the device's held notes and masks out those of the other open devices under feedLock, then
// sends the note-offs after unlocking, so listeners run without holding up the device threads. If
// this device holds 60 and 64 on channel 1 and another holds 64 there, only 60 is released.
void MidiInputManager::releaseNotesHeldOnlyBy (OpenDevice& device)
{
    HeldNotes toRelease;
    {
        const juce::ScopedLock lock (feedLock);
        toRelease = device.tap->held;
        device.tap->held = {};
        // A note another open device still holds stays on.
        for (const auto& other : openDevices)
            if (other.get() != &device)
                for (size_t ch = 0; ch < toRelease.size(); ++ch)
                    toRelease[ch] &= ~other->tap->held[ch];
    }
    // Index 0 is channel 1. The keyboard state ignores a note-off for a note that is not down, so
    // one already ended elsewhere is not reported again.
    for (size_t ch = 0; ch < toRelease.size(); ++ch)
        for (int note = 0; note < 128; ++note)
            if (toRelease[ch].test ((size_t) note))
                keyboardState.noteOff ((int) ch + 1, note, 0.0f);
}

//==============================================================================
void MidiInputManager::loadSettings()
{
    const auto values = MidiSettingsFile::read (getSettingsFile());
    if (! values.has_value())
        return;
    // Clamped on reading, so a hand-edited file cannot put the keyboard out of range.
    baseOctave = values->baseOctave;
    // Both values are assigned directly, since the setters would save. They must be in place
    // before the devices open, because each successful enableDevice writes the current values back
    // to the file.
    qwertyVelocity = values->qwertyVelocity;
    for (const auto& identifier : values->deviceIds)
        if (identifier.isNotEmpty())
            enableDevice (identifier);
}

void MidiInputManager::saveSettings()
{
    const auto file = getSettingsFile();
    if (! MidiSettingsFile::write (file, { baseOctave, qwertyVelocity, getEnabledDeviceIds() }))
        ZARPO_LOG (LogLevel::Warn, "Failed to save MIDI settings to %s", file.getFullPathName().toRawUTF8());
}

juce::File MidiInputManager::getSettingsFile()
{
    return MidiSettingsFile::getDefaultFile();
}

//==============================================================================
void MidiInputManager::deliver (const Delivery& d)
{
    // What the listeners play from this message counts as arrived when the device thread got it.
    const engine::LiveClock::ScopedArrival arrival (d.arrival);
    // Walks a copy, so changes to the real list cannot disturb the loop; a listener added during
    // the walk first hears the next message.
    for (auto* listener : copyListeners())
    {
        // A listener removed by an earlier one in this walk is not called any more.
        if (! isListening (listener))
            continue;
        switch (d.kind)
        {
            case Delivery::Kind::Note:       listener->midiNoteReceived (d.number, d.velocity, d.isNoteOn, d.channel); break;
            case Delivery::Kind::Controller: listener->midiCCReceived (d.number, d.value, d.channel); break;
            case Delivery::Kind::PitchWheel: listener->midiPitchWheelReceived (d.number, d.channel); break;
            case Delivery::Kind::Pressure:   listener->midiAftertouchReceived (d.number, d.channel); break;
        }
    }
}

// Device threads -----------------------------------------------------------------------------
void MidiInputManager::handleIncomingMidiMessage (juce::MidiInput*, const juce::MidiMessage& message)
{
    // A message handed straight to the manager belongs to no tap, so no held notes are recorded
    // for it.
    handleDeviceMessage (nullptr, message);
}

// Sorts the message into a Delivery, feeds notes and controllers to the keyboard state, and posts
// the Delivery to the message thread.
void MidiInputManager::handleDeviceMessage (HeldNotes* heldByDevice, const juce::MidiMessage& message)
{
    Delivery d;
    // Taken first, so the wait for locks and for the message thread does not count towards the
    // arrival time.
    d.arrival = engine::LiveClock::now();
    d.channel = message.getChannel();
    if (message.isNoteOnOrOff())
    {
        d.kind = Delivery::Kind::Note;
        d.number = message.getNoteNumber();
        d.velocity = message.getFloatVelocity();
        // False for a note-on with velocity 0 as well, which MIDI treats as a note-off.
        d.isNoteOn = message.isNoteOn();
    }
    else if (message.isController())
    {
        d.kind = Delivery::Kind::Controller;
        d.number = message.getControllerNumber();
        d.value = message.getControllerValue();
    }
    else if (message.isPitchWheel())
    {
        d.kind = Delivery::Kind::PitchWheel;
        d.number = message.getPitchWheelValue();
    }
    else if (message.isChannelPressure())
    {
        d.kind = Delivery::Kind::Pressure;
        d.number = message.getChannelPressureValue();
    }
    else
    {
        return;   // program change, polyphonic aftertouch, SysEx, clock: nobody listens for them
    }

    // Controllers are fed too because all-notes-off is a controller message that clears keys in
    // the keyboard state. Wheel and pressure do not change which notes are down.
    if (d.kind == Delivery::Kind::Note || d.kind == Delivery::Kind::Controller)
    {
        const juce::ScopedLock lock (feedLock);
        // Fed under the keyboard state's own lock, which its noteOn and noteOff take as well,
        // so a device message and a computer-keyboard note never change the state at once.
        feedBuffer.clear();
        // The buffer holds this one event at sample 0, hence the block of one sample below. The
        // final false keeps notes queued by the computer keyboard from being merged into the
        // buffer.
        feedBuffer.addEvent (message, 0);
        keyboardState.processNextMidiBuffer (feedBuffer, 0, 1, false);

        // Channels 1 to 16 become indexes 0 to 15; a channel of 0 would index outside the array.
        // The record is updated under the same lock as the keyboard state, so
        // releaseNotesHeldOnlyBy sees the two in step.
        if (heldByDevice != nullptr && d.channel >= 1 && d.channel <= 16)
        {
            auto& held = (*heldByDevice)[(size_t) d.channel - 1];
            if (d.kind == Delivery::Kind::Note)
                held.set ((size_t) d.number, d.isNoteOn);
            else if (message.isAllNotesOff())
                held.reset();
        }
    }

    // The lambda owns a share of the flag, so it can be tested even after the manager is
    // destroyed; the manager itself is touched only while the flag is true.
    juce::MessageManager::callAsync ([this, flag = alive, d]
    {
        if (flag->load())
            deliver (d);
    });
}

// Unlike deliver, this holds listenerLock during the calls. That makes removeListener on another
// thread wait for a running call, so the listener can be destroyed once it returns.
void MidiInputManager::handleNoteOn (juce::MidiKeyboardState*, int, int note, float velocity)
{
    const juce::ScopedLock lock (listenerLock);
    // An index checked against the current size survives a listener that changes the list from
    // inside its call, which the re-entrant lock permits; an iterator could be left dangling.
    for (size_t i = 0; i < listeners.size(); ++i)
        listeners[i]->midiNoteReceived (note, velocity, true);
}

// Also reached from releaseNotesHeldOnlyBy, so listeners hear the end of a vanished device's
// notes. Any release velocity is dropped and reported as 0.
void MidiInputManager::handleNoteOff (juce::MidiKeyboardState*, int, int note, float)
{
    const juce::ScopedLock lock (listenerLock);
    for (size_t i = 0; i < listeners.size(); ++i)
        listeners[i]->midiNoteReceived (note, 0.0f, false);
}
} // namespace zarpo
