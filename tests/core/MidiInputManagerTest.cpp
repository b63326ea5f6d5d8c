/*
 * Feeds MidiInputManager from fake devices and checks who hears what, on which thread, and what
 * ends up in the settings file. A device note goes two ways: the keyboard state calls the
 * three-argument form at once on the device's thread, and the channel-taking form is posted to the
 * message thread, where controllers, pitch wheel and channel pressure arrive too. Posted calls
 * need deliverPostedMessages before they can be checked. The other tests cover devices that come
 * and go, reading and saving settings, and listeners that change during heavy traffic.
 */
#include "core/MidiInputManager.h"
#include "engine/LiveClock.h"

#include "support/FakeMidiInputDevices.h"
#include "support/ProgramLog.h"
#include "support/ScopedFileSizeLimit.h"
#include "support/TempHome.h"

#include "support/StringPrinting.h"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <mutex>
#include <thread>


using zarpo::MidiInputManager;
using zarpo::testing::FakeMidiInputDevices;
using zarpo::testing::TempHome;
using zarpo::testing::programLogContains;

namespace
{
/** Runs the message loop until everything posted before this call has been delivered. */
void deliverPostedMessages()
{
    // Shared with the posted callback, which may still run after this function has given up
    // waiting.
    auto done = std::make_shared<bool> (false);
    // Posted behind everything already in the queue. Messages are delivered in order, so once this
    // one has run, the earlier ones have too.
    juce::MessageManager::callAsync ([done] { *done = true; });
    // Bounded, so a queue that delivers nothing fails the test instead of hanging it.
    for (int turn = 0; ! *done && turn < 100000; ++turn)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
    ASSERT_TRUE (*done) << "the message loop delivered nothing";
}

/** Every call as a short text with the thread it came on: "note 60 0.787 on @feeder" for the
    three-argument form, "note 60 0.787 on ch3 @msg" for the four-argument one, "cc 7 100 ch2 @msg",
    "wheel 12000 ch5 @msg", "pressure 90 ch6 @msg". */
struct Recorder : MidiInputManager::Listener
{
    void midiNoteReceived (int note, float velocity, bool isNoteOn) override
    {
        // Three decimals are enough to tell velocities apart: 100 / 127 prints as 0.787.
        add ("note " + juce::String (note) + " " + juce::String (velocity, 3) + (isNoteOn ? " on" : " off"));
    }

    void midiNoteReceived (int note, float velocity, bool isNoteOn, int channel) override
    {
        add ("note " + juce::String (note) + " " + juce::String (velocity, 3) + (isNoteOn ? " on" : " off")
             + " ch" + juce::String (channel));
    }

    void midiCCReceived (int controller, int value, int channel) override
    {
        add ("cc " + juce::String (controller) + " " + juce::String (value) + " ch" + juce::String (channel));
    }

    void midiPitchWheelReceived (int value, int channel) override
    {
        add ("wheel " + juce::String (value) + " ch" + juce::String (channel));
    }

    void midiAftertouchReceived (int pressure, int channel) override
    {
        add ("pressure " + juce::String (pressure) + " ch" + juce::String (channel));
    }

    void add (const juce::String& call)
    {
        const bool onMessageThread = juce::MessageManager::getInstance()->isThisTheMessageThread();
        // Calls come from the device thread and the message thread, so the list and the feeder's
        // id are touched under the lock only.
        const std::lock_guard<std::mutex> lock (mutex);
        // The message thread is tested first. A thread that is neither this one nor the announced
        // feeder shows up as "@other" and fails the text comparison.
        const char* where = onMessageThread ? " @msg" : std::this_thread::get_id() == feeder ? " @feeder" : " @other";
        calls.add (call + where);
    }

    void setFeeder (std::thread::id id)
    {
        const std::lock_guard<std::mutex> lock (mutex);
        feeder = id;
    }

    std::string take()
    {
        // Reads and empties the list under one lock, so no call can slip in between and be lost.
        const std::lock_guard<std::mutex> lock (mutex);
        auto text = calls.joinIntoString (", ").toStdString();
        calls.clear();
        return text;
    }

