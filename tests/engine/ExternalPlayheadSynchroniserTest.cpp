/*
 * Puts an edit under the control of a fake host and checks that the host's position, tempo and
 * play state win over the edit's own transport. A test sets a position on the fake play head,
 * hangs that on a bare processor and calls synchronise; the engine blocks rendered next start from
 * what was read there. The other tests cover a host without a position, a host block longer than
 * an engine block, reads that race with writes, and a hosted plug-in that asks for the position
 * through its own play head.
 */
#include <thread>

#include <gtest/gtest.h>

#include "engine/support/HeadlessEngine.h"
#include "support/AllocationCounter.h"

namespace zarpo::engine::testing
{
namespace
{
/** A host's play head that says what the test sets. */
class FakeHostPlayHead : public juce::AudioPlayHead
{
public:
    juce::Optional<PositionInfo> getPosition() const override { return position; }
    // Empty until a test assigns it, which stands for a host that has a play head but gives no
    // position.
    juce::Optional<PositionInfo> position;
};

/** The least processor a play head can be set on. */
class BareProcessor : public juce::AudioProcessor
{
public:
    // At 48000 Hz the 96000 samples of the "samples only" case are the 2.0 seconds it expects.
    BareProcessor() { setRateAndBufferSizeDetails (48000.0, 64); }
    const juce::String getName() const override { return "Bare"; }
    void prepareToPlay (double, int) override {}
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock&) override {}
    void setStateInformation (const void*, int) override {}
};

// Builds a position from just the parts a case wants. An empty argument leaves that part unset, so
// the reader meets a missing value and not a zero.
juce::AudioPlayHead::PositionInfo hostAt (std::optional<double> seconds, std::optional<juce::int64> samples,
                                          std::optional<double> ppq, std::optional<double> bpm, bool playing)
{
    juce::AudioPlayHead::PositionInfo info;
    if (seconds)
        info.setTimeInSeconds (*seconds);
    if (samples)
        info.setTimeInSamples (*samples);
    if (ppq)
        info.setPpqPosition (*ppq);
    if (bpm)
        info.setBpm (*bpm);
    info.setIsPlaying (playing);
    return info;
}
} // namespace

