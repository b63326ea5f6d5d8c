/*
 * Note events are fed to a MidiOutputNode and the MIDI messages it sends are compared as short
 * texts. A fake device stores the messages in a record shared with the test, so they can still be
 * read once the node and its device are gone. In plain mode notes go out on the node's own
 * channel; with MPE on, each sounding note gets a member channel from 2 to 16. Further tests cover
 * resets, the host sink, devices that cannot be opened, saved settings and a note path free of
 * allocations.
 */
#include "composition/MidiOutputNode.h"
#include "core/Logger.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <limits>

#include <unistd.h>

using zarpo::MidiOutputNode;
using zarpo::NoteEvent;

namespace
{
/** The messages a fake device was sent, shared with the test after the node owns the device. */
struct SentMessages
{
    std::vector<juce::MidiMessage> messages;

    /** Short text per message: "on 3 60 63", "off 3 60", "cc 1 101 0", "pw 2 8192", "at 2 60 63", "cp 2 10". */
    juce::StringArray describe() const
    {
        juce::StringArray out;
        for (const auto& m : messages)
        {
            const auto ch = juce::String (m.getChannel()) + " ";
            // Passing true makes a note-on of velocity 0 count as a note-on. It has to come before
            // isNoteOff, which would also claim such a message and hide a wrong velocity byte as
            // "off".
            if (m.isNoteOn (true))
                out.add ("on " + ch + juce::String (m.getNoteNumber()) + " " + juce::String (m.getVelocity()));
            else if (m.isNoteOff())
                out.add ("off " + ch + juce::String (m.getNoteNumber()));
            else if (m.isController())
                out.add ("cc " + ch + juce::String (m.getControllerNumber()) + " " + juce::String (m.getControllerValue()));
            else if (m.isPitchWheel())
                out.add ("pw " + ch + juce::String (m.getPitchWheelValue()));
            else if (m.isAftertouch())
                out.add ("at " + ch + juce::String (m.getNoteNumber()) + " " + juce::String (m.getAfterTouchValue()));
            else if (m.isChannelPressure())
                out.add ("cp " + ch + juce::String (m.getChannelPressureValue()));
            else
                out.add ("other");
        }
        return out;
    }

    // Empties the record after describing it, so the next check sees only what was sent since.
    juce::String take()
    {
        auto text = describe().joinIntoString (",");
        messages.clear();
        return text;
    }
};

// Shares ownership of the record, as the device itself belongs to the node and goes away with it.
class CaptureDevice final : public zarpo::MidiOutputDevice
{
public:
    explicit CaptureDevice (std::shared_ptr<SentMessages> s) : sent (std::move (s)) {}
    void sendMessageNow (const juce::MidiMessage& m) override { sent->messages.push_back (m); }

private:
    std::shared_ptr<SentMessages> sent;
};

/** A node on a capture device called "fake"; identifiers starting with "broken" cannot be opened. */
struct CapturedNode
{
    CapturedNode()
    {
        // Room taken in advance keeps push_back from allocating while the note path is being
        // measured.
        sent->messages.reserve (4096);
        // The opener holds this object's address, so a CapturedNode must stay where it was built
        // and not be copied or moved.
        node.deviceOpener = [this] (const juce::String& identifier) -> std::unique_ptr<zarpo::MidiOutputDevice>
        {
            ++openCount;
            if (identifier.startsWith ("broken"))
                return {};
            return std::make_unique<CaptureDevice> (sent);
        };
    }

    void open (const juce::String& identifier = "fake")
    {
        node.setDeviceIdentifier (identifier);
        // Drops what the switch of device itself sent, so tests start from an empty record.
        sent->messages.clear();
    }

    void play (int pitch, float velocity, bool on = true, float bend = 0.0f)
    {
        NoteEvent e;
        e.note.pitch = pitch;
        e.note.velocity = velocity;
        e.note.pitchBend = bend;
        e.noteOn = on;
        node.receiveNoteEvent (e);
    }

    // Declared before node, so it is destroyed after it: the node still sends messages while it is
    // being destroyed.
    std::shared_ptr<SentMessages> sent = std::make_shared<SentMessages>();
    int openCount = 0;
    MidiOutputNode node;
};

/** Captures what is written to standard error (where WARN lines go) while alive. */
class StandardErrorCapture
{
public:
    StandardErrorCapture()
    {
        // Text still buffered goes to the real standard error before descriptor 2 is pointed at
        // the temporary file. Working on the descriptor catches output whichever way it is
        // written.
        std::fflush (stderr);
        saved = ::dup (2);
        ::dup2 (::fileno (file), 2);
    }

