#include "core/MidiInputManager.h"
#include "core/SystemMidiInputDevices.h"

#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <atomic>

using zarpo::MidiInputManager;

namespace
{
constexpr const char* portName = "ZarpoTestKeys";

/** Opens a virtual ALSA output port, then plays middle C over and over until it is ended, so a
    reader that connects late still hears one. */
const char* virtualKeyboardScript = R"(
import sys, time, mido
with mido.open_output(sys.argv[1], virtual=True) as port:
    for _ in range(600):
        port.send(mido.Message("note_on", channel=0, note=60, velocity=100))
        port.send(mido.Message("note_off", channel=0, note=60, velocity=0))
        time.sleep(0.05)
)";

struct NoteWatcher : MidiInputManager::Listener
{
    void midiNoteReceived (int, float, bool) override {}
    void midiNoteReceived (int note, float, bool isNoteOn, int channel) override
    {
        if (note == 60 && isNoteOn && channel == 1)
            heard = true;
    }
    void midiCCReceived (int, int, int) override {}
    void midiPitchWheelReceived (int, int) override {}
    void midiAftertouchReceived (int, int) override {}

    bool heard = false;
};

/** The first interpreter that has both modules: the one on the search path, or the system's own
    (Debian installs its packages for that one). Empty when none has them. */
juce::String findPythonWithMido()
{
    for (const auto* candidate : { "python3", "/usr/bin/python3" })
    {
        juce::ChildProcess probe;
        if (probe.start (juce::StringArray { candidate, "-c", "import mido, rtmidi" })
            && probe.waitForProcessToFinish (30000) && probe.getExitCode() == 0)
            return candidate;
    }
    return {};
}

juce::String findPort (zarpo::SystemMidiInputDevices& devices)
{
    for (const auto& info : devices.getAvailableDevices())
        if (info.name.contains (portName))
            return info.identifier;
    return {};
}

/** Runs the message loop until done() holds or the limit has passed. */
bool pumpUntil (const std::function<bool()>& done, juce::uint32 limitMs)
{
    const auto limit = juce::Time::getMillisecondCounter() + limitMs;
    while (! done())
    {
        if (juce::Time::getMillisecondCounter() > limit)
            return false;
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    }
    return true;
}
} // namespace

TEST (SystemMidiInputDevices, AnEnabledVirtualPortDeliversANoteOn)
{
    if (! juce::File ("/dev/snd/seq").exists())
        GTEST_SKIP() << "no ALSA sequencer on this machine (/dev/snd/seq is missing)";
    const auto python = findPythonWithMido();
    if (python.isEmpty())
        GTEST_SKIP() << "no python3 with mido and rtmidi (Debian's python3-mido and python3-rtmidi)";

    zarpo::testing::TempHome home;
    const auto script = home.getFolder().getChildFile ("virtual_keys.py");
    ASSERT_TRUE (script.replaceWithText (virtualKeyboardScript));
    juce::ChildProcess keyboard;
    ASSERT_TRUE (keyboard.start (juce::StringArray { python, script.getFullPathName(), portName }));

    zarpo::SystemMidiInputDevices devices;
    juce::String identifier;
    ASSERT_TRUE (pumpUntil ([&] { identifier = findPort (devices); return identifier.isNotEmpty(); }, 10000))
        << "the virtual port did not appear";

    MidiInputManager manager;
    NoteWatcher watcher;
    manager.addListener (&watcher);
    manager.enableDevice (identifier);
    EXPECT_TRUE (manager.isDeviceEnabled (identifier));
    EXPECT_TRUE (pumpUntil ([&] { return watcher.heard; }, 10000)) << "no note-on arrived";
    manager.removeListener (&watcher);
    keyboard.kill();
}
