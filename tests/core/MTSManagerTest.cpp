/*
 * Drives the process-wide MTSManager through its Off, Client and Master modes and checks what the
 * tuning queries answer in each. In Master mode the built-in instruments follow the MTSESPMaster
 * singleton, fed by the loaded SCL and KBM files; in Client mode all queries follow the runtime's
 * table; in Off they answer plain 12-TET. The suite names are aliases of one fixture, so tests
 * that need the test runtime, or need it absent, stand apart by name. The last test asks from two
 * threads while modes and files change.
 */
#include "core/MTSManager.h"

#include "core/MTSMaster.h"
#include "support/MTSState.h"
#include "support/ProgramLog.h"
#include "support/TempHome.h"
#include "support/TestMTSRuntime.h"
#include "support/TuningFiles.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

namespace zarpo
{
namespace
{
// The manager is a singleton that outlives a test, so each test brings its own home folder and
// state helper. Members are built in declaration order and destroyed in reverse, so the folder
// outlasts the state helper.
class MTSManagerTest : public ::testing::Test
{
protected:
    testing::TempHome home;
    testing::FreshMTSState fresh;
    MTSManager& tuning = MTSManager::getInstance();
};

using MTSManagerWithoutRuntime = MTSManagerTest;
using MTSManagerWithMTSRuntime = MTSManagerTest;
} // namespace

TEST_F (MTSManagerTest, ModeWordsAreExact)
{
    struct Row
    {
        const char* word;
        MTSMode mode;
    };
    // Words match by exact spelling: another case, a leading blank or an empty word gives Off.
    const Row rows[] = { { "client", MTSMode::Client }, { "master", MTSMode::Master }, { "off", MTSMode::Off },
                         { "Client", MTSMode::Off }, { "MASTER", MTSMode::Off }, { " client", MTSMode::Off }, { "", MTSMode::Off } };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.word);
        EXPECT_EQ (mtsModeFromString (row.word), row.mode);
    }
    EXPECT_EQ (mtsModeToString (MTSMode::Client), "client");
    EXPECT_EQ (mtsModeToString (MTSMode::Master), "master");
    EXPECT_EQ (mtsModeToString (MTSMode::Off), "off");
    // A value outside the enum is written with the same word as Off.
    EXPECT_EQ (mtsModeToString ((MTSMode) 7), "off");
}