    ~StandardErrorCapture()
    {
        // Descriptor 2 gets its old target back before the temporary file is closed.
        restore();
        std::fclose (file);
    }

    /** Lines written so far that contain the fragment. */
    int countLines (const juce::String& fragment)
    {
        std::fflush (stderr);
        // Descriptor 2 is a duplicate of the file's own and shares its position, so reading moves
        // the place where the next warning would land; the seek to the end below puts it back.
        std::rewind (file);
        juce::MemoryOutputStream text;
        char buffer[512];
        size_t n = 0;
        while ((n = std::fread (buffer, 1, sizeof (buffer), file)) > 0)
            text.write (buffer, n);
        std::fseek (file, 0, SEEK_END);

        int count = 0;
        for (const auto& line : juce::StringArray::fromLines (text.toString()))
            if (line.contains (fragment))
                ++count;
        return count;
    }

private:
    void restore()
    {
        // A negative value means there is nothing to put back, which also makes a second call
        // harmless.
        if (saved < 0)
            return;
        std::fflush (stderr);
        ::dup2 (saved, 2);
        ::close (saved);
        saved = -1;
    }

    std::FILE* file = std::tmpfile();
    int saved = -1;
};
} // namespace

TEST (MidiOutputNode, PlainModeSendsOnTheNodesChannelWithRoundedBytes)
{
    struct Case { const char* name; float velocity, aftertouch, pressure, slide; const char* expected; };
    // Values are scaled by 127 and rounded: 0.5 gives 63.5 and so 64, 0.25 gives 31.75 and so 32.
    // Key pressure, channel pressure and slide (controller 74) are sent only when they are not 0,
    // while velocity never drops below 1, because a note-on of velocity 0 means note-off.
    const Case cases[] = {
        { "half velocity", 0.5f, 0, 0, 0, "on 3 60 64" },
        { "the smallest step is not a note-off", 1.0f / 127.0f, 0, 0, 0, "on 3 60 1" },
        { "velocity 0 still sounds", 0.0f, 0, 0, 0, "on 3 60 1" },
        { "full velocity", 1.0f, 0, 0, 0, "on 3 60 127" },
        { "velocity above 1 clamps", 1.8f, 0, 0, 0, "on 3 60 127" },
        { "NaN velocity is the smallest step", std::numeric_limits<float>::quiet_NaN(), 0, 0, 0, "on 3 60 1" },
        { "key pressure and slide, no channel pressure", 1.0f, 0.5f, 0.0f, 1.0f, "on 3 60 127,at 3 60 64,cc 3 74 127" },
        { "all three in order", 0.5f, 0.5f, 0.25f, 0.5f, "on 3 60 64,at 3 60 64,cp 3 32,cc 3 74 64" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        CapturedNode n;
        n.node.midiChannel = 3;
        n.open();
        NoteEvent e;
        e.note.pitch = 60;
        e.note.velocity = c.velocity;
        e.note.aftertouch = c.aftertouch;
        e.note.pressure = c.pressure;
        e.note.slide = c.slide;
        e.note.channel = 9;                     // the event's own channel is not used
        n.node.receiveNoteEvent (e);
        EXPECT_EQ (n.sent->take(), c.expected);

        n.play (60, 0.0f, false);
        EXPECT_EQ (n.sent->take(), "off 3 60");
        // The note-on and the note-off both count.
        EXPECT_EQ (n.node.getActivityCounter(), 2);
    }
}

TEST (MidiOutputNode, EveryVelocityByteGoesOutAsItCameIn)
{
    CapturedNode n;
    n.node.midiChannel = 1;
    n.open();
    // byte / 127.0f * 127 can land just under the whole number, so cutting off the fraction
    // instead of rounding could send one less.
    for (int byte = 1; byte <= 127; ++byte)
    {
        n.play (60, (float) byte / 127.0f);
        EXPECT_EQ (n.sent->take(), "on 1 60 " + juce::String (byte));
        n.play (60, 0.0f, false);
        n.sent->take();
    }
}

TEST (MidiOutputNode, NoteOffGoesToTheChannelItsNoteOnUsed)
{
    CapturedNode n;
    n.node.midiChannel = 2;
    n.open();
    n.play (60, 1.0f);
    // Changed while 60 is sounding; sending its note-off to channel 5 would leave the note hanging
    // on channel 2.
    n.node.midiChannel = 5;
    n.play (60, 0.0f, false);
    n.play (61, 0.0f, false);                   // never started: the current channel
    EXPECT_EQ (n.sent->take(), "on 2 60 127,off 2 60,off 5 61");
}

TEST (MidiOutputNode, ResetReleasesSoundingPitchesInAscendingOrder)
{
    CapturedNode n;
    n.node.midiChannel = 4;
    n.open();
    n.play (64, 1.0f);
    n.play (60, 1.0f);
    n.play (64, 1.0f);                          // again, without a note-off first
    n.sent->messages.clear();
    n.node.reset();
    // Pitch 64 was started twice but is released once. Controller 123, all notes off, follows the
    // releases and is sent even when nothing sounds, as the second reset shows.
    EXPECT_EQ (n.sent->take(), "off 4 60,off 4 64,cc 4 123 0");
    n.node.reset();
    EXPECT_EQ (n.sent->take(), "cc 4 123 0");
}

TEST (MidiOutputNode, MpeTakesTheLowestFreeMemberChannelAndReusesReleasedOnes)
{
    CapturedNode n;
    n.open();
    n.node.setMpeEnabled (true);
    n.sent->messages.clear();

    n.play (60, 1.0f);
    n.play (62, 1.0f);
    n.play (64, 1.0f, true, 0.5f);
    // The pitch wheel goes out before the note-on, so the note starts at its bent pitch. A bend of
    // 0.5 is 8192 + 4096 = 12288.
    EXPECT_EQ (n.sent->take(), "pw 2 8192,on 2 60 127,pw 3 8192,on 3 62 127,pw 4 12288,on 4 64 127");

    n.play (62, 0.0f, false);
    n.play (67, 0.5f);
    // Channel 3 has just been released and is lower than the unused 5, so the new note takes it.
    EXPECT_EQ (n.sent->take(), "off 3 62,pw 3 8192,on 3 67 64");

    n.play (67, 1.0f);                          // repeated: released on its old channel first
    EXPECT_EQ (n.sent->take(), "off 3 67,pw 3 8192,on 3 67 127");

    n.play (99, 0.0f, false);                   // not sounding: nothing sent, still counted
    EXPECT_EQ (n.sent->take(), "");
    // Three starts, a release, a start, the repeated start and the release of the silent 99 make
    // seven.
    EXPECT_EQ (n.node.getActivityCounter(), 7);
}

TEST (MidiOutputNode, MpeDropsTheSixteenthOverlappingNote)
{
    CapturedNode n;
    n.open();
    n.node.setMpeEnabled (true);
    // Fifteen notes take up the member channels 2 to 16, leaving none for the next.
    for (int i = 0; i < 15; ++i)
        n.play (40 + i, 1.0f);
    n.sent->messages.clear();
    n.play (80, 1.0f);
    EXPECT_EQ (n.sent->take(), "");
    // The dropped note is not counted.
    EXPECT_EQ (n.node.getActivityCounter(), 15);

    n.node.reset();
    const auto text = n.sent->describe();
    EXPECT_EQ (text[0], "off 2 40");
    EXPECT_EQ (text[14], "off 16 54");
    EXPECT_EQ (text[15], "cc 2 123 0");
    EXPECT_EQ (text[16], "pw 2 8192");
    // Fifteen note-offs come first, then two messages for each of the fifteen member channels: all
    // notes off and a centred pitch wheel.
    EXPECT_EQ (text.size(), 15 + 30);
    n.sent->messages.clear();
    n.play (80, 1.0f);                          // the pool is whole again
    EXPECT_EQ (n.sent->take(), "pw 2 8192,on 2 80 127");
}

TEST (MidiOutputNode, PitchWheelFollowsTheBendFraction)
{
    struct Case { float bend; int range; int expected; };
    // A full upward bend would be 8192 + 8192 = 16384, one more than 14 bits hold, so it ends at
    // 16383. The range does not affect the result: 0.5 gives 12288 for 48, 2 and even 0. NaN
    // counts as no bend.
    const Case cases[] = {
        { 1.0f, 48, 16383 }, { -1.0f, 48, 0 }, { 0.0f, 48, 8192 }, { 0.5f, 48, 12288 },
        { 0.5f, 2, 12288 }, { 3.0f, 48, 16383 }, { -7.0f, 48, 0 }, { 0.5f, 0, 12288 },
        { std::numeric_limits<float>::quiet_NaN(), 48, 8192 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.bend) + " over " + juce::String (c.range));
        EXPECT_EQ (MidiOutputNode::pitchWheelForBend (c.bend, c.range), c.expected);
    }
}

