/*
 * Builds small edits on a HeadlessEngine, renders them to WAV files and reads the files back to
 * check length, format, level, routing, MIDI timing, cancelling and refusals. Tests that call
 * Renderer::renderToFile directly free the transport's playback context first, because a render is
 * refused while one is allocated. The audio sources put out constant levels, so a single sample
 * can tell which tracks reached the file. The last test renders on a second thread while the
 * message loop runs on the first.
 */
#include <thread>

#include <gtest/gtest.h>

#include "support/ClipTestSupport.h"

namespace zarpo::engine::testing
{
namespace
{
// The callers use the result without a null check, so the track must have been created with
// "test_source" in its plug-in list.
TestSource* sourceOf (HeadlessEngine& h, AudioTrack& t)
{
    return h.first<TestSource> (t);
}

// Turns track positions into a bit set: { 1, 3 } sets bits 1 and 3, which is binary 1010. Order
// and repeats make no difference.
juce::BigInteger bits (std::initializer_list<int> indices)
{
    juce::BigInteger b;
    for (int i : indices)
        b.setBit (i);
    return b;
}

// Fills in the fields these renders share and leaves the rest at their defaults; a test that needs
// feeders, cancelling or progress sets those on the result. The edit is borrowed from the harness,
// so h must outlive the parameters.
Renderer::Parameters paramsFor (HeadlessEngine& h, TimeRange range, juce::BigInteger tracks)
{
    Renderer::Parameters p;
    p.edit = h.edit.get();
    p.destFile = h.engine->getTemporaryFileManager().getTempFile ("out.wav");
    p.time = range;
    p.tracksToDo = std::move (tracks);
    return p;
}
} // namespace

// A frame count is the range length times 48000: 2 s gives 96000, and 0.0105 s gives 504, which is
// 7 blocks of 64 plus 56 frames. The count must be exact, neither rounded up to a whole block nor
// cut down to one.
TEST (Renderer, WritesExactFrameCountsOf24BitAudioAtTheDeviceRate)
{
    struct Row
    {
        const char* name;
        TimeRange range;
        juce::int64 frames;
    };
    const Row rows[] = { { "0 to 2 s", { 0.0, 2.0 }, 96000 }, { "1 to 3 s", { 1.0, 3.0 }, 96000 },
                         { "a range that ends inside a block", { 0.0, 0.0105 }, 504 } };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        // A new engine for each row keeps tracks and plug-in state of one render out of the next.
        HeadlessEngine h;
        auto& a = h.track ({ "test_source" }, "A");
        sourceOf (h, a)->setValues (0.5f, 0.5f);
        // Without this the render would be refused, as the context is allocated once the track
        // exists.
        h.edit->getTransport().freePlaybackContext();

        auto p = paramsFor (h, row.range, bits ({ 0 }));
        ASSERT_TRUE (Renderer::renderToFile (p));
        double rate = 0;
        int bitDepth = 0;
        const auto audio = readWav (h, p.destFile, &rate, &bitDepth);
        EXPECT_EQ (audio.getNumSamples(), row.frames);
        EXPECT_EQ (audio.getNumChannels(), 2);
        EXPECT_EQ (rate, 48000.0);
        EXPECT_EQ (bitDepth, 24);
        // Stepping by 997, a prime, lands on changing offsets within the blocks, so a fault at a
        // fixed block position can't hide between the checks. The tolerance is one 24-bit step, 1
        // / 2^23, plus a little for float rounding.
        for (int ch = 0; ch < audio.getNumChannels(); ++ch)
            for (int i = 0; i < audio.getNumSamples(); i += 997)
                ASSERT_NEAR (audio.getSample (ch, i), 0.5f, 1.0f / (1 << 23) + 1e-6f) << "sample " << i;
    }
}

