/*
 * Checks a granular source node through its public members: its parameter table, audio loading
 * from a file and from memory, saved state, and note counting. The fixture supplies the node and
 * writes short wave files with known samples for it to load. The state tests take the tree from
 * getState, or build one by hand, and feed it to a second node through createFromState or
 * setState, so what they read there cannot be left over from the first node. Failed loads and
 * damaged keys are covered beside the normal paths.
 */
#include "composition/Granular.h"

#include "composition/AudioSourceNodeFixture.h"
#include "composition/NodeAudio.h"

#include <gtest/gtest.h>

using zarpo::Granular;

namespace
{
/** A Granular node and a folder of source files. */
struct GranularFixture : zarpo::testing::AudioSourceNodeFixture<Granular>
{
    // A second name for the fixture's own node, so nothing is copied and both names see the same
    // changes.
    Granular& granular = node;

    // The signal flips sign at every sample and grows with the channel, so one sample shows which
    // channel it came from. Channel 0 holds +0.25 and -0.25, channel 1 holds +0.5 and -0.5. From
    // the fifth channel on the values would pass 1.0.
    juce::File writeSound (const juce::String& fileName, int channels, int samples, double rate = 44100.0)
    {
        return writeSource (fileName, channels, samples, rate, [] (int c, int i) { return (i % 2 == 0 ? 0.25f : -0.25f) * (float) (c + 1); });
    }
};
} // namespace

TEST_F (GranularFixture, TheEightGrainParametersInOrder)
{
    struct Expected
    {
        const char* id;
        const char* name;
        float minValue, maxValue, defaultValue;
    };
    const Expected expected[] = {
        { "position", "Position", 0.0f, 1.0f, 0.5f },        { "grainSize", "Grain Size", 10.0f, 500.0f, 80.0f },
        { "density", "Density", 0.5f, 100.0f, 10.0f },       { "scatter", "Scatter", 0.0f, 1.0f, 0.1f },
        { "pitch", "Pitch", -24.0f, 24.0f, 0.0f },           { "panSpread", "Pan Spread", 0.0f, 1.0f, 0.5f },
        { "reverseProb", "Reverse", 0.0f, 1.0f, 0.0f },      { "gain", "Gain", 0.0f, 2.0f, 1.0f },
    };
    const auto& params = granular.getParameters();
    // The loop below indexes the expected table by the node's own list, so a longer list has to
    // stop the test here before it reads past the array.
    ASSERT_EQ (params.size(), std::size (expected));
    for (size_t i = 0; i < params.size(); ++i)
    {
        SCOPED_TRACE (expected[i].id);
        EXPECT_EQ (params[i].id, expected[i].id);
        EXPECT_EQ (params[i].name, expected[i].name);
        EXPECT_FLOAT_EQ (params[i].minValue, expected[i].minValue);
        EXPECT_FLOAT_EQ (params[i].maxValue, expected[i].maxValue);
        EXPECT_FLOAT_EQ (params[i].defaultValue, expected[i].defaultValue);
        // On a fresh node the current value must already equal the default, not only the stored
        // default field.
        EXPECT_FLOAT_EQ (params[i].value, expected[i].defaultValue);
    }
    // Pins the number behind the type, so renumbering the enum shows up here.
    EXPECT_EQ ((int) granular.getType(), 16);
    EXPECT_EQ (granular.name, "Granular");
    EXPECT_FALSE (granular.acceptsAudioInput());
}