TEST (MidiOutputNode, TurningMpeOnResetsInPlainModeThenSendsTheConfiguration)
{
    CapturedNode n;
    n.node.midiChannel = 2;
    n.open();
    n.play (62, 1.0f);
    n.sent->messages.clear();

    n.node.setMpeEnabled (true);
    const auto text = n.sent->describe();
    // Two messages of the plain-mode reset on channel 2 come first, then the configuration: three
    // controllers on each of 16 channels.
    ASSERT_EQ (text.size(), 2 + 48);
    EXPECT_EQ (text[0], "off 2 62");
    EXPECT_EQ (text[1], "cc 2 123 0");
    // Controllers 101 and 100 select a registered parameter and 6 sets its value. On channel 1
    // that is parameter 6, announcing 15 member channels; on the others it is parameter 0, the
    // pitch bend range.
    EXPECT_EQ (text.joinIntoString (",", 2, 6), "cc 1 101 0,cc 1 100 6,cc 1 6 15,cc 2 101 0,cc 2 100 0,cc 2 6 48");
    EXPECT_EQ (text[49], "cc 16 6 48");

    n.sent->messages.clear();
    n.node.setMpeEnabled (true);                // unchanged: nothing
    EXPECT_EQ (n.sent->take(), "");
}

TEST (MidiOutputNode, OpeningADeviceWithMpeOnSendsTheConfiguration)
{
    CapturedNode n;
    n.node.setMpeEnabled (true);                // no output: nothing to send yet
    // Set before the device is opened, so the configuration sent on opening has to carry 24 and
    // not the default 48.
    n.node.mpePitchBendRange = 24;
    n.node.setDeviceIdentifier ("fake");
    const auto text = n.sent->describe();
    ASSERT_EQ (text.size(), 48);
    EXPECT_EQ (text[47], "cc 16 6 24");
}