// Lets a separate program judge the file, so a mistake that the engine's own writer and reader
// share would still show.
TEST (Renderer, FileReadBackBySoxHasTheExpectedLengthRateAndLevel)
{
    if (juce::File ("/usr/bin/sox").existsAsFile() == false)
        GTEST_SKIP() << "sox is not installed (Debian package sox)";
    HeadlessEngine h;
    auto& a = h.track ({ "test_source" }, "A");
    sourceOf (h, a)->setValues (0.5f, 0.5f);
    h.edit->getTransport().freePlaybackContext();
    auto p = paramsFor (h, { 0.0, 2.0 }, bits ({ 0 }));
    ASSERT_TRUE (Renderer::renderToFile (p));

    juce::ChildProcess info;
    // The expected strings below include sox's column padding, so they match its report literally.
    ASSERT_TRUE (info.start (juce::StringArray { "sox", "--i", p.destFile.getFullPathName() }));
    const auto text = info.readAllProcessOutput();
    EXPECT_TRUE (text.contains ("Sample Rate    : 48000")) << text;
    EXPECT_TRUE (text.contains ("Channels       : 2")) << text;
    EXPECT_TRUE (text.contains ("Precision      : 24-bit")) << text;
    EXPECT_TRUE (text.contains ("96000 samples")) << text;

    // The stat effect prints its report to standard error, so that stream has to be captured too;
    // "-n" discards the audio output.
    juce::ChildProcess stat;
    ASSERT_TRUE (stat.start (juce::StringArray { "sox", p.destFile.getFullPathName(), "-n", "stat" },
                             juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr));
    const auto stats = stat.readAllProcessOutput();
    // Takes the text between the label and the end of its line, then trims the padding. If the
    // label is absent the text is empty and reads as 0, which fails the check against 0.5.
    const auto maxLine = stats.fromFirstOccurrenceOf ("Maximum amplitude:", false, false).upToFirstOccurrenceOf ("\n", false, false);
    EXPECT_NEAR (maxLine.trim().getDoubleValue(), 0.5, 1e-5) << stats;
}

// The rendered set is the tracks asked for plus whatever feeds the tracks in tracksWithFeeders.
TEST (Renderer, RendersTheChosenTracksWithTheirFeeders)
{
    struct Row
    {
        const char* name;
        juce::BigInteger tracks;                           // over A, B, C, M
        // With nullopt the feeders of the requested tracks come along; an empty set brings in
        // none, which is why { B } is then silent.
        std::optional<juce::BigInteger> withFeeders;
        // The source levels are different powers of two, so a sum names its parts: 0.625 is A + C,
        // and 0.6875 is A + C + D. In the { B, M } row C stays out although it feeds M, because M
        // isn't in the feeder set; with C the level would be 0.625.
        float expected;
    };
    // A (0.5) feeds B (empty); B and C (0.125) feed M (empty); D (0.0625) plays to the master.
    const Row rows[] = {
        { "{B} contains its feeder A", bits ({ 1 }), std::nullopt, 0.5f },
        { "{B} with no feeders is silent", bits ({ 1 }), juce::BigInteger(), 0.0f },
        { "{B, M} with feeders {B} holds B only", bits ({ 1, 3 }), bits ({ 1 }), 0.5f },
        { "{M} pulls in every feeder", bits ({ 3 }), std::nullopt, 0.625f },
        { "all tracks give the mix", bits ({ 0, 1, 2, 3, 4 }), std::nullopt, 0.6875f },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        HeadlessEngine h;
        auto& a = h.track ({ "test_source" }, "A");
        auto& b = h.track ({}, "B");
        auto& c = h.track ({ "test_source" }, "C");
        auto& m = h.track ({}, "M");
        auto& d = h.track ({ "test_source" }, "D");
        sourceOf (h, a)->setValues (0.5f, 0.5f);
        sourceOf (h, c)->setValues (0.125f, 0.125f);
        sourceOf (h, d)->setValues (0.0625f, 0.0625f);
        // A reaches M through B, so the { M } row also checks that feeders of feeders are
        // followed.
        h.route (a, b);
        h.route (b, m);
        h.route (c, m);
        h.edit->getTransport().freePlaybackContext();

        auto p = paramsFor (h, { 0.0, 0.1 }, row.tracks);
        p.tracksWithFeeders = row.withFeeders;
        ASSERT_TRUE (Renderer::renderToFile (p));
        const auto audio = readWav (h, p.destFile);
        // 0.1 s at 48000 is 4800 frames. Asserting this first guarantees that sample 4000, read
        // below, exists.
        ASSERT_EQ (audio.getNumSamples(), 4800);
        EXPECT_NEAR (audio.getSample (0, 4000), row.expected, 1e-5f);
        EXPECT_NEAR (audio.getSample (1, 4000), row.expected, 1e-5f);
    }
}

