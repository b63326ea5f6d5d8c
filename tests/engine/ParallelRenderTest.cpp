/*
 * Checks that an edit rendered on several threads gives the same samples as on one, that tracks
 * overlap just where they may, that the audio path allocates nothing, and how the thread count is
 * chosen. A table of track layouts, each a function that fills a HeadlessEngine, is shared by the
 * live, allocation and export tests. Each render builds a fresh engine, fills it, sets the thread
 * count and then runs, so plug-in state does not carry over. Results from render threads come back
 * through static atomics, which outlive an engine and have to be reset for each case.
 */
#include <atomic>
#include <cstring>
#include <functional>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "engine/RenderFeed.h"
#include "engine/RenderPlan.h"
#include "engine/RenderWorkerPool.h"
#include "engine/support/HeadlessEngine.h"
#include "support/AllocationCounter.h"
#include "support/TempHome.h"

namespace zarpo::engine::testing
{
namespace
{
constexpr int blockSize = 256;
constexpr int numBlocks = 24;
constexpr int manyThreads = 8;

/** Two of these meet when their steps run at the same time: the first to arrive waits (up to the
    time-out) for the second. */
class MeetingPoint : public Plugin
{
public:
    static const char* xmlTypeName;   // "test_meeting_point"
    // Static because the two instances that meet sit on different tracks. The atomics are touched
    // by whichever threads run the steps; timeoutMs is a plain double, written in rearm before the
    // run starts.
    static std::atomic<int> arrived;
    static std::atomic<bool> met, tried;
    static double timeoutMs;

    explicit MeetingPoint (PluginCreationInfo info) : Plugin (info) {}
    juce::String getName() const override { return "Meeting Point"; }
    juce::String getPluginType() override { return xmlTypeName; }
    void initialise (const PluginInitialisationInfo&) override {}
    void deinitialise() override {}

    void applyToBuffer (const PluginRenderContext&) override
    {
        // Once the attempt is over, later blocks pass straight through, so a run of several blocks
        // waits at most once.
        if (tried.load())
            return;
        // fetch_add hands 0 to exactly one caller, which becomes the one that waits; a caller that
        // gets a higher number has arrived during that wait.
        if (arrived.fetch_add (1) > 0)
        {
            tried = true;   // the second: the first is (or was) waiting
            return;
        }
        const auto deadline = juce::Time::getMillisecondCounterHiRes() + timeoutMs;
        while (arrived.load() < 2 && juce::Time::getMillisecondCounterHiRes() < deadline)
            std::this_thread::yield();
        // Read again after the loop, as the second may arrive right at the deadline. On one thread
        // the second step cannot start until this one returns, so arrived is still 1 and met
        // becomes false.
        met = arrived.load() >= 2;
        tried = true;
    }

