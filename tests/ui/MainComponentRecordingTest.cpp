/*
 * Records audio through the main window and checks what reaches the disk, the status line and the
 * receiving node. The fixture builds a pattern, the synth it plays and two Waveform nodes fed by
 * that synth, and the tests push blocks through the hosted device by hand instead of waiting for a
 * sound card. After a stop the tests call pump(), because the outcome is expected only once posted
 * work has run. A private temp folder and a list of the files present at the start tell a test's
 * own recordings from others.
 */
#include "ui/MainComponent.h"

#include "audio/RecordingCapturePlugin.h"
#include "composition/NodeAudio.h"
#include "composition/Pattern.h"
#include "composition/PluginNode.h"
#include "composition/Waveform.h"
#include "core/ZarpoProject.h"
#include "engine/AudioTrack.h"
#include "engine/DeviceManager.h"
#include "engine/Edit.h"
#include "engine/Engine.h"
#include "engine/HostedAudioDeviceInterface.h"
#include "support/TempHome.h"
#include "ui/canvas/NodeCanvas.h"
#include "ui/editors/WaveformEditorPanel.h"
#include "ui/support/MenuCapture.h"
#include "ui/support/ScopedLookAndFeel.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <optional>

namespace zarpo
{
namespace
{
/** Fails every write once the limit is passed, after writing what came before into the file. */
class FailingStream : public juce::FileOutputStream
{
public:
    FailingStream (const juce::File& file, size_t limit) : juce::FileOutputStream (file), left (limit) {}
    bool write (const void* data, size_t bytes) override
    {
        // A write larger than what is left is refused whole and leaves the count as it was;
        // testing before subtracting keeps the unsigned value from wrapping.
        if (bytes > left)
            return false;
        left -= bytes;
        return juce::FileOutputStream::write (data, bytes);
    }

private:
    size_t left;
};

/** Points TMPDIR, and with it the private working folder recordings are written to, at a fresh
    folder while alive: test programs running side by side then never see each other's files. */
class ScopedTempDir
{
public:
    ScopedTempDir()
    {
        // The value is copied, as the pointer from getenv need not survive the setenv below. An
        // unset variable leaves the optional empty, which tells the destructor to unset it again.
        if (const char* old = std::getenv ("TMPDIR"))
            previous = old;
        folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("zarpo-rec-test", {});
        folder.createDirectory();
        ::setenv ("TMPDIR", folder.getFullPathName().toRawUTF8(), 1);
    }
    ~ScopedTempDir()
    {
        if (previous.has_value())
            ::setenv ("TMPDIR", previous->c_str(), 1);
        else
            ::unsetenv ("TMPDIR");
        folder.deleteRecursively();
    }

private:
    juce::File folder;
    std::optional<std::string> previous;
};

/** A window on the engine's hosted device at 48 kHz: an instrument played by a pattern feeds two
    Waveform nodes; the test renders the blocks itself. */
class AudioRecordingTest : public ::testing::Test
{
protected:
    // The order matters: files are listed before the window exists, so that whatever it writes
    // counts as new; the device is set up before anything plays; and the synth must exist before
    // waveform() can wire a node to it.
    AudioRecordingTest()
    {
        filesBefore = nodeaudio::getWorkingFolder().findChildFiles (juce::File::findFiles, false);
        main = std::make_unique<MainComponent>();
        host().initialise ({ 48000.0, 512, 2, 2, {}, {} });
        host().prepareToPlay (48000.0, 512);

        auto made = std::make_unique<Pattern>();
        made->name = "Riff";
        auto* pattern = dynamic_cast<Pattern*> (project().addNode (std::move (made)));
        for (double beat : { 0.0, 1.0, 2.0, 3.0 })
            pattern->addNote ({ beat, 0.9, 60 });
        project().wireUpPattern (pattern);
        main->getCanvas()->addNode (pattern);
        select (pattern);
        main->showInstrumentSelector();
        menus.choose (testing::MenuCapture::idOf (menus.last().items, "Pravino (4-Osc Synth)"));
        // Stays null when the pick made no node of that name, as both named() and the cast pass
        // null on; waveform() then leaves out the input.
        synth = dynamic_cast<PluginNode*> (named ("Pravino 1"));

        loop = waveform ("Loop");
        other = waveform ("Other");
    }

    // The stream hook is static and would outlast this test, so it is cleared here. The project is
    // reached through the window and therefore stops before the window goes; the new files are
    // deleted after both.
    ~AudioRecordingTest() override
    {
        MainComponent::openRecordingStream = nullptr;
        project().stop();
        main.reset();
        for (const auto& file : newFiles())
            file.deleteFile();
    }

