#include <gtest/gtest.h>

#include "core/MTSManager.h"
#include "support/FixedTuning.h"

namespace zarpo
{
namespace
{
class MTSManagerTest : public ::testing::Test
{
protected:
    ~MTSManagerTest() override
    {
        tuning.setMode (MTSMode::Off);
    }

    MTSManager& tuning = MTSManager::getInstance();
    testing::FixedTuning master;
};
} // namespace

TEST_F (MTSManagerTest, ModeWordsAreExact)
{
    struct Row
    {
        const char* word;
        MTSMode mode;
    };
    const Row rows[] = { { "client", MTSMode::Client }, { "master", MTSMode::Master }, { "off", MTSMode::Off },
                         { "Client", MTSMode::Off }, { "", MTSMode::Off } };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.word);
        EXPECT_EQ (mtsModeFromString (row.word), row.mode);
    }
    EXPECT_EQ (mtsModeToString (MTSMode::Client), "client");
    EXPECT_EQ (mtsModeToString (MTSMode::Master), "master");
    EXPECT_EQ (mtsModeToString ((MTSMode) 7), "off");
}

TEST_F (MTSManagerTest, OnlyClientModeRetunesAndFiltersTheMidiOutput)
{
    master.setRetuning (60, 0.5);
    master.setNoteFiltered (61, true);
    struct Row
    {
        const char* name;
        MTSMode mode;
        double retune60;
        bool filter61;
    };
    const Row rows[] = { { "off", MTSMode::Off, 0.0, false }, { "client", MTSMode::Client, 0.5, true },
                         { "master", MTSMode::Master, 0.0, false } };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        tuning.setMode (row.mode);
        EXPECT_EQ (tuning.getRetuningInSemitones (60, -1), row.retune60);
        EXPECT_EQ (tuning.shouldFilterNote (61, -1), row.filter61);
        EXPECT_EQ (tuning.getRetuningInSemitones (128, -1), 0.0);
        EXPECT_FALSE (tuning.shouldFilterNote (-1, -1));
        EXPECT_FALSE (tuning.hasTuningSource());
        EXPECT_EQ (tuning.getScaleName(), "12-TET");
    }
}

TEST_F (MTSManagerTest, TuningFilesAreRefusedWithoutReadingAndResetActsOnlyInMaster)
{
    const juce::File missing ("/nonexistent/zarpo/scale.scl");
    EXPECT_FALSE (tuning.loadSCLFile (missing));
    EXPECT_FALSE (tuning.loadKBMFile (missing));

    master.setRetuning (64, 0.25);
    tuning.setMode (MTSMode::Client);
    tuning.resetTuning();
    EXPECT_EQ (tuning.getRetuningInSemitones (64, -1), 0.25);

    tuning.setMode (MTSMode::Master);
    tuning.resetTuning();
    tuning.setMode (MTSMode::Client);
    EXPECT_EQ (tuning.getRetuningInSemitones (64, -1), 0.0);
}
} // namespace zarpo