TEST_F (MTSManagerTest, MasterModeRetunesOnlyTheBuiltInInstrumentsWithTheLoadedTuning)
{
    const auto scl = testing::writeTuningFile (home.getFolder(), "just.scl", testing::justMajorScaleText());
    const auto kbm = testing::writeTuningFile (home.getFolder(), "white.kbm", testing::whiteKeysMappingText());

    // Refused, unread, outside Master mode: the master's paths stay empty.
    for (const auto mode : { MTSMode::Off, MTSMode::Client })
    {
        tuning.setMode (mode);
        EXPECT_FALSE (tuning.loadSCLFile (scl));
        EXPECT_FALSE (tuning.loadKBMFile (kbm));
    }
    // The master is asked directly, because in Off the manager answers an empty path whatever the
    // master holds.
    EXPECT_EQ (MTSESPMaster::getInstance().getCurrentSCLPath(), "");
    EXPECT_EQ (MTSESPMaster::getInstance().getCurrentKBMPath(), "");

    tuning.setMode (MTSMode::Master);
    // setMode can end in Off when the role is refused, so the mode is settled before the loads,
    // which need Master.
    ASSERT_EQ (tuning.getMode(), MTSMode::Master);
    ASSERT_TRUE (tuning.loadSCLFile (scl));
    ASSERT_TRUE (tuning.loadKBMFile (kbm));
    EXPECT_EQ (tuning.getCurrentSCLPath(), scl.getFullPathName());
    EXPECT_EQ (tuning.getCurrentKBMPath(), kbm.getFullPathName());
    EXPECT_EQ (tuning.getScaleName(), "Just major");
    EXPECT_TRUE (tuning.hasTuningSource());

    // Note 69 at 440 Hz puts note 60 at 440 / (5/3) = 264 Hz, while 12-TET has 261.6256 Hz: 12 *
    // log2 (264 / 261.6256) = 0.15641 semitones.
    EXPECT_NEAR (tuning.getRetuningForInternalPlugin (60), 0.15641, 1e-5);
    // 61 is a black key, and the white-key mapping leaves those unmapped.
    EXPECT_TRUE (tuning.shouldFilterNoteForInternalPlugin (61));
    // The program's own MIDI output is retuned only by an external master.
    EXPECT_EQ (tuning.getRetuningInSemitones (60, -1), 0.0);
    EXPECT_FALSE (tuning.shouldFilterNote (61, -1));
    // Notes outside MIDI are never retuned or filtered.
    EXPECT_EQ (tuning.getRetuningForInternalPlugin (-3), 0.0);
    // 129 cut to seven bits would be note 1, a black key that is filtered here, so a query that
    // wraps the number instead of refusing it answers true.
    EXPECT_FALSE (tuning.shouldFilterNoteForInternalPlugin (128 + 1));

    // Off answers nothing of the master, whose tuning stays for the next time.
    tuning.setMode (MTSMode::Off);
    EXPECT_EQ (tuning.getRetuningForInternalPlugin (60), 0.0);
    EXPECT_FALSE (tuning.shouldFilterNoteForInternalPlugin (61));
    EXPECT_EQ (tuning.getCurrentSCLPath(), "");
    EXPECT_EQ (tuning.getNumClients(), 0);
    EXPECT_EQ (tuning.getScaleName(), "12-TET");
    // A reset is ignored outside Master mode, as the path still held by the master shows.
    tuning.resetTuning();
    EXPECT_EQ (MTSESPMaster::getInstance().getCurrentSCLPath(), scl.getFullPathName());

    tuning.setMode (MTSMode::Master);
    tuning.resetTuning();
    EXPECT_NEAR (tuning.getRetuningForInternalPlugin (60), 0.0, 1e-9);
    EXPECT_EQ (tuning.getCurrentSCLPath(), "");
}

TEST_F (MTSManagerWithoutRuntime, ClientSeesNoMasterAndMasterRegistersAlone)
{
    ZARPO_REQUIRE_NO_MTS_RUNTIME();
    tuning.setMode (MTSMode::Client);
    EXPECT_FALSE (tuning.hasTuningSource());
    EXPECT_EQ (tuning.getScaleName(), "12-TET");
    // Both ends and the middle of the MIDI range.
    for (int note : { 0, 60, 127 })
    {
        EXPECT_EQ (tuning.getRetuningInSemitones (note, -1), 0.0);
        EXPECT_EQ (tuning.getRetuningForInternalPlugin (note), 0.0);
        EXPECT_FALSE (tuning.shouldFilterNote (note, 0));
        EXPECT_FALSE (tuning.shouldFilterNoteForInternalPlugin (note));
    }

    tuning.setMode (MTSMode::Master);
    EXPECT_EQ (tuning.getMode(), MTSMode::Master);
    // Without a runtime the role is still taken: the manager has a tuning source, but no clients
    // to count.
    EXPECT_TRUE (tuning.hasTuningSource());
    EXPECT_EQ (tuning.getNumClients(), 0);
    EXPECT_EQ (tuning.getScaleName(), "Scale from patch");

    tuning.setMode (MTSMode::Off);
    EXPECT_EQ (tuning.getScaleName(), "12-TET");
}

