/*
 * Plays notes into a PluginNode and compares the raw MIDI bytes it puts into its track's live
 * queue, then checks modulation, states and the saved tree. NodeOnTrack supplies an engine without
 * audio devices, one track and a node; play and release send note events in, and takeBytes empties
 * the queue and returns what arrived. The tuning mode is shared through MTSManager, and together
 * with the node's internalType it decides between one MIDI channel and a channel per note.
 * Instrument tests bind a real plug-in under a given word, since several features ask for both to
 * match.
 */
#include "composition/PluginNode.h"

#include "audio/MeliskPlugin.h"
#include "audio/TulloxPlugin.h"
#include "audio/ZarpoPluginTypes.h"
#include "core/MTSManager.h"
#include "engine/Edit.h"
#include "engine/Engine.h"
#include "engine/plugins/BuiltInPluginTypes.h"
#include "engine/plugins/ExternalPlugin.h"
#include "engine/plugins/FourOscPlugin.h"
#include "engine/plugins/VolumeAndPanPlugin.h"
#include "core/Logger.h"
#include "support/AllocationCounter.h"
#include "support/MTSState.h"
#include "support/TuningFiles.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <utility>
#include <vector>

using zarpo::MTSManager;
using zarpo::MTSMode;
using zarpo::NoteEvent;
using zarpo::PluginNode;

namespace
{
// Both answers are false so that the engine sets up no audio hardware and the tests can run on a
// machine without any.
struct Headless : zarpo::engine::EngineBehaviour
{
    bool autoInitialiseDeviceManager() override { return false; }
    bool addSystemAudioIODeviceTypes() override { return false; }
};

using Bytes = std::vector<int>;   // every message's bytes, one after the other

/** One node on one track of a device-less engine; what the node injects is read back as bytes. */
struct NodeOnTrack
{
    // The track belongs to the edit, so node.track is a plain pointer that is valid as long as
    // edit is. The name Synth is read back later as holdingTrackName.
    NodeOnTrack()
    {
        zarpo::engine::registerBuiltInInstrumentsAndEffects (engine.getPluginManager());
        edit = zarpo::engine::Edit::createEmpty (engine, {});
        track = edit->insertNewAudioTrack();
        track->setName ("Synth");
        node.track = track;
    }

    /** Master mode with a keyboard mapping of equal temperament from note 60, tuned to
        (note 60 + semitones) at note 60, that leaves the key leftOut unmapped (none when -1). */
    void loadMasterTuning (double semitones, int leftOut = -1)
    {
        // The head of a keyboard mapping: it repeats every 12 keys, covers notes 0 to 127 and is
        // centred on note 60, which is also the reference note. Then follow the frequency of that
        // note, the scale degree of the octave and one degree for each key, with x for an unmapped
        // one.
        juce::String text ("12\n0\n127\n60\n60\n");
        // Half a semitone multiplies 261.63 Hz by 2 to the power of 0.5 / 12, which gives about
        // 269.29 Hz.
        text << juce::String (261.6255653005986 * std::exp2 (semitones / 12.0), 10) << "\n12\n";
        // Because the mapping repeats, leaving out a key silences its whole pitch class: for 50,
        // (50 - 60 + 120) % 12 is 2, which takes out 62 as well. Adding 120 keeps the left side of
        // % from going negative for low notes.
        for (int key = 0; key < 12; ++key)
            text << (leftOut >= 0 && (leftOut - 60 + 120) % 12 == key ? juce::String ("x") : juce::String (key)) << "\n";
        auto& tuning = MTSManager::getInstance();
        tuning.setMode (MTSMode::Master);
        // A failed assertion leaves this helper and not the test that called it.
        ASSERT_TRUE (tuning.loadKBMFile (zarpo::testing::writeTuningFile (home.getFolder(), "test.kbm", text.toRawUTF8())));
    }

    // Empties the queue, so a call returns the bytes that came in since the last one. Tests also
    // call it just to discard what they do not check.
    Bytes takeBytes()
    {
        juce::MidiBuffer buffer;
        track->getLiveMidiQueue().drainInto (buffer, 0);
        Bytes bytes;
        for (const auto metadata : buffer)
            for (int i = 0; i < metadata.numBytes; ++i)
                bytes.push_back (metadata.data[i]);
        return bytes;
    }

    void play (int pitch, float velocity = 0.5f, float bend = 0.0f)
    {
        NoteEvent event;
        event.note.pitch = pitch;
        event.note.velocity = velocity;
        event.note.pitchBend = bend;
        node.receiveNoteEvent (event);
    }

    void release (int pitch)
    {
        NoteEvent event;
        event.note.pitch = pitch;
        event.noteOn = false;
        node.receiveNoteEvent (event);
    }

    // Members are built in this order and destroyed in reverse: the node goes first, then the edit
    // with its track, then the engine, while the temporary home and the tuning state outlast them.
    zarpo::testing::TempHome home;
    zarpo::testing::FreshMTSState fresh;
    zarpo::engine::Engine engine { "ZarpoTest", nullptr, std::make_unique<Headless>() };
    std::unique_ptr<zarpo::engine::Edit> edit;
    zarpo::engine::AudioTrack* track = nullptr;
    PluginNode node;
};

// Controllers 101 and 100 select a registered parameter and controller 6 sets it. Parameter 6 on
// channel 1 declares 15 member channels; parameter 0 then sets the bend range on channels 2 to 16.
// That makes 9 + 15 * 9 = 144 bytes.
Bytes mpeConfiguration (int range)
{
    Bytes b { 0xb0, 101, 0, 0xb0, 100, 6, 0xb0, 6, 15 };
    for (int c = 1; c < 16; ++c)
        for (int v : { 0xb0 | c, 101, 0, 0xb0 | c, 100, 0, 0xb0 | c, 6, range })
            b.push_back (v);
    return b;
}

// Joins the parts in order, so that an expectation can be written message by message.
Bytes concat (std::initializer_list<Bytes> parts)
{
    Bytes all;
    for (const auto& p : parts)
        all.insert (all.end(), p.begin(), p.end());
    return all;
}
} // namespace

