/*
 * Checks MTSESPMaster alone and against the test runtime. A loaded scale or mapping file rebuilds
 * one tuning, which answers the retuning and filter queries and, while the master is registered,
 * goes out to the runtime. Loads without the role take effect locally and are published together
 * at registration. Each load reads the other stored file again, so a file deleted in between
 * changes the result, while a load that fails leaves tuning, paths and published table as they
 * were.
 */
#include "core/MTSMaster.h"

#include "support/MTSState.h"
#include "support/ProgramLog.h"
#include "support/TempHome.h"
#include "support/TestMTSRuntime.h"
#include "support/TuningFiles.h"

#include <gtest/gtest.h>

#include <cmath>

namespace zarpo
{
namespace
{
/** The master with the just scale and the white-key mapping as files of a fresh folder. */
class MTSESPMasterTest : public ::testing::Test
{
protected:
    // The three files below are written into this folder, so it has to stay declared before them.
    testing::TempHome home;
    testing::FreshMTSState fresh;
    MTSESPMaster& master = MTSESPMaster::getInstance();
    juce::File scl = testing::writeTuningFile (home.getFolder(), "just.scl", testing::justMajorScaleText());
    juce::File kbm = testing::writeTuningFile (home.getFolder(), "white.kbm", testing::whiteKeysMappingText());
    // Announces three pitches but lists two, which makes the parser refuse it.
    juce::File broken = testing::writeTuningFile (home.getFolder(), "broken.scl", "Broken\n3\n3/2\n2/1\n");
};

using MTSESPMasterWithMTSRuntime = MTSESPMasterTest;

// Expects the 12-TET frequency for all 128 notes, starting from about 8.176 Hz at note 0.
void expectEqualTemperament (const std::array<double, 128>& frequencies)
{
    for (int note = 0; note < 128; ++note)
    {
        const auto expected = 8.17579891564371 * std::exp2 (note / 12.0);
        // The ratio is compared, not the difference, so the same relative error is allowed at 8 Hz
        // and at over 12 kHz.
        EXPECT_NEAR (frequencies[(size_t) note] / expected, 1.0, 1e-9) << note;
    }
    // Ties the constant above to the standard pitch: 8.1758 * 2^(69/12) = 440.
    EXPECT_NEAR (frequencies[69], 440.0, 440.0 * 1e-9);
}
} // namespace

TEST_F (MTSESPMasterTest, AJustScaleOnTheWhiteKeysRetunesAndFiltersWithoutRegistering)
{
    ASSERT_FALSE (master.isRegistered());
    ASSERT_TRUE (master.loadSCLFile (scl));
    ASSERT_TRUE (master.loadKBMFile (kbm));
    EXPECT_TRUE (testing::programLogContains ("MTS-ESP Master: Loaded SCL: just (Just major)"));
    EXPECT_TRUE (testing::programLogContains ("MTS-ESP Master: Loaded KBM: white"));

    struct Case
    {
        int note;
        double semitones;
    };
    // With note 69 fixed at 440 Hz the just steps give 264, 330 and 396 Hz for 60, 64 and 67. For
    // 64 that is 12 * log2 (330 / 329.6276) = 0.01955. Note 72 lies an octave above 60 and
    // deviates by the same amount.
    const Case cases[] = { { 60, 0.15641 }, { 64, 0.01955 }, { 67, 0.17596 }, { 69, 0.0 }, { 72, 0.15641 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.note);
        EXPECT_NEAR (master.getRetuningInSemitones (c.note), c.semitones, 1e-5);
    }
    for (int note = 0; note < 128; ++note)
        EXPECT_EQ (master.shouldFilterNote (note), testing::isBlackKey (note)) << note;
    EXPECT_EQ (master.getScaleName(), "Just major");
}

TEST_F (MTSESPMasterTest, TheInitialAndTheResetTuningAreEqualTemperament)
{
    // The checks come first in the body: the first pass sees the untouched master, the second sees
    // what the reset at the end of the first pass left.
    for (const auto* stage : { "initial", "reset" })
    {
        SCOPED_TRACE (stage);
        for (int note = 0; note < 128; ++note)
        {
            // The deviation is computed from frequencies, so rounding may leave a tiny remainder.
            EXPECT_LT (std::abs (master.getRetuningInSemitones (note)), 1e-9) << note;
            EXPECT_FALSE (master.shouldFilterNote (note)) << note;
        }
        EXPECT_EQ (master.getScaleName(), "Scale from patch");
        master.loadSCLFile (scl);
        master.loadKBMFile (kbm);
        master.resetTo12TET();
        EXPECT_EQ (master.getCurrentSCLPath(), "");
        EXPECT_EQ (master.getCurrentKBMPath(), "");
    }
}

TEST_F (MTSESPMasterTest, AFailedLoadChangesNothing)
{
    ASSERT_TRUE (master.loadSCLFile (scl));
    ASSERT_TRUE (master.loadKBMFile (kbm));
    // The reference note is 70, ten keys above the middle note 60. Entry 10 of the twelve, counted
    // from 0, is an x, so the 440 Hz would belong to a key without a pitch.
    const auto unmappedReference = testing::writeTuningFile (home.getFolder(), "bad.kbm",
                                                             "12\n0\n127\n60\n70\n440.0\n7\n0\nx\n1\nx\n2\n3\nx\n4\nx\n5\nx\n6\n");
    struct Case
    {
        const char* name;
        bool isScale;
        juce::File file;
        const char* logLine;
    };
    // The two "not found" lines stop before the path, since the log is searched for a part of the
    // line.
    const Case cases[] = {
        { "malformed scale", true, broken, "MTS-ESP Master: Failed to parse SCL file: Scale says it has 3 pitches but lists 2" },
        { "missing scale", true, home.getFolder().getChildFile ("gone.scl"), "MTS-ESP Master: SCL file not found: " },
        { "mapping tuning an unmapped key", false, unmappedReference,
          "MTS-ESP Master: Failed to parse KBM file: Keyboard mapping is tuning an unmapped key. " },
        { "missing mapping", false, home.getFolder().getChildFile ("gone.kbm"), "MTS-ESP Master: KBM file not found: " },
    };
    // The cases share one master. Because no failed load may change anything, the same values are
    // expected after each.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_FALSE (c.isScale ? master.loadSCLFile (c.file) : master.loadKBMFile (c.file));
        EXPECT_TRUE (testing::programLogContains (c.logLine));
        EXPECT_EQ (master.getCurrentSCLPath(), scl.getFullPathName());
        EXPECT_EQ (master.getCurrentKBMPath(), kbm.getFullPathName());
        EXPECT_NEAR (master.getRetuningInSemitones (60), 0.15641, 1e-5);
        EXPECT_TRUE (master.shouldFilterNote (61));
        EXPECT_EQ (master.getScaleName(), "Just major");
    }
}

