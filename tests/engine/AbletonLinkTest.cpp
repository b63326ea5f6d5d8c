/*
 * Drives the AbletonLink of a headless edit through a session object whose clock, beat and
 * callbacks the test controls. Peer, tempo and start/stop callbacks may come from another thread
 * and reach the listener later through the message queue, so tests pump the message loop before
 * looking. Phase corrections take another path: checkPhase compares the edit's beat with the
 * session's and calls the listener directly on the calling thread. The last test connects two real
 * sessions and is skipped unless the environment allows it.
 */
#include <thread>

#include <gtest/gtest.h>

#include "engine/support/HeadlessEngine.h"
#include "support/AllocationCounter.h"

namespace zarpo::engine::testing
{
namespace
{
/** A Link session without a network: the test moves its clock and beat and fires its callbacks. */
class FakeLinkSession : public LinkBackend
{
public:
    explicit FakeLinkSession (double bpm) : initialBpm (bpm) {}

    void setCallbacks (Callbacks c) override { callbacks = std::move (c); }
    void enable (bool b) override { enabled = b; }
    void enableStartStopSync (bool b) override { startStopSync = b; }
    std::size_t getNumPeers() const override { return 0; }
    void requestTempo (double bpm) override { requestedTempi.push_back (bpm); }
    void requestStartStop (bool playing) override { requestedStartStops.push_back (playing); }
    std::chrono::microseconds now() const noexcept override { return std::chrono::microseconds (nowMicros.load()); }
    // Gives beatNow at the present time and moves on at 120 bpm, two beats a second: 250 ms ahead
    // adds 0.5. The second argument is ignored.
    double beatAtTime (std::chrono::microseconds t, double) const noexcept override
    {
        return beatNow.load() + (double) (t.count() - nowMicros.load()) / 1.0e6 * 120.0 / 60.0;
    }

    // Moves the clock but not beatNow, so a test can get past the rate limit without changing the
    // phase it has set.
    void advance (juce::int64 micros) { nowMicros += micros; }

    const double initialBpm;
    Callbacks callbacks;
    bool enabled = false, startStopSync = false;
    std::vector<double> requestedTempi;
    std::vector<bool> requestedStartStops;
    // The clock and the beat are atomic because the audio path may read them while the test
    // changes them.
    std::atomic<juce::int64> nowMicros { 10'000'000 };
    std::atomic<double> beatNow { 0.0 };
};

struct RecordingListener : AbletonLink::Listener
{
    void linkRequestedTempoChange (double bpm) override { record ("tempo " + juce::String (bpm)); }
    void linkRequestedStartStopChange (bool playing) override { record (playing ? "start" : "stop"); }
    void linkConnectionChanged() override { record ("connection"); }
    // Kept apart from record() because this one is called during the audio block: building a
    // string would allocate there, while adding a double to a vector with reserved room does not.
    void linkRequestedPositionChange (double beats) override { positionChanges.push_back (beats); }

    void record (const juce::String& what)
    {
        calls.add (what);
        if (! juce::MessageManager::existsAndIsCurrentThread())
            ++offMessageThread;
    }

    juce::StringArray calls;
    int offMessageThread = 0;
    std::vector<double> positionChanges;
};

// Runs the message loop in slices of 5 ms until the condition holds, about two seconds at the
// default 400 turns. It returns in silence on a timeout, so the caller has to check the condition
// itself.
void pumpUntil (const std::function<bool()>& done, int turns = 400)
{
    for (int i = 0; i < turns && ! done(); ++i)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
}

/** Link on the fixture's edit with a fake session and one peer. */
struct LinkedEdit
{
    LinkedEdit()
    {
        // The factory has to be in place before Link is enabled, or the real backend could be
        // used.
        link().setBackendFactory ([this] (double bpm)
        {
            auto session = std::make_unique<FakeLinkSession> (bpm);
            // Ownership goes to the AbletonLink; the plain pointer is valid for as long as that
            // keeps the session, and not after the edit is destroyed.
            fake = session.get();
            return session;
        });
        link().addListener (&listener);
        link().setEnabled (true);
    }

