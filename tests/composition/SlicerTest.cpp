/*
 * Drives a Slicer through slicing, saving, loading and REX import, and compares its public fields
 * after each step. Tests either give the node a silent buffer directly or write a small wave file
 * and load it. Most first plant odd markers or a mode that the call under test would not produce,
 * so a skipped write and a wrong write look different. Markers are sample positions, and loading
 * audio does not touch them, so slicing is a separate step after a load.
 */
#include "composition/Slicer.h"

#include "composition/AudioSourceNodeFixture.h"
#include "composition/NodeAudio.h"
#include "support/ProgramLog.h"

#include <gtest/gtest.h>

using zarpo::Slicer;
using SliceMode = zarpo::Slicer::SliceMode;
using Markers = std::vector<long long>;

namespace
{
/** A Slicer and a folder of source files. */
struct SlicerFixture : zarpo::testing::AudioSourceNodeFixture<Slicer>
{
    // Another name for the node the base fixture holds, not a copy, so changes through either name
    // are seen by both.
    Slicer& slicer = node;

    juce::File writeLoop (const juce::String& fileName, int channels, int samples, float level = 0.25f)
    {
        // Even samples are +level and odd ones -level on each channel, so a single sample shows
        // whether the audio came through: sample 1 is -0.25 at the default level.
        return writeSource (fileName, channels, samples, 44100.0, [level] (int, int i) { return (i % 2 == 0 ? level : -level); });
    }

    void giveSamples (int samples)
    {
        // Fills the buffer without going through a file load. The clear is needed because setSize
        // does not promise zeroed samples, and the detection test counts on silence.
        slicer.audioBuffer.setSize (1, samples);
        slicer.audioBuffer.clear();
    }
};

// Start of each of count equal slices: straight (6, 12000) is 0, 2000 and so on up to 10000. The
// cast cuts off the fraction, so doing the multiplication before the division could move a marker
// by one sample.
Markers straight (int count, int total)
{
    Markers m;
    for (int j = 0; j < count; ++j)
        m.push_back ((long long) ((double) j / count * total));
    return m;
}
} // namespace

TEST_F (SlicerFixture, StraightSlicesCountWholeBeats)
{
    struct Case
    {
        const char* name;
        double length;
        SliceMode mode;
        Markers expected;
        SliceMode storedMode;
    };
    // Only whole beats are cut: 3.7 beats count as 3, giving 3 * 2 = 6 eighths or 3 * 4 = 12
    // sixteenths, spread over the whole buffer. Half a beat has no whole beat but still gives one
    // slice at 0. Transient mode cuts like sixteenths yet is stored as Transient.
    const Case cases[] = {
        { "3.7 beats of eighths", 3.7, SliceMode::Eighths, straight (6, 12000), SliceMode::Eighths },
        { "3.7 beats of sixteenths", 3.7, SliceMode::Sixteenths, straight (12, 12000), SliceMode::Sixteenths },
        { "half a beat: one slice", 0.5, SliceMode::Eighths, { 0 }, SliceMode::Eighths },
        { "transient mode cuts sixteenths", 3.7, SliceMode::Transient, straight (12, 12000), SliceMode::Transient },
        { "length 0 changes nothing", 0.0, SliceMode::Eighths, { 7, 9 }, SliceMode::Sixteenths },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        giveSamples (12000);
        // The old markers and mode match no cutting result, so the length 0 case can prove that
        // both stayed as they were.
        slicer.sliceMarkers = { 7, 9 };
        slicer.sliceMode = SliceMode::Sixteenths;
        slicer.length = c.length;
        slicer.applyStraightSlices (c.mode);
        EXPECT_EQ (slicer.sliceMarkers, c.expected);
        EXPECT_EQ ((int) slicer.sliceMode, (int) c.storedMode);
    }

    // Without samples, both ways of slicing must return before they touch the markers.
    Slicer empty;
    empty.sliceMarkers = { 3 };
    empty.applyStraightSlices (SliceMode::Eighths);
    empty.applyTransientDetection();
    EXPECT_EQ (empty.sliceMarkers, Markers { 3 });
}

TEST_F (SlicerFixture, DetectionReplacesTheMarkersAndStoresTransientMode)
{
    // Silence has no onsets, so the only slice left is the one at sample 0, and the three old
    // markers must go.
    giveSamples (4096);
    slicer.sliceMarkers = { 5, 6, 7 };
    slicer.sliceMode = SliceMode::Eighths;
    slicer.applyTransientDetection();
    EXPECT_EQ (slicer.sliceMarkers, Markers { 0 });
    // Pins Transient to the number 0, as the save test pins Sixteenths to 2; reordering the enum
    // would fail here.
    EXPECT_EQ ((int) slicer.sliceMode, 0);
    EXPECT_TRUE (zarpo::testing::programLogContains ("Slicer::applyTransientDetection: found 1 slices at sensitivity 0.50"));
}

