/*
 * Exercises the Waveform node from stepping to saving. Calls to process move four lanes through a
 * loop region measured in beats and carry out waiting start and stop commands when the node's
 * clock passes a whole beat. Loading copies a source file into a working folder shared by all
 * nodes and reads length, channels and rate from it; getState then embeds that copy as base64
 * text, and setState writes it out again under a cleaned name. Tests therefore compare file bytes
 * as well as fields, since two nodes with equal names must not overwrite each other's audio.
 */
#include "composition/Waveform.h"

#include "composition/NodeAudio.h"
#include "support/AllocationCounter.h"
#include "support/WaveFiles.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace zarpo;
using zarpo::testing::writeWaveFile;

namespace
{
/** A node whose audio sits in a fresh temporary folder. */
struct WaveformFixture : ::testing::Test
{
    zarpo::testing::ScopedTempDirectory temp;
    Waveform node;

    // Writes a stereo sine of lround (seconds * rate) frames, so 1.5 s at 8000 Hz gives 12000. The
    // second channel runs 7 samples ahead, which keeps the channels different. Equal arguments
    // describe equal audio, while another level changes the samples, and tests use this to get
    // distinct bytes under chosen names.
    juce::File makeWave (const juce::String& fileName, double seconds, float level = 0.5f, double rate = 8000.0)
    {
        const auto file = temp.getFolder().getChildFile ("sources").getChildFile (fileName);
        file.getParentDirectory().createDirectory();
        const int n = (int) std::lround (seconds * rate);
        writeWaveFile (file, 2, rate, n, [level] (int c, int i) { return level * std::sin (0.01f * (float) (i + 7 * c)); });
        return file;
    }
};

// Feeds each step to its own process call, in order, and returns where the lane ends up. Splitting
// the steps matters: a command waits or fires depending on which call passes the beat.
double laneAfter (Waveform& node, std::initializer_list<double> steps, int laneIndex = 0)
{
    for (auto d : steps)
        node.process (d);
    return node.lanes[(size_t) laneIndex].position;
}
} // namespace

TEST (Waveform, StartsAsTheEmptyLoopNode)
{
    Waveform node;
    EXPECT_EQ (node.getType(), CompositionNode::Type::Waveform);
    EXPECT_EQ (node.name, "Waveform");
    EXPECT_TRUE (node.acceptsAudioInput());
    EXPECT_EQ (node.getOutputSignalType(), CompositionNode::SignalType::Audio);
    const auto* gain = node.findParam ("gain");
    ASSERT_NE (gain, nullptr);
    EXPECT_EQ (gain->name, "Gain");
    EXPECT_FLOAT_EQ (gain->minValue, 0.0f);
    EXPECT_FLOAT_EQ (gain->maxValue, 2.0f);
    EXPECT_FLOAT_EQ (gain->value, 1.0f);
    EXPECT_DOUBLE_EQ (node.length, 4.0);
    // -1 stands for an end that isn't set; the region then runs to the node's length, as the wrap
    // at 4 beats in the lane cases shows.
    EXPECT_DOUBLE_EQ (node.sampleEnd, -1.0);
    EXPECT_DOUBLE_EQ (node.loopEnd, -1.0);
    EXPECT_DOUBLE_EQ (node.audioSampleRate, 44100.0);
    EXPECT_TRUE (node.lanes[0].enabled);
    for (int i = 1; i < Waveform::numLanes; ++i)
        EXPECT_FALSE (node.lanes[(size_t) i].enabled);

    juce::ValueTree tree ("CompositionNode");
    // The number 7 must go on selecting a Waveform, or trees that carry it would no longer load as
    // this node.
    tree.setProperty ("type", 7, nullptr);
    auto made = CompositionNode::createFromState (tree);
    ASSERT_NE (made, nullptr);
    EXPECT_NE (dynamic_cast<Waveform*> (made.get()), nullptr);
}

