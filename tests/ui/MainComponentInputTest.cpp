/*
 * Feeds live MIDI into a main window and checks where it ends up: recorded into a pattern or
 * rhythm, or queued on the track of a plug-in node. The LiveInputTest fixture replaces the clock's
 * time source and timer thread, so beats pass only when advance() steps them. Notes and expression
 * mostly enter through the window's midi...Received calls, and take() drains a track's queue to
 * show which bytes arrived. Calls posted from another thread need pump() before their effect can
 * be seen. The last test leaves the clock environment alone and routes notes while the transport
 * runs.
 */
#include "ui/MainComponent.h"

#include "composition/MidiInputNode.h"
#include "composition/Pattern.h"
#include "composition/PluginNode.h"
#include "composition/Rhythm.h"
#include "composition/Slicer.h"
#include "core/ZarpoProject.h"
#include "engine/AudioTrack.h"
#include "engine/Edit.h"
#include "support/TempHome.h"
#include "support/WaveFiles.h"
#include "ui/canvas/NodeCanvas.h"
#include "ui/support/MenuCapture.h"
#include "ui/support/ScopedLookAndFeel.h"
#include "ui/support/UiSnapshot.h"

#include <gtest/gtest.h>

#include <thread>

namespace zarpo
{
namespace
{
using Bytes = std::vector<int>;

/** A window whose clock the test steps by hand, with plug-in nodes on tracks of their own whose
    live MIDI is read back as bytes. */
class LiveInputTest : public ::testing::Test
{
protected:
    // The environment is a static that has to be set before the window is built. It is cleared
    // straight afterwards so that windows made later do not get lambdas pointing into this
    // fixture.
    LiveInputTest()
    {
        PolyrhythmClock::Environment env;
        env.nowMs = [this] { return nowMs; };
        // Posted calls still go through the real message queue, so they run only when a test pumps
        // the loop.
        env.postToMessageThread = [] (std::function<void()> call) { juce::MessageManager::callAsync (std::move (call)); };
        // No timer thread is started; the clock's ticks come from advance() on the test's own
        // thread.
        env.startTimerThread = [] (int) {};
        env.stopTimerThread = [] {};
        MainComponent::clockEnvironment = env;
        main = std::make_unique<MainComponent>();
        MainComponent::clockEnvironment = {};
    }

    // The body runs before the members are destroyed, so the transport stops while the window and
    // its project still exist.
    ~LiveInputTest() override { project().stop(); }

    ZarpoProject& project() { return *main->getProject(); }

    // Hands the node to the project and then shows it on the canvas, where select() looks up its
    // component. The returned pointer does not own the node.
    template <typename Node>
    Node* add (std::unique_ptr<Node> made, const char* name)
    {
        auto* node = dynamic_cast<Node*> (project().addNode (std::move (made)));
        node->name = name;
        main->getCanvas()->addNode (node);
        return node;
    }
    // No plug-in is loaded; the node only gets a track. Giving each synth its own track lets
    // take() tell which node a message was routed to.
    PluginNode* synth (const char* name)
    {
        auto* node = add (std::make_unique<PluginNode>(), name);
        node->track = project().getEdit()->insertNewAudioTrack();
        return node;
    }
    MidiInputNode* input (const char* name, int channel)
    {
        auto* node = add (std::make_unique<MidiInputNode>(), name);
        node->midiChannel = channel;
        return node;
    }
    void select (CompositionNode* node) { main->getCanvas()->selectNode (main->getCanvas()->findNodeComponentForNode (node)); }

    // Draining empties the queue, so each call returns only what arrived since the one before.
    // Some tests call it and drop the result to start from an empty queue.
    static Bytes take (PluginNode* node)
    {
        juce::MidiBuffer buffer;
        node->track->getLiveMidiQueue().drainInto (buffer, 0);
        Bytes bytes;
        for (const auto metadata : buffer)
            for (int i = 0; i < metadata.numBytes; ++i)
                bytes.push_back (metadata.data[i]);
        return bytes;
    }

