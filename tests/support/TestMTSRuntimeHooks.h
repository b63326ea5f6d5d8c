#pragma once

/** What the test MTS-ESP runtime library exports besides the runtime's own entry points: hooks
    that play another program on the machine, and records of what a master published. */
namespace zarpo::testing::mtshooks
{
using Reset = void (*)();
using SetOtherMasterPresent = void (*) (bool present);
/** 128 frequencies in Hz, as a master would have published them. */
using SetTuningTable = void (*) (const double* frequencies);
/** Null: no scale name. */
using SetScaleName = void (*) (const char* name);
using SetNoteFiltered = void (*) (signed char note, signed char channel, bool filtered);
using SetNumClients = void (*) (int count);

using IsMasterRegistered = bool (*)();
using GetClientCount = int (*)();
/** How often MTS_SetNoteTunings was called since the last reset. */
using GetPublishCount = int (*)();
using GetTuningTable = void (*) (double* frequencies);
/** The last published scale name, null when none was. */
using GetPublishedScaleName = const char* (*)();
using GetClearFilterCount = int (*)();
/** The MTS_FilterNote calls since the last reset, in order. */
using GetFilterCallCount = int (*)();
using GetFilterCall = void (*) (int index, bool* doFilter, signed char* note, signed char* channel);
} // namespace zarpo::testing::mtshooks
