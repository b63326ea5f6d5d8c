#pragma once

#include "audio/MasteringChainPlugin.h"
#include "core/ZarpoProject.h"
#include "ui/support/UiTestProject.h"

#include <gtest/gtest.h>

namespace zarpo::testing
{
/** A project whose master track carries the mastering chain, and a count of the edits a view reports. */
struct MasteringFixture : ::testing::Test
{
    MasteringFixture()
    {
        setup->ensureMasterTrack();
        chain = dynamic_cast<MasteringChainPlugin*> (setup->getMasteringPlugin());
    }

    void SetUp() override { ASSERT_NE (chain, nullptr); }

    /** Connects a view's edit callback to the counters. */
    template <class View>
    void count (View& view)
    {
        view.onViewEdited = [this] (bool now) { (now ? editsNow : editsLater)++; };
    }

    UiTestProject setup;
    MasteringChainPlugin* chain = nullptr;
    int editsNow = 0, editsLater = 0;
};
} // namespace zarpo::testing