    static void rearm (double timeout)
    {
        arrived = 0;
        met = false;
        tried = false;
        timeoutMs = timeout;
    }
};

const char* MeetingPoint::xmlTypeName = "test_meeting_point";
std::atomic<int> MeetingPoint::arrived { 0 };
std::atomic<bool> MeetingPoint::met { false };
std::atomic<bool> MeetingPoint::tried { false };
double MeetingPoint::timeoutMs = 0.0;

// A source of its own value through effects that keep state and move (chorus, reverb), so the
// tracks differ in every sample and a sum in another order shows in the low bits.
AudioTrack& voice (HeadlessEngine& h, int index, const juce::String& name)
{
    auto& t = h.track ({ TestSource::xmlTypeName, "chorus", "reverb" }, name);
    // Index 3 gives 0.052 + 0.0017 * 2 = 0.0554, and 0.77 times that as the second value. The
    // remainder term breaks the even spacing between voices.
    const float value = 0.013f * (float) (index + 1) + 0.0017f * (float) (index * index % 7);
    h.first<TestSource> (t)->setValues (value, value * 0.77f);
    t.getVolumePlugin()->setVolumeDb (-0.37f * (float) index);
    return t;
}

AudioTrack& bus (HeadlessEngine& h, const juce::String& name)
{
    return h.track ({ "compressor", "delay" }, name);
}

void addSend (HeadlessEngine& h, AudioTrack& t, int busNumber, float dB)
{
    auto send = h.make (AuxSendPlugin::xmlTypeName);
    // Index 1 is right behind the plug-in at index 0, so a later call on the same track puts its
    // send ahead of the ones added before.
    t.pluginList.insertPlugin (send, 1);
    auto& s = dynamic_cast<AuxSendPlugin&> (*send);
    s.setBusNumber (busNumber);
    s.setGainDb (dB);
}

AudioTrack& addReturn (HeadlessEngine& h, int busNumber, const juce::String& name)
{
    auto& r = h.track ({ AuxReturnPlugin::xmlTypeName, "delay" }, name);
    h.first<AuxReturnPlugin> (r)->setBusNumber (busNumber);
    return r;
}

struct PlanCase
{
    const char* name;
    std::function<void (HeadlessEngine&)> build;
};

// The allocation test picks entries by index, so a new case belongs at the end.
const PlanCase planCases[] = {
    { "independent 16", [] (HeadlessEngine& h)
      {
          for (int i = 0; i < 16; ++i)
              voice (h, i, "V" + juce::String (i));
      } },
    { "fan-in", [] (HeadlessEngine& h)
      {
          auto& b = bus (h, "Bus");
          for (int i = 0; i < 9; ++i)
              h.route (voice (h, i, "V" + juce::String (i)), b);
          voice (h, 9, "Direct");
      } },
    { "fan-out over sends", [] (HeadlessEngine& h)
      {
          auto& source = voice (h, 3, "Source");
          for (int b = 0; b < 3; ++b)
              addSend (h, source, b, -3.0f * (float) b);
          for (int b = 0; b < 3; ++b)
              addReturn (h, b, "R" + juce::String (b));
          for (int i = 0; i < 5; ++i)
              voice (h, 4 + i, "Other" + juce::String (i));
      } },
    { "sends into one bus", [] (HeadlessEngine& h)
      {
          for (int i = 0; i < 6; ++i)
              addSend (h, voice (h, i, "S" + juce::String (i)), 0, -1.5f * (float) i);
          addReturn (h, 0, "Return");
          for (int i = 0; i < 4; ++i)
              voice (h, 6 + i, "Dry" + juce::String (i));
      } },
    { "returns of one bus", [] (HeadlessEngine& h)
      {
          addSend (h, voice (h, 0, "S0"), 1, 0.0f);
          addSend (h, voice (h, 1, "S1"), 1, -6.0f);
          for (int r = 0; r < 3; ++r)
              addReturn (h, 1, "R" + juce::String (r)).getVolumePlugin()->setVolumeDb (-2.0f * (float) r);
      } },
    { "chain of 16", [] (HeadlessEngine& h)
      {
          AudioTrack* previous = nullptr;
          for (int i = 0; i < 16; ++i)
          {
              // Each track feeds the next, C0 into C1 and so on up to C15, so no two tracks are
              // independent and extra threads find nothing to run side by side.
              auto& t = voice (h, i, "C" + juce::String (i));
              if (previous != nullptr)
                  h.route (*previous, t);
              previous = &t;
          }
      } },
    { "muted feeder, muted bus, two layers", [] (HeadlessEngine& h)
      {
          auto& top = bus (h, "Top");
          auto& left = bus (h, "Left");
          auto& right = bus (h, "Right");
          h.route (left, top);
          h.route (right, top);
          for (int i = 0; i < 8; ++i)
          {
              auto& v = voice (h, i, "V" + juce::String (i));
              h.route (v, i % 2 == 0 ? left : right);
              // V3 is the muted one. 3 is odd, so it feeds Right, while Left gets V0, V2, V4 and
              // V6.
              v.setMute (i == 3);
          }
          auto& mutedBus = bus (h, "Muted");
          h.route (voice (h, 8, "ToMuted"), mutedBus);
          mutedBus.setMute (true);
      } },
    { "sixteen sends into one bus, a muted and a disabled one among them", [] (HeadlessEngine& h)
      {
          for (int i = 0; i < 16; ++i)
          {
              auto& t = voice (h, i, "S" + juce::String (i));
              addSend (h, t, 0, 1.0f - 0.7f * (float) i);
              // S5 has its whole track muted, S9 just its send disabled. The send gains fall from
              // +1 dB at S0 to -9.5 dB at S15.
              t.setMute (i == 5);
              if (i == 9)
                  h.first<AuxSendPlugin> (t)->setEnabled (false);
          }
          addReturn (h, 0, "Return");
      } },
    { "sixteen sends into one bus, the return first in the edit", [] (HeadlessEngine& h)
      {
          addReturn (h, 0, "Return");
          for (int i = 0; i < 16; ++i)
              addSend (h, voice (h, 15 - i, "S" + juce::String (i)), 0, -0.7f * (float) (15 - i));
      } },
    { "sends from tracks that also feed each other", [] (HeadlessEngine& h)
      {
          auto& group = bus (h, "Group");
          AudioTrack* previous = nullptr;
          for (int i = 0; i < 6; ++i)
          {
              auto& t = voice (h, i, "V" + juce::String (i));
              addSend (h, t, 2, -1.0f * (float) i);
              if (previous != nullptr)
                  h.route (*previous, t);
              // Cuts the six tracks into two chains, V0-V1-V2 and V3-V4-V5, and the last of each
              // feeds Group. All of them also send to bus 2, so that bus has senders that must run
              // one after another as well as senders that may overlap.
              previous = i % 3 == 2 ? nullptr : &t;
              if (i % 3 == 2)
                  h.route (t, group);
          }
          addSend (h, group, 2, -4.0f);
          addReturn (h, 2, "Return");
      } },
    { "a return feeding another send, and a track sending twice", [] (HeadlessEngine& h)
      {
          for (int i = 0; i < 4; ++i)
              addSend (h, voice (h, i, "S" + juce::String (i)), 0, -2.0f * (float) i);
          auto& first = addReturn (h, 0, "R0");
          addSend (h, first, 1, -3.0f);
          auto& twice = voice (h, 7, "Twice");
          addSend (h, twice, 1, -1.0f);
          addSend (h, twice, 1, -5.0f);
          addSend (h, twice, 0, 0.0f);
          addReturn (h, 1, "R1");
          // sends into the bus it returns, after the return: heard only by a later return
          auto& own = addReturn (h, 0, "Own");
          auto send = h.make (AuxSendPlugin::xmlTypeName);
          // Index 2 is behind the return and its delay; addSend would put the send between them.
          own.pluginList.insertPlugin (send, 2);
          dynamic_cast<AuxSendPlugin&> (*send).setBusNumber (0);
          addReturn (h, 0, "Last");
      } },
};

juce::AudioBuffer<float> renderWithThreads (const PlanCase& c, int threads)
{
    // A new engine each time: chorus, reverb and delay keep state, and a second run on the same
    // engine would start from the tail of the first.
    HeadlessEngine h (48000.0, blockSize);
    c.build (h);
    h.edit->setRenderThreads (threads);
    return h.run (numBlocks);
}

bool identical (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b, juce::String& where)
{
    if (a.getNumSamples() != b.getNumSamples() || a.getNumChannels() != b.getNumChannels())
        return (where = "sizes differ"), false;
    for (int ch = 0; ch < a.getNumChannels(); ++ch)
        for (int i = 0; i < a.getNumSamples(); ++i)
            if (std::memcmp (a.getReadPointer (ch) + i, b.getReadPointer (ch) + i, sizeof (float)) != 0)
                return (where = "channel " + juce::String (ch) + ", sample " + juce::String (i) + ": "
                                + juce::String (a.getSample (ch, i), 9) + " vs " + juce::String (b.getSample (ch, i), 9)),
                       false;
    return true;
}

std::atomic<int> workersMarked { 0 };

void markWorkerRealtime()
{
    // Marking comes before counting, so once the expected count is reached each counted worker is
    // already being watched.
    zarpo::testing::markThreadRealtimeForLife();
    ++workersMarked;
}
} // namespace

TEST (ParallelRender, EqualsTheSingleThreadRenderSampleForSample)
{
    for (const auto& c : planCases)
    {
        SCOPED_TRACE (c.name);
        const auto single = renderWithThreads (c, 1);
        const auto parallel = renderWithThreads (c, manyThreads);
        // Two silent renders would also be identical, so the reference has to be audible.
        EXPECT_GT (single.getMagnitude (0, 0, single.getNumSamples()), 0.01f);
        juce::String where;
        EXPECT_TRUE (identical (single, parallel, where)) << where;
    }
}

TEST (ParallelRender, RunsOnlyTracksThatShareNothingAtTheSameTime)
{
    struct Case
    {
        const char* name;
        int threads;
        bool dependent;
        bool expectMet;
        double timeoutMs;   // long where they must meet; short where they never can
        bool sendToOneBus = false;
    };
    // A route from A to B makes B wait for A, so that pair must not meet. Sending to a common bus
    // does not tie two tracks together, so the last case must. The long time-out is just a
    // ceiling: the second arrival ends the wait.
    const Case cases[] = {
        { "independent, several threads", manyThreads, false, true, 20000.0 },
        { "independent, one thread", 1, false, false, 100.0 },
        { "feeder and destination", manyThreads, true, false, 100.0 },
        { "two sends into one bus", manyThreads, false, true, 20000.0, true },
    };
    if (RenderWorkerPool::getMaxWorkers() < 1)
        GTEST_SKIP() << "one core: no worker threads";

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        HeadlessEngine h (48000.0, blockSize);
        h.engine->getPluginManager().createBuiltInType<MeetingPoint>();
        auto& a = h.track ({ MeetingPoint::xmlTypeName }, "A");
        auto& b = h.track ({ MeetingPoint::xmlTypeName }, "B");
        if (c.dependent)
            h.route (a, b);
        if (c.sendToOneBus)
        {
            addSend (h, a, 4, 0.0f);
            addSend (h, b, 4, -3.0f);
            addReturn (h, 4, "Return");
        }
        h.edit->setRenderThreads (c.threads);
        h.settle();
        // Comes after settle, so that no arrival from preparing the edit is counted, and is needed
        // for each case because the statics still hold the previous result.
        MeetingPoint::rearm (c.timeoutMs);
        h.run (2);
        EXPECT_TRUE (MeetingPoint::tried.load());
        EXPECT_EQ (c.expectMet, MeetingPoint::met.load());
    }
}