    engine::HostedAudioDeviceInterface& host() { return main->getTracktionEngine().getDeviceManager().getHostedAudioDeviceInterface(); }
    ZarpoProject& project() { return *main->getProject(); }
    CompositionNode* named (const juce::String& name)
    {
        for (const auto& node : project().getNodes())
            if (node->name == name)
                return node.get();
        return nullptr;
    }
    Waveform* waveform (const char* name)
    {
        auto* node = dynamic_cast<Waveform*> (project().addNode (std::make_unique<Waveform>()));
        node->name = name;
        if (synth != nullptr)
            node->addInput ({ synth->id, node->id, 0, 0 });
        main->getCanvas()->addNode (node);
        return node;
    }
    void select (CompositionNode* node) { main->getCanvas()->selectNode (main->getCanvas()->findNodeComponentForNode (node)); }
    RecordingCapturePlugin* capture() { return project().findRecordingCapturePlugin (synth); }
    int capturesOnTrack()
    {
        int n = 0;
        if (auto* track = project().findTrackForNode (synth))
            for (auto* plugin : track->pluginList.getPlugins())
                n += dynamic_cast<RecordingCapturePlugin*> (plugin) != nullptr ? 1 : 0;
        return n;
    }

    // Rounds up to whole blocks so that at least the asked time is covered: 2.0 s is 187.5 blocks
    // of 512, so 188 are run, which makes 96256 samples. No clock is waited for.
    void render (double seconds)
    {
        project().play();
        project().getEdit()->getTransport().ensureContextAllocated();
        juce::AudioBuffer<float> block (2, 512);
        juce::MidiBuffer midi;
        for (int b = 0, blocks = (int) std::ceil (seconds * 48000.0 / 512.0); b < blocks; ++b)
        {
            block.clear();
            host().processBlock (block, midi);
        }
    }

    /** Runs the message loop until everything posted before this call has run. */
    static void pump()
    {
        // The callback joins the end of the queue, so the flag turns true after the earlier
        // messages. It may hold a reference because the loop below does not leave this scope until
        // the callback has run.
        bool done = false;
        juce::MessageManager::callAsync ([&done] { done = true; });
        while (! done)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    }

    /** The files that appeared in the private folder since the test began. */
    juce::Array<juce::File> newFiles (const juce::String& pattern = "*") const
    {
        juce::Array<juce::File> found;
        for (const auto& file : nodeaudio::getWorkingFolder().findChildFiles (juce::File::findFiles, false, pattern))
            if (! filesBefore.contains (file))
                found.add (file);
        return found;
    }
    juce::Array<juce::File> recordings() const { return newFiles ("audio_rec_*.wav"); }

    // Asks the soxi command line tool for one property, so that the WAV is judged by another
    // reader than the program's own. When the tool cannot be started the text is empty, a sample
    // count reads as 0 and the checks fail.
    static juce::String soxi (const char* option, const juce::File& file)
    {
        juce::ChildProcess process;
        if (! process.start (juce::StringArray { "soxi", option, file.getFullPathName() }))
            return {};
        return process.readAllProcessOutput().trim();
    }