// Each case starts with a new node of 4 beats whose first lane is enabled, looping and at position
// 0. A stop command (2) lets the lane move until a step passes a whole beat, then disables it
// without moving it: 0.5 leaves the lane at 0.5, and the following 0.75 takes the clock to 1.25,
// so the lane stays at 0.5.
TEST (Waveform, LanesMoveWrapAndTakeCommandsAtTheWholeBeat)
{
    struct Case
    {
        const char* name;
        std::function<void (Waveform&)> setUp;
        std::initializer_list<double> steps;
        double expected;
        bool enabledAfter;
    };
    // A looping lane wraps by the region's span. Forward, 3.5 + 1.0 = 4.5 comes back to 0.5; in
    // reverse, 0 - 0.5 comes back to 3.5. With sampleEnd 3 and loopEnd 2 the span is 2, so 1.5 +
    // 1.0 = 2.5 wraps to 0.5, where an end at 3 would have left it at 2.5.
    const Case cases[] = {
        { "forward", [] (Waveform&) {}, { 0.5, 0.25 }, 0.75, true },
        { "wraps at the end of the length", [] (Waveform&) {}, { 3.5, 1.0 }, 0.5, true },
        { "reverse wraps below the start", [] (Waveform& n) { n.lanes[0].direction = 1; }, { 0.5 }, 3.5, true },
        { "direction 2 holds", [] (Waveform& n) { n.lanes[0].direction = 2; n.lanes[0].position = 1.5; }, { 0.5, 3.0 }, 1.5, true },
        { "speed scales the step", [] (Waveform& n) { n.lanes[0].speedRatio = 2.0f; }, { 0.75 }, 1.5, true },
        { "loopEnd below loopStart gives the span length",
          [] (Waveform& n) { n.loopStart = 1.0; n.loopEnd = 0.5; n.lanes[0].position = 1.0; }, { 0.25 }, 1.25, true },
        { "the smaller of sampleEnd and loopEnd ends the region",
          [] (Waveform& n) { n.sampleEnd = 3.0; n.loopEnd = 2.0; n.lanes[0].position = 1.5; }, { 1.0 }, 0.5, true },
        { "a non-looping lane runs on", [] (Waveform& n) { n.lanes[0].looping = false; }, { 3.0, 3.0 }, 6.0, true },
        { "start command at 3.9 moves by the whole delta",
          [] (Waveform& n) { n.lanes[0].enabled = false; n.lanes[0].position = 2.0; n.loopStart = 1.0; n.process (3.9);
                             // The clock stands at 3.9 when the start command is set. The 0.05
                             // step reaches 3.95 and changes nothing; the 0.2 step reaches 4.15
                             // and passes beat 4, so the lane starts from loopStart. It moves by
                             // the full 0.2 to 1.2, not by the 0.15 left after the beat, and its
                             // old position 2.0 is dropped.
                             n.lanes[0].pendingCommand = 1; },
          { 0.05, 0.2 }, 1.2, true },
        { "stop command waits for the beat",
          [] (Waveform& n) { n.lanes[0].pendingCommand = 2; }, { 0.5, 0.25 }, 0.75, true },
        { "stop command ends the lane at the beat",
          [] (Waveform& n) { n.lanes[0].pendingCommand = 2; }, { 0.5, 0.75 }, 0.5, false },
        { "zero length holds", [] (Waveform& n) { n.length = 0.0; n.lanes[0].position = 0.25; }, { 1.0, 2.0 }, 0.25, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Waveform node;
        c.setUp (node);
        EXPECT_NEAR (laneAfter (node, c.steps), c.expected, 1e-9);
        EXPECT_EQ ((bool) node.lanes[0].enabled, c.enabledAfter);
    }
}

// Lane 1 is disabled with a start command waiting, so it would switch on at a later beat if reset
// kept the command. Both lanes go back to loopStart, not to 0: the enabled lane then moves from
// 1.0 to 1.6, while the disabled one stays put.
TEST (Waveform, ResetDropsAWaitingCommandAndRewindsToTheLoopStart)
{
    Waveform node;
    node.loopStart = 1.0;
    node.lanes[1].pendingCommand = 1;
    node.process (0.5);
    node.reset();
    EXPECT_EQ ((int) node.lanes[1].pendingCommand, 0);
    node.process (0.6);   // passes beat 1 after the reset
    EXPECT_FALSE (node.lanes[1].enabled);
    EXPECT_DOUBLE_EQ (node.lanes[1].position, 1.0);
    EXPECT_NEAR (node.lanes[0].position, 1.6, 1e-12);
}

TEST (Waveform, VisualStatesDrawEnabledLanesWithinZeroToOne)
{
    Waveform node;
    node.lanes[0].looping = false;
    node.process (9.0);
    node.lanes[1].position = 2.0;   // disabled
    node.lanes[2].enabled = true;
    node.lanes[2].position = 1.0;
    const auto states = node.getLaneVisualStates();
    // The drawn value is position over length, limited to 1: lane 0 ran on to 9 / 4 = 2.25 and
    // shows 1. Lane 1 is disabled and shows 0 although its position would give 0.5, and lane 2
    // gives 1 / 4.
    EXPECT_DOUBLE_EQ (states[0], 1.0);
    EXPECT_DOUBLE_EQ (states[1], 0.0);
    EXPECT_DOUBLE_EQ (states[2], 0.25);
    node.length = 0.0;
    // A zero length gives 0 here instead of a division by zero.
    EXPECT_DOUBLE_EQ (node.getLaneVisualStates()[2], 0.0);
}

TEST (Waveform, ValuesFromAFileCannotStallTheStepAndTheStepAllocatesNothing)
{
    juce::ValueTree saved ("CompositionNode");
    saved.setProperty ("length", "1e-300", nullptr);
    juce::ValueTree laneTrees ("WaveLanes");
    laneTrees.appendChild (juce::ValueTree ("WaveLane").setProperty ("speedRatio", "3.4e38", nullptr), nullptr);
    // 1e300 is beyond the range of a float, so the lane can't hold this ratio as a finite value
    // unless it is limited on the way in.
    laneTrees.appendChild (juce::ValueTree ("WaveLane").setProperty ("enabled", true, nullptr)
                               .setProperty ("direction", 1, nullptr).setProperty ("speedRatio", 1e300, nullptr), nullptr);
    saved.appendChild (laneTrees, nullptr);
    Waveform node;
    node.setState (saved);
    ASSERT_DOUBLE_EQ (node.length, 1e-300);
    node.lanes[2].enabled = true;
    node.lanes[2].pendingCommand = 2;
    node.lanes[3].pendingCommand = 1;

    // Counting starts after setState, which may allocate, and covers only process. The 1000 steps
    // add up to about 10 beats, so the waiting start and stop commands are carried out inside the
    // counted part as well.
    zarpo::testing::ScopedAllocationCount count;
    for (int i = 0; i < 1000; ++i)
        node.process (0.01);
    EXPECT_EQ (count.get().total(), 0);
    for (const auto& lane : node.lanes)
        EXPECT_TRUE (std::isfinite ((double) lane.position));
    EXPECT_GE ((double) node.lanes[0].position, 0.0);
    EXPECT_LT ((double) node.lanes[0].position, 1e-300);
}

// The natural length is seconds * tempo / 60 beats. 3 s at 120 gives 6, as far from 4 as from 8,
// and takes 4; 6 s gives 12 and takes 8. One beat still gives 4, and 100 beats give 64. A tempo or
// duration that isn't positive leaves the length alone, here at 7.
TEST (Waveform, SnapBeatLengthTakesTheNearestLengthAndTheSmallerOnATie)
{
    struct Case { double seconds, tempo, expected; };
    const Case cases[] = { { 3.0, 120.0, 4.0 }, { 6.0, 120.0, 8.0 }, { 12.0, 120.0, 16.0 }, { 50.0, 120.0, 64.0 },
                           { 0.5, 120.0, 4.0 }, { 3.0, 0.0, 7.0 }, { 0.0, 120.0, 7.0 }, { 3.0, -10.0, 7.0 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.seconds) + " s at " + juce::String (c.tempo));
        Waveform node;
        node.lengthInSeconds = c.seconds;
        node.length = 7.0;
        node.snapBeatLength (c.tempo);
        EXPECT_DOUBLE_EQ (node.length, c.expected);
    }
}

