#include "core/UndoHistory.h"

#include "composition/Waveform.h"
#include "support/HeadlessProjectFixture.h"
#include "support/WaveFiles.h"

#include <gtest/gtest.h>

#include <set>

using namespace zarpo;

namespace
{
/** A project on a headless engine with one Waveform holding 5 seconds of stereo audio, and the
    main window's way of pushing and restoring snapshots. */
struct UndoHistoryAudioFixture : zarpo::testing::HeadlessProjectFixture
{
    zarpo::testing::ScopedTempDirectory temp;
    UndoHistory history;
    juce::File source, other;

    UndoHistoryAudioFixture()
    {
        source = writeSource ("loop.wav", 0.25f);
        other = writeSource ("other.wav", 0.5f);
        auto node = std::make_unique<Waveform>();
        node->loadAudioFile (source);
        node->name = "Loop";
        project->addNode (std::move (node));
        project->reconnectNodesAfterLoad();   // as the program holds it once wired
    }

    // The project lets go of the working copies before their folder goes.
    ~UndoHistoryAudioFixture() override { project.reset(); }

    juce::File writeSource (const juce::String& name, float level)
    {
        const auto file = temp.getFolder().getChildFile (name);
        zarpo::testing::writeWaveFile (file, 2, 44100.0, 5 * 44100, [level] (int c, int i)
        {
            return level * (float) std::sin (0.01 * (i + 1) * (c + 1));
        });
        return file;
    }

    Waveform& waveform()
    {
        for (auto& n : project->getNodes())
            if (auto* w = dynamic_cast<Waveform*> (n.get()))
                return *w;
        throw std::runtime_error ("no Waveform");
    }

    void restore (const juce::ValueTree& state)
    {
        ASSERT_TRUE (state.isValid());
        project->stop();
        project->resetNodes();
        project->setState (state);
        project->reconnectNodesAfterLoad();
    }

    /** Small edits: the node moves, nothing else changes. */
    void pushEdits (int count)
    {
        for (int edit = 0; edit < count; ++edit)
        {
            waveform().posX = 10.0f * (float) (edit + 1);
            history.pushSnapshot (project->getState());
        }
    }

    static juce::String audioTextOf (const juce::ValueTree& state)
    {
        return state.getChildWithName ("Nodes").getChildWithProperty ("nodeType", "Waveform")["embeddedAudio"].toString();
    }

    static juce::MemoryBlock bytesOf (const juce::File& file)
    {
        juce::MemoryBlock bytes;
        file.loadFileAsData (bytes);
        return bytes;
    }

    static juce::AudioBuffer<float> samplesOf (const juce::File& file)
    {
        juce::AudioFormatManager formats;
        formats.registerBasicFormats();
        std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
        if (reader == nullptr)
            return {};
        juce::AudioBuffer<float> samples ((int) reader->numChannels, (int) reader->lengthInSamples);
        reader->read (&samples, 0, samples.getNumSamples(), 0, true, true);
        return samples;
    }

    static bool sameSamples (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
    {
        if (a.getNumChannels() != b.getNumChannels() || a.getNumSamples() != b.getNumSamples() || a.getNumSamples() == 0)
            return false;
        for (int c = 0; c < a.getNumChannels(); ++c)
            for (int i = 0; i < a.getNumSamples(); ++i)
                if (a.getSample (c, i) != b.getSample (c, i))
                    return false;
        return true;
    }
};
} // namespace

TEST_F (UndoHistoryAudioFixture, ThirtyEditsHoldTheAudioOnce)
{
    history.pushSnapshot (project->getState());
    pushEdits (30);
    ASSERT_EQ (history.getNumSnapshots(), 31);

    const auto audioBytes = bytesOf (source).getSize();
    EXPECT_EQ (history.getNumSharedTexts(), 1);
    EXPECT_EQ (history.getSharedTextBytes(), (audioBytes + 2) / 3 * 4);

    // One stored text behind every snapshot, and behind the node's next state too.
    std::set<const char*> storage;
    while (history.canUndo())
        storage.insert (audioTextOf (history.undo()).toRawUTF8());
    storage.insert (audioTextOf (project->getState()).toRawUTF8());
    EXPECT_EQ (storage.size(), 1u);

    // New audio is a second text (the push drops the 30 redo snapshots); the first goes once no
    // snapshot holds it.
    waveform().loadAudioFile (other);
    history.pushSnapshot (project->getState());
    EXPECT_EQ (history.getNumSnapshots(), 2);
    EXPECT_EQ (history.getNumSharedTexts(), 2);
    EXPECT_EQ (audioTextOf (project->getState()), juce::Base64::toBase64 (bytesOf (other).getData(), bytesOf (other).getSize()));
    pushEdits (UndoHistory::maxSnapshots);
    EXPECT_EQ (history.getNumSharedTexts(), 1);
    EXPECT_EQ (history.getSharedTextBytes(), (bytesOf (other).getSize() + 2) / 3 * 4);
}

TEST_F (UndoHistoryAudioFixture, UndoAndRedoRestoreTheAudioSampleForSample)
{
    const auto before = project->getState();
    history.pushSnapshot (before);
    waveform().loadAudioFile (other);
    waveform().snapBeatLength (120.0);   // as the main window does after new audio
    const auto after = project->getState();
    history.pushSnapshot (after);

    const auto undone = history.undo();
    restore (undone);
    EXPECT_TRUE (sameSamples (samplesOf (waveform().getAudioFile()), samplesOf (source)));
    EXPECT_EQ (project->getState().toXmlString(), before.toXmlString());
    // Restored, the node hands on the snapshot's own text.
    EXPECT_EQ (audioTextOf (project->getState()).toRawUTF8(), audioTextOf (undone).toRawUTF8());

    restore (history.redo());
    EXPECT_TRUE (sameSamples (samplesOf (waveform().getAudioFile()), samplesOf (other)));
    EXPECT_EQ (project->getState().toXmlString(), after.toXmlString());
}

TEST_F (UndoHistoryAudioFixture, ASaveAfterSnapshotsWritesTheAudioAsTheFileHoldsIt)
{
    history.pushSnapshot (project->getState());
    pushEdits (30);
    while (history.canUndo())
        restore (history.undo());

    const auto saved = temp.getFolder().getChildFile ("saved.zpi");
    ASSERT_TRUE (project->saveToFile (saved));
    const auto xml = juce::parseXML (saved);
    ASSERT_NE (xml, nullptr);
    const auto bytes = bytesOf (source);
    const auto tree = juce::ValueTree::fromXml (*xml);
    EXPECT_EQ (audioTextOf (tree), juce::Base64::toBase64 (bytes.getData(), bytes.getSize()));
    EXPECT_EQ (tree.getChildWithName ("Nodes").getChild (0)["embeddedAudioName"].toString(), "Loop");

    // The file's text is the whole file as written by a state that never met the history.
    Waveform fresh;
    fresh.loadAudioFile (source);
    fresh.name = "Loop";
    EXPECT_EQ (fresh.getState()["embeddedAudio"].toString(), audioTextOf (tree));
}