TEST (ParallelRender, NothingAllocatesOnTheAudioThreadOrAnyWorker)
{
    RenderWorkerPool::setThreadStartHook (&markWorkerRealtime);
    // Indices into planCases: independent 16, sends into one bus, chain of 16, the muted feeder
    // and bus, sixteen sends with a muted and a disabled one, and the return feeding another send.
    // Moving an entry in that table changes what is tested here.
    for (int caseIndex : { 0, 3, 5, 6, 7, 10 })
    {
        const auto& c = planCases[caseIndex];
        SCOPED_TRACE (c.name);
        workersMarked = 0;
        HeadlessEngine h (48000.0, blockSize);
        c.build (h);
        h.edit->setRenderThreads (manyThreads);
        h.run (4);   // the plan is compiled (and the workers started) on the message thread
        const auto deadline = juce::Time::getMillisecondCounterHiRes() + 20000.0;
        // Workers start in their own time, and what one allocates before it is marked would go
        // uncounted. With no workers, 0 < 0 is false and the loop ends at once.
        while (workersMarked.load() < h.engine->getRenderWorkers().getNumWorkers()
               && juce::Time::getMillisecondCounterHiRes() < deadline)
            std::this_thread::yield();
        ASSERT_EQ (h.engine->getRenderWorkers().getNumWorkers(), workersMarked.load());

        juce::AudioBuffer<float> block (2, blockSize);
        juce::MidiBuffer midi;
        // Building the plan and the buffers may allocate, so counting starts after them. The inner
        // braces end the realtime scope before the counts are read and the checks run.
        zarpo::testing::resetRealtimeAllocationCounts();
        {
            const zarpo::testing::RealtimeScope audioThread;
            for (int i = 0; i < 200; ++i)
            {
                block.clear();
                h.host().processBlock (block, midi);
            }
        }
        const auto counts = zarpo::testing::realtimeAllocationCounts();
        EXPECT_EQ (0, counts.allocations);
        EXPECT_EQ (0, counts.frees);
    }
    RenderWorkerPool::setThreadStartHook (nullptr);
}