    /** Moves the clock on by the beats at the project's tempo, a millisecond at a time. */
    void advance (double beats)
    {
        // Turns beats into milliseconds: at a tempo of 120, half a beat is 250 ms and gives 250
        // ticks. The half-millisecond margin keeps a rounding error in the target from adding a
        // tick. Zero beats tick nothing.
        const double until = nowMs + beats * 60000.0 / project().getTempo();
        for (; nowMs < until - 0.5; nowMs += 1.0)
            project().getClock().hiResTimerCallback();
    }

    /** Runs the message loop until everything posted before this call has run. */
    static void pump()
    {
        // Messages run in the order they were posted, so once this marker has run, so has
        // everything queued ahead of it. The loop does not return before that, which keeps the
        // reference to the local flag valid.
        bool done = false;
        juce::MessageManager::callAsync ([&done] { done = true; });
        while (! done)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    }

    testing::TempHome home;
    testing::ScopedLookAndFeel lookAndFeel;
    // Declared before the window because the clock's time lambda reads it for as long as the
    // window lives.
    double nowMs = 1000.0;
    std::unique_ptr<MainComponent> main;
};

const std::vector<Note>& notesOf (Pattern* pattern) { return pattern->states[(size_t) pattern->getActiveStateIndex()].notes; }
} // namespace

TEST_F (LiveInputTest, ArmedRecordingCapturesPlayedNotesFromBeatZero)
{
    // The wait is in beats and is passed to advance() after the event has been delivered.
    struct Played { bool on; int note; double waitAfter; };
    struct Case
    {
        const char* name;
        bool countIn;
        std::vector<Played> played;
        std::vector<std::tuple<int, double, double>> recorded;   // pitch, start, duration
    };
    // The first note starts the transport, so times count from it. In the count-in case 64 goes
    // down after 1 + 1 + 0.5 + 2 = 4.5 beats; less the four-beat count-in that is beat 0.5, and it
    // is held for 1 beat. With two held notes of one pitch, the note-off at beat 1 closes the one
    // from beat 0, while the other stays held and is not recorded.
    const Case cases[] = {
        { "without a count-in the note that starts the transport is recorded at beat 0",
          false, { { true, 60, 1.0 }, { false, 60, 0.0 } }, { { 60, 0.0, 1.0 } } },
        { "a count-in drops the starting note and the notes played while it runs",
          true, { { true, 60, 1.0 }, { false, 60, 1.0 }, { true, 62, 0.5 }, { false, 62, 2.0 }, { true, 64, 1.0 }, { false, 64, 0.0 } },
          { { 64, 0.5, 1.0 } } },
        { "of two held notes of one pitch the first note-off ends the earlier",
          false, { { true, 60, 0.5 }, { true, 60, 0.5 }, { false, 60, 0.0 } }, { { 60, 0.0, 1.0 } } },
        { "a note-off at its note-on's beat records a quarter beat",
          false, { { true, 60, 0.0 }, { false, 60, 0.0 } }, { { 60, 0.0, 0.25 } } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Stopping first lets the opening note of each case start the transport again, and a new
        // pattern keeps the takes apart.
        project().stop();
        auto* pattern = add (std::make_unique<Pattern>(), "Take");

        // The setting can only be flipped, so it is compared first and no starting value is
        // assumed.
        if (main->isCountInEnabled() != c.countIn)
            main->toggleCountIn();
        main->armRecord (pattern);
        EXPECT_EQ (main->getStatusText(), "Record armed: Take");
        for (const auto& p : c.played)
        {
            main->midiNoteReceived (p.note, 0.8f, p.on, 1);
            advance (p.waitAfter);
        }
        const auto& notes = notesOf (pattern);
        ASSERT_EQ (notes.size(), c.recorded.size());
        for (size_t i = 0; i < notes.size(); ++i)
        {
            EXPECT_EQ (notes[i].pitch, std::get<0> (c.recorded[i]));
            // Ticks are 1 ms apart, which is 0.002 beats at a tempo of 120, so the tolerance
            // leaves room for a few ticks.
            EXPECT_NEAR (notes[i].start, std::get<1> (c.recorded[i]), 0.01);
            EXPECT_NEAR (notes[i].duration, std::get<2> (c.recorded[i]), 0.01);
        }
        main->disarmRecord();
        EXPECT_EQ (main->getStatusText(), "Record disarmed");
        EXPECT_FALSE (main->isRecordArmed());
    }
}

TEST_F (LiveInputTest, ARhythmTakesTheHitAndDisarmingDropsHeldNotes)
{
    auto* rhythm = add (std::make_unique<Rhythm>(), "Drums");
    main->armRecord (rhythm);
    main->midiNoteReceived (36, 1.0f, true, 1);
    main->midiNoteReceived (36, 0.0f, false, 1);
    main->midiNoteReceived (38, 1.0f, true, 1);
    // Note 36 was released and is already a hit; only 38 is still held. Disarming discards 38,
    // which is why one hit is found at the end.
    EXPECT_EQ (main->getPendingRecordNotes().size(), 1u);
    main->disarmRecord();
    EXPECT_TRUE (main->getPendingRecordNotes().empty());
    EXPECT_TRUE (project().isPlaying());   // the transport keeps running
    // Counts at any depth, so the check does not depend on where the saved state nests its hits. A
    // std::function is used so that the lambda can call itself.
    std::function<int (const juce::ValueTree&)> hitsIn = [&] (const juce::ValueTree& tree)
    {
        int n = tree.hasType ("Hit") ? 1 : 0;
        for (const auto& child : tree)
            n += hitsIn (child);
        return n;
    };
    EXPECT_EQ (hitsIn (rhythm->getState()), 1);
}

TEST_F (LiveInputTest, ChannelsRouteNotesAndExpressionToWhereTheyBelong)
{
    auto* selected = synth ("Selected");
    auto* fedByAll = synth ("All");
    auto* fedByFive = synth ("Five");
    auto* fedByThree = synth ("Three");
    auto* all = input ("In 0", 0);
    auto* five = input ("In 5", 5);
    // Channel 0 listens to every channel and the others only to their own. Each input feeds one
    // synth, and the selected synth has no input, so each route can be read separately.
    auto* three = input ("In 3", 3);
    ASSERT_TRUE (project().connectNodes (all, fedByAll));
    ASSERT_TRUE (project().connectNodes (five, fedByFive));
    ASSERT_TRUE (project().connectNodes (three, fedByThree));
    select (selected);

    main->midiNoteReceived (60, 1.0f, true, 5);
    EXPECT_EQ (all->getActivityCounter(), 1);
    EXPECT_EQ (five->getActivityCounter(), 1);
    EXPECT_EQ (three->getActivityCounter(), 0);
    EXPECT_EQ (take (selected), (Bytes { 0x90, 60, 127 }));   // the selected node plays on channel 1
    // A note is sent on as channel 1 whatever channel it came in on, and full velocity becomes
    // 127.
    EXPECT_EQ (take (fedByFive), (Bytes { 0x90, 60, 127 }));
    EXPECT_TRUE (take (fedByThree).empty());
    // Throws the note away so that the next read of this synth holds only the controller message.
    take (fedByAll);

    main->midiCCReceived (74, 99, 5);
    // Unlike notes, expression keeps its channel: 0xb0 is a controller on channel 1, so channel 5
    // is 0xb4. It goes to the matching inputs and not to the selected node.
    EXPECT_EQ (take (fedByAll), (Bytes { 0xb4, 74, 99 }));
    EXPECT_EQ (take (fedByFive), (Bytes { 0xb4, 74, 99 }));
    EXPECT_TRUE (take (fedByThree).empty());
    EXPECT_TRUE (take (selected).empty());
    EXPECT_EQ (all->getActivityCounter(), 1);   // expression is not a note

    main->midiCCReceived (1, 64, 1);
    EXPECT_EQ (take (selected), (Bytes { 0xb0, 1, 64 }));
    main->midiPitchWheelReceived (8192 + 100, 1);
    EXPECT_EQ (take (selected).size(), 3u);
    // Channel 1 aftertouch does not reach the selected node, although controllers and pitch wheel
    // on that channel do. On channel 5 it goes through the inputs as 0xd4.
    main->midiAftertouchReceived (50, 1);
    EXPECT_TRUE (take (selected).empty());
    main->midiAftertouchReceived (50, 5);
    EXPECT_EQ (take (fedByFive), (Bytes { 0xd4, 50 }));
}

TEST_F (LiveInputTest, PitchWheelWithAPatternSelectedReachesNoPlugIn)
{
    auto* pattern = add (std::make_unique<Pattern>(), "Riff");
    auto* played = synth ("Synth");
    ASSERT_TRUE (project().connectNodes (pattern, played));
    select (pattern);
    main->midiPitchWheelReceived (12000, 1);
    // The wheel does not follow the pattern's cable to the synth, while the note below does.
    EXPECT_TRUE (take (played).empty());
    main->midiNoteReceived (62, 0.5f, true, 1);   // notes go where the pattern's go
    EXPECT_FALSE (take (played).empty());
}

TEST_F (LiveInputTest, ANoteOffEndsOnTheNodeThatTookItsNoteOn)
{
    auto* first = synth ("First");
    auto* second = synth ("Second");
    select (first);
    main->midiNoteReceived (64, 1.0f, true, 1);
    // The selection changes while the key is down. The note-off must still go to the first synth,
    // or its note would hang.
    select (second);
    main->midiNoteReceived (64, 0.0f, false, 1);
    const auto bytes = take (first);
    // Two three-byte messages, note-on and note-off. Byte 3 is the second one's status, and the
    // mask removes the channel from it.
    ASSERT_EQ (bytes.size(), 6u);
    EXPECT_EQ (bytes[3] & 0xf0, 0x80);
    EXPECT_TRUE (take (second).empty());

    // A node deleted in between gets nothing and nothing else does.
    main->midiNoteReceived (65, 1.0f, true, 1);
    // Read before the deletion, after which this pointer is not used again.
    take (second);
    main->nodeDeleteRequested (second);
    select (first);
    main->midiNoteReceived (65, 0.0f, false, 1);
    EXPECT_TRUE (take (first).empty());
}

TEST_F (LiveInputTest, ADeviceNoteIsPlayedOnce)
{
    auto* played = synth ("Synth");
    select (played);
    std::thread device ([this] { main->getMidiInputManager()->handleIncomingMidiMessage (nullptr, juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100)); });
    // Once the thread has finished, whatever it posted is already in the queue, so pump() is sure
    // to cover it.
    device.join();
    pump();
    // Three bytes are one note-on; a note delivered twice would give six.
    EXPECT_EQ (take (played).size(), 3u);
    main->getMidiInputManager()->getKeyboardState().allNotesOff (1);
}

TEST_F (LiveInputTest, AMutedSlicerIsUnmutedAndRoutedWhenPlayed)
{
    const auto file = home.getFolder().getChildFile ("beat.wav");
    // One second of audio with a burst of 200 loud frames every 11025, at 0, 11025, 22050 and
    // 33075.
    ASSERT_TRUE (testing::writeWaveFile (file, 1, 44100.0, 44100, [] (int, int i) { return i % 11025 < 200 ? 0.9f : 0.0f; }));
    auto* slicer = add (std::make_unique<Slicer>(), "Chops");
    main->reloadAudioInto (file, slicer);
    auto* track = project().findTrackForNode (slicer);
    ASSERT_NE (track, nullptr);
    track->setMute (true);
    select (slicer);
    main->midiNoteReceived (60, 1.0f, true, 1);
    EXPECT_FALSE (track->isMuted());
    EXPECT_EQ (slicer->getActivityCounter(), 1);
}

TEST_F (LiveInputTest, TheOnScreenKeyboardPlaysAChordIntoTheSelectedInstrument)
{
    testing::MenuCapture menus;
    auto* pattern = add (std::make_unique<Pattern>(), "Pattern 1");
    select (pattern);
    main->showInstrumentSelector();
    ASSERT_EQ (menus.count(), 1);
    int pravino = 0;
    std::function<void (const std::vector<testing::CapturedItem>&)> find = [&] (const std::vector<testing::CapturedItem>& items)
    {
        for (const auto& item : items)
        {
            // Only an entry without a submenu is taken, as a heading with the same text could not
            // be chosen. The id stays 0 if nothing matches, which the assertion below catches.
            if (item.text == "Pravino (4-Osc Synth)" && item.subMenu.empty())
                pravino = item.id;
            find (item.subMenu);
        }
    };
    find (menus.last().items);
    ASSERT_NE (pravino, 0);
    menus.choose (pravino);
    PluginNode* instrument = nullptr;
    for (const auto& node : project().getNodes())
        if (node->name == "Pravino 1")
            instrument = dynamic_cast<PluginNode*> (node.get());
    ASSERT_NE (instrument, nullptr);
    ASSERT_NE (instrument->track, nullptr);
    select (instrument);
    take (instrument);

    main->setSize (1600, 1000);
    main->toggleQwertyKeyboard();
    auto& keys = main->getMidiInputManager()->getKeyboardState();
    // The chord goes in through the keyboard state shared with the on-screen keys. The queue is
    // read without pumping, so routing has to happen within the call. Three notes of three bytes
    // give nine, with a status byte at 0, 3 and 6.
    for (int note : { 48, 52, 55 })
        keys.noteOn (1, note, 0.8f);
    const auto played = take (instrument);
    ASSERT_EQ (played.size(), 9u);
    for (size_t i = 0; i < 9; i += 3)
        EXPECT_EQ (played[i], 0x90);

    // Taken while the chord is held, so the picture shows the keys down.
    const auto shot = testing::snapshotOf (*main);
    testing::saveShot (shot, "MainComponentInput", "keyboard strip playing a chord");
    for (int note : { 48, 52, 55 })
        keys.noteOff (1, note, 0.0f);
    EXPECT_EQ (take (instrument).size(), 9u);
}

TEST_F (LiveInputTest, PanicWithoutAMidiOutputStillStopsAndSays)
{
    project().play();
    main->sendMidiPanic();
    EXPECT_FALSE (project().isPlaying());
    // The dash is spelled as UTF-8 bytes and wrapped, because a juce::String made from a plain
    // char pointer expects ASCII.
    EXPECT_EQ (main->getStatusText(), juce::String (juce::CharPointer_UTF8 ("Panic \xe2\x80\x94 transport stopped, all notes off")));
}

TEST_F (LiveInputTest, CountInTogglesWithItsMessages)
{
    const bool before = main->isCountInEnabled();
    main->toggleCountIn();
    main->toggleCountIn();
    EXPECT_EQ (main->isCountInEnabled(), before);
    main->toggleCountIn();
    // The message is checked against whichever state the third toggle reached.
    EXPECT_EQ (main->getStatusText(), main->isCountInEnabled() ? "Count-in: on (4-beat pre-roll before recording)"
                                                                : "Count-in: off (recording starts immediately)");
}
} // namespace zarpo