// The device input is assigned while the playback context still exists, since the instance is
// added through that context.
TEST (Renderer, MutedTracksAndDeviceInputsAreSilent)
{
    HeadlessEngine h;
    auto& a = h.track ({ "test_source" }, "A");
    sourceOf (h, a)->setValues (0.5f, 0.5f);
    a.setMute (true);
    auto& e = h.track ({}, "E");
    auto* input = h.hostInput();
    ASSERT_NE (input, nullptr);
    // With monitoring on, the input would be heard in live playback, so silence in the file shows
    // that the render leaves it out.
    input->setMonitorMode (InputDevice::MonitorMode::on);
    ASSERT_TRUE (h.edit->getTransport().getCurrentPlaybackContext()->addWaveInputDeviceInstance (*input)->setTarget (e.itemID, true, nullptr).wasOk());
    const auto audio = renderAll (h, { 0.0, 0.1 });
    ASSERT_EQ (audio.getNumSamples(), 4800);
    // Compared with exactly zero: a muted track must add nothing, not merely something quiet.
    EXPECT_EQ (audio.getMagnitude (0, audio.getNumSamples()), 0.0f);
}

TEST (Renderer, CancelReturnsFalseAndLeavesNoFile)
{
    HeadlessEngine h;
    // Must come before h.track, which looks up "test_cancel" by name.
    registerClipTestPlugins (h);
    h.track ({ "test_source", "test_cancel" }, "A");
    h.edit->getTransport().freePlaybackContext();
    std::atomic<bool> cancel { false };
    // The plug-in reaches this local flag through a static pointer, so the pointer is reset below
    // before the flag goes out of scope.
    CancelAfterFirstBlock::flag = &cancel;
    auto p = paramsFor (h, { 0.0, 10.0 }, bits ({ 0 }));
    // Puts a file at the destination first, so the check below shows that a cancelled render
    // leaves neither a partial file nor the earlier one.
    p.destFile.replaceWithText ("an old render");
    p.shouldCancel = &cancel;
    std::atomic<float> progress { 0.0f };
    p.progress = &progress;
    EXPECT_FALSE (Renderer::renderToFile (p));
    CancelAfterFirstBlock::flag = nullptr;
    EXPECT_FALSE (p.destFile.exists());
    // One hundredth of the 10 s range is 0.1 s, or 4800 frames, so the render must have stopped
    // near its start.
    EXPECT_LT (progress.load(), 0.01f);

    // Plug-ins initialised for the render are let go, so live playback initialises them afresh.
    auto* plugin = h.first<TestSource> (*h.edit->getAudioTracks()[0]);
    EXPECT_FALSE (plugin->isInitialised());
}

TEST (Renderer, IsRefusedWhileAPlaybackContextIsAllocated)
{
    HeadlessEngine h;
    h.track ({ "test_source" }, "A");
    // Confirms the reason for the refusal: the context is allocated simply by having built the
    // track.
    ASSERT_TRUE (h.edit->getTransport().isPlaybackContextAllocated());
    auto p = paramsFor (h, { 0.0, 1.0 }, bits ({ 0 }));
    EXPECT_FALSE (Renderer::renderToFile (p));
    EXPECT_FALSE (p.destFile.exists());
    // The refusal must be reported once as an error, not just returned as false.
    EXPECT_EQ (h.countLog (EngineLogLevel::error), 1);

    // With the context gone, the failures below can come only from the ranges: one empty, one
    // backwards, one starting before zero and one without an end.
    h.edit->getTransport().freePlaybackContext();
    for (auto bad : { TimeRange { 1.0, 1.0 }, TimeRange { 2.0, 1.0 }, TimeRange { -1.0, 1.0 },
                      TimeRange { 0.0, std::numeric_limits<double>::infinity() } })
    {
        auto q = paramsFor (h, bad, bits ({ 0 }));
        EXPECT_FALSE (Renderer::renderToFile (q));
        EXPECT_FALSE (q.destFile.exists());
    }
}