    ~LinkedEdit()
    {
        // A test may already have destroyed the edit, and link() would then go through a null
        // pointer. Otherwise the listener has to be removed here, because it is destroyed before h
        // and the edit would be left with a dangling pointer.
        if (h.edit != nullptr)
            link().removeListener (&listener);
    }

    AbletonLink& link() { return h.edit->getAbletonLink(); }

    // The peer count changes at once, but the notification is queued. It is waited for and cleared
    // here so that it does not turn up later among the calls a test is counting.
    void connectOnePeer()
    {
        fake->callbacks.peersChanged (1);
        pumpUntil ([this] { return listener.calls.contains ("connection"); });
        listener.calls.clear();
    }

    HeadlessEngine h;
    RecordingListener listener;
    FakeLinkSession* fake = nullptr;
};
} // namespace

TEST (AbletonLink, SessionCallbacksArriveOnTheMessageThreadAndNoneAfterTheEditIsGone)
{
    LinkedEdit e;
    ASSERT_NE (e.fake, nullptr);
    EXPECT_EQ (e.fake->initialBpm, 120.0);   // made at the edit's tempo
    EXPECT_TRUE (e.fake->enabled);

    std::thread session ([&]
    {
        e.fake->callbacks.peersChanged (2);
        e.fake->callbacks.tempoChanged (133.0);
        e.fake->callbacks.startStopChanged (true);
    });
    // The message loop does not run while this thread waits, so after the join all three calls are
    // queued and none has been delivered.
    session.join();
    EXPECT_TRUE (e.listener.calls.isEmpty());   // posted, not called on the session's thread
    // The connection state does not wait for the queue: it is already right before the listener
    // hears of it.
    EXPECT_TRUE (e.link().isConnected());
    EXPECT_EQ (e.link().getNumPeers(), 2);

    pumpUntil ([&] { return e.listener.calls.size() == 3; });
    // The calls have to arrive in the order in which the session made them.
    EXPECT_EQ (e.listener.calls, juce::StringArray ({ "connection", "tempo 133", "start" }));
    EXPECT_EQ (e.listener.offMessageThread, 0);

    // Requests go to the session while enabled, and are dropped while disabled.
    e.link().requestTempoChange (140.0);
    e.link().requestStartStopChange (false);
    e.link().enableStartStopSync (true);
    EXPECT_EQ (e.fake->requestedTempi, std::vector<double> { 140.0 });
    EXPECT_EQ (e.fake->requestedStartStops, std::vector<bool> { false });
    EXPECT_TRUE (e.fake->startStopSync);
    e.link().setEnabled (false);
    EXPECT_FALSE (e.link().isConnected());
    e.link().requestTempoChange (90.0);
    // Still the one request from before, so the 90 was dropped, not stored for later.
    EXPECT_EQ (e.fake->requestedTempi.size(), 1u);
    e.link().setEnabled (true);

    // Calls posted just before the edit goes are never delivered.
    e.listener.calls.clear();
    std::thread late ([&] { e.fake->callbacks.tempoChanged (99.0); e.fake->callbacks.peersChanged (3); });
    late.join();
    e.link().removeListener (&e.listener);
    // The listener is registered when the edit goes, so its silence shows that the queued calls
    // were dropped and not that nobody was listening.
    e.link().addListener (&e.listener);
    e.h.edit.reset();
    // The condition is never true, so all 20 turns run and give a stray message about 100 ms to
    // arrive.
    pumpUntil ([] { return false; }, 20);
    EXPECT_TRUE (e.listener.calls.isEmpty());
}

TEST (AbletonLink, PhaseDifferenceAboveTheThresholdAsksForACorrection)
{
    LinkedEdit e;
    e.connectOnePeer();

    struct Case
    {
        const char* name;
        double editBeat, linkBeat;
        // Empty when the difference is too small and no call may come.
        std::optional<double> expected;
    };
    // The difference is link minus edit, wrapped into a bar of four beats from -2 up to but not
    // including 2. For 3.9 and 4.1 the phases are 3.9 and 0.1, and -3.8 wraps to 0.2. Exactly half
    // a bar comes out as -2, not 2. The threshold lies between 0.019 and 0.021 beats.
    const Case cases[] = {
        { "in phase", 1.0, 1.0, {} },
        { "link ahead", 0.0, 0.5, 0.5 },
        { "edit ahead", 0.5, 0.0, -0.5 },
        { "link over the bar line", 3.9, 4.1, 0.2 },
        { "edit over the bar line", 4.1, 3.9, -0.2 },
        { "same phase in other bars", 2.0, 10.0, {} },
        { "half a bar wraps to minus two", 0.0, 2.0, -2.0 },
        { "just under the threshold", 1.0, 1.019, {} },
        { "just over the threshold", 1.0, 1.021, 0.021 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        e.listener.positionChanges.clear();
        e.fake->advance (200'000);   // past the rate limit
        e.fake->beatNow = c.linkBeat;
        // The edit's position is passed as a time, so the beat is converted through the tempo
        // sequence first.
        e.link().checkPhase (e.h.edit->tempoSequence.toTime (c.editBeat), true);
        if (c.expected.has_value())
        {
            // No pumping is needed, because the listener is called before checkPhase returns. The
            // assertion also guards the index below.
            ASSERT_EQ (e.listener.positionChanges.size(), 1u);
            EXPECT_NEAR (e.listener.positionChanges[0], *c.expected, 1e-9);
            EXPECT_NEAR (AbletonLink::phaseDifference (c.editBeat, c.linkBeat), *c.expected, 1e-9);
        }
        else
        {
            EXPECT_TRUE (e.listener.positionChanges.empty());
        }
    }
}

TEST (AbletonLink, CorrectionsComeAtMostEveryHundredMillisecondsAndOnlyWhenTheyCan)
{
    LinkedEdit e;
    e.connectOnePeer();
    e.fake->beatNow = 0.5;
    // The edit stays at time 0 and the session at beat 0.5, so the phase always calls for a
    // correction and only the other conditions decide. The result is the running total of
    // corrections.
    auto check = [&] (bool playing) { e.link().checkPhase (0.0, playing); return e.listener.positionChanges.size(); };

    EXPECT_EQ (check (true), 1u);
    e.fake->advance (50'000);
    EXPECT_EQ (check (true), 1u);    // 50 ms later: still limited
    e.fake->advance (50'000);
    // The interval is counted from the last correction sent, and the check refused at 50 ms does
    // not restart it. Exactly 100 ms is enough.
    EXPECT_EQ (check (true), 2u);    // 100 ms after the first
    e.fake->advance (200'000);
    // The clock is well past the limit here, so the refusal comes from the stopped state alone.
    EXPECT_EQ (check (false), 2u);   // stopped

    e.fake->callbacks.peersChanged (0);
    EXPECT_EQ (check (true), 2u);    // alone
    e.fake->callbacks.peersChanged (1);
    e.link().setEnabled (false);
    // The peer is reported again after disabling, so that being disabled, and not a peer count of
    // zero, is what blocks the correction.
    e.fake->callbacks.peersChanged (1);
    EXPECT_EQ (check (true), 2u);    // disabled
}

TEST (AbletonLink, PlayingEditChecksItsPhaseInTheAudioBlock)
{
    LinkedEdit e;
    e.connectOnePeer();
    e.fake->beatNow = 1.0;
    e.h.edit->getTransport().play (false);
    e.h.run (1);
    ASSERT_EQ (e.listener.positionChanges.size(), 1u);
    // The edit is at beat 0 in its first block and the session at beat 1.
    EXPECT_NEAR (e.listener.positionChanges[0], 1.0, 1e-9);

    // The check itself allocates nothing on the audio thread.
    e.listener.positionChanges.reserve (64);
    juce::AudioBuffer<float> block (2, e.h.blockSize);
    juce::MidiBuffer midi;
    // Declared after the buffers so that their allocations are not counted.
    zarpo::testing::ScopedAllocationCount count;
    for (int b = 0; b < 32; ++b)
    {
        // Moves past the rate limit before each block, so that none of the checks is held back by
        // it.
        e.fake->advance (200'000);
        e.h.host().processBlock (block, midi);
    }
    EXPECT_EQ (count.get().total(), 0);
    // Without this the zero above could just mean that no correction was sent.
    EXPECT_GT (e.listener.positionChanges.size(), 1u);
}
} // namespace zarpo::engine::testing

namespace zarpo::engine::testing
{
namespace
{
/** True when the process sees no network interface but loopback, so multicast cannot leave. */
bool onlyLoopbackIsVisible()
{
    juce::StringArray lines;
    lines.addLines (juce::File ("/proc/net/dev").loadFileAsString());
    int interfaces = 0;
    // The first two lines are column headings. Each later line starts with an interface name,
    // padded with blanks and ended by a colon.
    for (int i = 2; i < lines.size(); ++i)
    {
        const auto name = lines[i].upToFirstOccurrenceOf (":", false, false).trim();
        if (name.isEmpty())
            continue;
        if (name != "lo")
            return false;
        ++interfaces;
    }
    // If the file cannot be read the count stays at 0 and the answer is false, so the test is
    // skipped rather than run on an unknown network.
    return interfaces == 1;
}
} // namespace

// Real Link traffic: runs only when asked for (ZARPO_LINK_NETNS_TEST) and only inside a private
// network namespace that has loopback alone, e.g. `unshare -n` with lo up.
TEST (AbletonLink, TwoRealSessionsFindEachOtherInsideAPrivateNetwork)
{
    if (juce::SystemStats::getEnvironmentVariable ("ZARPO_LINK_NETNS_TEST", {}).isEmpty())
        GTEST_SKIP() << "set ZARPO_LINK_NETNS_TEST inside a private network namespace to run";
    if (! onlyLoopbackIsVisible())
        GTEST_SKIP() << "other network interfaces are visible: Link traffic must not leave the machine";

    // No backend factory is set on these two, so enabling them starts real sessions.
    HeadlessEngine a, b;
    RecordingListener listenerA, listenerB;
    a.edit->getAbletonLink().addListener (&listenerA);
    b.edit->getAbletonLink().addListener (&listenerB);
    a.edit->getAbletonLink().setEnabled (true);
    b.edit->getAbletonLink().setEnabled (true);

    // Both sides have to see each other before the tempo is sent. 2000 turns allow about ten
    // seconds for discovery.
    pumpUntil ([&] { return a.edit->getAbletonLink().isConnected() && b.edit->getAbletonLink().isConnected(); }, 2000);
    EXPECT_TRUE (a.edit->getAbletonLink().isConnected());
    EXPECT_TRUE (b.edit->getAbletonLink().isConnected());

    a.edit->getAbletonLink().requestTempoChange (133.0);
    pumpUntil ([&] { return listenerB.calls.contains ("tempo 133"); }, 2000);
    EXPECT_TRUE (listenerB.calls.contains ("tempo 133"));
    EXPECT_EQ (listenerB.offMessageThread, 0);

    // The listeners are destroyed before the engines, so they have to be removed first. The checks
    // above do not return early, so this point is reached even when they fail.
    a.edit->getAbletonLink().removeListener (&listenerA);
    b.edit->getAbletonLink().removeListener (&listenerB);
}
} // namespace zarpo::engine::testing