TEST_F (MTSManagerWithMTSRuntime, TheClientFollowsTheRuntimesTable)
{
    ZARPO_REQUIRE_TEST_MTS_RUNTIME();
    auto& runtime = *testing::TestMTSRuntime::get();
    runtime.setOtherMasterPresent (true);
    runtime.setScaleName ("Elsewhere");
    runtime.setRetuning (64, 0.25);
    runtime.setRetuning (65, -0.5);
    // Filters carry a channel: 61 is set for -1, which holds for whichever channel is asked, and
    // 62 for channel 3 alone.
    runtime.setNoteFiltered (61, -1, true);
    runtime.setNoteFiltered (62, 3, true);

    tuning.setMode (MTSMode::Client);
    EXPECT_TRUE (tuning.hasTuningSource());
    EXPECT_EQ (tuning.getScaleName(), "Elsewhere");
    EXPECT_NEAR (tuning.getRetuningInSemitones (64, -1), 0.25, 1e-9);
    EXPECT_NEAR (tuning.getRetuningInSemitones (65, 3), -0.5, 1e-9);
    // In Client mode the built-in instruments follow the same table as the MIDI output, whereas
    // Master mode retunes the instruments alone.
    EXPECT_NEAR (tuning.getRetuningForInternalPlugin (64), 0.25, 1e-9);
    EXPECT_NEAR (tuning.getRetuningInSemitones (66, -1), 0.0, 1e-9);
    EXPECT_TRUE (tuning.shouldFilterNote (61, -1));
    EXPECT_TRUE (tuning.shouldFilterNote (61, 5));
    EXPECT_TRUE (tuning.shouldFilterNoteForInternalPlugin (61));
    EXPECT_TRUE (tuning.shouldFilterNote (62, 3));
    EXPECT_FALSE (tuning.shouldFilterNote (62, 4));
    // A query with channel -1 does not pick up a filter set for a single channel.
    EXPECT_FALSE (tuning.shouldFilterNote (62, -1));

    // The same table means nothing to the other modes.
    tuning.setMode (MTSMode::Off);
    EXPECT_EQ (tuning.getRetuningInSemitones (64, -1), 0.0);
    EXPECT_FALSE (tuning.shouldFilterNote (61, -1));

    // With no master the client answers as if nothing were there.
    runtime.reset();
    tuning.setMode (MTSMode::Client);
    EXPECT_FALSE (tuning.hasTuningSource());
    EXPECT_EQ (tuning.getScaleName(), "12-TET");
}

TEST_F (MTSManagerWithMTSRuntime, ModeChangesRegisterDeregisterAndLogOnce)
{
    ZARPO_REQUIRE_TEST_MTS_RUNTIME();
    auto& runtime = *testing::TestMTSRuntime::get();
    const auto clientLine = "MTS-ESP: Mode set to Client";
    // The log may already hold this line, so the test counts from here. A negative count gives
    // nothing to compare with and skips the check.
    const auto before = testing::programLogCount (clientLine);

    tuning.setMode (MTSMode::Client);
    // Setting the current mode again must not write a second line.
    tuning.setMode (MTSMode::Client);
    if (before >= 0)
    {
        EXPECT_EQ (testing::programLogCount (clientLine), before + 1);
    }
    EXPECT_GE (runtime.getClientCount(), 1);

    tuning.setMode (MTSMode::Master);
    EXPECT_EQ (tuning.getMode(), MTSMode::Master);
    EXPECT_TRUE (runtime.isMasterRegistered());
    EXPECT_TRUE (testing::programLogContains ("MTS-ESP: Mode set to Master"));

    // Leaving Master gives the role back before the client line is written; the client stays.
    const auto clients = runtime.getClientCount();
    tuning.setMode (MTSMode::Client);
    EXPECT_FALSE (runtime.isMasterRegistered());
    EXPECT_EQ (runtime.getClientCount(), clients);
    // The first switch to Client wrote the same line earlier, so the last occurrences are
    // compared; the earlier one says nothing about the order on leaving Master.
    EXPECT_LT (testing::programLogLastIndexOf ("MTS-ESP: Deregistered as master"), testing::programLogLastIndexOf (clientLine));

    tuning.setMode (MTSMode::Off);
    EXPECT_TRUE (testing::programLogContains ("MTS-ESP: Mode set to Off"));
}