TEST_F (WaveformFixture, ZeroCrossingIsTheNearestInTheWindowAndTheLowerOnATie)
{
    // Positive everywhere but for a negative stretch that gives crossings just before c - 3 and c + 3.
    const int n = 8000, c = 4000;
    const auto file = temp.getFolder().getChildFile ("zc.wav");
    // Samples 3998 to 4003 are negative, so the sign changes after 3997 and after 4003. Both lie 3
    // samples from 4000, and the tie goes to the lower: the result is 3997 / 8000 of the 2 beat
    // length, or 0.99925.
    writeWaveFile (file, 1, 8000.0, n, [] (int, int i) { return (i > c - 3 && i <= c + 3) ? -0.5f : 0.5f; });
    node.loadAudioFile (file);
    ASSERT_DOUBLE_EQ (node.lengthInSeconds, 1.0);
    const double len = node.length;
    const double beat = (double) c / n * len;
    EXPECT_NEAR (node.findNearestZeroCrossing (beat), (double) (c - 3) / n * len, 1e-12);

    const auto flat = temp.getFolder().getChildFile ("flat.wav");
    writeWaveFile (flat, 1, 8000.0, n, [] (int, int) { return 0.5f; });
    node.loadAudioFile (flat);
    // Without a sign change, or without audio at all, the beat comes back as it was given.
    EXPECT_DOUBLE_EQ (node.findNearestZeroCrossing (beat), beat);

    Waveform empty;
    EXPECT_DOUBLE_EQ (empty.findNearestZeroCrossing (1.25), 1.25);
}