    // Members are built in this order and destroyed in reverse, so the temp folder and the home
    // are in place before the constructor body makes the window, and they outlive it.
    ScopedTempDir tempDir;
    testing::TempHome home;
    testing::ScopedLookAndFeel lookAndFeel;
    testing::MenuCapture menus;
    std::unique_ptr<MainComponent> main;
    PluginNode* synth = nullptr;
    Waveform* loop = nullptr;
    Waveform* other = nullptr;
    juce::Array<juce::File> filesBefore;
};
} // namespace

TEST_F (AudioRecordingTest, WithoutAnAudioSourceNothingStarts)
{
    auto* lonely = dynamic_cast<Waveform*> (project().addNode (std::make_unique<Waveform>()));
    main->startAudioRecord (lonely);
    EXPECT_EQ (main->getStatusText(), "No audio source connected  -  connect an audio source to record");
    EXPECT_FALSE (main->isAudioRecording());
    EXPECT_EQ (main->getAudioRecordNode(), nullptr);
    main->startAudioRecord (nullptr);
    EXPECT_FALSE (main->isAudioRecording());
}

TEST_F (AudioRecordingTest, ATwoSecondRecordingIsWrittenAsWavAndLandsInItsNode)
{
    ASSERT_NE (synth, nullptr);
    ASSERT_EQ (capturesOnTrack(), 0);
    main->startAudioRecord (loop);
    ASSERT_TRUE (main->isAudioRecording());
    EXPECT_EQ (main->getStatusText(), "Recording from Pravino 1...");
    EXPECT_EQ (capturesOnTrack(), 1);
    render (2.0);
    // Recording is over as soon as this returns, but the status, the file and the node are looked
    // at only after pump().
    main->stopAudioRecord();
    EXPECT_FALSE (main->isAudioRecording());
    pump();
    EXPECT_EQ (main->getStatusText(), "Audio recorded: Loop");
    EXPECT_EQ (main->getAudioRecordNode(), nullptr);

    const auto files = recordings();
    ASSERT_EQ (files.size(), 1);
    EXPECT_TRUE (files[0].getFileName().endsWith (".wav"));
    EXPECT_EQ (soxi ("-r", files[0]), "48000");
    EXPECT_EQ (soxi ("-b", files[0]), "16");
    EXPECT_EQ (soxi ("-c", files[0]), "2");
    const int samples = soxi ("-s", files[0]).getIntValue();
    // The render ran 96256 samples in whole blocks, a little over 2 s, so the upper bound leaves
    // room for two blocks beyond 96000.
    EXPECT_GE (samples, 96000);
    EXPECT_LT (samples, 96000 + 2 * 512);
    // No editor showed the node: it took the file as a dropped one.
    EXPECT_TRUE (loop->getAudioFile().existsAsFile());

    // A second recording reuses the capture.
    main->startAudioRecord (other);
    EXPECT_EQ (capturesOnTrack(), 1);
    main->stopAudioRecord();
    pump();
}

TEST_F (AudioRecordingTest, ARecordingKeepsThirtySecondsAndAnEmptyOneSaysSo)
{
    // No block is rendered between start and stop, so the capture has nothing to hand over.
    main->startAudioRecord (loop);
    main->stopAudioRecord();
    pump();
    EXPECT_EQ (main->getStatusText(), "No audio captured");
    EXPECT_EQ (main->getAudioRecordNode(), nullptr);
    EXPECT_TRUE (recordings().isEmpty());

    main->startAudioRecord (loop);
    render (31.0);
    // 31 s renders 2907 blocks, or 1488384 samples, yet the capture holds at 1440000, already
    // before the stop.
    EXPECT_EQ (capture()->getPublishedSampleCount(), 30 * 48000);
    main->stopAudioRecord();
    pump();
    const auto files = recordings();
    ASSERT_EQ (files.size(), 1);
    EXPECT_EQ (soxi ("-s", files[0]).getIntValue(), 30 * 48000);
}

TEST_F (AudioRecordingTest, AnotherEditorsButtonNeitherStartsASecondRecordingNorLosesTheFirst)
{
    main->startAudioRecord (loop);
    select (other);
    // Selecting the other node brings up its editor, whose callback is then called directly in
    // place of a press and a release.
    auto* editor = dynamic_cast<WaveformEditorPanel*> (main->getCurrentEditor());
    ASSERT_NE (editor, nullptr);
    ASSERT_TRUE (editor->onRecordArmChanged);
    render (0.5);
    editor->onRecordArmChanged (other, true);   // pressed: the running recording stays
    EXPECT_EQ (main->getAudioRecordNode(), loop);
    editor->onRecordArmChanged (other, false);  // released: it stops
    EXPECT_FALSE (main->isAudioRecording());
    pump();
    EXPECT_EQ (main->getStatusText(), "Audio recorded: Loop");
    EXPECT_TRUE (loop->getAudioFile().existsAsFile());
    EXPECT_FALSE (other->getAudioFile().existsAsFile());
}

TEST_F (AudioRecordingTest, AWriteThatFailsPartWayLeavesNoFile)
{
    // One second of 16-bit stereo is about 192000 bytes, so a limit of 20000 makes the write fail
    // before the end. The hook must be in place before the file is opened.
    MainComponent::openRecordingStream = [] (const juce::File& file) -> std::unique_ptr<juce::OutputStream>
    { return std::make_unique<FailingStream> (file, 20000); };
    main->startAudioRecord (loop);
    render (1.0);
    main->stopAudioRecord();
    pump();
    EXPECT_EQ (main->getStatusText(), "Failed to write recorded audio");
    EXPECT_EQ (main->getAudioRecordNode(), nullptr);
    // Looks at files of every name, not just the recording pattern, so a partial file left under
    // another name would show too.
    EXPECT_TRUE (newFiles().isEmpty());
    EXPECT_FALSE (loop->getAudioFile().existsAsFile());
}

TEST_F (AudioRecordingTest, ADeletedReceiverGetsNothing)
{
    main->startAudioRecord (loop);
    render (0.5);
    // The recording has to end with its receiver. The pump then lets posted work run without the
    // node, and loop is not used again, since it may point to a deleted node.
    main->nodeDeleteRequested (loop);
    EXPECT_FALSE (main->isAudioRecording());
    pump();
    EXPECT_TRUE (recordings().isEmpty());
    EXPECT_EQ (main->getAudioRecordNode(), nullptr);
}
} // namespace zarpo