namespace zarpo
{
// Live notes arrive on the message thread while the clock thread plays the same graph: the
// routing shares the clock's lock, which a thread checker run of this test proves.
TEST (LiveInputWhilePlaying, NotesRouteWhileTheClockRuns)
{
    testing::TempHome home;
    testing::ScopedLookAndFeel lookAndFeel;
    MainComponent main;
    auto& project = *main.getProject();
    auto* pattern = dynamic_cast<Pattern*> (project.addNode (std::make_unique<Pattern>()));
    for (double beat : { 0.0, 0.5, 1.0, 1.5 })
        pattern->addNote ({ beat, 0.25, 60 });
    auto* synth = dynamic_cast<PluginNode*> (project.addNode (std::make_unique<PluginNode>()));
    synth->track = project.getEdit()->insertNewAudioTrack();
    auto* input = dynamic_cast<MidiInputNode*> (project.addNode (std::make_unique<MidiInputNode>()));
    ASSERT_TRUE (project.connectNodes (pattern, synth));
    // Pattern and input feed the same synth, so the clock's notes and the live ones meet in one
    // queue.
    ASSERT_TRUE (project.connectNodes (input, synth));
    main.getCanvas()->addNode (pattern);
    main.getCanvas()->selectNode (main.getCanvas()->findNodeComponentForNode (pattern));

    project.play();
    for (int i = 0; i < 400; ++i)
    {
        main.midiNoteReceived (48 + i % 24, 0.7f, i % 2 == 0, 1 + i % 3);
        main.midiCCReceived (74, i % 128, 2);
        // Drained on each pass so that the queue does not build up over the loop.
        juce::MidiBuffer drained;
        synth->track->getLiveMidiQueue().drainInto (drained, 0);
    }
    project.stop();
    // Every note event on channels 1 to 3 counts once, 200 note-ons and 200 note-offs; the 400
    // controller messages add nothing.
    EXPECT_EQ (input->getActivityCounter(), 400);
}
} // namespace zarpo