TEST_F (WaveformFixture, LoadingCopiesTheFileUnderASafeNameAndReadsItsFacts)
{
    const auto source = makeWave ("a#b%c&d.wav", 1.5);
    // Set before the load to show that loading a file clears it. A leftover id would make getState
    // save the node as a preset and leave the new audio out.
    node.presetWaveId = "clip-1";
    node.loadAudioFile (source);
    EXPECT_EQ (node.getAudioFile().getFileName(), "a_b_c_d.wav");
    EXPECT_EQ (node.getAudioFile().getParentDirectory(), nodeaudio::getWorkingFolder());
    EXPECT_EQ (node.getAudioFile().getParentDirectory().getFileName(), "zarpo_waves");
    // Only the file on disk gets the cleaned name; the node keeps the source's own name, with # %
    // & intact and the extension removed.
    EXPECT_EQ (node.name, "a#b%c&d");
    EXPECT_TRUE (node.presetWaveId.isEmpty());
    EXPECT_DOUBLE_EQ (node.lengthInSeconds, 1.5);
    EXPECT_DOUBLE_EQ (node.length, 3.0);
    EXPECT_EQ (node.numChannels, 2);
    EXPECT_DOUBLE_EQ (node.audioSampleRate, 8000.0);
    juce::MemoryBlock a, b;
    source.loadFileAsData (a);
    node.getAudioFile().loadFileAsData (b);
    EXPECT_EQ (a, b);
}

// A load that fails must change nothing. Three ways are tried: text under an audio extension, a
// path that doesn't exist, and four bytes from memory. The node keeps its file, name and lengths,
// and no rejected data may stay behind in the working folder.
TEST_F (WaveformFixture, AFileWithoutAReaderKeepsThePreviousAudio)
{
    node.loadAudioFile (makeWave ("good.wav", 1.0));
    const auto previous = node.getAudioFile();

    const auto fake = temp.getFolder().getChildFile ("song.mp3");
    fake.replaceWithText ("these bytes are no audio of any kind");
    node.loadAudioFile (fake);
    node.loadAudioFile (temp.getFolder().getChildFile ("missing.wav"));
    node.loadFromMemory ("junk", 4, "Junk");

    EXPECT_EQ (node.getAudioFile(), previous);
    EXPECT_EQ (node.name, "good");
    EXPECT_DOUBLE_EQ (node.lengthInSeconds, 1.0);
    EXPECT_DOUBLE_EQ (node.length, 2.0);
    EXPECT_FALSE (nodeaudio::getWorkingFolder().getChildFile ("song.mp3").exists());
    EXPECT_FALSE (nodeaudio::getWorkingFolder().getChildFile ("Junk.wav").exists());
}

TEST_F (WaveformFixture, WorkingCopiesOfDifferentAudioNeverShareAFile)
{
    const auto first = makeWave ("loop.wav", 1.0, 0.5f);
    Waveform other;
    other.loadAudioFile (first);
    // The same file name in another folder, with other samples: both copies want "loop.wav" in the
    // shared working folder. The first copy is read only after the second load, so an overwrite
    // would show up.
    const auto second = temp.getFolder().getChildFile ("elsewhere").getChildFile ("loop.wav");
    second.getParentDirectory().createDirectory();
    writeWaveFile (second, 2, 8000.0, 4000, [] (int, int i) { return (i % 10) * 0.05f; });
    node.loadAudioFile (second);

    EXPECT_NE (node.getAudioFile(), other.getAudioFile());
    juce::MemoryBlock mine, theirs, original;
    node.getAudioFile().loadFileAsData (mine);
    other.getAudioFile().loadFileAsData (theirs);
    first.loadFileAsData (original);
    EXPECT_EQ (theirs, original);
    EXPECT_NE (mine, theirs);

    // The same bytes again may share the file.
    Waveform third;
    third.loadAudioFile (first);
    EXPECT_EQ (third.getAudioFile(), other.getAudioFile());
}