TEST_F (MTSESPMasterTest, AScaleLoadAfterTheStoredMappingWentUsesTheDefaultAndKeepsThePath)
{
    ASSERT_TRUE (master.loadKBMFile (kbm));
    ASSERT_TRUE (master.loadSCLFile (scl));
    ASSERT_TRUE (kbm.deleteFile());

    // Loading the scale reads the stored mapping path again. The file is gone, so the default
    // mapping is used, but the path is kept.
    ASSERT_TRUE (master.loadSCLFile (scl));
    EXPECT_EQ (master.getCurrentKBMPath(), kbm.getFullPathName());
    // Linear from note 60 with note 69 at 440 Hz: 69 is two periods' third degree above 60.
    EXPECT_FALSE (master.shouldFilterNote (61));
    EXPECT_NEAR (master.getRetuningInSemitones (69), 0.0, 1e-9);
    // Nine keys are one octave of seven steps plus two more, a ratio of 2 * 5/4 = 2.5, so note 60
    // falls to 440 / 2.5 = 176 Hz. Adding the retuning to the note number gives that frequency
    // back.
    EXPECT_NEAR (8.17579891564371 * std::exp2 ((60 + master.getRetuningInSemitones (60)) / 12.0), 176.0, 1e-6);

    // A mapping load likewise reads the stored scale again, or the built-in one once it is gone.
    const auto kbmAgain = testing::writeTuningFile (home.getFolder(), "white2.kbm", testing::whiteKeysMappingText());
    ASSERT_TRUE (scl.deleteFile());
    // Needs a new mapping file, as the first was deleted above.
    ASSERT_TRUE (master.loadKBMFile (kbmAgain));
    EXPECT_EQ (master.getCurrentSCLPath(), scl.getFullPathName());
    EXPECT_EQ (master.getScaleName(), "Scale from patch");
}