TEST (ExternalPlayheadSynchroniser, EditFollowsTheHostsPositionTempoAndPlayState)
{
    struct Case
    {
        const char* name;
        juce::AudioPlayHead::PositionInfo info;
        double seconds, bpm;
        bool playing;
    };
    // The rows take away one source of time after another. With quarter notes alone the tempo is
    // needed as well: 4 quarters at 90 BPM last 4 * 60 / 90 = 2.667 seconds. In the first row 3
    // quarters at 90 BPM are also 2.0 seconds, so its two sources agree. The last row has no tempo
    // and expects the edit's 120.
    const Case cases[] = {
        { "seconds given", hostAt (2.0, {}, 3.0, 90.0, true), 2.0, 90.0, true },
        { "samples only", hostAt ({}, 96000, {}, 140.0, true), 2.0, 140.0, true },
        { "quarter notes only", hostAt ({}, {}, 4.0, 90.0, true), 4.0 * 60.0 / 90.0, 90.0, true },
        { "host stopped", hostAt (1.0, {}, {}, 120.0, false), 1.0, 120.0, false },
        { "no tempo takes the edit's", hostAt (1.0, {}, {}, {}, true), 1.0, 120.0, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Each row gets a new engine and synchroniser, so a position left over from the row before
        // cannot satisfy this one.
        HeadlessEngine h;
        FakeHostPlayHead hostPlayHead;
        BareProcessor processor;
        processor.setPlayHead (&hostPlayHead);
        ExternalPlayheadSynchroniser sync (*h.edit);
        h.run (1);

        hostPlayHead.position = c.info;
        EXPECT_TRUE (sync.synchronise (processor));
        const auto read = sync.getCurrentHostPosition();
        EXPECT_TRUE (read.valid);
        EXPECT_NEAR (read.seconds, c.seconds, 1e-9);
        EXPECT_DOUBLE_EQ (read.bpm, c.bpm);
        EXPECT_EQ (read.playing, c.playing);

        // The edit's own transport is stopped; the host decides. One engine block then follows; a
        // stopped host moves nothing.
        h.run (1);
        // A playing host leaves the transport one block past its position. A stopped host at 1.0
        // seconds leaves it at 0.0: the position is read, but the edit is not moved there.
        const double expected = c.playing ? c.seconds + h.blockSize / h.sampleRate : 0.0;
        EXPECT_NEAR (h.edit->getTransport().getPlayedPosition(), expected, 1e-9);
    }
}

TEST (ExternalPlayheadSynchroniser, WithoutAHostPositionTheEditKeepsItsOwnTransport)
{
    HeadlessEngine h;
    BareProcessor processor;
    FakeHostPlayHead hostPlayHead;
    // Held by pointer so the test can destroy it halfway while the edit and the processor live on.
    auto sync = std::make_unique<ExternalPlayheadSynchroniser> (*h.edit);
    EXPECT_FALSE (sync->synchronise (processor));   // no play head at all
    processor.setPlayHead (&hostPlayHead);
    EXPECT_FALSE (sync->synchronise (processor));   // a play head without a position
    EXPECT_FALSE (sync->getCurrentHostPosition().valid);
    h.run (2);
    EXPECT_DOUBLE_EQ (h.edit->getTransport().getPlayedPosition(), 0.0);

    // A synchroniser that goes hands the edit back to its own transport.
    hostPlayHead.position = hostAt (5.0, {}, {}, 100.0, true);
    EXPECT_TRUE (sync->synchronise (processor));
    // No block runs between synchronise and this line. A position left behind in the edit would
    // therefore make the next two blocks play from 5.0 seconds.
    sync.reset();
    EXPECT_FALSE (h.edit->externalTimeSync.getHostPosition().valid);
    h.run (2);
    EXPECT_DOUBLE_EQ (h.edit->getTransport().getPlayedPosition(), 0.0);
}

TEST (ExternalPlayheadSynchroniser, EngineBlocksWithinOneHostCallAdvanceFromTheHostPosition)
{
    HeadlessEngine h;
    BareProcessor processor;
    FakeHostPlayHead hostPlayHead;
    processor.setPlayHead (&hostPlayHead);
    ExternalPlayheadSynchroniser sync (*h.edit);
    h.run (1);

    // One host call of four engine blocks: only the first starts at the host's position.
    hostPlayHead.position = hostAt (1.0, {}, {}, 120.0, true);
    sync.synchronise (processor);
    // The buffer holds four engine blocks, so this single host call has to be split, with no new
    // synchronise in between.
    juce::AudioBuffer<float> hostBlock (2, h.blockSize * 4);
    hostBlock.clear();
    juce::MidiBuffer midi;
    h.host().processBlock (hostBlock, midi);
    // If every engine block started at the host's position again, the transport would end one
    // block past 1.0 seconds and not four.
    EXPECT_NEAR (h.edit->getTransport().getPlayedPosition(), 1.0 + 4.0 * h.blockSize / h.sampleRate, 1e-9);
}

TEST (ExternalPlayheadSynchroniser, SynchroniseAllocatesNothingAndReadersNeverSeeAHalfWrittenPosition)
{
    HeadlessEngine h;
    BareProcessor processor;
    FakeHostPlayHead hostPlayHead;
    processor.setPlayHead (&hostPlayHead);
    ExternalPlayheadSynchroniser sync (*h.edit);
    hostPlayHead.position = hostAt (1.0, {}, 2.0, 120.0, true);
    {
        // The position is set before counting starts, so the count covers the synchronise calls
        // and not the test's own preparation.
        zarpo::testing::ScopedAllocationCount count;
        for (int i = 0; i < 100; ++i)
            sync.synchronise (processor);
        EXPECT_EQ (count.get().total(), 0);
    }

    // The host thread writes positions whose seconds are always twice the tempo; the 30 Hz reader
    // must never see one field of one write and another of the next.
    h.edit->externalTimeSync.clearHostPosition();
    // The writer goes on until the reader has read often enough, however the threads are scheduled.
    std::atomic<bool> done { false };
    // Raised by the reader and watched by the writer, so the writer cannot finish before 1000
    // reads have had a chance to collide with a write.
    std::atomic<int> readsSoFar { 0 };
    std::thread host ([&]
    {
        // Write number i stores tempo i with seconds 2 * i: 3 with 6, then 4 with 8. A read that
        // mixes the two, such as tempo 4 with seconds 6, counts as torn.
        for (int i = 1; i <= 20000 || readsSoFar.load() < 1000; ++i)
            h.edit->externalTimeSync.setHostPosition ({ (double) i, 2.0 * i, 0.0, true, true });
        done = true;
    });
    int torn = 0, reads = 0;
    // The test thread is the reader. It never waits between reads, which gives it many chances to
    // land in the middle of a write.
    while (! done.load())
    {
        const auto p = sync.getCurrentHostPosition();
        readsSoFar = ++reads;
        // Until the first write the position is the cleared one, so readings that are not valid
        // are left out of the comparison.
        if (p.valid && p.seconds != 2.0 * p.bpm)
            ++torn;
    }
    host.join();
    EXPECT_EQ (torn, 0);
    // With no reads at all the count of torn ones would be zero too and prove nothing.
    EXPECT_GT (reads, 0);
}

TEST (ExternalPlugin, PlayHeadGivesTheHostTempoAndTheBlockPosition)
{
    HeadlessEngine h;
    juce::OwnedArray<juce::PluginDescription> found;
    for (auto* f : h.engine->getPluginManager().pluginFormatManager.getFormats())
        if (f->getName() == "LADSPA")
            f->findAllTypesForFile (found, "/usr/lib/ladspa/amp.so");
    if (found.isEmpty())
        GTEST_SKIP() << "needs the Debian package ladspa-sdk";

    auto plugin = h.edit->getPluginCache().createNewPlugin (ExternalPlugin::xmlTypeName, *found[0]);
    auto* amp = dynamic_cast<ExternalPlugin*> (plugin.get());
    ASSERT_NE (amp->getAudioPluginInstance(), nullptr);
    h.track ({}, "Amp").pluginList.insertPlugin (plugin, 0);
    // 100 differs from the 120 that a new edit starts with, so a play head that ignores the edit's
    // tempo would be found out.
    h.edit->tempoSequence.getTempo (0)->setBpm (100.0);
    h.run (2);

    auto* playHead = amp->getAudioPluginInstance()->getPlayHead();
    ASSERT_NE (playHead, nullptr);
    auto info = playHead->getPosition();
    ASSERT_TRUE (info.hasValue());
    EXPECT_DOUBLE_EQ (*info->getBpm(), 100.0);
    EXPECT_EQ (info->getTimeSignature()->numerator, 4);
    EXPECT_FALSE (info->getIsPlaying());

    BareProcessor processor;
    FakeHostPlayHead hostPlayHead;
    processor.setPlayHead (&hostPlayHead);
    ExternalPlayheadSynchroniser sync (*h.edit);
    // The values agree with each other: 3 seconds at 130 BPM are 3 * 130 / 60 = 6.5 quarter notes.
    // In 4/4 bars start at 0, 4 and 8, so the last bar start before 6.5 is 4.0.
    hostPlayHead.position = hostAt (3.0, {}, 6.5, 130.0, true);
    sync.synchronise (processor);
    h.run (1);
    info = playHead->getPosition();
    EXPECT_DOUBLE_EQ (*info->getBpm(), 130.0);
    EXPECT_TRUE (info->getIsPlaying());
    // The plug-in is told where the block it just rendered began, so this is 3.0 and not 3.0 plus
    // a block.
    EXPECT_NEAR (*info->getTimeInSeconds(), 3.0, 1e-9);
    EXPECT_NEAR (*info->getPpqPosition(), 6.5, 1e-9);
    EXPECT_NEAR (*info->getPpqPositionOfLastBarStart(), 4.0, 1e-9);
}
} // namespace zarpo::engine::testing