// Fields are moved off their starting values before saving, so one that getState or setState skips
// shows up as a default in the fresh node. The id travels with the tree too, which makes the
// restored node equal in identity and not just in content.
TEST_F (WaveformFixture, SavedTreeCarriesTheAudioAndARoundTripRestoresIt)
{
    node.loadAudioFile (makeWave ("beat.wav", 1.0));
    node.sampleStart = 0.5;
    node.sampleEnd = 1.5;
    node.loopStart = 0.25;
    node.loopEnd = 1.75;
    node.timeStretchMode = 1;
    node.outputRouting = 1;
    node.lanes[2].enabled = true;
    node.lanes[2].speedRatio = 0.5f;
    node.lanes[2].direction = 1;
    node.lanes[2].gainScale = 0.25f;
    node.lanes[3].looping = false;
    const auto tree = node.getState();
    EXPECT_EQ (tree["nodeType"].toString(), "Waveform");
    EXPECT_EQ (tree.getChildWithName ("WaveLanes").getNumChildren(), 4);
    EXPECT_EQ (tree["embeddedAudioName"].toString(), "beat");

    // base64 -d of the saved text gives the working file back.
    const auto encoded = temp.getFolder().getChildFile ("audio.b64");
    const auto decoded = temp.getFolder().getChildFile ("audio.bin");
    encoded.replaceWithText (tree["embeddedAudio"].toString());
    juce::ChildProcess base64;
    // An outside decoder checks the text, because a matching mistake in the node's own encoder and
    // decoder would cancel out in a round trip. The shell is needed for the redirection into the
    // output file.
    ASSERT_TRUE (base64.start (juce::StringArray { "sh", "-c", "base64 -d '" + encoded.getFullPathName() + "' > '"
                                                                 + decoded.getFullPathName() + "'" }));
    base64.waitForProcessToFinish (60000);
    juce::MemoryBlock expected, viaTool;
    node.getAudioFile().loadFileAsData (expected);
    decoded.loadFileAsData (viaTool);
    EXPECT_EQ (viaTool, expected);

    Waveform fresh;
    fresh.setState (tree);
    EXPECT_EQ (fresh.id, node.id);
    EXPECT_DOUBLE_EQ (fresh.sampleStart, 0.5);
    EXPECT_DOUBLE_EQ (fresh.sampleEnd, 1.5);
    EXPECT_DOUBLE_EQ (fresh.loopStart, 0.25);
    EXPECT_DOUBLE_EQ (fresh.loopEnd, 1.75);
    EXPECT_DOUBLE_EQ (fresh.length, 2.0);
    EXPECT_DOUBLE_EQ (fresh.lengthInSeconds, 1.0);
    EXPECT_EQ (fresh.timeStretchMode, 1);
    EXPECT_EQ (fresh.outputRouting, 1);
    for (size_t i = 0; i < 4; ++i)
    {
        SCOPED_TRACE (i);
        EXPECT_EQ ((bool) fresh.lanes[i].enabled, (bool) node.lanes[i].enabled);
        EXPECT_FLOAT_EQ (fresh.lanes[i].speedRatio, node.lanes[i].speedRatio);
        EXPECT_EQ ((int) fresh.lanes[i].direction, (int) node.lanes[i].direction);
        EXPECT_FLOAT_EQ (fresh.lanes[i].gainScale, node.lanes[i].gainScale);
        EXPECT_EQ ((bool) fresh.lanes[i].looping, (bool) node.lanes[i].looping);
    }
    juce::MemoryBlock restored;
    fresh.getAudioFile().loadFileAsData (restored);
    EXPECT_EQ (restored, expected);
}

TEST_F (WaveformFixture, SavedLanesChangeOnlyTheLanesTheyName)
{
    // Three children leave the fourth lane at its 9.0, and six children fill the four lanes while
    // the last two are ignored. A child that names only a speed resets the lane's enabled flag to
    // its default, which is on for the first lane and off for the second.
    for (int children : { 3, 6 })
    {
        SCOPED_TRACE (children);
        Waveform loaded;
        for (auto& lane : loaded.lanes)
            lane.speedRatio = 9.0f;
        juce::ValueTree tree ("CompositionNode");
        juce::ValueTree laneTrees ("WaveLanes");
        for (int i = 0; i < children; ++i)
            laneTrees.appendChild (juce::ValueTree ("WaveLane").setProperty ("speedRatio", 0.5 + i, nullptr), nullptr);
        tree.appendChild (laneTrees, nullptr);
        loaded.setState (tree);
        for (int i = 0; i < 4; ++i)
            EXPECT_FLOAT_EQ (loaded.lanes[(size_t) i].speedRatio, i < children ? 0.5f + (float) i : 9.0f);
        EXPECT_TRUE (loaded.lanes[0].enabled);          // the default of the first child
        EXPECT_FALSE (loaded.lanes[1].enabled);
    }
}