TEST_F (SlicerFixture, SavedStateKeepsMarkerOrderAndAudio)
{
    slicer.loadAudioFile (writeLoop ("Break.wav", 2, 4410));
    // Descending on purpose: a save or load that sorted the markers would give 1000, 3000.
    slicer.sliceMarkers = { 3000, 1000 };
    slicer.transientSensitivity = 0.8f;
    slicer.sliceMode = SliceMode::Sixteenths;

    // Through XML text, as a project file carries it.
    const auto xml = slicer.getState().toXmlString();
    const auto tree = juce::ValueTree::fromXml (xml);
    ASSERT_TRUE (tree.isValid());
    EXPECT_EQ (tree["nodeType"].toString(), "Slicer");
    juce::MemoryBlock embedded;
    ASSERT_TRUE (zarpo::nodeaudio::fromBase64 (tree["embeddedAudio"].toString(), embedded));

    auto restored = zarpo::CompositionNode::createFromState (tree);
    auto* copy = dynamic_cast<Slicer*> (restored.get());
    // Stops here on a wrong node type, since the lines below dereference the pointer.
    ASSERT_NE (copy, nullptr);
    EXPECT_EQ (copy->sliceMarkers, (Markers { 3000, 1000 }));
    EXPECT_EQ ((int) copy->sliceMode, 2);
    EXPECT_FLOAT_EQ (copy->transientSensitivity, 0.8f);
    EXPECT_EQ (copy->name, "Break");
    EXPECT_EQ (copy->audioBuffer.getNumChannels(), 2);
    EXPECT_EQ (copy->audioBuffer.getNumSamples(), 4410);
    // Sample 1 of the second channel is odd, hence -0.25. The tolerance leaves room for rounding
    // on the way through the file and the embedded audio.
    EXPECT_NEAR (copy->audioBuffer.getSample (1, 1), -0.25f, 1.0e-4f);
    EXPECT_DOUBLE_EQ (copy->lengthInSeconds, 0.1);
}

TEST_F (SlicerFixture, DamagedTreesGiveDefaults)
{
    juce::ValueTree tree ("Node");
    tree.setProperty ("nodeType", "Slicer", nullptr);
    tree.setProperty ("length", "lots", nullptr);
    tree.setProperty ("embeddedAudio", "%%not base64%%", nullptr);
    juce::ValueTree markers ("SliceMarkers");
    // A bad position becomes 0 instead of dropping its marker, so the count and order hold: "abc",
    // the empty text and the overflowing "1e400" give 0, as does the marker without a position
    // added after the loop. The negative -40 is a valid number and stays.
    for (const char* pos : { "12", "abc", "", "1e400", "-40" })
    {
        juce::ValueTree marker ("Marker");
        marker.setProperty ("pos", pos, nullptr);
        markers.appendChild (marker, nullptr);
    }
    markers.appendChild (juce::ValueTree ("Marker"), nullptr);
    tree.appendChild (markers, nullptr);

    slicer.setState (tree);
    EXPECT_EQ (slicer.sliceMarkers, (Markers { 12, 0, 0, 0, -40, 0 }));
    EXPECT_DOUBLE_EQ (slicer.length, 4.0);
    EXPECT_EQ (slicer.audioBuffer.getNumSamples(), 0);
    EXPECT_EQ (slicer.getAudioFile(), juce::File());

    // Base64 that decodes but is no audio: the node simply has none.
    tree.setProperty ("embeddedAudio", "bm90IGF1ZGlv", nullptr);
    slicer.setState (tree);
    EXPECT_EQ (slicer.audioBuffer.getNumSamples(), 0);
}

