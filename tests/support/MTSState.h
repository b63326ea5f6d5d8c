#pragma once

#include "core/MTSManager.h"
#include "core/MTSMaster.h"
#include "support/TestMTSRuntime.h"

namespace zarpo::testing
{
/** Puts the process-wide microtuning back as a fresh process has it (mode Off, the master's
    twelve-tone tuning without files, the test runtime's state cleared) when made and when gone. */
struct FreshMTSState
{
    FreshMTSState() { restore(); }
    ~FreshMTSState() { restore(); }

    static void restore()
    {
        MTSManager::getInstance().setMode (MTSMode::Off);
        MTSESPMaster::getInstance().deregisterAsMaster();
        MTSESPMaster::getInstance().resetTo12TET();
        if (auto* runtime = TestMTSRuntime::get())
            runtime->reset();
    }
};
} // namespace zarpo::testing