// In the second row the note began at 0.5 s, before the range, and lasts until 3 s. The render has
// to send its note-on at the range start, or the note would be missing.
TEST (Renderer, MidiClipEventsLandOnTheirSampleAndHeldNotesAreChased)
{
    struct Row
    {
        const char* name;
        TimeRange range;
        int expectedNoteOnSample;
    };
    // The clip spans 0..4 s: a note from 0.5 s to 3 s.
    const Row rows[] = { { "an event at 0.5 s lands on sample 24000", { 0.0, 1.0 }, 24000 },
                         { "a note held at the range start is chased at sample 0", { 1.0, 2.0 }, 0 } };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        HeadlessEngine h;
        registerClipTestPlugins (h);
        auto& keys = h.track ({ "test_note_impulse" }, "Keys");
        // The clip starts at 0, so times in the sequence are also times in the edit: 0.5 s is
        // frame 24000.
        auto* clip = keys.insertMIDIClip ("_zarpo_export", { 0.0, 4.0 });
        juce::MidiMessageSequence seq;
        seq.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 127), 0.5);
        seq.addEvent (juce::MidiMessage::noteOff (1, 60), 3.0);
        clip->mergeInMidiSequence (seq);

        const auto audio = renderAll (h, row.range);
        ASSERT_EQ (audio.getNumSamples(), 48000);
        // found stays -1 when no impulse arrives, and count catches a note-on sent twice, for
        // example both chased and played.
        int found = -1, count = 0;
        for (int i = 0; i < audio.getNumSamples(); ++i)
            if (audio.getSample (0, i) > 0.5f)
                found = i, ++count;
        EXPECT_EQ (count, 1);
        EXPECT_EQ (found, row.expectedNoteOnSample);
        // The note-off at 3 s lies outside both ranges. Channel 1 would show it, as well as one
        // sent early because the range ended.
        EXPECT_EQ (audio.getMagnitude (1, 0, audio.getNumSamples()), 0.0f);   // no note-off inside
    }
}
} // namespace zarpo::engine::testing

namespace zarpo::engine::testing
{
// The export renders on its own thread while the message thread runs a modal loop: the plan is
// compiled on the message thread, the blocks run on the calling thread.
TEST (Renderer, RendersFromAnotherThreadWhileTheMessageThreadRunsItsLoop)
{
    HeadlessEngine h;
    auto& a = h.track ({ "test_source" }, "A");
    h.first<TestSource> (a)->setValues (0.25f, 0.25f);
    auto* clip = a.insertMIDIClip ("_zarpo_export", { 0.0, 1.0 });
    juce::MidiMessageSequence seq;
    seq.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0.1);
    clip->mergeInMidiSequence (seq);
    h.edit->getTransport().freePlaybackContext();

    Renderer::Parameters p;
    p.edit = h.edit.get();
    p.destFile = h.engine->getTemporaryFileManager().getTempFile ("thread.wav");
    p.time = { 0.0, 1.0 };
    p.tracksToDo.setBit (0);
    std::atomic<bool> done { false }, ok { false };
    // ok is stored before done, so whoever sees done also sees the result. The lambda refers to
    // locals, so the thread must be joined before they go.
    std::thread exportThread ([&] { ok = Renderer::renderToFile (p); done = true; });
    // The render needs the message thread to compile its plan, so joining straight away would
    // leave the two threads waiting for each other. The loop gives it turns of 5 ms, up to 2000 of
    // them, about 10 s.
    for (int i = 0; i < 2000 && ! done.load(); ++i)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    exportThread.join();
    ASSERT_TRUE (ok.load());
    const auto audio = readWav (h, p.destFile);
    ASSERT_EQ (audio.getNumSamples(), 48000);
    EXPECT_NEAR (audio.getSample (0, 30000), 0.25f, 1e-5f);
}
} // namespace zarpo::engine::testing