TEST_F (SlicerFixture, AnUnreadableNewFileKeepsTheOldAudioAndMarkers)
{
    slicer.loadAudioFile (writeLoop ("Drums.wav", 1, 8820));
    slicer.sliceMarkers = { 0, 4410 };
    const auto before = slicer.getAudioFile();
    ASSERT_TRUE (before.existsAsFile());

    // Two failing loads follow, one from a file and one from memory. Each must leave file, name,
    // audio and markers as a set, with no half-replaced state.
    const auto junk = temp.getFolder().getChildFile ("Noise.wav");
    junk.replaceWithText ("this is not a wave file");
    slicer.loadAudioFile (junk);
    slicer.loadFromMemory ("junk", 4, "Other");

    EXPECT_EQ (slicer.getAudioFile(), before);
    EXPECT_EQ (slicer.name, "Drums");
    EXPECT_EQ (slicer.audioBuffer.getNumSamples(), 8820);
    EXPECT_EQ (slicer.sliceMarkers, (Markers { 0, 4410 }));
    EXPECT_DOUBLE_EQ (slicer.lengthInSeconds, 0.2);
    // The rejected file must not leave a copy in the working folder either.
    EXPECT_FALSE (zarpo::nodeaudio::getWorkingFolder().getChildFile ("Noise.wav").exists());

    // A readable file replaces the audio but leaves the markers for the caller to re-slice.
    slicer.loadAudioFile (writeLoop ("Hats#1.wav", 2, 2205));
    // The display name keeps the "#", while the working copy's file name has it replaced by "_".
    EXPECT_EQ (slicer.name, "Hats#1");
    EXPECT_EQ (slicer.getAudioFile().getFileName(), "Hats_1.wav");
    EXPECT_EQ (slicer.audioBuffer.getNumChannels(), 2);
    EXPECT_EQ (slicer.numChannels, 2);
    // 2205 samples at 44100 Hz last 0.05 s, which is 0.1 beats at 120 BPM.
    EXPECT_DOUBLE_EQ (slicer.length, 0.1);
    EXPECT_EQ (slicer.sliceMarkers, (Markers { 0, 4410 }));
}

TEST_F (SlicerFixture, ActivityCountsNoteOnsUntilReset)
{
    // A default NoteEvent is a note-on. The note-off between the two must not be counted.
    zarpo::NoteEvent on, off;
    off.noteOn = false;
    slicer.receiveNoteEvent (on);
    slicer.receiveNoteEvent (off);
    slicer.receiveNoteEvent (on);
    EXPECT_EQ (slicer.getActivityCounter(), 2);
    slicer.reset();
    EXPECT_EQ (slicer.getActivityCounter(), 0);
}

TEST_F (SlicerFixture, RexFilesLogAndChangeNothingHere)
{
    slicer.loadAudioFile (writeLoop ("Loop.wav", 1, 4410));
    slicer.sliceMarkers = { 0, 100 };
    // The loaded loop gives the failed import something to spoil. These expectations hold for a
    // build where the REX loader reports itself unavailable.
    const auto rex = temp.getFolder().getChildFile ("Amen.rx2");
    rex.replaceWithText ("REX");
    slicer.loadRexFile (rex);
    EXPECT_EQ (slicer.name, "Loop");
    EXPECT_EQ (slicer.sliceMarkers, (Markers { 0, 100 }));
    EXPECT_EQ (slicer.audioBuffer.getNumSamples(), 4410);
    EXPECT_TRUE (zarpo::testing::programLogContains ("Slicer::loadRexFile: failed to load: " + rex.getFullPathName()));
    EXPECT_TRUE (zarpo::testing::programLogContains ("RexFileLoader::load: REX SDK not available on this platform"));
    EXPECT_FALSE (zarpo::RexFileLoader::isAvailable());
    EXPECT_FALSE (zarpo::RexFileLoader::initialize());
}

TEST_F (SlicerFixture, ADecodedRexLoopBecomesTheAudioMarkersAndA16BitWorkingCopy)
{
    // Hands over a ready decode result, so the import steps are tested without the REX loader.
    zarpo::RexLoadResult loop;
    loop.audio.setSize (2, 48000);
    loop.audio.clear();
    loop.audio.setSample (1, 10, 0.5f);
    loop.sampleRate = 48000.0;
    loop.slicePositions = { 0, 12000, 36000 };
    loop.tempo = 90.0;
    // Set beforehand to show that the import clears the link to a preset wave.
    slicer.presetWaveId = "clip-1";
    slicer.applyRexResult (std::move (loop), temp.getFolder().getChildFile ("Funk.rx2"));

    EXPECT_EQ (slicer.sliceMarkers, (Markers { 0, 12000, 36000 }));
    EXPECT_EQ (slicer.audioBuffer.getNumSamples(), 48000);
    EXPECT_EQ (slicer.numChannels, 2);
    EXPECT_DOUBLE_EQ (slicer.lengthInSeconds, 1.0);
    // 48000 samples at 48000 Hz are 1 s, and at the loop's own tempo of 90 BPM that is 1.5 beats.
    EXPECT_DOUBLE_EQ (slicer.length, 1.5);
    EXPECT_EQ (slicer.name, "Funk");
    EXPECT_TRUE (slicer.presetWaveId.isEmpty());
    EXPECT_EQ (slicer.getAudioFile().getFileName(), "Funk.wav");

    juce::WavAudioFormat wav;
    // The release passes the stream to createReaderFor, which owns it from then on; the true makes
    // it delete the stream when no reader can be made.
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (slicer.getAudioFile().createInputStream().release(), true));
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->bitsPerSample, 16u);
    EXPECT_EQ (reader->numChannels, 2u);
    EXPECT_DOUBLE_EQ (reader->sampleRate, 48000.0);
}