TEST (MidiOutputNode, HostIdentifierSendsThroughTheHostSinkOnly)
{
    SentMessages host;                          // outlives the node, which resets into it when destroyed
    CapturedNode n;
    n.open ("#host");
    EXPECT_FALSE (n.node.isOutputAvailable());
    n.play (60, 1.0f);
    // With no sink set the note goes nowhere, and a note that was not sent is not counted.
    EXPECT_EQ (n.node.getActivityCounter(), 0);

    n.node.hostSink = [&host] (const juce::MidiMessage& m) { host.messages.push_back (m); };
    EXPECT_TRUE (n.node.isOutputAvailable());
    n.play (60, 1.0f);
    EXPECT_EQ (host.take(), "on 1 60 127");
    EXPECT_EQ (n.sent->take(), "");
    EXPECT_EQ (n.node.getActivityCounter(), 1);
}

TEST (MidiOutputNode, UnopenableDeviceLeavesTheNodeSilentWithOneWarning)
{
    // Starts capturing before the node tries any device.
    StandardErrorCapture errors;
    CapturedNode n;
    // A fresh name on each run ties the counted log lines to this device alone.
    const juce::String device = "broken-" + juce::Uuid().toString();
    n.node.setMpeEnabled (true);
    n.node.setDeviceIdentifier (device);
    EXPECT_FALSE (n.node.isOutputAvailable());
    n.play (60, 1.0f);
    n.node.reset();
    EXPECT_EQ (n.node.getActivityCounter(), 0);
    EXPECT_EQ (n.sent->take(), "");

    n.node.openDevice();                        // retried (a project load), not warned again
    n.node.setState (n.node.getState());
    // setDeviceIdentifier, openDevice and setState each try to open the device once, yet only the
    // first failure is logged.
    EXPECT_EQ (n.openCount, 3);
    EXPECT_EQ (errors.countLines (device), 1);
    EXPECT_EQ (errors.countLines ("WARN"), 1);

    n.node.setDeviceIdentifier ("fake");        // another device works
    EXPECT_TRUE (n.node.isOutputAvailable());
    n.play (60, 1.0f);
    EXPECT_EQ (n.node.getActivityCounter(), 1);
}