    std::mutex mutex;
    juce::StringArray calls;
    std::thread::id feeder;
};

/** Takes only the three-argument note, as a listener that leaves the channel-taking one alone. */
struct PlainListener : MidiInputManager::Listener
{
    void midiNoteReceived (int note, float velocity, bool isNoteOn) override
    {
        // Writes the list without a lock, so this listener suits tests that join the device thread
        // before messages are delivered.
        calls.add (juce::String (note) + (isNoteOn ? " on" : " off")
                   + (juce::MessageManager::getInstance()->isThisTheMessageThread() ? " @msg" : " @feeder"));
    }
    void midiCCReceived (int, int, int) override {}
    void midiPitchWheelReceived (int, int) override {}
    void midiAftertouchReceived (int, int) override {}

    juce::StringArray calls;   // the feeder has been joined before this is read
};

/** A manager on two fake devices, "keys" and "pads", both open, with a recording listener. */
class TwoDevices : public ::testing::Test
{
protected:
    // Enabling saves the list, so each test starts with a settings file that names keys, then
    // pads.
    TwoDevices()
    {
        devices.plugIn ("keys");
        devices.plugIn ("pads");
        manager = std::make_unique<MidiInputManager> (devices);
        manager->enableDevice ("keys");
        manager->enableDevice ("pads");
        manager->addListener (&recorder);
    }

    ~TwoDevices() override
    {
        // Tests may destroy the manager themselves, hence the null check. The recorder is
        // destroyed before the manager, so it must be off the list by then.
        if (manager != nullptr)
            manager->removeListener (&recorder);
    }

    /** Plays the messages into the device from a thread of its own, as a device thread would. */
    void play (const juce::String& device, std::initializer_list<juce::MidiMessage> messages)
    {
        std::thread feeder ([&]
        {
            // Announced before the first message, so that the calls made during send are labelled
            // as the feeder's.
            recorder.setFeeder (std::this_thread::get_id());
            for (const auto& m : messages)
                EXPECT_TRUE (devices.send (device, m));
        });
        // Waits for the device thread, so its direct calls are complete when play returns. What it
        // posted is still in the queue.
        feeder.join();
    }

    juce::StringArray settingsFileDevices() const
    {
        // Reads the file on disk, not the manager, so it shows what the next start would find. A
        // missing file or element gives an empty list.
        juce::StringArray ids;
        if (const auto xml = juce::parseXML (MidiInputManager::getSettingsFile()))
            if (const auto* enabled = xml->getChildByName ("EnabledDevices"))
                for (const auto* d : enabled->getChildIterator())
                    ids.add (d->getStringAttribute ("identifier"));
        return ids;
    }

    TempHome home;
    FakeMidiInputDevices devices;
    std::unique_ptr<MidiInputManager> manager;
    Recorder recorder;
};

juce::MidiMessage noteOn (int channel, int note, int velocity)
{
    // The cast picks JUCE's overload for raw velocities; a plain int would be ambiguous between
    // that and the float one.
    return juce::MidiMessage::noteOn (channel, note, (juce::uint8) velocity);
}

juce::MidiMessage noteOff (int channel, int note, int velocity)
{
    return juce::MidiMessage::noteOff (channel, note, (juce::uint8) velocity);
}
} // namespace