TEST_F (GranularFixture, LoadingKeepsTheNameAndClearsThePreset)
{
    granular.name = "Cloud";
    granular.presetWaveId = "pad_01";
    // The '#' in the source name comes back as '_' in the name of the file the node reports.
    // Loading a file also drops the preset id, while the name set by the user stays.
    granular.loadAudioFile (writeSound ("Choir#2.wav", 2, 4410, 48000.0));
    EXPECT_EQ (granular.name, "Cloud");
    EXPECT_TRUE (granular.presetWaveId.isEmpty());
    EXPECT_EQ (granular.getAudioFile().getFileName(), "Choir_2.wav");
    EXPECT_EQ (granular.numChannels, 2);
    EXPECT_DOUBLE_EQ (granular.audioSampleRate, 48000.0);
    EXPECT_EQ (granular.audioBuffer.getNumSamples(), 4410);

    juce::MemoryBlock clip;
    // The block holds the whole encoded wave file with its header, not bare samples.
    ASSERT_TRUE (writeSound ("clip.wav", 1, 1000).loadFileAsData (clip));
    // The file load above cleared the id, so it is set again to show that loading from memory
    // leaves it alone.
    granular.presetWaveId = "pad_02";
    granular.loadFromMemory (clip.getData(), (int) clip.getSize(), "Pad Two");
    EXPECT_EQ (granular.name, "Cloud");
    EXPECT_EQ (granular.presetWaveId, "pad_02");
    EXPECT_EQ (granular.getAudioFile().getFileName(), "Pad Two.wav");
    EXPECT_EQ (granular.numChannels, 1);
    EXPECT_EQ (granular.audioBuffer.getNumSamples(), 1000);
}

TEST_F (GranularFixture, AnUnreadableNewFileKeepsTheOldAudio)
{
    granular.loadAudioFile (writeSound ("Strings.wav", 2, 8820, 48000.0));
    // Held by value, so the comparison at the end is against the file as it was before the failed
    // loads.
    const auto before = granular.getAudioFile();
    // Without a real file here, two empty paths would compare equal below and the test would prove
    // nothing.
    ASSERT_TRUE (before.existsAsFile());

    const auto junk = temp.getFolder().getChildFile ("Noise.wav");
    junk.replaceWithText ("this is not a wave file");
    // Three ways to fail: a file that exists but holds plain text, four bytes in memory, and a
    // path with no file behind it. After all three the first sound must still be in place.
    granular.loadAudioFile (junk);
    granular.loadFromMemory ("junk", 4, "Other");
    granular.loadAudioFile (temp.getFolder().getChildFile ("missing.wav"));

    EXPECT_EQ (granular.getAudioFile(), before);
    EXPECT_EQ (granular.audioBuffer.getNumSamples(), 8820);
    EXPECT_EQ (granular.numChannels, 2);
    EXPECT_DOUBLE_EQ (granular.audioSampleRate, 48000.0);
    // A rejected source must leave no copy of itself in the working folder either.
    EXPECT_FALSE (zarpo::nodeaudio::getWorkingFolder().getChildFile ("Noise.wav").exists());
    EXPECT_FALSE (zarpo::nodeaudio::getWorkingFolder().getChildFile ("Other.wav").exists());
}

TEST_F (GranularFixture, SavedStateRestoresSettingsAndAudio)
{
    granular.name = "Cloud";
    granular.loadAudioFile (writeSound ("Voice.wav", 2, 2205));
    granular.granularMode = 1;
    granular.envelopeType = 2;
    granular.setParamValue ("density", 42.0f);

    // Going through XML text turns the properties into strings, so restoring has to convert them
    // back to numbers.
    const auto tree = juce::ValueTree::fromXml (granular.getState().toXmlString());
    ASSERT_TRUE (tree.isValid());
    EXPECT_EQ (tree["nodeType"].toString(), "Granular");
    EXPECT_FALSE (tree.hasProperty ("length"));
    EXPECT_FALSE (tree.hasProperty ("lengthInSeconds"));
    // The embedded audio is named after the node, "Cloud", and not after the source "Voice.wav".
    // The restored file name at the end follows from it.
    EXPECT_EQ (tree["embeddedAudioName"].toString(), "Cloud");

    auto restored = zarpo::CompositionNode::createFromState (tree);
    // The pointer is borrowed; restored keeps ownership until the test ends.
    auto* copy = dynamic_cast<Granular*> (restored.get());
    ASSERT_NE (copy, nullptr);
    EXPECT_EQ (copy->granularMode.load(), 1);
    EXPECT_EQ (copy->envelopeType.load(), 2);
    EXPECT_FLOAT_EQ (copy->findParam ("density")->value, 42.0f);
    EXPECT_EQ (copy->audioBuffer.getNumSamples(), 2205);
    // Channel 1 at an odd index is -0.25 * 2 = -0.5. The tolerance leaves room for rounding in the
    // stored audio.
    EXPECT_NEAR (copy->audioBuffer.getSample (1, 1), -0.5f, 1.0e-4f);
    EXPECT_EQ (copy->getAudioFile().getFileName(), "Cloud.wav");
}