TEST_F (MTSESPMasterWithMTSRuntime, RegisteringPublishesTheTuningTheNameAndTheUnmappedNotes)
{
    ZARPO_REQUIRE_TEST_MTS_RUNTIME();
    auto& runtime = *testing::TestMTSRuntime::get();

    ASSERT_TRUE (master.registerAsMaster());
    EXPECT_TRUE (runtime.isMasterRegistered());
    EXPECT_EQ (runtime.getPublishCount(), 1);
    expectEqualTemperament (runtime.getTuningTable());
    EXPECT_EQ (runtime.getPublishedScaleName(), "Scale from patch");
    // Publishing clears the old filters first, even when the new tuning filters nothing.
    EXPECT_EQ (runtime.getClearFilterCount(), 1);
    EXPECT_TRUE (runtime.getFilterCalls().empty());

    ASSERT_TRUE (master.loadSCLFile (scl));
    ASSERT_TRUE (master.loadKBMFile (kbm));
    const auto table = runtime.getTuningTable();
    EXPECT_NEAR (table[60], 264.0, 264.0 * 1e-9);
    EXPECT_NEAR (table[64], 330.0, 330.0 * 1e-9);
    EXPECT_NEAR (table[67], 396.0, 396.0 * 1e-9);
    EXPECT_EQ (runtime.getPublishedScaleName(), "Just major");

    // The last publish filtered exactly the black keys, every channel, in rising order; the
    // publishes before it had the default mapping, which filters nothing.
    std::vector<int> blackKeys;
    // Collected in rising order, because the comparison below also checks the order of the calls.
    for (int note = 0; note < 128; ++note)
        if (testing::isBlackKey (note))
            blackKeys.push_back (note);
    const auto calls = runtime.getFilterCalls();
    ASSERT_EQ (calls.size(), blackKeys.size());
    std::vector<int> filtered;
    for (const auto& call : calls)
    {
        EXPECT_TRUE (call.doFilter);
        EXPECT_EQ (call.channel, -1);
        filtered.push_back (call.note);
    }
    EXPECT_EQ (filtered, blackKeys);
    // One clear for the registration and one for each of the two loads.
    EXPECT_EQ (runtime.getClearFilterCount(), 3);

    runtime.setNumClients (3);
    EXPECT_EQ (master.getNumClients(), 3);

    master.resetTo12TET();
    expectEqualTemperament (runtime.getTuningTable());
    EXPECT_EQ (runtime.getPublishedScaleName(), "Scale from patch");
    // The reset maps all keys again, so it adds no filter call to the ones recorded before.
    EXPECT_EQ (runtime.getFilterCalls().size(), blackKeys.size());

    master.deregisterAsMaster();
    EXPECT_FALSE (runtime.isMasterRegistered());
    // Without the role the master reports no clients.
    EXPECT_EQ (master.getNumClients(), 0);
}

TEST_F (MTSESPMasterWithMTSRuntime, LoadsWhileUnregisteredArePublishedAtRegistration)
{
    ZARPO_REQUIRE_TEST_MTS_RUNTIME();
    auto& runtime = *testing::TestMTSRuntime::get();

    ASSERT_TRUE (master.loadSCLFile (scl));
    ASSERT_TRUE (master.loadKBMFile (kbm));
    EXPECT_EQ (master.getCurrentSCLPath(), scl.getFullPathName());
    // Without the role nothing reaches the runtime, although the paths are already stored.
    EXPECT_EQ (runtime.getPublishCount(), 0);
    EXPECT_TRUE (runtime.getFilterCalls().empty());

    ASSERT_TRUE (master.registerAsMaster());
    EXPECT_EQ (runtime.getPublishCount(), 1);
    EXPECT_NEAR (runtime.getTuningTable()[60], 264.0, 264.0 * 1e-9);

    // A second registration is no new one.
    const auto registered = testing::programLogCount ("MTS-ESP: Registered as master");
    // Repeating the registration succeeds, but neither publishes nor logs again.
    EXPECT_TRUE (master.registerAsMaster());
    EXPECT_EQ (runtime.getPublishCount(), 1);
    EXPECT_EQ (testing::programLogCount ("MTS-ESP: Registered as master"), registered);

    // A malformed file leaves what the clients see as it was.
    const auto before = runtime.getTuningTable();
    EXPECT_FALSE (master.loadSCLFile (broken));
    EXPECT_EQ (runtime.getTuningTable(), before);
    EXPECT_EQ (runtime.getPublishCount(), 1);
    EXPECT_EQ (runtime.getPublishedScaleName(), "Just major");
}

TEST_F (MTSESPMasterWithMTSRuntime, AnotherMasterKeepsTheRole)
{
    ZARPO_REQUIRE_TEST_MTS_RUNTIME();
    auto& runtime = *testing::TestMTSRuntime::get();
    runtime.setOtherMasterPresent (true);
    EXPECT_FALSE (master.registerAsMaster());
    EXPECT_FALSE (master.isRegistered());
    // A refused registration must not overwrite the tuning of the master that holds the role.
    EXPECT_EQ (runtime.getPublishCount(), 0);
    EXPECT_TRUE (testing::programLogContains ("MTS-ESP: Cannot register as master  -  another master is already active"));
}
} // namespace zarpo