TEST (PluginNode, SingleChannelNotesBecomeTheseBytes)
{
    // Aftertouch goes out as polyphonic key pressure (0xa0), pressure as channel pressure (0xd0)
    // and slide as controller 74, where 0.25 * 127 = 31.75 rounds to 32. In these rows a value of
    // 0 sends no message.
    struct Step { bool on; int pitch; float velocity, bend, aftertouch, pressure, slide; };
    struct Case { const char* name; std::vector<Step> steps; Bytes expected; };
    // Velocity is scaled by 127 and rounded, so 0.5 gives 63.5 and then 64. A velocity of 0 is
    // raised to 1, because MIDI reads a note-on with velocity 0 as a note-off. The wheel is sent
    // before the note-on, so the note begins at its bent pitch.
    const Case cases[] = {
        { "velocity 0.5 rounds to 64", { { true, 60, 0.5f, 0, 0, 0, 0 } }, { 0x90, 60, 64 } },
        { "velocity 1 is 127", { { true, 60, 1.0f, 0, 0, 0, 0 } }, { 0x90, 60, 127 } },
        { "velocity 0 is still a note-on, never a note-off", { { true, 60, 0.0f, 0, 0, 0, 0 } }, { 0x90, 60, 1 } },
        { "the smallest step stays the smallest step", { { true, 60, 1.0f / 127.0f, 0, 0, 0, 0 } }, { 0x90, 60, 1 } },
        { "velocity above 1 is clamped", { { true, 60, 3.0f, 0, 0, 0, 0 } }, { 0x90, 60, 127 } },
        { "retrigger ends the sounding note first",
          { { true, 60, 0.5f, 0, 0, 0, 0 }, { true, 60, 0.5f, 0, 0, 0, 0 } },
          { 0x90, 60, 64, 0x80, 60, 0, 0x90, 60, 64 } },
        { "a note-off for a silent pitch is still sent",
          { { true, 60, 0.5f, 0, 0, 0, 0 }, { false, 64, 0, 0, 0, 0, 0 } },
          { 0x90, 60, 64, 0x80, 64, 0 } },
        { "bend +1 is the top of the wheel", { { true, 60, 0.5f, 1.0f, 0, 0, 0 } }, { 0xe0, 0x7f, 0x7f, 0x90, 60, 64 } },
        { "bend -1 is the bottom of the wheel", { { true, 60, 0.5f, -1.0f, 0, 0, 0 } }, { 0xe0, 0, 0, 0x90, 60, 64 } },
        { "expression after the note-on, in order",
          { { true, 60, 0.5f, 0, 0.5f, 1.0f, 0.25f } },
          { 0x90, 60, 64, 0xa0, 60, 64, 0xd0, 127, 0xb0, 74, 32 } },
        { "a pitch outside the MIDI range is not played", { { true, 200, 0.5f, 0, 0, 0, 0 } }, {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // A fresh node and track for each row, so that a note left sounding by one row cannot
        // cause a retrigger in the next.
        NodeOnTrack t;
        for (const auto& s : c.steps)
        {
            NoteEvent e;
            e.noteOn = s.on;
            e.note.pitch = s.pitch;
            e.note.velocity = s.velocity;
            e.note.pitchBend = s.bend;
            e.note.aftertouch = s.aftertouch;
            e.note.pressure = s.pressure;
            e.note.slide = s.slide;
            t.node.receiveNoteEvent (e);
        }
        EXPECT_EQ (t.takeBytes(), c.expected);
    }
}

TEST (PluginNode, EveryVelocityByteReachesTheInstrumentAsItCameIn)
{
    NodeOnTrack t;
    for (int byte = 1; byte <= 127; ++byte)
    {
        SCOPED_TRACE (byte);
        // Dividing by 127 and scaling back must give the same byte for all 127 values. Cutting off
        // the fraction would lose one wherever the product falls just below the whole number. The
        // release at the end of the round avoids a retrigger in the next.
        t.play (60, (float) byte / 127.0f);
        const auto bytes = t.takeBytes();
        ASSERT_GE (bytes.size(), 3u);
        EXPECT_EQ (bytes[bytes.size() - 1], byte);
        t.release (60);
        t.takeBytes();
    }
}

TEST (PluginNode, MpeModeConfiguresOnceAndGivesEachNoteItsOwnChannel)
{
    NodeOnTrack t;
    t.node.internalType = "pravino";
    // A channel per note needs both an internalType such as pravino and a tuning mode other than
    // Off. With either one missing the node stays on channel 1.
    MTSManager::getInstance().setMode (MTSMode::Client);

    t.play (60);
    t.play (64);
    // The low half of the status byte counts channels from 0, so 0x91 is channel 2. Here the wheel
    // is sent even when it is centred (0, 64), since a reused channel may still hold the bend of
    // the note before.
    EXPECT_EQ (t.takeBytes(), concat ({ mpeConfiguration (48), { 0xe1, 0, 64, 0x91, 60, 64 }, { 0xe2, 0, 64, 0x92, 64, 64 } }));

    // Without a booked channel there is nowhere to send a note-off, whereas single-channel mode
    // sends one for a silent pitch as well.
    t.release (61);   // not sounding: nothing
    t.release (60);
    t.play (67);      // takes channel 2 again, the lowest free one
    EXPECT_EQ (t.takeBytes(), (Bytes { 0x81, 60, 0, 0xe1, 0, 64, 0x91, 67, 64 }));
}

TEST (PluginNode, MpePitchWheelCarriesTheRetuning)
{
    struct Case { const char* name; double retuning; float bend; int wheel; };
    // The wheel centre is 8192 and the full range 48 semitones: 0.5 / 48 * 8192 is 85.33, cut to
    // 85, hence 8277. With a bend of 0.5 the note's own 24 semitones are added first: 24.5 / 48 *
    // 8192 is 4181.33, hence 12373.
    const Case cases[] = {
        { "half a semitone up", 0.5, 0.0f, 8277 },
        { "retuning plus half the bend range", 0.5, 0.5f, 12373 },
        { "no retuning and no bend", 0.0, 0.0f, 8192 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        NodeOnTrack t;
        t.node.internalType = "pravino";
        t.loadMasterTuning (c.retuning);
        // Marks the configuration as sent already, so that the queue holds just the note's own
        // bytes.
        t.node.mpeConfigSent = true;
        t.play (60, 0.5f, c.bend);
        // The wheel value goes out as two 7-bit halves, the low one first: 8277 becomes 85 and 64.
        EXPECT_EQ (t.takeBytes(), (Bytes { 0xe1, c.wheel & 127, c.wheel >> 7, 0x91, 60, 64 }));
    }
}

TEST (PluginNode, PitchWheelValuesKeepExactStepsThatArriveAHairShort)
{
    struct Case { const char* name; double semitones; int range; int wheel; };
    // Three of 48 semitones are exactly 512 steps. A value a hair closer to zero gives 511.999...,
    // which plain truncation would turn into 511, so results that close to a whole step must count
    // as whole. A third of a step above, 512.33, still drops to 512. A range of 0, or a value that
    // is not a number, gives the centre.
    const Case cases[] = {
        { "three semitones of 48", 3.0, 48, 8704 },
        { "a hair under three", std::nextafter (3.0, 0.0), 48, 8704 },
        { "a hair under minus three", std::nextafter (-3.0, 0.0), 48, 7680 },
        { "a third of a step stays truncated", 3.0 + 48.0 / 8192.0 / 3.0, 48, 8704 },
        { "beyond the range", 60.0, 48, 16383 },
        { "below the range", -60.0, 48, 0 },
        { "no range", 3.0, 0, 8192 },
        { "not a number", std::nan (""), 48, 8192 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (zarpo::PluginNode::pitchWheelValueFor (c.semitones, c.range), c.wheel);
    }
}

TEST (PluginNode, MpeDropsFilteredNotesAndTheSixteenthSoundingNote)
{
    NodeOnTrack t;
    t.node.internalType = "pravino";
    // Note 50 has no entry in this mapping, so it is dropped before it takes a channel. The later
    // switch to Client matters, because 62 and 74 share its pitch class and would be dropped from
    // the fifteen notes too.
    t.loadMasterTuning (0.0, 50);

    t.play (50);
    EXPECT_TRUE (t.takeBytes().empty());
    MTSManager::getInstance().setMode (MTSMode::Client);

    // Fifteen notes take channels 2 to 16, since channel 1 is kept for the messages of the whole
    // zone. One more finds none free: 0 stands for no channel, and the note is dropped instead of
    // taking the channel of a sounding one.
    for (int i = 0; i < 15; ++i)
        t.play (60 + i);
    t.takeBytes();
    t.play (90);
    EXPECT_TRUE (t.takeBytes().empty());
    EXPECT_EQ (t.node.getMpeChannelForPitch (90), 0);
    EXPECT_EQ (t.node.allocateMpeChannel(), 0);
}

TEST (PluginNode, NoteOffReleasesWhereTheNoteWasBookedWhateverTheModeIsNow)
{
    {
        SCOPED_TRACE ("booked in MPE, released with tuning off");
        // The note-off follows the booking made at note-on and not the current mode. Going by the
        // mode would send it on channel 1 and leave the note hanging on channel 2.
        NodeOnTrack t;
        t.node.internalType = "pravino";
        MTSManager::getInstance().setMode (MTSMode::Client);
        t.play (60);
        t.takeBytes();
        MTSManager::getInstance().setMode (MTSMode::Off);
        t.release (60);
        EXPECT_EQ (t.takeBytes(), (Bytes { 0x81, 60, 0 }));
        EXPECT_TRUE (t.node.isMpeChannelFree (2));
    }
    {
        SCOPED_TRACE ("booked on channel 1, released with tuning on");
        // The other way round: a note booked on channel 1 is released there, even though a new
        // note would now get a channel of its own.
        NodeOnTrack t;
        t.node.internalType = "pravino";
        t.play (60);
        t.takeBytes();
        MTSManager::getInstance().setMode (MTSMode::Client);
        t.release (60);
        EXPECT_EQ (t.takeBytes(), (Bytes { 0x80, 60, 0 }));
        EXPECT_FALSE (t.node.isNoteActive (60));
    }
    {
        SCOPED_TRACE ("a hosted plug-in stays single-channel under tuning");
        // No internalType is set here, so the tuning mode alone must not bring in a channel per
        // note.
        NodeOnTrack t;
        MTSManager::getInstance().setMode (MTSMode::Client);
        t.play (60);
        EXPECT_EQ (t.takeBytes(), (Bytes { 0x90, 60, 64 }));
    }
}

TEST (PluginNode, ResetSilencesEveryChannelAndClearsTheBooks)
{
    NodeOnTrack t;
    t.node.internalType = "pravino";
    MTSManager::getInstance().setMode (MTSMode::Client);
    t.play (60);
    t.takeBytes();
    // Set by hand, so that the return to 0 is visible.
    t.node.loopPositionBeats = 2.0;

    t.node.reset();

    Bytes expected;
    // reset sends all sound off (120), all notes off (123) and a centred wheel on all 16 channels,
    // whether or not a note was booked there.
    for (int c = 0; c < 16; ++c)
        for (int v : { 0xb0 | c, 120, 0, 0xb0 | c, 123, 0, 0xe0 | c, 0, 64 })
            expected.push_back (v);
    EXPECT_EQ (t.takeBytes(), expected);
    EXPECT_FALSE (t.node.mpeConfigSent);
    EXPECT_EQ (t.node.getMpeChannelForPitch (60), 0);
    EXPECT_EQ (t.node.loopPositionBeats, 0.0);
    for (int c = 2; c <= 16; ++c)
        EXPECT_TRUE (t.node.isMpeChannelFree (c));
    // The counter still holds the one note-on: it counts the notes that came in, unlike Pattern's,
    // which falls back to 0 as the notes end.
    EXPECT_EQ (t.node.getActivityCounter(), 1);

    // The next tuned note sends the configuration again.
    t.play (62);
    // 144 bytes of configuration, three for the wheel and three for the note-on. If reset left
    // mpeConfigSent set, only the last 6 would arrive, and an instrument that lost its settings
    // would bend by the wrong range.
    EXPECT_EQ (t.takeBytes().size(), mpeConfiguration (48).size() + 6);
}

TEST (PluginNode, WithoutATrackOrAsAMidiEffectNothingIsInjected)
{
    NodeOnTrack t;
    // The note-on is still counted but no bytes reach the track, and the note-off leaves the count
    // alone.
    t.node.isMidiEffect = true;
    t.play (60);
    t.release (60);
    EXPECT_EQ (t.node.getActivityCounter(), 1);
    EXPECT_TRUE (t.takeBytes().empty());

    // A node without a track must accept notes, a reset and the configuration call. mpeConfigSent
    // stays false, so the configuration is still due once a track is there.
    PluginNode loose;
    NoteEvent e;
    loose.receiveNoteEvent (e);
    loose.reset();
    loose.sendMpeConfigMessage();
    EXPECT_FALSE (loose.mpeConfigSent);
    EXPECT_EQ (loose.getActivityCounter(), 1);
}

TEST (PluginNode, RawMidiPassesThroughUnchanged)
{
    NodeOnTrack t;
    // JUCE counts channels from 1, so channel 5 has the status byte 0xb4. The message keeps its
    // channel although the node's own notes would go out on channel 1.
    t.node.receiveMidiMessage (juce::MidiMessage::controllerEvent (5, 74, 99));
    EXPECT_EQ (t.takeBytes(), (Bytes { 0xb4, 74, 99 }));
}

TEST (PluginNode, LoopCallbackFollowsTheLoopLength)
{
    struct Case { const char* name; double length; int stepsUntilCall; double positionAfter; };
    // Three steps of 1.5 reach 4.5, which passes 4 in the third step and leaves 0.5. A length of 0
    // means there is no loop: the callback is not called and the position stays at 0.
    const Case cases[] = {
        { "4 beats in steps of 1.5", 4.0, 3, 0.5 },
        { "no loop length", 0.0, -1, 0.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        PluginNode node;
        node.loopLengthBeats = c.length;
        int calls = 0, firstCallStep = -1;
        // Declared outside the for loop, because the callback captures it to record the step in
        // which it was first called.
        int step = 0;
        node.onLoopComplete = [&] { if (calls++ == 0) firstCallStep = step; };
        for (step = 1; step <= 3; ++step)
            node.process (1.5);
        EXPECT_EQ (firstCallStep, c.stepsUntilCall);
        EXPECT_DOUBLE_EQ (node.loopPositionBeats, c.positionAfter);
    }
}

TEST (PluginNode, ModulatedGainAndPanReachTheTrack)
{
    NodeOnTrack t;
    // The setter reaches the volume stage at once, without waiting for process, and a process
    // without modulation leaves the value as it is.
    t.node.setGainDb (-6.0f);
    auto* volume = t.track->getVolumePlugin();
    ASSERT_NE (volume, nullptr);
    EXPECT_FLOAT_EQ (volume->getVolumeDb(), -6.0f);

    t.node.process (0.1);
    EXPECT_FLOAT_EQ (volume->getVolumeDb(), -6.0f);

    // Modulation is added to the plain value: -6 + 3 is -3 dB, while 0 - 5 is clamped to the left
    // end, -1.
    t.node.applyModulation ("gain", 3.0f);
    t.node.applyModulation ("pan", -5.0f);
    t.node.process (0.1);
    EXPECT_FLOAT_EQ (volume->getVolumeDb(), -3.0f);
    EXPECT_FLOAT_EQ (volume->getPan(), -1.0f);
}

namespace
{
/** Puts a vocal instrument on the node under its own word. */
void bindVocal (NodeOnTrack& t, const char* word = "melisk")
{
    // The type has to be registered before the cache can create it. The word is set before
    // setPlugin, because setPlugin treats a node with an internalType differently, for instance by
    // keeping its name. Passing another word lets a test bind the right instrument under the wrong
    // name.
    zarpo::registerZarpoPluginTypes (t.engine.getPluginManager());
    t.node.internalType = word;
    t.node.setPlugin (t.edit->getPluginCache().createNewPlugin (zarpo::MeliskPlugin::xmlTypeName, {}));
}

// Null when the bound plug-in is of another class or there is none, so it is called after
// bindVocal.
zarpo::MeliskPlugin* vocalOf (NodeOnTrack& t) { return dynamic_cast<zarpo::MeliskPlugin*> (t.node.plugin.get()); }
} // namespace

TEST (PluginNode, ModulationThatFallsBackToZeroWritesThePlainValueOnce)
{
    // live and setLive reach past the node to the target itself, so a row can tell whether process
    // wrote a value or left it alone.
    struct Row
    {
        const char* name;
        const char* paramId;
        std::function<void (NodeOnTrack&)> setUp;        // binds what the row needs, sets the plain value
        float modulation, modulatedValue, plainValue;
        std::function<float (NodeOnTrack&)> live;         // what the node writes into
        std::function<void (NodeOnTrack&, float)> setLive;
    };
    auto drums = [] (NodeOnTrack& t) { return dynamic_cast<zarpo::TulloxPlugin*> (t.node.plugin.get()); };
    // modulatedValue is the plain value plus the modulation, as in 0.6 + 0.2 = 0.8 for the drum
    // level and 0.25 - 0.5 = -0.25 for the pan.
    const Row rows[] = {
        { "gain on the volume stage", "gain", [] (NodeOnTrack& t) { t.node.setGainDb (-6.0f); }, 3.0f, -3.0f, -6.0f,
          [] (NodeOnTrack& t) { return t.track->getVolumePlugin()->getVolumeDb(); },
          [] (NodeOnTrack& t, float v) { t.track->getVolumePlugin()->setVolumeDb (v); } },
        { "pan on the volume stage", "pan", [] (NodeOnTrack& t) { t.node.setPan (0.25f); }, -0.5f, -0.25f, 0.25f,
          [] (NodeOnTrack& t) { return t.track->getVolumePlugin()->getPan(); },
          [] (NodeOnTrack& t, float v) { t.track->getVolumePlugin()->setPan (v); } },
        { "drum synth master level", "masterLevel",
          [] (NodeOnTrack& t)
          {
              zarpo::registerZarpoPluginTypes (t.engine.getPluginManager());
              t.node.internalType = "tullox";
              t.node.setPlugin (t.edit->getPluginCache().createNewPlugin (zarpo::TulloxPlugin::xmlTypeName, {}));
              t.node.setParamValue ("masterLevel", 0.6f);
          },
          0.2f, 0.8f, 0.6f, [drums] (NodeOnTrack& t) { return drums (t)->masterLevel.load(); },
          [drums] (NodeOnTrack& t, float v) { drums (t)->masterLevel = v; } },
        { "vocal formant shift", "formantShift", [] (NodeOnTrack& t) { bindVocal (t); t.node.setParamValue ("formantShift", 0.25f); },
          0.5f, 0.75f, 0.25f, [] (NodeOnTrack& t) { return vocalOf (t)->formantShift.load(); },
          [] (NodeOnTrack& t, float v) { vocalOf (t)->formantShift = v; } },
        { "vocal vowel blend, the last of its six", "vowelBlend", [] (NodeOnTrack& t) { bindVocal (t); t.node.setParamValue ("vowelBlend", 0.4f); },
          0.3f, 0.7f, 0.4f, [] (NodeOnTrack& t) { return vocalOf (t)->vowelBlend.load(); },
          [] (NodeOnTrack& t, float v) { vocalOf (t)->vowelBlend = v; } },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        NodeOnTrack t;
        row.setUp (t);
        // Asked after setUp, since an instrument's parameters are not there before the node is
        // bound to it.
        ASSERT_NE (t.node.findParam (row.paramId), nullptr);

        // Never modulated: what an editor set stays.
        row.setLive (t, -0.1f);
        // -0.1 is neither the plain nor the modulated value of any row, so finding it again means
        // that process did not write.
        t.node.process (0.01);
        EXPECT_NEAR (row.live (t), -0.1f, 1.0e-5f);

        t.node.applyModulation (row.paramId, row.modulation);
        t.node.process (0.01);
        EXPECT_NEAR (row.live (t), row.modulatedValue, 1.0e-5f);

        // The route goes: the plain value comes back once ...
        t.node.applyModulation (row.paramId, 0.0f);
        t.node.process (0.01);
        EXPECT_NEAR (row.live (t), row.plainValue, 1.0e-5f);

        // ... and is not written again, nor for a modulation within the threshold.
        row.setLive (t, -0.1f);
        t.node.process (0.01);
        // 1e-8 counts as no modulation. Otherwise a route resting near zero would keep overwriting
        // what an editor sets.
        t.node.applyModulation (row.paramId, 1.0e-8f);
        t.node.process (0.01);
        EXPECT_NEAR (row.live (t), -0.1f, 1.0e-5f);
    }
}

TEST (PluginNode, ADrumNodeWritesItsLivePatchOrElseItsStashAheadOfTheCustomSamples)
{
    NodeOnTrack t;
    zarpo::registerZarpoPluginTypes (t.engine.getPluginManager());
    auto makeDrums = [&t] { return t.edit->getPluginCache().createNewPlugin (zarpo::TulloxPlugin::xmlTypeName, {}); };
    juce::ValueTree stash ("TulloxPatch");
    // 0.1 differs from the 0.7 set on a live plug-in below, so the two patches cannot be mistaken
    // for each other.
    stash.setProperty ("masterLevel", 0.1, nullptr);

    // Without a live drum synth the stash is all the node has of its sound: it is written back.
    enum class Writes { live, stash, nothing };
    struct Row { const char* name; const char* word; std::function<zarpo::engine::Plugin::Ptr()> plugin; Writes writes; };
    // The word and the class decide together. Under tullox the live patch is written if the
    // plug-in is a drum synth, and the stash if it is not or is absent. Under another word neither
    // is written, even with a drum synth bound.
    const Row rows[] = {
        { "a live drum synth", "tullox", makeDrums, Writes::live },
        { "a stash without a plug-in", "tullox", [] { return zarpo::engine::Plugin::Ptr(); }, Writes::stash },
        { "a plug-in of another class", "tullox", [&t] { return t.edit->getPluginCache().createNewPlugin ("4osc", {}); }, Writes::stash },
        { "a drum synth under another word", "melisk", makeDrums, Writes::nothing },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        PluginNode n;
        n.internalType = row.word;
        n.setPlugin (row.plugin());
        // A ValueTree is a handle to shared data, so the node gets its own copy and cannot change
        // the stash the rows compare with.
        n.stashedTulloxPatch = stash.createCopy();
        n.customSamples.push_back ({ 1, "snare", "AAAA" });
        auto* live = dynamic_cast<zarpo::TulloxPlugin*> (n.plugin.get());
        if (live != nullptr)
            live->masterLevel = 0.7f;

        const auto tree = n.getState();
        const auto patchIndex = tree.indexOf (tree.getChildWithName ("TulloxPatch"));
        // indexOf gives -1 for the invalid tree that getChildWithName returns when there is no
        // such child.
        ASSERT_EQ (patchIndex >= 0, row.writes != Writes::nothing);
        if (row.writes == Writes::nothing)
            continue;
        EXPECT_TRUE (tree.getChild (patchIndex).isEquivalentTo (row.writes == Writes::live ? live->getPatchState() : stash));
        EXPECT_LT (patchIndex, tree.indexOf (tree.getChildWithName ("CustomSamples")));
    }
}

TEST (PluginNode, AVocalNodesStatesAreItsInstrumentsLyricStates)
{
    NodeOnTrack t;
    bindVocal (t);
    auto& node = t.node;
    auto* vocal = vocalOf (t);
    EXPECT_TRUE (node.acceptsControlInput());
    EXPECT_EQ (node.getNumStates(), 1);
    // addState and duplicateState return the number of states here, whereas those of Pattern
    // return the index of the new state.
    EXPECT_EQ (node.addState(), 2) << "the new count";
    vocal->setLyricText (1, "hello");
    // The copy lands at index 2, so hello now stands at 1 and 2. Deleting state 0 further down
    // moves both one place forward, which is why it is then found at 0.
    EXPECT_EQ (node.duplicateState (1), 3);
    EXPECT_EQ (node.getActiveStateIndex(), 1) << "the duplicated state stays active";
    EXPECT_EQ (vocal->getLyricText (2), "hello");
    node.setActiveState (2);
    EXPECT_EQ (vocal->getActiveStateIndex(), 2);
    node.deleteState (0);
    EXPECT_EQ (node.getNumStates(), 2);
    EXPECT_EQ (vocal->getLyricText (0), "hello");
    while (node.getNumStates() < 16)
        node.addState();
    // At the limit both calls return the unchanged count, 16, and not -1. A caller therefore has
    // to compare with the count before to learn whether a state was added.
    EXPECT_EQ (node.addState(), 16);
    EXPECT_EQ (node.duplicateState (0), 16);

    // The same instrument under another word, or another instrument under this one: no states.
    struct Row { const char* name; std::function<void (NodeOnTrack&)> bind; };
    // The word melisk and a vocal plug-in are both needed, and each row lacks one of them. The
    // node then answers -1 to adding and duplicating, ignores switching and deleting, and reports
    // one state with index 0.
    const Row rows[] = {
        { "a vocal instrument under another word", [] (NodeOnTrack& n) { bindVocal (n, "zelzel"); } },
        { "no instrument", [] (NodeOnTrack& n) { n.node.internalType = "melisk"; } },
        { "a four-oscillator synth", [] (NodeOnTrack& n) { n.node.internalType = "melisk"; n.node.setPlugin (n.edit->getPluginCache().createNewPlugin ("4osc", {})); } },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        NodeOnTrack other;
        row.bind (other);
        EXPECT_EQ (other.node.addState(), -1);
        EXPECT_EQ (other.node.duplicateState (0), -1);
        other.node.setActiveState (3);
        other.node.deleteState (0);
        EXPECT_EQ (other.node.getNumStates(), 1);
        EXPECT_EQ (other.node.getActiveStateIndex(), 0);
    }
}

TEST (PluginNode, AVocalNodeSavesItsLivePatchBetweenTheOtherInstrumentPatches)
{
    NodeOnTrack t;
    bindVocal (t);
    vocalOf (t)->setLyricText (0, "do re mi");
    t.node.customSamples.push_back ({ 1, "snare", "AAAA" });
    const auto tree = t.node.getState();
    const auto patch = tree.getChildWithName ("MeliskPatch");
    ASSERT_TRUE (patch.isValid());
    EXPECT_TRUE (patch.isEquivalentTo (vocalOf (t)->getPatchState()));
    EXPECT_LT (tree.indexOf (patch), tree.indexOf (tree.getChildWithName ("CustomSamples")));

    // restored has no plug-in, so the patch can only go into the stash, and getState must write it
    // from there. Otherwise loading and saving while the instrument is absent would lose its
    // sound.
    PluginNode restored;
    restored.setState (tree);
    EXPECT_TRUE (restored.stashedMeliskPatch.isEquivalentTo (patch));
    EXPECT_TRUE (restored.getState().getChildWithName ("MeliskPatch").isEquivalentTo (patch)) << "without a live instrument the stash is written back";
}

TEST (PluginNode, GainAndPanAreClamped)
{
    struct Case { const char* name; float gain, pan, expectedGain, expectedPan; };
    // Gain is held within -60 to 6 dB and pan within -1 to 1. The gain parameter must carry the
    // clamped value too, not the one passed in.
    const Case cases[] = {
        { "too loud, too far right", 10.0f, 2.0f, 6.0f, 1.0f },
        { "too quiet, too far left", -80.0f, -3.0f, -60.0f, -1.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        PluginNode node;
        node.setGainDb (c.gain);
        node.setPan (c.pan);
        EXPECT_EQ (node.gainDb, c.expectedGain);
        EXPECT_EQ (node.pan, c.expectedPan);
        EXPECT_EQ (node.findParam ("gain")->value, c.expectedGain);
    }
}

TEST (PluginNode, NoteInputAllocatesNothing)
{
    NodeOnTrack t;
    t.node.internalType = "pravino";
    t.node.plugin = t.edit->getPluginCache().createNewPlugin ("4osc", {});
    t.node.injectedNoteOnCount = 5;   // past the first-notes diagnostics
    // One note ahead of the count keeps first-use work out of it.
    t.play (40);
    t.release (40);
    t.takeBytes();

    // The mode changes on the message thread, outside what is counted.
    for (const auto mode : { MTSMode::Off, MTSMode::Client, MTSMode::Master })
    {
        // The trace text and the mode change come before the counter, so whatever they allocate
        // stays out.
        SCOPED_TRACE (zarpo::mtsModeToString (mode).toRawUTF8());
        MTSManager::getInstance().setMode (mode);
        zarpo::testing::ScopedAllocationCount count;
        // Twelve notes fit into the 15 channels for single notes, so none is dropped in the tuned
        // modes. The reset at the end empties the books and clears mpeConfigSent, so the next mode
        // covers sending the configuration as well.
        for (int p = 60; p < 72; ++p)
            t.play (p, 0.7f, 0.1f);
        for (int p = 60; p < 72; ++p)
            t.release (p);
        t.node.process (0.01);
        t.node.reset();
        EXPECT_EQ (count.get().total(), 0);
    }
}

TEST (PluginNode, FirstNotesDiagnosticsAllocateNothing)
{
    NodeOnTrack t;
    t.node.internalType = "pravino";
    t.node.plugin = t.edit->getPluginCache().createNewPlugin ("4osc", {});
    // Lets the logger do its first-use work before counting starts.
    zarpo::Logger::getInstance().log (zarpo::LogLevel::Info, __FILE__, __LINE__, "warm up");

    zarpo::testing::ScopedAllocationCount count;
    for (int p = 60; p < 68; ++p)   // the first notes write their Info lines, later ones none
    {
        t.play (p);
        t.release (p);
    }
    EXPECT_EQ (count.get().total(), 0);
    // Shows that all eight notes were injected, so the allocation count of 0 does not come from a
    // node that did nothing.
    EXPECT_GE (t.node.injectedNoteOnCount, 8);
}

TEST (PluginNode, FirstNotesDiagnosticsOfAHostedPluginAllocateNothing)
{
    // A hosted plug-in whose instance never arrived: its first notes log the hosted branch,
    // with the track's output device, and the third schedules the delayed level check.
    NodeOnTrack t;
    // Names a plug-in format that does not exist, so no instance can be loaded. The object must
    // still be of the hosted class, which the assertion on the cast makes sure of, since another
    // class would not lead through the hosted branch.
    juce::PluginDescription description;
    description.name = "Absent";
    description.pluginFormatName = "NoSuchFormat";
    description.fileOrIdentifier = "absent";
    t.node.plugin = t.edit->getPluginCache().createNewPlugin (zarpo::engine::ExternalPlugin::xmlTypeName, description);
    ASSERT_NE (dynamic_cast<zarpo::engine::ExternalPlugin*> (t.node.plugin.get()), nullptr);
    zarpo::Logger::getInstance().log (zarpo::LogLevel::Info, __FILE__, __LINE__, "warm up");

    zarpo::testing::ScopedAllocationCount count;
    for (int p = 60; p < 68; ++p)
    {
        t.play (p);
        t.release (p);
    }
    EXPECT_EQ (count.get().total(), 0);
    EXPECT_GE (t.node.injectedNoteOnCount, 8);
}

//==============================================================================
namespace
{
/** Keys with their values, in the order a tree must hold them; a void value is not compared. */
using Keys = std::vector<std::pair<const char*, juce::var>>;

/** Compares the properties of tree from index first on with expected, names, order and values. */
void expectKeys (const juce::ValueTree& tree, int first, const Keys& expected)
{
    // first skips the properties of the base node. A wrong count ends this helper at once, which
    // keeps the loop within the tree's properties.
    ASSERT_EQ (tree.getNumProperties() - first, (int) expected.size()) << tree.toXmlString();
    for (size_t i = 0; i < expected.size(); ++i)
    {
        const auto name = tree.getPropertyName (first + (int) i);
        EXPECT_EQ (name.toString(), expected[i].first) << "key " << i;
        const auto& value = expected[i].second;
        if (value.isDouble())   // float settings are saved widened to double
        {
            EXPECT_NEAR ((double) tree[name], (double) value, 1.0e-6) << expected[i].first;
        }
        else if (! value.isVoid())
        {
            // Compared as text, so that words, flags and whole numbers share one path.
            EXPECT_EQ (tree[name].toString(), value.toString()) << expected[i].first;
        }
    }
}

// Returns the types in order, because the position of a child is part of what is compared.
std::vector<juce::String> childNames (const juce::ValueTree& tree)
{
    std::vector<juce::String> names;
    for (const auto& child : tree)
        names.push_back (child.getType().toString());
    return names;
}
} // namespace

TEST (PluginNode, FreshNodeSavesTheBareTree)
{
    PluginNode node;
    EXPECT_EQ (node.name, "Plugin");
    EXPECT_EQ (node.getNumStates(), 1);
    EXPECT_FALSE (node.acceptsControlInput());
    EXPECT_EQ (node.getInputSignalType(), zarpo::CompositionNode::SignalType::Midi);
    EXPECT_EQ (node.getOutputSignalType(), zarpo::CompositionNode::SignalType::Audio);
    EXPECT_EQ (node.getPluginName(), "No Plugin");

    const auto tree = node.getState();
    EXPECT_EQ (tree["nodeType"].toString(), "Plugin");
    EXPECT_EQ (tree["pluginIdentifier"].toString(), "");
    EXPECT_EQ ((double) tree["nodeGainDb"], 0.0);
    EXPECT_EQ ((double) tree["nodePan"], 0.0);
    // These keys are left out while their settings are at the defaults, whereas gain and pan are
    // written even when they are 0.
    for (auto* key : { "internalType", "effect", "midiEffect", "mpePitchBendRange", "pluginLoopLength" })
        EXPECT_FALSE (tree.hasProperty (key)) << key;
    // Calls the base version by name, so the comparison shows that a bare plug-in node adds no
    // children of its own.
    EXPECT_EQ (tree.getNumChildren(), node.CompositionNode::getState().getNumChildren());
}

TEST (PluginNode, SavedTreesRoundTripUnchanged)
{
    NodeOnTrack t;
    auto makePravino = [&t] (PluginNode& n)
    {
        // internalType has to be set before setPlugin: without it the node would be treated as a
        // hosted plug-in and take over the plug-in's name, which would change the saved tree.
        n.internalType = "pravino";
        n.setPlugin (t.edit->getPluginCache().createNewPlugin ("4osc", {}));
        n.setGainDb (-3.5f);
        // 24 and 8 differ from the defaults 48 and 4, with which the two keys would not be saved
        // at all.
        n.mpePitchBendRange = 24;
        n.loopLengthBeats = 8.0;
    };
    auto makeEffect = [&t] (PluginNode& n)
    {
        n.internalType = "reverb";
        n.isEffect = true;
        n.setPlugin (t.edit->getPluginCache().createNewPlugin ("reverb", {}));
        n.setPan (0.25f);
    };
    auto makeMidiEffect = [&t] (PluginNode& n)
    {
        n.isMidiEffect = true;
        n.hostInstrumentNodeId = juce::Uuid();
        n.holdingTrack = t.track;
        n.pluginIdentifier = "LV2-Arp-1234";
        n.name = "Arp";
    };
    // The keys the node writes after the base node's own, and the children after "Parameters"
    // and "Connections", as the saved format lays them down.
    const juce::var any;
    // Presence and order are checked for these keys, but not their values: any is void, and
    // expectKeys passes over void values.
    const Keys pravinoPatchKeys {
        { "filterType", any }, { "filterFreq", any }, { "filterReso", any }, { "filterAmount", any },
        { "ampAttack", any }, { "ampDecay", any }, { "ampSustain", any }, { "ampRelease", any },
        { "filterAttack", any }, { "filterDecay", any }, { "filterSustain", any }, { "filterRelease", any },
        { "masterLevel", any }, { "voiceMode", any }, { "voices", any },
    };
    const Keys oscKeys { { "waveShape", any }, { "level", any }, { "tune", any }, { "fineTune", any }, { "pulseWidth", any } };
    const Keys reverbPatchKeys {   // the reverb's parameters at their defaults, blanks as "_"
        { "room_size", 0.5 }, { "damping", 0.5 }, { "wet_level", 0.33 }, { "dry_level", 0.4 }, { "width", 1.0 },
    };
    const juce::Uuid hostId;
    auto makeHostedMidiEffect = [&] (PluginNode& n)
    {
        // makeMidiEffect sets a newly made id, so it is replaced by one that the expected keys can
        // name.
        makeMidiEffect (n);
        n.hostInstrumentNodeId = hostId;
    };

    struct Case
    {
        const char* name;
        std::function<void (PluginNode&)> make;
        Keys keys;
        std::vector<juce::String> extraChildren;
        Keys patchKeys;          // of the first extra child
    };
    const Case cases[] = {
        { "fresh node", [] (PluginNode&) {},
          { { "nodeType", "Plugin" }, { "pluginIdentifier", "" }, { "nodeGainDb", 0.0 }, { "nodePan", 0.0 } }, {}, {} },
        { "pravino", makePravino,
          { { "nodeType", "Plugin" }, { "pluginIdentifier", "4osc" }, { "internalType", "pravino" }, { "nodeGainDb", -3.5 },
            { "nodePan", 0.0 }, { "mpePitchBendRange", 24 }, { "pluginLoopLength", 8.0 } },
          { "PravinoPatch" }, pravinoPatchKeys },
        { "built-in effect", makeEffect,
          { { "nodeType", "Plugin" }, { "pluginIdentifier", "reverb" }, { "internalType", "reverb" }, { "effect", true },
            { "nodeGainDb", 0.0 }, { "nodePan", 0.25 } },
          { "InternalEffectPatch" }, reverbPatchKeys },
        { "MIDI effect", makeHostedMidiEffect,
          { { "nodeType", "Plugin" }, { "pluginIdentifier", "LV2-Arp-1234" }, { "midiEffect", true },
            { "hostInstrumentNodeId", hostId.toString() }, { "holdingTrackName", "Synth" }, { "nodeGainDb", 0.0 }, { "nodePan", 0.0 } },
          {}, {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        PluginNode original;
        c.make (original);
        const auto saved = original.getState();

        // Taking the base tree from the same node gives the index at which the node's own keys
        // begin, so the table need not list the base keys and does not change with them.
        const auto base = original.CompositionNode::getState();
        expectKeys (saved, base.getNumProperties(), c.keys);
        auto expectedChildren = childNames (base);
        expectedChildren.insert (expectedChildren.end(), c.extraChildren.begin(), c.extraChildren.end());
        EXPECT_EQ (childNames (saved), expectedChildren);
        if (! c.extraChildren.empty())
        {
            const auto patch = saved.getChildWithName (c.extraChildren.front());
            expectKeys (patch, 0, c.patchKeys);
            // The pravino patch has one child for each oscillator. The reverb patch has none, so
            // the loop does nothing there.
            for (const auto& osc : patch)
            {
                EXPECT_EQ (osc.getType().toString(), "Osc");
                expectKeys (osc, 0, oscKeys);
            }
            if (c.extraChildren.front() == "PravinoPatch")
            {
                EXPECT_EQ (patch.getNumChildren(), 4);
            }
        }

        // Goes through the factory and not through setState directly, so the nodeType key is
        // tested as well.
        auto restored = zarpo::CompositionNode::createFromState (saved);
        ASSERT_NE (restored, nullptr);
        auto* node = dynamic_cast<PluginNode*> (restored.get());
        ASSERT_NE (node, nullptr);

        // The live plug-in and the holding track are the project's to re-attach.
        node->plugin = original.plugin;
        node->holdingTrack = original.holdingTrack;
        // Saving the restored node must give the same tree again. That catches a key that is
        // written but not read back, which the comparison with the table alone would miss.
        EXPECT_TRUE (node->getState().isEquivalentTo (saved)) << saved.toXmlString() << node->getState().toXmlString();
    }
}

TEST (PluginNode, SavedTreesHoldTheKindsOwnKeys)
{
    NodeOnTrack t;
    {
        SCOPED_TRACE ("pravino patch");
        PluginNode n;
        n.internalType = "pravino";
        n.setPlugin (t.edit->getPluginCache().createNewPlugin ("4osc", {}));
        EXPECT_EQ (n.name, "Plugin");   // a built-in node keeps its name
        EXPECT_EQ (n.pluginIdentifier, "4osc");
        const auto patch = n.getState().getChildWithName ("PravinoPatch");
        ASSERT_TRUE (patch.isValid());
        EXPECT_EQ (patch.getNumChildren(), 4);
        for (auto* key : { "filterType", "filterFreq", "filterReso", "filterAmount", "ampAttack", "ampDecay", "ampSustain",
                           "ampRelease", "filterAttack", "filterDecay", "filterSustain", "filterRelease", "masterLevel",
                           "voiceMode", "voices" })
            EXPECT_TRUE (patch.hasProperty (key)) << key;
        for (auto* key : { "waveShape", "level", "tune", "fineTune", "pulseWidth" })
            EXPECT_TRUE (patch.getChild (0).hasProperty (key)) << key;
    }
    {
        SCOPED_TRACE ("effect patch keys have no blanks");
        PluginNode n;
        n.internalType = "reverb";
        n.isEffect = true;
        n.setPlugin (t.edit->getPluginCache().createNewPlugin ("reverb", {}));
        const auto tree = n.getState();
        EXPECT_TRUE ((bool) tree["effect"]);
        // isEffect turns the input from MIDI, as on a fresh node, to audio.
        EXPECT_EQ (n.getInputSignalType(), zarpo::CompositionNode::SignalType::Audio);
        const auto patch = tree.getChildWithName ("InternalEffectPatch");
        EXPECT_TRUE (patch.hasProperty ("room_size"));
        EXPECT_FALSE (patch.hasProperty ("room size"));
    }
    {
        SCOPED_TRACE ("a MIDI effect saves its host and holding track but reads back only the host");
        PluginNode n;
        n.isMidiEffect = true;
        n.hostInstrumentNodeId = juce::Uuid();
        n.holdingTrack = t.track;
        const auto tree = n.getState();
        EXPECT_EQ (tree["holdingTrackName"].toString(), "Synth");
        // The tree holds the track's name, but a node cannot look up a track by itself, so
        // holdingTrack stays null until it is assigned from outside. Both signal types are MIDI
        // for such a node.
        PluginNode back;
        back.setState (tree);
        EXPECT_EQ (back.hostInstrumentNodeId, n.hostInstrumentNodeId);
        EXPECT_EQ (back.holdingTrack, nullptr);
        EXPECT_EQ (back.getInputSignalType(), zarpo::CompositionNode::SignalType::Midi);
        EXPECT_EQ (back.getOutputSignalType(), zarpo::CompositionNode::SignalType::Midi);
    }
    {
        SCOPED_TRACE ("a hosted plug-in renames the node");
        PluginNode n;
        n.setPlugin (t.edit->getPluginCache().createNewPlugin ("4osc", {}));
        EXPECT_EQ (n.name, "4-Osc Synth");
        // Taking the plug-in away keeps the name it gave the node; getPluginName is what reports
        // that none is bound.
        n.setPlugin (nullptr);
        EXPECT_EQ (n.name, "4-Osc Synth");
        EXPECT_EQ (n.getPluginName(), "No Plugin");
    }
}

TEST (PluginNode, LoopLengthIsSavedOnlyWhenItReallyDiffers)
{
    struct Case { const char* name; double length; bool saved; };
    // The default is 4. A difference of 0.0005 counts as none and one of 0.01 is saved, so the
    // threshold lies between them.
    const Case cases[] = { { "4.0005", 4.0005, false }, { "4.01", 4.01, true } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        PluginNode n;
        n.loopLengthBeats = c.length;
        EXPECT_EQ (n.getState().hasProperty ("pluginLoopLength"), c.saved);
    }
}

TEST (PluginNode, InstrumentParameterValuesSurviveAReload)
{
    PluginNode withParams;
    withParams.internalType = "zelzel";
    // Reading back its own tree is enough to add the parameters, because the tree names the
    // instrument through internalType. No plug-in has to be bound for that.
    withParams.setState (withParams.getState());   // adds the instrument's parameters
    ASSERT_NE (withParams.findParam ("filterFreq"), nullptr);
    withParams.setParamValue ("filterFreq", 1234.0f);
    withParams.setParamValue ("masterLevel", 0.25f);

    PluginNode reloaded;
    // reloaded starts without the instrument's parameters, so setState has to add them itself for
    // the saved values to have a place to go.
    reloaded.setState (withParams.getState());
    ASSERT_NE (reloaded.findParam ("filterFreq"), nullptr);
    EXPECT_FLOAT_EQ (reloaded.findParam ("filterFreq")->value, 1234.0f);
    EXPECT_FLOAT_EQ (reloaded.findParam ("masterLevel")->value, 0.25f);

    // Binding the plug-in afterwards adds no second copy of any parameter.
    const auto count = reloaded.getParameters().size();
    NodeOnTrack t;
    reloaded.setPlugin (t.edit->getPluginCache().createNewPlugin ("4osc", {}));
    EXPECT_EQ (reloaded.getParameters().size(), count);
    // Two parameters of the node itself, gain and pan, and 19 of the instrument.
    EXPECT_EQ (count, 2u + 19u);
}

TEST (PluginNode, DamagedTreesReadAsDefaultsOrClamped)
{
    struct Case { const char* name; const char* key; juce::var value; float gain; int range; double loop; };
    // Each row damages one key, and the other columns show the defaults 0, 48 and 4. Text reads as
    // 0 and is raised to 1, and 100000 is cut to 127. Values that are infinite or not a number
    // fall back to the default. A gain of 12 stays in gainDb while the parameter is held at 6,
    // unlike in setGainDb, which clamps both.
    const Case cases[] = {
        { "gain above the range", "nodeGainDb", 12.0, 12.0f, 48, 4.0 },
        { "text for a number", "mpePitchBendRange", "abc", 0.0f, 1, 4.0 },
        { "bend range of zero", "mpePitchBendRange", 0, 0.0f, 1, 4.0 },
        { "huge bend range", "mpePitchBendRange", 100000, 0.0f, 127, 4.0 },
        { "non-finite gain", "nodeGainDb", std::numeric_limits<double>::infinity(), 0.0f, 48, 4.0 },
        { "non-finite loop", "pluginLoopLength", std::numeric_limits<double>::quiet_NaN(), 0.0f, 48, 4.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto tree = PluginNode().getState();
        tree.setProperty (c.key, c.value, nullptr);
        PluginNode n;
        n.setState (tree);
        EXPECT_EQ (n.gainDb, c.gain);
        EXPECT_EQ (n.mpePitchBendRange, c.range);
        EXPECT_EQ (n.loopLengthBeats, c.loop);
        EXPECT_LE (n.findParam ("gain")->value, 6.0f);
    }
}

TEST (PluginNode, StashesAndSamplesStayWhenATreeHasNone)
{
    PluginNode n;
    auto tree = n.getState();
    // Adds what the tree of a fresh node does not have, so that the first load fills both the
    // stash and the sample list.
    tree.appendChild (juce::ValueTree ("PravinoPatch").setProperty ("voices", 3, nullptr), nullptr);
    juce::ValueTree samples ("CustomSamples");
    samples.appendChild (juce::ValueTree ("Sample").setProperty ("slot", 2, nullptr).setProperty ("name", "kick", nullptr), nullptr);
    tree.appendChild (samples, nullptr);
    n.setState (tree);
    ASSERT_TRUE (n.stashedPravinoPatch.isValid());
    ASSERT_EQ (n.customSamples.size(), 1u);

    // A tree without these children leaves the earlier ones in place, so setState alone does not
    // clear a stash or the samples. A caller that reuses a node for another project has to empty
    // them itself.
    n.setState (PluginNode().getState());
    EXPECT_EQ ((int) n.stashedPravinoPatch["voices"], 3);
    EXPECT_EQ (n.customSamples.size(), 1u);
}

TEST (PluginNode, ACustomSampleSlotHoldsTheLastFile)
{
    zarpo::testing::TempHome home;
    // Picks a name that is not in use, so leftovers of another run do not get in the way.
    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("samples", "");
    ASSERT_TRUE (folder.createDirectory());
    const auto a = folder.getChildFile ("a.wav"), b = folder.getChildFile ("b.wav");
    a.replaceWithText ("first");
    b.replaceWithText ("second");

    PluginNode n;
    n.setCustomSample (3, a);
    // A slot holds one sample, so the second file replaces the first instead of adding an entry.
    // The missing file adds none, which leaves one entry in all, named after the file without its
    // extension.
    n.setCustomSample (3, b);
    n.setCustomSample (4, folder.getChildFile ("missing.wav"));
    ASSERT_EQ (n.customSamples.size(), 1u);
    EXPECT_EQ (n.customSamples[0].name, "b");
    juce::MemoryBlock decoded;
    // The data is in the text form of juce::MemoryBlock, which begins with the size and is not
    // standard Base64, so the same class has to decode it.
    ASSERT_TRUE (decoded.fromBase64Encoding (n.customSamples[0].data));
    EXPECT_EQ (decoded.toString(), "second");
    folder.deleteRecursively();
}