/** Plays along with an export and changes nothing: its only effect is that the render hands
    the tracks one block at a time. */
struct StillFeed final : RenderFeed
{
    void beginBlock (double, int, double) override {}
    void addBlockMidi (const AudioTrack&, juce::MidiBuffer&, int) noexcept override {}
};

juce::MemoryBlock exportWithThreads (const PlanCase& c, int threads, RenderFeed* feed = nullptr)
{
    HeadlessEngine h (48000.0, blockSize);
    c.build (h);
    h.edit->setRenderThreads (threads);
    h.edit->getTransport().freePlaybackContext();
    Renderer::Parameters p;
    p.edit = h.edit.get();
    p.destFile = h.home.getFolder().getChildFile ("render.wav");
    // At 48 kHz, 1.51 s is 72480 samples: 141 blocks of 512 and a rest of 288.
    p.time = { 0.0, 1.51 };   // not a whole number of blocks: the last run ends short
    p.tracksToDo.setRange (0, h.edit->getNumAudioTracks(), true);
    p.sampleRate = 48000.0;
    p.blockSize = 512;
    p.bitDepth = 32;
    p.feed = feed;
    juce::MemoryBlock file;
    if (! Renderer::renderToFile (p) || ! p.destFile.loadFileAsData (file))
        ADD_FAILURE() << "no render";
    return file;
}