TEST_F (WaveformFixture, EmbeddedAudioNamesStayInsideTheFolderAndKeepTheirOwnFiles)
{
    juce::MemoryBlock one, two;
    makeWave ("one.wav", 0.5, 0.3f).loadFileAsData (one);
    makeWave ("two.wav", 0.5, 0.6f).loadFileAsData (two);
    const auto treeWith = [] (const juce::MemoryBlock& bytes, const juce::String& name)
    {
        juce::ValueTree tree ("CompositionNode");
        tree.setProperty ("embeddedAudio", nodeaudio::toBase64 (bytes), nullptr);
        tree.setProperty ("embeddedAudioName", name, nullptr);
        return tree;
    };

    struct Case { const char* name; juce::String savedName; juce::String expectedFile; };
    // A saved name can hold path parts, so it is reduced to a plain file name: separators and
    // leading dots go, and "/etc/passwd" becomes "etcpasswd". An empty name falls back to
    // "restored".
    const Case cases[] = { { "climbing out", "../../x", "x.wav" }, { "empty", "", "restored.wav" },
                           { "absolute", "/etc/passwd", "etcpasswd.wav" } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Waveform loaded;
        loaded.setState (treeWith (one, c.savedName));
        EXPECT_EQ (loaded.getAudioFile().getParentDirectory(), nodeaudio::getWorkingFolder());
        EXPECT_EQ (loaded.getAudioFile().getFileName(), c.expectedFile);
    }

    Waveform a, b;
    // Both nodes load before either file is read, so if the second had reused the first one's
    // "Same" file, readA would hold the wrong bytes.
    a.setState (treeWith (one, "Same"));
    b.setState (treeWith (two, "Same"));
    juce::MemoryBlock readA, readB;
    a.getAudioFile().loadFileAsData (readA);
    b.getAudioFile().loadFileAsData (readB);
    EXPECT_EQ (readA, one);
    EXPECT_EQ (readB, two);
}

TEST_F (WaveformFixture, PresetAudioAndDamagedTextRestoreNoAudio)
{
    node.loadAudioFile (makeWave ("p.wav", 0.5));
    // This has to follow loadAudioFile, which clears the id. With an id set, the saved tree leaves
    // out the audio and its name, since the id is enough to find them again.
    node.presetWaveId = "builtin-7";
    const auto tree = node.getState();
    EXPECT_FALSE (tree.hasProperty ("embeddedAudio"));
    EXPECT_FALSE (tree.hasProperty ("embeddedAudioName"));

    // Each text breaks a different rule: characters outside the alphabet, padding in the middle,
    // and a length that isn't a multiple of four. Any of them must leave the node without a file
    // rather than with partly decoded audio.
    for (const char* text : { "not*base64!", "QUJD=A==", "QUJ" })
    {
        SCOPED_TRACE (text);
        juce::ValueTree damaged ("CompositionNode");
        damaged.setProperty ("embeddedAudio", text, nullptr);
        Waveform loaded;
        loaded.setState (damaged);
        EXPECT_EQ (loaded.getAudioFile(), juce::File());
    }
}

TEST (NodeAudio, Base64IsTheStandardAlphabetWithPadding)
{
    struct Case { const char* bytes; const char* text; };
    // The cases cover each padding length: one byte leaves two = signs, two bytes leave one, three
    // leave none. The bytes fb ff split into the six bit values 62, 63 and 60, which reach the
    // last two letters of the alphabet, + and /.
    const Case cases[] = { { "", "" }, { "f", "Zg==" }, { "fo", "Zm8=" }, { "foo", "Zm9v" }, { "foob", "Zm9vYg==" },
                           { "\xfb\xff", "+/8=" } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        // strlen can measure the input because no case contains a zero byte; one that did would be
        // cut short here.
        const juce::MemoryBlock bytes (c.bytes, std::strlen (c.bytes));
        EXPECT_EQ (nodeaudio::toBase64 (bytes), c.text);
        juce::MemoryBlock back;
        EXPECT_TRUE (nodeaudio::fromBase64 (c.text, back));
        EXPECT_EQ (back, bytes);
    }
}