TEST (MidiOutputNode, SavedTreeWritesMpeSettingsOnlyWhenNotDefault)
{
    CapturedNode n;
    auto tree = n.node.getState();
    EXPECT_FALSE (tree.hasProperty ("mpeEnabled"));
    EXPECT_FALSE (tree.hasProperty ("mpePitchBendRange"));
    EXPECT_FALSE (tree.hasProperty ("nodeType"));
    EXPECT_EQ (tree["deviceIdentifier"].toString(), "");
    EXPECT_EQ ((int) tree["midiChannel"], 1);

    n.node.midiChannel = 7;
    n.node.mpePitchBendRange = 12;
    n.node.setMpeEnabled (true);
    n.open ("fake");
    // Goes through XML, where values become text, as a saved project would.
    tree = juce::ValueTree::fromXml (*n.node.getState().createXml());

    CapturedNode loaded;
    loaded.node.setState (tree);
    EXPECT_EQ (loaded.node.getDeviceIdentifier(), "fake");
    EXPECT_TRUE (loaded.node.isOutputAvailable());     // opened by setState
    EXPECT_TRUE (loaded.node.isMpeEnabled());
    EXPECT_EQ (loaded.node.midiChannel.load(), 7);
    EXPECT_EQ (loaded.node.mpePitchBendRange.load(), 12);
    // The record was not cleared after loading, so 48 also shows that the configuration went out
    // once and not twice.
    EXPECT_EQ (loaded.sent->describe().size(), 48);   // the configuration for the opened device
    EXPECT_TRUE (loaded.node.getState().isEquivalentTo (n.node.getState()));
}

TEST (MidiOutputNode, OutOfRangeSavedValuesAreKeptButNeverSentAsBadBytes)
{
    CapturedNode n;
    juce::ValueTree tree ("CompositionNode");
    tree.setProperty ("type", 10, nullptr);
    tree.setProperty ("deviceIdentifier", "fake", nullptr);
    tree.setProperty ("midiChannel", 40, nullptr);
    tree.setProperty ("mpePitchBendRange", 900, nullptr);
    n.node.setState (tree);
    EXPECT_EQ (n.node.midiChannel.load(), 40);
    n.sent->messages.clear();
    n.play (60, 1.0f);
    n.play (300, 1.0f);                         // no such key: ignored
    // The stored channel 40 is limited to 16 only when sending.
    EXPECT_EQ (n.sent->take(), "on 16 60 127");

    n.node.setMpeEnabled (true);
    for (const auto& m : n.sent->messages)
        EXPECT_LE (m.getRawData()[2], 127);
}

TEST (MidiOutputNode, DestroyingTheNodeSilencesItsNotes)
{
    auto sent = std::make_shared<SentMessages>();
    {
        // Built without CapturedNode, so that the end of this block destroys the node while the
        // record lives on.
        MidiOutputNode node;
        node.deviceOpener = [sent] (const juce::String&) { return std::make_unique<CaptureDevice> (sent); };
        node.setDeviceIdentifier ("fake");
        NoteEvent e;
        e.note.pitch = 50;
        node.receiveNoteEvent (e);
        sent->messages.clear();
    }
    // The note-off is sent once but controller 123 twice, as two resets in a row would do: by the
    // second one nothing is left sounding.
    EXPECT_EQ (sent->describe().joinIntoString (","), "off 1 50,cc 1 123 0,cc 1 123 0");
}

TEST (MidiOutputNode, NotePathAllocatesNothing)
{
    CapturedNode n;
    n.open();
    n.node.setMpeEnabled (true);
    n.sent->messages.clear();
    NoteEvent e;
    e.note.aftertouch = 0.3f;
    e.note.slide = 0.2f;
    // Counting starts only now, after the device is open and the configuration sent, as those
    // steps may allocate.
    zarpo::testing::ScopedAllocationCount allocations;
    for (int i = 0; i < 200; ++i)
    {
        e.note.pitch = 40 + i % 20;
        // Twenty note-ons alternate with twenty note-offs on the same pitches. With fifteen member
        // channels, the last five notes of a round find none free, so dropped notes and releases
        // of silent ones are measured too.
        e.noteOn = (i / 20) % 2 == 0;
        n.node.receiveNoteEvent (e);
        // Cleared well below the 4096 reserved messages; clearing keeps that room, so the record
        // itself never has to grow.
        if (n.sent->messages.size() > 3000)
            n.sent->messages.clear();
    }
    EXPECT_EQ (allocations.get().total(), 0);
}
