#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "audio/LinkAudioController.h"
#include "audio/LinkAudioTestSession.h"
#include "support/MessageLoop.h"

namespace zarpo
{
namespace
{
/** True when the process sees no network interface but loopback, so multicast cannot leave. */
bool onlyLoopbackIsVisible()
{
    juce::StringArray lines;
    lines.addLines (juce::File ("/proc/net/dev").loadFileAsString());
    int interfaces = 0;
    for (int i = 2; i < lines.size(); ++i)
    {
        const auto name = lines[i].upToFirstOccurrenceOf (":", false, false).trim();
        if (name.isEmpty())
            continue;
        if (name != "lo")
            return false;
        ++interfaces;
    }
    return interfaces == 1;
}

struct Recorder : engine::AbletonLink::Listener
{
    void linkRequestedTempoChange (double bpm) override { tempos.push_back (bpm); }
    void linkRequestedStartStopChange (bool playing) override { startStops.push_back (playing); }
    void linkConnectionChanged() override {}
    void linkRequestedPositionChange (double) override {}
    /** Link keeps a tempo as whole microseconds per beat, so it comes back a little rounded. */
    bool heard (double bpm) const
    {
        return std::any_of (tempos.begin(), tempos.end(), [bpm] (double t) { return std::abs (t - bpm) < 0.01; });
    }

    std::vector<double> tempos;
    std::vector<bool> startStops;
};

/** Real Link sessions for the test's scope; the loopback ones again afterwards. */
struct RealLinkAudio
{
    RealLinkAudio() { ZarpoLinkAudio::setFactories (ZarpoLinkAudio::makeRealSession, ZarpoLinkAudio::makeSilentBus); }
    ~RealLinkAudio() { testing::useLoopbackLinkAudio(); }
};

// Real Link traffic: runs only when asked for (ZARPO_LINK_NETNS_TEST) and only inside a private
// network namespace that has loopback alone, e.g. `unshare -n` with lo up.
class LinkAudioRealSession : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (juce::SystemStats::getEnvironmentVariable ("ZARPO_LINK_NETNS_TEST", {}).isEmpty())
            GTEST_SKIP() << "set ZARPO_LINK_NETNS_TEST inside a private network namespace to run";
        if (! onlyLoopbackIsVisible())
            GTEST_SKIP() << "other network interfaces are visible: Link traffic must not leave the machine";
    }

    RealLinkAudio real;
};

TEST_F (LinkAudioRealSession, LinkHutBesideTheControllerIsOnePeer)
{
    if (! juce::File ("/usr/bin/LinkHut").existsAsFile() || ! juce::File ("/usr/bin/jackd").existsAsFile())
        GTEST_SKIP() << "LinkHut (ableton-link-utils) and jackd (jackd2) are needed";

    // LinkHut plays its clicks through JACK: a silent JACK server of our own lets it start.
    const auto serverName = "zarpo-link-test-" + juce::String (juce::Random::getSystemRandom().nextInt64() & 0xffffff);
    juce::ChildProcess jack;
    ASSERT_TRUE (jack.start (juce::StringArray { juce::String ("jackd"), juce::String ("-n"), serverName,
                                                 juce::String ("-d"), juce::String ("dummy"), juce::String ("-r"),
                                                 juce::String ("48000"), juce::String ("-p"), juce::String ("512") }, 0));
    auto jackIsUp = [&]
    {
        return ! juce::File ("/dev/shm").findChildFiles (juce::File::findFiles, false, "jack_sem.*_" + serverName + "_system").isEmpty();
    };
    testing::pumpUntil (jackIsUp, 10000);
    ASSERT_TRUE (jackIsUp());
    ::setenv ("JACK_DEFAULT_SERVER", serverName.toRawUTF8(), 1);
    ::setenv ("JACK_NO_START_SERVER", "1", 1);

    Recorder project;
    LinkAudioController controller (project, 120.0);
    // LinkHut reads its keys (it waits for the JACK server, which may still be starting) from its input: "a" switches Link on, "q" quits.
    auto* hut = ::popen ("LinkHut > /dev/null 2>&1", "w");
    ASSERT_NE (hut, nullptr);
    std::fputs ("a", hut);
    std::fflush (hut);
    testing::pumpUntil ([&] { return controller.getNumPeers() == 1; }, 10000);
    EXPECT_EQ (controller.getNumPeers(), 1u);
    EXPECT_TRUE (controller.channels().empty());
    std::fputs ("q", hut);
    std::fflush (hut);
    ::pclose (hut);
    jack.kill();
    for (auto& f : juce::File ("/dev/shm").findChildFiles (juce::File::findFiles, false, "jack_sem.*_" + serverName + "_*"))
        f.deleteFile();
}

TEST_F (LinkAudioRealSession, TempoAndStartStopTravelBetweenPeers)
{
    Recorder projectA, projectB;
    LinkAudioController a (projectA, 120.0), b (projectB, 120.0);
    testing::pumpUntil ([&] { return a.isConnected() && b.isConnected(); }, 10000);
    ASSERT_TRUE (a.isConnected() && b.isConnected());

    a.requestStartStopChange (true);   // start/stop sync is off: B does not hear it
    a.requestTempoChange (133.0);
    testing::pumpUntil ([&] { return projectB.heard (133.0); }, 10000);
    EXPECT_TRUE (projectB.heard (133.0));
    EXPECT_TRUE (projectB.startStops.empty());

    b.requestTempoChange (91.0);
    testing::pumpUntil ([&] { return projectA.heard (91.0); }, 10000);
    EXPECT_TRUE (projectA.heard (91.0));

    const struct { double requested, shared; } limits[] = { { 10.0, 20.0 }, { 2000.0, 999.0 } };
    for (const auto& l : limits)
    {
        SCOPED_TRACE (l.requested);
        a.requestTempoChange (l.requested);
        testing::pumpUntil ([&] { return projectB.heard (l.shared); }, 10000);
        EXPECT_TRUE (projectB.heard (l.shared));
        EXPECT_FALSE (projectB.heard (l.requested));
    }

    a.enableStartStopSync (true);
    b.enableStartStopSync (true);
    a.requestStartStopChange (false);
    a.requestStartStopChange (true);
    testing::pumpUntil ([&] { return ! projectB.startStops.empty() && projectB.startStops.back(); }, 10000);
    ASSERT_FALSE (projectB.startStops.empty());
    EXPECT_TRUE (projectB.startStops.back());
}
} // namespace
} // namespace zarpo