TEST_F (GranularFixture, MissingOrDamagedKeysReadAsDefaults)
{
    struct Case
    {
        const char* name;
        std::function<void (juce::ValueTree&)> change;
    };
    const Case cases[] = {
        { "keys missing", [] (juce::ValueTree&) {} },
        { "damaged values", [] (juce::ValueTree& t)
          {
              // Each value fails in its own way: a word where a number belongs, a number too large
              // for a double, "nan" as a count, and text that is not base64.
              t.setProperty ("granularMode", "free", nullptr);
              t.setProperty ("envelopeType", "1e999", nullptr);
              t.setProperty ("audioSampleRate", "fast", nullptr);
              t.setProperty ("numChannels", "nan", nullptr);
              t.setProperty ("embeddedAudio", "%%not base64%%", nullptr);
          } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        juce::ValueTree tree ("Node");
        tree.setProperty ("nodeType", "Granular", nullptr);
        c.change (tree);
        Granular node;
        // Both settings start away from their defaults, so the zeros expected below can only come
        // from setState writing them.
        node.granularMode = 1;
        node.envelopeType = 2;
        node.setState (tree);
        EXPECT_EQ (node.granularMode.load(), 0);   // free-running
        EXPECT_EQ (node.envelopeType.load(), 0);   // Hann
        EXPECT_DOUBLE_EQ (node.audioSampleRate, 44100.0);
        EXPECT_EQ (node.numChannels, 0);
        EXPECT_EQ (node.audioBuffer.getNumSamples(), 0);
        EXPECT_EQ (node.getAudioFile(), juce::File());
    }
}

TEST_F (GranularFixture, APresetIdMeansTheEmbeddedTextIsNotRestored)
{
    granular.loadAudioFile (writeSound ("Voice.wav", 1, 2205));
    auto tree = granular.getState();
    ASSERT_TRUE (tree.hasProperty ("embeddedAudio"));
    // The embedded audio stays in the tree. Adding the preset id alone must be enough to keep it
    // from being restored.
    tree.setProperty ("presetWaveId", "pad_01", nullptr);

    Granular copy;
    copy.setState (tree);
    EXPECT_EQ (copy.presetWaveId, "pad_01");
    EXPECT_EQ (copy.audioBuffer.getNumSamples(), 0);
    EXPECT_EQ (copy.getAudioFile(), juce::File());

    // A node of a preset saves no audio of its own.
    copy.presetWaveId = "pad_01";
    // This node still holds the loaded samples, yet with a preset id set its state leaves them
    // out.
    granular.presetWaveId = "pad_01";
    EXPECT_FALSE (granular.getState().hasProperty ("embeddedAudio"));
}

TEST_F (GranularFixture, ActivityCountsNoteOnsUntilReset)
{
    // A new event counts as a note-on by default, so only the second one needs changing. On, off,
    // on gives 2.
    zarpo::NoteEvent on, off;
    off.noteOn = false;
    granular.receiveNoteEvent (on);
    granular.receiveNoteEvent (off);
    granular.receiveNoteEvent (on);
    EXPECT_EQ (granular.getActivityCounter(), 2);
    granular.reset();
    EXPECT_EQ (granular.getActivityCounter(), 0);
}