TEST_F (MTSManagerWithMTSRuntime, ATakenMasterRoleEndsInOffFromEveryMode)
{
    ZARPO_REQUIRE_TEST_MTS_RUNTIME();
    auto& runtime = *testing::TestMTSRuntime::get();
    runtime.setOtherMasterPresent (true);
    for (const auto from : { MTSMode::Off, MTSMode::Client })
    {
        SCOPED_TRACE (mtsModeToString (from).toRawUTF8());
        tuning.setMode (from);
        // The log grows over both rounds, so each round counts from its own start.
        const auto errors = testing::programLogCount ("MTS-ESP: Failed to register as master, reverting to Off");
        tuning.setMode (MTSMode::Master);
        // A refused role does not bring back the previous mode: coming from Client also ends in
        // Off.
        EXPECT_EQ (tuning.getMode(), MTSMode::Off);
        EXPECT_FALSE (runtime.isMasterRegistered());
        if (errors >= 0)
        {
            EXPECT_EQ (testing::programLogCount ("MTS-ESP: Failed to register as master, reverting to Off"), errors + 1);
        }
        EXPECT_TRUE (testing::programLogContains ("MTS-ESP: Cannot register as master  -  another master is already active"));
    }
}

// Runs with and without the runtime.
TEST_F (MTSManagerWithMTSRuntime, QueriesOnOtherThreadsWhileModesAndTuningsChange)
{
    const auto scl = testing::writeTuningFile (home.getFolder(), "just.scl", testing::justMajorScaleText());
    const auto kbm = testing::writeTuningFile (home.getFolder(), "white.kbm", testing::whiteKeysMappingText());

    std::atomic<bool> stop { false };
    std::atomic<int> wrongAnswers { 0 };
    // Both threads run this with references to the test's locals, so they must be joined before
    // the test returns. No fatal assertion may stand between start and join, as destroying a
    // joinable std::thread ends the process.
    auto ask = [&] {
        // Every answer is one of a whole tuning: finite, and note 60 (mapped in every tuning
        // here) never filtered.
        int answers = 0;
        // The condition comes last, so each thread makes at least one full pass over the notes
        // even if stop is already set.
        do
        {
            for (int note = 0; note < 128; ++note)
            {
                const auto retune = tuning.getRetuningForInternalPlugin (note) + tuning.getRetuningInSemitones (note, -1);
                const bool filtered = tuning.shouldFilterNoteForInternalPlugin (note) || tuning.shouldFilterNote (note, 2);
                // Adds 1 for a wrong answer and 0 for a right one. A NaN or infinity in either
                // summand keeps the sum from being finite, so one test covers both queries.
                answers += std::isfinite (retune) && ! (filtered && note == 60) ? 0 : 1;
                // The result is dropped; the call is there to run against the mode changes.
                tuning.hasTuningSource();
            }
        } while (! stop.load());
        wrongAnswers += answers;
    };
    std::thread clock (ask), midi (ask);

    for (int round = 0; round < 200; ++round)
    {
        tuning.setMode (MTSMode::Master);
        tuning.loadSCLFile (scl);
        tuning.loadKBMFile (kbm);
        // Even rounds leave Master for Client and odd ones for Off, so both ways out of Master run
        // against the queries.
        tuning.setMode (round % 2 == 0 ? MTSMode::Client : MTSMode::Off);
        tuning.setMode (MTSMode::Master);
        tuning.resetTuning();
    }
    // Must come before the joins, which would otherwise wait forever.
    stop.store (true);
    clock.join();
    midi.join();
    EXPECT_EQ (wrongAnswers.load(), 0);
}
} // namespace zarpo
