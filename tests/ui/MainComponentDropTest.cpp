/*
 * Calls the canvas's drop callbacks directly, as though files had just landed there, and checks
 * what the window makes of them. Tests write their files into a temporary home, hand one to the
 * audio, MIDI or waveform callback, and then read the outcome from the project, the canvas, the
 * status line and the undo history. A new node is looked for at the back of the project's node
 * list. A file that can't be read must leave nodes, boxes and history as they were, so those tests
 * take counts before the drop and compare them afterwards.
 */
#include "ui/MainComponent.h"

#include "composition/MixerNode.h"
#include "composition/Pattern.h"
#include "composition/Waveform.h"
#include "core/ZarpoProject.h"
#include "support/TempHome.h"
#include "support/WaveFiles.h"
#include "ui/support/AlertCapture.h"
#include "ui/canvas/NodeCanvas.h"
#include "ui/support/ScopedLookAndFeel.h"

#include <gtest/gtest.h>

#include <cmath>

using zarpo::MainComponent;

namespace
{
/** A window with its default Mixer and files dropped on its canvas. */
class MainComponentDropTest : public ::testing::Test
{
protected:
    // Members are built in this order and destroyed in reverse, so the home, the look and feel and
    // the alert capture are in place before the window exists and outlast it.
    zarpo::testing::TempHome home;
    zarpo::testing::ScopedLookAndFeel lookAndFeel;
    zarpo::testing::AlertCapture alerts;
    MainComponent main;

    // Writes one second of a mono sine with a peak of 0.5. The base name matters, since "loop"
    // comes back in the status text. The write is checked with EXPECT because ASSERT can't be used
    // in a function that returns a value.
    juce::File waveFile()
    {
        const auto file = home.getFolder().getChildFile ("loop.wav");
        EXPECT_TRUE (zarpo::testing::writeWaveFile (file, 1, 44100.0, 44100, [] (int, int i) { return 0.5f * std::sin (0.05f * (float) i); }));
        return file;
    }
};
} // namespace

// The new cable must land on the lowest channel without an input, so with 0, 2 and 3 taken it is
// 1. In the last case port 8 already holds an input, yet channel 8 is expected: with eight
// channels that port counts as a bus return, and the mixer must have grown to 16 channels.
TEST_F (MainComponentDropTest, ADroppedAudioFileTakesTheMixersLowestFreeChannel)
{
    struct Case
    {
        const char* name;
        std::vector<int> used;
        int channel;
        int channelsAfter;
    };
    const Case cases[] = {
        { "channels 0 to 3 used", { 0, 1, 2, 3 }, 4, 8 },
        { "channels 0, 2 and 3 used", { 0, 2, 3 }, 1, 8 },
        { "all eight used and a bus return on 8", { 0, 1, 2, 3, 4, 5, 6, 7, 8 }, 8, 16 },
    };
    const auto file = waveFile();
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        MainComponent window;   // a fresh Mixer for each case
        // Takes the first mixer in the node list. The cast on the null result is needed because
        // both returns of the lambda must have the same type.
        auto* m = [&]
        {
            for (auto& node : window.getProject()->getNodes())
                if (auto* found = dynamic_cast<zarpo::MixerNode*> (node.get()))
                    return found;
            return (zarpo::MixerNode*) nullptr;
        }();
        ASSERT_NE (m, nullptr);
        for (const auto port : c.used)
        {
            // The connection is recorded at both ends in the project but not drawn on the canvas,
            // which is why one cable, that of the drop, is expected at the end.
            auto* source = window.getProject()->addNode (std::make_unique<zarpo::Pattern>());
            const zarpo::NodeConnection connection { source->id, m->id, 0, port };
            source->addOutput (connection);
            m->addInput (connection);
        }

        window.getCanvas()->onAudioFileDropped (file, { 300.0f, 200.0f });
        auto* waveform = dynamic_cast<zarpo::Waveform*> (window.getProject()->getNodes().back().get());
        ASSERT_NE (waveform, nullptr);
        ASSERT_EQ (waveform->getOutputs().size(), 1u);
        EXPECT_EQ (waveform->getOutputs().front().targetId, m->id);
        EXPECT_EQ (waveform->getOutputs().front().targetPort, c.channel);
        EXPECT_EQ (m->getChannelCount(), c.channelsAfter);
        EXPECT_FLOAT_EQ (waveform->posX, 300.0f);
        EXPECT_EQ (window.getStatusText(), "Loaded audio: loop");
        EXPECT_TRUE (window.getUndoHistory().isDirty());
        EXPECT_EQ (window.getCanvas()->getCables().size(), 1u);
    }
}