TEST_F (TwoDevices, EachMessageKindReachesTheListenersAsTheDeliveryTableSays)
{
    const juce::uint8 sysexData[] = { 0x7d, 0x01, 0x02 };
    // One message with the calls it must cause. Direct calls stand before the posted ones, because
    // messages are delivered after the device thread has ended.
    struct Case
    {
        const char* name;
        std::vector<juce::MidiMessage> before;   // delivered and forgotten first
        juce::MidiMessage message;
        const char* expected;
        int heldChannel = 0, heldNote = 0;   // a note that must still be held afterwards
    };
    // The keyboard state reports changes only, so a note-off for a note it does not hold produces
    // just the posted call. Its own releases have velocity 0, while the posted form keeps the real
    // one: 64 / 127 = 0.504. Kinds without a listener call expect an empty text.
    const Case cases[] = {
        { "note-on", {}, noteOn (3, 60, 100),
          "note 60 0.787 on @feeder, note 60 0.787 on ch3 @msg" },
        { "velocity-0 note-on of a held note", { noteOn (1, 61, 100) }, noteOn (1, 61, 0),
          "note 61 0.000 off @feeder, note 61 0.000 off ch1 @msg" },
        { "velocity-0 note-on of a note not held", {}, noteOn (1, 62, 0),
          "note 62 0.000 off ch1 @msg" },
        { "note-off of a note never on", {}, noteOff (2, 63, 64),
          "note 63 0.504 off ch2 @msg" },
        { "note-off of a held note", { noteOn (2, 64, 90) }, noteOff (2, 64, 64),
          "note 64 0.000 off @feeder, note 64 0.504 off ch2 @msg" },
        { "all notes off releases that channel's notes first",
          { noteOn (4, 60, 100), noteOn (4, 67, 100), noteOn (5, 72, 100) },
          juce::MidiMessage::allNotesOff (4),
          "note 60 0.000 off @feeder, note 67 0.000 off @feeder, cc 123 0 ch4 @msg", 5, 72 },
        { "controller", {}, juce::MidiMessage::controllerEvent (2, 7, 100), "cc 7 100 ch2 @msg" },
        { "pitch wheel", {}, juce::MidiMessage::pitchWheel (5, 12000), "wheel 12000 ch5 @msg" },
        { "channel pressure", {}, juce::MidiMessage::channelPressureChange (6, 90), "pressure 90 ch6 @msg" },
        { "program change", {}, juce::MidiMessage::programChange (1, 5), "" },
        { "polyphonic aftertouch", { noteOn (1, 70, 100) }, juce::MidiMessage::aftertouchChange (1, 70, 50), "" },
        { "SysEx", {}, juce::MidiMessage::createSysExMessage (sysexData, (int) sizeof (sysexData)), "" },
        { "clock", {}, juce::MidiMessage::midiClock(), "" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Channel 0 means all channels. This releases what the previous case left held, and the
        // calls it causes are thrown away by the take before the message under test.
        manager->getKeyboardState().allNotesOff (0);
        for (const auto& m : c.before)
            play ("keys", { m });
        deliverPostedMessages();
        recorder.take();

        play ("keys", { c.message });
        deliverPostedMessages();
        EXPECT_EQ (recorder.take(), c.expected);
        if (c.heldChannel != 0)
        {
            // An all-notes-off on channel 4 must leave the note on channel 5 alone.
            EXPECT_TRUE (manager->getKeyboardState().isNoteOn (c.heldChannel, c.heldNote));
        }
    }
}

TEST_F (TwoDevices, ComputerKeyboardNotesArriveOnceOnTheMessageThread)
{
    // Notes put straight into the keyboard state take the direct way alone. They come on the
    // calling thread, here the message thread, and carry no channel.
    manager->getKeyboardState().noteOn (1, 48, 0.8f);
    manager->getKeyboardState().noteOff (1, 48, 0.5f);
    deliverPostedMessages();
    // Delivering first would bring out a second, posted copy. The release velocity 0.5 is not
    // passed on; listeners get 0.
    EXPECT_EQ (recorder.take(), "note 48 0.800 on @msg, note 48 0.000 off @msg");
}

TEST_F (TwoDevices, DeviceMessagesCarryTheTimeTheDeviceThreadGotThemOnTheLiveClock)
{
    // What a listener plays from a device message on the message thread counts as arrived when the
    // device thread got it, not when the message thread came round to it.
    struct ArrivalListener : PlainListener
    {
        // The channel-taking form runs on the message thread, as do controllers, so the vector
        // needs no lock.
        void midiNoteReceived (int, float, bool, int) override { arrivals.push_back (zarpo::engine::LiveClock::arrivalForThisThread()); }
        void midiCCReceived (int, int, int) override { arrivals.push_back (zarpo::engine::LiveClock::arrivalForThisThread()); }
        std::vector<std::int64_t> arrivals;
    };
    // Static, so that the clock source below can read it without a capture.
    static std::atomic<std::int64_t> now { 0 };
    now = 1'000;
    zarpo::engine::LiveClock::setSource ([]() noexcept { return now.load(); });
    ArrivalListener listener;
    manager->addListener (&listener);

    play ("keys", { noteOn (1, 60, 100) });
    now = 2'000;
    play ("keys", { juce::MidiMessage::controllerEvent (1, 7, 100) });
    // Moves the clock on before delivery. If the arrival were taken on delivery, both entries
    // would read 9000.
    now = 9'000;
    deliverPostedMessages();
    manager->removeListener (&listener);
    EXPECT_EQ (listener.arrivals, (std::vector<std::int64_t> { 1'000, 2'000 }));
    EXPECT_EQ (zarpo::engine::LiveClock::arrivalForThisThread(), 9'000);   // outside a delivery: now
    // Takes the test's clock out again; it is process-wide and would otherwise stay in use after
    // this test.
    zarpo::engine::LiveClock::setSource (nullptr);
}

TEST_F (TwoDevices, AListenerWithoutTheChannelFormHearsADeviceNoteTwice)
{
    PlainListener plain;
    manager->addListener (&plain);
    play ("keys", { noteOn (3, 60, 100) });
    deliverPostedMessages();
    manager->removeListener (&plain);
    // The first call is the direct one. The second is the posted channel form, which ends in the
    // three-argument form for a listener that does not override it.
    EXPECT_EQ (plain.calls.joinIntoString (", ").toStdString(), "60 on @feeder, 60 on @msg");
}

TEST_F (TwoDevices, ListenersAreAPlainListWithoutDuplicateCheck)
{
    manager->addListener (&recorder);   // now listed twice
    // A null listener is accepted without effect; the note that follows calls the recorder twice
    // and nothing else.
    manager->addListener (nullptr);
    manager->getKeyboardState().noteOn (1, 50, 1.0f);
    EXPECT_EQ (recorder.take(), "note 50 1.000 on @msg, note 50 1.000 on @msg");

    manager->removeListener (&recorder);   // removes both
    manager->getKeyboardState().noteOn (1, 51, 1.0f);
    EXPECT_EQ (recorder.take(), "");
}

TEST_F (TwoDevices, DeliveriesStillQueuedWhenTheManagerGoesDoNothing)
{
    play ("keys", { noteOn (1, 60, 100), juce::MidiMessage::controllerEvent (1, 7, 1),
                    juce::MidiMessage::pitchWheel (1, 100) });
    // The three posted calls are still waiting; the direct one has already been heard.
    EXPECT_EQ (recorder.take(), "note 60 0.787 on @feeder");

    // The recorder outlives the manager here, so a queued call that still went through would show
    // up in it.
    manager.reset();
    deliverPostedMessages();
    EXPECT_EQ (recorder.take(), "");
}

TEST_F (TwoDevices, AVanishedDeviceIsClosedItsHeldNotesEndAndItsReturnReopensNothing)
{
    // Leaves 60 and 62 held on two channels. 64 is released again, so it must not get a second
    // note-off when the device vanishes.
    play ("keys", { noteOn (1, 60, 100), noteOn (2, 62, 100), noteOn (1, 64, 100), noteOff (1, 64, 0) });
    play ("pads", { noteOn (1, 36, 100) });
    manager->getKeyboardState().noteOn (1, 72, 0.8f);   // the computer keyboard
    deliverPostedMessages();
    recorder.take();

    // Called with the same devices present, to show that a poll without changes closes nothing.
    manager->refreshDeviceList();   // nothing changed: nothing happens
    EXPECT_EQ (manager->getEnabledDeviceIds().joinIntoString (",").toStdString(), "keys,pads");

    devices.unplug ("keys");
    manager->refreshDeviceList();

    EXPECT_EQ (manager->getEnabledDeviceIds().joinIntoString (",").toStdString(), "pads");
    EXPECT_TRUE (programLogContains ("MIDI device disconnected: keys"));
    // The releases come on the thread that refreshed the list, and just for the notes this device
    // still held.
    EXPECT_EQ (recorder.take(), "note 60 0.000 off @msg, note 62 0.000 off @msg");
    auto& state = manager->getKeyboardState();
    EXPECT_FALSE (state.isNoteOn (1, 60));
    EXPECT_FALSE (state.isNoteOn (2, 62));
    EXPECT_TRUE (state.isNoteOn (1, 36)) << "another device's note";
    EXPECT_TRUE (state.isNoteOn (1, 72)) << "the computer keyboard's note";
    // The file keeps the lost device, so the next start can open it again if it is back.
    EXPECT_EQ (settingsFileDevices().joinIntoString (",").toStdString(), "keys,pads") << "the poll rewrote the file";

    devices.plugIn ("keys");
    manager->refreshDeviceList();
    EXPECT_EQ (manager->getEnabledDeviceIds().joinIntoString (",").toStdString(), "pads");
    // One opening, the one from the fixture: a returning device stays closed until it is enabled
    // again.
    EXPECT_EQ (devices.getOpenCount ("keys"), 1);
}

TEST_F (TwoDevices, ANoteBothDevicesHoldStaysWhenOneVanishes)
{
    play ("keys", { noteOn (1, 60, 100) });
    play ("pads", { noteOn (1, 60, 100) });
    devices.unplug ("keys");
    manager->refreshDeviceList();
    // The keyboard state has a single entry for channel 1, note 60, so the release has to wait
    // until the last device holding it lets go.
    EXPECT_TRUE (manager->getKeyboardState().isNoteOn (1, 60));
}

TEST_F (TwoDevices, EnablingAnOpenDeviceOrDisablingAClosedOneWritesNothing)
{
    const auto file = MidiInputManager::getSettingsFile();
    // With the file gone, its reappearance shows that something was saved.
    ASSERT_TRUE (file.deleteFile());

    manager->enableDevice ("keys");
    EXPECT_FALSE (file.exists());
    // Enabling an open device does not open it a second time.
    EXPECT_EQ (devices.getOpenCount ("keys"), 1);

    manager->disableDevice ("keys");
    // The log names the device by its display name, the settings file by its identifier.
    EXPECT_TRUE (programLogContains ("MIDI input enabled: keys name"));
    EXPECT_TRUE (programLogContains ("MIDI input disabled: keys name"));
    EXPECT_EQ (settingsFileDevices().joinIntoString (",").toStdString(), "pads");
    ASSERT_TRUE (file.deleteFile());
    manager->disableDevice ("keys");
    EXPECT_FALSE (file.exists());
    EXPECT_FALSE (devices.send ("keys", noteOn (1, 60, 100))) << "a disabled device still plays";
}

TEST_F (TwoDevices, ADeviceThatCannotBeOpenedStaysClosedAndIsNotSaved)
{
    devices.plugIn ("broken");
    // The device is listed, so enabling gets as far as opening it and fails there.
    devices.refuseToOpen ("broken");
    ::testing::internal::CaptureStderr();
    manager->enableDevice ("broken");
    const auto errors = ::testing::internal::GetCapturedStderr();

    EXPECT_NE (errors.find ("Failed to open MIDI input: broken"), std::string::npos) << errors;
    EXPECT_FALSE (manager->isDeviceEnabled ("broken"));
    // The failed device is not added, and the two open ones stay in the file.
    EXPECT_EQ (settingsFileDevices().joinIntoString (",").toStdString(), "keys,pads");
}

TEST_F (TwoDevices, SavedDevicesReopenInTheirOrderInTheNextRun)
{
    manager->disableDevice ("keys");
    // Enabling again puts keys behind pads, and the saved list must keep that order.
    manager->enableDevice ("keys");
    manager->setBaseOctave (5);
    manager->setQwertyVelocity (0.25f);
    // Has to happen before the reset, after which there is no manager left to remove it from.
    manager->removeListener (&recorder);
    manager.reset();

    MidiInputManager next (devices);
    EXPECT_EQ (next.getEnabledDeviceIds().joinIntoString (",").toStdString(), "pads,keys");
    EXPECT_EQ (next.getBaseOctave(), 5);
    EXPECT_FLOAT_EQ (next.getQwertyVelocity(), 0.25f);
    // Opened by the fixture, by the second enable and by the new manager: three times.
    EXPECT_EQ (devices.getOpenCount ("keys"), 3);
}

TEST (MidiInputManager, SettersKeepTheirRangesAndSaveWhatTheyKept)
{
    TempHome home;
    FakeMidiInputDevices devices;
    MidiInputManager manager (devices);
    // Parses the file anew on each call, so it sees what the latest setter wrote.
    const auto saved = [] (const char* key) { return juce::parseXML (MidiInputManager::getSettingsFile())->getDoubleAttribute (key); };

    struct OctaveCase { int given, kept; };
    // Octaves are held within 0..8, with both bounds themselves allowed.
    for (const auto& c : { OctaveCase { 12, 8 }, OctaveCase { -1, 0 }, OctaveCase { 8, 8 }, OctaveCase { 0, 0 } })
    {
        SCOPED_TRACE (c.given);
        manager.setBaseOctave (c.given);
        EXPECT_EQ (manager.getBaseOctave(), c.kept);
        EXPECT_EQ (saved ("baseOctave"), c.kept);
    }

    struct VelocityCase { float given, kept; };
    // NaN fails every comparison and can slip through a plain clamp, so it has a case of its own
    // and must become 0.
    for (const auto& c : { VelocityCase { 1.5f, 1.0f }, VelocityCase { -0.2f, 0.0f }, VelocityCase { 0.5f, 0.5f },
                           VelocityCase { std::numeric_limits<float>::quiet_NaN(), 0.0f } })
    {
        SCOPED_TRACE (c.given);
        manager.setQwertyVelocity (c.given);
        EXPECT_EQ (manager.getQwertyVelocity(), c.kept);
        // Exact comparison works because 0, 0.5 and 1 survive the way through float, text and
        // double unchanged.
        EXPECT_EQ (saved ("qwertyVelocity"), c.kept);
    }
}

TEST (MidiInputManager, SettingsFileReadsWithDefaultsAndClamps)
{
    const char* withDevice = R"(<EnabledDevices><Device identifier="keys"/></EnabledDevices>)";
    struct Case
    {
        const char* name;
        juce::String content;   // empty: no file at all
        int octave;
        float velocity;
        const char* opened;
        bool brokenUtf8 = false;   // the content gets two bytes that are no UTF-8 appended
    };
    // A file that cannot be accepted as a whole gives the defaults, octave 3 and velocity 0.8, and
    // opens nothing, even if parts of it are readable. In an accepted file each value stands
    // alone: a finite one is clamped, a missing or non-finite one gets its default.
    const Case cases[] = {
        { "no file", {}, 3, 0.8f, "" },
        { "not XML", "garbage <<<", 3, 0.8f, "" },
        { "not UTF-8", "<MidiSettings baseOctave=\"5\"/>", 3, 0.8f, "", true },
        { "processing instruction after the prolog",
          juce::String ("<?xml version=\"1.0\"?><MidiSettings baseOctave=\"5\"><?evil x?>") + withDevice + "</MidiSettings>",
          3, 0.8f, "" },
        { "any root tag, values as saved", juce::String ("<Other baseOctave=\"5\" qwertyVelocity=\"0.5\">") + withDevice + "</Other>",
          5, 0.5f, "keys" },
        { "out of range values are clamped", "<MidiSettings baseOctave=\"12\" qwertyVelocity=\"1.5\"/>", 8, 1.0f, "" },
        { "negative values are clamped", "<MidiSettings baseOctave=\"-4\" qwertyVelocity=\"-2\"/>", 0, 0.0f, "" },
        { "numbers that are not finite", "<MidiSettings baseOctave=\"inf\" qwertyVelocity=\"nan\"/>", 3, 0.8f, "" },
        { "missing values and empty identifiers",
          R"(<MidiSettings><EnabledDevices><Device identifier=""/><Device/><Device identifier="pads"/></EnabledDevices></MidiSettings>)",
          3, 0.8f, "pads" },
        { "a saved device that is gone", R"(<MidiSettings><EnabledDevices><Device identifier="gone"/><Device identifier="keys"/></EnabledDevices></MidiSettings>)",
          3, 0.8f, "keys" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        TempHome home;
        FakeMidiInputDevices devices;
        devices.plugIn ("keys");
        // Both devices must be present before the manager is built, since its constructor opens
        // the saved ones.
        devices.plugIn ("pads");
        if (c.content.isNotEmpty())
        {
            // Written as raw bytes, so the two broken ones reach the disk as they are.
            juce::MemoryBlock bytes (c.content.toRawUTF8(), c.content.getNumBytesAsUTF8());
            if (c.brokenUtf8)
                bytes.append ("\xff\xfe", 2);
            ASSERT_TRUE (MidiInputManager::getSettingsFile().replaceWithData (bytes.getData(), bytes.getSize()));
        }

        ::testing::internal::CaptureStderr();
        MidiInputManager manager (devices);
        ::testing::internal::GetCapturedStderr();
        EXPECT_EQ (manager.getBaseOctave(), c.octave);
        EXPECT_FLOAT_EQ (manager.getQwertyVelocity(), c.velocity);
        // Empty identifiers and devices that are not plugged in are passed over without stopping
        // the ones after them.
        EXPECT_EQ (manager.getEnabledDeviceIds().joinIntoString (",").toStdString(), c.opened);
    }
}

TEST (MidiInputManager, ASettingsFolderThatCannotBeWrittenKeepsTheValuesInMemory)
{
    TempHome home;
    // A plain file where the folder should be: nothing can be written below it, even by root.
    const auto folder = home.getAppDataFolder();
    ASSERT_TRUE (folder.getParentDirectory().createDirectory());
    ASSERT_TRUE (folder.replaceWithText ("in the way"));

    FakeMidiInputDevices devices;
    MidiInputManager manager (devices);
    ::testing::internal::CaptureStderr();
    manager.setBaseOctave (6);
    const auto errors = ::testing::internal::GetCapturedStderr();

    // The message goes to stderr and names the full path. The setter itself reports nothing, and
    // the new octave stays in effect for this run.
    const auto expected = "Failed to save MIDI settings to " + MidiInputManager::getSettingsFile().getFullPathName();
    EXPECT_NE (errors.find (expected.toStdString()), std::string::npos) << errors;
    EXPECT_EQ (manager.getBaseOctave(), 6);
}

TEST (MidiInputManager, AnInterruptedSaveLeavesTheOldFileWhole)
{
    TempHome home;
    const auto file = MidiInputManager::getSettingsFile();
    // Has its own octave and velocity and a device that is not plugged in, so even a partial
    // rewrite would change the text.
    const juce::String old = R"(<?xml version="1.0" encoding="UTF-8"?>)"
                             R"(<MidiSettings baseOctave="2" qwertyVelocity="0.5"><EnabledDevices><Device identifier="away"/></EnabledDevices></MidiSettings>)";
    ASSERT_TRUE (file.replaceWithText (old));

    FakeMidiInputDevices devices;
    ::testing::internal::CaptureStderr();
    MidiInputManager manager (devices);   // "away" is not there, so nothing is saved yet
    ::testing::internal::GetCapturedStderr();

    // Files of this process may not grow past 16 bytes: the write of the new settings breaks off.
    {
        const zarpo::testing::ScopedFileSizeLimit fullDisk (16);
        // Without the limit the save would succeed and the comparison below would be pointless.
        ASSERT_TRUE (fullDisk.isApplied());
        // The save breaks off inside this block; the limit is lifted before the file is read back.
        manager.setBaseOctave (7);
    }

    // The old text can survive a write that breaks off only if the new settings are first written
    // somewhere else.
    EXPECT_EQ (file.loadFileAsString(), old);
    EXPECT_EQ (file.getParentDirectory().findChildFiles (juce::File::findFiles, false, "*.xml").size(), 1)
        << "a temporary file was left behind";
    EXPECT_EQ (manager.getBaseOctave(), 7);
}

TEST_F (TwoDevices, ListenersComeAndGoWhileADeviceFloods)
{
    // Overrides the three-argument note alone, so the posted channel form ends up here as well.
    // The count is atomic because both threads raise it.
    struct Counter : PlainListener
    {
        void midiNoteReceived (int, float, bool) override { ++count; }
        std::atomic<int> count { 0 };
    };
    Counter steady;
    manager->removeListener (&recorder);
    manager->addListener (&steady);

    constexpr int pairs = 2000;
    std::atomic<bool> flooding { true };
    std::thread feeder ([&]
    {
        for (int i = 0; i < pairs; ++i)
        {
            // Channel and note come from the same counter: i = 127 plays note 127 on channel 16.
            // Channel 1 therefore never gets note 127, and the typed key cannot collide with a
            // device note.
            devices.send ("keys", noteOn (1 + i % 16, i % 128, 100));
            devices.send ("keys", juce::MidiMessage::controllerEvent (1, 1, i % 128));
            devices.send ("keys", noteOff (1 + i % 16, i % 128, 0));
        }
        // Ends the loop below, which keeps running for as long as the device sends.
        flooding = false;
    });

    int typedNotes = 0;
    while (flooding)
    {
        // Joins and leaves once per turn, so the listener list changes while the device thread is
        // calling through it.
        Counter passing;
        manager->addListener (&passing);
        // The computer keyboard plays at the same time (a key no device note uses).
        manager->getKeyboardState().noteOn (1, 127, 0.5f);
        manager->getKeyboardState().noteOff (1, 127, 0.0f);
        ++typedNotes;
        // Lets posted calls through during the flood, so deliveries on both threads overlap with
        // the list changes.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
        manager->removeListener (&passing);
    }
    feeder.join();
    // The posted calls still in the queue belong to the total, so they are delivered before the
    // steady listener leaves.
    deliverPostedMessages();
    manager->removeListener (&steady);

    // Each pair reaches the three-argument form twice on the device thread (on and off) and
    // twice more through the channel form on the message thread; each typed note twice.
    EXPECT_EQ (steady.count.load(), 4 * pairs + 2 * typedNotes);
}