// Notes from clips that start and end inside blocks, through a synth and a delay.
const PlanCase notesCase { "synth notes from clips", [] (HeadlessEngine& h)
{
    for (int i = 0; i < 4; ++i)
    {
        auto& t = h.track ({ "4osc", "delay" }, "N" + juce::String (i));
        juce::MidiMessageSequence notes;
        for (int k = 0; k < 12; ++k)
        {
            // On track 1, k = 3 starts at 0.031 * 9 + 0.0007 = 0.2797 s, off the block grid.
            // Starts on a track are at least 0.062 s apart, so its 0.047 s notes do not overlap.
            // The last two on track 3 begin after 1.51 s, past the end of the export.
            const double at = 0.031 * (double) (k * (i + 2)) + 0.0007 * (double) i;
            notes.addEvent (juce::MidiMessage::noteOn (1, 48 + 5 * i + k % 7, (juce::uint8) 90), at);
            notes.addEvent (juce::MidiMessage::noteOff (1, 48 + 5 * i + k % 7), at + 0.047);
        }
        t.insertMIDIClip ("Notes", { 0.0, 2.0 })->mergeInMidiSequence (notes);
    }
} };

// An export without a feed hands the tracks several blocks at once where they share no plug-in
// (sends and returns included); a feed makes every run one block. The file
// is the same whichever way and on any number of threads.
TEST (ParallelRender, ExportWritesTheSameFileOnOneThreadAndOnMany)
{
    std::vector<const PlanCase*> cases { &notesCase };
    for (const auto& c : planCases)
        cases.push_back (&c);
    for (const auto* c : cases)
    {
        SCOPED_TRACE (c->name);
        StillFeed feed;
        // The reference is one thread working block by block. Both thread counts are compared with
        // it, with and without the feed, which makes four more renders for each case.
        const auto blockByBlock = exportWithThreads (*c, 1, &feed);
        // 48000 * 2 * 4 bytes is one second of stereo at four bytes a sample. Without this check,
        // two empty results would compare equal.
        EXPECT_GT (blockByBlock.getSize(), (size_t) 48000 * 2 * 4);
        for (int threads : { 1, manyThreads })
        {
            SCOPED_TRACE (threads);
            EXPECT_TRUE (blockByBlock == exportWithThreads (*c, threads));
            EXPECT_TRUE (blockByBlock == exportWithThreads (*c, threads, &feed));
        }
    }
}
} // namespace zarpo::engine::testing

namespace zarpo::engine::testing
{
namespace
{
struct HostLedBehaviour : EngineBehaviour
{
    bool autoInitialiseDeviceManager() override { return false; }
    bool addSystemAudioIODeviceTypes() override { return false; }
    // This is only the default: a renderThreads value saved in the edit goes before it, as the
    // case asking for 4 shows.
    int getDefaultRenderThreads() override { return 1; }
};
} // namespace

TEST (ParallelRender, ThreadCountFollowsTheEditsSettingThenTheEngine)
{
    // The calling thread renders too, hence the one on top of the workers. With 3 workers most is
    // 4.
    const int most = RenderWorkerPool::getMaxWorkers() + 1;
    struct Case
    {
        const char* name;
        bool hostLed;
        const char* savedSetting;   // "renderThreads" in the loaded tree, null for none
        int parallelSteps;
        int expected;
    };
    // The expected count is the saved setting, or else the engine's default, held to most and to
    // parallelSteps but not below 1. A setting of 8 with 0 steps gives 1, and the default with 2
    // steps gives at most 2.
    const Case cases[] = {
        { "standalone default: every core", false, nullptr, 64, most },
        { "standalone, the project asks for one", false, "1", 64, 1 },
        { "plug-in default: the host's thread", true, nullptr, 64, 1 },
        { "plug-in, the project asks for more", true, "4", 64, std::min (4, most) },
        { "never more threads than steps that can run at once", false, nullptr, 2, std::min (2, most) },
        { "nothing to run", false, "8", 0, 1 },
    };
    zarpo::testing::TempHome home;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        std::unique_ptr<EngineBehaviour> behaviour;
        if (c.hostLed)
            behaviour = std::make_unique<HostLedBehaviour>();
        else
            behaviour = std::make_unique<EngineBehaviour>();
        Engine engine ("Zarpo", {}, std::move (behaviour));
        juce::ValueTree tree (Edit::editTag);
        if (c.savedSetting != nullptr)
            tree.setProperty ("renderThreads", c.savedSetting, nullptr);
        auto edit = Edit::createFromState (engine, tree, {});
        ASSERT_NE (nullptr, edit);
        EXPECT_EQ (c.expected, RenderPlan::chooseThreads (*edit, c.parallelSteps));
        edit.reset();
    }
}
} // namespace zarpo::engine::testing