// The MIDI file is dropped second because the alert checks look at the last alert raised.
TEST_F (MainComponentDropTest, FilesThatCannotBeReadChangeNothing)
{
    // The names have the right extensions, so it is the contents that make these files unreadable.
    const auto notAudio = home.getFolder().getChildFile ("broken.wav");
    ASSERT_TRUE (notAudio.replaceWithText ("not audio at all"));
    const auto notMidi = home.getFolder().getChildFile ("broken.mid");
    ASSERT_TRUE (notMidi.replaceWithText ("not MIDI at all"));
    const auto nodes = main.getProject()->getNodes().size();

    main.getCanvas()->onAudioFileDropped (notAudio, { 10.0f, 10.0f });
    EXPECT_EQ (main.getStatusText(), "Failed to load audio: broken.wav");
    main.getCanvas()->onMidiFileDropped (notMidi, { 10.0f, 10.0f });
    EXPECT_EQ (main.getStatusText(), "Failed to import MIDI: broken.mid");
    ASSERT_GE (alerts.count(), 1);
    EXPECT_EQ (alerts.last().request.title, "MIDI Import Failed");
    EXPECT_EQ (alerts.last().request.message, "Could not import \"broken.mid\".\n\nIt is not a Standard MIDI File, or it is damaged.");

    // One count serves for both project and canvas, so this also holds the window to one box for
    // each node.
    EXPECT_EQ (main.getProject()->getNodes().size(), nodes);
    EXPECT_EQ (main.getCanvas()->getNodeComponents().size(), nodes);
    EXPECT_FALSE (main.getUndoHistory().isDirty());
}

// At 480 ticks to the quarter note, the note from tick 0 to tick 480 lasts exactly one beat.
TEST_F (MainComponentDropTest, ADroppedMidiFileBecomesAPatternWhereItFell)
{
    juce::MidiMessageSequence track;
    track.addEvent (juce::MidiMessage::noteOn (1, 60, 0.8f), 0.0);
    track.addEvent (juce::MidiMessage::noteOff (1, 60), 480.0);
    juce::MidiFile midi;
    midi.setTicksPerQuarterNote (480);
    midi.addTrack (track);
    const auto file = home.getFolder().getChildFile ("riff.mid");
    {
        // The inner scope closes the stream, so the whole file is on disk before it is dropped.
        juce::FileOutputStream out (file);
        ASSERT_TRUE (out.openedOk());
        ASSERT_TRUE (midi.writeTo (out));
    }

    main.getCanvas()->onMidiFileDropped (file, { 420.0f, 310.0f });
    auto* pattern = dynamic_cast<zarpo::Pattern*> (main.getProject()->getNodes().back().get());
    ASSERT_NE (pattern, nullptr);
    EXPECT_FLOAT_EQ (pattern->posX, 420.0f);
    EXPECT_FLOAT_EQ (pattern->posY, 310.0f);
    EXPECT_NE (main.getCanvas()->findNodeComponentForNode (pattern), nullptr);
    EXPECT_EQ (main.getStatusText(), "Imported: riff");
    EXPECT_TRUE (main.getUndoHistory().isDirty());
}

// The broken file comes first, so the audio and the snapshot count taken before it can also serve
// as the baseline for the good file: no new snapshot for the failure, exactly one for the
// replacement.
TEST_F (MainComponentDropTest, AFileDroppedOnAWaveformReplacesItsAudioUnlessItCannotBeRead)
{
    const auto first = waveFile();
    main.getCanvas()->onAudioFileDropped (first, { 300.0f, 200.0f });
    auto* waveform = dynamic_cast<zarpo::Waveform*> (main.getProject()->getNodes().back().get());
    ASSERT_NE (waveform, nullptr);
    const auto audioBefore = waveform->getAudioFile();
    const auto snapshots = main.getUndoHistory().getNumSnapshots();

    const auto broken = home.getFolder().getChildFile ("broken.wav");
    ASSERT_TRUE (broken.replaceWithText ("not audio at all"));
    main.getCanvas()->onWaveformFileDropped (broken, waveform);
    EXPECT_EQ (main.getStatusText(), "Failed to load audio: broken.wav");
    EXPECT_EQ (waveform->getAudioFile(), audioBefore);
    EXPECT_EQ (main.getUndoHistory().getNumSnapshots(), snapshots);

    const auto second = home.getFolder().getChildFile ("other.wav");
    // Two seconds of a stereo ramp at 48 kHz, different from the first file in channels, rate and
    // length.
    ASSERT_TRUE (zarpo::testing::writeWaveFile (second, 2, 48000.0, 96000, [] (int, int i) { return (i % 100) / 200.0f; }));
    main.getCanvas()->onWaveformFileDropped (second, waveform);
    EXPECT_EQ (main.getStatusText(), "Reloaded audio: other");
    EXPECT_NE (waveform->getAudioFile(), audioBefore);
    EXPECT_EQ (main.getUndoHistory().getNumSnapshots(), snapshots + 1);
}
